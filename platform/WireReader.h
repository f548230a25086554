#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Reads the fields of a received datagram in wire order: big-endian integers, fixed-size fields,
// zero-terminated strings. A read that would pass the end fails the reader: that read and every
// later one take nothing and give zeros or empty views, and ok() stays false. A packet's fields
// are read one after another and checked once at the end.
class WireReader {
public:
    explicit WireReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    WireReader(const uint8_t* data, size_t size) : m_bytes(data, size) {}
    explicit WireReader(std::string_view text)
        : m_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}

    uint8_t U8() {
        const std::span<const uint8_t> b = Take(1);
        return b.empty() ? 0 : b[0];
    }
    uint16_t U16() {
        const std::span<const uint8_t> b = Take(2);
        return b.empty() ? 0 : static_cast<uint16_t>(b[0] << 8 | b[1]);
    }
    uint32_t U32() {
        const std::span<const uint8_t> b = Take(4);
        if (b.empty()) return 0;
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    }

    // The next `size` bytes, as a view into the datagram.
    std::span<const uint8_t> Bytes(size_t size) { return Take(size); }
    // Fills `out` with the next out.size() bytes, or with zeros when they are not there.
    void ReadInto(std::span<uint8_t> out) {
        const std::span<const uint8_t> b = Take(out.size());
        if (b.empty())
            std::fill(out.begin(), out.end(), uint8_t{0});
        else
            std::copy(b.begin(), b.end(), out.begin());
    }
    // The bytes before the next zero byte, which is taken too. Fails when no zero follows within
    // maxLength bytes: a string without its terminator, or a longer one.
    std::string_view CString(size_t maxLength) {
        if (!m_ok) return {};
        const size_t searched = maxLength < remaining() ? maxLength + 1 : remaining();
        const auto begin = m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position);
        const auto zero = std::find(begin, begin + static_cast<std::ptrdiff_t>(searched), 0);
        if (zero == begin + static_cast<std::ptrdiff_t>(searched)) {
            Fail();
            return {};
        }
        const auto length = static_cast<size_t>(zero - begin);
        const std::span<const uint8_t> text = Take(length + 1);
        return {reinterpret_cast<const char*>(text.data()), length};
    }
    // Everything not read yet, as text; the reader is then at the end.
    std::string_view Rest() {
        const std::span<const uint8_t> rest = Take(remaining());
        return {reinterpret_cast<const char*>(rest.data()), rest.size()};
    }

    void Skip(size_t size) { Take(size); }
    // Moves to a field at a fixed offset; an offset past the end fails the reader.
    void Seek(size_t position) {
        if (!m_ok || position > m_bytes.size())
            Fail();
        else
            m_position = position;
    }

    bool ok() const { return m_ok; }
    size_t position() const { return m_position; }
    size_t remaining() const { return m_ok ? m_bytes.size() - m_position : 0; }

private:
    std::span<const uint8_t> Take(size_t size) {
        if (!m_ok || size > remaining()) {
            Fail();
            return {};
        }
        const std::span<const uint8_t> taken = m_bytes.subspan(m_position, size);
        m_position += size;
        return taken;
    }
    void Fail() {
        m_ok = false;
        m_position = m_bytes.size();
    }

    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_ok = true;
};

}  // namespace platform

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Writes a datagram's fields in wire order into a buffer of fixed size: big-endian integers,
// fixed-size fields, zero-terminated strings. A write that does not fit writes nothing and fails
// the writer; every later write does nothing, and ok() stays false. A packet is built field by
// field and checked once at the end; position() is then its length.
class WireWriter {
public:
    constexpr explicit WireWriter(std::span<uint8_t> buffer) : m_buffer(buffer) {}
    constexpr WireWriter(uint8_t* data, size_t size) : m_buffer(data, size) {}

    constexpr void U8(uint8_t value) { Put({&value, 1}); }
    constexpr void U16(uint16_t value) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        Put(bytes);
    }
    constexpr void U32(uint32_t value) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24),
                                  static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        Put(bytes);
    }

    constexpr void Bytes(std::span<const uint8_t> bytes) { Put(bytes); }
    constexpr void Bytes(std::string_view text) {
        if (!Fits(text.size())) return;
        for (const char c : text) m_buffer[m_position++] = static_cast<uint8_t>(c);
    }
    // A field of `size` bytes: as much of `bytes` as fits, then zeros.
    constexpr void Field(std::span<const uint8_t> bytes, size_t size) {
        if (!Fits(size)) return;
        const size_t kept = std::min(bytes.size(), size);
        Put(bytes.first(kept));
        Zeros(size - kept);
    }
    constexpr void Field(std::string_view text, size_t size) {
        if (!Fits(size)) return;
        const size_t kept = std::min(text.size(), size);
        Bytes(text.substr(0, kept));
        Zeros(size - kept);
    }
    // The text and its terminating zero.
    constexpr void CString(std::string_view text) {
        if (!Fits(text.size() + 1)) return;
        Bytes(text);
        U8(0);
    }
    constexpr void Zeros(size_t size) {
        if (!Fits(size)) return;
        std::fill_n(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_position), size, uint8_t{0});
        m_position += size;
    }
    // Moves to a field at a fixed offset; an offset past the end fails the writer.
    constexpr void Seek(size_t position) {
        if (!m_ok || position > m_buffer.size())
            m_ok = false;
        else
            m_position = position;
    }

    constexpr bool ok() const { return m_ok; }
    constexpr size_t position() const { return m_position; }
    constexpr size_t remaining() const { return m_ok ? m_buffer.size() - m_position : 0; }

private:
    constexpr bool Fits(size_t size) {
        if (m_ok && size <= m_buffer.size() - m_position) return true;
        m_ok = false;
        return false;
    }
    constexpr void Put(std::span<const uint8_t> bytes) {
        if (!Fits(bytes.size())) return;
        std::copy(bytes.begin(), bytes.end(),
                  m_buffer.begin() + static_cast<std::ptrdiff_t>(m_position));
        m_position += bytes.size();
    }

    std::span<uint8_t> m_buffer;
    size_t m_position = 0;
    bool m_ok = true;
};

}  // namespace platform

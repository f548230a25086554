#pragma once

// Helpers shared by the fuzz harnesses. Everything here works the same under libFuzzer and
// under the replay driver.

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

// A widget needs an application object; make one on Qt's offscreen platform, once.
inline void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tessaly-fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// A broken property is a crash, so that libFuzzer keeps the input and the replay fails.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// Reads the fuzz input front to back; past the end every read gives zeros.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_pos >= m_size; }
    size_t Remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }

    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t U16() {
        const uint16_t high = Byte();
        return uint16_t(high << 8 | Byte());
    }
    // Up to n bytes; fewer at the end of the input.
    const uint8_t* Take(size_t n, size_t* taken) {
        *taken = n < Remaining() ? n : Remaining();
        const uint8_t* at = m_data + m_pos;
        m_pos += *taken;
        return at;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace fuzz

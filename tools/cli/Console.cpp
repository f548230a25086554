/*
 * Writes output and error lines straight to the C streams, flushing after every write. Whether
 * standard output is a terminal is checked once, when the console is constructed.
 */
#include "tools/cli/Console.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

Console::Console() : m_outTerminal(::isatty(STDOUT_FILENO) == 1) {}

void Console::Out(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void Console::Error(const QString& text) { ErrLine(QStringLiteral("tessaly-cli: ") + text); }

void Console::ErrLine(const QString& text) {
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace cli

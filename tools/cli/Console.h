#pragma once

#include <QByteArray>
#include <QString>

// Standard output and standard error of tessaly-cli, written through at once (a test or a
// script reading a pipe sees every line as it happens).
namespace cli {

class Console {
public:
    Console();

    void Out(const QByteArray& bytes);
    void Out(const QString& text) { Out(text.toUtf8()); }
    // One line on standard error, prefixed with the program's name.
    void Error(const QString& text);
    // A line on standard error as it is.
    void ErrLine(const QString& text);

    bool OutIsTerminal() const { return m_outTerminal; }

private:
    bool m_outTerminal;
};

}  // namespace cli

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpressionMatch>
#include <QStringList>

namespace tessaly::test {

// A QEMU guest whose first serial port is QEMU's standard input and output: the test types
// into it and waits for what the guest prints, every wait bounded. The guest dies with the
// object (SIGKILL to QEMU's own pid).
class SerialConsole {
public:
    explicit SerialConsole(const QStringList& argv);
    ~SerialConsole();
    SerialConsole(const SerialConsole&) = delete;
    SerialConsole& operator=(const SerialConsole&) = delete;

    bool started() const { return m_started; }
    void Send(const QByteArray& text);
    // The first match of the pattern in what the guest printed after `from` (a position in
    // Output()); an invalid match when the time ran out or the guest died.
    QRegularExpressionMatch WaitFor(const QString& pattern, qsizetype from, int timeoutMs);
    const QByteArray& Output() const { return m_output; }
    // The last lines, for a failure message.
    QByteArray Tail(int characters = 1500) const { return m_output.right(characters); }

private:
    QProcess m_qemu;
    QByteArray m_output;
    bool m_started = false;
};

}  // namespace tessaly::test

#include "tests/loaders/SerialConsole.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QElapsedTimer>
#include <QRegularExpression>

namespace tessaly::test {

SerialConsole::SerialConsole(const QStringList& argv) {
    m_qemu.setProcessChannelMode(QProcess::MergedChannels);
    // A test killed by its time-out leaves no VM behind (nsenter execs QEMU, which keeps this).
    m_qemu.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_qemu.start(argv.first(), argv.mid(1));
    m_started = m_qemu.waitForStarted(5000);
}

SerialConsole::~SerialConsole() {
    if (m_qemu.state() == QProcess::NotRunning) return;
    if (const qint64 pid = m_qemu.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    m_qemu.waitForFinished(5000);
}

void SerialConsole::Send(const QByteArray& text) {
    m_qemu.write(text);
    m_qemu.waitForBytesWritten(1000);
}

QRegularExpressionMatch SerialConsole::WaitFor(const QString& pattern, qsizetype from,
                                               int timeoutMs) {
    const QRegularExpression expression(pattern);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Guests print with \r\n and colour codes; a pattern sees the text as printed.
        const QString seen = QString::fromLatin1(m_output.mid(from));
        if (QRegularExpressionMatch match = expression.match(seen); match.hasMatch()) return match;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || m_qemu.state() == QProcess::NotRunning) return {};
        if (m_qemu.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 500))))
            m_output += m_qemu.readAll();
    }
}

}  // namespace tessaly::test

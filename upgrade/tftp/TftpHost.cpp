#include "upgrade/tftp/TftpHost.h"

#include <algorithm>

#include "upgrade/tftp/CTftpServer.h"

TftpHost::TftpHost(QObject* parent) : QObject(parent) {
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &TftpHost::OnDeadlineTimer);
}

TftpHost::~TftpHost() {
    m_deadlineTimer.stop();
    m_tftpSocket.reset();
    m_tftpServer.reset();
}

bool TftpHost::Start(const QString& hostAddress, const QString& rootFolder, uint16_t requestPort) {
    Stop();
    m_lastError.clear();
    auto server = std::make_unique<CTftpServer>(static_cast<TftpSessionEvents&>(*this),
                                                [this] { FollowDeadline(); });
    auto listener = std::make_unique<CDeZ2eSocket>([this] { OnRequestReceive(); });
    if (!server->Create(hostAddress, 0)) {
        m_lastError = server->LastError();
        return false;
    }
    if (!listener->Create(hostAddress, requestPort)) {
        m_lastError = listener->LastError();
        return false;
    }
    server->SetRootFolder(rootFolder);
    m_tftpServer = std::move(server);
    m_tftpSocket = std::move(listener);
    AppendLog(QStringLiteral("TFTP server @ %1 is running on UDP port %2 successfully.\r\n")
                  .arg(hostAddress)
                  .arg(requestPort));
    return true;
}

void TftpHost::Stop() {
    m_deadlineTimer.stop();
    m_timerWakes.reset();
    m_transferShown = false;
    if (!m_tftpServer) return;
    m_tftpSocket.reset();
    m_tftpServer.reset();
    AppendLog(QStringLiteral("TFTP server stoped.\r\n"));
}

uint16_t TftpHost::TransferPort() const { return m_tftpServer ? m_tftpServer->LocalPort() : 0; }

bool TftpHost::SessionActive() const { return m_tftpServer && m_tftpServer->Session().IsActive(); }

int TftpHost::RetryCount() const { return m_tftpServer ? m_tftpServer->Session().Timeouts() : 0; }

void TftpHost::OnRequestReceive() {
    QString address;
    uint16_t port = 0;
    const int length =
        m_tftpSocket->ReceiveFrom(m_requestBuffer, sizeof m_requestBuffer, &address, &port);
    if (!m_tftpServer) return;
    m_tftpServer->HandleDatagram(m_requestBuffer, length, port, address);
    FollowDeadline();
}

void TftpHost::OnDeadlineTimer() {
    m_timerWakes.reset();
    if (!m_tftpServer) return;
    m_tftpServer->OnDeadline();
    FollowDeadline();
}

void TftpHost::FollowDeadline() {
    const std::optional<TftpTime> deadline = m_tftpServer ? m_tftpServer->Deadline() : std::nullopt;
    // A timer that wakes with no deadline or before it only goes back to sleep.
    if (!deadline || (m_timerWakes && *m_timerWakes <= *deadline)) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TftpClock::now());
    m_timerWakes = deadline;
    m_deadlineTimer.start(static_cast<int>(std::max<int64_t>(0, left.count())));
}

void TftpHost::AppendLog(const QString& text) {
    m_logText += text;
    emit logAppended(text);
}

void TftpHost::SetProgressRange(int max) {
    m_progressRange = max;
    emit progressRangeChanged(max);
}

void TftpHost::SetProgressPos(int pos) {
    m_progressPos = pos;
    emit progressChanged(pos);
}

void TftpHost::OnTransferBlock() {
    if (m_transferShown) return;
    m_transferShown = true;
    emit transferStarted();
}

void TftpHost::OnTransferFinished() {
    QMetaObject::invokeMethod(this, &TftpHost::transferFinished, Qt::QueuedConnection);
}

void TftpHost::Beep() { emit beeped(); }

void TftpHost::OnSessionEnded(TftpSessionEnd reason) {
    m_transferShown = false;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit sessionEnded(reason); }, Qt::QueuedConnection);
}

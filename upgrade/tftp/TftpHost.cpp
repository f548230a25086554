#include "upgrade/tftp/TftpHost.h"

#include "upgrade/tftp/CTftpServer.h"
#include "upgrade/tftp/TftpTimeoutRule.h"

TftpHost::TftpHost(QObject* parent) : QObject(parent) {
    m_retransmitTimer.setSingleShot(true);
    m_retransmitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_retransmitTimer, &QTimer::timeout, this, &TftpHost::OnTimer);
}

TftpHost::~TftpHost() {
    m_retransmitTimer.stop();
    m_retransmitArmed = false;
    m_tftpSocket.reset();
    m_tftpServer.reset();
}

bool TftpHost::Start(const QString& hostAddress, const QString& rootFolder, uint16_t requestPort) {
    Stop();
    m_lastError.clear();
    auto server = std::make_unique<CTftpServer>(this);
    auto listener = std::make_unique<CDeZ2eSocket>(this, CDeZ2eSocket::kTftpMode);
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
    m_retransmitTimer.stop();
    m_retransmitArmed = false;
    m_transferShown = false;
    if (!m_tftpServer) return;
    m_tftpSocket.reset();
    m_tftpServer.reset();
    AppendLog(QStringLiteral("TFTP server stoped.\r\n"));
}

uint16_t TftpHost::TransferPort() const { return m_tftpServer ? m_tftpServer->LocalPort() : 0; }

bool TftpHost::SessionActive() const { return m_tftpServer && m_tftpServer->SessionActive(); }

void TftpHost::OnTftpReceive() {
    QString address;
    uint16_t port = 0;
    const int length =
        m_tftpSocket->ReceiveFrom(m_requestBuffer, sizeof m_requestBuffer, &address, &port);
    if (m_tftpServer) m_tftpServer->HandleDatagram(m_requestBuffer, length, port, address);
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

void TftpHost::StartRetransmitTimer(int intervalMs) {
    m_retransmitArmed = true;
    m_retransmitDeadline.setRemainingTime(intervalMs, Qt::PreciseTimer);
    if (!m_retransmitTimer.isActive() || m_retransmitDeadline < m_timerWakes) {
        m_timerWakes = m_retransmitDeadline;
        m_retransmitTimer.start(intervalMs);
    }
}

void TftpHost::StopRetransmitTimer() { m_retransmitArmed = false; }

void TftpHost::OnTransferBlock() {
    if (m_transferShown) return;
    m_transferShown = true;
    emit transferStarted();
}

void TftpHost::OnTransferFinished() {
    m_transferShown = false;
    QMetaObject::invokeMethod(this, &TftpHost::transferFinished, Qt::QueuedConnection);
}

void TftpHost::Beep() { emit beeped(); }

void TftpHost::OnTimer() {
    if (!m_retransmitArmed) return;
    const qint64 leftMs = m_retransmitDeadline.remainingTime();
    if (leftMs > 0) {
        m_timerWakes = m_retransmitDeadline;
        m_retransmitTimer.start(static_cast<int>(leftMs));
        return;
    }
    OnRetransmitTimeout(m_tftpServer.get(), m_retryCount, *this);
}

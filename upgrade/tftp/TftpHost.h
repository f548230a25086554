#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "upgrade/tftp/CDeZ2eSocket.h"
#include "upgrade/tftp/TftpProtocol.h"
#include "upgrade/tftp/TftpWindowOps.h"

class CTftpServer;

// The TFTP read server without a window: the port-69 listener, the CTftpServer, and what
// the upgrade window would otherwise provide (a real 2000 ms timer, the time-out count, log
// and progress), reported through signals. Tests, benchmarks and the command-line tool use it.
class TftpHost : public QObject, public DeZ2eReceiver, public TftpWindowOps {
    Q_OBJECT

public:
    explicit TftpHost(QObject* parent = nullptr);
    ~TftpHost() override;

    // Binds the server socket (hostAddress, any port) and the request listener
    // (hostAddress, requestPort). On failure nothing runs and LastError() says which port
    // and why.
    bool Start(const QString& hostAddress, const QString& rootFolder,
               uint16_t requestPort = tftp::kRequestPort);
    void Stop();

    bool IsRunning() const { return m_tftpServer != nullptr; }
    const QString& LastError() const { return m_lastError; }
    uint16_t TransferPort() const;
    bool SessionActive() const;
    int RetryCount() const { return m_retryCount; }
    int ProgressRange() const { return m_progressRange; }
    int ProgressPos() const { return m_progressPos; }
    // Everything logged since the host was made.
    const QString& LogText() const { return m_logText; }

signals:
    void logAppended(const QString& text);
    void progressRangeChanged(int max);
    void progressChanged(int pos);
    // The first data block of a transfer has left.
    void transferStarted();
    // The end of the image was reached. Queued: a slot may stop or delete the host.
    void transferFinished();
    void beeped();

private:
    void OnTftpReceive() override;
    void OnDhcpReceive() override {}

    void AppendLog(const QString& text) override;
    void SetProgressRange(int max) override;
    void SetProgressPos(int pos) override;
    void StartRetransmitTimer(int intervalMs) override;
    void StopRetransmitTimer() override;
    void ResetRetryCount() override { m_retryCount = 0; }
    void OnTransferBlock() override;
    void OnTransferFinished() override;
    void Beep() override;

    void OnTimer();

    std::unique_ptr<CTftpServer> m_tftpServer;
    std::unique_ptr<CDeZ2eSocket> m_tftpSocket;
    // Timer 1 re-armed for every block: a deadline moves instead, and the QTimer, left
    // running, only wakes to look at it. Registering a timer per block costs more than the
    // block's own work.
    QTimer m_retransmitTimer;
    QDeadlineTimer m_retransmitDeadline;
    QDeadlineTimer m_timerWakes;
    bool m_retransmitArmed = false;
    int m_retryCount = 0;
    int m_progressRange = 0;
    int m_progressPos = 0;
    bool m_transferShown = false;
    QString m_lastError;
    QString m_logText;
    uint8_t m_requestBuffer[tftp::kPacketBufferSize] = {};
};

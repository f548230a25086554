#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "upgrade/socket/CDeZ2eSocket.h"
#include "upgrade/tftp/TftpProtocol.h"
#include "upgrade/tftp/TftpSessionEvents.h"

class CTftpServer;

// The TFTP read server as the upgrade window and the command-line tool run it: the port-69
// listener, the CTftpServer with its session, and the timer that calls the session back when
// its deadline passes. What the session reports comes out as signals. Each host serves on its
// own; several may run in one process on different addresses.
class TftpHost : public QObject, private TftpSessionEvents {
    Q_OBJECT

public:
    explicit TftpHost(QObject* parent = nullptr);
    // Stops without a log line.
    ~TftpHost() override;

    // Binds the server socket (hostAddress, any port) and the request listener
    // (hostAddress, requestPort), then logs that the server runs. On failure nothing runs,
    // nothing is logged, and LastError() says which port and why.
    bool Start(const QString& hostAddress, const QString& rootFolder,
               uint16_t requestPort = tftp::kRequestPort);
    // Ends a session without a word to the client, and logs the stop if the server ran.
    void Stop();

    bool IsRunning() const { return m_tftpServer != nullptr; }
    const QString& LastError() const { return m_lastError; }
    uint16_t TransferPort() const;
    bool SessionActive() const;
    // Time-outs counted since the last read request on port 69.
    int RetryCount() const;
    int ProgressRange() const { return m_progressRange; }
    int ProgressPos() const { return m_progressPos; }
    // Everything logged since the host was made.
    const QString& LogText() const { return m_logText; }

signals:
    void logAppended(const QString& text);
    void progressRangeChanged(int max);
    void progressChanged(int pos);
    // The first data block of a session has left.
    void transferStarted();
    // The end of the image was reached. Queued: a slot may stop or delete the host.
    void transferFinished();
    void beeped();
    // Every end of a session but a stop, after transferFinished. Queued like it.
    void sessionEnded(TftpSessionEnd reason);

private:
    void OnRequestReceive();
    void OnDeadlineTimer();
    // Wakes the timer by the session's deadline.
    void FollowDeadline();

    void AppendLog(const QString& text) override;
    void SetProgressRange(int max) override;
    void SetProgressPos(int pos) override;
    void OnTransferBlock() override;
    void OnTransferFinished() override;
    void Beep() override;
    void OnSessionEnded(TftpSessionEnd reason) override;

    std::unique_ptr<CTftpServer> m_tftpServer;
    std::unique_ptr<CDeZ2eSocket> m_tftpSocket;
    // The deadline moves with every block; re-registering a timer per block would cost more
    // than the block's own work. So the timer, once running, is only moved earlier, and when
    // it wakes before the deadline it sleeps again for the rest.
    QTimer m_deadlineTimer;
    std::optional<TftpTime> m_timerWakes;
    int m_progressRange = 0;
    int m_progressPos = 0;
    bool m_transferShown = false;
    QString m_lastError;
    QString m_logText;
    uint8_t m_requestBuffer[tftp::kPacketBufferSize] = {};
};

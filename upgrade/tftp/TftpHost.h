#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "upgrade/socket/CDeZ2eSocket.h"
#include "upgrade/tftp/TftpProtocol.h"
#include "upgrade/tftp/TftpSessionEvents.h"

class CTftpServer;

// The TFTP read server as the upgrade window and the command-line tool run it: the port-69
// listener, one CTftpServer per session it may run at once (one by default), and the timer that
// calls the sessions back when the earliest deadline passes. What the sessions report comes out
// as signals. Each host serves on its own; several may run in one process on different
// addresses.
//
// Port 69 takes read requests only: anything else there is ignored; a transfer port takes none.
// With several sessions a read request goes to a free server, each client address has at most one
// session, a request that finds every server busy is ignored (the client repeats it), and every log
// line of a session starts with "[client address] ".
class TftpHost : public QObject {
    Q_OBJECT

public:
    explicit TftpHost(QObject* parent = nullptr);
    // Stops without a log line.
    ~TftpHost() override;

    // Read requests are taken only from these addresses (none: from anyone). Any other sender's
    // is ignored, so that it cannot hold a session; the log says so once per address, for the
    // first kMaxIgnoredSendersLogged of them.
    void SetRequestAddresses(const QStringList& addresses) { m_requestAddresses = addresses; }
    static constexpr int kMaxIgnoredSendersLogged = 16;

    // Sessions served at once from the next Start on; 1 to kMaxSessions.
    void SetSessionLimit(int sessions);
    int SessionLimit() const { return m_sessionLimit; }
    static constexpr int kMaxSessions = 256;

    // Binds the servers' sockets (hostAddress, any port) and the request listener
    // (hostAddress, requestPort), then logs that the server runs. On failure nothing runs,
    // nothing is logged, and LastError() says which port and why.
    bool Start(const QString& hostAddress, const QString& rootFolder,
               uint16_t requestPort = tftp::kRequestPort);
    // Ends every session without a word to the client, and logs the stop if the server ran.
    void Stop();

    bool IsRunning() const { return !m_slots.empty(); }
    const QString& LastError() const { return m_lastError; }
    // The first session's transfer port: a new one for each session.
    uint16_t TransferPort() const;
    // Whether any session is under way.
    bool SessionActive() const;
    // Time-outs of the first session, counted since its last read request on port 69.
    int RetryCount() const;
    int ProgressRange() const { return m_progressRange; }
    // The block size of a session's transfer, and the client it serves or served last.
    int SessionBlockSize(int session) const;
    QString SessionClient(int session) const;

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

    // The same, for each of several sessions: a session is numbered from 0 to the limit - 1
    // and named by its client's address. Queued too, so each session's signals keep their order.
    void sessionOpened(int session, const QString& clientAddress);
    void sessionProgress(int session, int pos, int max);
    void sessionEndedFor(int session, const QString& clientAddress, TftpSessionEnd reason);
    // A session completed: the file it served, as named in the folder, and the client it asked
    // for it on port 69. Both are empty for a session whose request the host did not see. Just
    // before the session's sessionEnded.
    void sessionCompleted(int session, const QString& clientAddress, const QString& fileName);

private:
    struct Slot;

    void OnRequestReceive();
    void OnDeadlineTimer();
    // Wakes the timer by the earliest deadline of all sessions.
    void FollowDeadline();
    // The server a read request from sender goes to, or none when every one is busy.
    Slot* SlotFor(const QString& sender);

    void AppendLog(Slot& slot, const QString& text);
    void SetProgressRange(Slot& slot, int max);
    void SetProgressPos(Slot& slot, int pos);
    void OnTransferBlock(Slot& slot);
    void OnTransferFinished(Slot& slot);
    void OnSessionEnded(Slot& slot, TftpSessionEnd reason);

    QStringList m_requestAddresses;
    QStringList m_ignoredSenders;  // those logged
    int m_sessionLimit = 1;
    std::vector<std::unique_ptr<Slot>> m_slots;
    size_t m_nextSlot = 0;  // free servers are taken in turn
    std::unique_ptr<CDeZ2eSocket> m_tftpSocket;
    // The deadline moves with every block; re-registering a timer per block would cost more
    // than the block's own work. So the timer, once running, is only moved earlier, and when
    // it wakes before the deadline it sleeps again for the rest.
    QTimer m_deadlineTimer;
    std::optional<TftpTime> m_timerWakes;
    int m_progressRange = 0;
    QString m_lastError;
    uint8_t m_requestBuffer[tftp::kPacketBufferSize] = {};
};

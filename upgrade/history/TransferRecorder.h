#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

#include "upgrade/history/ImageFingerprint.h"
#include "upgrade/history/UpgradeHistory.h"
#include "upgrade/tftp/TftpSessionEvents.h"

class LeaseTable;
class TftpHost;

// Follows a running TFTP host: logs the image's name, size and SHA-256 once (worked out on a
// worker thread, so a large image does not hold up the event loop), and appends a line to the
// upgrade history for every transfer that completes or fails, including one cut off by the
// host's stop. A completed fetch of another file of the folder is no transfer of the image and
// is not recorded. Made as a child of the host, it lives and ends with it.
class TransferRecorder : public QObject {
    Q_OBJECT

public:
    struct Module {
        QString name;
        QString mac;
        QString address;
    };
    // Which module a client address is, as far as the caller knows; empty when it does not.
    using ModuleLookup = std::function<Module(const QString& clientAddress)>;
    using Log = std::function<void(const QString& text)>;

    // Images up to this size are read before the constructor returns.
    static constexpr qint64 kReadAtOnceBytes = qint64(4) << 20;

    TransferRecorder(TftpHost& host, const QString& imagePath, Log log, ModuleLookup lookup = {},
                     const QString& historyPath = QString());
    ~TransferRecorder() override;

    // The image as it was when the servers started; waits for the worker if it has not finished.
    const ImageFingerprint& Image();

private:
    struct Progress {
        qint64 blocks = 0;  // DATA packets sent
        int blockSize = 512;
    };
    struct Session {
        QString client;
        QElapsedTimer running;
        Progress progress;
        bool servedImage = false;  // completed with the image's file name
    };

    void OnImageKnown();
    void OnSessionOpened(int session, const QString& clientAddress);
    void OnSessionProgress(int session, int pos);
    void OnSessionCompleted(int session, const QString& fileName);
    void OnSessionEnded(int session, TftpSessionEnd end);
    void Record(const Session& session, const QString& result, bool completed);
    void Write(const upgrade_history::TransferRecord& record);

    TftpHost& m_host;
    Log m_log;
    ModuleLookup m_lookup;
    QString m_historyPath;
    QString m_imageName;
    QFutureWatcher<ImageFingerprint> m_fingerprint;
    ImageFingerprint m_image;
    bool m_imageKnown = false;
    QHash<int, Session> m_sessions;
    // A session's first blocks leave before its queued opening arrives.
    QHash<int, Progress> m_early;
    // Ended before the image was known: written once it is.
    QList<upgrade_history::TransferRecord> m_waiting;
    bool m_writeFailureTold = false;
};

// The history's words for how a session ended.
QString TransferResultText(TftpSessionEnd end);

// The module a lease names (its MAC address) by the client's address.
TransferRecorder::ModuleLookup LeaseLookup(const LeaseTable& leases);
// The chosen module when the client is at its address, else the lease's.
TransferRecorder::ModuleLookup DeviceOrLeaseLookup(const TransferRecorder::Module& device,
                                                   const LeaseTable& leases);

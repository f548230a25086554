/*
 * Listens to a TftpHost's session signals, keeps each session's progress and running time, and
 * turns each ended session into an upgrade-history record. The image fingerprint is computed
 * either in the constructor or on the thread pool; records that end before it is known wait in
 * m_waiting and are written by OnImageKnown or by the destructor. Progress that arrives before its
 * session's opening is parked in m_early and moved over when the opening comes. The two lookup
 * functions map a client address to a module through the lease table or a chosen device.
 */
#include "upgrade/history/TransferRecorder.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <memory>

#include "platform/NetAddress.h"
#include "upgrade/dhcp/LeaseTable.h"
#include "upgrade/tftp/TftpHost.h"

QString TransferResultText(TftpSessionEnd end) {
    // Stopped leaves the switch and gets the text after it.
    switch (end) {
        case TftpSessionEnd::Completed:
            return QStringLiteral("completed");
        case TftpSessionEnd::TimedOut:
            return QStringLiteral("failed: no answer from the module (Drop session)");
        case TftpSessionEnd::ClientError:
            return QStringLiteral("failed: the module ended its fetch with an error");
        case TftpSessionEnd::ReadError:
            return QStringLiteral("failed: the image could not be read (Drop session)");
        case TftpSessionEnd::NotFound:
            return QStringLiteral("failed: asked for a file that is not served");
        case TftpSessionEnd::Stopped:
            break;
    }
    return QStringLiteral("failed: the server stopped");
}

TransferRecorder::ModuleLookup LeaseLookup(const LeaseTable& leases) {
    // The lambda holds a reference to the table, so the table must outlive it. The first lease
    // with the client's address decides; an address that does not parse or is not leased gives an
    // empty Module.
    return [&leases](const QString& client) {
        uint32_t address = 0;
        if (platform::ParseIPv4(client, &address))
            for (const Lease& lease : leases.All())
                if (lease.address == address)
                    return TransferRecorder::Module{{}, platform::FormatMac(lease.mac), client};
        return TransferRecorder::Module{};
    };
}

TransferRecorder::ModuleLookup DeviceOrLeaseLookup(const TransferRecorder::Module& device,
                                                   const LeaseTable& leases) {
    // The device is copied into the lambda; a device with no address never matches, so every
    // client then goes to the leases.
    return [device, byLease = LeaseLookup(leases)](const QString& client) {
        return !device.address.isEmpty() && client == device.address ? device : byLease(client);
    };
}

TransferRecorder::TransferRecorder(TftpHost& host, const QString& imagePath, Log log,
                                   ModuleLookup lookup, const QString& historyPath)
    : QObject(&host),
      m_host(host),
      m_log(std::move(log)),
      m_lookup(std::move(lookup)),
      m_historyPath(historyPath.isEmpty() ? upgrade_history::HistoryFilePath() : historyPath),
      m_imageName(QFileInfo(imagePath).fileName()) {
    // The lambdas below take from each signal only the session number and the values they use.
    connect(&host, &TftpHost::sessionOpened, this, &TransferRecorder::OnSessionOpened);
    connect(&host, &TftpHost::sessionProgress, this,
            [this](int session, int pos, int) { OnSessionProgress(session, pos); });
    connect(&host, &TftpHost::sessionCompleted, this,
            [this](int session, const QString&, const QString& fileName) {
                OnSessionCompleted(session, fileName);
            });
    connect(
        &host, &TftpHost::sessionEndedFor, this,
        [this](int session, const QString&, TftpSessionEnd end) { OnSessionEnded(session, end); });
    // A small image is read at once, so its line follows the server's own; only a large one
    // would hold up the event loop.
    if (QFileInfo(imagePath).size() <= kReadAtOnceBytes) {
        // A file that does not exist has size 0 and so takes this path; its error is logged at
        // once.
        m_image = FingerprintImage(imagePath);
        m_imageKnown = true;
        if (m_log) m_log(FingerprintLogLine(m_image));
        return;
    }
    // Held by a shared pointer so that the worker's lambda keeps the promise alive after the
    // constructor returns.
    auto promise = std::make_shared<QPromise<ImageFingerprint>>();
    m_fingerprint.setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, imagePath] {
        promise->addResult(FingerprintImage(imagePath));
        promise->finish();
    });
    // finished is delivered to this object on its thread, where OnImageKnown logs the line and
    // writes the waiting records.
    connect(&m_fingerprint, &QFutureWatcher<ImageFingerprint>::finished, this,
            &TransferRecorder::OnImageKnown);
}

TransferRecorder::~TransferRecorder() {
    // The host stops before its children go: what is still open was cut off by the stop.
    for (const Session& session : std::as_const(m_sessions))
        Record(session, TransferResultText(TftpSessionEnd::Stopped), false);
    m_sessions.clear();
    // Records made by the loop above go to m_waiting while the image is unknown; Image() blocks on
    // the worker so they can be written here.
    if (!m_waiting.isEmpty()) Image();
    for (upgrade_history::TransferRecord& record : m_waiting) {
        record.image = m_image;
        Write(record);
    }
}

// Blocks only on the first call while the worker is still running; later calls return the stored
// fingerprint. On the small-image path m_imageKnown is already true and the watcher is never used.
const ImageFingerprint& TransferRecorder::Image() {
    if (!m_imageKnown) {
        m_fingerprint.waitForFinished();
        m_image = m_fingerprint.result();
        m_imageKnown = true;
    }
    return m_image;
}

void TransferRecorder::OnImageKnown() {
    Image();
    if (m_log) m_log(FingerprintLogLine(m_image));
    // exchange empties m_waiting before the writes, so the loop runs over a list nothing else
    // changes.
    for (upgrade_history::TransferRecord& record : std::exchange(m_waiting, {})) {
        record.image = m_image;
        Write(record);
    }
}

// take moves any progress reported before this opening into the session and removes it from
// m_early; a session with none gets the defaults, 0 blocks of 512 bytes.
void TransferRecorder::OnSessionOpened(int session, const QString& clientAddress) {
    Session opened;
    opened.client = clientAddress;
    // Started at the opening, so the recorded seconds run from the opening to the end.
    opened.running.start();
    opened.progress = m_early.take(session);
    m_sessions.insert(session, opened);
}

void TransferRecorder::OnSessionProgress(int session, int pos) {
    const auto it = m_sessions.find(session);
    // Progress goes to the session only while the host still gives the same client for that
    // number; otherwise it is parked in m_early, as for a session whose opening has not yet
    // arrived.
    const bool known = it != m_sessions.end() && m_host.SessionClient(session) == it->client;
    Progress& progress = known ? it->progress : m_early[session];
    // A negative position counts as zero blocks.
    progress.blocks = std::max(pos, 0);
    progress.blockSize = m_host.SessionBlockSize(session);
}

void TransferRecorder::OnSessionCompleted(int session, const QString& fileName) {
    const auto it = m_sessions.find(session);
    // Only a completion with exactly the image's file name, without folder, counts as the image
    // being served.
    if (it != m_sessions.end()) it->servedImage = fileName == m_imageName;
}

void TransferRecorder::OnSessionEnded(int session, TftpSessionEnd end) {
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end()) return;
    // Copied before the erase, which invalidates the iterator.
    const Session ended = *it;
    m_sessions.erase(it);
    // A request for a name that is not served sent nothing: there is no transfer to record.
    if (end == TftpSessionEnd::NotFound) return;
    // Another file of the folder, or a request the host did not see, is not the image sent.
    if (end == TftpSessionEnd::Completed && !ended.servedImage) return;
    Record(ended, TransferResultText(end), end == TftpSessionEnd::Completed);
}

void TransferRecorder::Record(const Session& session, const QString& result, bool completed) {
    upgrade_history::TransferRecord record;
    record.ended = QDateTime::currentDateTime();
    if (m_lookup) {
        const Module module = m_lookup(session.client);
        record.moduleName = module.name;
        record.moduleMac = module.mac;
        record.moduleAddress = module.address;
    }
    record.client = session.client;
    record.result = result;
    // For example, 3 blocks of 512 bytes give 1536 bytes; for a completed transfer this is
    // replaced just below.
    record.bytes = session.progress.blocks * session.progress.blockSize;
    record.seconds = static_cast<double>(session.running.nsecsElapsed()) / 1e9;
    // A completed transfer sent the whole image; the size is filled in with the image's.
    if (completed) record.bytes = -1;
    // Without the fingerprint the record cannot be written yet, so it waits for OnImageKnown or
    // the destructor.
    if (!m_imageKnown) {
        m_waiting << record;
        return;
    }
    record.image = m_image;
    Write(record);
}

void TransferRecorder::Write(const upgrade_history::TransferRecord& record) {
    // For example, a 1200-byte image sent in 512-byte blocks ends at 3 blocks, 1536 bytes, capped
    // to 1200; a completed transfer's -1 also becomes 1200. An image that could not be read has
    // size 0, so its bytes become 0.
    upgrade_history::TransferRecord whole = record;
    // The position counts DATA packets sent, an empty last one included.
    if (whole.bytes < 0 || whole.bytes > whole.image.size) whole.bytes = whole.image.size;
    const QString why = upgrade_history::AppendToHistory(whole, m_historyPath);
    // Only the first failed write is logged; later failures return without a line.
    if (why.isEmpty() || m_writeFailureTold) return;
    m_writeFailureTold = true;
    if (m_log) m_log(QStringLiteral("The upgrade history was not written: %1\r\n").arg(why));
}

/*
 * Runs a TFTP host with up to m_sessionLimit sessions at once. One listener on the request port
 * takes read requests and hands each to a Slot, whose own CTftpServer owns that session's transfer
 * socket. Each Slot passes its session's events back to the host, which turns them into Qt signals
 * and, when several sessions run, prefixes log lines with the client. A single precise single-shot
 * timer serves all slots: after every request, receive event or expiry, FollowDeadline rearms it
 * for the earliest session deadline.
 */
#include "upgrade/tftp/TftpHost.h"

#include <algorithm>

#include "upgrade/tftp/CTftpServer.h"
#include "upgrade/tftp/TftpRequest.h"

// One server with its session, and what the host remembers of it.
struct TftpHost::Slot : TftpSessionEvents {
    Slot(TftpHost& owner, int number) : host(owner), index(number) {}

    // Each event is forwarded together with this slot, so the host knows which session and client
    // it concerns.
    void AppendLog(const QString& text) override { host.AppendLog(*this, text); }
    void SetProgressRange(int max) override { host.SetProgressRange(*this, max); }
    void SetProgressPos(int pos) override { host.SetProgressPos(*this, pos); }
    void OnTransferBlock() override { host.OnTransferBlock(*this); }
    void OnTransferFinished() override { host.OnTransferFinished(*this); }
    void Beep() override { emit host.beeped(); }
    void OnSessionEnded(TftpSessionEnd reason) override { host.OnSessionEnded(*this, reason); }

    TftpHost& host;
    // This is the slot's position in m_slots, used as the session number in signals and by
    // SessionBlockSize and SessionClient.
    const int index;
    std::unique_ptr<CTftpServer> server;
    // This is the sender the slot last took a new session from. It is not cleared when the session
    // ends, so SessionClient still reports it afterwards.
    QString client;
    // What the host saw of the session's request on port 69; cleared when the session ends.
    QString servedTo;
    QString servedName;
    int progressRange = 0;
    // Set by the first transfer block and reset at each new request and session end, so
    // transferStarted fires once per session.
    bool transferShown = false;
};

TftpHost::TftpHost(QObject* parent) : QObject(parent) {
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &TftpHost::OnDeadlineTimer);
}

TftpHost::~TftpHost() {
    m_deadlineTimer.stop();
    // The timer and the listener go first, because both call back into the slots; each server's
    // destructor then stops its own session.
    m_tftpSocket.reset();
    m_slots.clear();
}

void TftpHost::SetSessionLimit(int sessions) {
    // For example, 0 becomes 1 and anything above kMaxSessions becomes kMaxSessions; the limit
    // takes effect at the next Start.
    m_sessionLimit = std::clamp(sessions, 1, kMaxSessions);
}

bool TftpHost::Start(const QString& hostAddress, const QString& rootFolder, uint16_t requestPort) {
    Stop();
    m_lastError.clear();
    // Slots are built in a local vector and move into m_slots only once every server and the
    // listener are created. On failure they are destroyed on return, and the host stays stopped
    // with m_lastError set.
    std::vector<std::unique_ptr<Slot>> made;
    for (int i = 0; i < m_sessionLimit; ++i) {
        auto slot = std::make_unique<Slot>(*this, i);
        slot->server = std::make_unique<CTftpServer>(*slot, [this] { FollowDeadline(); });
        // Port 0 lets the system choose each server's transfer port.
        if (!slot->server->Create(hostAddress, 0)) {
            m_lastError = slot->server->LastError();
            return false;
        }
        slot->server->SetRootFolder(rootFolder);
        // Requests are taken on port 69 only: one sent straight to a transfer port would open
        // a session the host knows nothing of, on a port someone has learnt.
        slot->server->SetTransferPortRequests(false);
        // A server that waits on its own socket for the next ACK would hold up the others'.
        if (m_sessionLimit > 1) slot->server->SetBurstBudget(std::chrono::microseconds{0});
        made.push_back(std::move(slot));
    }
    auto listener = std::make_unique<CDeZ2eSocket>([this] { OnRequestReceive(); });
    if (!listener->Create(hostAddress, requestPort)) {
        m_lastError = listener->LastError();
        return false;
    }
    // The round-robin position and the list of logged ignored senders restart with each Start.
    m_slots = std::move(made);
    m_nextSlot = 0;
    m_ignoredSenders.clear();
    m_tftpSocket = std::move(listener);
    const QString line =
        QStringLiteral("TFTP server @ %1 is running on UDP port %2 successfully.\r\n")
            .arg(hostAddress)
            .arg(requestPort);
    emit logAppended(line);
    return true;
}

void TftpHost::Stop() {
    m_deadlineTimer.stop();
    m_timerWakes.reset();
    if (m_slots.empty()) return;
    m_tftpSocket.reset();
    m_slots.clear();
    emit logAppended(QStringLiteral("TFTP server stoped.\r\n"));
}

uint16_t TftpHost::TransferPort() const {
    // Only the first slot's port is reported; with several slots, the others have ports of their
    // own.
    return m_slots.empty() ? 0 : m_slots.front()->server->LocalPort();
}

bool TftpHost::SessionActive() const {
    return std::any_of(m_slots.begin(), m_slots.end(),
                       [](const auto& slot) { return slot->server->Session().IsActive(); });
}

int TftpHost::RetryCount() const {
    return m_slots.empty() ? 0 : m_slots.front()->server->Session().Timeouts();
}

int TftpHost::SessionBlockSize(int session) const {
    // A session number out of range gives the default block size instead of failing.
    if (session < 0 || static_cast<size_t>(session) >= m_slots.size())
        return tftp::kDefaultBlockSize;
    return m_slots[static_cast<size_t>(session)]->server->Session().BlockSize();
}

QString TftpHost::SessionClient(int session) const {
    if (session < 0 || static_cast<size_t>(session) >= m_slots.size()) return {};
    return m_slots[static_cast<size_t>(session)]->client;
}

TftpHost::Slot* TftpHost::SlotFor(const QString& sender) {
    // A single slot is returned even while busy; its session deals with the request.
    if (m_slots.size() == 1) return m_slots.front().get();
    // A client's repeated request goes to its own session, which ignores it.
    for (const auto& slot : m_slots)
        if (slot->server->Session().IsActive() && slot->client == sender) return slot.get();
    // With 3 slots and m_nextSlot 1, slots 1, 2 and 0 are tried in turn. If slot 2 is the first
    // idle one, m_nextSlot becomes 0, so the next search starts after it and sessions spread over
    // the servers.
    for (size_t tried = 0; tried < m_slots.size(); ++tried) {
        Slot* slot = m_slots[(m_nextSlot + tried) % m_slots.size()].get();
        if (slot->server->Session().IsActive()) continue;
        m_nextSlot = (m_nextSlot + tried + 1) % m_slots.size();
        return slot;
    }
    return nullptr;  // every server is busy: the client repeats its request
}

void TftpHost::OnRequestReceive() {
    QString address;
    uint16_t port = 0;
    const int length =
        m_tftpSocket->ReceiveFrom(m_requestBuffer, sizeof m_requestBuffer, &address, &port);
    // Port 69 takes read requests only: an ACK or ERROR there belongs to no transfer.
    if (m_slots.empty() || length < 2 || m_requestBuffer[0] != 0 ||
        m_requestBuffer[1] != tftp::kOpReadRequest)
        return;
    // An empty m_requestAddresses accepts any sender. Other senders are dropped, and only the
    // first kMaxIgnoredSendersLogged distinct ones are logged, once each, so repeats cannot fill
    // the log.
    if (!m_requestAddresses.isEmpty() && !m_requestAddresses.contains(address)) {
        if (m_ignoredSenders.size() < kMaxIgnoredSendersLogged &&
            !m_ignoredSenders.contains(address)) {
            m_ignoredSenders << address;
            emit logAppended(
                QStringLiteral("Ignored a Read request from %1: not a module being upgraded.\r\n")
                    .arg(address));
        }
        return;
    }
    Slot* slot = SlotFor(address);
    if (!slot) return;
    // Only a request that opens a new session resets the slot; a repeat to an active session goes
    // straight to it.
    if (!slot->server->Session().IsActive()) {
        slot->client = address;
        slot->transferShown = false;
        tftp::ReadRequest request;
        std::string_view name;
        // servedTo and servedName stay empty when parsing fails or FolderLevelName rejects the
        // name; the session still gets the datagram and decides for itself.
        if (tftp::ParseReadRequest(m_requestBuffer, length, &request) &&
            tftp::FolderLevelName(request.name, &name)) {
            slot->servedTo = address;
            slot->servedName = QString::fromLocal8Bit(name.data(), qsizetype(name.size()));
        }
        // Queued like the ends, so an opening never overtakes the end of the session before it.
        QMetaObject::invokeMethod(
            this, [this, index = slot->index, address] { emit sessionOpened(index, address); },
            Qt::QueuedConnection);
    }
    slot->server->HandleDatagram(m_requestBuffer, length, port, address);
    // The session may now have a deadline, so the timer is rearmed.
    FollowDeadline();
}

void TftpHost::OnDeadlineTimer() {
    // This is cleared first, so FollowDeadline below arms the timer again even for a deadline
    // later than the one just passed.
    m_timerWakes.reset();
    // A session whose deadline has not come yet ignores the call.
    for (const auto& slot : m_slots)
        if (slot->server->Deadline()) slot->server->OnDeadline();
    FollowDeadline();
}

void TftpHost::FollowDeadline() {
    std::optional<TftpTime> deadline;
    // The loop keeps the earliest deadline over all slots; slots without one are skipped.
    for (const auto& slot : m_slots)
        if (const auto d = slot->server->Deadline(); d && (!deadline || *d < *deadline))
            deadline = d;
    // A timer that wakes with no deadline or before it only goes back to sleep.
    if (!deadline || (m_timerWakes && *m_timerWakes <= *deadline)) return;
    // Rounded up so the timer never fires early: 2.3 ms left gives 3 ms, and a deadline already
    // past gives 0, firing at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TftpClock::now());
    // Recorded so that a later call with the same or a later deadline leaves the running timer
    // alone; only an earlier deadline restarts it.
    m_timerWakes = deadline;
    m_deadlineTimer.start(static_cast<int>(std::max<int64_t>(0, left.count())));
}

void TftpHost::AppendLog(Slot& slot, const QString& text) {
    QString lines = text;
    if (m_sessionLimit > 1) {
        // Every line of a session names its client, so interleaved sessions stay readable.
        const QString prefix = QLatin1Char('[') + slot.client + QLatin1String("] ");
        // For "Sent\r\n" from client A, the parts are "Sent" and "", giving "[A] Sent\r\n". Empty
        // parts get no prefix, so the line breaks stay as they were.
        const QStringList parts = text.split(QLatin1String("\r\n"));
        lines.clear();
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) lines += QLatin1String("\r\n");
            if (!parts[i].isEmpty()) lines += prefix + parts[i];
        }
    }
    emit logAppended(lines);
}

void TftpHost::SetProgressRange(Slot& slot, int max) {
    slot.progressRange = max;
    // m_progressRange follows whichever slot set its range last.
    m_progressRange = max;
    emit progressRangeChanged(max);
}

void TftpHost::SetProgressPos(Slot& slot, int pos) {
    // progressChanged is shared by all sessions, while sessionProgress carries the slot and its
    // own range.
    emit progressChanged(pos);
    emit sessionProgress(slot.index, pos, slot.progressRange);
}

void TftpHost::OnTransferBlock(Slot& slot) {
    if (slot.transferShown) return;
    slot.transferShown = true;
    emit transferStarted();
}

void TftpHost::OnTransferFinished(Slot&) {
    QMetaObject::invokeMethod(this, &TftpHost::transferFinished, Qt::QueuedConnection);
}

void TftpHost::OnSessionEnded(Slot& slot, TftpSessionEnd reason) {
    slot.transferShown = false;
    // The exchange clears the slot's fields before the queued call runs, so a new request can fill
    // them again while the lambda keeps its copies.
    const QString servedTo = std::exchange(slot.servedTo, {});
    const QString servedName = std::exchange(slot.servedName, {});
    // Queued, so the signals follow the session's own call and keep their order with the
    // sessionOpened queued by OnRequestReceive.
    QMetaObject::invokeMethod(
        this,
        [this, reason, index = slot.index, client = slot.client, servedTo, servedName] {
            // sessionCompleted comes only for a completed session, with what the host saw of its
            // request; both end signals always follow.
            if (reason == TftpSessionEnd::Completed)
                emit sessionCompleted(index, servedTo, servedName);
            emit sessionEnded(reason);
            emit sessionEndedFor(index, client, reason);
        },
        Qt::QueuedConnection);
}

#include "discovery/DeviceSearch.h"

#include "discovery/CBroadcastSocket.h"
#include "discovery/ModulePacket.h"

namespace discovery {

DeviceSearch::DeviceSearch(QObject* parent)
    : QObject(parent), m_socket(std::make_unique<CBroadcastSocket>()) {
    m_timer.setInterval(SEARCH_TICK_MS);
    connect(&m_timer, &QTimer::timeout, this, &DeviceSearch::OnTimer);
}

DeviceSearch::~DeviceSearch() = default;

DeviceSearch::StartResult DeviceSearch::Start(const QString& hostIp, const QString& target) {
    if (Searching()) return StartResult::AlreadySearching;
    if (!CBroadcastSocket::TargetFits(target)) return StartResult::TargetTooLong;
    if (!m_socketOpened) {
        if (!m_socket->Open(hostIp)) {
            m_openError = m_socket->LastError();
            return StartResult::OpenFailed;
        }
        m_openError.clear();
        m_socketOpened = true;
    }
    m_nShown = 0;
    m_nextSlot = 0;
    m_idleTicks = 0;
    m_ticks = 0;
    m_socket->ResetRing();
    int sent = 0;
    for (int i = 0; i < 3; ++i)
        if (m_socket->SendRequest(kSearchRequest.data(), target) ==
            CBroadcastSocket::SendResult::Sent)
            ++sent;
    if (sent == 0) {
        // The host address went away (or its interface did) since the socket opened: say so
        // rather than wait for answers that cannot come, and open afresh next time.
        m_openError = m_socket->LastError();
        m_socket->Close();
        m_socketOpened = false;
        return StartResult::SendFailed;
    }
    m_timer.start();
    return StartResult::Started;
}

void DeviceSearch::OnTimer() {
    ++m_ticks;
    if (ShowNextReply()) {
        m_idleTicks = 0;
    } else if (m_idleTicks < IDLE_TICK_LIMIT) {
        ++m_idleTicks;
    } else {
        m_timer.stop();
        m_idleTicks = 0;
        emit finished(m_nShown);
    }
}

bool DeviceSearch::ShowNextReply() {
    const ReplyRing& ring = m_socket->Ring();
    // Slots below the write index are settled; one that holds another kind of module packet
    // is passed over so it cannot hold back the replies behind it.
    while (m_nextSlot < ring.WriteIndex()) {
        const int slot = m_nextSlot++;
        if (!IsSearchReply(ring.Slot(slot), ring.Length(slot))) continue;
        ++m_nShown;
        emit rowFound(DecodeSearchReply(ring.Slot(slot), m_nShown));
        return true;
    }
    return false;
}

}  // namespace discovery

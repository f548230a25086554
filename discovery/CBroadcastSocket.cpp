#include "discovery/CBroadcastSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

using namespace discovery;

namespace {
// Up to 256 modules answer a search at once, each three times; the default receive buffer
// holds far fewer datagrams than that.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
}  // namespace

bool CBroadcastSocket::Open(const QString& hostIp) {
    if (!Create(hostIp, DISCOVERY_LOCAL_PORT, {.broadcast = true, .hearBroadcasts = true}))
        return false;
    const int size = kReceiveBufferBytes;
    // Best effort: SO_RCVBUFFORCE passes rmem_max where privileged, SO_RCVBUF is capped there.
    if (::setsockopt(Handle(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(Handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return true;
}

bool CBroadcastSocket::TargetFits(const QString& target) {
    return target.toLocal8Bit().size() < kTargetBufferBytes;
}

uint32_t CBroadcastSocket::TargetAddress(const QByteArray& target8bit) {
    // inet_addr's failure value INADDR_NONE is 255.255.255.255, the broadcast address.
    return ntohl(::inet_addr(target8bit.constData()));
}

CBroadcastSocket::SendResult CBroadcastSocket::SendRequest(const uint8_t* request,
                                                           const QString& target) {
    if (!TargetFits(target)) return SendResult::TargetTooLong;
    const uint32_t address = TargetAddress(target.toLocal8Bit());
    return SendTo(request, kSearchRequestLength, address, DISCOVERY_DEVICE_PORT) ==
                   kSearchRequestLength
               ? SendResult::Sent
               : SendResult::Failed;
}

void CBroadcastSocket::OnReceive(int) {
    uint8_t* slot = m_ring.WriteSlot();
    if (!slot) {
        // Every slot holds a shown or pending reply: read the datagram and let it go.
        uint8_t discard[SLOT_SIZE];
        ReceiveFrom(discard, sizeof discard);
        return;
    }
    m_ring.Commit(ReceiveFrom(slot, SLOT_SIZE));
}

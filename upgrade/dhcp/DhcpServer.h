#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "upgrade/dhcp/AddressPool.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/dhcp/DhcpReply.h"
#include "upgrade/dhcp/DhcpSettings.h"

class AddressProbe;
class LeaseRows;

// What one datagram led to. A reply waits in Buffer() when replyLength > 0; it goes to
// 255.255.255.255 at the port the request came from.
struct DhcpOutcome {
    QString logBeforeReply;  // "Received a ... request from device with MAC ..."
    QString logAfterReply;   // "Assigned IP ... to device with MAC ..."
    int replyLength = 0;
};

// The DHCP/BOOTP exchange: one offer at a time, replies built in place in a 1500-byte buffer,
// addresses from the pool or the lease list. No socket: a host feeds it datagrams.
class DhcpServer {
public:
    // Milliseconds of a monotonic clock; tests pass one they advance.
    using Clock = std::function<int64_t()>;

    // An offer that no REQUEST follows expires after this long, so that a module that vanished
    // after its DISCOVER does not shut out every other one. Clients send their REQUEST as soon
    // as the offer arrives and, should it be lost, repeat it after about 3 s: busybox udhcpc
    // after its 3 s default timeout, dhcpcd 9 after 3-5 s (then ~7.5 s), ISC dhclient after
    // ~4 s (then 7, 14 s), as measured here. 6 s still catches that first
    // repeat, and a module shut out by a dead offer misses at most one or two DISCOVERs.
    static constexpr int64_t kOfferLifetimeMs = 6000;

    DhcpServer(LeaseRows& leases, AddressProbe& probe, Clock clock = {});

    // Captures the settings, clears any pending offer and rebuilds the pool. Refuses (returns
    // the reason, changes nothing) an image name that does not fit the file field.
    QString Start(const DhcpSettings& settings, const QString& hostAddress,
                  const QString& imageFile);

    void ReleaseAddress(uint32_t address) { m_pool.ReleaseAddress(address); }
    void ReleaseAllAddresses() { m_pool.ReleaseAllAddresses(); }

    // The receive buffer: zero it, receive at most kBufferSize bytes into it, then call
    // OnDatagram with the length received.
    uint8_t* Buffer() { return m_buffer.data(); }
    void ClearBuffer() { m_buffer.fill(0); }
    DhcpOutcome OnDatagram(int receivedLength);

    // Copies a request into the cleared buffer and handles it (tests, tools).
    DhcpOutcome HandleRequest(const QByteArray& request);

    bool OfferPending();
    const AddressPool& Pool() const { return m_pool; }
    const DhcpSettings& Settings() const { return m_settings; }

private:
    int BuildReplyFor(bool ack);
    void ClearOffer() { m_offerPending = 0; }

    LeaseRows& m_leases;
    AddressProbe& m_probe;
    Clock m_clock;

    DhcpSettings m_settings;
    DhcpReplyFields m_replyFields;
    AddressPool m_pool;
    int m_offerPending = 0;
    int64_t m_offerExpiresAt = 0;
    std::array<uint8_t, dhcp::kBufferSize> m_buffer{};
    int m_receivedLength = 0;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/NetAddress.h"
#include "upgrade/dhcp/AddressPool.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/dhcp/DhcpReply.h"
#include "upgrade/dhcp/DhcpSettings.h"

class LeaseTable;

// What one datagram or probe result led to, in this order: log logBeforeReply; send the reply
// that waits in Buffer() when replyLength > 0, to 255.255.255.255 at replyPort; log
// logAfterReply; then test `probe` and hand its result to OnProbeResult.
struct DhcpOutcome {
    QString logBeforeReply;  // "Received a ... request from device with MAC ...", notices
    QString logAfterReply;   // "Assigned IP ... to device with MAC ..."
    int replyLength = 0;
    uint16_t replyPort = dhcp::kClientPort;
    // An exchange waits until this address (host order) has been tested.
    std::optional<uint32_t> probe;
    bool leasesChanged = false;
};

// The DHCP/BOOTP exchanges: each module its own, replies built in place in a 1500-byte buffer,
// addresses from the pool or the lease list. No socket and no clock: a host feeds it datagrams
// and probe results with the time `now` (milliseconds of a monotonic clock).
class DhcpServer {
public:
    // An offer that no REQUEST follows expires after this long. Clients send their REQUEST as
    // soon as the offer arrives and, should it be lost, repeat it after about 3 s: busybox
    // udhcpc after its 3 s default timeout, dhcpcd 9 after 3-5 s (then ~7.5 s), ISC dhclient
    // after ~4 s (then 7, 14 s), as measured here. 6 s still catches that first repeat.
    static constexpr int64_t kOfferLifetimeMs = 6000;

    explicit DhcpServer(LeaseTable& leases);

    // Captures the settings, forgets pending offers and waiting exchanges and rebuilds the
    // pool. Refuses (returns the reason, changes nothing) an image name that does not fit the
    // file field.
    QString Start(const DhcpSettings& settings, const QString& hostAddress,
                  const QString& imageFile);

    void ReleaseAddress(uint32_t address) { m_pool.ReleaseAddress(address); }
    void ReleaseAllAddresses();
    // Delete and Delete All of the lease list: the leases go, and with them their hold on the
    // pool (an address still listed in another lease stays taken) and their pending offers.
    void DeleteLease(int index);
    void DeleteAllLeases();

    // The receive buffer: zero it, receive at most kBufferSize bytes into it, then call
    // OnDatagram with the length received and the sender's port.
    uint8_t* Buffer() { return m_buffer.data(); }
    void ClearBuffer() { m_buffer.fill(0); }
    DhcpOutcome OnDatagram(int receivedLength, uint16_t peerPort, int64_t now);
    // The answer to an outcome's `probe`.
    DhcpOutcome OnProbeResult(uint32_t address, bool inUse, int64_t now);

    // Copies a request into the cleared buffer and handles it (tests, tools).
    DhcpOutcome HandleRequest(const QByteArray& request, int64_t now,
                              uint16_t peerPort = dhcp::kClientPort);

    bool OfferPending(const platform::MacAddress& mac, int64_t now) const;
    int PendingOffers(int64_t now) const;
    int WaitingForProbe() const { return static_cast<int>(m_probing.size()); }
    const AddressPool& Pool() const { return m_pool; }
    const LeaseTable& Leases() const { return m_leases; }
    const DhcpSettings& Settings() const { return m_settings; }

private:
    struct PendingOffer {
        platform::MacAddress mac{};
        uint32_t address = 0;
        int64_t expiresAt = 0;
        bool rowMade = false;  // the module's lease row was added with this offer
    };
    // A DISCOVER or BOOTP request that waits for the probe of `address`. One whose answer never
    // comes (its host closed) is forgotten after kOfferLifetimeMs, so that the module is heard
    // again.
    struct ProbingExchange {
        platform::MacAddress mac{};
        uint32_t address = 0;
        int64_t givenUpAt = 0;
        bool discover = false;
        uint16_t port = dhcp::kClientPort;
        QByteArray request;
        bool withdrawn = false;  // the module took another server's offer meanwhile
    };

    DhcpOutcome OnDiscover(bool discover, const platform::MacAddress& mac, uint16_t peerPort,
                           int64_t now);
    DhcpOutcome OnRequest(const platform::MacAddress& mac, int64_t now);
    DhcpOutcome OnDecline(const platform::MacAddress& mac, int64_t now);
    void Offer(bool discover, const platform::MacAddress& mac, uint32_t address, int64_t now,
               DhcpOutcome& outcome, bool rowMade = false);
    // Forgets the module's pending offer; returns whether a lease row went with it.
    bool WithdrawOffer(const platform::MacAddress& mac, int64_t now);
    // Asks the pool for an address for the exchange in the buffer; parks it while it is tested.
    void ProbeNextAddress(ProbingExchange exchange, int64_t now, DhcpOutcome& outcome);
    std::optional<uint32_t> ListedAddress(const platform::MacAddress& mac) const;
    bool MayHandOut(uint32_t address) const;
    PendingOffer* PendingFor(const platform::MacAddress& mac, int64_t now);
    void ForgetExpiredOffers(int64_t now);
    int BuildReplyFor(bool ack, uint32_t address);
    QString NoFreeAddressOnce();
    QString OtherServerOnce(uint32_t server);

    LeaseTable& m_leases;

    DhcpSettings m_settings;
    DhcpReplyFields m_replyFields;
    AddressPool m_pool;
    QList<PendingOffer> m_offers;
    QList<ProbingExchange> m_probing;
    // Other servers are named up to kOtherServersNamed, then told of in one line: forged
    // server identifiers must not fill the log or the memory.
    static constexpr int kOtherServersNamed = 8;
    QSet<uint32_t> m_otherServersTold;
    bool m_moreServersTold = false;
    // Addresses modules declined since the last Start: another host uses them.
    QSet<uint32_t> m_declined;
    bool m_poolUsedUpTold = false;
    std::array<uint8_t, dhcp::kBufferSize> m_buffer{};
    int m_receivedLength = 0;
};

#include "upgrade/dhcp/DhcpServer.h"

#include <algorithm>

#include "upgrade/dhcp/DhcpRequest.h"
#include "upgrade/dhcp/LeaseTable.h"

DhcpServer::DhcpServer(LeaseTable& leases) : m_leases(leases) {}

QString DhcpServer::Start(const DhcpSettings& settings, const QString& hostAddress,
                          const QString& imageFile) {
    if (QString error = ValidateBootFileName(imageFile); !error.isEmpty()) return error;
    m_settings = settings;
    m_replyFields.serverAddress = settings.server;
    m_replyFields.hostAddress = platform::ParseDottedQuad(hostAddress);
    m_replyFields.subnetMask = settings.mask;
    m_replyFields.gateway = settings.gateway;
    m_replyFields.dns = settings.dns;
    m_replyFields.bootFile = EncodeBootFileName(imageFile);
    m_offers.clear();
    m_probing.clear();
    m_otherServersTold.clear();
    m_moreServersTold = false;
    m_declined.clear();
    m_poolUsedUpTold = false;
    m_pool.BuildAddressPool(settings.start, settings.end, m_leases);
    return {};
}

void DhcpServer::ReleaseAllAddresses() {
    m_pool.ReleaseAllAddresses();
    m_poolUsedUpTold = false;
}

void DhcpServer::DeleteLease(int index) {
    if (index < 0 || index >= m_leases.Count()) return;
    const Lease lease = m_leases.At(index);
    m_leases.RemoveAt(index);
    // An offer still out for the module would hand it the address that is now free again.
    m_offers.removeIf([&](const PendingOffer& offer) { return offer.mac == lease.mac; });
    if (m_leases.Lists(lease.address)) return;
    m_pool.ReleaseAddress(lease.address);
    m_poolUsedUpTold = false;
}

void DhcpServer::DeleteAllLeases() {
    m_leases.Clear();
    m_offers.clear();
    ReleaseAllAddresses();
}

DhcpOutcome DhcpServer::HandleRequest(const QByteArray& request, int64_t now, uint16_t peerPort) {
    ClearBuffer();
    const int length = static_cast<int>(std::min<qsizetype>(request.size(), dhcp::kBufferSize));
    std::copy_n(request.constData(), length, reinterpret_cast<char*>(m_buffer.data()));
    return OnDatagram(request.size() > dhcp::kBufferSize ? -1 : length, peerPort, now);
}

DhcpOutcome DhcpServer::OnDatagram(int receivedLength, uint16_t peerPort, int64_t now) {
    if (receivedLength <= 0 || receivedLength > dhcp::kBufferSize) return {};
    m_receivedLength = receivedLength;
    ForgetExpiredOffers(now);

    const std::span<const uint8_t> request(m_buffer.data(), static_cast<size_t>(receivedLength));
    const platform::MacAddress mac = RequestMac(request, receivedLength);
    const bool probing = std::any_of(m_probing.begin(), m_probing.end(),
                                     [&](const ProbingExchange& e) { return e.mac == mac; });

    const DhcpRequestKind kind = ClassifyRequest(request, receivedLength);
    switch (kind) {
        case DhcpRequestKind::Bootp:
        case DhcpRequestKind::Discover: {
            const bool discover = kind == DhcpRequestKind::Discover;
            // A request repeated while its address is being tested adds nothing; a module's
            // BOOTP-kind requests wait while its own offer is out.
            if (probing || (!discover && PendingFor(mac, now))) return {};
            DhcpOutcome outcome = OnDiscover(discover, mac, peerPort, now);
            outcome.logBeforeReply.prepend(
                QStringLiteral("Received a %1 request from device with MAC %2\r\n")
                    .arg(QLatin1String(discover ? "DHCP" : "BOOTP"), platform::FormatMac(mac)));
            return outcome;
        }
        case DhcpRequestKind::Request: {
            DhcpOutcome outcome = OnRequest(mac, now);
            outcome.replyPort = peerPort;
            return outcome;
        }
        case DhcpRequestKind::Decline:
            return OnDecline(mac, now);
        // RFC 2131 4.3.4: a RELEASE gets no reply.
        case DhcpRequestKind::Release:
        case DhcpRequestKind::Offer:
        case DhcpRequestKind::Ack:
        case DhcpRequestKind::Ignored:
            break;
    }
    return {};
}

DhcpOutcome DhcpServer::OnDiscover(bool discover, const platform::MacAddress& mac,
                                   uint16_t peerPort, int64_t now) {
    DhcpOutcome outcome;
    outcome.replyPort = peerPort;
    // An empty or reversed range gets no reply to a BOOTP request or DISCOVER.
    if (!(m_settings.start < m_settings.end)) return outcome;

    // A module asking again while its offer is out gets the same offer.
    if (const PendingOffer* offer = discover ? PendingFor(mac, now) : nullptr) {
        const uint32_t address = offer->address;
        Offer(discover, mac, address, now, outcome);
        return outcome;
    }
    if (const auto listed = ListedAddress(mac)) {
        Offer(discover, mac, *listed, now, outcome);
        return outcome;
    }
    ProbeNextAddress(
        {.mac = mac,
         .discover = discover,
         .port = peerPort,
         .request = QByteArray(reinterpret_cast<const char*>(m_buffer.data()), m_receivedLength)},
        now, outcome);
    return outcome;
}

void DhcpServer::ProbeNextAddress(ProbingExchange exchange, int64_t now, DhcpOutcome& outcome) {
    const auto address = m_pool.TakeFreeAddress([this](uint32_t a) { return !MayHandOut(a); });
    if (!address) {
        outcome.logBeforeReply += NoFreeAddressOnce();
        return;
    }
    exchange.address = *address;
    exchange.givenUpAt = now + kOfferLifetimeMs;
    m_probing.append(std::move(exchange));
    outcome.probe = *address;
}

DhcpOutcome DhcpServer::OnProbeResult(uint32_t address, bool inUse, int64_t now) {
    DhcpOutcome outcome;
    const auto it = std::find_if(m_probing.begin(), m_probing.end(),
                                 [&](const ProbingExchange& e) { return e.address == address; });
    if (it == m_probing.end()) return outcome;  // asked before the last Start
    ProbingExchange exchange = std::move(*it);
    m_probing.erase(it);
    ForgetExpiredOffers(now);
    outcome.replyPort = exchange.port;

    if (exchange.withdrawn) {
        if (!inUse) {
            m_pool.ReleaseAddress(address);
            m_poolUsedUpTold = false;
        }
        return outcome;
    }
    // The answering address stays marked in use, as a skipped one does.
    if (inUse) {
        ProbeNextAddress(std::move(exchange), now, outcome);
        return outcome;
    }
    ClearBuffer();
    m_receivedLength = static_cast<int>(exchange.request.size());
    std::copy(exchange.request.begin(), exchange.request.end(),
              reinterpret_cast<char*>(m_buffer.data()));

    // The row comes with the offer, not with the ACK: a module that never asks on keeps it.
    m_leases.Append({.address = address, .mac = exchange.mac});
    outcome.leasesChanged = true;
    Offer(exchange.discover, exchange.mac, address, now, outcome, /*rowMade=*/true);
    return outcome;
}

void DhcpServer::Offer(bool discover, const platform::MacAddress& mac, uint32_t address,
                       int64_t now, DhcpOutcome& outcome, bool rowMade) {
    outcome.replyLength = BuildReplyFor(/*ack=*/false, address);
    if (!discover || outcome.replyLength <= 0) return;
    // Only an offer actually sent waits for its REQUEST.
    if (PendingOffer* offer = PendingFor(mac, now)) {
        offer->expiresAt = now + kOfferLifetimeMs;
        return;
    }
    m_offers.append(
        {.mac = mac, .address = address, .expiresAt = now + kOfferLifetimeMs, .rowMade = rowMade});
}

bool DhcpServer::WithdrawOffer(const platform::MacAddress& mac, int64_t now) {
    const PendingOffer* pending = PendingFor(mac, now);
    const std::optional<PendingOffer> offer =
        pending ? std::optional<PendingOffer>(*pending) : std::nullopt;
    m_offers.removeIf([&](const PendingOffer& o) { return o.mac == mac; });
    if (!offer || !offer->rowMade) return false;
    // The row made with the offer is the module's last one for its address.
    const Lease made{.address = offer->address, .mac = mac};
    for (int i = m_leases.Count() - 1; i >= 0; --i) {
        if (m_leases.At(i) != made) continue;
        m_leases.RemoveAt(i);
        if (!m_leases.Lists(made.address)) {
            m_pool.ReleaseAddress(made.address);
            m_poolUsedUpTold = false;
        }
        return true;
    }
    return false;
}

DhcpOutcome DhcpServer::OnRequest(const platform::MacAddress& mac, int64_t now) {
    DhcpOutcome outcome;
    const std::span<const uint8_t> request(m_buffer.data(), static_cast<size_t>(m_receivedLength));
    const AddressOption chosen = RequestServerId(request, m_receivedLength);
    if (chosen.present && !chosen.valid) return outcome;

    // RFC 2131 4.3.2: a REQUEST that names another server is meant for it, and tells us that
    // the client declined our offer. The row made with that offer goes too: kept, it would hand
    // our address to the client when it next reboots without naming a server.
    if (chosen.present && chosen.address != m_replyFields.hostAddress) {
        outcome.leasesChanged = WithdrawOffer(mac, now);
        for (ProbingExchange& exchange : m_probing)
            if (exchange.mac == mac) exchange.withdrawn = true;
        outcome.logBeforeReply = OtherServerOnce(chosen.address);
        return outcome;
    }

    // Ours, or no server named (INIT-REBOOT, a renewal): only a module we offered an address
    // to or that has a lease is answered, and with that address.
    std::optional<uint32_t> address;
    if (const PendingOffer* offer = PendingFor(mac, now))
        address = offer->address;
    else
        address = ListedAddress(mac);
    if (!address) return outcome;
    // RFC 2131 4.3.2: INIT-REBOOT names its address in option 50, RENEWING and REBINDING in
    // ciaddr. One other than the module's here was given by another server. The RFC has a server
    // NAK an address that is wrong for the network, but we are not authoritative on a shared
    // segment, and our NAK would take from a bystander a lease its own server holds: silence.
    if (!chosen.present) {
        const AddressOption requested = RequestedAddress(request, m_receivedLength);
        const uint32_t held = RequestClientAddress(request, m_receivedLength);
        if ((requested.present && (!requested.valid || requested.address != *address)) ||
            (held != 0 && held != *address))
            return outcome;
    }

    outcome.replyLength = BuildReplyFor(/*ack=*/true, *address);
    outcome.logAfterReply = QStringLiteral("Assigned IP %1 to device with MAC %2\r\n\r\n")
                                .arg(platform::FormatIPv4(*address), platform::FormatMac(mac));
    m_offers.removeIf([&](const PendingOffer& offer) { return offer.mac == mac; });
    return outcome;
}

// RFC 2131 4.3.3: the module found the address it was given in use by another host. It gets no
// reply; the address is not handed out again while the server runs, and the administrator is
// told. Only the address this module holds counts, so a stranger cannot take others away.
DhcpOutcome DhcpServer::OnDecline(const platform::MacAddress& mac, int64_t now) {
    DhcpOutcome outcome;
    const std::span<const uint8_t> request(m_buffer.data(), static_cast<size_t>(m_receivedLength));
    const AddressOption chosen = RequestServerId(request, m_receivedLength);
    if (chosen.present && (!chosen.valid || chosen.address != m_replyFields.hostAddress))
        return outcome;
    const AddressOption declined = RequestedAddress(request, m_receivedLength);
    if (!declined.valid) return outcome;
    const PendingOffer* offer = PendingFor(mac, now);
    const std::optional<uint32_t> held = offer ? std::optional(offer->address) : ListedAddress(mac);
    if (held != declined.address) return outcome;

    m_declined.insert(declined.address);
    m_offers.removeIf([&](const PendingOffer& o) { return o.mac == mac; });
    const Lease row{.address = declined.address, .mac = mac};
    for (int i = m_leases.Count() - 1; i >= 0; --i) {
        if (m_leases.At(i) != row) continue;
        m_leases.RemoveAt(i);
        outcome.leasesChanged = true;
    }
    outcome.logBeforeReply =
        QStringLiteral(
            "Device with MAC %1 declined IP %2: another host uses it, so it is not offered "
            "again.\r\n")
            .arg(platform::FormatMac(mac), platform::FormatIPv4(declined.address));
    return outcome;
}

std::optional<uint32_t> DhcpServer::ListedAddress(const platform::MacAddress& mac) const {
    // A row from older settings may name an address no module can use here.
    return m_leases.AddressOf(mac, [this](uint32_t address) { return MayHandOut(address); });
}

bool DhcpServer::MayHandOut(uint32_t address) const {
    // The subnet's network and broadcast addresses, as the mask we hand out draws them; a /31
    // or /32 has neither (RFC 3021).
    const uint32_t hostBits = ~m_settings.mask;
    if (hostBits > 1 && ((address & hostBits) == 0 || (address & hostBits) == hostBits))
        return false;
    return address != 0 && address != m_replyFields.hostAddress && address != m_settings.gateway &&
           address != m_settings.server && !m_declined.contains(address);
}

DhcpServer::PendingOffer* DhcpServer::PendingFor(const platform::MacAddress& mac, int64_t now) {
    for (PendingOffer& offer : m_offers)
        if (offer.mac == mac && now < offer.expiresAt) return &offer;
    return nullptr;
}

bool DhcpServer::OfferPending(const platform::MacAddress& mac, int64_t now) const {
    return std::any_of(m_offers.begin(), m_offers.end(), [&](const PendingOffer& offer) {
        return offer.mac == mac && now < offer.expiresAt;
    });
}

int DhcpServer::PendingOffers(int64_t now) const {
    return static_cast<int>(
        std::count_if(m_offers.begin(), m_offers.end(),
                      [&](const PendingOffer& o) { return now < o.expiresAt; }));
}

void DhcpServer::ForgetExpiredOffers(int64_t now) {
    m_offers.removeIf([&](const PendingOffer& offer) { return now >= offer.expiresAt; });
    m_probing.removeIf([&](const ProbingExchange& e) { return now >= e.givenUpAt; });
}

QString DhcpServer::NoFreeAddressOnce() {
    if (m_poolUsedUpTold) return {};
    m_poolUsedUpTold = true;
    const uint32_t first = m_settings.start;
    const uint32_t last = (m_settings.start & 0xFFFFFF00u) | (m_settings.end & 0xFFu);
    return QStringLiteral(
               "No free address left in the pool %1 - %2: new modules get no address "
               "until leases are deleted or the pool grows.\r\n")
        .arg(platform::FormatIPv4(first), platform::FormatIPv4(last));
}

QString DhcpServer::OtherServerOnce(uint32_t server) {
    if (m_otherServersTold.contains(server)) return {};
    if (m_otherServersTold.size() < kOtherServersNamed) {
        m_otherServersTold.insert(server);
        return QStringLiteral(
                   "Another DHCP server at %1 answers on this segment: modules may take its "
                   "address and never ask for the image.\r\n")
            .arg(platform::FormatIPv4(server));
    }
    if (m_moreServersTold) return {};
    m_moreServersTold = true;
    return QStringLiteral(
        "More DHCP servers answer on this segment; further ones are not named.\r\n");
}

int DhcpServer::BuildReplyFor(bool ack, uint32_t address) {
    if (!ack && !(m_settings.start < m_settings.end)) return 0;
    // 53 and 1 are written for every reply: a BOOTP request has no type option, and a DHCP
    // request may carry its type further down the list.
    return BuildReply(m_buffer, m_receivedLength, /*writeTypeOption=*/true, ack, address,
                      m_replyFields);
}

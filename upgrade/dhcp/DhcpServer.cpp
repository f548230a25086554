#include "upgrade/dhcp/DhcpServer.h"

#include <QElapsedTimer>
#include <algorithm>

#include "platform/NetAddress.h"
#include "upgrade/dhcp/DhcpRequest.h"

namespace {

int64_t MonotonicMs() {
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

}  // namespace

DhcpServer::DhcpServer(LeaseRows& leases, AddressProbe& probe, Clock clock)
    : m_leases(leases), m_probe(probe), m_clock(clock ? std::move(clock) : Clock(MonotonicMs)) {}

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
    ClearOffer();
    m_pool.BuildAddressPool(settings.start, settings.end, m_leases);
    return {};
}

bool DhcpServer::OfferPending() {
    if (m_offerPending && m_clock() >= m_offerExpiresAt) ClearOffer();
    return m_offerPending != 0;
}

DhcpOutcome DhcpServer::HandleRequest(const QByteArray& request) {
    ClearBuffer();
    const int length = static_cast<int>(std::min<qsizetype>(request.size(), dhcp::kBufferSize));
    std::copy_n(request.constData(), length, reinterpret_cast<char*>(m_buffer.data()));
    return OnDatagram(request.size() > dhcp::kBufferSize ? -1 : length);
}

DhcpOutcome DhcpServer::OnDatagram(int receivedLength) {
    DhcpOutcome outcome;
    if (receivedLength <= 0 || receivedLength > dhcp::kBufferSize) return outcome;
    m_receivedLength = receivedLength;

    const std::span<const uint8_t> request(m_buffer.data(), static_cast<size_t>(receivedLength));
    const DhcpRequestKind kind = ClassifyRequest(request, receivedLength);
    const QString mac = platform::FormatMac(RequestMac(request, receivedLength));
    const bool pending = OfferPending();

    switch (kind) {
        case DhcpRequestKind::Bootp:
            if (pending) break;
            outcome.logBeforeReply =
                QStringLiteral("Received a BOOTP request from device with MAC %1\r\n").arg(mac);
            outcome.replyLength = BuildReplyFor(/*ack=*/false);
            break;
        case DhcpRequestKind::Discover:
            if (pending) break;
            outcome.logBeforeReply =
                QStringLiteral("Received a DHCP request from device with MAC %1\r\n").arg(mac);
            outcome.replyLength = BuildReplyFor(/*ack=*/false);
            // Only an offer actually sent waits for its REQUEST.
            if (outcome.replyLength > 0) {
                m_offerPending = 1;
                m_offerExpiresAt = m_clock() + kOfferLifetimeMs;
            }
            break;
        case DhcpRequestKind::Request: {
            // Any REQUEST answers the pending offer, whatever its server id or xid.
            if (!pending) break;
            outcome.replyLength = BuildReplyFor(/*ack=*/true);
            const uint32_t assigned = platform::IPv4FromBytes(m_buffer.data() + dhcp::kOffsetYiaddr);
            outcome.logAfterReply = QStringLiteral("Assigned IP %1 to device with MAC %2\r\n\r\n")
                                        .arg(platform::FormatIPv4(assigned), mac);
            ClearOffer();
            break;
        }
        case DhcpRequestKind::Offer:
        case DhcpRequestKind::Ack:
        case DhcpRequestKind::Ignored:
            break;
    }
    return outcome;
}

int DhcpServer::BuildReplyFor(bool ack) {
    // An empty or reversed range gets no reply to a BOOTP request or DISCOVER.
    if (!ack && !(m_settings.start < m_settings.end)) return 0;
    const platform::MacAddress mac = RequestMac(std::span<const uint8_t>(m_buffer), m_receivedLength);
    const uint32_t address = AssignAddress(mac, m_leases, m_pool, m_probe, m_settings.start);
    // 53 and 1 are written for every reply: a BOOTP request has no type option, and a DHCP
    // request may carry its type further down the list.
    return BuildReply(m_buffer, m_receivedLength, /*writeTypeOption=*/true, ack, address,
                      m_replyFields);
}

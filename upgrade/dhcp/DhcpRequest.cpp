#include "upgrade/dhcp/DhcpRequest.h"

#include "upgrade/dhcp/DhcpProtocol.h"

namespace {

uint8_t ByteAt(std::span<const uint8_t> datagram, int length, int offset) {
    if (offset < 0 || offset >= length || static_cast<size_t>(offset) >= datagram.size()) return 0;
    return datagram[static_cast<size_t>(offset)];
}

}  // namespace

DhcpRequestKind ClassifyRequest(std::span<const uint8_t> datagram, int length) {
    using namespace dhcp;
    auto at = [&](int offset) { return ByteAt(datagram, length, offset); };
    if (at(kOffsetOp) != kOpRequest || at(kOffsetHtype) != kHtypeEthernet ||
        at(kOffsetHlen) != kHlenEthernet)
        return DhcpRequestKind::Ignored;
    for (int i = 0; i < 4; ++i)
        if (at(kOffsetMagicCookie + i) != kMagicCookie[i]) return DhcpRequestKind::Ignored;

    // Only the first option decides; the server does not walk the option list.
    const uint8_t first = at(kOffsetOptions);
    if (first == kOptionMessageType && at(kOffsetOptions + 1) == 1) {
        switch (at(kOffsetOptions + 2)) {
            case kDhcpDiscover:
                return DhcpRequestKind::Discover;
            case kDhcpOffer:
                return DhcpRequestKind::Offer;
            case kDhcpRequest:
                return DhcpRequestKind::Request;
            case kDhcpAck:
                return DhcpRequestKind::Ack;
            default:
                return DhcpRequestKind::Bootp;  // DECLINE, NAK, RELEASE, INFORM, ...
        }
    }
    if (first == kOptionEnd) return DhcpRequestKind::Bootp;
    return DhcpRequestKind::Ignored;
}

MacAddress RequestMac(std::span<const uint8_t> datagram, int length) {
    MacAddress mac{};
    for (int i = 0; i < dhcp::kMacLength; ++i)
        mac[i] = ByteAt(datagram, length, dhcp::kOffsetChaddr + i);
    return mac;
}

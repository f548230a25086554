#include "upgrade/dhcp/DhcpRequest.h"

#include <algorithm>

#include "platform/WireReader.h"
#include "upgrade/dhcp/DhcpProtocol.h"

namespace {

// The datagram as far as it was received: `length` bytes, never more than the buffer holds. A
// field that does not lie wholly inside reads as zeros.
platform::WireReader Received(std::span<const uint8_t> datagram, int length) {
    return platform::WireReader(
        datagram.first(std::min(static_cast<size_t>(std::max(length, 0)), datagram.size())));
}

struct OptionAt {
    int offset = -1;  // of the option's value
    int length = 0;
};

// Where option `code` stands in the option list. The walk is bounded by the datagram; pad
// options are skipped and the end option stops it. The value may run past the datagram; its
// bytes then read as zero.
OptionAt FindOption(std::span<const uint8_t> datagram, int length, uint8_t code) {
    platform::WireReader options = Received(datagram, length);
    options.Seek(dhcp::kOffsetOptions);
    while (options.remaining() > 0) {
        const uint8_t at = options.U8();
        if (at == dhcp::kOptionEnd) return {};
        if (at == 0) continue;
        if (options.remaining() == 0) return {};
        const uint8_t optionLength = options.U8();
        if (at == code) return {static_cast<int>(options.position()), optionLength};
        options.Skip(optionLength);
    }
    return {};
}

// The value of option 53 (length 1), or -1.
int FindMessageType(std::span<const uint8_t> datagram, int length) {
    const OptionAt type = FindOption(datagram, length, dhcp::kOptionMessageType);
    if (type.offset < 0 || type.length != 1) return -1;
    platform::WireReader value = Received(datagram, length);
    value.Seek(static_cast<size_t>(type.offset));
    return value.U8();
}

AddressOption FindAddressOption(std::span<const uint8_t> datagram, int length, uint8_t code) {
    const OptionAt option = FindOption(datagram, length, code);
    if (option.offset < 0) return {};
    platform::WireReader value = Received(datagram, length);
    value.Seek(static_cast<size_t>(option.offset));
    const uint32_t address = value.U32();
    if (option.length != 4 || !value.ok()) return {.present = true, .valid = false};
    return {.present = true, .valid = true, .address = address};
}

}  // namespace

DhcpRequestKind ClassifyRequest(std::span<const uint8_t> datagram, int length) {
    using namespace dhcp;
    platform::WireReader header = Received(datagram, length);
    const uint8_t op = header.U8();
    const uint8_t htype = header.U8();
    const uint8_t hlen = header.U8();
    if (op != kOpRequest || htype != kHtypeEthernet || hlen != kHlenEthernet)
        return DhcpRequestKind::Ignored;
    header.Seek(kOffsetMagicCookie);
    for (const uint8_t cookieByte : kMagicCookie)
        if (header.U8() != cookieByte) return DhcpRequestKind::Ignored;

    // The message type decides wherever it stands in the option list (RFC 2131 fixes no
    // order: dhcpcd puts option 50 before 53 in its REQUEST).
    const int type = FindMessageType(datagram, length);
    if (type >= 0) {
        switch (type) {
            case kDhcpDiscover:
                return DhcpRequestKind::Discover;
            case kDhcpOffer:
                return DhcpRequestKind::Offer;
            case kDhcpRequest:
                return DhcpRequestKind::Request;
            case kDhcpDecline:
                return DhcpRequestKind::Decline;
            case kDhcpAck:
                return DhcpRequestKind::Ack;
            case kDhcpRelease:
                return DhcpRequestKind::Release;
            default:
                return DhcpRequestKind::Bootp;  // NAK, INFORM, ...
        }
    }
    header.Seek(kOffsetOptions);
    if (header.U8() == kOptionEnd) return DhcpRequestKind::Bootp;
    return DhcpRequestKind::Ignored;
}

platform::MacAddress RequestMac(std::span<const uint8_t> datagram, int length) {
    platform::WireReader request = Received(datagram, length);
    request.Seek(dhcp::kOffsetChaddr);
    platform::MacAddress mac{};
    request.ReadInto(mac);
    return mac;
}

AddressOption RequestServerId(std::span<const uint8_t> datagram, int length) {
    return FindAddressOption(datagram, length, dhcp::kOptionServerId);
}

AddressOption RequestedAddress(std::span<const uint8_t> datagram, int length) {
    return FindAddressOption(datagram, length, dhcp::kOptionRequestedAddress);
}

uint32_t RequestClientAddress(std::span<const uint8_t> datagram, int length) {
    platform::WireReader request = Received(datagram, length);
    request.Seek(dhcp::kOffsetCiaddr);
    return request.U32();
}

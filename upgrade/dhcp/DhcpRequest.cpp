#include "upgrade/dhcp/DhcpRequest.h"

#include "upgrade/dhcp/DhcpProtocol.h"

#include <algorithm>

namespace {

uint8_t ByteAt(std::span<const uint8_t> datagram, int length, int offset) {
    if (offset < 0 || offset >= length || static_cast<size_t>(offset) >= datagram.size()) return 0;
    return datagram[static_cast<size_t>(offset)];
}

struct OptionAt {
    int offset = -1;  // of the option's value
    int length = 0;
};

// Where option `code` stands in the option list. The walk is bounded by the datagram; pad
// options are skipped and the end option stops it. The value may run past the datagram; its
// bytes then read as zero.
OptionAt FindOption(std::span<const uint8_t> datagram, int length, uint8_t code) {
    const int end = std::min(length, static_cast<int>(datagram.size()));
    int offset = dhcp::kOffsetOptions;
    while (offset < end) {
        const uint8_t at = datagram[static_cast<size_t>(offset)];
        if (at == dhcp::kOptionEnd) return {};
        if (at == 0) {
            ++offset;
            continue;
        }
        if (offset + 1 >= end) return {};
        const int optionLength = datagram[static_cast<size_t>(offset) + 1];
        if (at == code) return {offset + 2, optionLength};
        offset += 2 + optionLength;
    }
    return {};
}

// The value of option 53 (length 1), or -1.
int FindMessageType(std::span<const uint8_t> datagram, int length) {
    const OptionAt type = FindOption(datagram, length, dhcp::kOptionMessageType);
    if (type.offset < 0 || type.length != 1) return -1;
    return ByteAt(datagram, length, type.offset);
}

AddressOption FindAddressOption(std::span<const uint8_t> datagram, int length, uint8_t code) {
    const OptionAt option = FindOption(datagram, length, code);
    if (option.offset < 0) return {};
    if (option.length != 4 || option.offset + 4 > length) return {.present = true, .valid = false};
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i)
        address = address << 8 | ByteAt(datagram, length, option.offset + i);
    return {.present = true, .valid = true, .address = address};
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
    if (at(kOffsetOptions) == kOptionEnd) return DhcpRequestKind::Bootp;
    return DhcpRequestKind::Ignored;
}

platform::MacAddress RequestMac(std::span<const uint8_t> datagram, int length) {
    platform::MacAddress mac{};
    for (int i = 0; i < dhcp::kMacLength; ++i)
        mac[i] = ByteAt(datagram, length, dhcp::kOffsetChaddr + i);
    return mac;
}

AddressOption RequestServerId(std::span<const uint8_t> datagram, int length) {
    return FindAddressOption(datagram, length, dhcp::kOptionServerId);
}

AddressOption RequestedAddress(std::span<const uint8_t> datagram, int length) {
    return FindAddressOption(datagram, length, dhcp::kOptionRequestedAddress);
}

uint32_t RequestClientAddress(std::span<const uint8_t> datagram, int length) {
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i)
        address = address << 8 | ByteAt(datagram, length, dhcp::kOffsetCiaddr + i);
    return address;
}

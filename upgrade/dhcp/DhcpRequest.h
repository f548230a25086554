#pragma once

#include <cstdint>
#include <span>

#include "platform/NetAddress.h"

// What a received datagram asks of the server.
enum class DhcpRequestKind {
    Ignored,  // not a BOOTP request, or options without a message type that are not empty
    Bootp,    // no DHCP type, an empty option list, or a DHCP type the server answers as BOOTP
    Discover,
    Offer,  // recognised so that it can be ignored
    Request,
    Decline,
    Ack,      // recognised so that it can be ignored
    Release,  // recognised so that it can be ignored
};

// Classifies a request of `length` bytes. Bytes past `length` (or past the span) read as zero,
// as they would in the zero-filled receive buffer.
DhcpRequestKind ClassifyRequest(std::span<const uint8_t> datagram, int length);

// The client's hardware address, chaddr's first six bytes.
platform::MacAddress RequestMac(std::span<const uint8_t> datagram, int length);

// An address option of a request: absent, or the address it names; one of another length than
// 4 is present but not valid.
struct AddressOption {
    bool present = false;
    bool valid = false;
    uint32_t address = 0;  // host order
};
// Option 54: the server the client chose.
AddressOption RequestServerId(std::span<const uint8_t> datagram, int length);
// Option 50: the address the client asks for (INIT-REBOOT, SELECTING) or declines.
AddressOption RequestedAddress(std::span<const uint8_t> datagram, int length);
// ciaddr: the address a renewing or rebinding client holds, else 0.
uint32_t RequestClientAddress(std::span<const uint8_t> datagram, int length);

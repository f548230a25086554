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
    Ack,  // recognised so that it can be ignored
};

// Classifies a request of `length` bytes. Bytes past `length` (or past the span) read as zero,
// as they would in the zero-filled receive buffer.
DhcpRequestKind ClassifyRequest(std::span<const uint8_t> datagram, int length);

// The client's hardware address, chaddr's first six bytes.
platform::MacAddress RequestMac(std::span<const uint8_t> datagram, int length);

// Option 54 of a request: absent (no server named), or the server the client chose; one of
// another length than 4 is present but not valid.
struct ServerIdentifier {
    bool present = false;
    bool valid = false;
    uint32_t address = 0;  // host order
};
ServerIdentifier RequestServerId(std::span<const uint8_t> datagram, int length);

#pragma once

#include <cstdint>

// Wire constants of DHCP (RFC 2131, options of RFC 2132) and BOOTP (RFC 951) as this server
// reads requests and writes its replies in place.
namespace dhcp {

constexpr uint16_t kServerPort = 67;
constexpr uint16_t kClientPort = 68;

// Requests are received into, and replies built in, one fixed buffer.
constexpr int kBufferSize = 1500;

// Fixed header (RFC 951 section 3).
constexpr int kOffsetOp = 0;
constexpr int kOffsetHtype = 1;
constexpr int kOffsetHlen = 2;
constexpr int kOffsetCiaddr = 12;
constexpr int kOffsetYiaddr = 16;
constexpr int kOffsetSiaddr = 20;
constexpr int kOffsetChaddr = 28;
constexpr int kMacLength = 6;
constexpr int kOffsetFile = 108;
constexpr int kFileFieldSize = 128;
constexpr int kOffsetMagicCookie = 236;
constexpr uint8_t kMagicCookie[4] = {99, 130, 83, 99};
constexpr int kOffsetOptions = 240;

constexpr uint8_t kOpRequest = 1;
constexpr uint8_t kOpReply = 2;
constexpr uint8_t kHtypeEthernet = 1;
constexpr uint8_t kHlenEthernet = 6;

// Option codes.
constexpr uint8_t kOptionSubnetMask = 1;
constexpr uint8_t kOptionRouter = 3;
constexpr uint8_t kOptionDns = 6;
constexpr uint8_t kOptionRequestedAddress = 50;
constexpr uint8_t kOptionLeaseTime = 51;
constexpr uint8_t kOptionMessageType = 53;
constexpr uint8_t kOptionServerId = 54;
constexpr uint8_t kOptionRenewalTime = 58;
constexpr uint8_t kOptionRebindingTime = 59;
constexpr uint8_t kOptionEnd = 255;

// DHCP message types (option 53).
constexpr uint8_t kDhcpDiscover = 1;
constexpr uint8_t kDhcpOffer = 2;
constexpr uint8_t kDhcpRequest = 3;
constexpr uint8_t kDhcpDecline = 4;
constexpr uint8_t kDhcpAck = 5;
constexpr uint8_t kDhcpRelease = 7;

// The reply's option block sits at fixed offsets: 53, 54, 1, 3, 6, 51, 58, 59, then the end.
constexpr int kOffsetReplyMessageType = 240;
constexpr int kOffsetReplyServerId = 243;
constexpr int kOffsetReplySubnetMask = 249;
constexpr int kOffsetReplyRouter = 255;
constexpr int kOffsetReplyDns = 261;
constexpr int kOffsetReplyLeaseTime = 267;
constexpr int kOffsetReplyRenewalTime = 273;
constexpr int kOffsetReplyRebindingTime = 279;
constexpr int kOffsetReplyEnd = 285;
constexpr int kReplyOptionsEnd = 286;

// RFC 951: a BOOTP message is at least 300 bytes; some relays and old clients drop less.
constexpr int kMinimumReplyLength = 300;

constexpr uint32_t kLeaseTimeSeconds = 172800;     // 48 hours
constexpr uint32_t kRenewalTimeSeconds = 86400;    // 24 hours
constexpr uint32_t kRebindingTimeSeconds = 86400;  // the same as the renewal time

// The pool spans one range of last octets.
constexpr int kPoolCapacity = 256;

}  // namespace dhcp

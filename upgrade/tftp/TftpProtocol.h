#pragma once

#include <cstdint>

// TFTP wire constants (RFC 1350, options RFC 2347/2348/2349, windowsize RFC 7440). All numbers on
// the wire are 16-bit big-endian.
namespace tftp {

enum Opcode : uint16_t {
    kOpReadRequest = 1,
    kOpWriteRequest = 2,
    kOpData = 3,
    kOpAck = 4,
    kOpError = 5,
    kOpOptionAck = 6,
};

constexpr uint16_t kRequestPort = 69;

// Every datagram received or built fits this buffer; a longer one is a receive error.
constexpr int kPacketBufferSize = 1500;
constexpr int kHeaderSize = 4;  // opcode + block number (DATA, ACK) or error code (ERROR)

constexpr int kDefaultBlockSize = 512;
// RFC 2348 allows 8..65464; the upper bound here is what one Ethernet frame carries
// (1500 - 20 IP - 8 UDP - 4 TFTP), which also fits the packet buffer.
constexpr int kMinBlockSize = 8;
constexpr int kMaxBlockSize = 1468;

// RFC 2349 allows a timeout option of 1..255 seconds; above 10 s one silent client could hold
// the only session for minutes, so such a value is not acknowledged.
constexpr int kMinTimeoutSeconds = 1;
constexpr int kMaxTimeoutSeconds = 10;

// RFC 7440 allows windows of 1..65535 blocks; a larger request is answered with this many,
// which is as far as a window's gain reaches on a LAN and keeps the window's buffer small.
constexpr int kMinWindowSize = 1;
constexpr int kMaxWindowSize = 64;

constexpr int kRetransmitIntervalMs = 2000;
// A session tolerates four time-outs in a row; the fifth without progress ends it.
constexpr int kTimeoutsBeforeAbort = 5;
// After an OACK, a block whose ACK is late by several round trips goes out once more before
// the time-out: a loss on a near link then costs milliseconds, not the whole interval. Never
// sooner than this, and only when it comes well before the time-out.
constexpr int kMinEarlyRetransmitMs = 20;
constexpr int kEarlyRetransmitRoundTrips = 4;

constexpr uint16_t kErrorNotDefined = 0;
constexpr char kDropSessionMessage[] = "Drop session";
constexpr int kDropSessionPacketLength = kHeaderSize + sizeof kDropSessionMessage;  // 17

// A datagram from another address or port than the client's (RFC 1350 transfer IDs). The
// answer is at most 20 bytes longer than a datagram that has a TFTP header, and a session sends
// at most kStrayReplyBurst of them in a row, then one per kStrayReplyIntervalMs.
constexpr uint16_t kErrorUnknownTransferId = 5;
constexpr char kUnknownTransferIdMessage[] = "Unknown transfer ID";
constexpr int kUnknownTransferIdPacketLength =
    kHeaderSize + sizeof kUnknownTransferIdMessage;  // 24
constexpr int kStrayReplyBurst = 8;
constexpr int kStrayReplyIntervalMs = 125;

constexpr char kOptionBlockSize[] = "blksize";
constexpr char kOptionTransferSize[] = "tsize";
constexpr char kOptionTimeout[] = "timeout";
constexpr char kOptionWindowSize[] = "windowsize";

}  // namespace tftp

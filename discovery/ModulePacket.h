#pragma once

// Wire format of the module discovery protocol and of the header every module packet shares.

#include <array>
#include <cstdint>

#include "platform/WireWriter.h"

namespace discovery {

inline constexpr std::array<uint8_t, 8> kSignature{'D', 'E', 'D', 'I', 'Z', 'U', 'R', 'I'};

inline constexpr uint16_t DISCOVERY_LOCAL_PORT = 25120;   // the PC's socket; replies arrive here
inline constexpr uint16_t DISCOVERY_DEVICE_PORT = 25122;  // modules take the request here
inline constexpr const char* kDefaultTarget = "255.255.255.255";

// Packet types, in the low four bits of the type byte.
inline constexpr uint8_t SEARCH_REQUEST = 0;
inline constexpr uint8_t SEARCH_REPLY = 1;
inline constexpr uint8_t UPGRADE_COMMAND = 5;
inline constexpr uint8_t kTypeMask = 0x0F;

// Offsets into the common header and the search reply.
namespace offset {
inline constexpr int kSignature = 0;
inline constexpr int kType = 8;
inline constexpr int kName = 10;
inline constexpr int kMac = 26;
inline constexpr int kFlags = 32;
inline constexpr int kAddress = 34;
inline constexpr int kServerPort = 42;
inline constexpr int kClientPort = 52;
inline constexpr int kConnectionState = 69;
inline constexpr int kReplyFieldsEnd = 70;
}  // namespace offset

inline constexpr int kNameLength = 16;
inline constexpr int kMacLength = 6;

// Flag bits of byte 32.
inline constexpr uint8_t kFlagClientMode = 0x80;
inline constexpr uint8_t kFlagDhcp = 0x40;

// Connection state byte 69.
inline constexpr uint8_t kStateIdle = 0;
inline constexpr uint8_t kStateConnected = 1;

// The reply ring of the discovery socket.
inline constexpr int RING_SLOTS = 256;
inline constexpr int SLOT_SIZE = 2000;
inline constexpr uint8_t EMPTY_FILL = 0xCC;

// The search request: the signature and a zero type byte, nothing else.
inline constexpr int kSearchRequestLength = 9;
inline constexpr std::array<uint8_t, kSearchRequestLength> kSearchRequest = [] {
    std::array<uint8_t, kSearchRequestLength> request{};
    platform::WireWriter writer(request);
    writer.Seek(offset::kSignature);
    writer.Bytes(kSignature);
    writer.Seek(offset::kType);
    writer.U8(SEARCH_REQUEST);
    return request;
}();

// The target address text is converted into a buffer of this size, terminator included.
inline constexpr int kTargetBufferBytes = 128;

}  // namespace discovery

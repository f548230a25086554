#pragma once

#include <cstdint>

#include "discovery/ModulePacket.h"

// The upgrade command: one 164-byte UDP datagram that tells a module which image to fetch by
// TFTP and from which address. It begins with the common module packet header (signature,
// type UPGRADE_COMMAND, module name, MAC address).
namespace upgrade_request {

inline constexpr uint16_t kCommandLocalPort = 25125;  // the PC sends from here
inline constexpr uint16_t kModulePort = 25124;        // the module listens here

inline constexpr int kRequestSize = 164;

inline constexpr int kHostAddressOffset = 32;  // network order: first octet first
inline constexpr int kImageFileOffset = 36;
inline constexpr int kImageFileSize = 128;

static_assert(discovery::offset::kMac + discovery::kMacLength == kHostAddressOffset);
static_assert(kImageFileOffset + kImageFileSize == kRequestSize);

}  // namespace upgrade_request

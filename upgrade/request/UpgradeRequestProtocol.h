#pragma once

#include <cstdint>

// The upgrade command: one 164-byte UDP datagram that tells a module which image to fetch by
// TFTP and from which address. It begins with the common module packet header.
namespace upgrade_request {

inline constexpr uint16_t kCommandLocalPort = 25125;  // the PC sends from here
inline constexpr uint16_t kModulePort = 25124;        // the module listens here

inline constexpr int kRequestSize = 164;

inline constexpr char kSignature[] = "DEDIZURI";
inline constexpr int kSignatureOffset = 0;
inline constexpr int kSignatureSize = 8;
inline constexpr int kTypeOffset = 8;
inline constexpr uint8_t kTypeMask = 0x0F;  // receivers compare the low four bits only
inline constexpr uint8_t kUpgradeCommandType = 5;
inline constexpr int kNameOffset = 10;
inline constexpr int kNameSize = 16;
inline constexpr int kMacOffset = 26;
inline constexpr int kMacSize = 6;
inline constexpr int kHostAddressOffset = 32;  // network order: first octet first
inline constexpr int kImageFileOffset = 36;
inline constexpr int kImageFileSize = 128;

static_assert(kImageFileOffset + kImageFileSize == kRequestSize);

}  // namespace upgrade_request

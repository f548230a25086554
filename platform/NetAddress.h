#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// The text forms of IPv4 and MAC addresses, in one place for the windows, the servers and the
// tools. An IPv4 value is 32 bits in host order, first octet most significant.
namespace platform {

using MacAddress = std::array<uint8_t, 6>;

// A dotted quad, strictly (as inet_pton reads it, blanks around it allowed); false when the
// text is not one.
bool ParseIPv4(const QString& text, uint32_t* hostOrder);

// Dotted text read leniently, as the lease list and the DHCP server read it: each "."-separated
// piece is read like atoi (leading digits) and cut to its low 8 bits; the first pieces are
// shifted by 24, 16 and 8 bits, the last one is added unshifted. "10.0.0.5" -> 0x0A000005.
uint32_t ParseDottedQuad(const QString& text);

// What an address entry field shows: up to four parts, a blank or missing part reads as 0 and
// a part above 255 as 255. "10..5" -> 10.0.5.0.
uint32_t ParseAddressFieldText(const QString& text);

// "%d.%d.%d.%d".
QString FormatIPv4(uint32_t hostOrder);

// Two hex characters to a byte; a character that is not a hex digit counts as 0, and a
// one-character text gives that character's value alone.
uint8_t HexPairToByte(const QString& pair);

// "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X".
QString FormatMac(const MacAddress& mac);

// Exactly 17 characters: six hex pairs joined by "-" or by ":" (one of them throughout).
// Anything else, e.g. a truncated field of a hand-edited lease file, is no MAC at all.
std::optional<MacAddress> ParseMac(const QString& text);

// A MAC text of the device table read leniently: "-" removed, then six two-character pieces
// at 0, 2, ..., 10, each read as far as it holds hexadecimal digits; a piece that starts with
// anything else (or is missing) gives 0.
MacAddress ParseMacText(const QString& text);

}  // namespace platform

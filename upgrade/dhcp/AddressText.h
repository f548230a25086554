#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Text forms of addresses as the lease list and the settings hold them.

using MacAddress = std::array<uint8_t, 6>;

// Dotted text to a 32-bit value in host order, leniently: each "."-separated piece is read
// like atoi (leading digits) and cut to its low 8 bits; the first pieces are shifted by 24,
// 16 and 8 bits, the last one is added unshifted. "10.0.0.5" -> 0x0A000005.
uint32_t ParseDottedQuad(const QString& text);

// Two hex characters to a byte; a character that is not a hex digit counts as 0, and a
// one-character text gives that character's value alone.
uint8_t HexPairToByte(const QString& pair);

// "%d.%d.%d.%d" of a host-order value.
QString FormatDottedQuad(uint32_t hostOrder);

// "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X".
QString FormatMac(const MacAddress& mac);

// A lease row's MAC text: exactly 17 characters, six hex pairs joined by "-" (or ":").
// Anything else, e.g. a truncated field of a hand-edited lease file, is no MAC at all and
// must never match a module.
std::optional<MacAddress> ParseLeaseMac(const QString& text);

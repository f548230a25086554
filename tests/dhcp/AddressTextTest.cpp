/*
 * Tests the text helpers for addresses and MACs. ParseDottedQuad reads each dotted piece much like
 * atoi and keeps its low 8 bits. HexPairToByte reads non-hex characters as zero. ParseLeaseMac
 * accepts only the full 17-character form, and FormatMac and FormatDottedQuad write the
 * upper-case, dash-separated and dotted forms.
 */
#include <gtest/gtest.h>

#include "upgrade/dhcp/AddressText.h"

// Worked values: 300 & 0xFF = 0x2C, and -1 keeps 0xFF. For "10.0.5" the result is 10 << 24 | 0 <<
// 16 | 5, because the third piece is added without a shift.
TEST(DhcpAddressText, ParseDottedQuadReadsPiecesLikeAtoi) {
    const struct {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"192.168.1.21", 0xC0A80115},
        {"10.0.0.5", 0x0A000005},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {" 10. 1.2x.7junk", 0x0A010207},  // leading blanks skipped, trailing text ignored
        {"300.1.1.1", 0x2C010101},        // low 8 bits of each piece
        {"-1.0.0.0", 0xFF000000},
        {"10.0.5", 0x0A000005},     // three pieces: the last is added unshifted
        {"1.2.3.4.5", 0x01020304},  // the fourth piece stops at its own dot
        {"", 0},
        {"abc", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDottedQuad(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// "G1" reads as 0 and 1, giving 0x01. A single "7" gives 0x07, and empty text gives 0.
TEST(DhcpAddressText, HexPairToByteCountsNonHexAsZero) {
    const struct {
        const char* text;
        uint8_t expected;
    } cases[] = {{"AA", 0xAA}, {"ff", 0xFF}, {"0f", 0x0F}, {"G1", 0x01},
                 {"1G", 0x10}, {"7", 0x07},  {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(HexPairToByte(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Either '-' or ':' may separate the pairs. Text that is a character short, has a trailing
// separator, holds a non-hex digit, or uses no separators or spaces is rejected.
TEST(DhcpAddressText, LeaseMacMustBeAFullSeventeenCharacterMac) {
    const MacAddress mac{0xAA, 0xBB, 0xCC, 0x0D, 0xEE, 0x0F};
    EXPECT_EQ(ParseLeaseMac("AA-BB-CC-0D-EE-0F"), mac);
    EXPECT_EQ(ParseLeaseMac("aa:bb:cc:0d:ee:0f"), mac);
    for (const char* bad : {"", "AA-BB-CC-0D-EE-0", "AA-BB-CC-0D-EE-0F-", "AA-BB-CC-0D-EE-GF",
                            "AABBCC0DEE0F", "AA BB CC 0D EE 0F"})
        EXPECT_FALSE(ParseLeaseMac(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(FormatMac(mac), "AA-BB-CC-0D-EE-0F");
    EXPECT_EQ(FormatDottedQuad(0xC0A80115), "192.168.1.21");
}

#include <gtest/gtest.h>

#include "platform/NetAddress.h"

using namespace platform;

namespace {

// ParseIPv4 either gives the whole value or fails. The table shows that surrounding blanks are
// accepted, but three pieces, a piece above 255 and trailing letters are not.
TEST(NetAddress, ParseIPv4IsStrictAndFormatIPv4IsDotted) {
    const struct {
        const char* text;
        std::optional<uint32_t> expected;
    } cases[] = {
        {"192.168.1.21", 0xC0A80115}, {" 10.0.0.5 ", 0x0A000005}, {"255.255.255.255", 0xFFFFFFFF},
        {"", std::nullopt},           {"10.0.5", std::nullopt},   {"300.1.1.1", std::nullopt},
        {"1.2.3.4x", std::nullopt},
    };
    for (const auto& c : cases) {
        uint32_t value = 0;
        const bool ok = ParseIPv4(QString::fromLatin1(c.text), &value);
        // Folding the ok flag and the value into one optional compares both at once, so a failed
        // parse matches only nullopt, whatever was left in value.
        EXPECT_EQ(ok ? std::optional<uint32_t>(value) : std::nullopt, c.expected) << c.text;
    }
    EXPECT_EQ(FormatIPv4(0xC0A80115), "192.168.1.21");
    EXPECT_EQ(FormatIPv4(0), "0.0.0.0");
}

TEST(NetAddress, ParseDottedQuadReadsPiecesLikeAtoi) {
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

// A blank piece reads as 0, and a missing piece as well. A piece above 255, such as 999, becomes
// 0xFF here rather than its low byte 0xE7.
TEST(NetAddress, AddressFieldTextReadsBlankPartsAsZero) {
    EXPECT_EQ(ParseAddressFieldText("10..5"), 0x0A000500u);  // 10.0.5.0
    EXPECT_EQ(ParseAddressFieldText(""), 0u);
    EXPECT_EQ(ParseAddressFieldText("255.255.255.0"), 0xFFFFFF00u);
    EXPECT_EQ(ParseAddressFieldText("1.2.999.4"), 0x0102FF04u);
}

// Each character is one nibble, and a non-hex character counts as 0, so "G1" is 0x01 and "1G" is
// 0x10. A single "7" lands in the low nibble.
TEST(NetAddress, HexPairToByteCountsNonHexAsZero) {
    const struct {
        const char* text;
        uint8_t expected;
    } cases[] = {{"AA", 0xAA}, {"ff", 0xFF}, {"0f", 0x0F}, {"G1", 0x01},
                 {"1G", 0x10}, {"7", 0x07},  {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(HexPairToByte(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Only six hex pairs joined by a single kind of separator, '-' or ':', parse. Mixed separators,
// spaces, no separator, a missing or extra pair, a non-hex digit and a sign all fail. FormatMac
// writes upper-case pairs joined by '-'.
TEST(NetAddress, ParseMacTakesSeventeenCharactersWithOneSeparator) {
    const MacAddress mac{0xAA, 0xBB, 0xCC, 0x0D, 0xEE, 0x0F};
    EXPECT_EQ(ParseMac("AA-BB-CC-0D-EE-0F"), mac);
    EXPECT_EQ(ParseMac("aa:bb:cc:0d:ee:0f"), mac);
    EXPECT_EQ(ParseMac("00-1A-2B-00-00-01"), (MacAddress{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01}));
    for (const char* bad : {"", "AA-BB-CC-0D-EE-0", "AA-BB-CC-0D-EE-0F-", "AA-BB-CC-0D-EE-GF",
                            "AABBCC0DEE0F", "AA BB CC 0D EE 0F", "00-1A-2B-00-00",
                            "00-1A-2B:00-00-01", "0G-1A-2B-00-00-01", "00-1A-2B-00-00-01-02",
                            " +1-1A-2B-00-00-01", "+1-1A-2B-00-00-01"})
        EXPECT_FALSE(ParseMac(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(FormatMac(mac), "AA-BB-CC-0D-EE-0F");
}

// Unlike ParseMac, ParseMacText does not reject text. It reads with or without separators, stops a
// pair at its first non-hex character, so "X2" gives 0, and leaves missing pairs at 0.
TEST(NetAddress, ParseMacTextReadsTheDeviceTableLeniently) {
    const std::pair<const char*, MacAddress> cases[] = {
        {"00-1A-2B-3C-4D-FE", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE}},
        {"001a2b3c4dfe", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE}},
        {"0G-1A-X2-3C-4D-FE", {0x00, 0x1A, 0x00, 0x3C, 0x4D, 0xFE}},  // read as far as hex goes
        {"00-1A-2B", {0x00, 0x1A, 0x2B, 0, 0, 0}},                    // missing pieces give 0
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [text, mac] : cases) EXPECT_EQ(ParseMacText(text), mac) << text;
}

}  // namespace

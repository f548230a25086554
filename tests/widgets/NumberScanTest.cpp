/*
 * ScanHex32 and ScanDouble each return a parsed value and the count of characters consumed. These
 * tables hold them to wcstoul base 16 and wcstod behaviour: leading blanks, signs, prefixes,
 * partial matches and range limits. A consumed count of 0 means no number was found, even when
 * blanks came first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "widgets/NumberScan.h"

namespace {

struct HexCase {
    QString text;
    uint32_t value;
    qsizetype consumed;
};

TEST(NumberScan, HexFollowsWcstoulBase16) {
    // A minus sign wraps in 32 bits, so "-1" gives 0xFFFFFFFF. Values past 32 bits saturate to
    // 0xFFFFFFFF yet still consume every digit, and the full-width digit counts as no digit.
    const HexCase cases[] = {
        {"bead", 0xBEAD, 4},
        {"Cafe", 0xCAFE, 4},
        {"  0x1F", 0x1F, 6},
        {"0X1f", 0x1F, 4},
        {"0x", 0, 1},  // the "0" is the number, "x" is left over
        {"0xg", 0, 1},
        {"+10", 0x10, 3},
        {"-1", 0xFFFFFFFF, 2},
        {"-10", 0xFFFFFFF0, 3},
        {"FFFFFFFF", 0xFFFFFFFF, 8},
        {"100000000", 0xFFFFFFFF, 9},
        {"-100000000", 0xFFFFFFFF, 10},
        {"12 ", 0x12, 2},
        {"", 0, 0},
        {" ", 0, 0},
        {"g1", 0, 0},
        {"-", 0, 0},
        {"1.5", 1, 1},
        {QString::fromUtf16(u"\uFF11"), 0, 0},  // full-width 1
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const HexScan scan = ScanHex32(c.text);
        EXPECT_EQ(scan.value, c.value);
        EXPECT_EQ(scan.consumed, c.consumed);
    }
}

struct DoubleCase {
    QString text;
    double value;
    qsizetype consumed;
};

TEST(NumberScan, DoubleFollowsWcstod) {
    // Scanning stops at the first character that cannot extend a number. "1e" and "1e+" back off
    // to "1", "7%" stops at the percent sign and a comma is no decimal point. Hex floats read as
    // mantissa times a power of two, so 0x1.8p1 = 1.5 * 2 = 3. Overflow gives infinity and
    // underflow 0, both with all characters consumed.
    const DoubleCase cases[] = {
        {"1.5", 1.5, 3},    {" -2.25", -2.25, 6}, {".5", 0.5, 2},  {"5.", 5.0, 2},
        {".", 0, 0},        {"1e3", 1000, 3},     {"1e", 1, 1},    {"1e+", 1, 1},
        {"2E-2x", 0.02, 4}, {"7%", 7, 1},         {"50%%", 50, 2}, {"0x1.8p1", 3.0, 7},
        {"0x10", 16, 4},    {"0x", 0, 1},         {"1,5", 1, 1},   {"1e999", INFINITY, 5},
        {"1e-999", 0, 6},   {"abc", 0, 0},        {"", 0, 0},
    };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const DoubleScan scan = ScanDouble(c.text);
        EXPECT_DOUBLE_EQ(scan.value, c.value);
        EXPECT_EQ(scan.consumed, c.consumed);
    }
}

TEST(NumberScan, DoubleReadsInfinityAndNan) {
    EXPECT_EQ(ScanDouble("-Infinity").consumed, 9);
    EXPECT_TRUE(std::isinf(ScanDouble("-Infinity").value));
    // A partial word reads only its complete "inf" prefix, so 3 characters.
    EXPECT_EQ(ScanDouble("infinit").consumed, 3);
    EXPECT_TRUE(std::isnan(ScanDouble("nan(ind)").value));
    EXPECT_EQ(ScanDouble("nan(ind)").consumed, 8);
    // Without a closing parenthesis only "nan" is taken.
    EXPECT_EQ(ScanDouble("nan(").consumed, 3);
}

}  // namespace

/*
 * Tests option negotiation and read-request parsing. Pairs builds the NUL-separated name/value
 * layout that a TFTP request carries. Each OptionCase passes its option bytes to NegotiateOptions
 * with a file size of 4242, then compares the OACK written (opcode 6, then pairs) and the
 * resulting SessionOptions. An empty oack means the call must return 0 and leave the defaults:
 * 512-byte blocks, 2000 ms and window 0. The ReadRequest test checks how a datagram is split into
 * name, mode and options, and that a non-RRQ opcode is rejected.
 */
#include <gtest/gtest.h>

#include <string>

#include "upgrade/tftp/TftpOptions.h"
#include "upgrade/tftp/TftpRequest.h"

using namespace tftp;

namespace {

// Each string is appended with its terminating NUL. For example, {"tsize", "0"} becomes "tsize\0"
// "0\0", 8 bytes, and "" adds a single NUL.
std::string Pairs(std::initializer_list<const char*> zeroTerminated) {
    std::string out;
    for (const char* s : zeroTerminated) out.append(s, std::char_traits<char>::length(s) + 1);
    return out;
}

struct OptionCase {
    const char* label;
    std::string request;
    std::string oack;  // without the opcode; empty: served without options
    int blockSize;
    int intervalMs;
    // Stays 0 unless windowsize is accepted.
    int windowSize = 0;
};

class Negotiation : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Negotiation, AcknowledgesOnlyWhatIsHonoured) {
    const OptionCase& c = GetParam();
    uint8_t oack[1500];
    SessionOptions options;
    // 4242 is the size that tsize must report, whatever value the client sent.
    const int length = NegotiateOptions(c.request, 4242, &options, oack, sizeof oack);
    if (c.oack.empty()) {
        EXPECT_EQ(length, 0);
    } else {
        // The answer must be longer than the 2-byte opcode alone.
        ASSERT_GT(length, 2);
        EXPECT_EQ(oack[0], 0);
        EXPECT_EQ(oack[1], 6);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(oack) + 2, length - 2), c.oack);
    }
    // Options are checked even when no OACK is written, so a rejected option must leave its
    // default in place.
    EXPECT_EQ(options.blockSize, c.blockSize);
    EXPECT_EQ(options.retransmitIntervalMs, c.intervalMs);
    EXPECT_EQ(options.windowSize, c.windowSize);
}

// The expectations give these worked numbers. A blksize of 65464 is cut to 1468, and a windowsize
// of 65535 to 64. A timeout of 10 s becomes 10000 ms, and 1 s becomes 1000 ms. Timeouts of 0, 11,
// 255 and 256 are dropped. The second windowsize in WindowsizeWithTheOthers is ignored.
// UnterminatedValue is 8 bytes of "blksize\0" plus "1024" with no final NUL, so nothing is
// acknowledged. The lambda names each test after its label.
INSTANTIATE_TEST_SUITE_P(
    Options, Negotiation,
    ::testing::Values(
        OptionCase{"Blksize", Pairs({"blksize", "1024"}), Pairs({"blksize", "1024"}), 1024, 2000},
        OptionCase{"BlksizeClamped", Pairs({"blksize", "65464"}), Pairs({"blksize", "1468"}), 1468,
                   2000},
        OptionCase{"BlksizeTooSmall", Pairs({"blksize", "7"}), "", 512, 2000},
        OptionCase{"BlksizeNotANumber", Pairs({"blksize", "-512"}), "", 512, 2000},
        OptionCase{"NameCaseKept", Pairs({"BlkSize", "600"}), Pairs({"BlkSize", "600"}), 600, 2000},
        OptionCase{"TsizeGetsTheRealSize", Pairs({"tsize", "0"}), Pairs({"tsize", "4242"}), 512,
                   2000},
        OptionCase{"TsizeWithAWord", Pairs({"tsize", "enable"}), Pairs({"tsize", "4242"}), 512,
                   2000},
        OptionCase{"Timeout", Pairs({"timeout", "10"}), Pairs({"timeout", "10"}), 512, 10000},
        OptionCase{"TimeoutZero", Pairs({"timeout", "0"}), "", 512, 2000},
        // One silent client must not hold the only session for minutes.
        OptionCase{"TimeoutAboveTenSeconds", Pairs({"timeout", "11"}), "", 512, 2000},
        OptionCase{"TimeoutRfcMaximum", Pairs({"timeout", "255", "tsize", "0"}),
                   Pairs({"tsize", "4242"}), 512, 2000},
        OptionCase{"TimeoutTooLong", Pairs({"timeout", "256"}), "", 512, 2000},
        OptionCase{"UnknownLeftOut", Pairs({"rollover", "0", "tsize", "0", "multicast", ""}),
                   Pairs({"tsize", "4242"}), 512, 2000},
        OptionCase{"Windowsize", Pairs({"windowsize", "16"}), Pairs({"windowsize", "16"}), 512,
                   2000, 16},
        OptionCase{"WindowsizeOne", Pairs({"WindowSize", "1"}), Pairs({"WindowSize", "1"}), 512,
                   2000, 1},
        // RFC 7440 lets the server answer with a smaller window.
        OptionCase{"WindowsizeClamped", Pairs({"windowsize", "65535"}), Pairs({"windowsize", "64"}),
                   512, 2000, 64},
        OptionCase{"WindowsizeZero", Pairs({"windowsize", "0"}), "", 512, 2000},
        OptionCase{"WindowsizeNotANumber", Pairs({"windowsize", "4k"}), "", 512, 2000},
        OptionCase{"WindowsizeWithTheOthers",
                   Pairs({"blksize", "1468", "windowsize", "4", "tsize", "0", "timeout", "1",
                          "windowsize", "8"}),
                   Pairs({"blksize", "1468", "windowsize", "4", "tsize", "4242", "timeout", "1"}),
                   1468, 1000, 4},
        OptionCase{"RepeatKeepsTheFirst", Pairs({"blksize", "1024", "blksize", "512"}),
                   Pairs({"blksize", "1024"}), 1024, 2000},
        OptionCase{"UnterminatedValue",
                   std::string("blksize\0"
                               "1024",
                               12),
                   "", 512, 2000},
        OptionCase{"ZerosOnly", std::string(5, '\0'), "", 512, 2000},
        OptionCase{"Nothing", "", "", 512, 2000}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST(ReadRequest, SplitsNameModeAndOptionsWithinTheDatagram) {
    // Opcode 1 in big-endian order marks a read request.
    const std::string rrq = std::string("\0\1", 2) + Pairs({"fw.bin", "octet", "tsize", "0"});
    ReadRequest r;
    ASSERT_TRUE(
        ParseReadRequest(reinterpret_cast<const uint8_t*>(rrq.data()), int(rrq.size()), &r));
    EXPECT_EQ(r.name, "fw.bin");
    EXPECT_EQ(r.mode, "octet");
    // The options come back as the raw NUL-terminated pairs that follow the mode.
    EXPECT_EQ(r.options, Pairs({"tsize", "0"}));

    const std::string cut = std::string("\0\1", 2) + "fw.b";  // no terminator: name to the end
    ASSERT_TRUE(
        ParseReadRequest(reinterpret_cast<const uint8_t*>(cut.data()), int(cut.size()), &r));
    EXPECT_EQ(r.name, "fw.b");
    // r is reused from the first parse, so this also checks that mode and options are cleared, not
    // left over.
    EXPECT_TRUE(r.mode.empty());
    EXPECT_TRUE(r.options.empty());

    // Opcode 4 is an ACK, and ParseReadRequest rejects it.
    const std::string ack("\0\4\0\1", 4);
    EXPECT_FALSE(ParseReadRequest(reinterpret_cast<const uint8_t*>(ack.data()), 4, &r));
}

}  // namespace

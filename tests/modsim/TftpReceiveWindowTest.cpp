#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tools/modsim/TftpReceiveWindow.h"

using namespace modsim;

namespace {

constexpr int kBlock = 512;

// A literal with its zero bytes, without the one that ends it.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

// The ACKs a receiver sends for a run of arriving blocks (length kBlock unless given).
std::vector<int> AcksFor(TftpReceiveWindow& window, const std::vector<int>& blocks,
                         int lastBlock = -1, int lastLength = 100) {
    std::vector<int> acks;
    for (int block : blocks) {
        const auto verdict =
            window.OnData(static_cast<uint16_t>(block), block == lastBlock ? lastLength : kBlock);
        if (verdict.ack) acks.push_back(*verdict.ack);
    }
    return acks;
}

TftpReceiveWindow Windowed(int windowSize) {
    TftpReceiveWindow window({kBlock, windowSize});
    window.AcknowledgeOptions();
    return window;
}

}  // namespace

TEST(TftpReceiveWindow, AcknowledgesTheLastBlockOfEachWindowAndTheShortLastBlockAtOnce) {
    TftpReceiveWindow window = Windowed(4);
    EXPECT_EQ(AcksFor(window, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10), (std::vector<int>{4, 8, 10}));
    EXPECT_TRUE(window.complete());
    EXPECT_EQ(window.blocksKept(), 10);

    // A file of whole blocks ends with an empty one.
    TftpReceiveWindow exact = Windowed(2);
    EXPECT_EQ(AcksFor(exact, {1, 2, 3}, 3, 0), (std::vector<int>{2, 3}));
    EXPECT_TRUE(exact.complete());
}

TEST(TftpReceiveWindow, AGapIsAnsweredOnceWithTheLastBlockInOrder) {
    TftpReceiveWindow window = Windowed(4);
    // Block 3 is missing: 4 draws ACK 2, the rest of the window is ignored.
    EXPECT_EQ(AcksFor(window, {1, 2, 4, 5, 6}), (std::vector<int>{2}));
    EXPECT_EQ(window.expected(), 3);
    // The server sends again from 3; the window counts from the ACK.
    EXPECT_EQ(AcksFor(window, {3, 4, 5, 6, 7, 8}), (std::vector<int>{6}));
    EXPECT_EQ(window.blocksKept(), 8);

    // The window's ACK was lost: the server repeats the window, which draws the ACK once more.
    TftpReceiveWindow repeated = Windowed(4);
    EXPECT_EQ(AcksFor(repeated, {1, 2, 3, 4, 1, 2, 3, 4, 5}), (std::vector<int>{4, 4}));
    EXPECT_EQ(repeated.blocksKept(), 5);

    // The first window's first block is lost: ACK 0 asks for everything again.
    TftpReceiveWindow first = Windowed(4);
    EXPECT_EQ(AcksFor(first, {2, 3, 4}), (std::vector<int>{0}));
}

TEST(TftpReceiveWindow, LockStepAnswersOnlyARepeatOfTheBlockJustAcknowledged) {
    TftpReceiveWindow window;  // no options: 512-byte blocks, lock-step
    // Strays before anything was kept draw nothing; so does a block from the future.
    EXPECT_EQ(AcksFor(window, {0, 2, 1, 1, 1, 3, 2, 2}), (std::vector<int>{1, 1, 1, 2, 2}));
    EXPECT_EQ(window.blocksKept(), 2);
}

TEST(TftpReceiveWindow, BlockNumbersWrapAround) {
    TftpReceiveWindow window = Windowed(16);
    std::vector<int> blocks;
    for (int i = 1; i <= 65536 + 20; ++i) blocks.push_back(i & 0xFFFF);
    const std::vector<int> acks = AcksFor(window, blocks);
    EXPECT_EQ(window.blocksKept(), 65556);
    EXPECT_EQ(acks[4095], 0);  // the ACK of the 65536th block carries number 0
}

TEST(TftpOptions, ReadRequestCarriesTheOptionsAsked) {
    EXPECT_EQ(BuildReadRequest("fw.bin", {}), Bytes("\0\1fw.bin\0octet\0"));
    EXPECT_EQ(BuildReadRequest("a", {1468, 16}), Bytes("\0\1a\0octet\0blksize\0"
                                                       "1468\0windowsize\0"
                                                       "16\0"));
    EXPECT_EQ(BuildReadRequest("a", {0, 4}), Bytes("\0\1a\0octet\0windowsize\0"
                                                   "4\0"));
}

TEST(TftpOptions, OptionAckMayOnlyLowerWhatWasAsked) {
    const TftpRequestOptions asked{1468, 16};
    struct Case {
        QByteArray options;  // after the opcode
        int blockSize;       // -1: refused
        int windowSize;
    } cases[] = {
        {Bytes("blksize\0"
               "1468\0"),
         1468, 1},  // windowsize left out: lock-step
        {Bytes("BlkSize\0"
               "1024\0WINDOWSIZE\0"
               "8\0"),
         1024, 8},
        {Bytes("windowsize\0"
               "16\0tsize\0"
               "9\0"),
         512, 16},  // unknown: ignored
        {Bytes("windowsize\0"
               "32\0"),
         -1, 0},
        {Bytes("windowsize\0"
               "0\0"),
         -1, 0},
        {Bytes("blksize\0"
               "2000\0"),
         -1, 0},
        {Bytes("blksize\0"
               "x\0"),
         -1, 0},
        {QByteArray(), 512, 1},
    };
    for (const Case& c : cases) {
        QString error;
        const auto params = AcceptOptionAck(Bytes("\0\6") + c.options, asked, &error);
        if (c.blockSize < 0) {
            EXPECT_FALSE(params) << c.options.toStdString();
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(params) << error.toStdString();
        EXPECT_EQ(params->blockSize, c.blockSize) << c.options.toStdString();
        EXPECT_EQ(params->windowSize, c.windowSize) << c.options.toStdString();
    }
    QString error;
    EXPECT_FALSE(AcceptOptionAck(Bytes("\0\6windowsize\0"
                                       "4\0"),
                                 {1468, 0}, &error))
        << "windowsize was not asked";
}

TEST(ArrivalFaults, LosesAndReordersOnlyTheFirstArrival) {
    ArrivalFaults faults({3}, {5});
    auto blocks = [](const std::vector<ArrivalFaults::Arrival>& arrivals) {
        std::vector<int> numbers;
        for (const auto& a : arrivals) numbers.push_back(a.block);
        return numbers;
    };
    EXPECT_EQ(blocks(faults.OnArrival(3, "x", 2)), (std::vector<int>{3}));  // not expected yet
    EXPECT_EQ(blocks(faults.OnArrival(3, "x", 3)), (std::vector<int>{}));   // lost
    EXPECT_EQ(blocks(faults.OnArrival(3, "x", 3)), (std::vector<int>{3}));
    EXPECT_EQ(blocks(faults.OnArrival(5, "five", 5)), (std::vector<int>{}));  // held
    const auto after = faults.OnArrival(6, "six", 5);
    ASSERT_EQ(blocks(after), (std::vector<int>{6, 5}));
    EXPECT_EQ(after[1].data, "five");
    EXPECT_EQ(blocks(faults.OnArrival(5, "five", 5)), (std::vector<int>{5}));
    EXPECT_FALSE(faults.OnTimeout());

    // A held last block is handed on when nothing else arrives.
    ArrivalFaults last({}, {9});
    EXPECT_TRUE(last.OnArrival(9, "end", 9).empty());
    const auto released = last.OnTimeout();
    ASSERT_TRUE(released);
    EXPECT_EQ(released->block, 9);
}

// A windowed sender as RFC 7440 has it, round by round, against the receiver behind its
// faults: every run delivers the whole file, and faults cost repeats, not data.
TEST(TftpReceiveWindow, RecoversFromLossAndReorderingAgainstAWindowedSender) {
    struct Case {
        int windowSize;
        std::set<int> lose, reorder;
    } cases[] = {{1, {}, {}},      {1, {3}, {5}},           {4, {}, {}},
                 {4, {3, 8}, {5}}, {16, {1, 17}, {16, 40}}, {16, {}, {41}}};
    const int fileBlocks = 41;  // block 41 is the short last one
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowSize);
        TftpReceiveWindow window({kBlock, c.windowSize});
        ArrivalFaults faults(c.lose, c.reorder);
        int acked = window.AcknowledgeOptions();
        QByteArray received;
        int rounds = 0;
        while (!window.complete() && ++rounds < 100) {
            std::optional<int> ack;
            auto process = [&](const ArrivalFaults::Arrival& a) {
                const auto verdict = window.OnData(a.block, static_cast<int>(a.data.size()));
                if (verdict.keep) received += a.data;
                if (verdict.ack) ack = *verdict.ack;
            };
            for (int b = acked + 1; b <= std::min(acked + c.windowSize, fileBlocks); ++b) {
                const QByteArray data(b == fileBlocks ? 7 : kBlock, static_cast<char>(b));
                for (const auto& a :
                     faults.OnArrival(static_cast<uint16_t>(b), data, window.expected()))
                    process(a);
            }
            if (!ack) {  // the receiver times out: a held block goes on, else it repeats its ACK
                if (const auto held = faults.OnTimeout()) process(*held);
            }
            if (ack) acked = *ack;
        }
        EXPECT_TRUE(window.complete());
        ASSERT_EQ(received.size(), (fileBlocks - 1) * kBlock + 7);
        for (int b = 1; b <= fileBlocks; ++b)
            EXPECT_EQ(received[(b - 1) * kBlock], static_cast<char>(b));
    }
}

// The read-session engine driven with bytes: memory files, recorded events and a clock moved
// by hand in place of the 2000 ms timer.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>

#include "tests/tftp/TftpFakes.h"
#include "upgrade/tftp/TftpSession.h"

using namespace tftp;
using namespace tftp::test;

namespace {

constexpr uint32_t kModule = 0xC0A84D02;    // 192.168.77.2
constexpr uint32_t kStranger = 0xC0A84D09;  // 192.168.77.9
constexpr uint16_t kModulePort = 2000;

QByteArray Bytes(std::initializer_list<const char*> zeroTerminated) {
    QByteArray out;
    for (const char* s : zeroTerminated) out.append(s, qstrlen(s) + 1);
    return out;
}

QByteArray U16(int opcode, int value) {
    QByteArray b(4, '\0');
    b[0] = char(opcode >> 8);
    b[1] = char(opcode);
    b[2] = char(value >> 8);
    b[3] = char(value);
    return b;
}

QByteArray Rrq(const QByteArray& name, const QByteArray& options = {}) {
    return QByteArray("\0\1", 2) + name + '\0' + "octet" + '\0' + options;
}

QByteArray Pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = char(i * 7 + i / 251);
    return b;
}

int BlockOf(const QByteArray& p) { return (uchar(p[2]) << 8) | uchar(p[3]); }
int OpcodeOf(const QByteArray& p) { return (uchar(p[0]) << 8) | uchar(p[1]); }

class TftpSessionTest : public ::testing::Test {
public:
    void SetUp() override {
        auto memory = std::make_unique<MemoryImageFile>();
        files = memory.get();
        session = std::make_unique<TftpSession>(std::move(memory), events, sink);
        session->SetRootFolder("/srv/fw");
    }

    void Send(const QByteArray& bytes, TftpArrival via = TftpArrival::TransferPort,
              uint32_t from = kModule, uint16_t port = kModulePort) {
        session->Dispatch(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()),
                          from, port, via, now);
    }
    void Request(const QByteArray& name, const QByteArray& options = {}) {
        Send(Rrq(name, options), TftpArrival::RequestPort);
    }
    void Ack(int block, uint32_t from = kModule, uint16_t port = kModulePort) {
        Send(U16(kOpAck, block), TftpArrival::TransferPort, from, port);
    }
    bool TimerRunning() const { return session->Deadline().has_value(); }
    // How far ahead of the clock the time-out lies.
    int64_t ArmedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(*session->TimeoutAt() - now)
            .count();
    }
    void Wait(int ms) { now += std::chrono::milliseconds(ms); }
    // The clock reaches the time-out (past any early resend) and the host calls the session back.
    void TimeOut() {
        ASSERT_TRUE(TimerRunning()) << "no deadline";
        now = *session->TimeoutAt();
        session->OnDeadline(now);
    }
    // The clock reaches the deadline, whichever it is.
    void ReachDeadline() {
        ASSERT_TRUE(TimerRunning()) << "no deadline";
        now = *session->Deadline();
        session->OnDeadline(now);
    }
    // Acknowledges every DATA block until the empty or short last one; returns the data
    // lengths in order.
    std::vector<int> AckUntilDone() {
        std::vector<int> lengths;
        while (!trace.packets.empty() && OpcodeOf(trace.packets.back()) == kOpData) {
            const QByteArray p = trace.packets.back();
            lengths.push_back(int(p.size()) - 4);
            received += p.mid(4);
            if (!session->IsActive()) break;
            const size_t sent = trace.packets.size();
            Ack(BlockOf(p));
            if (trace.packets.size() == sent) break;  // the last block's ACK completed it
        }
        return lengths;
    }

    // The transfer completed: every byte of fw.bin received, the session over and said so last.
    void ExpectCompletedIntact() {
        EXPECT_EQ(received, files->files["fw.bin"]);
        EXPECT_FALSE(session->IsActive());
        EXPECT_FALSE(files->IsOpen());
        EXPECT_FALSE(TimerRunning());
        EXPECT_EQ(trace.ends, std::vector<TftpSessionEnd>({TftpSessionEnd::Completed}));
        EXPECT_EQ(trace.events.mid(trace.events.size() - 2),
                  QStringList({"log Read session is completed successfully.", "finished"}));
    }

    Trace trace;
    FakeEvents events{trace};
    FakeSink sink{trace};
    TftpTime now = TftpTime() + std::chrono::hours(1);
    MemoryImageFile* files = nullptr;
    std::unique_ptr<TftpSession> session;
    QByteArray received;
};

struct LayoutCase {
    const char* name;
    int fileSize;
    QByteArray options;
    QByteArray expectedOack;  // empty: no OACK
    std::vector<int> dataLengths;
    int progressRange;
};

class BlockLayout : public TftpSessionTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(BlockLayout, BlocksEndWithAnEmptyOneAfterTheLastAckedDataBlock) {
    const LayoutCase& c = GetParam();
    files->files["fw.bin"] = Pattern(c.fileSize);
    Request("fw.bin", c.options);
    if (!c.expectedOack.isEmpty()) {
        ASSERT_EQ(trace.packets.size(), 1u);
        EXPECT_EQ(trace.packets[0], c.expectedOack);
        EXPECT_TRUE(TimerRunning()) << "the OACK must be guarded by the timer";
        Ack(0);
    }
    EXPECT_EQ(AckUntilDone(), c.dataLengths);
    EXPECT_EQ(received, files->files["fw.bin"]);
    EXPECT_FALSE(session->IsActive());
    EXPECT_FALSE(files->IsOpen());
    EXPECT_FALSE(TimerRunning()) << "the empty last block's ACK is not awaited";
    EXPECT_EQ(trace.progressRange, c.progressRange);
    EXPECT_EQ(trace.progressPos, int(c.dataLengths.size()));
    // The completion comes before the empty block leaves.
    ASSERT_GE(trace.events.size(), 3);
    EXPECT_EQ(trace.events.mid(trace.events.size() - 3),
              QStringList({"log Read session is completed successfully.", "finished", "send 4"}));
    EXPECT_TRUE(trace.log.startsWith(
        "Received a Read request from 192.168.77.2 on port 2000 (file: /srv/fw/fw.bin).\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BlockLayout,
    ::testing::Values(
        LayoutCase{"Empty", 0, {}, {}, {0}, 0},
        LayoutCase{"Bytes1000", 1000, {}, {}, {512, 488, 0}, 1},
        LayoutCase{"Bytes1024", 1024, {}, {}, {512, 512, 0}, 2},
        LayoutCase{"ThreeBlocksAndOne", 512 * 3 + 1, {}, {}, {512, 512, 512, 1, 0}, 3},
        // curl refuses an OACK with tsize 0, so an empty file goes out without one.
        LayoutCase{"TsizeOnEmptyFile", 0, Bytes({"tsize", "0"}), {}, {0}, 0},
        // Extra zero bytes after the mode are no option anyone honours.
        LayoutCase{
            "ExtraZerosServedWithoutOptions", 1000, QByteArray(3, '\0'), {}, {512, 488, 0}, 1},
        LayoutCase{"OnlyUnknownOptions", 1000, Bytes({"rollover", "0"}), {}, {512, 488, 0}, 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct OptionEndCase {
    const char* label;
    int fileSize;
    QByteArray options;
    QByteArray expectedOack;
    std::vector<int> dataLengths;  // in the order sent; the last one's ACK completes
};

class TransferAfterOack : public TftpSessionTest,
                          public ::testing::WithParamInterface<OptionEndCase> {};

// Once an OACK went out the first block shorter than the block size is the last one, an image
// of whole blocks ends with one empty block, and the last block's ACK completes the transfer:
// nothing follows it. (A loader that takes a trailing empty block for one more full block
// loads a wrong image.)
TEST_P(TransferAfterOack, EndsWithTheFirstShortBlockWhoseAckCompletesIt) {
    const OptionEndCase& c = GetParam();
    files->files["fw.bin"] = Pattern(c.fileSize);
    Request("fw.bin", c.options);
    ASSERT_EQ(trace.packets.size(), 1u);
    EXPECT_EQ(trace.packets[0], c.expectedOack);
    Ack(0);
    std::vector<int> lengths;
    for (size_t seen = 1; seen < trace.packets.size();) {
        int last = -1;
        for (; seen < trace.packets.size(); ++seen) {
            ASSERT_EQ(OpcodeOf(trace.packets[seen]), kOpData);
            last = BlockOf(trace.packets[seen]);
            lengths.push_back(int(trace.packets[seen].size()) - 4);
            received += trace.packets[seen].mid(4);
        }
        ASSERT_TRUE(session->IsActive()) << "the last block's ACK is awaited";
        ASSERT_TRUE(TimerRunning());
        EXPECT_FALSE(trace.events.contains("finished"));
        Ack(last);
    }
    EXPECT_EQ(lengths, c.dataLengths);
    ExpectCompletedIntact();
    EXPECT_EQ(trace.progressPos, int(c.dataLengths.size()));
    // A repeat of the last ACK brings nothing more.
    Ack(BlockOf(trace.packets.back()));
    EXPECT_EQ(trace.packets.size(), 1 + c.dataLengths.size());
}

QByteArray Oack(std::initializer_list<const char*> pairs) {
    return QByteArray("\0\6", 2) + Bytes(pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TransferAfterOack,
    ::testing::Values(
        OptionEndCase{"Empty", 0, Bytes({"blksize", "1468"}), Oack({"blksize", "1468"}), {0}},
        OptionEndCase{"ShorterThanABlock",
                      1000,
                      Bytes({"blksize", "1468"}),
                      Oack({"blksize", "1468"}),
                      {1000}},
        OptionEndCase{"OneWholeBlock",
                      1468,
                      Bytes({"blksize", "9000"}),
                      Oack({"blksize", "1468"}),
                      {1468, 0}},
        OptionEndCase{"WholeBlocks",
                      3 * 1468,
                      Bytes({"blksize", "1468"}),
                      Oack({"blksize", "1468"}),
                      {1468, 1468, 1468, 0}},
        OptionEndCase{"Blksize1468",
                      3000,
                      Bytes({"blksize", "1468"}),
                      Oack({"blksize", "1468"}),
                      {1468, 1468, 64}},
        OptionEndCase{"Blksize8", 17, Bytes({"blksize", "8"}), Oack({"blksize", "8"}), {8, 8, 1}},
        OptionEndCase{"BlksizeAndTsizeOnEmptyFile",
                      0,
                      Bytes({"tsize", "0", "blksize", "1024"}),
                      Oack({"blksize", "1024"}),
                      {0}},
        OptionEndCase{"CurlDefaults",
                      1000,
                      Bytes({"tsize", "0", "blksize", "512", "timeout", "6"}),
                      Oack({"tsize", "1000", "blksize", "512", "timeout", "6"}),
                      {512, 488}},
        OptionEndCase{"TsizeAloneWholeBlocks",
                      1024,
                      Bytes({"tsize", "0"}),
                      Oack({"tsize", "1024"}),
                      {512, 512, 0}},
        OptionEndCase{"WindowEmpty", 0, Bytes({"windowsize", "4"}), Oack({"windowsize", "4"}), {0}},
        OptionEndCase{
            "WindowShort", 100, Bytes({"windowsize", "4"}), Oack({"windowsize", "4"}), {100}},
        OptionEndCase{"WindowOneWholeBlock",
                      512,
                      Bytes({"windowsize", "4"}),
                      Oack({"windowsize", "4"}),
                      {512, 0}},
        OptionEndCase{"WindowWholeBlocks",
                      6 * 1468,
                      Bytes({"blksize", "1468", "windowsize", "4"}),
                      Oack({"blksize", "1468", "windowsize", "4"}),
                      {1468, 1468, 1468, 1468, 1468, 1468, 0}}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// After an OACK, a block whose ACK is late by a few round trips goes out once more before the
// time-out; that copy is no time-out, and from then on the time-out's own interval holds.
TEST_F(TftpSessionTest, AfterAnOackALateAckBringsOneEarlyResendThatIsNoTimeout) {
    files->files["fw.bin"] = Pattern(10 * 1468);
    Request("fw.bin", Bytes({"blksize", "1468"}));
    EXPECT_EQ(session->Deadline(), session->TimeoutAt()) << "no round trip is known yet";
    Wait(1);
    Ack(0);
    Wait(1);
    Ack(1);
    ASSERT_EQ(BlockOf(trace.packets.back()), 2);
    const TftpTime sent = now;
    EXPECT_EQ(*session->Deadline() - sent, std::chrono::milliseconds(kMinEarlyRetransmitMs));
    EXPECT_EQ(ArmedMs(), 2000);
    ReachDeadline();  // block 2 was lost
    EXPECT_EQ(trace.packets.size(), 4u);
    EXPECT_EQ(trace.packets[3], trace.packets[2]);
    EXPECT_EQ(session->Timeouts(), 0);
    EXPECT_EQ(session->Deadline(), sent + std::chrono::milliseconds(2000));
    TimeOut();
    EXPECT_EQ(session->Timeouts(), 1);
    EXPECT_EQ(trace.packets.size(), 5u);
    EXPECT_EQ(session->Deadline(), now + std::chrono::milliseconds(2000)) << "backed off";
    Ack(2);  // answers a copy: no round trip is measured from it, but it is progress
    EXPECT_EQ(session->TimeoutsInARow(), 0);
    EXPECT_EQ(*session->Deadline() - now, std::chrono::milliseconds(kMinEarlyRetransmitMs));

    // A slow client: once its round trip is a large part of the interval, no early resend.
    for (int block = 3; block <= 8; ++block) {
        Wait(600);
        Ack(block);
    }
    EXPECT_EQ(session->Deadline(), session->TimeoutAt());
}

TEST_F(TftpSessionTest, WithoutOptionsNoEarlyResend) {
    files->files["fw.bin"] = Pattern(5000);
    Request("fw.bin");
    for (int block = 1; block <= 3; ++block) {
        Wait(1);
        Ack(block);
        EXPECT_EQ(session->Deadline(), session->TimeoutAt());
        EXPECT_EQ(ArmedMs(), 2000);
    }
}

TEST_F(TftpSessionTest, DuplicateAcksAreIgnoredAndAnAckBeyondBeepsAndResendsWithoutMoving) {
    files->files["fw.bin"] = Pattern(2000);
    Request("fw.bin");
    Ack(1);
    ASSERT_EQ(trace.packets.size(), 2u);
    ASSERT_EQ(BlockOf(trace.packets.back()), 2);

    const std::optional<TftpTime> deadline = session->Deadline();
    Wait(500);
    Ack(1);
    Ack(0);
    EXPECT_EQ(trace.packets.size(), 2u) << "old ACKs get no answer";
    EXPECT_EQ(session->Deadline(), deadline) << "nor do they move the deadline";
    EXPECT_FALSE(trace.events.contains("beep"));

    Ack(7);
    EXPECT_TRUE(trace.events.contains("beep"));
    ASSERT_EQ(trace.packets.size(), 3u);
    EXPECT_EQ(trace.packets[2], trace.packets[1]) << "the outstanding block goes out again";
    EXPECT_EQ(session->Deadline(), deadline) << "but its deadline stays: nothing moved forward";

    Ack(2);  // the module's next, correct ACK still moves the transfer on
    ASSERT_EQ(trace.packets.size(), 4u);
    EXPECT_EQ(BlockOf(trace.packets.back()), 3);
    EXPECT_EQ(AckUntilDone(), std::vector<int>({512, 464, 0}));
}

// RFC 1350 transfer IDs: the session is the client's address and port. The client's own address
// from another port gets ERROR 5; any other address gets nothing, or a blind forger could find the
// transfer port by the one that answers. Neither changes anything.
TEST_F(TftpSessionTest, OnlyTheClientsAddressAndPortDriveTheSessionOthersGetUnknownTransferId) {
    files->files["fw.bin"] = Pattern(2000);
    Request("fw.bin");
    const std::optional<TftpTime> deadline = session->Deadline();
    const QByteArray unknownId("\0\5\0\5Unknown transfer ID\0", 24);
    struct Stray {
        uint32_t address;
        uint16_t port;
        bool answered;
    };
    for (const Stray& from : {Stray{kModule, 4444, true}, Stray{kStranger, kModulePort, false},
                              Stray{kStranger, 4444, false}}) {
        for (const QByteArray& p : {U16(kOpAck, 1), U16(kOpAck, 0), U16(kOpAck, 7),
                                    U16(kOpData, 1) + "overwrite", QByteArray("\0\2x\0octet\0", 11)}) {
            const size_t before = trace.packets.size();
            Wait(kStrayReplyIntervalMs);  // within the rate of answers
            Send(p, TftpArrival::TransferPort, from.address, from.port);
            if (!from.answered) {
                EXPECT_EQ(trace.packets.size(), before);
                continue;
            }
            ASSERT_EQ(trace.packets.size(), before + 1);
            EXPECT_EQ(trace.packets.back(), unknownId);
            EXPECT_EQ(trace.packetAddresses.back(), from.address);
            EXPECT_EQ(trace.packetPorts.back(), from.port);
            EXPECT_LE(trace.packets.back().size(), p.size() + 20);
        }
        // Never an answer to an ERROR, to a datagram too short to be TFTP or to a request.
        Send(U16(kOpError, 0) + "stop" + '\0', TftpArrival::TransferPort, from.address, from.port);
        Send(QByteArray("\0\4\0", 3), TftpArrival::TransferPort, from.address, from.port);
        Send(Rrq("fw.bin"), TftpArrival::TransferPort, from.address, from.port);
    }
    EXPECT_EQ(trace.packets.size(), 1u + 5);
    EXPECT_TRUE(session->IsActive());
    EXPECT_EQ(session->Deadline(), deadline);
    EXPECT_FALSE(trace.events.contains("beep"));
    EXPECT_EQ(files->files["fw.bin"], Pattern(2000));

    // The client's own transfer goes on where it was, and its ERROR ends it quietly.
    Ack(1);
    EXPECT_EQ(trace.packets.back(), U16(kOpData, 2) + Pattern(2000).mid(512, 512));
    EXPECT_EQ(trace.packetPorts.back(), kModulePort);
    const QString logBefore = trace.log;
    Send(U16(kOpError, 0) + "stop" + '\0');
    EXPECT_FALSE(session->IsActive());
    EXPECT_FALSE(files->IsOpen());
    EXPECT_FALSE(TimerRunning());
    EXPECT_EQ(trace.log, logBefore) << "an ERROR ends the session quietly";
}

TEST_F(TftpSessionTest, AnswersToStraysAreRateLimited) {
    files->files["fw.bin"] = Pattern(2000);
    Request("fw.bin");
    const auto answers = [&](int strays) {
        const size_t before = trace.packets.size();
        for (int i = 0; i < strays; ++i) Ack(1, kModule, 4444);
        return trace.packets.size() - before;
    };
    EXPECT_EQ(answers(100), size_t(kStrayReplyBurst));
    Wait(kStrayReplyIntervalMs - 1);
    EXPECT_EQ(answers(10), 0u);
    Wait(1);
    EXPECT_EQ(answers(10), 1u);
    Wait(kStrayReplyIntervalMs * 3);
    EXPECT_EQ(answers(10), 3u);
    Wait(60000);
    EXPECT_EQ(answers(100), size_t(kStrayReplyBurst)) << "the bucket holds no more than a burst";
    EXPECT_TRUE(session->IsActive());
}

struct RequestPortCase {
    const char* label;
    QByteArray datagram;
};

class OnTheRequestPort : public TftpSessionTest,
                         public ::testing::WithParamInterface<RequestPortCase> {};

// Port 69 takes read requests only: whatever else comes there, even from the client's own
// address and port, gets no answer and changes nothing.
TEST_P(OnTheRequestPort, AnythingButAReadRequestIsIgnored) {
    files->files["fw.bin"] = Pattern(2000);
    Request("fw.bin", Bytes({"blksize", "1024"}));
    ASSERT_EQ(trace.packets.size(), 1u);
    for (int phase = 0; phase < 2; ++phase) {
        const std::optional<TftpTime> deadline = session->Deadline();
        const size_t sent = trace.packets.size();
        Wait(500);
        for (uint32_t from : {kModule, kStranger})
            Send(GetParam().datagram, TftpArrival::RequestPort, from, kModulePort);
        EXPECT_EQ(trace.packets.size(), sent);
        EXPECT_TRUE(session->IsActive());
        EXPECT_EQ(session->Deadline(), deadline);
        EXPECT_FALSE(trace.events.contains("beep"));
        if (phase == 0) Ack(0);  // on to the transfer
    }
    Ack(1);
    EXPECT_EQ(BlockOf(trace.packets.back()), 2) << "the transfer goes on where it was";
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, OnTheRequestPort,
    ::testing::Values(RequestPortCase{"AckOfTheOack", U16(kOpAck, 0)},
                      RequestPortCase{"AckOfBlock1", U16(kOpAck, 1)},
                      RequestPortCase{"AckAhead", U16(kOpAck, 9)},
                      RequestPortCase{"Error", U16(kOpError, 0) + "stop" + '\0'},
                      RequestPortCase{"Data", U16(kOpData, 1) + "overwrite"},
                      RequestPortCase{"WriteRequest", QByteArray("\0\2fw.bin\0octet\0", 16)},
                      RequestPortCase{"Oack", QByteArray("\0\6blksize\0"
                                                         "8\0",
                                                         12)},
                      RequestPortCase{"Junk", QByteArray("\xFF\xFF\1\2", 4)}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(TftpSessionTest, PacketsThatAreNoPartOfAReadAreIgnored) {
    files->files["fw.bin"] = Pattern(2000);
    Request("fw.bin");
    const QByteArray data = U16(kOpData, 1) + "overwrite";
    for (const QByteArray& p :
         {data, Rrq("fw.bin") /* a second request */, QByteArray("\0\2x\0octet\0", 11),
          QByteArray("\0\6", 2), QByteArray("\0\x09", 2), QByteArray("\0", 1), QByteArray(),
          QByteArray("\0\4", 2) /* ACK without a block */}) {
        Send(p);
        Send(p, TftpArrival::RequestPort, kStranger, 9);
    }
    EXPECT_EQ(trace.packets.size(), 1u);
    EXPECT_TRUE(session->IsActive());
    EXPECT_EQ(files->files["fw.bin"], Pattern(2000));
    EXPECT_EQ(files->opens, 1);
    EXPECT_EQ(AckUntilDone(), std::vector<int>({512, 512, 512, 464, 0}));
}

struct NameCase {
    const char* label;
    QByteArray name;
    const char* served;  // the file name opened, or null: refused like a missing file
};

class RequestedName : public TftpSessionTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RequestedName, OnlyNamesAtTheFolderLevelAreServedOthersAreRefusedLikeAMissingFile) {
    const NameCase& c = GetParam();
    // Every name exists, so that a refusal can only come from the name itself.
    files->files[c.name.toStdString()] = Pattern(10);
    if (c.served) files->files[c.served] = Pattern(10);
    Request(c.name);
    EXPECT_TRUE(
        trace.log.startsWith("Received a Read request from 192.168.77.2 on port 2000 "
                             "(file: /srv/fw/" +
                             c.name + ").\r\n"))
        << trace.log.toStdString();
    if (c.served) {
        EXPECT_EQ(AckUntilDone(), std::vector<int>({10, 0}));
        EXPECT_EQ(files->openedNames, std::vector<std::string>({c.served}));
        return;
    }
    EXPECT_TRUE(trace.packets.empty());
    EXPECT_EQ(files->opens, 0);
    EXPECT_FALSE(session->IsActive());
    EXPECT_FALSE(TimerRunning());
    EXPECT_EQ(trace.log.count("\r\n"), 2);
    EXPECT_TRUE(trace.log.endsWith(").\r\nFile is not found!\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, RequestedName,
    ::testing::Values(NameCase{"Plain", "fw.bin", "fw.bin"},
                      // Loaders ask for "/fw.bin": one leading "/" is dropped.
                      NameCase{"LeadingSlash", "/fw.bin", "fw.bin"},
                      NameCase{"DotsInside", "fw..bin.", "fw..bin."},
                      NameCase{"Backslash", "sub\\fw.bin", nullptr},
                      NameCase{"InSubfolder", "boot/fw.bin", nullptr},
                      NameCase{"InSubfolderWithLeadingSlash", "/boot/fw.bin", nullptr},
                      NameCase{"Hidden", ".hidden", nullptr},
                      NameCase{"HiddenWithLeadingSlash", "/.ssh", nullptr},
                      NameCase{"HiddenPath", ".ssh/id_ed25519", nullptr},
                      NameCase{"Absolute", "/etc/passwd", nullptr},
                      NameCase{"TwoLeadingSlashes", "//fw.bin", nullptr},
                      NameCase{"Parent", "../secret", nullptr},
                      NameCase{"ParentInside", "boot/../../secret", nullptr},
                      NameCase{"ParentOnly", "..", nullptr}, NameCase{"Dot", ".", nullptr},
                      NameCase{"SlashOnly", "/", nullptr}, NameCase{"Empty", "", nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(TftpSessionTest, AFolderPathOfAnyLengthIsServed) {
    const QString folder = "/srv/" + QString(300, u'f') + "/" + QString(300, u'g');
    session->SetRootFolder(folder);
    const QByteArray name(250, 'n');
    files->files[name.toStdString()] = Pattern(700);
    Request(name);
    EXPECT_EQ(AckUntilDone(), std::vector<int>({512, 188, 0}));
    EXPECT_FALSE(trace.log.contains("File is not found!"));
    EXPECT_TRUE(trace.log.contains("(file: " + folder + "/" + name + ").\r\n"));
}

TEST_F(TftpSessionTest, MissingFileLogsTheRequestAndNothingIsSentAndTheNextRequestIsServed) {
    Request("nope.bin", Bytes({"tsize", "0"}));
    EXPECT_EQ(trace.log,
              "Received a Read request from 192.168.77.2 on port 2000 (file: /srv/fw/nope.bin).\r\n"
              "File is not found!\r\n");
    EXPECT_TRUE(trace.packets.empty());
    files->files["fw.bin"] = Pattern(3);
    Request("fw.bin");
    EXPECT_EQ(AckUntilDone(), std::vector<int>({3, 0}));
}

TEST_F(TftpSessionTest, ClientTextIsSanitisedBeforeItIsLogged) {
    Request("evil\r\nFile is not found!\xE2\x80\xAE\xFF.bin");
    EXPECT_TRUE(
        trace.log.startsWith("Received a Read request from 192.168.77.2 on port 2000 (file: "
                             "/srv/fw/evil??File is not found!??.bin).\r\n"))
        << trace.log.toStdString();
}

struct InARowCase {
    const char* label;
    QByteArray options;
};

class TimeoutsInARow : public TftpSessionTest, public ::testing::WithParamInterface<InARowCase> {
public:
    // Requests a 20-block image and acknowledges the OACK if there is one.
    void Begin() {
        files->files["fw.bin"] = Pattern(20 * 512);
        Request("fw.bin", GetParam().options);
        if (OpcodeOf(trace.packets.back()) == kOpOptionAck) Ack(0);
        ASSERT_EQ(OpcodeOf(trace.packets.back()), kOpData);
    }
};

// A long transfer on a bad link: each ACK that moves the transfer forward clears the count, so
// only five time-outs without progress end the session.
TEST_P(TimeoutsInARow, ProgressClearsTheCountAndFiveWithoutProgressEndTheSession) {
    Begin();
    for (int block = 1; block <= 4; ++block) {
        for (int i = 0; i < 4; ++i) TimeOut();
        EXPECT_EQ(session->TimeoutsInARow(), 4);
        Ack(block);
        EXPECT_EQ(session->TimeoutsInARow(), 0);
        EXPECT_GT(BlockOf(trace.packets.back()), block);
    }
    EXPECT_TRUE(session->IsActive());
    EXPECT_EQ(session->Timeouts(), 16) << "all time-outs since the request";
    for (int i = 0; i < 4; ++i) TimeOut();
    EXPECT_TRUE(session->IsActive());
    TimeOut();
    EXPECT_EQ(trace.packets.back(), QByteArray("\0\5\0\0Drop session\0", 17));
    EXPECT_EQ(trace.packetAddresses.back(), kModule);
    EXPECT_TRUE(trace.log.endsWith("Read session aborted!\r\n"));
    EXPECT_FALSE(session->IsActive());
    EXPECT_FALSE(files->IsOpen());
    EXPECT_FALSE(TimerRunning());
    EXPECT_FALSE(trace.events.contains("finished"));
}

// Whatever arrives that does not move the transfer forward, from the client or anyone else,
// the session that makes no progress ends on time: five intervals after its last progress.
TEST_P(TimeoutsInARow, AcksThatMoveNothingNeverPutOffTheEnd) {
    Begin();
    Ack(1);
    Ack(2);
    const TftpTime progress = now;
    const TftpTime end = progress + std::chrono::milliseconds(5 * 2000);
    while (session->IsActive()) {
        // Stale, repeated and ahead ACKs from the client, every 100 ms, and strays.
        Wait(100);
        for (int block : {0, 1, 2, 2, 9, 40}) Ack(block);
        Ack(3, kStranger);
        Ack(3, kModule, 4444);
        Send(U16(kOpAck, 3), TftpArrival::RequestPort);
        if (session->Deadline() && *session->Deadline() <= now) session->OnDeadline(now);
        ASSERT_LE(now, end) << "the session outlived its five time-outs";
    }
    EXPECT_GE(now, end);
    EXPECT_EQ(session->TimeoutsInARow(), 5);
    EXPECT_EQ(trace.ends, std::vector<TftpSessionEnd>({TftpSessionEnd::TimedOut}));
}

INSTANTIATE_TEST_SUITE_P(Requests, TimeoutsInARow,
                         ::testing::Values(InARowCase{"WithoutOptions", {}},
                                           InARowCase{"Blksize", Bytes({"blksize", "512"})},
                                           InARowCase{"Window", Bytes({"windowsize", "4"})}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(TftpSessionTest, TheDeadlineRuleResendsOnlyOnceItHasPassedAndTheFifthTimeoutAborts) {
    files->files["fw.bin"] = Pattern(5000);
    Request("fw.bin");
    const TftpTime sent = now;
    // A host's timer that wakes early changes nothing.
    Wait(1999);
    EXPECT_EQ(session->OnDeadline(now), sent + std::chrono::milliseconds(2000));
    EXPECT_EQ(trace.packets.size(), 1u);
    EXPECT_EQ(session->Timeouts(), 0);

    for (int i = 1; i <= 4; ++i) {
        TimeOut();
        EXPECT_EQ(trace.packets.size(), size_t(1 + i));
        EXPECT_EQ(session->Timeouts(), i);
        EXPECT_EQ(ArmedMs(), 2000) << "each resend waits the whole interval again";
    }
    const std::optional<TftpTime> last = session->OnDeadline(*session->Deadline());
    EXPECT_FALSE(last.has_value()) << "an aborted session has no deadline";
    EXPECT_EQ(trace.packets.back(), QByteArray("\0\5\0\0Drop session\0", 17));
    EXPECT_EQ(session->Timeouts(), 5);
    Wait(10000);
    session->OnDeadline(now);
    EXPECT_EQ(trace.packets.size(), 6u);
}

struct EndCase {
    const char* label;
    std::function<void(TftpSessionTest&)> drive;
    TftpSessionEnd reason;
};

class SessionEndReason : public TftpSessionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEndReason, EachEndIsReportedOnceWithItsReason) {
    files->files["fw.bin"] = Pattern(1000);
    EXPECT_FALSE(session->EndReason().has_value());
    GetParam().drive(*this);
    EXPECT_FALSE(session->IsActive());
    EXPECT_EQ(trace.ends, std::vector<TftpSessionEnd>({GetParam().reason}));
    EXPECT_EQ(session->EndReason(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SessionEndReason,
    ::testing::Values(EndCase{"Completed",
                              [](TftpSessionTest& test) {
                                  test.Request("fw.bin");
                                  test.AckUntilDone();
                              },
                              TftpSessionEnd::Completed},
                      EndCase{"TimedOut",
                              [](TftpSessionTest& test) {
                                  test.Request("fw.bin");
                                  for (int i = 0; i < 5; ++i) test.TimeOut();
                              },
                              TftpSessionEnd::TimedOut},
                      EndCase{"ClientError",
                              [](TftpSessionTest& test) {
                                  test.Request("fw.bin");
                                  test.Send(U16(kOpError, 1));
                              },
                              TftpSessionEnd::ClientError},
                      EndCase{"ReadError",
                              [](TftpSessionTest& test) {
                                  test.files->failAfterBytes = 0;
                                  test.Request("fw.bin");
                              },
                              TftpSessionEnd::ReadError},
                      EndCase{"NotFound", [](TftpSessionTest& test) { test.Request("nope.bin"); },
                              TftpSessionEnd::NotFound}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(TftpSessionTest, AStopEndsTheSessionWithoutAnEvent) {
    files->files["fw.bin"] = Pattern(1000);
    Request("fw.bin");
    session->Stop();
    EXPECT_TRUE(trace.ends.empty());
    EXPECT_EQ(session->EndReason(), TftpSessionEnd::Stopped);
}

TEST_F(TftpSessionTest, OnlyARequestOnPort69ResetsTheTimeoutCount) {
    files->files["fw.bin"] = Pattern(100);
    Request("fw.bin");
    for (int i = 0; i < 3; ++i) TimeOut();
    session->Stop();
    Send(Rrq("fw.bin"), TftpArrival::TransferPort);
    EXPECT_EQ(session->Timeouts(), 3);
    TimeOut();
    EXPECT_EQ(session->Timeouts(), 4);
    session->Stop();
    Request("fw.bin");
    EXPECT_EQ(session->Timeouts(), 0);
}

TEST_F(TftpSessionTest, ALostOackIsResentWithTheNegotiatedTimeoutAndCountedLikeABlock) {
    files->files["fw.bin"] = Pattern(100);
    Request("fw.bin", Bytes({"timeout", "3", "tsize", "0"}));
    ASSERT_EQ(trace.packets.size(), 1u);
    EXPECT_EQ(ArmedMs(), 3000);
    for (int i = 0; i < 4; ++i) TimeOut();
    ASSERT_EQ(trace.packets.size(), 5u);
    EXPECT_EQ(trace.packets[4], trace.packets[0]);
    Ack(0);
    EXPECT_EQ(AckUntilDone(), std::vector<int>({100}));
    EXPECT_EQ(files->opens, 1) << "the image is opened once per session";

    Request("fw.bin", Bytes({"tsize", "0"}));
    for (int i = 0; i < 5; ++i) TimeOut();
    EXPECT_EQ(trace.packets.back(), QByteArray("\0\5\0\0Drop session\0", 17));
    EXPECT_FALSE(session->IsActive());
}

TEST_F(TftpSessionTest, BlockNumbersRollOverAndTheAckTestFollowsThem) {
    // blksize 8 makes 65,535 blocks small: 65,537 full blocks and 3 bytes.
    const int size = 65537 * 8 + 3;
    files->files["big.bin"] = Pattern(size);
    Request("big.bin", Bytes({"blksize", "8"}));
    Ack(0);
    for (int block = 1; block <= 65535; ++block) Ack(block);
    ASSERT_EQ(BlockOf(trace.packets.back()), 0) << "block 65,536 carries number 0";
    Ack(65535);  // late duplicate of the block before the roll-over
    Ack(65534);
    EXPECT_FALSE(trace.events.contains("beep"));
    Ack(0);
    EXPECT_EQ(BlockOf(trace.packets.back()), 1);
    Ack(1);
    EXPECT_EQ(BlockOf(trace.packets.back()), 2);
    EXPECT_EQ(trace.packets.back().size(), 4 + 3);
    const size_t sent = trace.packets.size();
    Ack(2);  // the short block was the last
    EXPECT_EQ(trace.packets.size(), sent);
    EXPECT_TRUE(trace.log.endsWith("Read session is completed successfully.\r\n"));
    EXPECT_EQ(trace.progressRange, 65537);
    EXPECT_EQ(trace.progressPos, 65538);
}

TEST_F(TftpSessionTest, AReadErrorAbortsInsteadOfEndingTheImageEarly) {
    files->files["fw.bin"] = Pattern(2000);
    files->failAfterBytes = 1024;
    Request("fw.bin");
    Ack(1);
    Ack(2);
    EXPECT_EQ(trace.packets.back(), QByteArray("\0\5\0\0Drop session\0", 17));
    EXPECT_TRUE(trace.log.endsWith("Read session aborted!\r\n"));
    EXPECT_FALSE(trace.events.contains("finished"));
    EXPECT_FALSE(session->IsActive());
}

struct ChangeCase {
    const char* label;
    int cutOrGrowTo;  // the image's size after block 1 has gone out
    std::vector<int> dataLengths;
    bool aborted;
};

class ImageChangedWhileServed : public TftpSessionTest,
                                public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ImageChangedWhileServed, OnlyTheSizeAcceptedIsServedAndAShortReadAborts) {
    const ChangeCase& c = GetParam();
    files->files["fw.bin"] = Pattern(1500);
    Request("fw.bin", Bytes({"tsize", "0"}));
    ASSERT_EQ(trace.packets.size(), 1u);
    Ack(0);
    files->files["fw.bin"] = Pattern(c.cutOrGrowTo);
    EXPECT_EQ(AckUntilDone(), c.dataLengths);
    EXPECT_FALSE(session->IsActive());
    EXPECT_FALSE(files->IsOpen());
    if (c.aborted) {
        EXPECT_EQ(trace.packets.back(), QByteArray("\0\5\0\0Drop session\0", 17));
        EXPECT_TRUE(trace.log.endsWith("Read session aborted!\r\n")) << trace.log.toStdString();
        EXPECT_FALSE(trace.events.contains("finished"));
    } else {
        EXPECT_EQ(received, Pattern(1500));
        EXPECT_TRUE(trace.events.contains("finished"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageChangedWhileServed,
    ::testing::Values(ChangeCase{"CutInsideABlock", 700, {512}, true},
                      ChangeCase{"CutAtABlockBoundary", 1024, {512, 512}, true},
                      ChangeCase{"CutToNothing", 0, {512}, true},
                      ChangeCase{"Grown", 5000, {512, 512, 476}, false},
                      ChangeCase{"GrownToAWholeBlock", 1536, {512, 512, 476}, false}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(TftpSessionTest, StoppingTheServerClosesTheImageAndEndsTheSession) {
    files->files["fw.bin"] = Pattern(2000);
    Request("fw.bin");
    session->Stop();
    EXPECT_FALSE(files->IsOpen());
    EXPECT_FALSE(session->IsActive());
    EXPECT_FALSE(TimerRunning());
    Ack(1);
    EXPECT_EQ(trace.packets.size(), 1u);
}

// Windows (RFC 7440): the client acknowledges the last block of each window it receives.
class WindowedSession : public TftpSessionTest {
public:
    // Starts a windowed session for a pattern of size bytes and acknowledges the OACK.
    void Start(int size, int blockSize, int windowSize) {
        files->files["fw.bin"] = Pattern(size);
        Request("fw.bin", Bytes({"blksize", QByteArray::number(blockSize).constData(), "windowsize",
                                 QByteArray::number(windowSize).constData()}));
        ASSERT_EQ(trace.packets.size(), 1u);
        ASSERT_EQ(OpcodeOf(trace.packets[0]), kOpOptionAck);
        ASSERT_EQ(session->WindowSize(), windowSize);
        seen = 1;
        Ack(0);
    }
    // The DATA packets sent since the last call: their block numbers, payloads collected.
    std::vector<int> NewBlocks() {
        std::vector<int> blocks;
        for (; seen < trace.packets.size(); ++seen) {
            const QByteArray& p = trace.packets[seen];
            EXPECT_EQ(OpcodeOf(p), kOpData);
            blocks.push_back(BlockOf(p));
            payloads[BlockOf(p)] = p.mid(4);
        }
        return blocks;
    }
    // Acknowledges each window's last block until the session ends; returns each window's
    // payload lengths, and collects the payloads in received.
    std::vector<std::vector<int>> AckWindows() {
        std::vector<std::vector<int>> windows;
        while (seen < trace.packets.size()) {
            std::vector<int> lengths;
            int last = -1;
            for (; seen < trace.packets.size(); ++seen) {
                const QByteArray& p = trace.packets[seen];
                EXPECT_EQ(OpcodeOf(p), kOpData);
                if (last >= 0) {
                    EXPECT_EQ(BlockOf(p), (last + 1) & 0xFFFF);
                }
                last = BlockOf(p);
                lengths.push_back(int(p.size()) - 4);
                received += p.mid(4);
            }
            windows.push_back(lengths);
            if (!session->IsActive()) break;
            Ack(last);
        }
        return windows;
    }
    static std::vector<int> Range(int first, int last) {
        std::vector<int> out;
        for (int b = first; b <= last; ++b) out.push_back(b & 0xFFFF);
        return out;
    }

    size_t seen = 0;
    std::map<int, QByteArray> payloads;
};

struct WindowCase {
    const char* label;
    int size, blockSize, windowSize;
    std::vector<std::vector<int>> windows;  // payload lengths, window by window
};

class WindowLayout : public WindowedSession, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowLayout, EachWindowEndsAtItsAckAndTheLastBlockIsAwaited) {
    const WindowCase& c = GetParam();
    Start(c.size, c.blockSize, c.windowSize);
    EXPECT_EQ(AckWindows(), c.windows);
    // Completion waits for the last block's ACK, and nothing follows it.
    ExpectCompletedIntact();
    EXPECT_EQ(trace.progressRange, c.size / c.blockSize);
    EXPECT_EQ(trace.progressPos, c.size / c.blockSize + 1);
    // One read per window, of the whole window's bytes.
    size_t windowsWithData = 0;
    for (const auto& w : c.windows) windowsWithData += w.front() > 0;
    EXPECT_EQ(files->reads.size(), windowsWithData);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowLayout,
    ::testing::Values(
        WindowCase{"Empty", 0, 512, 4, {{0}}}, WindowCase{"OneShortBlock", 100, 512, 4, {{100}}},
        WindowCase{"OneFullBlock", 512, 512, 4, {{512, 0}}},
        WindowCase{"WindowLessOne", 3 * 512, 512, 4, {{512, 512, 512, 0}}},
        WindowCase{"ExactlyAWindow", 4 * 512, 512, 4, {{512, 512, 512, 512}, {0}}},
        WindowCase{"AWindowAndOneByte", 4 * 512 + 1, 512, 4, {{512, 512, 512, 512}, {1}}},
        WindowCase{
            "TwoWindowsAndABit", 5 * 1468 + 17, 1468, 2, {{1468, 1468}, {1468, 1468}, {1468, 17}}},
        // windowsize 1 is lock-step, but the last block is awaited like a window's.
        WindowCase{"WindowsizeOne", 1000, 512, 1, {{512}, {488}}}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(WindowedSession, AnAckInsideTheWindowResendsFromTheFirstUnacknowledgedBlock) {
    Start(20 * 512, 512, 4);
    EXPECT_EQ(NewBlocks(), Range(1, 4));
    Wait(300);
    Ack(2);  // blocks 3 and 4 were lost
    EXPECT_EQ(NewBlocks(), Range(3, 6));
    EXPECT_EQ(ArmedMs(), 2000) << "the new window's deadline";
    EXPECT_EQ(payloads[3], Pattern(20 * 512).mid(2 * 512, 512));

    // Stale, duplicate and reordered ACKs send nothing and keep the deadline.
    const std::optional<TftpTime> deadline = session->Deadline();
    Wait(300);
    for (int stale : {1, 2, 0, 65535}) Ack(stale);
    EXPECT_TRUE(NewBlocks().empty());
    EXPECT_EQ(session->Deadline(), deadline);
    EXPECT_FALSE(trace.events.contains("beep"));

    Ack(5);  // 6 lost: 6 goes again with the three after it
    EXPECT_EQ(NewBlocks(), Range(6, 9));
    Ack(4);  // late ACK from before
    EXPECT_TRUE(NewBlocks().empty());
    const size_t reads = files->reads.size();
    Ack(12);  // beyond the window: signalled, the first outstanding block goes again
    EXPECT_TRUE(trace.events.contains("beep"));
    EXPECT_EQ(NewBlocks(), Range(6, 6));
    EXPECT_EQ(payloads[6], Pattern(20 * 512).mid(5 * 512, 512));
    EXPECT_EQ(files->reads.size(), reads) << "resent blocks come from the window buffer";
    Ack(9);
    EXPECT_EQ(NewBlocks(), Range(10, 13));
    EXPECT_EQ(session->Timeouts(), 0);
}

// ACKs beyond the blocks sent, as anyone may forge them towards a victim's address: each brings
// one block, never the window, and none keeps the session from timing out.
TEST_F(WindowedSession, AckAheadOfTheWindowBringsOneBlockAndLeavesTheDeadline) {
    Start(200 * 1468, 1468, 64);
    EXPECT_EQ(NewBlocks(), Range(1, 64));
    for (int timeouts = 0; timeouts < 4; ++timeouts) {
        const std::optional<TftpTime> deadline = session->Deadline();
        for (int i = 0; i < 10; ++i) {
            Wait(150);
            const size_t before = trace.packets.size();
            Ack(100 + i);
            ASSERT_EQ(trace.packets.size(), before + 1);
            EXPECT_EQ(trace.packets.back().size(), 4 + 1468);
            EXPECT_EQ(NewBlocks(), Range(1, 1));
        }
        EXPECT_EQ(session->Deadline(), deadline);
        TimeOut();
        EXPECT_EQ(NewBlocks(), Range(1, 64));
    }
    TimeOut();
    EXPECT_EQ(trace.ends, std::vector<TftpSessionEnd>({TftpSessionEnd::TimedOut}));
    EXPECT_FALSE(session->IsActive());
}

TEST_F(WindowedSession, ARepeatedAckResendsTheWindowOnceAndNeverTurnsIntoEchoes) {
    Start(40 * 512, 512, 4);
    EXPECT_EQ(NewBlocks(), Range(1, 4));
    Ack(0);  // block 1 missing
    EXPECT_EQ(NewBlocks(), Range(1, 4));
    Ack(0);
    EXPECT_TRUE(NewBlocks().empty()) << "once per window";
    Ack(4);
    EXPECT_EQ(NewBlocks(), Range(5, 8));
    // The client got blocks 1..4 twice and answers each copy of a window with an ACK. The
    // echo dies out: no later window goes out twice.
    std::vector<int> acks = {4, 8};
    for (size_t i = 0; i < acks.size() && acks.size() < 100; ++i) {
        Ack(acks[i]);
        const std::vector<int> blocks = NewBlocks();
        if (!blocks.empty()) {
            EXPECT_EQ(blocks, Range(acks[i] + 1, acks[i] + 4)) << i;
            if (blocks.back() < 24) acks.push_back(blocks.back());
        }
    }
    EXPECT_EQ(acks, std::vector<int>({4, 8, 12, 16, 20}));
    // Past every block sent twice, a repeated ACK means a missing block again.
    Ack(24);
    EXPECT_EQ(NewBlocks(), Range(25, 28));
    Ack(24);
    EXPECT_EQ(NewBlocks(), Range(25, 28));
    EXPECT_EQ(session->Timeouts(), 0);
    EXPECT_FALSE(trace.events.contains("beep"));
}

TEST_F(WindowedSession, ATimeoutResendsTheWindowFromItsFirstGapAndCountsOncePerWindow) {
    Start(40 * 512, 512, 8);
    EXPECT_EQ(NewBlocks(), Range(1, 8));
    Ack(3);
    EXPECT_EQ(NewBlocks(), Range(4, 11));
    TimeOut();
    EXPECT_EQ(NewBlocks(), Range(4, 11));
    EXPECT_EQ(session->Timeouts(), 1);
    Ack(11);
    EXPECT_EQ(NewBlocks(), Range(12, 19));
    for (int i = 2; i <= 5; ++i) {
        TimeOut();
        EXPECT_EQ(NewBlocks(), Range(12, 19));
        EXPECT_EQ(session->Timeouts(), i);
    }
    TimeOut();  // the fifth in a row, like a client that vanished mid-window
    EXPECT_EQ(trace.packets.back(), QByteArray("\0\5\0\0Drop session\0", 17));
    EXPECT_TRUE(trace.log.endsWith("Read session aborted!\r\n"));
    EXPECT_EQ(trace.ends, std::vector<TftpSessionEnd>({TftpSessionEnd::TimedOut}));
    EXPECT_FALSE(files->IsOpen());
}

TEST_F(WindowedSession, BlockNumbersRollOverInsideAWindowAndSoDoGapAcks) {
    // blksize 8: 65,540 blocks with data, so the roll-over from 65535 to 0 falls inside the
    // window 65521..65536.
    const int size = 65539 * 8 + 5;
    Start(size, 8, 16);
    for (int window = 0; window < 4095; ++window) {
        ASSERT_EQ(NewBlocks(), Range(window * 16 + 1, window * 16 + 16));
        Ack(window * 16 + 16);
    }
    EXPECT_EQ(NewBlocks(), Range(65521, 65536));
    Ack(65534);
    EXPECT_EQ(NewBlocks(), Range(65535, 65540));
    Ack(65534);  // a duplicate: nothing
    EXPECT_TRUE(NewBlocks().empty());
    Ack(3);  // 65539, beyond the roll-over
    EXPECT_EQ(NewBlocks(), Range(65540, 65540));
    EXPECT_EQ(payloads[65540 & 0xFFFF].size(), 5);
    EXPECT_FALSE(trace.events.contains("beep"));
    Ack(65540 & 0xFFFF);
    EXPECT_TRUE(trace.log.endsWith("Read session is completed successfully.\r\n"));
    EXPECT_FALSE(session->IsActive());
    EXPECT_EQ(payloads[0], Pattern(size).mid(65535 * 8, 8));
}

TEST_F(WindowedSession, AnImageCutWhileServedAbortsAtTheNextWindow) {
    Start(10 * 512, 512, 4);
    EXPECT_EQ(NewBlocks(), Range(1, 4));
    files->files["fw.bin"] = Pattern(6 * 512);
    Ack(4);
    EXPECT_EQ(trace.packets.back(), QByteArray("\0\5\0\0Drop session\0", 17));
    EXPECT_EQ(trace.ends, std::vector<TftpSessionEnd>({TftpSessionEnd::ReadError}));
    EXPECT_FALSE(trace.events.contains("finished"));
}

// A request forged in a client's name, then ACKs 1, 2, 3, ... forged from its address and port,
// as if the transfer port were known: an ACK inside a window restarts it once per flight, so the
// sweep draws about two blocks per ACK, never a window per ACK.
class AckSweep : public WindowedSession, public ::testing::WithParamInterface<int> {};

TEST_P(AckSweep, DrawsAtMostAboutTwoBlocksPerAckWhateverTheWindow) {
    const int window = GetParam();
    Start(4000 * 512, 512, window);
    const int acks = 1000;
    for (int block = 1; block <= acks; ++block) Ack(block);
    const size_t drawn = trace.packets.size() - 1;  // the OACK left out
    std::cout << "[ figures  ] windowsize " << window << ": " << acks << " ACKs drew " << drawn
              << " blocks\n";
    EXPECT_LE(drawn, size_t(2 * acks + 2 * window));
    EXPECT_TRUE(session->IsActive());
}

INSTANTIATE_TEST_SUITE_P(Windows, AckSweep, ::testing::Values(1, 16, 64));

TEST_F(TftpSessionTest, ALostEmptyLastBlockIsResentWhenThePeerRepeatsItsAck) {
    files->files["fw.bin"] = Pattern(1024);
    Request("fw.bin");
    AckUntilDone();
    const size_t sent = trace.packets.size();
    Ack(2, kStranger);
    Ack(2, kModule, 4444);
    Ack(1);
    EXPECT_EQ(trace.packets.size(), sent);
    Ack(2);
    ASSERT_EQ(trace.packets.size(), sent + 1);
    EXPECT_EQ(trace.packets.back(), U16(kOpData, 3));
    EXPECT_FALSE(session->IsActive());
}

}  // namespace

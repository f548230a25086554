// The TFTP read server (TftpHost) against real clients, each test in a private network
// namespace: tftp-hpa's tftp, atftp, curl and busybox tftp, packet loss made with nftables,
// and a scripted client for what real clients cannot be made to do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "platform/UdpSocket.h"
#include "tests/support/NetNamespace.h"
#include "tests/tftp/TftpFakes.h"
#include "upgrade/tftp/TftpHost.h"

using tessaly::test::PeerNamespace;
using tessaly::test::PumpEventsUntil;
using tessaly::test::RunCommand;

namespace {

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "unreadable " + path.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

void WriteRandomFile(const QString& path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QRandomGenerator random(static_cast<quint32>(size));
    QByteArray chunk(1 << 20, '\0');
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min<qint64>(left, chunk.size());
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        ASSERT_EQ(f.write(chunk.constData(), n), n);
        left -= n;
    }
}

// Runs a process to its end while the event loop serves the transfer.
int RunWithEventLoop(QProcess& process, int timeoutMs, QByteArray* output) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (process.state() == QProcess::NotRunning) return -1;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        *output = process.readAll();
        return -1;
    }
    *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int RunClient(const QStringList& argv, int timeoutMs, QByteArray* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(argv.first(), argv.mid(1));
    if (!process.waitForStarted(5000)) return -1;
    return RunWithEventLoop(process, timeoutMs, output);
}

// The packets counted by the first counter of an nftables table, or -1.
int NftCounted(const QString& table) {
    QProcess list;
    list.start("nft", {"list", "table", "inet", table});
    if (!list.waitForFinished(5000)) return -1;
    const QString rules = QString::fromUtf8(list.readAllStandardOutput());
    const QRegularExpressionMatch counted = QRegularExpression("packets (\\d+)").match(rules);
    return counted.hasMatch() ? counted.captured(1).toInt() : -1;
}

// A client scripted packet by packet.
class ScriptedClient : public platform::UdpSocket {
public:
    std::vector<QByteArray> packets;
    void SendBytes(const QByteArray& bytes, uint16_t port) {
        SendTo(bytes.constData(), int(bytes.size()), QStringLiteral("127.0.0.1"), port);
    }
    uint16_t lastPort = 0;

protected:
    void OnReceive(int) override {
        char buffer[1600];
        const int n = ReceiveFrom(buffer, sizeof buffer, nullptr, &lastPort);
        if (n >= 0) packets.emplace_back(buffer, n);
    }
};

QByteArray Ack(int block) {
    const char b[4] = {0, 4, char(block >> 8), char(block)};
    return QByteArray(b, 4);
}

class TftpClients : public ::testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_NETNS();
        ASSERT_TRUE(root.isValid() && downloads.isValid());
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        ASSERT_EQ(RunCommand({"ip", "link", "set", "lo", "up"}), 0);
        QObject::connect(&host, &TftpHost::logAppended, [this](const QString& text) { log += text; });
        ASSERT_TRUE(host.Start("127.0.0.1", root.path())) << host.LastError().toStdString();
    }
    // A run of the binary outside ctest shares one namespace between tests: no loss rule may
    // outlive its test.
    void TearDown() override {
        if (tessaly::test::InPrivateNetNamespace()) RunCommand({"nft", "delete table inet loss"});
    }

    QString Served(const QString& name) const { return root.filePath(name); }
    QString Fetched(const QString& name) const { return downloads.filePath(name); }

    // Fetches with the client's command line and checks the copy and the server's log.
    void ExpectFetch(const QStringList& argv, const QString& name, int timeoutMs = 20000) {
        QFile::remove(Fetched(name));
        const qsizetype logBefore = log.size();
        QByteArray output;
        const int code = RunClient(argv, timeoutMs, &output);
        EXPECT_EQ(code, 0) << argv.join(' ').toStdString() << "\n" << output.toStdString();
        EXPECT_EQ(Digest(Fetched(name)), Digest(Served(name))) << argv.join(' ').toStdString();
        // The session ends when the last data block's ACK is in.
        EXPECT_TRUE(PumpEventsUntil([&] { return !host.SessionActive(); }, 3000));
        EXPECT_TRUE(
            log.mid(logBefore).endsWith("Read session is completed successfully.\r\n"))
            << log.mid(logBefore).toStdString();
    }

    QTemporaryDir root;
    QTemporaryDir downloads;
    TftpHost host;
    QString log;  // everything the host logged
};

struct ClientCase {
    const char* label;
    // %1 remote name, %2 local file
    QStringList argv;
};

QStringList Fill(const QStringList& pattern, const QString& name, const QString& local) {
    QStringList out;
    for (const QString& a : pattern) out << QString(a).replace("%1", name).replace("%2", local);
    return out;
}

class EachClient : public TftpClients, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(EachClient, FetchesSmallAndOddSizedFilesIntact) {
    for (qint64 size : {0, 1000, 1024, 512 * 40 + 1, 1468 * 3}) {
        const QString name = QStringLiteral("fw-%1.bin").arg(size);
        WriteRandomFile(Served(name), size);
        ExpectFetch(Fill(GetParam().argv, name, Fetched(name)), name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clients, EachClient,
    ::testing::Values(
        ClientCase{"TftpHpa", {"tftp", "-m", "binary", "127.0.0.1", "-c", "get", "%1", "%2"}},
        ClientCase{"Atftp", {"atftp", "-g", "-r", "%1", "-l", "%2", "127.0.0.1"}},
        ClientCase{"AtftpBlksizeTsize",
                   {"atftp", "--option", "blksize 1468", "--option", "tsize 0", "-g", "-r", "%1",
                    "-l", "%2", "127.0.0.1"}},
        ClientCase{"CurlNoOptions",
                   {"curl", "-sS", "--tftp-no-options", "-o", "%2", "tftp://127.0.0.1/%1"}},
        ClientCase{"CurlDefaults", {"curl", "-sS", "-o", "%2", "tftp://127.0.0.1/%1"}},
        ClientCase{"CurlBlksize1468",
                   {"curl", "-sS", "--tftp-blksize", "1468", "-o", "%2", "tftp://127.0.0.1/%1"}},
        ClientCase{"Busybox", {"busybox", "tftp", "-g", "-r", "%1", "-l", "%2", "127.0.0.1"}},
        ClientCase{"BusyboxBlksize1468",
                   {"busybox", "tftp", "-b", "1468", "-g", "-r", "%1", "-l", "%2", "127.0.0.1"}}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(TftpClients, FortyMebibytesArriveIntactPastTheBlockNumberRollOver) {
    const QString name = QStringLiteral("big.bin");
    WriteRandomFile(Served(name), 40 << 20);
    // 81,920 blocks of 512 bytes: the block number rolls over once.
    ExpectFetch({"tftp", "-m", "binary", "127.0.0.1", "-c", "get", name, Fetched(name)}, name,
                120000);
    ExpectFetch(
        {"curl", "-sS", "--tftp-blksize", "1468", "-o", Fetched(name), "tftp://127.0.0.1/" + name},
        name, 120000);
    EXPECT_EQ(host.ProgressRange(), (40 << 20) / 1468);
}

// atftp asks for windows (RFC 7440) of each size the server grants, at both block sizes, for
// the sizes where a window's end and the transfer's end meet or miss by a block. Its trace
// shows the OACK and every ACK: one per window, so the window is really used.
TEST_F(TftpClients, AtftpFetchesIntactInWindowsOfEachSize) {
    for (int windowSize : {1, 4, 16, 64}) {
        for (int blockSize : {512, 1468}) {
            const int window = windowSize * blockSize;
            for (qint64 size : {0, blockSize, window, window + 1, 3 * window - 7}) {
                const QString name =
                    QStringLiteral("w%1-b%2-%3.bin").arg(windowSize).arg(blockSize).arg(size);
                WriteRandomFile(Served(name), size);
                QByteArray output;
                const int code = RunClient(
                    {"atftp", "--trace", "--option", QStringLiteral("windowsize %1").arg(windowSize),
                     "--option", QStringLiteral("blksize %1").arg(blockSize), "--get", "-r", name,
                     "-l", Fetched(name), "127.0.0.1"},
                    20000, &output);
                ASSERT_EQ(code, 0) << name.toStdString() << "\n" << output.toStdString();
                EXPECT_EQ(Digest(Fetched(name)), Digest(Served(name))) << name.toStdString();
                EXPECT_TRUE(output.contains(
                    QStringLiteral("received OACK <windowsize: %1, blksize: %2,")
                        .arg(windowSize)
                        .arg(blockSize)
                        .toUtf8()))
                    << output.toStdString();
                // The last block is the first short one; ACK 0 answers the OACK.
                const qint64 blocks = size / blockSize + 1;
                EXPECT_EQ(output.count("sent ACK"), 1 + (blocks + windowSize - 1) / windowSize)
                    << name.toStdString() << "\n" << output.toStdString();
                EXPECT_TRUE(PumpEventsUntil([&] { return !host.SessionActive(); }, 3000));
                EXPECT_TRUE(log.endsWith("Read session is completed successfully.\r\n"))
                    << name.toStdString();
            }
        }
    }
    EXPECT_EQ(host.RetryCount(), 0);
}

TEST_F(TftpClients, AtftpFetchesPastTheRollOverInWindowsOf64) {
    const QString name = QStringLiteral("big.bin");
    // 67,584 blocks of 512 bytes: the block number rolls over inside a window.
    WriteRandomFile(Served(name), (33 << 20) + 77);
    ExpectFetch({"atftp", "--option", "windowsize 64", "--option", "blksize 512", "--get", "-r",
                 name, "-l", Fetched(name), "127.0.0.1"},
                name, 120000);
    EXPECT_EQ(host.RetryCount(), 0);
}

struct WindowFaultCase {
    const char* label;
    QStringList modsimArgs;
    int retries;  // time-outs the server counts
};

class WindowFaults : public TftpClients, public ::testing::WithParamInterface<WindowFaultCase> {};

// Blocks lost and reordered on the way in, at the start, middle and end of windows and across
// the roll-over of the window's buffer: a missing first block is reported by a repeated ACK,
// a later gap by an earlier ACK, and the window goes again from the gap at once.
TEST_P(WindowFaults, BlocksLostOrReorderedInAWindowStillArriveIntact) {
    const QString name = QStringLiteral("fw.bin");
    WriteRandomFile(Served(name), 100 * 512 + 300);
    QByteArray output;
    QStringList argv = {TESSALY_MODSIM, "--no-search", "--no-upgrade", "--fetch-from",
                        "127.0.0.1",    "--fetch-file", name,          "--tftp-timeout-ms",
                        "1000"};
    const int code = RunClient(argv + GetParam().modsimArgs, 30000, &output);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(Digest(Served(name)))) << output.toStdString();
    EXPECT_TRUE(PumpEventsUntil([&] { return !host.SessionActive(); }, 3000));
    EXPECT_TRUE(log.endsWith("Read session is completed successfully.\r\n"))
        << log.toStdString();
    EXPECT_EQ(host.RetryCount(), GetParam().retries);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WindowFaults,
    ::testing::Values(
        // Block 9 opens the window after the resend of 1..8: its repeated ACK 8 might as
        // well answer a copy of 1..8, so the early resend brings it, before any time-out; so
        // it does for the last block 101, which goes again alone after 99 was lost and nothing
        // follows it.
        WindowFaultCase{
            "LostBlocks", {"--windowsize", "8", "--lose-blocks", "1,9,12,16,50,99,101"}, 0},
        WindowFaultCase{
            "ReorderedBlocks", {"--windowsize", "8", "--reorder-blocks", "1,8,20,33,100"}, 0},
        WindowFaultCase{"Both",
                        {"--windowsize", "16", "--blksize", "1468", "--lose-blocks", "3,17,35",
                         "--reorder-blocks", "5,16,30"},
                        0},
        // Nothing follows the lost last block to show the gap: the module repeats its ACK
        // when its own time-out passes, and that brings the block.
        WindowFaultCase{"LastBlockLost", {"--windowsize", "4", "--lose-blocks", "101"}, 0}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// The simulator quits after block 13, mid-window, and its port closes: the ICMP port unreachable
// that the server's next packet draws ends the session then, not five time-outs later. (A module
// that loses power sends no ICMP, and is dropped after its five time-outs.)
TEST_F(TftpClients, AModuleWhosePortClosesMidWindowEndsTheSessionAtOnce) {
    WriteRandomFile(Served("fw.bin"), 100 * 512);
    QByteArray output;
    std::optional<TftpSessionEnd> end;
    QObject::connect(&host, &TftpHost::sessionEnded, [&](TftpSessionEnd reason) { end = reason; });
    RunClient({TESSALY_MODSIM, "--no-search", "--no-upgrade", "--fetch-from", "127.0.0.1",
               "--fetch-file", "fw.bin", "--windowsize", "8", "--vanish-after", "13",
               "--tftp-timeout-ms", "1000"},
              5000, &output);
    EXPECT_TRUE(output.contains("vanished")) << output.toStdString();
    ASSERT_TRUE(PumpEventsUntil([&] { return end.has_value(); }, 3000)) << log.toStdString();
    EXPECT_EQ(*end, TftpSessionEnd::ClientError);
    EXPECT_FALSE(log.contains("Read session aborted!")) << log.toStdString();
    EXPECT_LE(host.RetryCount(), 1);
}

// atftp against DATA dropped on its input by nftables: every 37th datagram of the transfer,
// wherever it falls in a window.
TEST_F(TftpClients, AtftpGetsEveryByteThoughBlocksOfItsWindowsAreDropped) {
    const QString name = QStringLiteral("lossy.bin");
    WriteRandomFile(Served(name), 300 * 1468 + 5);
    // Each session has a transfer port of its own: DATA is told by its opcode.
    ASSERT_EQ(RunCommand({"nft", "add table inet loss"}), 0);
    ASSERT_EQ(RunCommand({"nft", "add chain inet loss in { type filter hook input priority 0 ; }"}),
              0);
    ASSERT_EQ(RunCommand({"nft", "add rule inet loss in udp sport != 69 @th,64,16 3 "
                                 "numgen inc mod 37 == 36 counter drop"}),
              0);
    ExpectFetch({"atftp", "--option", "windowsize 16", "--option", "blksize 1468", "--option",
                 "timeout 1", "--get", "-r", name, "-l", Fetched(name), "127.0.0.1"},
                name, 60000);
    EXPECT_GE(NftCounted("loss"), 8);
}

// Real clients that ask for options: once the OACK went out, the first short block is the last
// DATA that leaves, and a size of whole blocks ends with one empty block. nftables counts the
// DATA datagrams on their way out.
TEST_F(TftpClients, AfterAnOackNothingFollowsTheFirstShortBlock) {
    ASSERT_EQ(RunCommand({"nft", "add table inet loss"}), 0);
    ASSERT_EQ(RunCommand({"nft", "add chain inet loss out { type filter hook output priority 0 ; }"}),
              0);
    ASSERT_EQ(RunCommand({"nft", "add rule inet loss out udp sport != 69 @th,64,16 3 counter"}), 0);
    struct Fetch {
        QStringList argv;  // %1 remote name, %2 local file
        int blockSize;
    } fetches[] = {
        {{"atftp", "--option", "blksize 1468", "-g", "-r", "%1", "-l", "%2", "127.0.0.1"}, 1468},
        {{"curl", "-sS", "--tftp-blksize", "1468", "-o", "%2", "tftp://127.0.0.1/%1"}, 1468},
        {{"busybox", "tftp", "-b", "1468", "-g", "-r", "%1", "-l", "%2", "127.0.0.1"}, 1468},
        {{"curl", "-sS", "-o", "%2", "tftp://127.0.0.1/%1"}, 512},  // tsize, blksize 512
    };
    int expected = 0;
    for (const Fetch& fetch : fetches) {
        for (qint64 size : {qint64(1000), qint64(3 * fetch.blockSize), qint64(3000)}) {
            const QString name = QStringLiteral("fw-%1-%2.bin").arg(fetch.blockSize).arg(size);
            WriteRandomFile(Served(name), size);
            ExpectFetch(Fill(fetch.argv, name, Fetched(name)), name);
            expected += int(size / fetch.blockSize) + 1;
            EXPECT_EQ(NftCounted("loss"), expected) << fetch.argv.join(' ').toStdString() << " "
                                                    << size;
        }
    }
}

// The image folder is taken when the server starts: swapped for a link to another folder
// afterwards, it still serves its own files, and nothing of the other folder.
TEST_F(TftpClients, TheFolderSwappedForALinkAfterStartServesNothingOutside) {
    namespace fs = std::filesystem;
    WriteRandomFile(Served("fw.bin"), 3000);
    const QByteArray original = Digest(Served("fw.bin"));
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    WriteRandomFile(other.filePath("fw.bin"), 4000);
    WriteRandomFile(other.filePath("secret.bin"), 100);
    const fs::path folder = root.path().toStdString();
    const fs::path moved = folder.string() + "-moved";
    fs::rename(folder, moved);
    fs::create_directory_symlink(other.path().toStdString(), folder);

    QByteArray output;
    EXPECT_EQ(RunClient({"curl", "-sS", "-o", Fetched("fw.bin"), "tftp://127.0.0.1/fw.bin"}, 20000,
                        &output),
              0)
        << output.toStdString();
    EXPECT_EQ(Digest(Fetched("fw.bin")), original) << "the folder's own fw.bin";
    // A name that is not served gets no answer: the client gives up after its time-out.
    const int code = RunClient({"curl", "-sS", "-m", "2", "-o", Fetched("secret.bin"),
                                "tftp://127.0.0.1/secret.bin"},
                               20000, &output);
    EXPECT_NE(code, 0) << output.toStdString();
    EXPECT_NE(QFileInfo(Fetched("secret.bin")).size(), 100);
    EXPECT_TRUE(log.contains("(file: " + root.path() + "/secret.bin).\r\nFile is not found!\r\n"))
        << log.toStdString();

    fs::remove(folder);
    fs::rename(moved, folder);
}

TEST_F(TftpClients, LostAcksAreCoveredByRetransmission) {
    const QString name = QStringLiteral("lossy.bin");
    WriteRandomFile(Served(name), 3500);
    // Every fourth ACK is dropped on input: ACKs 2 and 5 are
    // lost once each and repaired by the 2000 ms retransmission. (A lost ACK of the last
    // block cannot be repaired: the client has left, and the session ends by time-outs.)
    ASSERT_EQ(RunCommand({"nft", "add table inet loss"}), 0);
    ASSERT_EQ(RunCommand({"nft", "add chain inet loss in { type filter hook input priority 0 ; }"}),
              0);
    ASSERT_EQ(RunCommand({"nft", "add rule inet loss in udp dport != 69 @th,64,16 4 "
                                 "numgen inc mod 4 == 1 drop"}),
              0);
    ExpectFetch({"tftp", "-m", "binary", "127.0.0.1", "-c", "get", name, Fetched(name)}, name);
    EXPECT_EQ(host.RetryCount(), 2);
}

TEST_F(TftpClients, FiveLostAcksInARowEndWithDropSession) {
    WriteRandomFile(Served("fw.bin"), 5000);
    ScriptedClient client;
    ASSERT_TRUE(client.Create("127.0.0.1", 0));
    // timeout 1 (RFC 2349) makes each time-out one second.
    client.SendBytes(QByteArray("\0\1fw.bin\0octet\0timeout\0"
                                "1\0",
                                25),
                     69);
    ASSERT_TRUE(PumpEventsUntil([&] { return client.packets.size() == 1; }, 2000));
    EXPECT_EQ(client.packets[0], QByteArray("\0\6timeout\0"
                                            "1\0",
                                            12));
    client.SendBytes(Ack(0), client.lastPort);
    ASSERT_TRUE(PumpEventsUntil([&] { return client.packets.size() == 2; }, 2000));
    client.SendBytes(Ack(1), client.lastPort);
    // From here every ACK is lost: DATA 2 comes six times (once early, a few round trips after
    // it was sent, and once after each of four time-outs), then the server gives up.
    ASSERT_TRUE(PumpEventsUntil([&] { return client.packets.size() == 9; }, 8000));
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(client.packets[i].left(4), QByteArray("\0\3\0\2", 4)) << i;
    EXPECT_EQ(client.packets[8], QByteArray("\0\5\0\0Drop session\0", 17));
    EXPECT_TRUE(log.endsWith("Read session aborted!\r\n"));
    EXPECT_EQ(host.RetryCount(), 5);
    EXPECT_FALSE(host.SessionActive());
}

TEST_F(TftpClients, StoppingDuringASessionClosesTheImage) {
    WriteRandomFile(Served("fw.bin"), 5000);
    const QString target = QFileInfo(Served("fw.bin")).canonicalFilePath();
    const auto imageOpen = [&] {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
            if (std::filesystem::read_symlink(fd.path(), error).string() == target.toStdString())
                return true;
        return false;
    };
    ScriptedClient client;
    ASSERT_TRUE(client.Create("127.0.0.1", 0));
    client.SendBytes(QByteArray("\0\1fw.bin\0octet\0", 16), 69);
    ASSERT_TRUE(PumpEventsUntil([&] { return client.packets.size() == 1; }, 2000));
    EXPECT_TRUE(imageOpen());
    host.Stop();
    EXPECT_FALSE(imageOpen());
    EXPECT_TRUE(log.endsWith("TFTP server stoped.\r\n"));
}

// Each server holds its own session: a second one in the process neither takes over nor cuts
// the first one's transfer, and the two serve at the same time.
TEST_F(TftpClients, TwoServersInOneProcessServeTwoClientsAtOnce) {
    QTemporaryDir otherRoot;
    ASSERT_TRUE(otherRoot.isValid());
    TftpHost other;
    QString otherLog;
    QObject::connect(&other, &TftpHost::logAppended, [&](const QString& text) { otherLog += text; });
    ASSERT_TRUE(other.Start("127.0.0.2", otherRoot.path())) << other.LastError().toStdString();
    WriteRandomFile(Served("one.bin"), 6 << 20);
    WriteRandomFile(otherRoot.filePath("two.bin"), (4 << 20) + 77);

    // The first server's session is held open by a client that takes block 1 and then waits;
    // the second server serves a whole image meanwhile, and the first session is still there.
    ScriptedClient holder;
    ASSERT_TRUE(holder.Create("127.0.0.1", 0));
    holder.SendBytes(QByteArray("\0\1one.bin\0octet\0", 17), 69);
    ASSERT_TRUE(PumpEventsUntil([&] { return !holder.packets.empty(); }, 5000));
    ASSERT_TRUE(host.SessionActive());
    QFile::remove(Fetched("two.bin"));
    QProcess second;
    second.start("curl", {"-sS", "-o", Fetched("two.bin"), "tftp://127.0.0.2/two.bin"});
    ASSERT_TRUE(PumpEventsUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(Digest(Fetched("two.bin")), Digest(otherRoot.filePath("two.bin")));
    EXPECT_TRUE(otherLog.endsWith("Read session is completed successfully.\r\n"))
        << otherLog.toStdString();
    EXPECT_TRUE(host.SessionActive()) << "the other server's transfer ended this one";

    // The held session ends by the client's error; the first server then serves a whole image,
    // and when the other server goes, it goes on serving.
    holder.SendBytes(QByteArray("\0\5\0\0gone\0", 9), holder.lastPort);
    ASSERT_TRUE(PumpEventsUntil([&] { return !host.SessionActive(); }, 5000));
    other.Stop();
    ExpectFetch({"tftp", "-m", "binary", "127.0.0.1", "-c", "get", "one.bin", Fetched("one.bin")},
                "one.bin");
}

// A host of several sessions, and what it says of them, in the order it says it.
class TftpSessions : public TftpClients {
protected:
    void SetUp() override {
        TftpClients::SetUp();
        host.Stop();
        host.SetSessionLimit(2);
        ASSERT_TRUE(host.Start("127.0.0.1", root.path())) << host.LastError().toStdString();
        WriteRandomFile(Served("fw.bin"), 5000);
        QObject::connect(&host, &TftpHost::sessionOpened, [this](int session, const QString& c) {
            signalled << QStringLiteral("opened %1 %2").arg(session).arg(c);
        });
        QObject::connect(&host, &TftpHost::sessionEndedFor,
                         [this](int session, const QString& c, TftpSessionEnd end) {
                             signalled << QStringLiteral("ended %1 %2 %3")
                                              .arg(session)
                                              .arg(c)
                                              .arg(static_cast<int>(end));
                         });
    }
    QStringList signalled;
};

// A loader that ends its fetch with an error and asks again at once: its end is told before
// its new session, or whoever follows the sessions takes the end for the new one.
TEST_F(TftpSessions, AnEndAndTheNextOpeningOfOneClientArriveInOrder) {
    ScriptedClient client;
    ASSERT_TRUE(client.Create("127.0.0.1", 0));
    const QByteArray request("\0\1fw.bin\0octet\0tsize\0" "0\0", 24);
    client.SendBytes(request, 69);
    ASSERT_TRUE(PumpEventsUntil([&] { return client.packets.size() == 1; }, 2000));
    ASSERT_EQ(client.packets[0].left(2), QByteArray("\0\6", 2));
    client.SendBytes(QByteArray("\0\5\0\10\0", 5), client.lastPort);
    client.SendBytes(request, 69);
    ASSERT_TRUE(PumpEventsUntil([&] { return signalled.size() == 3; }, 2000))
        << signalled.join(", ").toStdString();
    const int clientError = static_cast<int>(TftpSessionEnd::ClientError);
    EXPECT_EQ(signalled.join(", ").toStdString(),
              QStringLiteral("opened 0 127.0.0.1, ended 0 127.0.0.1 %1, opened 1 127.0.0.1")
                  .arg(clientError)
                  .toStdString());
}

TEST_F(TftpSessions, ARequestSentStraightToATransferPortIsIgnored) {
    ScriptedClient client;
    ASSERT_TRUE(client.Create("127.0.0.1", 0));
    client.SendBytes(QByteArray("\0\1fw.bin\0octet\0", 16), host.TransferPort());
    PumpEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(client.packets.empty());
    EXPECT_FALSE(host.SessionActive());
    EXPECT_TRUE(signalled.isEmpty()) << signalled.join(", ").toStdString();
    // Through port 69 the same request is served.
    client.SendBytes(QByteArray("\0\1fw.bin\0octet\0", 16), 69);
    EXPECT_TRUE(PumpEventsUntil([&] { return client.packets.size() == 1; }, 2000));
}

TEST_F(TftpClients, ABusyRequestPortIsReportedWithItsReason) {
    host.Stop();
    platform::UdpSocket squatter;
    ASSERT_TRUE(squatter.Create("127.0.0.1", 69));
    TftpHost second;
    EXPECT_FALSE(second.Start("127.0.0.1", root.path()));
    EXPECT_FALSE(second.IsRunning());
    EXPECT_TRUE(second.LastError().contains("69")) << second.LastError().toStdString();
    EXPECT_TRUE(second.LastError().contains("in use")) << second.LastError().toStdString();
}

TEST(TftpModuleSide, AModuleOnTheLinkFetchesFromTheHostAddress) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    QTemporaryDir root, downloads;
    WriteRandomFile(root.filePath("fw.bin"), 100000);
    TftpHost host;
    QString log;
    QObject::connect(&host, &TftpHost::logAppended, [&](const QString& text) { log += text; });
    ASSERT_TRUE(host.Start("192.168.77.1", root.path())) << host.LastError().toStdString();
    const auto process = peer.Start({"busybox", "tftp", "-b", "1468", "-g", "-r", "fw.bin", "-l",
                                     downloads.filePath("fw.bin"), "192.168.77.1"});
    QByteArray output;
    EXPECT_EQ(RunWithEventLoop(*process, 20000, &output), 0) << output.toStdString();
    EXPECT_EQ(Digest(downloads.filePath("fw.bin")), Digest(root.filePath("fw.bin")));
    EXPECT_TRUE(log.contains("Received a Read request from 192.168.77.2 on port "));
}

}  // namespace

namespace {

TEST(TftpModuleSide, WhateverNameAModuleSendsItGetsOnlyRegularFilesOfTheFolderLevel) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    QTemporaryDir base, downloads;
    const QDir root(base.filePath("images"));
    ASSERT_TRUE(QDir().mkpath(root.filePath("sub")) && QDir().mkpath(base.filePath("outside")));
    WriteRandomFile(root.filePath("fw.bin"), 3000);
    // Each refused name but one exists, so that only the name rule can refuse it.
    for (const QString& file :
         {root.filePath("sub/fw.bin"), root.filePath(".hidden"), root.filePath("sub\\fw.bin"),
          base.filePath("x"), base.filePath("outside/secret")})
        WriteRandomFile(file, 100);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root.filePath("pipe.bin")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(base.filePath("outside/secret"), root.filePath("out-link.bin")));
    ASSERT_TRUE(QFile::link(base.filePath("outside"), root.filePath("outdir")));

    TftpHost host;
    QString log;
    QObject::connect(&host, &TftpHost::logAppended, [&](const QString& text) { log += text; });
    ASSERT_TRUE(host.Start("192.168.77.1", root.path())) << host.LastError().toStdString();
    struct NameCase {
        const char* name;
        bool served;  // the folder's fw.bin comes back
    } cases[] = {
        {"fw.bin", true},
        {"/fw.bin", true},
        {"sub/fw.bin", false},
        {".hidden", false},
        {"..", false},
        {"../x", false},
        {"/etc/passwd", false},
        {"sub\\fw.bin", false},
        {"pipe.bin", false},
        {"out-link.bin", false},
        {"outdir/secret", false},
    };
    // All clients at once: a refused name is never answered, so each costs its client's
    // whole time-out. tftp-hpa sends the name byte for byte.
    std::vector<std::unique_ptr<QProcess>> clients;
    for (size_t i = 0; i < std::size(cases); ++i) {
        clients.push_back(peer.Start({"tftp", "192.168.77.1"}));
        clients.back()->write(QStringLiteral("rexmt 1\ntimeout 5\nbinary\nget %1 %2\nquit\n")
                                  .arg(cases[i].name, downloads.filePath(QString::number(i)))
                                  .toUtf8());
        clients.back()->closeWriteChannel();
    }
    {
        tftp::test::StallGuard guard(root.filePath("pipe.bin").toStdString(),
                                     std::chrono::seconds(12));
        EXPECT_TRUE(PumpEventsUntil(
            [&] {
                return std::all_of(clients.begin(), clients.end(), [](const auto& p) {
                    return p->state() == QProcess::NotRunning;
                });
            },
            20000));
        EXPECT_FALSE(guard.stalled) << "a request blocked the event loop";
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString fetched = downloads.filePath(QString::number(i));
        if (cases[i].served)
            EXPECT_EQ(Digest(fetched).toStdString(), Digest(root.filePath("fw.bin")).toStdString())
                << cases[i].name;
        else
            EXPECT_EQ(QFileInfo(fetched).size(), 0) << cases[i].name;
    }
    EXPECT_EQ(log.count("Read session is completed successfully.\r\n"), 2)
        << log.toStdString();
    EXPECT_GE(log.count("File is not found!\r\n"), 9);
}

}  // namespace

namespace {

struct LossCase {
    const char* label;
    int every;  // every nth datagram from the transfer port is dropped
    QStringList options;
};

class LossyLink : public ::testing::TestWithParam<LossCase> {};

// A module behind a bad link: nftables on the PC's side drops every nth datagram that leaves
// the transfer port, wherever it falls (OACK, block or window). Every fetch arrives intact, and
// a long transfer is not ended by time-outs spread over it.
TEST_P(LossyLink, EveryFetchArrivesIntact) {
    TESSALY_REQUIRE_NETNS();
    const LossCase& c = GetParam();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    QTemporaryDir root, downloads;
    WriteRandomFile(root.filePath("fw.bin"), 300 * 1024 + 77);
    TftpHost host;
    QString log;
    QObject::connect(&host, &TftpHost::logAppended, [&](const QString& text) { log += text; });
    ASSERT_TRUE(host.Start("192.168.77.1", root.path())) << host.LastError().toStdString();
    ASSERT_EQ(RunCommand({"nft", "add table inet loss"}), 0);
    ASSERT_EQ(RunCommand({"nft", "add chain inet loss out { type filter hook output priority 0 ; }"}),
              0);
    ASSERT_EQ(RunCommand({"nft", QStringLiteral("add rule inet loss out ip saddr 192.168.77.1 udp "
                                                "sport != 69 numgen inc mod %1 == %2 counter drop")
                                     .arg(c.every)
                                     .arg(c.every - 1)}),
              0);
    QStringList argv = {"atftp"};
    for (const QString& option : c.options) argv << "--option" << option;
    argv << "-g" << "-r" << "fw.bin" << "-l" << downloads.filePath("fw.bin") << "192.168.77.1";
    const auto process = peer.Start(argv);
    QByteArray output;
    EXPECT_EQ(RunWithEventLoop(*process, 60000, &output), 0) << output.toStdString();
    EXPECT_EQ(Digest(downloads.filePath("fw.bin")), Digest(root.filePath("fw.bin")));
    EXPECT_TRUE(PumpEventsUntil([&] { return !host.SessionActive(); }, 5000));
    EXPECT_TRUE(log.endsWith("Read session is completed successfully.\r\n")) << log.toStdString();
    const int dropped = NftCounted("loss");
    std::cout << "[ figures  ] " << c.label << ": " << dropped << " datagrams dropped, "
              << host.RetryCount() << " time-outs\n";
    EXPECT_GE(dropped, 300 * 1024 / 1468 / c.every);
    RunCommand({"nft", "delete table inet loss"});
}

INSTANTIATE_TEST_SUITE_P(Links, LossyLink,
                         ::testing::Values(LossCase{"Every100thBlksize512", 100, {"blksize 512"}},
                                           LossCase{"Every100thBlksize1468", 100, {"blksize 1468"}},
                                           LossCase{"Every100thWindow16", 100, {"windowsize 16"}},
                                           LossCase{"Every20thBlksize512", 20, {"blksize 512"}},
                                           LossCase{"Every20thBlksize1468", 20, {"blksize 1468"}},
                                           LossCase{"Every20thWindow16", 20, {"windowsize 16"}}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

}  // namespace

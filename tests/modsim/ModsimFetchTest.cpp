/*
 * Runs the tessaly-modsim program as a TFTP client against two servers, the in-process TftpHost
 * and an atftpd binary, and checks that a windowed fetch delivers the file intact. SetUp writes a
 * 300000-byte pseudo-random fw.bin into a temporary folder and keeps its SHA-256 as hex. Fetch
 * starts modsim on that file and waits for it to exit while events are pumped. Each test fetches
 * twice, first without faults and then with kFaults. Each run must print the size, block count,
 * digest and the parameters that were granted.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/NetNamespace.h"
#include "upgrade/tftp/TftpHost.h"

using namespace tessaly::test;

namespace {

class ModsimFetch : public ::testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_NETNS();
        // Both servers listen on 127.0.0.x addresses, so the loopback link has to be up before
        // anything starts.
        ASSERT_EQ(RunCommand({"ip", "link", "set", "lo", "up"}), 0);
        ASSERT_TRUE(m_dir.isValid());
        QFile f(m_dir.filePath("fw.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 300000 is a multiple of 4, so fillRange's 75000 words fill every byte; the fixed seed
        // gives the same file, and so the same digest, on every run.
        QByteArray image(300000, '\0');
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
        f.write(image);
        m_digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    }

    // The fetch's output line; the event loop runs meanwhile, for a server in this process.
    QByteArray Fetch(const QString& server, const QStringList& extra) {
        QProcess modsim;
        modsim.start(
            TESSALY_BUILD_PATH("tools/modsim/tessaly-modsim"),
            QStringList{"--no-search", "--no-upgrade", "--fetch-from", server, "--fetch-file",
                        "fw.bin", "--tftp-timeout-ms", "300", "--tftp-retries", "20"} +
                extra);
        // A helper that returns a value cannot use ASSERT, so a hang or failed exit is recorded
        // with EXPECT and the output is still returned for the caller's check.
        EXPECT_TRUE(PumpEventsUntil([&] { return modsim.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(modsim.exitCode(), 0) << modsim.readAllStandardError().toStdString();
        return modsim.readAllStandardOutput();
    }

    QTemporaryDir m_dir;
    QByteArray m_digest;
};

// Blocks 3 and 40 are lost and 5, 41 and 205 are reordered; 205 is the file's last block, since
// 300000 bytes at 1468 per block are 204 full blocks (299472 bytes) and a short one of 528.
const QStringList kFaults{"--lose-blocks", "3,40", "--reorder-blocks", "5,41,205"};

}  // namespace

// Tessaly's server grants the window, with or without faults on the way.
TEST_F(ModsimFetch, FetchesInWindowsFromTessaly) {
    TftpHost host;
    ASSERT_TRUE(host.Start(QStringLiteral("127.0.0.1"), m_dir.path()))
        << host.LastError().toStdString();
    // The same server stays up for both runs, so the second fetch also shows that one transfer
    // leaves it able to serve the next.
    for (const QStringList& faults : {QStringList{}, kFaults}) {
        const QByteArray out =
            Fetch("127.0.0.1", QStringList{"--blksize", "1468", "--windowsize", "8"} + faults);
        // The expected 205 blocks follow from 300000 bytes at blksize 1468, and windowsize 8 in
        // the line shows the window was granted rather than lowered.
        EXPECT_TRUE(out.contains("300000 bytes in 205 blocks, sha256 " + m_digest +
                                 " (blksize 1468, windowsize 8)"))
            << out.toStdString();
    }
}

// atftpd grants the window; losses and reordering cost repeats, not data.
TEST_F(ModsimFetch, FetchesInWindowsFromAtftpd) {
    const QString atftpd = TESSALY_BUILD_PATH("bench/peers/usr/sbin/atftpd");
    if (!QFile::exists(atftpd)) GTEST_SKIP() << "atftpd is unpacked by make test and make bench";
    QProcess server;
    server.start(atftpd, {"--daemon", "--no-fork", "--bind-address", "127.0.0.2", "--port", "69",
                          "--user", "root.root", "--logfile", "/dev/null", m_dir.path()});
    ASSERT_TRUE(server.waitForStarted(5000));
    // waitForStarted only shows that the process was launched, so a short pause gives the daemon
    // time to bind before the first request.
    QThread::msleep(300);
    for (const QStringList& faults : {QStringList{}, kFaults}) {
        const QByteArray out =
            Fetch("127.0.0.2", QStringList{"--blksize", "1468", "--windowsize", "8"} + faults);
        EXPECT_TRUE(out.contains("300000 bytes in 205 blocks, sha256 " + m_digest +
                                 " (blksize 1468, windowsize 8)"))
            << out.toStdString();
    }
    // The daemon is stopped and reaped here so it does not outlive the test.
    server.kill();
    server.waitForFinished(3000);
}

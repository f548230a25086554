// A flood of DISCOVERs and REQUESTs from thousands of MACs, with junk between them, against
// the real DHCP host on port 67 of the PC side of a veth pair.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <iostream>

#include "platform/NetAddress.h"
#include "tests/dhcp/DhcpTestPackets.h"
#include "tests/dhcp/FakeProbe.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/dhcp/DhcpHost.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseTable.h"

using tessaly::test::PeerNamespace;
using tessaly::test::PumpEventsUntil;

namespace {

platform::MacAddress FloodMac(int i) {
    return {0x02, 0xF1, 0x00, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
}

// Each module asks and takes its offer; every seventh datagram is junk of some kind.
QList<QByteArray> FloodDatagrams(int firstModule, int modules, QRandomGenerator& random) {
    QList<QByteArray> datagrams;
    for (int i = firstModule; i < firstModule + modules; ++i) {
        datagrams << dhcptest::MakeRequest(FloodMac(i), dhcp::kDhcpDiscover, 300, uint32_t(i));
        datagrams << dhcptest::MakeRequest(FloodMac(i), dhcp::kDhcpRequest, 300, uint32_t(i));
        if (i % 7 == 0) {
            QByteArray junk(int(random.bounded(1, 1400)), '\0');
            for (char& c : junk) c = char(random.bounded(256));
            switch (random.bounded(4)) {
                case 0: break;                                  // noise
                case 1: junk = datagrams.last().left(120); break;  // truncated request
                case 2: junk = QByteArray(1472, '\x01'); break;  // full-size, no cookie
                default: junk[0] = char(dhcp::kOpReply); break;  // another server's reply
            }
            datagrams << junk;
        }
    }
    return datagrams;
}

class FaultDhcpFlood : public ::testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_NETNS();
        peer = std::make_unique<PeerNamespace>();
        ASSERT_TRUE(peer->ok()) << peer->error().toStdString();
        ASSERT_TRUE(dir.isValid());
        settings.start = dhcptest::Ip("192.168.77.10");
        settings.end = dhcptest::Ip("192.168.77.250");
        settings.mask = dhcptest::Ip("255.255.255.0");
        settings.server = dhcptest::Ip("192.168.77.1");
        server = std::make_unique<DhcpServer>(leases);
        ASSERT_TRUE(server->Start(settings, "192.168.77.1", "fw.bin").isEmpty());
        host = std::make_unique<DhcpHost>(
            *server,
            [this](const QString& line) {
                // Counted, not kept: the memory figure is the server's own.
                if (line.startsWith("Received")) ++received;
                if (line.startsWith("Assigned")) ++assigned;
                if (line.contains("No free address")) ++poolUsedUp;
            },
            [] {}, std::make_unique<FakeProbe>());
        ASSERT_TRUE(host->Open("192.168.77.1")) << host->LastError().toStdString();
    }

    // Sends the datagrams from port 68 of the module side, paced a little so that the
    // figures count what the server did rather than what the kernel dropped.
    void Flood(const QList<QByteArray>& datagrams) {
        const QString file = faults::WriteFile(dir.path(), "flood.bin", faults::FloodFile(datagrams));
        auto sender = peer->Start({TESSALY_BUILD_PATH("tests/faults/fault-udp-flood"), "--device",
                                   peer->peerInterface(), "--from-port", "68", "--burst", "16",
                                   "--pause-us", "1000", "255.255.255.255", "67", file});
        ASSERT_TRUE(PumpEventsUntil([&] { return sender->state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(sender->exitCode(), 0) << sender->readAll().toStdString();
        PumpEventsUntil([] { return false; }, 300);  // drain what is still queued
    }

    // One row per module and per address, every address from the pool.
    void ExpectConsistentLeases() {
        QSet<QString> addresses, macs;
        for (int row = 0; row < leases.Count(); ++row) {
            const QString ip = platform::FormatIPv4(leases.At(row).address),
                          mac = platform::FormatMac(leases.At(row).mac);
            EXPECT_FALSE(addresses.contains(ip)) << "address twice: " << ip.toStdString();
            EXPECT_FALSE(macs.contains(mac)) << "module twice: " << mac.toStdString();
            addresses.insert(ip);
            macs.insert(mac);
            const uint32_t address = platform::ParseDottedQuad(ip);
            EXPECT_TRUE(address >= settings.start && address <= settings.end) << ip.toStdString();
            EXPECT_NE(address & 0xFF, 100u);
            EXPECT_NE(address & 0xFF, 255u);
        }
    }

    std::unique_ptr<PeerNamespace> peer;
    QTemporaryDir dir;
    LeaseTable leases;
    DhcpSettings settings;
    std::unique_ptr<DhcpServer> server;
    std::unique_ptr<DhcpHost> host;
    int received = 0, assigned = 0, poolUsedUp = 0;
};

}  // namespace

TEST_F(FaultDhcpFlood, ThousandsOfModulesLeaveOneRowEachAndMemoryFlat) {
    QRandomGenerator random(7);
    constexpr int kModulesPerRound = 1500;
    constexpr int kPoolAddresses = 240;  // .10 to .250 without .100

    // The first round uses up the pool; the second, as large, must cost no memory.
    const QList<QByteArray> first = FloodDatagrams(0, kModulesPerRound, random);
    const QList<QByteArray> second = FloodDatagrams(kModulesPerRound, kModulesPerRound, random);
    const int64_t dropsBefore = faults::UdpReceiveBufferDrops();
    Flood(first);
    if (HasFatalFailure()) return;
    ExpectConsistentLeases();
    const int rowsAfterFirst = leases.Count();
    const int64_t heapAfterFirst = faults::HeapInUse();
    const int64_t rssAfterFirst = faults::ResidentKb();

    Flood(second);
    if (HasFatalFailure()) return;
    ExpectConsistentLeases();
    const int64_t heapAfterSecond = faults::HeapInUse();

    std::cout << "[ figures  ] " << first.size() + second.size() << " datagrams sent, " << received
              << " requests logged, " << assigned << " assignments, " << leases.Count()
              << " lease rows; heap " << heapAfterFirst << " -> " << heapAfterSecond
              << " bytes, RSS " << rssAfterFirst << " -> " << faults::ResidentKb() << " kB; "
              << faults::UdpReceiveBufferDrops() - dropsBefore
              << " datagrams dropped by the kernel\n";
    // How much the server gets through depends on the machine (a sanitizer build is ten times
    // slower, and the kernel drops the rest); what it does must not.
    EXPECT_GT(rowsAfterFirst, 0);
    EXPECT_LE(leases.Count(), kPoolAddresses);
    // Only modules with a row are acknowledged: a used-up pool hands out no address twice,
    // and says so once per release.
    EXPECT_LE(assigned, leases.Count());
    EXPECT_LE(poolUsedUp, 1);
    if (rowsAfterFirst == kPoolAddresses) {
        EXPECT_EQ(poolUsedUp, 1);
    }
    if (heapAfterFirst >= 0) {
        EXPECT_LT(heapAfterSecond - heapAfterFirst, 256 * 1024);
    }

    // Still serving: after Delete All a real client gets the first address at once, whatever
    // offers are still out.
    server->DeleteAllLeases();
    auto client = peer->Start({"busybox", "udhcpc", "-i", peer->peerInterface(), "-f", "-q", "-n",
                               "-t", "4", "-T", "2", "-s", "/bin/true"});
    ASSERT_TRUE(PumpEventsUntil([&] { return client->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(client->exitCode(), 0) << client->readAll().toStdString();
    ASSERT_EQ(leases.Count(), 1);
    EXPECT_EQ(platform::FormatIPv4(leases.At(0).address), "192.168.77.10");
}

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <utility>
#include <vector>

#include "tests/dhcp/DhcpNetworkFixture.h"
#include "tests/support/RealDhcpClient.h"
#include "upgrade/dhcp/IcmpProbe.h"

using namespace dhcptest;
using tessaly::test::PumpEventsUntil;

namespace {

// Each client runs a script that records its reason and environment; the test reads the
// variables of the last call.
class DhcpRealClient : public DhcpNetworkTest {
protected:
    void SetUp() override {
        DhcpNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(dir.isValid());
        script = std::make_unique<tessaly::test::ClientScript>(dir.path());
        moduleMac = tessaly::test::PeerMac(*peer);
        ASSERT_FALSE(moduleMac.isEmpty());
        StartServer("192.168.77.10", "192.168.77.20", QStringLiteral("fw-1.5.bin"),
                    std::make_unique<IcmpProbe>());
    }

    QByteArray Calls() const { return script->Calls(); }
    QMap<QString, QString> VariablesOf(const QByteArray& reason) const {
        return script->VariablesOf(reason);
    }

    void ExpectOneLeaseForTheModule() {
        ASSERT_EQ(leases.Count(), 1);
        EXPECT_EQ(platform::FormatIPv4(leases.At(0).address), "192.168.77.10");
        EXPECT_EQ(platform::FormatMac(leases.At(0).mac), moduleMac);
        EXPECT_TRUE(
            log.startsWith("Received a DHCP request from device with MAC " + moduleMac + "\r\n"))
            << log.toStdString();
    }

    // What dhclient and dhcpcd hand their scripts (both by dhclient-script's names) once bound.
    void ExpectBoundLease() const {
        const QMap<QString, QString> v = VariablesOf("BOUND");
        const std::pair<const char*, const char*> expected[] = {
            {"new_ip_address", "192.168.77.10"},
            {"new_filename", "fw-1.5.bin"},
            {"new_dhcp_server_identifier", "192.168.77.1"},
            {"new_subnet_mask", "255.255.255.0"},
            {"new_routers", "192.168.77.254"},
            {"new_domain_name_servers", "192.168.77.53"},
            {"new_dhcp_lease_time", "172800"},
            {"new_dhcp_renewal_time", "86400"},
            {"new_dhcp_rebinding_time", "86400"},
            {"new_dhcp_message_type", "5"},
        };
        for (const auto& [name, value] : expected)
            EXPECT_EQ(v[name], value) << name << "\n" << Calls().toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<tessaly::test::ClientScript> script;
    QString moduleMac;
};

}  // namespace

TEST_F(DhcpRealClient, BusyboxUdhcpcGetsAnAddressAndTheBootFileByBroadcast) {
    const tessaly::test::UdhcpcLease lease = tessaly::test::RunUdhcpc(*peer, *script);
    ASSERT_EQ(lease.exitCode, 0) << lease.Describe().toStdString() << log.toStdString();
    EXPECT_EQ(tessaly::test::Destinations(lease), tessaly::test::kOfferAndAckBroadcast);
    const auto& v = lease.bound;
    EXPECT_EQ(v["ip"], "192.168.77.10") << Calls().toStdString();
    EXPECT_EQ(v["boot_file"], "fw-1.5.bin");
    EXPECT_EQ(v["siaddr"], "192.168.77.1");
    EXPECT_EQ(v["serverid"], "192.168.77.1");
    EXPECT_EQ(v["subnet"], "255.255.255.0");
    EXPECT_EQ(v["router"], "192.168.77.254");
    EXPECT_EQ(v["dns"], "192.168.77.53");
    EXPECT_EQ(v["lease"], "172800");
    EXPECT_EQ(v["opt58"], "00015180");  // 86,400 s
    EXPECT_EQ(v["opt59"], "00015180");
    EXPECT_EQ(v["opt53"], "05");
    ExpectOneLeaseForTheModule();
    EXPECT_TRUE(
        log.endsWith("Assigned IP 192.168.77.10 to device with MAC " + moduleMac + "\r\n\r\n"));
}

TEST_F(DhcpRealClient, IscDhclientGetsAnAddressAndTheBootFile) {
    // -d keeps it in the foreground once bound, so that it stays our child; it is ended once
    // its script has reported the lease.
    auto client =
        peer->Start({"dhclient", "-d", "-1", "-sf", script->Path(), "-pf", dir.filePath("pid"),
                     "-lf", dir.filePath("leases"), peer->peerInterface()});
    const bool bound = PumpEventsUntil([&] { return Calls().contains("BOUND"); }, 15000);
    client->kill();
    client->waitForFinished(3000);
    ASSERT_TRUE(bound) << client->readAll().toStdString() << Calls().toStdString();
    ExpectBoundLease();
    EXPECT_EQ(VariablesOf("BOUND")["new_next_server"], "192.168.77.1");
    ExpectOneLeaseForTheModule();
}

// dhcpcd puts the requested-address option before the message type in its REQUEST, so this
// also shows that the type is found wherever it stands. -1 ends it once it is bound.
TEST_F(DhcpRealClient, DhcpcdGetsAnAddressAndTheBootFile) {
    QByteArray out;
    // dhcpcd 9 ends by a signal among its privilege-separated processes, so its exit status
    // says nothing; what its script got does.
    // No ARP probe of the offered address and no link-local fallback: under load the probe alone
    // can outlast the time-out, and the test is about the DHCP exchange.
    RunClient({"dhcpcd", "-4", "-1", "-B", "--noarp", "--noipv4ll", "-t", "20", "-c",
               script->Path(), peer->peerInterface()},
              25000, &out);
    ASSERT_FALSE(VariablesOf("BOUND").isEmpty())
        << out.toStdString() << Calls().toStdString() << log.toStdString();
    ExpectBoundLease();
    ExpectOneLeaseForTheModule();
}

namespace {

// Modules that boot together: one busybox udhcpc per module, each on a macvlan of its own (its
// own MAC address) on the module side. Each client sends a single DISCOVER (-t 1): a server that
// serves one module at a time leaves all but the first without an offer.
class DhcpModulesTogether : public DhcpNetworkTest, public ::testing::WithParamInterface<int> {};

QString ModuleMac(int i) { return QString::asprintf("02:00:5e:77:%02x:%02x", i >> 8, i & 0xFF); }

}  // namespace

TEST_P(DhcpModulesTogether, EachGetsItsOwnAddressAtItsFirstDiscover) {
    const int modules = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bound = dir.filePath("bound");
    const QString script = dir.filePath("script");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One short append per call, whole even with all clients at once.
        f.write("#!/bin/sh\n[ \"$1\" = bound ] && echo \"$interface $ip $serverid\" >> '" +
                bound.toUtf8() + "'\nexit 0\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    for (int i = 1; i <= modules; ++i) {
        const QString link = QStringLiteral("mv%1").arg(i);
        ASSERT_EQ(peer->Run({"ip", "link", "add", "link", peer->peerInterface(), "name", link,
                             "address", ModuleMac(i), "type", "macvlan", "mode", "bridge"}),
                  0);
        ASSERT_EQ(peer->Run({"ip", "link", "set", link, "up"}), 0);
    }
    // Silent addresses: every offer waits for its ping check to time out.
    StartServer("192.168.77.10", "192.168.77.60", "fw.bin", std::make_unique<IcmpProbe>());

    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 1; i <= modules; ++i) {
        clients.push_back(peer->Start({"busybox", "udhcpc", "-i", QStringLiteral("mv%1").arg(i),
                                       "-f", "-q", "-n", "-t", "1", "-T", "4", "-s", script}));
    }
    const bool ended = PumpEventsUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto& c) { return c->state() == QProcess::NotRunning; });
        },
        30000);
    EXPECT_TRUE(ended);

    QFile f(bound);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "nobody bound\n" << log.toStdString();
    QMap<QString, QString> addressOf;  // interface -> address
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3) continue;
        EXPECT_EQ(fields[2], "192.168.77.1");
        addressOf.insert(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1]));
    }
    EXPECT_EQ(addressOf.size(), modules) << log.toStdString();
    const QStringList addresses = addressOf.values();
    EXPECT_EQ(QSet<QString>(addresses.begin(), addresses.end()).size(), addresses.size())
        << "an address went to two modules";

    // One row per module, with the address that module took.
    ASSERT_EQ(leases.Count(), modules);
    for (int row = 0; row < leases.Count(); ++row) {
        const QString mac = platform::FormatMac(leases.At(row).mac);
        const int module = mac.right(5).remove('-').toInt(nullptr, 16);
        EXPECT_EQ(mac, ModuleMac(module).toUpper().replace(':', '-'));
        EXPECT_EQ(addressOf.value(QStringLiteral("mv%1").arg(module)),
                  platform::FormatIPv4(leases.At(row).address))
            << mac.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(TwoThenThirtyTwo, DhcpModulesTogether, ::testing::Values(2, 32));

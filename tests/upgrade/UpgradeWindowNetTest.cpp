#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "platform/PrivilegedSockets.h"
#include "platform/UdpSocket.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/RealDhcpClient.h"
#include "tests/support/StagedHelper.h"
#include "tests/upgrade/SlowTftpClient.h"
#include "tests/upgrade/UpgradeTestSupport.h"
#include "upgrade/IpAddressField.h"
#include "upgrade/UpgradeTemplate.h"
#include "upgrade/history/UpgradeHistory.h"
#include "upgrade/request/UpgradeRequest.h"
#include "upgrade/request/UpgradeRequestProtocol.h"
#include "upgrade/tftp/TftpProtocol.h"
#include "widgets/ReportCtrl.h"

using namespace upgrade_template;
using tessaly::test::PumpEventsUntil;
using tessaly::test::RunCommand;
using upgrade_test::Fetch;
using upgrade_test::SlowTftpClient;
using upgrade_test::UpgradeWindowFixture;

namespace {

// Stands in for a module's port 25124: keeps every datagram with its sender's port.
class RequestCatcher : public platform::UdpSocket {
public:
    std::vector<QByteArray> datagrams;
    std::vector<uint16_t> senderPorts;

protected:
    void OnReceive(int) override {
        char buffer[2000];
        uint16_t port = 0;
        const int n = ReceiveFrom(buffer, sizeof buffer, nullptr, &port);
        if (n < 0) return;
        datagrams.emplace_back(buffer, n);
        senderPorts.push_back(port);
    }
};

// Drops CAP_NET_RAW from this thread's effective set for a while.
class WithoutRawSockets {
public:
    WithoutRawSockets() {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        ::syscall(SYS_capset, &m_header, lowered);
    }
    ~WithoutRawSockets() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};

// This thread acts as user nobody in no group, as a technician outside the group tessaly would;
// its saved identity stays root's, to come back to.
class AsNobodyInNoGroup {
public:
    AsNobodyInNoGroup() {
        const int count = ::getgroups(static_cast<int>(std::size(m_groups)), m_groups);
        m_groupCount = count < 0 ? 0 : count;
        const long nobody = tessaly::test::StagedHelper::kNobody, keep = -1;
        ::syscall(SYS_setgroups, 0, nullptr);
        ::syscall(SYS_setresgid, nobody, nobody, keep);
        ::syscall(SYS_setresuid, nobody, nobody, keep);
    }
    ~AsNobodyInNoGroup() {
        ::syscall(SYS_setresuid, 0L, 0L, -1L);
        ::syscall(SYS_setresgid, 0L, 0L, -1L);
        ::syscall(SYS_setgroups, m_groupCount, m_groups);
    }

private:
    gid_t m_groups[64]{};
    int m_groupCount = 0;
};

// Notes each change of a widget's enabled state as it happens, with what `probe` says then.
class EnabledChanges : public QObject {
public:
    EnabledChanges(QWidget* watched, std::function<bool()> probe) : m_probe(std::move(probe)) {
        watched->installEventFilter(this);
    }
    std::vector<std::pair<bool, bool>> changes;  // (enabled, probe)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            changes.emplace_back(static_cast<QWidget*>(watched)->isEnabled(), m_probe());
        return false;
    }

private:
    std::function<bool()> m_probe;
};

void Press(Upgrade& w) { QTest::mouseClick(w.Control(kUpgradeFirmwareButton), Qt::LeftButton); }

}  // namespace

using UpgradeWindowNet = UpgradeWindowFixture;

TEST_F(UpgradeWindowNet, DeviceModeStartStopStartSendsTwoIdenticalRequests) {
    TESSALY_REQUIRE_NETNS();
    UseImage("fw.bin", QByteArray(1000, 'i'));
    RequestCatcher module;
    ASSERT_TRUE(module.Create("127.0.0.1", upgrade_request::kModulePort));
    auto w = Open(false, "127.0.0.1");

    Press(*w);
    ASSERT_TRUE(w->TftpRunning()) << w->LogText().toStdString();
    EXPECT_FALSE(w->DhcpRunning());
    EXPECT_EQ(static_cast<QPushButton*>(w->Control(kUpgradeFirmwareButton))->text(), "Stop");
    EXPECT_TRUE(
        w->LogText().contains("TFTP server @ 127.0.0.1 is running on UDP port 69 successfully.\n"));
    ASSERT_TRUE(PumpEventsUntil([&] { return module.datagrams.size() == 1; }, 2000));

    Press(*w);
    EXPECT_FALSE(w->TftpRunning());
    EXPECT_TRUE(w->LogText().endsWith("TFTP server stoped.\n"));
    Press(*w);
    ASSERT_TRUE(PumpEventsUntil([&] { return module.datagrams.size() == 2; }, 2000));
    EXPECT_EQ(module.datagrams[0], module.datagrams[1]);
    EXPECT_EQ(module.senderPorts[0], upgrade_request::kCommandLocalPort);
    EXPECT_EQ(module.senderPorts[1], upgrade_request::kCommandLocalPort);

    const auto request = upgrade_request::ParseUpgradeRequest(module.datagrams[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->deviceName, "Brevon-7");
    EXPECT_EQ(request->hostAddress, 0x7F000001u);
    EXPECT_EQ(request->imageFile, "fw.bin");
    EXPECT_TRUE(messages.empty());
}

TEST_F(UpgradeWindowNet, TakenTftpPortIsReportedWithItsReasonAndDhcpTogglesAlone) {
    TESSALY_REQUIRE_NETNS();
    UseImage("fw.bin", "x");
    platform::UdpSocket squatter;
    ASSERT_TRUE(squatter.Create("127.0.0.1", 69));
    auto w = Open(true, "127.0.0.1");

    Press(*w);
    EXPECT_TRUE(w->DhcpRunning());
    EXPECT_FALSE(w->TftpRunning());
    ASSERT_EQ(messages.size(), 1u);
    // The port, the address and the system's reason.
    EXPECT_EQ(messages[0].text,
              "Failed to create TFTP socket!\n\nUDP port 69: bind 127.0.0.1: "
              "Address already in use (another program holds the port)");
    EXPECT_TRUE(
        w->LogText().contains("DHCP server @ 127.0.0.1 is running on UDP port 67 successfully.\n"));
    EXPECT_TRUE(w->LogText().contains("UDP port 69")) << w->LogText().toStdString();
    EXPECT_EQ(static_cast<QPushButton*>(w->Control(kUpgradeFirmwareButton))->text(),
              "Upgrade Firmware");

    squatter.Close();
    Press(*w);  // stops DHCP, and now TFTP starts
    EXPECT_FALSE(w->DhcpRunning());
    EXPECT_TRUE(w->TftpRunning());
    EXPECT_TRUE(w->LogText().contains("DFCP server stoped.\nTFTP server @ 127.0.0.1 is running"));
}

TEST_F(UpgradeWindowNet, TakenDhcpPortIsLoggedAndTftpStillStarts) {
    TESSALY_REQUIRE_NETNS();
    UseImage("fw.bin", "x");
    platform::UdpSocket squatter;
    ASSERT_TRUE(squatter.Create("0.0.0.0", 67));
    auto w = Open(true, "127.0.0.1");
    Press(*w);
    EXPECT_FALSE(w->DhcpRunning());
    EXPECT_TRUE(w->TftpRunning());
    EXPECT_TRUE(w->LogText().contains("UDP port 67")) << w->LogText().toStdString();
    EXPECT_TRUE(messages.empty());
}

TEST_F(UpgradeWindowNet, ImageDeletedWhileServersRunKeepsThemRunning) {
    TESSALY_REQUIRE_NETNS();
    const QString image = UseImage("fw.bin", "x");
    auto w = Open(true, "127.0.0.1");
    Press(*w);
    ASSERT_TRUE(w->TftpRunning() && w->DhcpRunning());
    QFile::remove(image);
    Press(*w);
    EXPECT_EQ(MessageTexts(),
              QStringList{"File is not found!\n\n" + image + "\nNo such file or directory"});
    EXPECT_TRUE(w->TftpRunning() && w->DhcpRunning());
}

// A real client fetches the image over loopback; the window shows the transfer, then stops the
// servers a second after the last block, and a press in that second stops them at once.
TEST_F(UpgradeWindowNet, RealClientFetchThenDeferredStop) {
    TESSALY_REQUIRE_NETNS();
    QByteArray image(5000, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    UseImage("fw.bin", image);
    const QString history = upgrade_history::HistoryFilePath();
    QFile::remove(history);
    auto w = Open(true, "127.0.0.1");
    Press(*w);
    ASSERT_TRUE(w->TftpRunning());
    const QString sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(PumpEventsUntil([&] { return w->LogText().contains("SHA-256"); }, 5000));
    EXPECT_TRUE(w->LogText().contains("Image fw.bin: 5000 bytes, SHA-256 " + sha256 + "\n"))
        << w->LogText().toStdString();

    const QString fetched = dir.filePath("fetched.bin");
    QProcess client;
    // The buttons go off at the first block, while the window shows the transfer, and come back
    // at the finish.
    const EnabledChanges button(w->Control(kUpgradeFirmwareButton), [&] { return w->Upgrading(); });
    client.start("curl", {"-s", "--tftp-no-options", "-o", fetched, "tftp://127.0.0.1/fw.bin"});
    // The finish notice is queued behind the log line of the last block: wait for both.
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return w->LogText().contains("Read session is completed successfully.") &&
                   button.changes.size() >= 2;
        },
        10000))
        << w->LogText().toStdString();
    EXPECT_EQ(button.changes, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
    EXPECT_TRUE(PumpEventsUntil([&] { return client.state() == QProcess::NotRunning; }, 5000));
    QFile out(fetched);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), image);
    EXPECT_FALSE(w->Upgrading());
    EXPECT_TRUE(w->DeferredStopPending());

    Press(*w);  // in the second before the deferred stop: the servers stop now
    EXPECT_FALSE(w->TftpRunning() || w->DhcpRunning());
    EXPECT_TRUE(w->LogText().endsWith("DFCP server stoped.\nTFTP server stoped.\n"));
    ASSERT_TRUE(PumpEventsUntil([&] { return !w->DeferredStopPending(); }, 3000));
    EXPECT_TRUE(w->LogText().endsWith("TFTP server stoped.\nTFTP server stoped.\n"));

    // The transfer is in the history: the client, the image and all of its bytes.
    QFile file(history);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << history.toStdString();
    const QJsonArray records =
        QJsonDocument::fromJson(upgrade_history::HistoryAsJson(file.readAll())).array();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject record = records[0].toObject();
    EXPECT_EQ(record["client"].toString(), "127.0.0.1");
    EXPECT_EQ(record["image"].toString(), "fw.bin");
    EXPECT_EQ(record["sha256"].toString(), sha256);
    EXPECT_EQ(record["result"].toString(), "completed");
    EXPECT_EQ(record["bytes"].toInteger(), 5000);
}

TEST_F(UpgradeWindowNet, StartInTheSecondAfterAFinishIsNotUndoneByTheDeferredStop) {
    TESSALY_REQUIRE_NETNS();
    UseImage("fw.bin", "x");
    auto w = Open(true, "127.0.0.1");
    Press(*w);
    ASSERT_TRUE(w->TftpRunning() && w->DhcpRunning());
    w->OnTransferBlock();
    w->OnTransferFinished();
    Press(*w);  // stop
    Press(*w);  // start again at once
    ASSERT_TRUE(w->TftpRunning() && w->DhcpRunning());
    EXPECT_FALSE(w->DeferredStopPending());
    ASSERT_TRUE(upgrade_test::PumpPastADeferredStopArmedBefore());
    EXPECT_TRUE(w->TftpRunning() && w->DhcpRunning());
    EXPECT_TRUE(
        w->LogText().endsWith("TFTP server @ 127.0.0.1 is running on UDP port 69 successfully.\n"
                              "Image fw.bin: 1 bytes, SHA-256 "
                              "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881\n"))
        << w->LogText().toStdString();
}

TEST_F(UpgradeWindowNet, DeferredStopWaitsForASessionThatBeganWithinTheSecond) {
    TESSALY_REQUIRE_NETNS();
    QByteArray image(700, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13);
    UseImage("fw.bin", image);
    auto w = Open(true, "127.0.0.1");
    Press(*w);
    ASSERT_TRUE(w->TftpRunning());

    SlowTftpClient first, second;
    ASSERT_EQ(Fetch(first), image);
    ASSERT_TRUE(PumpEventsUntil([&] { return w->DeferredStopPending() && !w->Upgrading(); }, 3000));
    // A second module starts within the second and is slow past its end.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Fetch(second, 1500), image);
    EXPECT_TRUE(w->TftpRunning()) << "the session was cut";
    ASSERT_TRUE(PumpEventsUntil([&] { return !w->Upgrading(); }, 3000));
    const qint64 finished = clock.elapsed();
    for (int id : {kUpgradeFirmwareButton, kSelectFileButton, kTogglePanelButton})
        EXPECT_TRUE(w->Control(id)->isEnabled()) << id;

    // One second after the second session, as after the first.
    ASSERT_TRUE(PumpEventsUntil([&] { return !w->TftpRunning(); }, 3000));
    EXPECT_GE(clock.elapsed() - finished, 900);
    EXPECT_FALSE(w->DhcpRunning());
    EXPECT_TRUE(w->LogText().endsWith("TFTP server stoped.\nDHCP server stoped.\n"))
        << w->LogText().toStdString();
}

// The server answers a hidden name or a symbolic link with "File is not found!"; an image the
// user picked must not start servers that would only refuse it.
TEST_F(UpgradeWindowNet, AHiddenOrLinkedImageIsRefusedBeforeAnythingStarts) {
    TESSALY_REQUIRE_NETNS();  // should the check fail, the servers would start
    UseImage("fw.bin", "x");
    ASSERT_TRUE(QFile::link(dir.filePath("fw.bin"), dir.filePath("link.bin")));
    ASSERT_TRUE(QFile::copy(dir.filePath("fw.bin"), dir.filePath(".fw.bin")));
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {{".fw.bin", "hidden file"}, {"link.bin", "symbolic link"}};
    for (const auto& c : cases) {
        for (bool noDevice : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (noDevice ? " DHCP and TFTP mode" : " device mode"));
            platform::WriteIniString(platform::SettingsFile(), "File", "File", c.file);
            messages.clear();
            auto w = Open(noDevice, "127.0.0.1");
            Press(*w);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].text.contains(c.reason)) << messages[0].text.toStdString();
            EXPECT_FALSE(w->TftpRunning());
            EXPECT_FALSE(w->DhcpRunning());
        }
    }
}

TEST_F(UpgradeWindowNet, MissingPingCheckIsLoggedWhenTheDhcpServerStarts) {
    TESSALY_REQUIRE_NETNS();
    UseImage("fw.bin", "x");
    auto w = Open(true, "127.0.0.1");
    // No ping group (the default) and no CAP_NET_RAW on this thread: no echo can go out.
    ASSERT_EQ(RunCommand({"sysctl", "-qw", "net.ipv4.ping_group_range=1 0"}), 0);
    {
        WithoutRawSockets unprivileged;
        Press(*w);
    }
    RunCommand({"sysctl", "-qw", "net.ipv4.ping_group_range=0 2147483647"});
    ASSERT_TRUE(w->DhcpRunning());
    EXPECT_EQ(w->LogText().count("addresses are handed out without the ping check: ICMP echo: "),
              1)
        << w->LogText().toStdString();
    // The helper hands out no raw socket, so the line names the fix a user can apply.
    EXPECT_TRUE(w->LogText().contains("to ping: sudo sysctl -w net.ipv4.ping_group_range=\""))
        << w->LogText().toStdString();
}

// Each server that cannot start because the user is not in the group says so in a message box,
// with the fix, in one line.
TEST_F(UpgradeWindowNet, AUserOutsideTheGroupIsToldHowToJoinIt) {
    TESSALY_REQUIRE_NETNS();
    const tessaly::test::StagedHelper staged;
    if (!staged.ok()) GTEST_SKIP() << staged.error().toStdString();
    platform::SetSocketHelperPathForTests(staged.Helper());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    UseImage("fw.bin", "x");
    auto w = Open(true, "127.0.0.1");
    {
        AsNobodyInNoGroup technician;
        Press(*w);
    }
    platform::SetSocketHelperPathForTests({});
    EXPECT_FALSE(w->DhcpRunning());
    EXPECT_FALSE(w->TftpRunning());
    const QString join =
        "only members of the group tessaly may start the servers: add yourself to the group "
        "tessaly: sudo usermod -aG tessaly $USER, then log in again";
    EXPECT_EQ(MessageTexts(), QStringList({"UDP port 67: " + join, "UDP port 69: " + join}));
}

TEST_F(UpgradeWindowNet, TakenCommandPortIsLoggedAtEveryStart) {
    TESSALY_REQUIRE_NETNS();
    UseImage("fw.bin", "x");
    platform::UdpSocket squatter;
    ASSERT_TRUE(squatter.Create("127.0.0.1", upgrade_request::kCommandLocalPort));
    auto w = Open(false, "127.0.0.1");
    Press(*w);
    EXPECT_TRUE(w->TftpRunning());
    EXPECT_TRUE(w->LogText().contains("Upgrade request to 127.0.0.1 not sent: UDP port 25125"))
        << w->LogText().toStdString();
    Press(*w);
    Press(*w);
    EXPECT_EQ(w->LogText().count("Upgrade request to 127.0.0.1 not sent"), 2);
}

// What the IP panel holds is what a real client gets: typed into the fields, then served.
TEST_F(UpgradeWindowNet, IpPanelValuesReachARealClientByBroadcast) {
    TESSALY_REQUIRE_NETNS();
    tessaly::test::PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    UseImage("fw.bin", "x");
    auto w = Open(true, "192.168.77.1");
    QTest::mouseClick(w->Control(kTogglePanelButton), Qt::LeftButton);
    const std::pair<int, const char*> typed[] = {
        {kStartIp, "192.168.77.30"}, {kEndIp, "192.168.77.40"},     {kServerIp, "192.168.77.9"},
        {kGatewayIp, "192.168.77.254"}, {kMaskIp, "255.255.254.0"}, {kDnsIp, "192.168.77.53"},
    };
    for (const auto& [id, text] : typed) {
        auto* field = static_cast<IpAddressField*>(w->Control(id));
        field->selectAll();
        QTest::keyClicks(field, text);
        ASSERT_EQ(field->text(), text);
    }
    Press(*w);
    ASSERT_TRUE(w->DhcpRunning()) << w->LogText().toStdString();

    const tessaly::test::ClientScript script(dir.path());
    const tessaly::test::UdhcpcLease lease = tessaly::test::RunUdhcpc(peer, script);
    ASSERT_EQ(lease.exitCode, 0) << lease.Describe().toStdString() << w->LogText().toStdString();
    // siaddr is the panel's server field, apart from the address the server listens on.
    const tessaly::test::LeaseVariables expected{
        {"ip", "192.168.77.30"},     {"siaddr", "192.168.77.9"},   {"serverid", "192.168.77.1"},
        {"subnet", "255.255.254.0"}, {"router", "192.168.77.254"}, {"dns", "192.168.77.53"},
        {"boot_file", "fw.bin"}};
    EXPECT_EQ(tessaly::test::Picked(lease, expected), expected) << script.Calls().toStdString();
    EXPECT_EQ(tessaly::test::Destinations(lease), tessaly::test::kOfferAndAckBroadcast);
    ASSERT_EQ(w->LeaseList().RowCount(), 1);
    EXPECT_EQ(w->LeaseList().CellText(0, 0), "192.168.77.30");
    EXPECT_EQ(w->LeaseList().CellText(0, 1), tessaly::test::PeerMac(peer));
}

// In device mode only the module's own fetch of the image is its upgrade: another file from the
// module's address is logged and leaves the servers running. A read request from any other
// address is not served at all, so that it cannot hold the session: the log says so once.
TEST_F(UpgradeWindowNet, DeviceModeCountsOnlyTheImageFetchedByTheModule) {
    TESSALY_REQUIRE_NETNS();
    const QByteArray image(700, 'i');
    UseImage("fw.bin", image);
    WriteFile("other.bin", QByteArray(700, 'o'));
    auto w = Open(false, "127.0.0.1");  // the module is 127.0.0.1
    Press(*w);
    ASSERT_TRUE(w->TftpRunning());
    const auto notice = [&] { return static_cast<QLabel*>(w->Control(kNoticeStatic))->text(); };

    const struct {
        const char* name;
        const char* from;
        QByteArray file;
        const char* logged;
    } strangers[] = {
        {"another file from the module", "127.0.0.1", "other.bin",
         "Not counted as the upgrade: 127.0.0.1 fetched \"other.bin\", not the image \"fw.bin\".\n"},
    };
    for (const auto& c : strangers) {
        SCOPED_TRACE(c.name);
        SlowTftpClient client(c.from);
        ASSERT_EQ(Fetch(client, 0, c.file).size(), 700);
        ASSERT_TRUE(PumpEventsUntil([&] { return w->LogText().contains(c.logged); }, 3000))
            << w->LogText().toStdString();
        ASSERT_TRUE(upgrade_test::PumpPastADeferredStopArmedBefore());
        EXPECT_TRUE(w->TftpRunning());
        EXPECT_FALSE(w->DeferredStopPending());
        EXPECT_TRUE(notice().isEmpty()) << notice().toStdString();
        EXPECT_FALSE(w->Upgrading());
        EXPECT_TRUE(w->Control(kUpgradeFirmwareButton)->isEnabled());
    }

    SlowTftpClient stranger("127.0.0.2");
    for (int i = 0; i < 3; ++i) stranger.Request("fw.bin");
    EXPECT_FALSE(stranger.Data(1, 500)) << "a request from another address was served";
    EXPECT_EQ(w->LogText().count("Ignored a Read request from 127.0.0.2: not a module being "
                                 "upgraded.\n"),
              1)
        << w->LogText().toStdString();
    EXPECT_FALSE(w->LogText().contains("Received a Read request from 127.0.0.2"));

    SlowTftpClient module("127.0.0.1");
    ASSERT_EQ(Fetch(module), image);
    ASSERT_TRUE(PumpEventsUntil([&] { return !w->TftpRunning(); }, 3000));
    EXPECT_EQ(notice(), "Update Finished.Press reset button on back of Brevon Module to complete!");
}

// With no module ticked, any module's fetch of the image is the upgrade, and only of the image.
TEST_F(UpgradeWindowNet, DhcpModeCountsAnyFetchOfTheImageOnly) {
    TESSALY_REQUIRE_NETNS();
    UseImage("fw.bin", QByteArray(700, 'i'));
    WriteFile("other.bin", QByteArray(700, 'o'));
    auto w = Open(true, "127.0.0.1");
    Press(*w);
    ASSERT_TRUE(w->TftpRunning() && w->DhcpRunning());

    SlowTftpClient module("127.0.0.2");
    ASSERT_EQ(Fetch(module, 0, "other.bin").size(), 700);
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return w->LogText().contains("Not counted as the upgrade: 127.0.0.2 fetched "
                                         "\"other.bin\", not the image \"fw.bin\".\n");
        },
        3000))
        << w->LogText().toStdString();
    EXPECT_FALSE(w->DeferredStopPending());

    ASSERT_EQ(Fetch(module).size(), 700);
    ASSERT_TRUE(PumpEventsUntil([&] { return !w->TftpRunning(); }, 3000));
    EXPECT_FALSE(w->DhcpRunning());
    EXPECT_EQ(static_cast<QLabel*>(w->Control(kNoticeStatic))->text(),
              "Update Finished.Press reset button on back of Brevon Module to complete!");
}

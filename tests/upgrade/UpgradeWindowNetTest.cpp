#include <QCryptographicHash>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "tests/support/NetNamespace.h"
#include "tests/upgrade/UpgradeTestSupport.h"
#include "upgrade/UpgradeTemplate.h"
#include "upgrade/request/UpgradeRequest.h"
#include "upgrade/request/UpgradeRequestProtocol.h"

using namespace upgrade_template;
using tessaly::test::PumpEventsUntil;
using tessaly::test::RunCommand;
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
    EXPECT_EQ(MessageTexts(), QStringList{"Failed to create TFTP socket!"});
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
    EXPECT_EQ(MessageTexts(), QStringList{"File is not found!"});
    EXPECT_TRUE(w->TftpRunning() && w->DhcpRunning());
}

// A real client fetches the image over loopback; the window shows the transfer, then stops the
// servers a second after the last block, and a press in that second stops them at once.
TEST_F(UpgradeWindowNet, RealClientFetchThenDeferredStop) {
    TESSALY_REQUIRE_NETNS();
    QByteArray image(5000, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    UseImage("fw.bin", image);
    auto w = Open(true, "127.0.0.1");
    Press(*w);
    ASSERT_TRUE(w->TftpRunning());

    const QString fetched = dir.filePath("fetched.bin");
    QProcess client;
    client.start("curl", {"-s", "--tftp-no-options", "-o", fetched, "tftp://127.0.0.1/fw.bin"});
    bool sawUpgrading = false;
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            sawUpgrading = sawUpgrading || w->Upgrading();
            return w->LogText().contains("Read session is completed successfully.");
        },
        10000))
        << w->LogText().toStdString();
    EXPECT_TRUE(sawUpgrading || w->LogText().contains("Received a Read request"));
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
    QTest::qWait(1300);
    EXPECT_TRUE(w->TftpRunning() && w->DhcpRunning());
    EXPECT_TRUE(
        w->LogText().endsWith("TFTP server @ 127.0.0.1 is running on UDP port 69 successfully.\n"));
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

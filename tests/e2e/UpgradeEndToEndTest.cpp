// A technician's whole upgrade, in private namespaces: the PC side runs the real windows
// offscreen, the module side runs simulated modules or real DHCP and TFTP clients.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/CLumoApp.h"
#include "discovery/CLumoDlg.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/SettingsFolder.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/Upgrade.h"
#include "upgrade/UpgradeOpener.h"
#include "upgrade/UpgradeTemplate.h"
#include "widgets/ReportCtrl.h"

using namespace upgrade_template;
using tessaly::test::PeerNamespace;
using tessaly::test::PumpEventsUntil;

namespace {

// The notice the upgrade window shows when the module has fetched the whole image.
constexpr char kFinished[] =
    "Update Finished.Press reset button on back of Brevon Module to complete!";

// The main window opening the upgrade window as start-up has it do, for the host address the
// test chose.
class TestMainWindow : public CLumoDlg {
public:
    // Built with the application's host address, an empty second argument and OpenUpgradeWindow as
    // opener, so OnUpgrade opens the real Upgrade window as the application does.
    TestMainWindow() : CLumoDlg(theApp().m_strHostIp, {}, &OpenUpgradeWindow) {}

protected:
    // Left empty so that OnInitDialog does not stop on a dialog asking for the host address.
    void RunHostAddressDialog() override {}  // the test set the host address
};

// Collects a process's output while the event loop runs.
struct Output {
    // Not owned: the process stays owned by whatever Start returned.
    QProcess* process;
    QByteArray text;
    // Reads standard output and standard error one after the other and appends both, so text keeps
    // all output seen so far.
    const QByteArray& Read() {
        text += process->readAllStandardOutput();
        text += process->readAllStandardError();
        return text;
    }
    // Has reads first, so each check sees output that arrived while events were pumped.
    bool Has(const char* what) { return Read().contains(what); }
};

QString LabelText(const Upgrade& w, int id) { return static_cast<QLabel*>(w.Control(id))->text(); }

class UpgradeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(dir.path());
        platform::SetSettingsFolder(dir.path());
        previousState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
        platform::SetMessageHandler([this](const platform::MessageRequest& r) {
            messages << r.text;
            return platform::MessageAnswer::Ok;
        });
        theApp().m_strHostIp = QStringLiteral("192.168.77.1");

        image.resize(20000);
        // Random content, so an image with blocks swapped or repeated cannot match the digest by
        // chance.
        for (char& c : image) c = static_cast<char>(QRandomGenerator::global()->generate());
        QDir(dir.path()).mkdir("images");
        QFile file(dir.filePath("images/fw.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
        file.close();
        platform::WriteIniString(platform::SettingsFile(), "Path", "Path", dir.filePath("images"));
        platform::WriteIniString(platform::SettingsFile(), "File", "File", "fw.bin");
        // Kept as hex to compare with the sha256 line that modules print.
        imageDigest = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    }
    void TearDown() override {
        platform::SetMessageHandler({});
        QDir::setCurrent(previousCurrent);
        qputenv("XDG_STATE_HOME", previousState);
    }

    // Runs `drive` on the upgrade window once the main window's Upgrade button opened it.
    void WithUpgradeWindow(CLumoDlg& main, const std::function<void(Upgrade&)>& drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            Upgrade* window = main.findChild<Upgrade*>();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(window->isVisible());
            drive(*window);
            driven = true;
            if (window->isVisible()) window->OnExit();
        });
        main.OnUpgrade();  // modal: returns when the window has ended
        EXPECT_TRUE(driven);
        // The window must be destroyed when it closes, not only hidden.
        EXPECT_EQ(main.findChild<Upgrade*>(), nullptr);  // destroyed when it closed
    }

    QString modsim = TESSALY_BUILD_PATH("tools/modsim/tessaly-modsim");
    QTemporaryDir dir;
    QString previousCurrent;
    QByteArray previousState;  // the test program's own state folder
    QStringList messages;
    QByteArray image;
    QByteArray imageDigest;
};

}  // namespace

TEST_F(UpgradeEndToEnd, DeviceModeSearchCheckUpgradeAndFetch) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    // One address on the peer interface for each of the three simulated modules.
    for (const char* address : {"192.168.77.100/24", "192.168.77.101/24", "192.168.77.102/24"})
        ASSERT_EQ(peer.Run({"ip", "addr", "add", address, "dev", peer.peerInterface()}), 0);
    // Three modules from .100 up, named after the E2E-%n pattern; later the test expects the one
    // at .101 to report the name E2E-2.
    auto modules =
        peer.Start({modsim, "--count", "3", "--ip", "192.168.77.100", "--name", "E2E-%n"});
    Output out{modules.get(), {}};
    ASSERT_TRUE(PumpEventsUntil([&] { return out.Has("listening for upgrade requests"); }, 5000))
        << out.text.toStdString();

    TestMainWindow main;
    main.show();
    main.OnInitDialog();
    main.OnSearch();
    // Searching turns false when the search has ended.
    ASSERT_TRUE(PumpEventsUntil([&] { return !main.Searching(); }, 10000));
    QTableWidget* table = main.DeviceTable();
    ASSERT_EQ(table->rowCount(), 3);
    int row = -1;
    // Column 5 holds the IP address; the order of rows is not assumed, so the row for .101 is
    // looked up.
    for (int r = 0; r < 3; ++r)
        if (table->item(r, 5)->text() == "192.168.77.101") row = r;
    ASSERT_GE(row, 0);
    table->item(row, 0)->setCheckState(Qt::Checked);
    // Checking the next row as well makes two checked rows, which must raise the one-device
    // message and open nothing.
    table->item((row + 1) % 3, 0)->setCheckState(Qt::Checked);
    main.OnUpgrade();  // two checked: nothing opens
    EXPECT_EQ(messages, QStringList{"Please set ONE device server each time !!"});
    messages.clear();
    // Unchecking the extra row leaves only .101 checked for the real opening.
    table->item((row + 1) % 3, 0)->setCheckState(Qt::Unchecked);

    WithUpgradeWindow(main, [&](Upgrade& w) {
        EXPECT_TRUE(LabelText(w, kInfoStatic).contains("Device IP:192.168.77.101"));
        // In device mode the click starts TFTP only; no DHCP server runs.
        QTest::mouseClick(w.Control(kUpgradeFirmwareButton), Qt::LeftButton);
        ASSERT_TRUE(w.TftpRunning()) << w.LogText().toStdString();
        EXPECT_FALSE(w.DhcpRunning());
        ASSERT_TRUE(
            PumpEventsUntil([&] { return LabelText(w, kNoticeStatic) == kFinished; }, 20000))
            << w.LogText().toStdString() << out.Read().toStdString();
        // The TFTP server is still running just after the finished notice; the next check waits
        // for the stop that follows.
        EXPECT_TRUE(w.TftpRunning());  // until the deferred stop
        ASSERT_TRUE(PumpEventsUntil([&] { return !w.TftpRunning(); }, 3000));
        EXPECT_TRUE(
            w.LogText().endsWith("Read session is completed successfully.\nTFTP server stoped.\n"))
            << w.LogText().toStdString();
    });
    // The module's report comes after the window has closed, so the test waits for it here.
    ASSERT_TRUE(PumpEventsUntil([&] { return out.Has("sha256"); }, 5000)) << out.text.toStdString();
    EXPECT_TRUE(out.Read().contains("name \"E2E-2\"")) << out.text.toStdString();
    EXPECT_TRUE(out.Read().contains("fetched \"fw.bin\" from 192.168.77.1: 20000 bytes"))
        << out.text.toStdString();
    EXPECT_TRUE(out.Read().contains("sha256 " + imageDigest)) << out.text.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

// No device is checked, so the window opens without a device and the click starts both the DHCP
// and TFTP servers.
TEST_F(UpgradeEndToEnd, DhcpModeServesABootingModuleAndKeepsItsLease) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    TestMainWindow main;
    main.show();
    main.OnInitDialog();

    WithUpgradeWindow(main, [&](Upgrade& w) {
        EXPECT_TRUE(LabelText(w, kInfoStatic).startsWith("You did not select a device"));
        QTest::mouseClick(w.Control(kUpgradeFirmwareButton), Qt::LeftButton);
        ASSERT_TRUE(w.DhcpRunning() && w.TftpRunning()) << w.LogText().toStdString();
        // A simulated module that neither answers searches nor takes upgrade requests; it only
        // boots by DHCP on the peer interface with a fixed MAC.
        auto module =
            peer.Start({modsim, "--no-search", "--no-upgrade", "--boot", "--boot-interface",
                        peer.peerInterface(), "--mac", "02-00-00-00-00-42"});
        Output out{module.get(), {}};
        ASSERT_TRUE(
            PumpEventsUntil([&] { return LabelText(w, kNoticeStatic) == kFinished; }, 30000))
            << w.LogText().toStdString() << out.Read().toStdString();
        ASSERT_TRUE(PumpEventsUntil([&] { return !w.TftpRunning() && !w.DhcpRunning(); }, 3000));
        EXPECT_TRUE(w.LogText().endsWith("TFTP server stoped.\nDHCP server stoped.\n"))
            << w.LogText().toStdString();
        EXPECT_TRUE(
            w.LogText().contains("Received a DHCP request from device with MAC 02-00-00-00-00-42"));
        // Column 0 of the lease list holds the address and column 1 the MAC.
        ASSERT_EQ(w.LeaseList().RowCount(), 1);
        EXPECT_EQ(w.LeaseList().CellText(0, 1), "02-00-00-00-00-42");
        // The pool starts at 192.168.77.2, but addresses ending in .0 to .9 are never handed out.
        EXPECT_EQ(w.LeaseList().CellText(0, 0), "192.168.77.10");
        ASSERT_TRUE(PumpEventsUntil([&] { return module->state() == QProcess::NotRunning; }, 5000));
        EXPECT_TRUE(out.Read().contains("boot file \"fw.bin\"")) << out.text.toStdString();
        EXPECT_TRUE(out.Read().contains("sha256 " + imageDigest)) << out.text.toStdString();
    });
    // The lease is stored under the state folder set in SetUp, as the address and MAC each
    // followed by a dollar sign.
    QFile leases(dir.filePath("state/Tessaly/dhcp.dat"));
    ASSERT_TRUE(leases.open(QIODevice::ReadOnly));
    EXPECT_EQ(leases.readAll(), "192.168.77.10$02-00-00-00-00-42$");

    // The next opening shows the lease, and the pool keeps its address for its module: a
    // second module, booting by BOOTP, gets the next one.
    WithUpgradeWindow(main, [&](Upgrade& w) {
        ASSERT_EQ(w.LeaseList().RowCount(), 1);
        EXPECT_EQ(w.LeaseList().CellText(0, 0), "192.168.77.10");
        QTest::mouseClick(w.Control(kUpgradeFirmwareButton), Qt::LeftButton);
        auto module =
            peer.Start({modsim, "--no-search", "--no-upgrade", "--bootp", "--boot-interface",
                        peer.peerInterface(), "--mac", "02-00-00-00-00-43"});
        Output out{module.get(), {}};
        // The end of TFTP service stands for the end of this boot, as the window stops the server
        // after a finished transfer.
        ASSERT_TRUE(PumpEventsUntil([&] { return !w.TftpRunning(); }, 30000))
            << w.LogText().toStdString() << out.Read().toStdString();
        EXPECT_TRUE(w.LogText().contains(
            "Received a BOOTP request from device with MAC 02-00-00-00-00-43"));
        ASSERT_EQ(w.LeaseList().RowCount(), 2);
        // The second module gets .11, because .10 stays with the first MAC.
        EXPECT_EQ(w.LeaseList().CellText(1, 0), "192.168.77.11");
        ASSERT_TRUE(PumpEventsUntil([&] { return module->state() == QProcess::NotRunning; }, 5000));
        // Exit code 0 is taken as the simulator's own report of a good boot.
        EXPECT_EQ(module->exitCode(), 0) << out.Read().toStdString();
    });
}

TEST_F(UpgradeEndToEnd, DhcpModeServesUdhcpcAndARealTftpClient) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    // udhcpc runs this script with "bound" once it holds a lease; the script prints one line with
    // the leased address, the server address and the boot file it was given.
    const QString script = dir.filePath("udhcpc.sh");
    QFile scriptFile(script);
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write(
        "#!/bin/sh\n[ \"$1\" = bound ] && echo \"lease ip=$ip siaddr=$siaddr "
        "boot_file=$boot_file\"\nexit 0\n");
    scriptFile.close();
    scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString fetched = dir.filePath("fetched.bin");

    TestMainWindow main;
    main.show();
    main.OnInitDialog();
    WithUpgradeWindow(main, [&](Upgrade& w) {
        QTest::mouseClick(w.Control(kUpgradeFirmwareButton), Qt::LeftButton);
        ASSERT_TRUE(w.DhcpRunning() && w.TftpRunning()) << w.LogText().toStdString();

        // -f keeps udhcpc in the foreground, -q makes it quit once it has a lease, -n makes it
        // fail if none comes, and -t 5 -T 2 allow five tries two seconds apart.
        auto udhcpc = peer.Start({"busybox", "udhcpc", "-i", peer.peerInterface(), "-f", "-q", "-n",
                                  "-t", "5", "-T", "2", "-s", script});
        Output lease{udhcpc.get(), {}};
        ASSERT_TRUE(
            PumpEventsUntil([&] { return udhcpc->state() == QProcess::NotRunning; }, 30000));
        const QByteArray text = lease.Read();
        const qsizetype at = text.indexOf("lease ip=");
        ASSERT_GE(at, 0) << text.toStdString() << w.LogText().toStdString();
        const QList<QByteArray> fields = text.mid(at).split('\n').first().split(' ');
        ASSERT_EQ(fields.size(), 4);
        EXPECT_EQ(fields[2], "siaddr=192.168.77.1");
        EXPECT_EQ(fields[3], "boot_file=fw.bin");
        EXPECT_TRUE(w.LogText().contains("Assigned IP " + fields[1].mid(3) + " to device"));

        // A real TFTP client fetches the boot file from the PC side in binary mode into
        // fetched.bin.
        auto tftp =
            peer.Start({"tftp", "192.168.77.1", "-m", "binary", "-c", "get", "fw.bin", fetched});
        ASSERT_TRUE(
            PumpEventsUntil([&] { return LabelText(w, kNoticeStatic) == kFinished; }, 20000))
            << w.LogText().toStdString();
        ASSERT_TRUE(PumpEventsUntil([&] { return tftp->state() == QProcess::NotRunning; }, 10000));
        ASSERT_TRUE(PumpEventsUntil([&] { return !w.TftpRunning() && !w.DhcpRunning(); }, 3000));
        EXPECT_TRUE(w.LogText().endsWith("TFTP server stoped.\nDHCP server stoped.\n"));
    });
    QFile out(fetched);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The fetched file must equal the image byte for byte.
    EXPECT_EQ(out.readAll(), image);
}

// The main window searching for simulated modules on the other side of a veth pair.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "discovery/CBroadcastSocket.h"
#include "discovery/CLumoDlg.h"
#include "discovery/DiscoveryReply.h"
#include "discovery/Selectip.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/SettingsFolder.h"
#include "platform/UrlOpener.h"
#include "tests/support/NetNamespace.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

using namespace discovery;
using tessaly::test::PeerNamespace;
using tessaly::test::PumpEventsUntil;

namespace {

// This is the host address that TestDlg chooses by default, and the one the upgrade test expects
// to be passed on.
const QString kHost = QStringLiteral("192.168.77.1");

// Where the program keeps the host address that the windows choose and read.
QString hostAddress;

// Replaces the host-address dialog with a fixed choice, and records each UpgradeTarget instead of
// opening an upgrade window, so tests can inspect what Upgrade would open.
class TestDlg : public CLumoDlg {
public:
    TestDlg()
        : CLumoDlg(hostAddress, {}, [this](QWidget*, const UpgradeTarget& target) {
              upgradeWindows.push_back(target);
          }) {}

    QString hostToChoose = kHost;
    std::vector<UpgradeTarget> upgradeWindows;

protected:
    // Sets the host without showing any dialog. An empty hostToChoose stands for the user pressing
    // Esc in Select IP.
    void RunHostAddressDialog() override { m_strHostIp = hostToChoose; }
};

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        // Every message box is recorded and answered with Ok, so no modal box blocks the event
        // loop and tests can count texts, captions and icons.
        platform::SetMessageHandler([this](const platform::MessageRequest& request) {
            messages.push_back(request);
            return platform::MessageAnswer::Ok;
        });
        // Reports success as if a browser had started, and keeps the URL for the test to check.
        platform::SetUrlOpener([this](const QString& url) {
            urls << url;
            return true;
        });
        // hostAddress is shared by every window and every test, so each test starts with no host
        // chosen.
        hostAddress.clear();
    }
    void TearDown() override {
        if (modsim) {
            modsim->kill();
            modsim->waitForFinished(3000);
        }
        // Both handlers capture this, so they are cleared before the fixture goes away and cannot
        // write into a destroyed object.
        platform::SetMessageHandler({});
        platform::SetUrlOpener({});
    }

    // Starts the simulator in the module namespace and waits until it listens.
    void StartModules(const QStringList& args) {
        ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
        // The simulator runs in the peer namespace, on the far side of the veth pair from the
        // window's socket.
        modsim = peer.Start(QStringList{TESSALY_BUILD_PATH("tools/modsim/tessaly-modsim")} + args);
        ASSERT_TRUE(modsim->waitForStarted(5000));
        // The first readable line counts as the simulator listening. If the process exits first,
        // the next assert fails and prints its output.
        ASSERT_TRUE(PumpEventsUntil(
            [&] { return modsim->canReadLine() || modsim->state() != QProcess::Running; }, 5000));
        ASSERT_EQ(modsim->state(), QProcess::Running) << modsim->readAll().toStdString();
    }

    void OpenWindow() {
        dlg = std::make_unique<TestDlg>();
        dlg->OnInitDialog();
        dlg->show();
    }

    // Presses Search and waits for the search to end.
    void SearchOnce(int timeoutMs = 20000) {
        // The window is opened lazily, so a test that changes it beforehand keeps its own window.
        if (!dlg) OpenWindow();
        QTest::mouseClick(dlg->SearchButton(), Qt::LeftButton);
        // This must be true straight after the click; a refused search would otherwise be taken
        // for one that already ended.
        ASSERT_TRUE(dlg->Searching());
        ASSERT_TRUE(PumpEventsUntil([&] { return !dlg->Searching(); }, timeoutMs));
        // Port warnings are queued while the search ends, so they need one more pass of events
        // before messages holds them.
        QCoreApplication::processEvents();  // queued port warnings
    }

    QTableWidget* table() const { return dlg->DeviceTable(); }
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = table()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    QStringList column(int c) const {
        QStringList texts;
        for (int row = 0; row < table()->rowCount(); ++row) texts << cell(row, c);
        return texts;
    }
    std::vector<int> checkedRows() const {
        std::vector<int> rows;
        for (int row = 0; row < table()->rowCount(); ++row)
            if (table()->item(row, kColumnCheck)->checkState() == Qt::Checked) rows.push_back(row);
        return rows;
    }
    int count(const QString& text) const {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const auto& m) { return m.text == text; }));
    }

    PeerNamespace peer;
    std::unique_ptr<QProcess> modsim;
    std::unique_ptr<TestDlg> dlg;
    std::vector<platform::MessageRequest> messages;
    QStringList urls;
};

}  // namespace

TEST_F(Search, OneRowPerModuleAlthoughEachAnswersAllThreeRequests) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "3"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 3);
    // These are columns 1 to 8 of the first row: number, name, MAC, DHCP, IP, port, mode and
    // status, in the order the table shows them.
    const QStringList first = {cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4),
                               cell(0, 5), cell(0, 6), cell(0, 7), cell(0, 8)};
    EXPECT_EQ(first, QStringList({"1", "MOD-1", "00-1A-2B-00-00-01", "Disable", "192.168.77.100",
                                  "4001", "Server", "Idle"}));
    EXPECT_EQ(column(kColumnNumber), QStringList({"1", "2", "3"}));
    EXPECT_EQ(column(kColumnIp),
              QStringList({"192.168.77.100", "192.168.77.101", "192.168.77.102"}));
    for (int c = 0; c < kDeviceColumnCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(table()->item(0, c)->textAlignment(), Qt::AlignCenter);
        EXPECT_EQ(table()->horizontalHeaderItem(c)->textAlignment(), Qt::AlignCenter);
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(dlg->SearchButton()->isEnabled());
    // The target box starts at the limited broadcast address.
    EXPECT_EQ(dlg->TargetEdit()->text(), "255.255.255.255");

    // The next search clears the table and finds the same modules again.
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    EXPECT_EQ(table()->rowCount(), 3);
}

TEST_F(Search, EveryModuleUpTo256IsListed) {
    TESSALY_REQUIRE_NETNS();
    struct Case {
        int modules;
        int rows;
    };
    // With 255 modules, every module gets a row. With 300, only the first 256 are listed, matching
    // the ring's slot count. The 50 µs gap spaces out the replies.
    for (const Case c : {Case{255, 255}, Case{300, 256}}) {
        SCOPED_TRACE(c.modules);
        ASSERT_NO_FATAL_FAILURE(
            StartModules({"--count", QString::number(c.modules), "--gap-us", "50"}));
        // Each case gets a new window and an empty message list, so rows and counts from the
        // previous case cannot leak in.
        dlg.reset();
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(SearchOnce(60000));
        EXPECT_EQ(table()->rowCount(), c.rows);
        EXPECT_EQ(cell(0, kColumnName), "MOD-1");  // the first module was never overwritten
        EXPECT_EQ(cell(c.rows - 1, kColumnNumber), QString::number(c.rows));
        EXPECT_EQ(count("No devices found!"), 0);
        // The simulator is stopped so the next case can start a fresh one in the same namespace.
        modsim->kill();
        modsim->waitForFinished(3000);
    }
}

// Two modules with one MAC give a single row, and it is the first module's, because duplicates
// never replace a stored reply.
TEST_F(Search, ModulesSharingOneMacGiveOneRow) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "2", "--same-mac"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(cell(0, kColumnName), "MOD-1");
}

// The 50-byte reply still holds the mode, so the row shows Client. The port and status lie past
// its end, so they show what the fill bytes read as: a port of 52428 and a status of Unknown.
TEST_F(Search, ShortReplyShowsItsFillBytes) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(StartModules({"--reply-length", "50", "--mode", "client"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(cell(0, kColumnMode), "Client");
    EXPECT_EQ(cell(0, kColumnPort), "52428");
    EXPECT_EQ(cell(0, kColumnStatus), "Unknown");
}

TEST_F(Search, NamelessModulesShowAsVevAndTheirNumber) {
    TESSALY_REQUIRE_NETNS();
    // An empty name is shown as VEV followed by the row number.
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "3", "--name", ""}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    EXPECT_EQ(column(kColumnName), QStringList({"VEV1", "VEV2", "VEV3"}));
}

TEST_F(Search, PortsBelow1024AreWarnedAboutAndStillListed) {
    TESSALY_REQUIRE_NETNS();
    // 1023 and 1024 sit on either side of the limit: only 1023 gets the warning, and both ports
    // are still listed.
    for (const int port : {1023, 1024}) {
        SCOPED_TRACE(port);
        ASSERT_NO_FATAL_FAILURE(StartModules({"--server-port", QString::number(port)}));
        dlg.reset();
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(SearchOnce());
        ASSERT_EQ(table()->rowCount(), 1);
        EXPECT_EQ(cell(0, kColumnPort), QString::number(port));
        const int warnings = count("Port number should greater than 1024.");
        EXPECT_EQ(warnings, port < 1024 ? 1 : 0);
        if (warnings) {
            EXPECT_EQ(messages[0].caption, "Searching Result");
        }
        modsim->kill();
        modsim->waitForFinished(3000);
    }
}

TEST_F(Search, WithoutAnswersItEndsOnThe101stIdleTickWithNoDevicesFound) {
    TESSALY_REQUIRE_NETNS();
    OpenWindow();
    QElapsedTimer clock;
    clock.start();
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    // This is only a lower bound. The tick count below catches a search that ran on too long.
    EXPECT_GE(clock.elapsed(), 900);
    // Counted, not timed: a search that idled on past its end would show here.
    EXPECT_EQ(dlg->Search().Ticks(), CLumoDlg::IDLE_TICK_LIMIT + 1);
    EXPECT_EQ(table()->rowCount(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No devices found!");
    EXPECT_EQ(messages[0].caption, "Searching Result");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Information);
}

TEST_F(Search, ASocketThatCannotOpenIsExplainedAndTriedAgainAtTheNextSearch) {
    TESSALY_REQUIRE_NETNS();
    struct Case {
        const char* what;
        QString host;
        bool holdPort;
        QStringList shown;  // parts of the message
    };
    // The three cases are a local port held by another socket, a host address this PC does not
    // have, and no host address at all. Each must refuse to start and show one error naming the
    // port and the address, or saying there is none.
    const Case cases[] = {
        {"port held by another program", kHost, true,
         {"25120", "192.168.77.1", "Address already in use"}},
        {"address gone", "192.168.77.9", false,
         {"25120", "192.168.77.9", "Cannot assign requested address"}},
        {"no host address (Esc in Select IP)", QString(), false,
         {"25120", "no host address"}},
    };
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "2"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto holder = std::make_unique<platform::UdpSocket>();
        if (c.holdPort) {
            // The holder binds the window's local port on every address, so the window's own bind
            // fails with "Address already in use".
            ASSERT_TRUE(holder->Create("0.0.0.0", DISCOVERY_LOCAL_PORT));
        }
        // A new window per case means every search starts with no socket open yet.
        dlg = std::make_unique<TestDlg>();
        dlg->hostToChoose = c.host;
        dlg->OnInitDialog();
        dlg->show();
        messages.clear();
        QTest::mouseClick(dlg->SearchButton(), Qt::LeftButton);
        EXPECT_FALSE(dlg->Searching());
        EXPECT_TRUE(dlg->SearchButton()->isEnabled());
        ASSERT_EQ(messages.size(), 1u);
        for (const QString& part : c.shown)
            EXPECT_TRUE(messages[0].text.contains(part)) << messages[0].text.toStdString();
        EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);

        // Once the cause is gone, the next Search opens the socket and finds the modules.
        holder.reset();
        // hostToChoose still holds the failing value, so the following successful search shows
        // that the window takes its host from the shared hostAddress.
        hostAddress = kHost;
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(SearchOnce());
        EXPECT_EQ(table()->rowCount(), 2);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(Search, AnAddressGoneAfterTheSocketOpenedIsExplainedAndTheSocketOpenedAfresh) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_TRUE(peer.ok());
    const QStringList address = {"192.168.77.5/24", "dev", "pc0"};
    // The extra address goes on pc0 in the test's own namespace, the side the window's socket
    // binds in.
    ASSERT_EQ(tessaly::test::RunCommand(QStringList{"ip", "addr", "add"} + address), 0);
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "2"}));
    dlg = std::make_unique<TestDlg>();
    dlg->hostToChoose = QStringLiteral("192.168.77.5");
    dlg->OnInitDialog();
    dlg->show();
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    EXPECT_EQ(table()->rowCount(), 2);

    // With the address removed, the socket that opened earlier can no longer work, and the next
    // Search must explain this with an error naming the address.
    ASSERT_EQ(tessaly::test::RunCommand(QStringList{"ip", "addr", "del"} + address), 0);
    messages.clear();
    QTest::mouseClick(dlg->SearchButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg->Searching());
    EXPECT_TRUE(dlg->SearchButton()->isEnabled());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("192.168.77.5")) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);

    // After the address comes back, a clean search with no messages shows the socket was opened
    // again instead of the broken one being reused.
    ASSERT_EQ(tessaly::test::RunCommand(QStringList{"ip", "addr", "add"} + address), 0);
    messages.clear();
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    EXPECT_EQ(table()->rowCount(), 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Search, SearchesFromALabelledSecondaryAddress) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_TRUE(peer.ok());
    // The address is labelled pc0:1 and sits in a subnet of its own. The peer gets an address in
    // the same subnet so the modules can be reached there.
    ASSERT_EQ(tessaly::test::RunCommand(
                  {"ip", "addr", "add", "192.168.78.1/24", "dev", "pc0", "label", "pc0:1"}),
              0);
    ASSERT_EQ(peer.Run({"ip", "addr", "add", "192.168.78.2/24", "dev", peer.peerInterface()}), 0);
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "2"}));
    dlg = std::make_unique<TestDlg>();
    dlg->hostToChoose = QStringLiteral("192.168.78.1");
    dlg->OnInitDialog();
    dlg->show();
    // The target is that subnet's broadcast address, not the default limited broadcast.
    dlg->TargetEdit()->setText("192.168.78.255");
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    EXPECT_EQ(table()->rowCount(), 2);
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
}

TEST_F(Search, RepliesBroadcastFromAForeignSubnetArrive) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_TRUE(peer.ok());
    // The peer is left with only an address outside the host's subnet, plus a route that sends
    // limited broadcasts from that address.
    ASSERT_EQ(peer.Run({"ip", "addr", "flush", "dev", peer.peerInterface()}), 0);
    ASSERT_EQ(peer.Run({"ip", "addr", "add", "10.9.9.9/8", "dev", peer.peerInterface()}), 0);
    ASSERT_EQ(peer.Run({"ip", "route", "add", "255.255.255.255/32", "dev", peer.peerInterface(),
                        "src", "10.9.9.9"}),
              0);
    ASSERT_NO_FATAL_FAILURE(StartModules({"--broadcast", "--ip", "10.9.9.9"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 1);
    // The row shows the address from the reply's contents, even though it lies outside the host's
    // subnet.
    EXPECT_EQ(cell(0, kColumnIp), "10.9.9.9");
}

TEST_F(Search, OtherDatagramsDoNotHoldBackTheReplies) {
    TESSALY_REQUIRE_NETNS();
    // The 300 ms delay lets the two stray datagrams reach the socket before any real reply.
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "2", "--delay-ms", "300"}));
    OpenWindow();
    QTest::mouseClick(dlg->SearchButton(), Qt::LeftButton);
    const QString send = TESSALY_BUILD_PATH("tests/support/udp-send");
    // Not a module packet at all, and a module packet of another type (low bits 5).
    ASSERT_EQ(peer.Run({send, kHost, "25120", "hello there"}), 0);
    ASSERT_EQ(peer.Run({send, kHost, "25120", "DEDIZURI5.abcdefghijklmnopqrstuvwxyz0123456789"}),
              0);
    ASSERT_TRUE(PumpEventsUntil([&] { return !dlg->Searching(); }, 20000));
    EXPECT_EQ(column(kColumnName), QStringList({"MOD-1", "MOD-2"}));
    // The stray datagrams took no row and no number, so the replies are numbered 1 and 2.
    EXPECT_EQ(column(kColumnNumber), QStringList({"1", "2"}));
}

TEST_F(Search, SingleCheckRuleForClicksOnTheBoxAndElsewhereAndForSpace) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "3"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 3);
    QWidget* viewport = table()->viewport();
    auto clickCell = [&](int row, int col) {
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          table()->visualRect(table()->model()->index(row, col)).center());
    };
    // The check indicator's rectangle comes from the style, so this click lands on the box itself.
    // There the view toggles the state on its own before the window's rule runs.
    auto clickCheckBox = [&](int row) {
        QStyleOptionViewItem option;
        option.initFrom(viewport);
        option.rect = table()->visualRect(table()->model()->index(row, kColumnCheck));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = table()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator,
                                                           &option, table());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, box.center());
    };

    // A click elsewhere in a row checks that row alone.
    clickCell(1, kColumnMac);
    EXPECT_EQ(checkedRows(), std::vector<int>{1});
    clickCheckBox(2);  // the view toggles the box; the rule leaves it checked
    EXPECT_EQ(checkedRows(), std::vector<int>{2});
    clickCheckBox(2);  // a click on a checked row's box keeps it the only checked one
    EXPECT_EQ(checkedRows(), std::vector<int>{2});
    clickCell(0, kColumnStatus);
    EXPECT_EQ(checkedRows(), std::vector<int>{0});
    const QRect last = table()->visualRect(table()->model()->index(2, kColumnIp));
    // A click 30 pixels below the last row hits empty space, which unchecks every row.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 30));
    EXPECT_TRUE(checkedRows().empty());

    // Space on the focused row ticks it alone, wherever the focus is in the row, and unticks
    // it again; Upgrade from the keyboard then opens device mode for that row.
    table()->setFocus();
    table()->setCurrentCell(1, kColumnName);
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_EQ(checkedRows(), std::vector<int>{1});
    table()->setCurrentCell(2, kColumnCheck);
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_EQ(checkedRows(), std::vector<int>{2});
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_TRUE(checkedRows().empty());
    table()->setCurrentCell(1, kColumnMac);
    QTest::keyClick(table(), Qt::Key_Space);
    // The keyboard path also works: Space on the focused Upgrade button opens device mode for the
    // single checked row, which is row 1, MOD-2.
    dlg->UpgradeButton()->setFocus();
    QTest::keyClick(dlg->UpgradeButton(), Qt::Key_Space);
    ASSERT_EQ(dlg->upgradeWindows.size(), 1u);
    EXPECT_FALSE(dlg->upgradeWindows[0].noDevice);
    EXPECT_EQ(dlg->upgradeWindows[0].deviceName, "MOD-2");
}

TEST_F(Search, OpenOpensEverySelectedRowAndDoubleClickTheClickedOne) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "4"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 4);
    // Open works from the selection, not the check boxes. With no row selected it opens nothing.
    QTest::mouseClick(dlg->OpenButton(), Qt::LeftButton);
    EXPECT_TRUE(urls.isEmpty());  // nothing selected

    // Row 0 is selected, then rows 2 and 3 are added with Ctrl, so Open must open those three
    // addresses in row order.
    table()->selectRow(0);
    const QRect third = table()->visualRect(table()->model()->index(2, kColumnName));
    const QRect fourth = table()->visualRect(table()->model()->index(3, kColumnName));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier, third.center());
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier, fourth.center());
    QTest::mouseClick(dlg->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(urls, QStringList({"http://192.168.77.100", "http://192.168.77.102",
                                 "http://192.168.77.103"}));

    urls.clear();
    const QRect second = table()->visualRect(table()->model()->index(1, kColumnMode));
    // A real double-click arrives as a click followed by the double-click.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, second.center());
    // A double-click opens only the row that was clicked, even though the click before it changed
    // the selection.
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(urls, QStringList({"http://192.168.77.101"}));

    // No browser starts: the user learns which page and why, once for all the rows.
    platform::SetUrlOpener([](const QString&) { return false; });
    table()->selectAll();
    QTest::mouseClick(dlg->OpenButton(), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("http://192.168.77.100 cannot be opened: xdg-open"))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Warning);
}

TEST_F(Search, UpgradeOpensForNoneOrOneCheckedRowOnly) {
    TESSALY_REQUIRE_NETNS();
    OpenWindow();
    // With an empty table, Upgrade still opens, marked as having no device, and it carries the
    // chosen host address.
    QTest::mouseClick(dlg->UpgradeButton(), Qt::LeftButton);  // empty table
    ASSERT_EQ(dlg->upgradeWindows.size(), 1u);
    EXPECT_TRUE(dlg->upgradeWindows[0].noDevice);
    EXPECT_EQ(dlg->upgradeWindows[0].hostAddress, kHost);

    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "3"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 3);
    table()->item(0, kColumnCheck)->setCheckState(Qt::Checked);
    // With two rows checked, Upgrade opens nothing and shows the one-device message instead. The
    // window count stays at one.
    table()->item(2, kColumnCheck)->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg->UpgradeButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->upgradeWindows.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Please set ONE device server each time !!");
    EXPECT_EQ(messages[0].caption, "Tessaly");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::None);

    // Only row 2 is left checked, so the target takes that row's name, address and MAC.
    table()->item(0, kColumnCheck)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(dlg->UpgradeButton(), Qt::LeftButton);
    ASSERT_EQ(dlg->upgradeWindows.size(), 2u);
    const UpgradeTarget& device = dlg->upgradeWindows[1];
    EXPECT_FALSE(device.noDevice);
    EXPECT_EQ(device.deviceName, "MOD-3");
    EXPECT_EQ(device.deviceIp, "192.168.77.102");
    EXPECT_EQ(device.deviceMac, (std::array<uint8_t, 6>{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x03}));
}

TEST_F(Search, EnterSearchesAndEscCloses) {
    TESSALY_REQUIRE_NETNS();
    OpenWindow();
    dlg->TargetEdit()->setFocus();
    // Return in the target box starts a search without closing the window.
    QTest::keyClick(dlg->TargetEdit(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->Searching());
    // A second Return while the search runs must neither start another search nor close the
    // window, because Search is disabled meanwhile.
    QTest::keyClick(dlg->TargetEdit(), Qt::Key_Return);  // Search is disabled while it runs
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_TRUE(PumpEventsUntil([&] { return !dlg->Searching(); }, 20000));
    // Escape hides the window once the search is over.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(Search, EnterOnAFocusedButtonPressesThatButtonAndKeepsTheTable) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "2"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 2);
    // Clicking the name cell both selects and checks row 1. Open uses the selection and Upgrade
    // uses the check, so both point at MOD-2.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      table()->visualRect(table()->model()->index(1, kColumnName)).center());
    ASSERT_EQ(checkedRows(), std::vector<int>{1});

    // Both the main Return key and the keypad Enter key must press the focused button instead of
    // starting a search, which would clear the table and its check.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        urls.clear();
        dlg->upgradeWindows.clear();
        dlg->OpenButton()->setFocus();
        QTest::keyClick(dlg->OpenButton(), key);
        EXPECT_EQ(urls, QStringList({"http://192.168.77.101"}));
        dlg->UpgradeButton()->setFocus();
        QTest::keyClick(dlg->UpgradeButton(), key);
        ASSERT_EQ(dlg->upgradeWindows.size(), 1u);
        EXPECT_EQ(dlg->upgradeWindows[0].deviceName, "MOD-2");
        EXPECT_FALSE(dlg->Searching());
        EXPECT_EQ(table()->rowCount(), 2);
        EXPECT_EQ(checkedRows(), std::vector<int>{1});
    }

    // Elsewhere Enter still searches.
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Return);
    EXPECT_TRUE(dlg->Searching());
    ASSERT_TRUE(PumpEventsUntil([&] { return !dlg->Searching(); }, 20000));
}

TEST_F(Search, CtrlCCopiesTheSelectedRowsOrEveryRowForASpreadsheet) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "3"}));
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    ASSERT_EQ(table()->rowCount(), 3);
    const QString heading = "NO.\tDevice Name\tMAC Address\tDHCP\tIP\tPort\tMode\tStatus\n";
    // Builds the expected copied line for module n. For example, line(2) gives number 2, name
    // MOD-2, a MAC ending in 02 and an address ending in 101, joined by tabs and ending in a
    // newline.
    auto line = [](int n) {
        return QStringLiteral("%1\tMOD-%1\t00-1A-2B-00-00-0%1\tDisable\t192.168.77.10%2\t4001\tServer\tIdle\n")
            .arg(n)
            .arg(n - 1);
    };
    // The clipboard is cleared first, so text left from before cannot pass the check.
    QGuiApplication::clipboard()->clear();
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    // With nothing selected, Ctrl+C copies the heading and every row.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), heading + line(1) + line(2) + line(3));

    table()->selectRow(0);
    // With rows 0 and 2 selected, only modules 1 and 3 are copied, under the same heading.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table()->visualRect(table()->model()->index(2, kColumnMode)).center());
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), heading + line(1) + line(3));
}

TEST_F(Search, TargetTextTooLongIsRefused) {
    TESSALY_REQUIRE_NETNS();
    OpenWindow();
    // The address followed by 120 spaces is refused as too long before any search starts, so the
    // spaces are never trimmed away.
    dlg->TargetEdit()->setText(QStringLiteral("192.168.77.255") + QString(120, QLatin1Char(' ')));
    QTest::mouseClick(dlg->SearchButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg->Searching());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("too long")) << messages[0].text.toStdString();
    EXPECT_TRUE(dlg->SearchButton()->isEnabled());
}

TEST_F(Search, UnicastTargetReachesOnlyThatAddress) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(StartModules({"--count", "2"}));
    OpenWindow();
    // The simulator answers for both modules at this address, so a unicast search lists both.
    dlg->TargetEdit()->setText("192.168.77.2");
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    EXPECT_EQ(table()->rowCount(), 2);
    dlg->TargetEdit()->setText("192.168.77.3");  // nobody there
    ASSERT_NO_FATAL_FAILURE(SearchOnce());
    EXPECT_EQ(table()->rowCount(), 0);
    // A unicast search with no answer ends like a broadcast one, with a single "No devices found!"
    // message.
    EXPECT_EQ(count("No devices found!"), 1);
}

namespace {
// Keeps Main.ini of the tests out of the user's own settings folder.
class SelectipTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settings.isValid());
        // Main.ini goes into a temporary folder, so the dialog's saved choice is dropped after the
        // test.
        platform::SetSettingsFolder(settings.path());
        hostAddress.clear();
    }
    static QStringList Items(const Selectip& dialog) {
        QStringList items;
        for (int i = 0; i < dialog.AddressList()->count(); ++i)
            items << dialog.AddressList()->itemText(i);
        return items;
    }
    QTemporaryDir settings;
};
}  // namespace

TEST_F(SelectipTest, ListsThisPcsAddressesAndOffersTheOneChosenLastTimeFirst) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(tessaly::test::RunCommand({"ip", "addr", "add", "10.1.2.3/24", "dev", "pc0"}), 0);
    {
        Selectip dialog(hostAddress);
        // Each entry shows an address and its interface. The veth address comes first and loopback
        // last, and the first entry is preselected.
        EXPECT_EQ(Items(dialog),
                  QStringList({"192.168.77.1 (pc0)", "10.1.2.3 (pc0)", "127.0.0.1 (lo)"}));
        EXPECT_EQ(dialog.AddressList()->currentIndex(), 0);
        dialog.show();
        // Esc leaves the shared host address empty.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(hostAddress.isEmpty());
    }
    {
        Selectip dialog(hostAddress);
        dialog.show();
        dialog.AddressList()->setCurrentIndex(1);
        // OK takes the selected entry and saves it for next time.
        QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
        EXPECT_EQ(hostAddress, "10.1.2.3");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        // Clearing the shared address means the new order below can only come from the saved
        // setting.
        hostAddress.clear();
        Selectip dialog(hostAddress);
        EXPECT_EQ(Items(dialog),
                  QStringList({"10.1.2.3 (pc0)", "192.168.77.1 (pc0)", "127.0.0.1 (lo)"}));
        EXPECT_EQ(dialog.AddressList()->currentIndex(), 0);
        dialog.show();
        // The address chosen last time now comes first, so a single Return picks it again.
        QTest::keyClick(&dialog, Qt::Key_Return);  // one key on the same bench
        EXPECT_EQ(hostAddress, "10.1.2.3");
    }
    // The address is gone: the list is the plain one again.
    ASSERT_EQ(tessaly::test::RunCommand({"ip", "addr", "del", "10.1.2.3/24", "dev", "pc0"}), 0);
    Selectip dialog(hostAddress);
    EXPECT_EQ(Items(dialog), QStringList({"192.168.77.1 (pc0)", "127.0.0.1 (lo)"}));
    // The dialog no longer offers the address, but the settings file still keeps it.
    EXPECT_EQ(platform::ReadIniString(platform::SettingsFile(), "Host", "Ip"), "10.1.2.3");
}

TEST_F(SelectipTest, WithLoopbackOnlyItSaysSoAndOffersNothing) {
    TESSALY_REQUIRE_NETNS();
    // This namespace has only loopback up, and loopback is not listed when it is the only address.
    ASSERT_EQ(tessaly::test::RunCommand({"ip", "link", "set", "lo", "up"}), 0);
    Selectip dialog(hostAddress);
    dialog.show();
    EXPECT_EQ(dialog.AddressList()->count(), 0);
    EXPECT_FALSE(dialog.AddressList()->isVisible());
    ASSERT_TRUE(dialog.NoAddressNote()->isVisible());
    EXPECT_TRUE(
        dialog.NoAddressNote()->text().startsWith("No network interface has an IPv4 address"));
    // The note fits the dialog whole.
    EXPECT_TRUE(dialog.rect().contains(dialog.NoAddressNote()->geometry()));
    // The wrapped note needs no more height than it was given, so none of its text is clipped.
    EXPECT_LE(dialog.NoAddressNote()->heightForWidth(dialog.NoAddressNote()->width()),
              dialog.NoAddressNote()->height());
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    EXPECT_TRUE(hostAddress.isEmpty());
}

namespace {
class Capture : public platform::UdpSocket {
public:
    std::vector<QByteArray> datagrams;

protected:
    void OnReceive(int) override {
        char buffer[3000];
        const int n = ReceiveFrom(buffer, sizeof buffer);
        if (n >= 0) datagrams.emplace_back(buffer, n);
    }
};
}  // namespace

TEST(CBroadcastSocket, SendsTheNineByteRequestAndStoresUpToASlotWhole) {
    TESSALY_REQUIRE_NETNS();
    Capture module;
    // This socket sits on the device port on loopback to catch the search request.
    ASSERT_TRUE(module.Create("127.0.0.1", DISCOVERY_DEVICE_PORT));
    CBroadcastSocket socket;
    ASSERT_TRUE(socket.Open("127.0.0.1")) << socket.LastError().toStdString();
    EXPECT_EQ(socket.LocalPort(), DISCOVERY_LOCAL_PORT);
    EXPECT_EQ(socket.SendRequest(kSearchRequest.data(), "127.0.0.1"),
              CBroadcastSocket::SendResult::Sent);
    ASSERT_TRUE(PumpEventsUntil([&] { return !module.datagrams.empty(); }, 2000));
    // The request is the signature followed by one zero byte, nine bytes in all.
    EXPECT_EQ(module.datagrams[0], QByteArray("DEDIZURI\0", 9));

    // A target that is no address goes to the broadcast address; one too long is refused.
    EXPECT_EQ(CBroadcastSocket::TargetAddress("not an address"), 0xFFFFFFFFu);
    EXPECT_EQ(CBroadcastSocket::TargetAddress("10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(socket.SendRequest(kSearchRequest.data(), QString(128, QLatin1Char('1'))),
              CBroadcastSocket::SendResult::TargetTooLong);

    // whole is 9 + (SLOT_SIZE - 9) = SLOT_SIZE bytes, and tooLong is one byte more.
    QByteArray whole = QByteArray("DEDIZURI\x01") + QByteArray(SLOT_SIZE - 9, '\x07');
    QByteArray tooLong = QByteArray("DEDIZURI\x01") + QByteArray(SLOT_SIZE - 8, '\x08');
    ASSERT_EQ(module.SendTo(whole.constData(), static_cast<int>(whole.size()), "127.0.0.1",
                            DISCOVERY_LOCAL_PORT),
              SLOT_SIZE);
    ASSERT_EQ(module.SendTo(tooLong.constData(), static_cast<int>(tooLong.size()), "127.0.0.1",
                            DISCOVERY_LOCAL_PORT),
              SLOT_SIZE + 1);
    // A reply behind the oversize one: once it is stored, the oversize one has been read.
    QByteArray after = QByteArray("DEDIZURI\x01") + QByteArray(100, '\x09');
    ASSERT_EQ(module.SendTo(after.constData(), static_cast<int>(after.size()), "127.0.0.1",
                            DISCOVERY_LOCAL_PORT),
              static_cast<int>(after.size()));
    const ReplyRing& ring = socket.Ring();
    // Only whole and after are stored. The oversize datagram fails its receive and takes no slot,
    // so the write index stops at 2.
    ASSERT_TRUE(PumpEventsUntil([&] { return ring.WriteIndex() >= 2; }, 2000));
    EXPECT_EQ(ring.WriteIndex(), 2);
    EXPECT_EQ(ring.Length(0), SLOT_SIZE);
    EXPECT_EQ(ring.Slot(0)[SLOT_SIZE - 1], 0x07);
    EXPECT_EQ(ring.Length(1), after.size());  // the oversize datagram left nothing behind
    EXPECT_EQ(ring.Slot(1)[100], 0x09);
    // Slot 1 first took the oversize datagram. The fill just past after's end shows that slot 1
    // was refilled before after was stored.
    EXPECT_EQ(ring.Slot(1)[after.size()], EMPTY_FILL);
}

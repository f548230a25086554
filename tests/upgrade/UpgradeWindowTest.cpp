/*
 * Drives the firmware upgrade dialog through the UpgradeWindowFixture and checks what the dialog
 * shows, which controls it enables, what it logs, and what it writes to the settings file and the
 * lease file. Each test opens a window with Open, either in DHCP mode with a host address or in
 * device mode. It then acts on controls looked up by their k ids and reads results back through
 * TextOf, ColourOf, the lease list, the log pane and the recorded message boxes. The fixture
 * records every message box in messages and answers prompts with its answer field, so tests clear
 * messages before each case and set answer before any action that asks.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "tests/support/HostileFiles.h"
#include "tests/support/NetNamespace.h"
#include "tests/upgrade/UpgradeTestSupport.h"
#include "upgrade/IpAddressField.h"
#include "upgrade/LogPaneMenu.h"
#include "upgrade/ReportLeaseRows.h"
#include "upgrade/UpgradeTemplate.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseTable.h"
#include "widgets/ReportCtrl.h"

using namespace upgrade_template;
using tessaly::test::PumpEventsUntil;
using upgrade_test::UpgradeWindowFixture;

namespace {

// Reads the text of a label, line edit or push button. Any other control, including the null
// result of an unknown id, yields an empty string, so a wrong id shows up as a mismatch instead of
// a crash.
QString TextOf(const Upgrade& w, int id) {
    QWidget* c = w.Control(id);
    if (auto* label = qobject_cast<QLabel*>(c)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(c)) return edit->text();
    if (auto* button = qobject_cast<QPushButton*>(c)) return button->text();
    return {};
}

// Reads the WindowText role of the control's palette, which is the role the upgrade state
// recolours. Unlike TextOf, this dereferences the control, so the id must exist.
QColor ColourOf(const Upgrade& w, int id) {
    return w.Control(id)->palette().color(QPalette::WindowText);
}

// Sends a real left click to the control, so a disabled control ignores it just as it would for a
// user.
void Click(const Upgrade& w, int id) { QTest::mouseClick(w.Control(id), Qt::LeftButton); }

// Succeeds only when the file opens and every byte is written. Opening WriteOnly truncates the
// file, so earlier contents never survive.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An absent or unopenable file reads as the marker "<missing>". No expected content here equals
// that marker, so a file that was never written fails the comparison, even where an empty file is
// expected.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

using UpgradeWindow = UpgradeWindowFixture;

TEST_F(UpgradeWindow, OpensInDhcpModeWithPromptAndDefaultsFromTheHost) {
    auto w = Open(true, "10.0.0.1");
    EXPECT_EQ(w->windowTitle(), "Upgrade Firmware");
    EXPECT_EQ(TextOf(*w, kImagePathEdit), "Please select a upgrade file!");
    EXPECT_EQ(TextOf(*w, kInfoStatic),
              "You did not select a device, the update mode is DHCP & TFTP update mode.");
    // The cast is unchecked, so every id passed here must name an address field.
    const auto address = [&](int id) {
        return static_cast<IpAddressField*>(w->Control(id))->text();
    };
    EXPECT_EQ(address(kStartIp), "10.0.0.2");
    EXPECT_EQ(address(kEndIp), "10.0.0.255");
    EXPECT_EQ(address(kServerIp), "10.0.0.1");
    EXPECT_EQ(address(kMaskIp), "255.255.255.0");
    EXPECT_EQ(address(kGatewayIp), "0.0.0.0");  // no interface owns 10.0.0.1 here
    // The field's accessible name is its label text, colon included.
    EXPECT_EQ(w->Control(kStartIp)->accessibleName(), "Start IP:");
    EXPECT_EQ(w->LeaseList().ColumnCount(), 2);
    EXPECT_EQ(w->LeaseList().horizontalHeaderItem(0)->text(), "IP Address");

    Click(*w, kUpgradeFirmwareButton);
    EXPECT_EQ(MessageTexts(), QStringList{"Please select a upgrade file!"});
    EXPECT_FALSE(w->TftpRunning());
}

// Each case seeds the folder and file keys of the settings file before the window opens. It then
// checks how the two join into the shown path and what Upgrade Firmware reports. An empty file
// name leaves the folder with a trailing slash and counts as no selection. A missing path or a
// folder is reported as not found, with the reason appended.
TEST_F(UpgradeWindow, ImagePathFromMainIni) {
    struct Case {
        const char* folder;
        const char* file;
        QString shown;
        const char* message;  // at a press of Upgrade Firmware
    };
    const Case cases[] = {
        {"/srv/fw", "", "/srv/fw/", "Please select a upgrade file!"},
        {"/", "fw.bin", "/fw.bin", "File is not found!\n\n/fw.bin\nNo such file or directory"},
        {"/no/such/folder", "fw.bin", "/no/such/folder/fw.bin",
         "File is not found!\n\n/no/such/folder/fw.bin\nNo such file or directory"},
        // A folder by the image's name is no image either, and the user is told why.
        {"/", "tmp", "/tmp", "File is not found!\n\n/tmp\nit is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // Messages pile up across cases, so each case clears them before indexing messages[0].
        messages.clear();
        platform::WriteIniString(platform::SettingsFile(), "Path", "Path", c.folder);
        platform::WriteIniString(platform::SettingsFile(), "File", "File", c.file);
        auto w = Open();
        EXPECT_EQ(TextOf(*w, kImagePathEdit), c.shown);
        Click(*w, kUpgradeFirmwareButton);
        EXPECT_EQ(MessageTexts(), QStringList{c.message});
        // Every one of these notices offers only Ok and shows no icon.
        EXPECT_EQ(messages[0].buttons, platform::MessageButtons::Ok);
        EXPECT_EQ(messages[0].icon, platform::MessageIcon::None);
    }
}

// A hook replaces the file dialog. The inner scope destroys the first window before the settings
// are read, so the stored folder and file name are checked after that window is gone.
TEST_F(UpgradeWindow, SelectFileStoresFolderAndFileForTheNextOpening) {
    const QString image = UseImage("image.bin", "x");
    Upgrade::SetFileChooser([&](QWidget*) { return image; });
    {
        auto w = Open();
        // The folder key is blanked after opening, so the later check proves that choosing the
        // file wrote the folder, not that opening did.
        platform::WriteIniString(platform::SettingsFile(), "Path", "Path", "");
        Click(*w, kSelectFileButton);
        EXPECT_EQ(TextOf(*w, kImagePathEdit), image);
    }
    EXPECT_EQ(platform::ReadIniString(platform::SettingsFile(), "Path", "Path"), dir.path());
    EXPECT_EQ(platform::ReadIniString(platform::SettingsFile(), "File", "File"), "image.bin");
    // A fresh window rebuilds the shown path from the stored folder and file name.
    auto again = Open();
    EXPECT_EQ(TextOf(*again, kImagePathEdit), image);

    Upgrade::SetFileChooser([](QWidget*) { return QString(); });  // cancelled: nothing changes
    Click(*again, kSelectFileButton);
    EXPECT_EQ(TextOf(*again, kImagePathEdit), image);
}

// The IP settings panel and the info text are shown alternately. The toggle button reads IP
// Setting<< while the panel is open and IP Setting>> while it is closed.
TEST_F(UpgradeWindow, PanelTakesTurnsWithTheInfoText) {
    auto w = Open();
    EXPECT_FALSE(w->Control(kStartIp)->isVisible());
    EXPECT_TRUE(w->Control(kInfoStatic)->isVisible());
    Click(*w, kTogglePanelButton);
    EXPECT_EQ(TextOf(*w, kTogglePanelButton), "IP Setting<<");
    for (int id :
         {kStartIp, kEndIp, kServerIp, kGatewayIp, kMaskIp, kDnsIp, kStartIpLabel, kDnsLabel})
        EXPECT_TRUE(w->Control(id)->isVisible()) << id;
    EXPECT_FALSE(w->Control(kInfoStatic)->isVisible());
    Click(*w, kTogglePanelButton);
    EXPECT_EQ(TextOf(*w, kTogglePanelButton), "IP Setting>>");
    EXPECT_FALSE(w->Control(kDnsIp)->isVisible());
    EXPECT_TRUE(w->Control(kInfoStatic)->isVisible());
}

// In device mode the info text describes the chosen device and the panel toggle is disabled. The
// toggle is enabled again once a transfer block has arrived and the transfer has finished.
TEST_F(UpgradeWindow, DeviceModeShowsTheModuleAndLocksThePanelUntilFinished) {
    auto w = Open(false);
    EXPECT_EQ(TextOf(*w, kInfoStatic),
              "Upgrade info\nDevice Name:Brevon-7 \nDevice IP:127.0.0.1 \nDevice "
              "Mac:00-1A-2B-3C-4D-5E \n");
    EXPECT_FALSE(w->Control(kTogglePanelButton)->isEnabled());
    w->OnTransferBlock();
    w->OnTransferFinished();
    EXPECT_TRUE(w->Control(kTogglePanelButton)->isEnabled());
}

// The first transfer block switches the window to its upgrading state: red notice and status,
// warning text, and the three action buttons disabled. Finishing restores blue, clears the status
// and re-enables the buttons.
TEST_F(UpgradeWindow, TransferDisplayAndDeferredStop) {
    const QColor blue(0, 83, 226), red(255, 0, 0);
    auto w = Open();
    EXPECT_EQ(ColourOf(*w, kNoticeStatic), blue);

    w->OnTransferBlock();
    EXPECT_TRUE(w->Upgrading());
    EXPECT_EQ(TextOf(*w, kStatusStatic), "Upgrade...");
    EXPECT_EQ(TextOf(*w, kNoticeStatic),
              "Do not perform any keyboard or mouse commands while the firmware is upgrading!");
    EXPECT_EQ(ColourOf(*w, kNoticeStatic), red);
    EXPECT_EQ(ColourOf(*w, kStatusStatic), red);
    for (int id : {kUpgradeFirmwareButton, kSelectFileButton, kTogglePanelButton})
        EXPECT_FALSE(w->Control(id)->isEnabled()) << id;

    // The bar is set to 3 of 4 before finishing, so the later value of 0 shows that the deferred
    // stop resets it.
    w->SetProgressRange(4);
    w->SetProgressPos(3);
    w->OnTransferFinished();
    EXPECT_FALSE(w->Upgrading());
    EXPECT_EQ(TextOf(*w, kStatusStatic), "");
    EXPECT_EQ(TextOf(*w, kNoticeStatic),
              "Update Finished.Press reset button on back of Brevon Module to complete!");
    EXPECT_EQ(ColourOf(*w, kNoticeStatic), blue);
    EXPECT_EQ(TextOf(*w, kUpgradeFirmwareButton), "Upgrade Firmware");
    for (int id : {kUpgradeFirmwareButton, kSelectFileButton, kTogglePanelButton})
        EXPECT_TRUE(w->Control(id)->isEnabled()) << id;

    // Not inside the handling of the last packet: a second later, on this thread.
    EXPECT_FALSE(w->LogText().contains("TFTP server stoped."));
    // Times the deferred stop: it must take at least 900 ms, and the pump waits up to 3000 ms for
    // it.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(
        PumpEventsUntil([&] { return w->LogText().contains("TFTP server stoped."); }, 3000));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(static_cast<QProgressBar*>(w->Control(kProgress))->value(), 0);
    EXPECT_FALSE(w->LogText().contains("DHCP server stoped."));  // it was not running
}

// Exit must cancel a pending deferred stop. DeferredStopPending turns false at once, and the log
// stays unchanged after the fixture pumps past the moment the stop was due.
TEST_F(UpgradeWindow, DeferredStopNeverRunsAfterTheWindowEnded) {
    auto w = Open();
    w->OnTransferBlock();
    w->OnTransferFinished();
    ASSERT_TRUE(w->DeferredStopPending());
    Click(*w, kExitButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->DeferredStopPending());
    // Kept alive past the moment the stop was due: a stop that still ran would log.
    const QString logAtExit = w->LogText();
    ASSERT_TRUE(upgrade_test::PumpPastADeferredStopArmedBefore());
    EXPECT_EQ(w->LogText(), logAtExit);
    EXPECT_FALSE(w->LogText().contains("TFTP server stoped."));
}

// The lease file is written before any confirmation is asked, so even a cancelled exit rewrites
// it. The file is removed before each way out so every path has to write it again.
TEST_F(UpgradeWindow, LeavingSavesTheLeasesFirstAndAsksDuringATransfer) {
    const QString file = LeaseFile();
    const QByteArray leases = "192.168.1.21$02-00-00-00-00-01$192.168.1.22$02-00-00-00-00-02$";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(WriteBytes(file, leases));
    auto w = Open();
    QFile::remove(file);  // each way out writes it again
    w->OnTransferBlock();

    // Cancel keeps both the window and the transfer going.
    answer = platform::MessageAnswer::Cancel;
    Click(*w, kExitButton);
    EXPECT_EQ(ReadFile(file), leases);
    ASSERT_EQ(MessageTexts(), QStringList{"Are you sure to stop Upgrade?"});
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(messages[0].buttons, platform::MessageButtons::OkCancel);
    EXPECT_TRUE(messages[0].cancelIsDefault);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Upgrading());

    // The close button and Esc take the same path.
    QFile::remove(file);
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(ReadFile(file), leases);
    QFile::remove(file);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    // One prompt for each of the three attempts so far, one per way out.
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(ReadFile(file), leases);

    answer = platform::MessageAnswer::Ok;
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    // Confirming with Esc during a transfer ends the dialog as Rejected.
    EXPECT_EQ(w->result(), QDialog::Rejected);

    // The next window loads the rewritten file. Its two ip$mac$ pairs come back as rows in file
    // order.
    auto next = Open();
    ASSERT_EQ(next->LeaseList().RowCount(), 2);
    EXPECT_EQ(next->LeaseList().CellText(1, 0), "192.168.1.22");
    EXPECT_EQ(next->LeaseList().CellText(1, 1), "02-00-00-00-00-02");
}

// Return on the window and Enter on the lease list are both swallowed: the window stays and no
// lease file is written. Esc outside a transfer then ends the window without a prompt and saves
// the leases.
TEST_F(UpgradeWindow, EnterDoesNotEndTheWindowAndEscSavesWithoutAsking) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LeaseFile()).path()));
    ASSERT_TRUE(WriteBytes(LeaseFile(), "10.1.1.1$02-00-00-00-00-01$"));
    auto w = Open();
    QFile::remove(LeaseFile());
    QTest::keyClick(w.get(), Qt::Key_Return);
    QTest::keyClick(w->Control(kLeaseList), Qt::Key_Enter);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(QFile::exists(LeaseFile()));
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ReadFile(LeaseFile()), "10.1.1.1$02-00-00-00-00-01$");
    EXPECT_FALSE(QFile::exists(dir.filePath("dhcp.dat"))) << "nothing in the working folder";
}

// A folder at the lease path makes the save fail. The failure is shown in a single message, yet
// Exit still hides the window.
TEST_F(UpgradeWindow, UnwritableLeaseFileIsReportedAndTheWindowStillEnds) {
    auto w = Open();
    ASSERT_TRUE(QDir().mkpath(LeaseFile()));  // a folder where the file should go
    Click(*w, kExitButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(
        "Failed to save DHCP server MAC to IP address mapping data!\n\ncannot write"))
        << messages[0].text.toStdString();
    EXPECT_FALSE(w->isVisible());
}

// Covers two ways a lease file can exist yet not be read. In each, the window opens with no rows,
// logs that the file is kept, and at Exit reports the kept file instead of overwriting it.
TEST_F(UpgradeWindow, LeaseFileThatCouldNotBeReadIsKeptAndSaidSo) {
    const QByteArray leases = "192.168.1.21$02-00-00-00-00-01$";
    const struct {
        const char* name;
        std::function<bool(const QString& path)> make;
        bool asOtherUser;
    } cases[] = {
        {"unreadable file",
         [&](const QString& path) {
             QFile f(path);
             // Permissions are cleared only after the contents are written, so the file exists but
             // cannot be opened again.
             return f.open(QIODevice::WriteOnly) && f.write(leases) == leases.size() &&
                    f.setPermissions({});
         },
         true},
        {"folder", [](const QString& path) { return QDir().mkdir(path); }, false},
    };
    const QString path = LeaseFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        ASSERT_TRUE(c.make(path));
        // The window is opened inside the scope, so only loading runs under the other identity.
        // Exit and the read-back run as the test's own user.
        std::unique_ptr<Upgrade> w;
        {
            // Root reads any file; as another user this one cannot be read.
            std::optional<tessaly::test::OtherUserFiles> identity;
            if (c.asOtherUser) identity.emplace();
            w = Open();
        }
        EXPECT_EQ(w->LeaseList().RowCount(), 0);
        EXPECT_TRUE(
            w->LogText().contains("The lease file is kept as it is and not saved at Exit: "
                                  "cannot open \"" +
                                  path + "\""))
            << w->LogText().toStdString();
        Click(*w, kExitButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith(
            "Failed to save DHCP server MAC to IP address mapping data!\n\n" + path +
            " was kept because it could not be read: cannot open"))
            << messages[0].text.toStdString();
        EXPECT_FALSE(w->isVisible());
        if (c.asOtherUser) {
            EXPECT_EQ(ReadFile(path), leases);  // root could have replaced it
        }
        // Both removals run whatever the case created, so the next case starts with nothing at the
        // path.
        QFile::remove(path);
        QDir().rmdir(path);
    }

    // No file at all is no error: nothing said, and Exit writes the list.
    messages.clear();
    auto w = Open();
    EXPECT_FALSE(w->LogText().contains("lease file"));
    Click(*w, kExitButton);
    EXPECT_TRUE(messages.empty());
    // An empty list is written as an empty file rather than skipped.
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(UpgradeWindow, LogPaneKeepsTheNewestLines) {
    auto w = Open();
    const int lines = Upgrade::kLogLines + 500;
    for (int i = 0; i < lines; ++i) w->AppendLog(QStringLiteral("line %1\r\n").arg(i));
    const QString log = w->LogText();
    EXPECT_EQ(log.count('\n'), Upgrade::kLogLines);
    EXPECT_TRUE(log.startsWith("line 500\n")) << log.left(40).toStdString();
    EXPECT_TRUE(log.endsWith(QStringLiteral("line %1\n").arg(lines - 1)));
}

// The menu is found as a child of the log pane and built directly, so its actions can be triggered
// without a popup. The unique_ptr deletes the built menu when the test ends.
TEST_F(UpgradeWindow, LogPaneMenuCopiesAndSavesTheLog) {
    auto w = Open();
    w->AppendLog("TFTP server @ 192.168.1.20 is running on UDP port 69 successfully.\r\n");
    w->AppendLog("Image fw.bin: 3 bytes, SHA-256 ba78\r\n");
    auto* log = static_cast<QPlainTextEdit*>(w->Control(kLog));
    auto* menu = log->findChild<LogPaneMenu*>();
    ASSERT_TRUE(menu);
    std::unique_ptr<QMenu> shown(menu->Build(log));
    QStringList texts;
    for (const QAction* action : shown->actions()) texts << action->text();
    EXPECT_EQ(texts, QStringList({"Copy", "Save Log..."}));

    // Copy takes the whole log, or the selection when there is one.
    shown->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w->LogText());
    log->selectAll();
    // Anchoring at the start and moving down one line selects exactly the first line, including
    // its newline.
    QTextCursor first = log->textCursor();
    first.setPosition(0);
    first.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    log->setTextCursor(first);
    shown->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "TFTP server @ 192.168.1.20 is running on UDP port 69 successfully.\n");

    // Saved as plain text where the user chose; a place that takes no file says why.
    const QString saved = dir.filePath("session.txt");
    LogPaneMenu::SetSaveChooser([&](QWidget*) { return saved; });
    shown->actions()[1]->trigger();
    EXPECT_EQ(ReadFile(saved), w->LogText().toUtf8());
    // Choosing the temporary folder itself as the target makes the save fail.
    LogPaneMenu::SetSaveChooser([&](QWidget*) { return dir.path(); });
    shown->actions()[1]->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The log was not saved: "))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("a folder")) << messages[0].text.toStdString();
    // Clears the hook, because the lambda captures locals of this test.
    LogPaneMenu::SetSaveChooser({});
}

// Deleting a lease row also frees its address in the running DHCP server's pool. The server is
// started over four addresses so the pool's first three entries match the three loaded leases.
TEST_F(UpgradeWindow, DeleteAndDeleteAllReleasePoolEntries) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LeaseFile()).path()));
    ASSERT_TRUE(WriteBytes(LeaseFile(),
                           "192.168.1.21$02-00-00-00-00-01$192.168.1.22$02-00-00-00-00-02$"
                           "192.168.1.23$02-00-00-00-00-03$"));
    auto w = Open(true, "192.168.1.20");
    CReportCtrl& list = w->LeaseList();
    ASSERT_EQ(list.RowCount(), 3);
    QFile::remove(LeaseFile());
    // Delete goes by the selection: a tick box would only mislead.
    EXPECT_FALSE(list.HasCheckBoxes());
    EXPECT_FALSE(list.item(0, 0)->data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(list.item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    DhcpSettings settings;
    settings.start = 0xC0A80115;  // .21
    settings.end = 0xC0A80118;    // .24
    ASSERT_TRUE(w->Dhcp().Start(settings, "192.168.1.20", "fw.bin").isEmpty());
    const AddressPool& pool = w->Dhcp().Pool();
    ASSERT_EQ(pool.Count(), 4);
    EXPECT_TRUE(pool.Entry(0).inUse && pool.Entry(1).inUse && pool.Entry(2).inUse);

    list.clearSelection();
    Click(*w, kDeleteButton);  // no selection: nothing
    EXPECT_EQ(list.RowCount(), 3);

    // Sorted newest first, the selected top row is the lease of .23.
    list.SortByColumn(0, false);
    list.selectRow(0);
    Click(*w, kDeleteButton);
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_FALSE(pool.Entry(2).inUse);

    list.selectRow(0);
    Click(*w, kDeleteButton);
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.CellText(0, 0), "192.168.1.21");
    EXPECT_EQ(w->Dhcp().Leases().Count(), 1);
    EXPECT_FALSE(pool.Entry(1).inUse);
    EXPECT_TRUE(pool.Entry(0).inUse);

    // Delete All empties the list and frees every pool entry.
    Click(*w, kDeleteAllButton);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_FALSE(pool.Entry(0).inUse);
    w->Dhcp().Start(settings, "192.168.1.20", "fw.bin");
    // Marks an entry used directly, with no row behind it, so Delete All is shown to clear the
    // pool itself and not only the listed leases.
    const_cast<AddressPool&>(pool).Entry(3).inUse = 1;
    Click(*w, kDeleteAllButton);  // an empty list still frees every entry
    EXPECT_FALSE(pool.Entry(3).inUse);
    EXPECT_FALSE(QFile::exists(LeaseFile()));  // only leaving writes the file
}

// Delete finds the lease stored with the row, so rewriting the row's cells cannot point it at
// another lease or at none. The second lease is removed and the first remains, both in the list
// and in the server's table.
TEST_F(UpgradeWindow, DeleteTakesTheLeaseFromTheRowNotFromWhatTheRowShows) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LeaseFile()).path()));
    ASSERT_TRUE(
        WriteBytes(LeaseFile(), "192.168.1.21$02-00-00-00-00-01$192.168.1.22$02-00-00-00-00-02$"));
    auto w = Open(true, "192.168.1.20");
    CReportCtrl& list = w->LeaseList();
    ASSERT_EQ(list.RowCount(), 2);
    // Texts that no longer read back as the row's lease.
    list.SetCellText(1, lease_list::kIpAddressColumn, "renamed");
    list.SetCellText(1, lease_list::kMacAddressColumn, "");
    list.selectRow(1);
    Click(*w, kDeleteButton);
    ASSERT_EQ(list.RowCount(), 1);
    ASSERT_EQ(w->Dhcp().Leases().Count(), 1);
    EXPECT_EQ(w->Dhcp().Leases().At(0).address, 0xC0A80115u);
    EXPECT_EQ(list.CellText(0, lease_list::kIpAddressColumn), "192.168.1.21");
}

// A name too long for a module to request is refused at Upgrade Firmware in both modes. Neither
// server starts, the button label is unchanged, and the message gives the name's length.
TEST_F(UpgradeWindow, ImageNamesNoModuleCouldFetchAreRefusedBeforeAnythingStarts) {
    const QString longName = QString(125, 'n') + ".bin";  // 129 bytes
    UseImage(longName, "x");
    for (bool noDevice : {false, true}) {
        SCOPED_TRACE(noDevice ? "DHCP and TFTP mode" : "device mode");
        messages.clear();
        auto w = Open(noDevice, "127.0.0.1");
        Click(*w, kUpgradeFirmwareButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains("129 bytes")) << messages[0].text.toStdString();
        EXPECT_FALSE(w->TftpRunning());
        EXPECT_FALSE(w->DhcpRunning());
        EXPECT_EQ(TextOf(*w, kUpgradeFirmwareButton), "Upgrade Firmware");
    }
}

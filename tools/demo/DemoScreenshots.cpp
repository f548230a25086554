// tessaly-demo-screenshots DIR: the README's screenshots, taken from the real windows of the
// demo. tools/demo/demo.sh --screenshots DIR starts it in the demo's PC namespace, beside the
// demo's simulated modules, with the demo's settings and image folder.
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <cstdio>
#include <optional>

#include "app/CLumoApp.h"
#include "discovery/CLumoDlg.h"
#include "platform/MessageBox.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/Upgrade.h"
#include "upgrade/UpgradeTemplate.h"

using tessaly::test::PumpEventsUntil;

namespace {

constexpr char kHostAddress[] = "192.168.77.1";
constexpr int kCheckedRow = 2;

void Settle(int ms) { PumpEventsUntil([] { return false; }, ms); }

// The main window with the host address chosen and the Upgrade button's choice kept.
class DemoMainWindow : public CLumoDlg {
public:
    DemoMainWindow()
        : CLumoDlg(theApp().m_strHostIp, {},
                   [this](QWidget*, const discovery::UpgradeTarget& chosen) { target = chosen; }) {}

    std::optional<discovery::UpgradeTarget> target;

protected:
    void RunHostAddressDialog() override { m_strHostIp = QString::fromLatin1(kHostAddress); }
};

bool Save(QWidget& window, const QString& path) {
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly-demo-screenshots DIR (run by tools/demo/demo.sh --screenshots)\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    theApp().SettleSettingsDir();
    // The finish notice and the warnings are answered as a user would.
    platform::SetMessageHandler(
        [](const platform::MessageRequest&) { return platform::MessageAnswer::Ok; });

    DemoMainWindow main;
    main.OnInitDialog();
    main.show();
    Settle(300);
    main.OnSearch();
    if (!PumpEventsUntil([&] { return !main.Searching(); }, 20000) ||
        main.DeviceTable()->rowCount() <= kCheckedRow) {
        std::fprintf(stderr, "the search found %d modules\n", main.DeviceTable()->rowCount());
        return 1;
    }
    main.DeviceTable()->selectRow(kCheckedRow);
    main.DeviceTable()->item(kCheckedRow, 0)->setCheckState(Qt::Checked);
    Settle(300);
    bool saved = Save(main, out.filePath("main-window.png"));

    main.OnUpgrade();
    if (!main.target || main.target->noDevice) {
        std::fprintf(stderr, "the Upgrade button chose no module\n");
        return 1;
    }
    Upgrade upgrade(*main.target, &main);
    upgrade.show();
    Settle(300);
    static_cast<QPushButton*>(upgrade.Control(upgrade_template::kUpgradeFirmwareButton))->click();
    // The demo's module loses one block half-way, so the transfer stands still there for the
    // two seconds of the server's retransmission.
    auto* progress = static_cast<QProgressBar*>(upgrade.Control(upgrade_template::kProgress));
    if (!PumpEventsUntil([&] { return upgrade.Upgrading() && progress->value() * 5 >= progress->maximum() * 2; },
                 20000)) {
        std::fprintf(stderr, "the transfer did not start\n");
        return 1;
    }
    Settle(400);
    saved = Save(upgrade, out.filePath("upgrade-mid-transfer.png")) && saved;
    if (!PumpEventsUntil([&] { return !upgrade.TftpRunning(); }, 30000)) {
        std::fprintf(stderr, "the transfer did not end\n");
        return 1;
    }
    Settle(300);
    saved = Save(upgrade, out.filePath("upgrade-finished.png")) && saved;
    return saved ? 0 : 1;
}

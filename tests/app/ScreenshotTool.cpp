// tessaly-screenshot OUTPUT.png: the main window listing simulated modules, for the README.
// Run it as root under Xvfb; it re-runs itself in a network namespace of its own:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/app/tessaly-screenshot out.png
#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <cstdio>

#include "app/CLumoApp.h"
#include "discovery/CLumoDlg.h"
#include "tests/support/NetNamespace.h"

using tessaly::test::PumpEventsUntil;

namespace {
// Answers the host address dialog with the PC side's address, so the run never stops to wait for a
// user.
class ScreenshotDlg : public CLumoDlg {
protected:
    void RunHostAddressDialog() override { theApp().m_strHostIp = QStringLiteral("192.168.77.1"); }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly-screenshot OUTPUT.png (as root)\n");
        return 2;
    }
    // Per the usage note, the program re-runs itself inside a network namespace of its own here.
    // The check below ends any run that did not get one, such as a run without root.
    tessaly::test::EnterPrivateNetNamespaceIfWanted(argc, argv);
    if (!tessaly::test::InPrivateNetNamespace()) {
        std::fprintf(stderr, "tessaly-screenshot needs root to make its network namespace\n");
        return 1;
    }
    QApplication app(argc, argv);
    tessaly::test::PeerNamespace peer;
    if (!peer.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(peer.error()));
        return 1;
    }
    // Six simulated modules with DHCP on, started in the peer namespace. The wait below ends when
    // the simulator prints its first line, or after 5 s.
    auto modsim =
        peer.Start({QStringLiteral(TESSALY_BUILD_DIR "/tools/modsim/tessaly-modsim"), "--count",
                    "6", "--name", "Gateway-%n", "--mac", "00-1A-2B-4C-10-01", "--dhcp"});
    modsim->waitForStarted();
    PumpEventsUntil([&] { return modsim->canReadLine(); }, 5000);

    ScreenshotDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    // A condition that is never true makes PumpEventsUntil a plain 300 ms wait, which lets the
    // window lay itself out and paint.
    PumpEventsUntil([] { return false; }, 300);
    dlg.OnSearch();
    PumpEventsUntil([&] { return !dlg.Searching(); }, 20000);
    // Selects and ticks the third module, so the picture shows a chosen row.
    dlg.DeviceTable()->selectRow(2);
    dlg.DeviceTable()->item(2, 0)->setCheckState(Qt::Checked);
    PumpEventsUntil([] { return false; }, 300);
    // The window is grabbed before the simulator is killed. The exit status reports only whether
    // the PNG could be written.
    const bool saved = dlg.grab().save(QString::fromLocal8Bit(argv[1]));
    modsim->kill();
    modsim->waitForFinished();
    std::printf("%d rows; %s %s\n", dlg.DeviceTable()->rowCount(),
                saved ? "saved" : "could not save", argv[1]);
    return saved ? 0 : 1;
}

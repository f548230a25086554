/*
 * Answers --help and --version before any window exists. While QApplication starts, Qt's messages
 * are held so that a failed display connection becomes one line and exit status 1. The held
 * messages are replayed once the start has succeeded.
 */
#include "app/StartCommandLine.h"

#include <QByteArray>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace app {

StartRequest ReadStartRequest(const QStringList& args) {
    // mid(1) skips the program name; the first matching argument wins, so "--version -h" gives
    // Version.
    for (const QString& arg : args.mid(1)) {
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) return StartRequest::Help;
        if (arg == QLatin1String("--version")) return StartRequest::Version;
    }
    return StartRequest::Window;
}

QString StartHelpText() {
    return QStringLiteral(
        "Usage: tessaly [--help] [--version]\n"
        "Finds the network modules on this PC's Ethernet segment, opens a module's web page and\n"
        "upgrades its firmware, serving the image by TFTP (and addresses by DHCP/BOOTP to\n"
        "modules that boot into their loader). It opens a window; tessaly-cli does the same\n"
        "from a terminal or a script.\n"
        "\n"
        "  -h, --help     show this help\n"
        "  --version      show the version\n"
        "\n"
        "The upgrade servers' ports 67 and 69 need root, or membership of the group\n"
        "tessaly, whose socket helper opens them.\n");
}

QString VersionText() {
    // QStringLiteral needs TESSALY_VERSION to expand to a string literal.
    return QStringLiteral("tessaly %1\n").arg(QStringLiteral(TESSALY_VERSION));
}

namespace {

// The handler in place before WatchForNoDisplay, put back by EndDisplayWatch.
QtMessageHandler g_previous = nullptr;
// Qt's own words while it starts, replayed when it started after all.
QList<std::pair<QtMsgType, QString>> g_held;

// A set QT_QPA_PLATFORM is blamed first; otherwise DISPLAY, falling back to WAYLAND_DISPLAY, tells
// an unset display from one that could not be opened.
QString NoDisplayLine() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) display = qgetenv("WAYLAND_DISPLAY");
    if (!platform.isEmpty())
        return QStringLiteral("tessaly: cannot open a window: Qt's platform \"%1\" did not start")
            .arg(QString::fromLocal8Bit(platform));
    if (display.isEmpty())
        return QStringLiteral(
            "tessaly: no display to open a window on (DISPLAY is not set); start it in a "
            "desktop session, or use tessaly-cli");
    return QStringLiteral("tessaly: cannot open a window on display %1")
        .arg(QString::fromLocal8Bit(display));
}

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // A fatal message here means QApplication could not start; _Exit ends the process at once,
    // without exit handlers or Qt's abort.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(NoDisplayLine()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    Q_UNUSED(context);
    g_held.append({type, text});
}

}  // namespace

void WatchForNoDisplay() { g_previous = qInstallMessageHandler(HoldStartMessage); }

void EndDisplayWatch() {
    qInstallMessageHandler(g_previous);
    // exchange empties the list while it is replayed; warnings, critical messages and any other
    // non-debug, non-info type all come back as warnings.
    for (const auto& [type, text] : std::exchange(g_held, {})) {
        switch (type) {
            case QtDebugMsg:
                qDebug("%s", qPrintable(text));
                break;
            case QtInfoMsg:
                qInfo("%s", qPrintable(text));
                break;
            default:
                qWarning("%s", qPrintable(text));
                break;
        }
    }
}

}  // namespace app

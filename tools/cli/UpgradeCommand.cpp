/*
 * Upgrades one module: it checks the host, image and TFTP port, searches for the module, and sends
 * it an upgrade request. It then serves the image over TFTP until the module has fetched it. One
 * event loop decides the outcome. Delivery stops the servers and exits 0. A dropped or unserved
 * session of the module, the timeout or a signal exits with a failure or signal status through
 * finish. Groups of modules go to the fleet command instead.
 */
#include "tools/cli/UpgradeCommand.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <optional>

#include "platform/NetAddress.h"
#include "platform/PrintableText.h"
#include "tools/cli/Console.h"
#include "tools/cli/ConsoleLogLines.h"
#include "tools/cli/FleetCommand.h"
#include "tools/cli/HistoryCommand.h"
#include "tools/cli/HostChecks.h"
#include "tools/cli/ProgressDisplay.h"
#include "tools/cli/SearchCommand.h"
#include "tools/cli/SignalWatcher.h"
#include "tools/cli/WaitingNotice.h"
#include "upgrade/BootServers.h"
#include "upgrade/request/UpgradeRequest.h"
#include "upgrade/request/UpgradeRequestProtocol.h"

namespace cli {
namespace {

// The module as the device table would show it, the row the window's user would check.
std::optional<discovery::DeviceRowTexts> FindModule(const QList<discovery::DeviceRowTexts>& rows,
                                                    const DeviceSelector& device) {
    for (const discovery::DeviceRowTexts& row : rows) {
        // With a MAC given, rows match by their parsed MAC, otherwise by the exact IP text; the
        // first match is used.
        if (device.mac ? platform::ParseMac(row.mac) == device.mac : row.ip == device.ip)
            return row;
    }
    return std::nullopt;
}

QString DeviceText(const DeviceSelector& device) {
    return device.mac ? platform::FormatMac(*device.mac) : device.ip;
}

}  // namespace

int UpgradeCommand(const UpgradeOptions& options, Console& console, SignalWatcher& interrupts) {
    if (options.IsFleet()) return FleetUpgradeCommand(options, console, interrupts);
    if (const QString why = CheckHostAndImage(options.host, options.image); !why.isEmpty()) {
        console.Error(QStringLiteral("upgrade: ") + why);
        return kExitFailure;
    }
    const QFileInfo image(options.image);
    const QString imageFile = image.fileName();
    // Refuse an image name the request cannot carry before anything goes on the wire.
    if (const auto check = upgrade_request::BuildUpgradeRequest({}, {}, options.host, imageFile);
        !check.ok()) {
        console.Error(QStringLiteral("upgrade: ") + check.error);
        return kExitFailure;
    }

    // The port is checked now because the search and the request would otherwise both happen
    // before StartTftp could report a busy port.
    if (const QString why = CheckTftpPort(options.host); !why.isEmpty()) {
        console.Error(QStringLiteral("upgrade: ") + why);
        return kExitFailure;
    }

    // A module given by its address is asked alone; one given by its MAC is searched for.
    const QString target = options.device.mac ? options.target : options.device.ip;
    const SearchOutcome search = RunSearch(options.host, target, console, interrupts);
    if (!search.error.isEmpty()) {
        console.Error(QStringLiteral("upgrade: ") + search.error);
        return search.interruptedBy ? ExitStatusForSignal(search.interruptedBy) : kExitFailure;
    }
    // A search that found modules but not this one still fails, and the message gives the count
    // found to help spot a wrong selector.
    const std::optional<discovery::DeviceRowTexts> module = FindModule(search.rows, options.device);
    if (!module) {
        console.Error(
            QStringLiteral("upgrade: no module %1 answered the search (%2 module(s) found)")
                .arg(DeviceText(options.device))
                .arg(search.rows.size()));
        return kExitFailure;
    }
    const upgrade_request::BuiltRequest request = upgrade_request::BuildUpgradeRequest(
        module->name, platform::ParseMacText(module->mac), options.host, imageFile);
    if (!request.ok()) {
        console.Error(QStringLiteral("upgrade: ") + request.error);
        return kExitFailure;
    }
    console.Out(QStringLiteral("Upgrade info: Device Name:%1 Device IP:%2 Device Mac:%3\n")
                    .arg(platform::PrintableText(module->name, platform::TextFor::Terminal),
                         module->ip, module->mac));

    ProgressDisplay progress([&console](const QByteArray& bytes) { console.Out(bytes); },
                             console.OutIsTerminal());
    BootServers servers;
    servers.SetImageFile(imageFile);
    servers.SetModuleAddresses({module->ip});
    QEventLoop loop;
    int result = kExitFailure;
    // Every ending path goes through finish, so result and the loop's exit code agree; result
    // starts as a failure.
    auto finish = [&](int code) {
        result = code;
        loop.exit(code);
    };
    QTimer timeout;
    timeout.setSingleShot(true);
    bool delivered = false;

    QObject::connect(&servers, &BootServers::stoppedLater, &loop, [&] { finish(kExitOk); });
    QObject::connect(&servers, &BootServers::logAppended, &loop,
                     [&](const QString& text) { progress.PrintLine(LogLinesForConsole(text)); });
    // Delivery stops the timeout first so it cannot fire during shutdown. StopLater then ends the
    // loop through stoppedLater with kExitOk.
    QObject::connect(&servers, &BootServers::imageDelivered, &loop, [&] {
        delivered = true;
        timeout.stop();
        progress.Finish();
        progress.PrintLine(QStringLiteral(
            "Update Finished.Press reset button on back of Brevon Module to complete!"));
        servers.StopLater();
    });
    // A fetch the servers do not count as a delivery only closes the bar, and the loop keeps
    // waiting.
    QObject::connect(&servers, &BootServers::fetchNotCounted, &loop, [&] { progress.Finish(); });
    // Whoever else fetches from the server, only the module's own session decides the outcome.
    QObject::connect(
        &servers, &BootServers::sessionEndedFor, &loop,
        [&](int, const QString& client, TftpSessionEnd reason) {
            // Ends reported after delivery are ignored, so a late drop cannot turn a success into
            // a failure.
            if (client != module->ip || delivered) return;
            switch (reason) {
                case TftpSessionEnd::TimedOut:
                case TftpSessionEnd::ReadError:
                    console.Error(QStringLiteral(
                        "upgrade: the module's session was dropped (\"Drop session\")"));
                    finish(kExitFailure);
                    break;
                // NotFound fails at once: the module asked for a name this server does not serve,
                // so waiting would not help.
                case TftpSessionEnd::NotFound:
                    console.Error(
                        QStringLiteral("upgrade: the module asked for a file that is not served"));
                    finish(kExitFailure);
                    break;
                case TftpSessionEnd::Completed:    // counted or not, told by the servers
                case TftpSessionEnd::ClientError:  // the module may ask again, until --timeout
                case TftpSessionEnd::Stopped:
                    break;
            }
        });
    QObject::connect(&servers, &BootServers::progressRangeChanged, &loop,
                     [&](int max) { progress.SetRange(max); });
    QObject::connect(&servers, &BootServers::progressChanged, &loop,
                     [&](int pos) { progress.SetPosition(pos); });
    QObject::connect(&interrupts, &SignalWatcher::interrupted, &loop, [&](int number) {
        progress.Finish();
        console.Error(QStringLiteral("upgrade: interrupted"));
        // E.g. SIGTERM (15) exits with 143.
        finish(ExitStatusForSignal(number));
    });
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        progress.Finish();
        console.Error(QStringLiteral("upgrade: timed out after %1 s").arg(options.timeoutSeconds));
        finish(kExitFailure);
    });

    // The server serves from the image's folder, and a failure here returns before any request
    // reaches the module.
    if (!servers.StartTftp(options.host, image.absolutePath())) {
        console.Error(
            QStringLiteral("upgrade: Failed to create TFTP socket! %1").arg(servers.TftpError()));
        return kExitFailure;
    }
    // The history recorder names clients from the search rows, because this command keeps no DHCP
    // leases.
    new TransferRecorder(
        *servers.Tftp(), options.image,
        [&](const QString& text) { progress.PrintLine(LogLinesForConsole(text)); },
        SearchedModules(search.rows));
    // The request socket opens and the request is sent only after TFTP is listening, so the
    // module's fetch cannot arrive before the server is up.
    if (!servers.OpenRequestSocket(options.host)) {
        console.Error(
            QStringLiteral("upgrade: upgrade request not sent: %1").arg(servers.RequestError()));
        return kExitFailure;
    }
    if (!servers.SendUpgradeRequest(options.host, request.bytes, module->ip)) {
        console.Error(QStringLiteral("upgrade: upgrade request to %1 not sent: %2")
                          .arg(module->ip, servers.RequestError()));
        return kExitFailure;
    }
    console.Out(QStringLiteral("Upgrade request for %1 sent to %2 port %3.\n")
                    .arg(imageFile, module->ip)
                    .arg(upgrade_request::kModulePort));

    // A timeout of 0 or less waits without limit, until delivery, a session failure or a signal.
    if (options.timeoutSeconds > 0) timeout.start(options.timeoutSeconds * 1000);
    WaitingNotice waiting(progress, servers,
                          QStringLiteral("%1 to ask for %2").arg(module->ip, imageFile));
    loop.exec();
    // After any ending the servers stop and the bar line is closed before the stored result is
    // returned.
    servers.Stop();
    progress.Finish();
    return result;
}

}  // namespace cli

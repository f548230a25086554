/*
 * Runs a multi-module upgrade from the command-line options. It first checks the host, the image,
 * the shape of a request, the report's folder and the TFTP port before any network work, then
 * searches for modules and picks them with SelectModules. It starts the boot servers and hands the
 * chosen modules to a FleetUpgrade, which sends requests and follows sessions while a local event
 * loop runs. The loop ends when the fleet has finished and the servers have stopped, on an
 * interrupt, or on the overall time-out. The command then stops the servers, prints the outcome
 * table and the count, and writes the JSON report if one was asked for.
 */
#include "tools/cli/FleetCommand.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/NetAddress.h"
#include "platform/RegularFile.h"
#include "tools/cli/Console.h"
#include "tools/cli/ConsoleLogLines.h"
#include "tools/cli/FleetDisplay.h"
#include "tools/cli/FleetPlan.h"
#include "tools/cli/FleetUpgrade.h"
#include "tools/cli/HistoryCommand.h"
#include "tools/cli/HostChecks.h"
#include "tools/cli/SearchCommand.h"
#include "tools/cli/SignalWatcher.h"
#include "upgrade/BootServers.h"
#include "upgrade/request/UpgradeRequest.h"

namespace cli {
namespace {

// Every early check reports through here, so all messages carry the same "upgrade: " prefix; the
// return value is kExitFailure, so callers can return it directly.
int Fail(Console& console, const QString& why) {
    console.Error(QStringLiteral("upgrade: ") + why);
    return kExitFailure;
}

}  // namespace

int FleetUpgradeCommand(const UpgradeOptions& options, Console& console,
                        SignalWatcher& interrupts) {
    if (const QString why = CheckHostAndImage(options.host, options.image); !why.isEmpty())
        return Fail(console, why);
    const QFileInfo image(options.image);
    const QString imageFile = image.fileName();
    // A request with an empty name and MAC is built only to see whether the host and the image's
    // file name fit into a request, so a bad value stops the command before the search.
    if (const auto check = upgrade_request::BuildUpgradeRequest({}, {}, options.host, imageFile);
        !check.ok())
        return Fail(console, check.error);

    // Found out now rather than after every module has been upgraded.
    if (!options.report.isEmpty()) {
        // The report's folder is checked rather than the file, which may not exist yet; the path
        // is made absolute first, so a bare file name is checked against the working folder.
        const QFileInfo folder(QFileInfo(options.report).absolutePath());
        if (!folder.isDir() || !folder.isWritable())
            return Fail(console, QStringLiteral("the report cannot be written: the folder \"%1\" "
                                                "is missing or not writable")
                                     .arg(folder.filePath()));
    }

    // Checked before the search, so a port problem ends the command before any module is looked
    // for.
    if (const QString why = CheckTftpPort(options.host); !why.isEmpty()) return Fail(console, why);

    const SearchOutcome search = RunSearch(options.host, options.target, console, interrupts);
    if (!search.error.isEmpty()) {
        console.Error(QStringLiteral("upgrade: ") + search.error);
        // An interrupted search exits with that signal's status rather than a plain failure.
        return search.interruptedBy ? ExitStatusForSignal(search.interruptedBy) : kExitFailure;
    }
    const FleetSelection selection = SelectModules(search.rows, options);
    // The command stops here only when nothing was chosen and nothing was refused. Refused or
    // unanswered devices still go on, so they appear in the closing table.
    if (selection.modules.isEmpty() && selection.missing.isEmpty()) {
        return Fail(console, options.namePattern.isEmpty()
                                 ? QStringLiteral("No devices found!")
                                 : QStringLiteral("no module's name matches \"%1\" (%2 module(s) "
                                                  "found)")
                                       .arg(options.namePattern)
                                       .arg(search.rows.size()));
    }

    // Rows are drawn in place only when the console's output is a terminal; otherwise the display
    // writes plain lines.
    FleetDisplay display([&console](const QByteArray& bytes) { console.Out(bytes); },
                         console.OutIsTerminal());
    BootServers servers;
    servers.SetImageFile(imageFile);
    QStringList addresses;
    // Only the chosen modules' addresses are given to the servers; refused or missing ones are
    // not.
    for (const discovery::DeviceRowTexts& module : selection.modules) addresses << module.ip;
    servers.SetModuleAddresses(addresses);
    QObject::connect(&servers, &BootServers::logAppended, &servers,
                     [&](const QString& text) { display.PrintLine(LogLinesForConsole(text)); });
    // The recorder goes with the TFTP host, which a stop deletes: the report's image is taken
    // from it before any stop, or read when the report is written if no server ran.
    QPointer<TransferRecorder> recorder;
    // keepImage is called on every way out of the loop and once after it. The QPointer reads null
    // once the recorder is destroyed, so a late call leaves any earlier imageSent as it was.
    std::optional<ImageFingerprint> imageSent;
    auto keepImage = [&] {
        if (recorder && !imageSent) imageSent = recorder->Image();
    };
    const QList<discovery::DeviceRowTexts>& modules = selection.modules;
    // With no module to upgrade, nothing is started, and the run only reports the missing and
    // refused ones.
    if (!modules.isEmpty()) {
        if (!servers.StartTftp(options.host, image.absolutePath(), options.parallel))
            return Fail(
                console,
                QStringLiteral("Failed to create TFTP socket! %1").arg(servers.TftpError()));
        // The recorder is built on the running TFTP host, so it exists only when a server was
        // started.
        recorder = new TransferRecorder(
            *servers.Tftp(), options.image,
            [&](const QString& text) { display.PrintLine(LogLinesForConsole(text)); },
            SearchedModules(selection.modules));
        // Failing here ends the command before any request goes out, because requests are sent
        // only from fleet.Start below.
        if (!servers.OpenRequestSocket(options.host))
            return Fail(
                console,
                QStringLiteral("upgrade requests not sent: %1").arg(servers.RequestError()));
    }
    console.Out(QStringLiteral("Upgrading %1 module(s) with %2, %3 at a time.\n")
                    .arg(modules.size())
                    .arg(imageFile)
                    .arg(options.parallel));

    // The ask time-out is given in seconds and turned into milliseconds; for example, 30 s becomes
    // 30000.
    const FleetUpgrade::Settings settings{.host = options.host,
                                          .imageFile = imageFile,
                                          .imageSize = image.size(),
                                          .parallel = options.parallel,
                                          .askTimeoutMs = options.askTimeoutSeconds * 1000};
    // For each module, the builder makes the real request from its name and parsed MAC. A
    // non-empty error makes FleetUpgrade end that module without sending anything.
    FleetUpgrade fleet(modules, settings, servers, display,
                       [&](const discovery::DeviceRowTexts& module, QString* error) {
                           const auto request = upgrade_request::BuildUpgradeRequest(
                               module.name, platform::ParseMacText(module.mac), options.host,
                               imageFile);
                           *error = request.error;
                           return request.bytes;
                       });

    QEventLoop loop;
    int signalNumber = 0;
    // After finished calls StopLater, the loop keeps running until the servers report that the
    // stop is done.
    QObject::connect(&servers, &BootServers::stoppedLater, &loop, [&] { loop.quit(); });
    // With no module found there is no server to stop.
    QObject::connect(&fleet, &FleetUpgrade::finished, &loop, [&] {
        keepImage();
        if (servers.TftpRunning())
            servers.StopLater();
        else
            loop.quit();
    });
    // An interrupt records the signal, fails every unfinished module as "interrupted" and quits
    // without waiting for the servers; they are stopped synchronously after the loop.
    QObject::connect(&interrupts, &SignalWatcher::interrupted, &loop, [&](int number) {
        signalNumber = number;
        keepImage();
        fleet.GiveUp(QStringLiteral("interrupted"));
        loop.quit();
    });
    // The time-out is a module's: modules go K at a time, so the run as a whole may take it
    // once for each round of K.
    const qint64 rounds = (selection.modules.size() + options.parallel - 1) / options.parallel;
    // This is a ceiling division. For example, 7 modules taken 3 at a time give 3 rounds, so a 60
    // s time-out allows 180 s. With no modules the rounds are 0, and max makes them 1.
    const qint64 runSeconds = qint64(options.timeoutSeconds) * std::max<qint64>(rounds, 1);
    QTimer timeout;
    timeout.setSingleShot(true);
    // Whole-second accuracy is enough for a limit counted in whole seconds.
    timeout.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        keepImage();
        fleet.GiveUp(QStringLiteral("time ran out after %1 s").arg(runSeconds));
        loop.quit();
    });

    // A time-out of 0 or less starts no timer, so the run then ends only when the fleet finishes
    // or an interrupt arrives.
    if (runSeconds > 0) timeout.start(std::chrono::seconds(runSeconds));
    fleet.Start();
    // Start can end every module at once, for example when every request fails to build, and emit
    // finished before exec. A quit issued before exec does not stop a later exec, so the loop runs
    // only if work remains or a deferred stop is pending.
    if (!fleet.Done() || servers.StopLaterPending()) loop.exec();
    keepImage();
    // keepImage runs first so the fingerprint is taken while the recorder still exists; the
    // servers are then stopped however the loop ended.
    servers.Stop();
    // The progress rows stay on screen, and the table is printed below them.
    display.Finish();

    // Missing and refused modules follow the upgraded ones. Their result is not kResultOk, so each
    // one counts as failed.
    const QList<ModuleOutcome> outcomes = fleet.Outcomes() + selection.missing;
    console.Out(QByteArray("\n") + FormatFleetTable(outcomes));
    const auto failed = std::count_if(outcomes.begin(), outcomes.end(),
                                      [](const ModuleOutcome& o) { return !o.ok(); });
    console.Out(QStringLiteral("%1 of %2 module(s) upgraded.\n")
                    .arg(outcomes.size() - failed)
                    .arg(outcomes.size()));
    // Any failed outcome gives a failing exit, including a device that never answered.
    int result = failed == 0 ? kExitOk : kExitFailure;
    if (!options.report.isEmpty()) {
        // The report names the image fingerprint taken from the recorder if there is one;
        // otherwise, for example when no server ran, the image file is fingerprinted now.
        if (const QString why = platform::ReplaceRegularFile(
                options.report,
                FormatFleetReport(outcomes,
                                  imageSent ? *imageSent : FingerprintImage(options.image)));
            !why.isEmpty()) {
            console.Error(QStringLiteral("upgrade: the report %1 was not written: %2")
                              .arg(options.report, why));
            result = kExitFailure;
        }
    }
    // A received signal decides the exit status even when every module was upgraded.
    return signalNumber ? ExitStatusForSignal(signalNumber) : result;
}

}  // namespace cli

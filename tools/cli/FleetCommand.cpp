#include "tools/cli/FleetCommand.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "platform/NetAddress.h"
#include "platform/RegularFile.h"
#include "tools/cli/Console.h"
#include "tools/cli/FleetDisplay.h"
#include "tools/cli/FleetPlan.h"
#include "tools/cli/FleetUpgrade.h"
#include "tools/cli/HistoryCommand.h"
#include "tools/cli/HostChecks.h"
#include "tools/cli/SearchCommand.h"
#include "tools/cli/SignalWatcher.h"
#include "tools/cli/TransferWatch.h"
#include "upgrade/request/CUnicastSocket.h"
#include "upgrade/request/UpgradeRequest.h"
#include "upgrade/request/UpgradeRequestProtocol.h"
#include "upgrade/tftp/TftpHost.h"

namespace cli {
namespace {

// As after a single transfer, the servers stay a second for a lost last block.
constexpr int kDeferredStopMs = 1000;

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
    if (const auto check = upgrade_request::BuildUpgradeRequest({}, {}, options.host, imageFile);
        !check.ok())
        return Fail(console, check.error);

    // Found out now rather than after every module has been upgraded.
    if (!options.report.isEmpty()) {
        const QFileInfo folder(QFileInfo(options.report).absolutePath());
        if (!folder.isDir() || !folder.isWritable())
            return Fail(console, QStringLiteral("the report cannot be written: the folder \"%1\" "
                                                "is missing or not writable")
                                     .arg(folder.filePath()));
    }

    if (const QString why = CheckTftpPort(options.host); !why.isEmpty()) return Fail(console, why);

    const SearchOutcome search = RunSearch(options.host, options.target, console, interrupts);
    if (!search.error.isEmpty()) {
        console.Error(QStringLiteral("upgrade: ") + search.error);
        return search.interruptedBy ? ExitStatusForSignal(search.interruptedBy) : kExitFailure;
    }
    const FleetSelection selection = SelectModules(search.rows, options);
    if (selection.modules.isEmpty() && selection.missing.isEmpty()) {
        return Fail(console, options.namePattern.isEmpty()
                                 ? QStringLiteral("No devices found!")
                                 : QStringLiteral("no module's name matches \"%1\" (%2 module(s) "
                                                  "found)")
                                       .arg(options.namePattern)
                                       .arg(search.rows.size()));
    }

    FleetDisplay display([&console](const QByteArray& bytes) { console.Out(bytes); },
                         console.OutIsTerminal());
    TftpHost tftp;
    tftp.SetSessionLimit(options.parallel);
    QObject::connect(&tftp, &TftpHost::logAppended, &tftp,
                     [&](const QString& text) { display.PrintLine(LogLinesForConsole(text)); });
    auto* recorder = new TransferRecorder(
        tftp, options.image,
        [&](const QString& text) { display.PrintLine(LogLinesForConsole(text)); },
        SearchedModules(selection.modules));
    CUnicastSocket commands;
    QList<discovery::DeviceRowTexts> modules = selection.modules;
    if (!modules.isEmpty()) {
        if (!tftp.Start(options.host, image.absolutePath()))
            return Fail(console,
                        QStringLiteral("Failed to create TFTP socket! %1").arg(tftp.LastError()));
        if (!commands.Create(options.host, upgrade_request::kCommandLocalPort))
            return Fail(console,
                        QStringLiteral("upgrade requests not sent: %1").arg(commands.LastError()));
    }
    console.Out(QStringLiteral("Upgrading %1 module(s) with %2, %3 at a time.\n")
                    .arg(modules.size())
                    .arg(imageFile)
                    .arg(options.parallel));

    const FleetUpgrade::Settings settings{.host = options.host,
                                          .imageFile = imageFile,
                                          .imageSize = image.size(),
                                          .parallel = options.parallel,
                                          .askTimeoutMs = options.askTimeoutSeconds * 1000};
    FleetUpgrade fleet(modules, settings, tftp, commands, display,
                       [&](const discovery::DeviceRowTexts& module, QString* error) {
                           const auto request = upgrade_request::BuildUpgradeRequest(
                               module.name, platform::ParseMacText(module.mac), options.host,
                               imageFile);
                           *error = request.error;
                           return request.bytes;
                       });

    QEventLoop loop;
    int signalNumber = 0;
    QTimer deferredStop;
    deferredStop.setSingleShot(true);
    QObject::connect(&deferredStop, &QTimer::timeout, &loop, [&] { loop.quit(); });
    QObject::connect(&fleet, &FleetUpgrade::finished, &loop,
                     [&] { deferredStop.start(kDeferredStopMs); });
    QObject::connect(&interrupts, &SignalWatcher::interrupted, &loop, [&](int number) {
        signalNumber = number;
        fleet.GiveUp(QStringLiteral("interrupted"));
        loop.quit();
    });
    // The time-out is a module's: modules go K at a time, so the run as a whole may take it
    // once for each round of K.
    const qint64 rounds = (selection.modules.size() + options.parallel - 1) / options.parallel;
    const qint64 runSeconds = qint64(options.timeoutSeconds) * std::max<qint64>(rounds, 1);
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        fleet.GiveUp(QStringLiteral("time ran out after %1 s").arg(runSeconds));
        loop.quit();
    });

    if (runSeconds > 0) timeout.start(std::chrono::seconds(runSeconds));
    fleet.Start();
    if (!fleet.Done() || deferredStop.isActive()) loop.exec();
    tftp.Stop();
    display.Finish();

    const QList<ModuleOutcome> outcomes = fleet.Outcomes() + selection.missing;
    console.Out(QByteArray("\n") + FormatFleetTable(outcomes));
    const auto failed = std::count_if(outcomes.begin(), outcomes.end(),
                                      [](const ModuleOutcome& o) { return !o.ok(); });
    console.Out(QStringLiteral("%1 of %2 module(s) upgraded.\n")
                    .arg(outcomes.size() - failed)
                    .arg(outcomes.size()));
    int result = failed == 0 ? kExitOk : kExitFailure;
    if (!options.report.isEmpty()) {
        if (const QString why = platform::ReplaceRegularFile(
                options.report, FormatFleetReport(outcomes, recorder->Image()));
            !why.isEmpty()) {
            console.Error(QStringLiteral("upgrade: the report %1 was not written: %2")
                              .arg(options.report, why));
            result = kExitFailure;
        }
    }
    return signalNumber ? ExitStatusForSignal(signalNumber) : result;
}

}  // namespace cli

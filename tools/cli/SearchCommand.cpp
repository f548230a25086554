/*
 * Runs a device search in a local event loop and prints what it found. RunSearch collects each row
 * as the search reports it and warns about rows with a low port. It returns when the search
 * finishes or a watched signal arrives. SearchCommand picks or checks the host address, runs the
 * search, formats the rows and turns the outcome into an exit status.
 */
#include "tools/cli/SearchCommand.h"

#include <QEventLoop>

#include "discovery/DeviceSearch.h"
#include "platform/PrintableText.h"
#include "tools/cli/Console.h"
#include "tools/cli/DeviceListFormat.h"
#include "tools/cli/HostChecks.h"
#include "tools/cli/SignalWatcher.h"

namespace cli {

SearchOutcome RunSearch(const QString& host, const QString& target, Console& console,
                        SignalWatcher& interrupts) {
    SearchOutcome outcome;
    discovery::DeviceSearch search;
    QEventLoop loop;
    QObject::connect(
        &search, &discovery::DeviceSearch::rowFound, &loop,
        [&](const discovery::DeviceRowTexts& row) {
            outcome.rows << row;
            if (row.portValue < discovery::kLowestQuietPort)
                console.ErrLine(
                    QStringLiteral("Port number should greater than 1024. (%1 %2 at %3: port %4)")
                        .arg(row.number,
                             platform::PrintableText(row.name, platform::TextFor::Terminal), row.ip,
                             row.port));
        });
    QObject::connect(&search, &discovery::DeviceSearch::finished, &loop, &QEventLoop::quit);
    // An interrupt ends the loop early with an error set, so callers handle it like a failed
    // search but can map the signal to its exit status.
    QObject::connect(&interrupts, &SignalWatcher::interrupted, &loop, [&](int number) {
        outcome.interruptedBy = number;
        outcome.error = QStringLiteral("interrupted");
        loop.quit();
    });
    // A start that fails returns before the loop runs, so no row or interrupt can be recorded. Any
    // result other than the three named ones is taken as an unusable target.
    switch (search.Start(host, target)) {
        case discovery::DeviceSearch::StartResult::Started:
            break;
        case discovery::DeviceSearch::StartResult::OpenFailed:
        case discovery::DeviceSearch::StartResult::SendFailed:
            outcome.error =
                QStringLiteral("cannot search from %1: %2").arg(host, search.OpenError());
            return outcome;
        default:
            outcome.error = QStringLiteral("the target address \"%1\" cannot be used").arg(target);
            return outcome;
    }
    loop.exec();
    return outcome;
}

int SearchCommand(const SearchOptions& options, Console& console, SignalWatcher& interrupts) {
    QString host = options.host;
    if (host.isEmpty()) {
        // Without --host the first non-loopback address is used, and it is reported together with
        // the option that changes it.
        const auto chosen = DefaultHostAddress();
        if (!chosen) {
            console.Error(
                QStringLiteral("search: this PC has no IPv4 address but loopback; give --host"));
            return kExitFailure;
        }
        host = chosen->address;
        console.Error(QStringLiteral("search: searching from %1 (%2); --host chooses another")
                          .arg(host, chosen->interfaceName));
    } else if (const QString why = CheckHostAddress(host); !why.isEmpty()) {
        console.Error(QStringLiteral("search: ") + why);
        return kExitFailure;
    }

    const SearchOutcome outcome = RunSearch(host, options.target, console, interrupts);
    if (!outcome.error.isEmpty()) {
        console.Error(QStringLiteral("search: ") + outcome.error);
        // An interrupted search exits with 128 plus the signal number, e.g. 130 for SIGINT; other
        // errors exit with kExitFailure.
        return outcome.interruptedBy ? ExitStatusForSignal(outcome.interruptedBy) : kExitFailure;
    }
    // A script reads an empty list in its own format; a person reads the message.
    if (options.format != OutputFormat::Table || !outcome.rows.isEmpty())
        console.Out(FormatDeviceList(outcome.rows, options.format));
    if (outcome.rows.isEmpty()) {
        console.ErrLine(QStringLiteral("No devices found!"));
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace cli

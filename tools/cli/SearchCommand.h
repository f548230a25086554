#pragma once

#include <QList>
#include <QString>

#include "discovery/DiscoveryReply.h"
#include "tools/cli/CliOptions.h"

namespace cli {

class Console;
class SignalWatcher;

struct SearchOutcome {
    QList<discovery::DeviceRowTexts> rows;
    QString error;          // the search could not run (its socket did not open)
    int interruptedBy = 0;  // the signal that ended it early
};

// Runs one search to its end with the main window's engine. Rows whose port is below 1024
// are warned about on standard error, as the window warns in a message box.
SearchOutcome RunSearch(const QString& host, const QString& target, Console& console,
                        SignalWatcher& interrupts);

// `tessaly-cli search`: prints the rows; 0 when modules were found, 1 when none.
int SearchCommand(const SearchOptions& options, Console& console, SignalWatcher& interrupts);

// The exit status of a command that a signal ended: 128 + its number, as shells report it.
inline int ExitStatusForSignal(int signalNumber) { return 128 + signalNumber; }

}  // namespace cli

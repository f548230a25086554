#pragma once

#include <QList>

#include "discovery/DiscoveryReply.h"
#include "tools/cli/CliOptions.h"
#include "upgrade/history/TransferRecorder.h"

namespace cli {

class Console;

// tessaly-cli history: the upgrade history as it is (CSV) or as JSON.
int HistoryCommand(const HistoryOptions& options, Console& console);

// The module a search found at the client's address, for the history.
TransferRecorder::ModuleLookup SearchedModules(const QList<discovery::DeviceRowTexts>& rows);

}  // namespace cli

#pragma once

#include "tools/cli/CliOptions.h"

namespace cli {

class Console;
class SignalWatcher;

// `tessaly-cli upgrade` with several modules (--device more than once, --all, --name) or a
// report: finds them, upgrades them `parallel` at a time and ends with a table of how each
// module ended. 0 only when every module has fetched the whole image.
int FleetUpgradeCommand(const UpgradeOptions& options, Console& console, SignalWatcher& interrupts);

}  // namespace cli

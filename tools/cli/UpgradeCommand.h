#pragma once

#include "tools/cli/CliOptions.h"

namespace cli {

class Console;
class SignalWatcher;

// `tessaly-cli upgrade`, device mode: find the module, start the TFTP server, send the upgrade
// request, follow the fetch. 0 when the module has fetched the whole image.
int UpgradeCommand(const UpgradeOptions& options, Console& console, SignalWatcher& interrupts);

}  // namespace cli

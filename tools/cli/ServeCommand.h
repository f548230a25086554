#pragma once

#include <cstdint>

#include "tools/cli/CliOptions.h"
#include "upgrade/dhcp/DhcpSettings.h"

namespace cli {

class Console;
class SignalWatcher;

// The DHCP settings the server starts with: the upgrade window's defaults from the host
// address, with what the command line set in their place.
DhcpSettings SettingsFor(const ServeOptions& options, uint32_t hostAddress,
                         const QString& gatewayText);

// `tessaly-cli serve`, DHCP and TFTP mode: serves until interrupted or until the given number
// of transfers have completed.
int ServeCommand(const ServeOptions& options, Console& console, SignalWatcher& interrupts);

}  // namespace cli

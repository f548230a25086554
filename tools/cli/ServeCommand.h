#pragma once

#include <cstdint>

#include "tools/cli/CliOptions.h"

namespace cli {

class Console;
class SignalWatcher;

// The DHCP settings the server starts with: the upgrade window's defaults from the host
// address, with what the command line set in their place.
struct ServeSettings {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t server = 0;
    uint32_t gateway = 0;
    uint32_t mask = 0;
    uint32_t dns = 0;
};
ServeSettings SettingsFor(const ServeOptions& options, uint32_t hostAddress,
                          const QString& gatewayText);

// `tessaly-cli serve`, DHCP and TFTP mode: serves until interrupted or until the given number
// of transfers have completed.
int ServeCommand(const ServeOptions& options, Console& console, SignalWatcher& interrupts);

}  // namespace cli

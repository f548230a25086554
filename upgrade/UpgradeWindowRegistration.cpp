// Compiled into the program itself (not a library, where the linker could drop it): before
// main() runs, the main window learns how to open the upgrade window. The main window's
// library cannot link the upgrade window, whose library already links it.
#include "upgrade/UpgradeOpener.h"

namespace {
[[maybe_unused]] const bool registered = (RegisterUpgradeWindow(), true);
}  // namespace

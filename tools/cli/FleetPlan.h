#pragma once

#include <QList>
#include <QString>

#include "discovery/DiscoveryReply.h"
#include "tools/cli/CliOptions.h"
#include "tools/cli/FleetReport.h"

// Which modules a fleet upgrade takes from what a search found.
namespace cli {

// Shell-style match of the whole text: * any run of characters, ? exactly one.
bool WildcardMatch(const QString& pattern, const QString& text);

struct FleetSelection {
    QList<discovery::DeviceRowTexts> modules;  // in the order given, or the search's order
    // --device values no module answered for, and modules refused for a shared address
    QList<ModuleOutcome> missing;
};

// The modules of --device (each once, however often it was named) or of --all/--name. A module
// whose address another module of the search has too is refused.
FleetSelection SelectModules(const QList<discovery::DeviceRowTexts>& rows,
                             const UpgradeOptions& options);

inline constexpr char kNotFoundResult[] = "did not answer the search";
inline constexpr char kSharedAddressResult[] = "address shared with another module";

}  // namespace cli

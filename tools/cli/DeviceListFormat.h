#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "discovery/DiscoveryReply.h"
#include "tools/cli/CliOptions.h"

// The modules a search found, written for a person (an aligned table) or for a program (CSV
// with a header line, or a JSON array of objects). Text that came from a module is shown
// safely: control characters never reach the terminal or break a line.
namespace cli {

QByteArray FormatDeviceList(const QList<discovery::DeviceRowTexts>& rows, OutputFormat format);

}  // namespace cli

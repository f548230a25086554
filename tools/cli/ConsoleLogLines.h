#pragma once

#include <QString>

namespace cli {

// The log text as lines for a terminal: "\r\n" ends a line.
QString LogLinesForConsole(const QString& logText);

}  // namespace cli

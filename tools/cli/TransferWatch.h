#pragma once

#include <QString>

// What the TFTP server's log lines say about the session they end. The server reports a
// completed read through its finish notice; a dropped session or a missing file it reports
// only in its log.
namespace cli {

enum class SessionEnd { None, Aborted, FileNotFound };

SessionEnd SessionEndIn(const QString& logText);

// The log text as lines for a terminal: "\r\n" ends a line.
QString LogLinesForConsole(const QString& logText);

}  // namespace cli

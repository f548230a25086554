/*
 * Interprets TFTP log text by its opening words and turns it into terminal lines, with CRLF made
 * LF and one final line end dropped.
 */
#include "tools/cli/TransferWatch.h"

namespace cli {

SessionEnd SessionEndIn(const QString& logText) {
    if (logText.startsWith(QLatin1String("Read session aborted!"))) return SessionEnd::Aborted;
    if (logText.startsWith(QLatin1String("File is not found!"))) return SessionEnd::FileNotFound;
    return SessionEnd::None;
}

QString LogLinesForConsole(const QString& logText) {
    QString text = logText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

}  // namespace cli

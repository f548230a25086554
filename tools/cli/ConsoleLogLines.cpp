/*
 * Turns CRLF log text into LF lines and drops one trailing newline, so "a\r\nb\r\n" becomes
 * "a\nb".
 */
#include "tools/cli/ConsoleLogLines.h"

namespace cli {

QString LogLinesForConsole(const QString& logText) {
    QString text = logText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

}  // namespace cli

#pragma once

#include <QString>

// Text that came from the network (a module's name, a file name a client asked for) made safe
// for the place it is shown or stored: it can neither break the line it is on, nor steer a
// terminal, nor run as a spreadsheet formula. Each place keeps the form its readers expect.
// JSON needs no rule here: QJsonDocument escapes every control character, and a script gets
// the name whole.
namespace platform {

enum class TextFor {
    // The log pane: control and format characters (line breaks, bidirectional overrides), line
    // and paragraph separators, U+FFFD (what invalid UTF-8 decodes to) and unpaired surrogates
    // become "?".
    LogPane,
    // One line of a terminal: C0, DEL and C1 controls become "\xHH"; a Latin-1 name stays
    // readable.
    Terminal,
    // The simulator's log, which shows the bytes a module was sent: anything but printable
    // ASCII becomes "\xHH" (bytes widened to Latin-1 keep their value).
    AsciiEscaped,
    // A cell that a spreadsheet pastes from the clipboard: controls become spaces, and a cell
    // starting with "=", "+", "-" or "@" gets a leading "'" so that it is no formula.
    SpreadsheetCell,
    // One field of a CSV line (RFC 4180): formula-guarded as a cell, and quoted with its
    // quotes doubled when it holds a comma, a quote or a line break (which stays in the field).
    CsvField,
    // A CSV field of a file that is read back line by line: controls become spaces, then as
    // CsvField.
    OneLineCsvField,
};

QString PrintableText(const QString& text, TextFor use);

}  // namespace platform

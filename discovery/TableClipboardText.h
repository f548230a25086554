#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace discovery {

// Table rows as text that a spreadsheet pastes into cells: the heading line first, one line per
// row, cells separated by tabs, each line ended by "\n". A module's name comes off the network,
// so no cell can split a row or a line (control characters become spaces), and a cell that a
// spreadsheet would take as a formula ("=", "+", "-", "@" first) is written with a leading "'".
QString TabSeparatedTable(const QStringList& headings, const QList<QStringList>& rows);

// Control characters (C0, DEL, C1) as spaces: text from the network kept to one line.
QString ControlsAsSpaces(const QString& text);

// The cell as a spreadsheet takes it as text: a leading "'" when it starts with "=", "+", "-"
// or "@", which would make it a formula. Any other text comes back as it is.
QString FormulaGuarded(const QString& cell);

// One field of a CSV line (RFC 4180 quoting): formula-guarded, and quoted, with its quotes
// doubled, when it holds a comma, a quote or a line break.
QString CsvField(const QString& cell);

}  // namespace discovery

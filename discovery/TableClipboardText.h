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

}  // namespace discovery

/*
 * Each cell goes through PrintableText's spreadsheet-cell filter, cells are joined with tabs, and
 * each line ends in a newline; the headings come first, so two rows give three lines.
 */
#include "discovery/TableClipboardText.h"

#include "platform/PrintableText.h"

namespace discovery {

namespace {

QString Line(const QStringList& cells) {
    QStringList safe;
    safe.reserve(cells.size());
    for (const QString& cell : cells)
        safe << platform::PrintableText(cell, platform::TextFor::SpreadsheetCell);
    return safe.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

}  // namespace

QString TabSeparatedTable(const QStringList& headings, const QList<QStringList>& rows) {
    QString text = Line(headings);
    for (const QStringList& row : rows) text += Line(row);
    return text;
}

}  // namespace discovery

#include "discovery/TableClipboardText.h"

namespace discovery {

namespace {

QString SpreadsheetCell(const QString& text) {
    QString cell;
    cell.reserve(text.size() + 1);
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
        cell += control ? QChar(u' ') : ch;
    }
    static const QString kFormulaLeads = QStringLiteral("=+-@");
    if (!cell.isEmpty() && kFormulaLeads.contains(cell.front())) cell.prepend(QLatin1Char('\''));
    return cell;
}

QString Line(const QStringList& cells) {
    QStringList safe;
    safe.reserve(cells.size());
    for (const QString& cell : cells) safe << SpreadsheetCell(cell);
    return safe.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

}  // namespace

QString TabSeparatedTable(const QStringList& headings, const QList<QStringList>& rows) {
    QString text = Line(headings);
    for (const QStringList& row : rows) text += Line(row);
    return text;
}

}  // namespace discovery

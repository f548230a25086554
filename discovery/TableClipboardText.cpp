#include "discovery/TableClipboardText.h"

namespace discovery {

namespace {

QString SpreadsheetCell(const QString& text) { return FormulaGuarded(ControlsAsSpaces(text)); }

QString Line(const QStringList& cells) {
    QStringList safe;
    safe.reserve(cells.size());
    for (const QString& cell : cells) safe << SpreadsheetCell(cell);
    return safe.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

}  // namespace

QString ControlsAsSpaces(const QString& text) {
    QString line = text;
    for (QChar& ch : line) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) ch = QChar(u' ');
    }
    return line;
}

QString FormulaGuarded(const QString& cell) {
    static const QString kFormulaLeads = QStringLiteral("=+-@");
    if (!cell.isEmpty() && kFormulaLeads.contains(cell.front())) return QLatin1Char('\'') + cell;
    return cell;
}

QString CsvField(const QString& cell) {
    const QString text = FormulaGuarded(cell);
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString TabSeparatedTable(const QStringList& headings, const QList<QStringList>& rows) {
    QString text = Line(headings);
    for (const QStringList& row : rows) text += Line(row);
    return text;
}

}  // namespace discovery

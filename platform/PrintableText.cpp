/*
 * Rewrites text from the network for one destination chosen by TextFor. PrintableText dispatches
 * to one helper per destination. The spreadsheet and one-line CSV forms first turn controls into
 * spaces, then apply the formula guard or the quoting. No helper keeps any state.
 */
#include "platform/PrintableText.h"

namespace platform {
namespace {

// C0, DEL and C1: what a terminal or a line-based reader takes as a control.
bool IsControl(QChar ch) {
    const char16_t u = ch.unicode();
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

// Other_Control holds the controls, Other_Format the bidirectional marks such as U+202E, and the
// two separators are U+2028 and U+2029. U+FFFD is tested by hand, since it is a symbol and in none
// of these categories.
bool HiddenInLogPane(QChar ch) {
    switch (ch.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return ch == QChar::ReplacementCharacter;
    }
}

QString ForLogPane(const QString& text) {
    QString line = text;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (ch.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        // An unpaired surrogate: the form the log had when names went through UTF-8.
        if (ch.isSurrogate() || HiddenInLogPane(ch)) line[i] = u'?';
    }
    return line;
}

QString ForTerminal(const QString& text) {
    QString line;
    line.reserve(text.size());
    // Each control becomes a backslash, "x" and two lowercase hex digits: ESC gives "\x1b" and
    // U+0085 gives "\x85". Every other character, a Latin-1 letter included, is kept.
    for (const QChar ch : text) {
        if (IsControl(ch))
            line += QStringLiteral("\\x%1").arg(static_cast<int>(ch.unicode()), 2, 16,
                                                QLatin1Char('0'));
        else
            line += ch;
    }
    return line;
}

QString ForAsciiLog(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Only U+0020 to U+007E pass. A byte widened to Latin-1, such as 0xE9, gives "\xe9".
        if (u >= 0x20 && u < 0x7F)
            line += ch;
        else
            line += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
    }
    return line;
}

QString ControlsAsSpaces(const QString& text) {
    QString line = text;
    for (QChar& ch : line)
        if (IsControl(ch)) ch = u' ';
    return line;
}

// Only the first character is tested: "-5" becomes "'-5", while " =1" and an empty cell stay as
// they are.
QString FormulaGuarded(const QString& cell) {
    static const QString kFormulaLeads = QStringLiteral("=+-@");
    if (!cell.isEmpty() && kFormulaLeads.contains(cell.front())) return QLatin1Char('\'') + cell;
    return cell;
}

// The guard runs before the quoting, so the apostrophe ends up inside the quotes: =a,"b" becomes
// "'=a,""b""" with its outer quotes.
QString CsvQuoted(const QString& cell) {
    const QString text = FormulaGuarded(cell);
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString PrintableText(const QString& text, TextFor use) {
    switch (use) {
        case TextFor::LogPane:
            return ForLogPane(text);
        case TextFor::Terminal:
            return ForTerminal(text);
        case TextFor::AsciiEscaped:
            return ForAsciiLog(text);
        case TextFor::SpreadsheetCell:
            return FormulaGuarded(ControlsAsSpaces(text));
        case TextFor::CsvField:
            return CsvQuoted(text);
        case TextFor::OneLineCsvField:
            // Spacing out controls first keeps every line break away from CsvQuoted, so such a
            // field is quoted only for a comma or a quote.
            return CsvQuoted(ControlsAsSpaces(text));
    }
    return text;
}

}  // namespace platform

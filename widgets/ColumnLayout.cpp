/*
 * Turns a column description text into ColumnLayout values. ParseColumnLayout splits the text into
 * entries and fields, and WideTextToInt reads the width and alignment fields, pinning any value
 * outside the int range to its nearest end.
 */
#include "widgets/ColumnLayout.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace {

// Blank as the C locale counts it: space, and tab through carriage return.
bool IsCBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

}  // namespace

int WideTextToInt(const QString& text) {
    qsizetype pos = 0;
    while (pos < text.size() && IsCBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    // Accumulate in 64 bits and saturate, so a long run of digits cannot overflow.
    qint64 value = 0;
    // One past INT_MAX, so that after negation "-2147483648" still reaches INT_MIN exactly, while
    // "2147483648" clamps to INT_MAX.
    const qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos) {
        value = std::min(limit, value * 10 + (text[pos].unicode() - u'0'));
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

std::vector<ColumnLayout> ParseColumnLayout(const QString& text) {
    std::vector<ColumnLayout> columns;
    for (const QString& entry : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList fields = entry.split(u',', Qt::SkipEmptyParts);
        if (fields.isEmpty()) continue;
        ColumnLayout column;
        column.heading = fields[0];
        // A width field with no leading digit gives 0, not the default 100.
        if (fields.size() >= 2) column.width = WideTextToInt(fields[1]);
        if (fields.size() >= 3) {
            // The text code is remapped: 1 becomes LVCFMT_CENTER (value 2) and 2 becomes
            // LVCFMT_RIGHT (value 1), so "Port,50,2" gives a right-aligned column 50 wide.
            switch (WideTextToInt(fields[2])) {
                case 1:
                    column.format = LVCFMT_CENTER;
                    break;
                case 2:
                    column.format = LVCFMT_RIGHT;
                    break;
                default:
                    column.format = LVCFMT_LEFT;
                    break;
            }
        }
        columns.push_back(column);
    }
    return columns;
}

#pragma once

#include <QString>
#include <vector>

// Column alignment codes as the list stores them (0 left, 1 right, 2 centred).
enum ColumnFormat : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

struct ColumnLayout {
    QString heading;
    int width = 100;
    ColumnFormat format = LVCFMT_LEFT;
};

// Integer value of a text as the C library's _wtoi reads it: leading blanks skipped, an
// optional sign, digits up to the first non-digit, 0 when there are none.
int WideTextToInt(const QString& text);

// Columns described by "heading[,width[,alignment]]" entries separated by ";". Empty entries
// and empty fields are dropped and nothing is trimmed, so " MAC Address" keeps its blank.
// Alignment 1 is centred, 2 right, anything else left.
std::vector<ColumnLayout> ParseColumnLayout(const QString& text);

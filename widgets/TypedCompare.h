#pragma once

#include <QString>

class AutomationDateParser;

// Compares two cell texts by the first rule that fits both: hexadecimal numbers (the whole
// text read base 16), decimal numbers or percentages (a single trailing "%"), dates, and
// last the plain UTF-16 order, capitals before small letters. Returns -1, 0 or +1.
int CompareTypedTexts(const QString& a, const QString& b, const AutomationDateParser& dates);

/*
 * Turns template coordinates into pixels from a font's average letter width and line height, and
 * picks the sans-serif face that the templates use.
 */
#include "platform/DialogUnits.h"

#include <QFontMetricsF>
#include <cmath>

namespace platform {

DialogBase DialogBaseOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double average = metrics.horizontalAdvance(letters) / static_cast<double>(letters.size());
    return {static_cast<int>(std::lround(average)),
            static_cast<int>(std::lround(metrics.height()))};
}

// Integer division truncates: with a horizontal base of 7, 50 units give 350 / 4 = 87 pixels; with
// a vertical base of 16, 12 units give 192 / 8 = 24.
int DialogUnitsToPixelsX(int units, const DialogBase& base) { return units * base.horizontal / 4; }
int DialogUnitsToPixelsY(int units, const DialogBase& base) { return units * base.vertical / 8; }

QRect DialogUnitsToPixels(const QRect& units, const DialogBase& base) {
    return {DialogUnitsToPixelsX(units.x(), base), DialogUnitsToPixelsY(units.y(), base),
            DialogUnitsToPixelsX(units.width(), base), DialogUnitsToPixelsY(units.height(), base)};
}

QFont DialogFont(int pointSize) {
    QFont font(QStringLiteral("DejaVu Sans"), pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace platform

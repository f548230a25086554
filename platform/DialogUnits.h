#pragma once

#include <QFont>
#include <QRect>

namespace platform {

// Dialog templates are laid out in dialog units, which scale with the dialog's font:
// horizontal base = average width of the 52 letters A-Z and a-z (rounded), vertical base =
// the font's height; x px = units * horizontal base / 4, y px = units * vertical base / 8.
struct DialogBase {
    int horizontal;
    int vertical;
};

DialogBase DialogBaseOf(const QFont& font);

int DialogUnitsToPixelsX(int units, const DialogBase& base);
int DialogUnitsToPixelsY(int units, const DialogBase& base);
QRect DialogUnitsToPixels(const QRect& units, const DialogBase& base);

// The font a template names ("MS Shell Dlg" at some point size) becomes the desktop's
// standard sans-serif face at that size.
QFont DialogFont(int pointSize);

}  // namespace platform

#pragma once

#include <QSize>

class QWidget;

namespace platform {

// The room a top-level window has on the screen it opens on: the available area less what a
// window manager's frame takes.
QSize RoomOnScreen(const QWidget* window);

// Sizes a top-level window before it is shown: it opens at `wanted`, but no larger than the
// room on its screen; it may shrink to `minimum`, or less where the screen is smaller, but never
// below `usable`, the least that keeps every control usable.
void FitToScreen(QWidget* window, QSize wanted, QSize minimum, QSize usable);

// For a window whose controls keep fixed places: a page of `pageSize` in a scroll area that fills
// the window, which opens at the page's size where the screen has the room and may shrink to
// `usable`, scrolling the page, so every control stays reachable. Returns the page, the parent
// of the controls.
QWidget* ScrollablePage(QWidget* window, QSize pageSize, QSize usable);

}  // namespace platform

/*
 * Sizes top-level windows to the screen they open on. RoomOnScreen gives the available area less a
 * frame allowance, and FitToScreen clamps a window's minimum and opening size to that room.
 * ScrollablePage puts fixed-place controls in a scroll area and sizes the window the same way.
 */
#include "platform/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace platform {
namespace {
// A title bar and borders, which the window's own size does not count.
const QSize kFrame(16, 40);
}  // namespace

QSize RoomOnScreen(const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // With no screen to measure, the room is unbounded, so nothing is clamped.
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return (screen->availableGeometry().size() - kFrame).expandedTo(QSize(1, 1));
}

void FitToScreen(QWidget* window, QSize wanted, QSize minimum, QSize usable) {
    const QSize room = RoomOnScreen(window);
    // `usable` outranks the room: with room 700 wide, minimum 900 and usable 800, the width
    // becomes 700, then is raised to 800.
    window->setMinimumSize(minimum.boundedTo(room).expandedTo(usable));
    window->resize(wanted.boundedTo(room).expandedTo(window->minimumSize()));
}

QWidget* ScrollablePage(QWidget* window, QSize pageSize, QSize usable) {
    auto* page = new QWidget;
    page->setFixedSize(pageSize);
    auto* area = new QScrollArea(window);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    // The window never grows past the page, which would only add empty space around it.
    window->setMaximumSize(pageSize);
    const QSize least = usable.boundedTo(pageSize);
    FitToScreen(window, pageSize, least, least);
    return page;
}

}  // namespace platform

#pragma once

#include <QIcon>
#include <QImage>

namespace res {

// The application icon (resource 128), drawn at the sizes a window manager asks for.
QIcon AppIcon();

// One size of it; also written to the icon theme files that are installed.
QImage DrawAppIcon(int size);

}  // namespace res

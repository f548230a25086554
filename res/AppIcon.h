#pragma once

#include <QIcon>

namespace res {

// The application icon (resource 128), drawn at the sizes a window manager asks for.
QIcon AppIcon();

}  // namespace res

#pragma once

#include <QString>
#include <QStringList>

// What `tessaly` answers from the command line alone, before any window: its help and its
// version. Every other argument is left to Qt (-platform, -style, ...).
namespace app {

enum class StartRequest { Window, Help, Version };

StartRequest ReadStartRequest(const QStringList& args);

QString StartHelpText();
QString VersionText();

// Makes a failure to reach the display one line on standard error and exit status 1, where Qt
// would print several and abort. Call it before the QApplication is made and
// EndDisplayWatch() once it exists.
void WatchForNoDisplay();
void EndDisplayWatch();

}  // namespace app

/*
 * Names the per-user state folder from XDG_STATE_HOME or the home folder, builds file paths inside
 * it, and creates it private to the user through MakeFolders.
 */
#include "platform/StateFolder.h"

#include <QDir>

#include "platform/SettingsFolder.h"

namespace platform {

QString StateFolder() {
    const QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    const QString base =
        QDir::isAbsolutePath(state) ? state : QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/Tessaly"));
}

QString StateFile(const QString& name) { return StateFolder() + QLatin1Char('/') + name; }

void MakeStateFolder() { MakeFolders(StateFolder(), 0700); }

}  // namespace platform

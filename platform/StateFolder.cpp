#include "platform/StateFolder.h"

#include <QDir>

namespace platform {

QString StateFolder() {
    // The base directory specification ignores a relative value.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/Tessaly"));
}

}  // namespace platform

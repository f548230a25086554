#include "platform/SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace platform {
namespace {

QString& SettledFolder() {
    static QString folder;
    return folder;
}

QString WithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

}  // namespace

QString DefaultSettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tessaly");
}

QString SettleSettingsFolder(const QString& folder, const QString& programFolder) {
    const QString settled = WithoutTrailingSlash(folder);
    QDir().mkpath(settled);  // a fresh account has no configuration folder yet
    const QString target = settled + QLatin1Char('/') + QLatin1String(kSettingsFileName);
    const QString source =
        WithoutTrailingSlash(programFolder) + QLatin1Char('/') + QLatin1String(kSettingsFileName);
    if (!QFile::exists(target) && QFile::exists(source)) QFile::copy(source, target);
    // A copy keeps the source's permissions; a read-only one could never take new settings.
    if (QFile::exists(target))
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    return settled;
}

void SetSettingsFolder(const QString& folder) { SettledFolder() = WithoutTrailingSlash(folder); }

QString SettingsFolder() {
    return SettledFolder().isEmpty() ? DefaultSettingsFolder() : SettledFolder();
}

QString SettingsFile() {
    return SettingsFolder() + QLatin1Char('/') + QLatin1String(kSettingsFileName);
}

}  // namespace platform

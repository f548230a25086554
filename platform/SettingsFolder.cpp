#include "platform/SettingsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/FileDescriptor.h"
#include "platform/RegularFile.h"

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

void MakeFolders(const QString& folder, mode_t mode) {
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QList<QByteArray> missing;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        missing.prepend(QFile::encodeName(QFileInfo(existing).fileName()));
        existing = QFileInfo(existing).absolutePath();
    }
    if (missing.isEmpty()) return;
    const QByteArray real = ResolveFolderLinks(existing);
    if (real.isEmpty()) return;
    FileDescriptor parent = OpenFolderWithoutLinks(real);
    struct stat owner {};
    if (!parent.IsOpen() || ::fstat(parent.get(), &owner) != 0) return;
    const bool root = ::geteuid() == 0;
    for (const QByteArray& name : missing) {
        const bool made = ::mkdirat(parent.get(), name.constData(), mode) == 0;
        parent.Reset(::openat(parent.get(), name.constData(),
                              (root ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!parent.IsOpen()) return;
        // A folder left root's is still usable by root, the only one who made it.
        if (made && root && ::fchown(parent.get(), owner.st_uid, owner.st_gid) != 0) {
        }
    }
}

QString DefaultSettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tessaly");
}

QStringList SystemSettingsFolders() {
    QStringList folders;
    // The user's own folder comes first in Qt's list; the rest are XDG_CONFIG_DIRS in order.
    const QStringList config =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (qsizetype i = 1; i < config.size(); ++i) folders << config[i] + QStringLiteral("/Tessaly");
    // An install under another prefix keeps its defaults in <prefix>/etc/xdg.
    const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/../etc/xdg/Tessaly"));
    if (!folders.contains(beside)) folders << beside;
    return folders;
}

QString SettleSettingsFolder(const QString& folder, const QStringList& defaultFolders) {
    const QString settled = WithoutTrailingSlash(folder);
    MakeFolders(settled, 0777);  // a fresh account has no configuration folder yet
    const QByteArray real = ResolveFolderLinks(settled);
    if (real.isEmpty()) return settled;
    // Everything below goes through this one descriptor of the folder, so that a folder swapped
    // for a link meanwhile cannot lead the copy or the change of mode to another's file.
    const FileDescriptor held = OpenFolderWithoutLinks(real);
    if (!held.IsOpen()) return settled;
    const QByteArray name(kSettingsFileName);
    const QString target = settled + QLatin1Char('/') + QLatin1String(kSettingsFileName);
    struct stat there {};
    if (::fstatat(held.get(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        for (const QString& source : defaultFolders) {
            const FileRead shipped = ReadRegularFile(
                WithoutTrailingSlash(source) + QLatin1Char('/') + QLatin1String(kSettingsFileName));
            if (!shipped.ok) continue;
            CreateRegularFileIn(held.get(), name, shipped.bytes, target);
            break;
        }
    }
    // A read-only Main.ini could never take new settings.
    MakeWritableByOwnerIn(held.get(), name, target);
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

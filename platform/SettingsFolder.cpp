#include "platform/SettingsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <climits>
#include <cstdlib>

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
    char real[PATH_MAX];
    if (missing.isEmpty() || !::realpath(QFile::encodeName(existing).constData(), real)) return;
    int parent = OpenFolderWithoutLinks(real);
    struct stat owner {};
    if (parent < 0 || ::fstat(parent, &owner) != 0) {
        if (parent >= 0) ::close(parent);
        return;
    }
    const bool root = ::geteuid() == 0;
    for (const QByteArray& name : missing) {
        const bool made = ::mkdirat(parent, name.constData(), mode) == 0;
        const int next =
            ::openat(parent, name.constData(),
                     (root ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(parent);
        parent = next;
        if (parent < 0) return;
        // A folder left root's is still usable by root, the only one who made it.
        if (made && root && ::fchown(parent, owner.st_uid, owner.st_gid) != 0) {
        }
    }
    ::close(parent);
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
    char real[PATH_MAX];
    if (!::realpath(QFile::encodeName(settled).constData(), real)) return settled;
    // Everything below goes through this one descriptor of the folder, so that a folder swapped
    // for a link meanwhile cannot lead the copy or the change of mode to another's file.
    const FileDescriptor held(OpenFolderWithoutLinks(real));
    if (held.get() < 0) return settled;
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

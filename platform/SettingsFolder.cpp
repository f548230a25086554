#include "platform/SettingsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <climits>
#include <cstdlib>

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

// sudo -E keeps the user's HOME, so a root run makes its folders in the user's tree. Made
// through descriptors, so a folder swapped for a link meanwhile leads nowhere else.
void MakeFolders(const QString& folder) {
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
        const bool made = ::mkdirat(parent, name.constData(), 0777) == 0;
        const int next =
            ::openat(parent, name.constData(),
                     (root ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(parent);
        parent = next;
        if (parent < 0) return;
        if (made && root) (void)::fchown(parent, owner.st_uid, owner.st_gid);
    }
    ::close(parent);
}

QString DefaultSettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tessaly");
}

QString SettleSettingsFolder(const QString& folder, const QString& programFolder) {
    const QString settled = WithoutTrailingSlash(folder);
    MakeFolders(settled);  // a fresh account has no configuration folder yet
    const QString target = settled + QLatin1Char('/') + QLatin1String(kSettingsFileName);
    const QString source =
        WithoutTrailingSlash(programFolder) + QLatin1Char('/') + QLatin1String(kSettingsFileName);
    if (!QFile::exists(target)) {
        // Written like any save, so that a copy root makes belongs to the folder's owner.
        const FileRead shipped = ReadRegularFile(source);
        if (shipped.ok) ReplaceRegularFile(target, shipped.bytes);
    }
    // A read-only Main.ini could never take new settings.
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

/*
 * Tells the user ahead of time why a chosen file would not be served, by applying the same name
 * rule as the read session and then checking its type without following links.
 */
#include "upgrade/tftp/TftpServedFile.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <string_view>

#include "upgrade/tftp/TftpRequest.h"

namespace tftp {

QString WhyNotServed(const QString& path) {
    // Only the last path component is checked, since clients ask for a bare name.
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    std::string_view fileName;
    if (!FolderLevelName(std::string_view(name.constData(), size_t(name.size())), &fileName))
        return QStringLiteral("%1 is a hidden file: the TFTP server does not serve hidden files.")
            .arg(path);
    struct stat st {};
    // lstat reports a link itself rather than its target, so a link is refused.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("File is not found! (%1)").arg(path);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral(
                   "%1 is a symbolic link: the TFTP server does not serve links. Choose the file "
                   "it points to.")
            .arg(path);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file: the TFTP server does not serve it.")
            .arg(path);
    return {};
}

}  // namespace tftp

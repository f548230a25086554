#include "upgrade/dhcp/LeaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "upgrade/dhcp/LeaseRows.h"

namespace {

constexpr char kFieldEnd = '$';

QString Reason(const QString& what, const QString& path, int err) {
    return QStringLiteral("%1 \"%2\": %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

bool WriteAll(int fd, const char* data, qsizetype length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        length -= n;
    }
    return true;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A symbolic link is followed, so that the link keeps pointing at the file we write.
QString ResolvedTarget(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty()) return target;
    }
    return info.absoluteFilePath();
}

}  // namespace

QByteArray LeaseText(const LeaseRows& leases) {
    QByteArray text;
    for (int row = 0; row < leases.RowCount(); ++row) {
        text += leases.CellText(row, LeaseRows::kIpAddressColumn).toLocal8Bit();
        text += kFieldEnd;
        text += leases.CellText(row, LeaseRows::kMacAddressColumn).toLocal8Bit();
        text += kFieldEnd;
    }
    return text;
}

void ParseLeaseText(const QByteArray& text, LeaseRows& leases) {
    leases.DeleteAllRows();
    int row = 0;
    bool macField = false;
    qsizetype fieldStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != kFieldEnd) continue;
        const QString field = QString::fromLocal8Bit(text.mid(fieldStart, i - fieldStart));
        if (!macField) {
            leases.InsertRow(row, field);
        } else {
            leases.SetCellText(row, LeaseRows::kMacAddressColumn, field);
            ++row;
        }
        macField = !macField;
        fieldStart = i + 1;
    }
    // Bytes after the last "$" are no field.
}

LeaseFileResult LoadLeases(LeaseRows& leases, const QString& path) {
    // Only a regular file is read: opening a FIFO would block until a writer came, and a
    // device such as /dev/zero would never end. O_NONBLOCK keeps the open itself from waiting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {false, Reason(QStringLiteral("cannot open"), path, errno)};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode)) return {false, Reason(QStringLiteral("cannot open"), path, EISDIR)};
        return {false, QStringLiteral("cannot open \"%1\": not a regular file").arg(path)};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {false, QStringLiteral("cannot open \"%1\": %2").arg(path, file.errorString())};
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {false, QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString())};
    ParseLeaseText(text, leases);
    return {};
}

LeaseFileResult SaveLeases(const LeaseRows& leases, const QString& path) {
    const QString target = ResolvedTarget(path);
    const QByteArray targetName = QFile::encodeName(target);

    // The rename below would replace a file that may not be written (read-only for this user,
    // or immutable), so ask the file itself first.
    mode_t mode = NewFileMode();
    struct stat existing {};
    if (::stat(targetName.constData(), &existing) == 0) {
        const int probe = ::open(targetName.constData(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return {false, Reason(QStringLiteral("cannot write"), path, errno)};
        ::close(probe);
        mode = existing.st_mode & 07777;
    }

    const QString folder = QFileInfo(target).absolutePath();
    QByteArray tempName = QFile::encodeName(
        folder + QStringLiteral("/.") + QFileInfo(target).fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0) return {false, Reason(QStringLiteral("cannot create a file in"), folder, errno)};

    auto fail = [&](const QString& what) {
        const int err = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        return LeaseFileResult{false, Reason(what, path, err)};
    };
    const QByteArray text = LeaseText(leases);
    if (::fchmod(fd, mode) != 0) return fail(QStringLiteral("cannot set the mode of"));
    if (!WriteAll(fd, text.constData(), text.size())) return fail(QStringLiteral("cannot write"));
    if (::fsync(fd) != 0) return fail(QStringLiteral("cannot sync"));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        return {false, Reason(QStringLiteral("cannot write"), path, err)};
    }
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        return {false, Reason(QStringLiteral("cannot replace"), path, err)};
    }
    // Make the rename itself durable.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

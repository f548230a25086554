#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

QString Reason(const QString& what, const QString& path, int err) {
    return QStringLiteral("%1 \"%2\": %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

QString KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

QString NotARegularFile(const QString& what, const QString& path, mode_t mode) {
    return QStringLiteral("%1 \"%2\": it is %3, not a regular file").arg(what, path, KindOf(mode));
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int Close() {
        const int result = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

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

struct Target {
    QString path;
    QString refused;  // why the path is not followed
};

// Like the kernel's protected_symlinks, but wherever the link lies: a link is followed when
// it is ours or belongs to the owner of what it points at, never from another user's link to
// a file that is not theirs (a root run in a shared folder would replace that file).
Target ResolveTarget(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return {QFileInfo(path).absoluteFilePath(), {}};
    const QFileInfo info(path);
    QString target = info.canonicalFilePath();
    if (target.isEmpty()) target = info.symLinkTarget();  // a link to nothing yet
    if (target.isEmpty()) return {{}, Reason(QStringLiteral("cannot follow"), path, ENOENT)};
    if (link.st_uid != ::geteuid()) {
        struct stat pointed {};
        const bool exists = ::stat(QFile::encodeName(target).constData(), &pointed) == 0;
        if (!exists || pointed.st_uid != link.st_uid)
            return {{},
                    QStringLiteral("will not follow \"%1\": a symbolic link of another user to %2")
                        .arg(path, exists ? QStringLiteral("a file that is not theirs")
                                          : QStringLiteral("a file that does not exist"))};
    }
    return {target, {}};
}

}  // namespace

FileRead ReadRegularFile(const QString& path) {
    FileRead result;
    const QString what = QStringLiteral("cannot open");
    Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        result.missing = errno == ENOENT;
        result.reason = Reason(what, path, errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.reason = Reason(what, path, errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.reason = NotARegularFile(what, path, info.st_mode);
        return result;
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.reason = Reason(QStringLiteral("cannot read"), path, errno);
            return result;
        }
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    result.ok = true;
    result.bytes = std::move(bytes);
    return result;
}

QString ReplaceRegularFile(const QString& path, const QByteArray& bytes) {
    const Target resolved = ResolveTarget(path);
    if (!resolved.refused.isEmpty()) return resolved.refused;
    const QByteArray targetName = QFile::encodeName(resolved.path);

    // The rename below would replace whatever is there, so look first: only a regular file is
    // replaced, and only one that this process may write (read-only, immutable).
    mode_t mode = NewFileMode();
    bool keepOwner = false;
    struct stat existing {};
    if (::stat(targetName.constData(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return NotARegularFile(QStringLiteral("cannot write"), path, existing.st_mode);
        Descriptor probe(::open(targetName.constData(),
                                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (probe.get() < 0) return Reason(QStringLiteral("cannot write"), path, errno);
        if (::fstat(probe.get(), &existing) != 0 || !S_ISREG(existing.st_mode))
            return NotARegularFile(QStringLiteral("cannot write"), path, existing.st_mode);
        mode = existing.st_mode & 0777;
        keepOwner = true;
    } else if (errno != ENOENT) {
        return Reason(QStringLiteral("cannot write"), path, errno);
    }

    const QFileInfo targetInfo(resolved.path);
    const QString folder = targetInfo.absolutePath();
    QByteArray tempName = QFile::encodeName(folder + QStringLiteral("/.") + targetInfo.fileName() +
                                            QStringLiteral(".XXXXXX"));
    Descriptor fd(::mkostemp(tempName.data(), O_CLOEXEC));
    if (fd.get() < 0) return Reason(QStringLiteral("cannot create a file in"), folder, errno);

    auto fail = [&](const QString& what) {
        const int err = errno;
        fd.Close();
        ::unlink(tempName.constData());
        return Reason(what, path, err);
    };
    if (keepOwner && ::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0)
        (void)::fchown(fd.get(), static_cast<uid_t>(-1), existing.st_gid);  // the group at least
    // After the chown, which would clear set-id bits.
    if (::fchmod(fd.get(), mode) != 0) return fail(QStringLiteral("cannot set the mode of"));
    if (!WriteAll(fd.get(), bytes.constData(), bytes.size()))
        return fail(QStringLiteral("cannot write"));
    if (::fsync(fd.get()) != 0) return fail(QStringLiteral("cannot sync"));
    if (fd.Close() != 0) return fail(QStringLiteral("cannot write"));
    if (::rename(tempName.constData(), targetName.constData()) != 0)
        return fail(QStringLiteral("cannot replace"));
    // Make the rename itself durable.
    Descriptor dir(::open(QFile::encodeName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace platform

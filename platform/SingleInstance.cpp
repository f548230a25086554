#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>

namespace platform {
namespace {

// The user's runtime folder is theirs alone, so the name needs no user id there; the shared
// temporary folder gets one per user.
QString LockFileFor(const QString& name) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QStringLiteral("%1/%2.lock").arg(QString::fromLocal8Bit(runtime), name);
    return QStringLiteral("%1/%2-%3.lock").arg(QDir::tempPath(), name).arg(::getuid());
}

}  // namespace

SingleInstance::SingleInstance(const QString& name) : path_(LockFileFor(name)) {}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock; the file stays for the next start
}

SingleInstance::Result SingleInstance::Acquire() {
    if (fd_ >= 0) return Result::Acquired;
    const QByteArray path = QFile::encodeName(path_);
    const int fd =
        ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return Result::Failed;
    // Where the lock lives in a shared folder (/tmp), another user may have put something under
    // its name first: only our own regular file can say that Tessaly already runs.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

}  // namespace platform

#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <utility>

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

SingleInstance::SingleInstance(const QString& name) : m_path(LockFileFor(name)) {}

// Closing the descriptor releases the lock; the file stays for the next start.
SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::Acquire() {
    if (m_lock.IsOpen()) return Result::Acquired;
    const QByteArray path = QFile::encodeName(m_path);
    FileDescriptor fd(
        ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd.IsOpen()) return Result::Failed;
    // Where the lock lives in a shared folder (/tmp), another user may have put something under
    // its name first: only our own regular file can say that Tessaly already runs.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
        return Result::Failed;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
    m_lock = std::move(fd);
    return Result::Acquired;
}

}  // namespace platform

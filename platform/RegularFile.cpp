#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/FileDescriptor.h"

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
    if (S_ISLNK(mode)) return QStringLiteral("a symbolic link that was not there before");
    return QStringLiteral("not a regular file");
}

QString NotARegularFile(const QString& what, const QString& path, mode_t mode) {
    return QStringLiteral("%1 \"%2\": it is %3, not a regular file").arg(what, path, KindOf(mode));
}

using Descriptor = FileDescriptor;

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

std::function<void(OpenStep)>& OpenStepHook() {
    static std::function<void(OpenStep)> hook;
    return hook;
}

void Reached(OpenStep step) {
    if (OpenStepHook()) OpenStepHook()(step);
}

// Where a path leads, worked out once: every later step goes through the folder's descriptor,
// so a folder that is swapped for a link afterwards cannot send a write anywhere else.
struct Target {
    QByteArray folder;    // absolute, without symbolic links
    QByteArray name;      // a name in it
    bool linked = false;  // reached through a symbolic link...
    uid_t linkOwner = 0;  // ...of this user
    QString refused;
    bool missing = false;
};

// A link is followed one step, read once: what it names is what gets checked and written. A link
// to a link is refused, since each further step could be another user's to turn elsewhere.
Target ResolveTarget(const QString& what, const QString& path) {
    Target result;
    const QFileInfo given(path);
    QString why;
    const QByteArray folder = ResolveFolderLinks(given.absolutePath(), &why);
    if (folder.isEmpty()) {
        result.missing = errno == ENOENT;
        result.refused = why.isEmpty() ? Reason(what, path, errno) : why;
        return result;
    }
    const QByteArray name = folder + '/' + QFile::encodeName(given.fileName());
    QByteArray resolved = name;
    struct stat link {};
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char text[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), text, sizeof text);
        if (length <= 0 || length >= static_cast<ssize_t>(sizeof text)) {
            result.refused =
                Reason(QStringLiteral("cannot follow"), path, length < 0 ? errno : ENAMETOOLONG);
            return result;
        }
        const QByteArray step(text, length);
        resolved = step.startsWith('/') ? step : folder + '/' + step;
        struct stat next {};
        if (::lstat(resolved.constData(), &next) == 0 && S_ISLNK(next.st_mode)) {
            result.refused =
                QStringLiteral("will not follow \"%1\": it is a link to another symbolic link")
                    .arg(path);
            return result;
        }
        result.linked = true;
        result.linkOwner = link.st_uid;
    }
    const QFileInfo target(QFile::decodeName(resolved));
    result.name = QFile::encodeName(target.fileName());
    // Inside a link's target every further link is a further step.
    result.folder = result.linked ? ResolveFolderLinks(target.absolutePath(), &why, true) : folder;
    if (result.folder.isEmpty()) {
        result.missing = errno == ENOENT;
        result.refused = why.isEmpty() ? Reason(what, path, errno) : why;
    }
    return result;
}

// A file found in the target's folder, held by an O_PATH descriptor: looking at it opens
// nothing, so a device or a FIFO is never opened, only refused.
struct Found {
    Descriptor folder;
    QByteArray name;
    Descriptor file;  // -1 when there is nothing by that name
    struct stat info {};
    QString refused;
    bool missing = false;
};

Found FindRegularFile(const QString& what, const QString& path) {
    Found found;
    const Target target = ResolveTarget(what, path);
    if (!target.refused.isEmpty()) {
        found.refused = target.refused;
        found.missing = target.missing;
        return found;
    }
    Reached(OpenStep::TargetResolved);
    found.folder = OpenFolderWithoutLinks(target.folder);
    if (found.folder.get() < 0) {
        found.missing = errno == ENOENT;
        found.refused = Reason(what, path, errno);
        return found;
    }
    found.name = target.name;
    found.file = Descriptor(
        ::openat(found.folder.get(), found.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const bool exists = found.file.get() >= 0;
    if ((!exists && errno != ENOENT) || (exists && ::fstat(found.file.get(), &found.info) != 0)) {
        found.refused = Reason(what, path, errno);
        return found;
    }
    // Only our own link to a file of our own is followed: a run as root must not read or
    // replace what another user's link points at (in a shared folder, /etc/shadow), nor another
    // user's file that our link names.
    if (target.linked &&
        (target.linkOwner != ::geteuid() || (exists && found.info.st_uid != ::geteuid()))) {
        found.refused = QStringLiteral("will not follow \"%1\": a symbolic link %2")
                            .arg(path, target.linkOwner != ::geteuid()
                                           ? QStringLiteral("of another user")
                                           : QStringLiteral("to a file of another user"));
        return found;
    }
    if (!exists) {
        found.missing = true;
        found.refused = Reason(what, path, ENOENT);
    } else if (!S_ISREG(found.info.st_mode)) {
        found.refused = NotARegularFile(what, path, found.info.st_mode);
    }
    Reached(OpenStep::TargetChecked);
    return found;
}

// Opens the very file that was looked at, whatever has taken its name since.
Descriptor OpenFound(const Found& found, int flags) {
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Descriptor fd(
        ::open(("/proc/self/fd/" + QByteArray::number(found.file.get())).constData(), flags));
    if (fd.get() >= 0 || errno != ENOENT) return fd;
    // Without /proc: by name, and only when the name still leads to that file.
    fd = Descriptor(::openat(found.folder.get(), found.name.constData(), flags | O_NOFOLLOW));
    struct stat now {};
    if (fd.get() >= 0 && (::fstat(fd.get(), &now) != 0 || now.st_dev != found.info.st_dev ||
                          now.st_ino != found.info.st_ino)) {
        fd.Close();
        errno = ESTALE;
    }
    return fd;
}

QString TooLarge(const QString& path) {
    return QStringLiteral("cannot read \"%1\": it is larger than %2 MiB")
        .arg(path)
        .arg(kMaxRegularFileSize >> 20);
}

// A name no one else uses, made beside the target.
Descriptor CreateTemporaryFile(int folder, const QByteArray& name, QByteArray* tempName) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = '.' + name + '.';
        for (int i = 0; i < 8; ++i)
            candidate += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)];
        Descriptor fd(::openat(folder, candidate.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() >= 0) *tempName = candidate;
        if (fd.get() >= 0 || errno != EEXIST) return fd;
    }
    return Descriptor();
}

struct Ownership {
    mode_t mode;
    uid_t owner;  // -1: this process's
    gid_t group;
};

// A first run as root in a technician's folder leaves the file theirs, not root's.
void OwnerOfNewFile(int folder, Ownership* made) {
    struct stat inFolder {};
    if (::geteuid() == 0 && ::fstat(folder, &inFolder) == 0 && inFolder.st_uid != 0) {
        made->owner = inFolder.st_uid;
        made->group = inFolder.st_gid;
    }
}

// Writes a temporary file beside `name`, syncs it and renames it over `name` (or, unless
// `replace`, to `name` only where nothing is).
QString WriteBeside(int folder, const QByteArray& name, const QByteArray& bytes,
                    const Ownership& made, const QString& path, bool replace) {
    const QString cannotWrite = QStringLiteral("cannot write");
    QByteArray tempName;
    Descriptor fd = CreateTemporaryFile(folder, name, &tempName);
    if (fd.get() < 0) return Reason(QStringLiteral("cannot create a file beside"), path, errno);
    auto fail = [&](const QString& what) {
        const int err = errno;
        fd.Close();
        ::unlinkat(folder, tempName.constData(), 0);
        return Reason(what, path, err);
    };
    // Where the owner cannot be given, the group at least; where neither can, the file is ours.
    if (made.owner != static_cast<uid_t>(-1) && ::fchown(fd.get(), made.owner, made.group) != 0 &&
        ::fchown(fd.get(), static_cast<uid_t>(-1), made.group) != 0) {
    }
    // After the chown, which would clear set-id bits.
    if (::fchmod(fd.get(), made.mode) != 0) return fail(QStringLiteral("cannot set the mode of"));
    if (!WriteAll(fd.get(), bytes.constData(), bytes.size())) return fail(cannotWrite);
    if (::fsync(fd.get()) != 0) return fail(QStringLiteral("cannot sync"));
    if (fd.Close() != 0) return fail(cannotWrite);
    if (::renameat2(folder, tempName.constData(), folder, name.constData(),
                    replace ? 0 : RENAME_NOREPLACE) != 0)
        return fail(QStringLiteral("cannot replace"));
    // Make the rename itself durable.
    const Descriptor synced(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.get() >= 0) ::fsync(synced.get());
    return {};
}

}  // namespace

QByteArray ResolveFolderLinks(const QString& folder, QString* why, bool insideLink) {
    if (why) why->clear();
    struct Part {
        QByteArray name;
        bool insideLink;
    };
    QList<Part> todo;
    const auto prepend = [&todo](const QByteArray& path, bool inLink) {
        QList<Part> parts;
        for (const QByteArray& name : path.split('/'))
            if (!name.isEmpty() && name != ".") parts.append({name, inLink});
        todo = parts + todo;
    };
    prepend(QFile::encodeName(QFileInfo(folder).absoluteFilePath()), insideLink);
    QList<QByteArray> done;
    Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto refuse = [&](const QString& reason) {
        if (why) *why = reason;
        errno = ELOOP;
        return QByteArray();
    };
    int links = 0;
    while (!todo.isEmpty() && current.get() >= 0) {
        const Part part = todo.takeFirst();
        if (part.name == "..") {
            if (!done.isEmpty()) done.removeLast();
            current = Descriptor(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        Descriptor next(
            ::openat(current.get(), part.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (next.get() < 0 || ::fstat(next.get(), &info) != 0) return {};
        if (S_ISDIR(info.st_mode)) {
            done.append(part.name);
            current = std::move(next);
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            errno = ENOTDIR;
            return {};
        }
        const QString at = QFile::decodeName('/' + (done + QList{part.name}).join('/'));
        if (part.insideLink || ++links > 40)
            return refuse(
                QStringLiteral(
                    "will not follow \"%1\": a symbolic link inside another link's target")
                    .arg(at));
        // The kernel's protected-symlinks rule, everywhere: a link of another user could be
        // turned at a folder of root's while root runs us.
        if (info.st_uid != 0 && info.st_uid != ::geteuid())
            return refuse(
                QStringLiteral("will not follow \"%1\": a symbolic link of another user").arg(at));
        char text[PATH_MAX];
        const ssize_t length = ::readlinkat(next.get(), "", text, sizeof text);
        if (length <= 0 || length >= static_cast<ssize_t>(sizeof text)) {
            if (length >= 0) errno = ENAMETOOLONG;
            return {};
        }
        const QByteArray target(text, length);
        if (target.startsWith('/')) {
            done.clear();
            current = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        prepend(target, true);
    }
    if (current.get() < 0) return {};
    return '/' + done.join('/');
}

FileDescriptor OpenFolderWithoutLinks(const QByteArray& folder) {
    if (!folder.startsWith('/')) {
        errno = EINVAL;
        return FileDescriptor();
    }
    Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& part : folder.split('/')) {
        if (part.isEmpty() || current.get() < 0) continue;
        Descriptor next(::openat(current.get(), part.constData(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            int err = errno;
            struct stat info {};
            if (err == ENOTDIR &&
                ::fstatat(current.get(), part.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                err = ELOOP;
            current.Close();
            errno = err;
            return FileDescriptor();
        }
        current = std::move(next);
    }
    return current;
}

void SetOpenStepHookForTests(std::function<void(OpenStep)> hook) {
    OpenStepHook() = std::move(hook);
}

FileRead ReadRegularFile(const QString& path) {
    FileRead result;
    const QString what = QStringLiteral("cannot open");
    const Found found = FindRegularFile(what, path);
    if (!found.refused.isEmpty()) {
        result.missing = found.missing;
        result.reason = found.refused;
        return result;
    }
    const Descriptor fd = OpenFound(found, O_RDONLY);
    if (fd.get() < 0) {
        result.reason = Reason(what, path, errno);
        return result;
    }
    // The size may have changed since the look; what is read is bounded either way.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.reason = Reason(what, path, errno);
        return result;
    }
    if (info.st_size > kMaxRegularFileSize) {
        result.reason = TooLarge(path);
        return result;
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char chunk[65536];
    for (;;) {
        const qint64 room = kMaxRegularFileSize + 1 - bytes.size();
        const ssize_t n = ::read(fd.get(), chunk, size_t(qMin<qint64>(sizeof chunk, room)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.reason = Reason(QStringLiteral("cannot read"), path, errno);
            return result;
        }
        if (n == 0) break;
        bytes.append(chunk, n);
        if (bytes.size() > kMaxRegularFileSize) {
            result.reason = TooLarge(path);
            return result;
        }
    }
    result.ok = true;
    result.bytes = std::move(bytes);
    return result;
}

QString ReplaceRegularFile(const QString& path, const QByteArray& bytes) {
    const QString cannotWrite = QStringLiteral("cannot write");
    const Found found = FindRegularFile(cannotWrite, path);
    if (found.folder.get() < 0 || (!found.refused.isEmpty() && !found.missing))
        return found.refused;
    const int folder = found.folder.get();

    // The rename below would replace whatever is there, so look first: only a regular file is
    // replaced, and only one that this process may write (read-only, immutable).
    Ownership made{NewFileMode(), static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    if (!found.missing) {
        const Descriptor probe = OpenFound(found, O_WRONLY);
        struct stat existing {};
        if (probe.get() < 0 || ::fstat(probe.get(), &existing) != 0)
            return Reason(cannotWrite, path, errno);
        made = {existing.st_mode & 0777, existing.st_uid, existing.st_gid};
    } else {
        OwnerOfNewFile(folder, &made);
    }
    return WriteBeside(folder, found.name, bytes, made, path, true);
}

QString CreateRegularFileIn(int folder, const QByteArray& name, const QByteArray& bytes,
                            const QString& path) {
    Ownership made{NewFileMode(), static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    OwnerOfNewFile(folder, &made);
    return WriteBeside(folder, name, bytes, made, path, false);
}

QString MakeWritableByOwnerIn(int folder, const QByteArray& name, const QString& path) {
    const Descriptor fd(::openat(folder, name.constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        return Reason(QStringLiteral("cannot open"), path, errno);
    if (!S_ISREG(info.st_mode))
        return NotARegularFile(QStringLiteral("cannot change"), path, info.st_mode);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("will not change \"%1\": it belongs to another user").arg(path);
    if ((info.st_mode & S_IWUSR) == 0 && ::fchmod(fd.get(), (info.st_mode & 07777) | S_IWUSR) != 0)
        return Reason(QStringLiteral("cannot set the mode of"), path, errno);
    return {};
}

QString AppendRegularFile(const QString& path, const QByteArray& bytes,
                          const QByteArray& headerWhenNew) {
    const QString cannotWrite = QStringLiteral("cannot write");
    const Found found = FindRegularFile(cannotWrite, path);
    if (found.folder.get() < 0 || (!found.refused.isEmpty() && !found.missing))
        return found.refused;
    const int folder = found.folder.get();

    Descriptor fd;
    bool made = false;
    if (found.missing) {
        // O_EXCL: a file that appeared meanwhile (another process's first line) is appended to.
        fd = Descriptor(::openat(folder, found.name.constData(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 NewFileMode()));
        made = fd.get() >= 0;
        if (!made && errno == EEXIST) return AppendRegularFile(path, bytes, headerWhenNew);
    } else {
        fd = OpenFound(found, O_WRONLY | O_APPEND);
    }
    if (fd.get() < 0) return Reason(cannotWrite, path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Reason(cannotWrite, path, errno);
    if (made && ::geteuid() == 0) {
        struct stat inFolder {};
        // A history that stays root's would refuse the user's own later runs.
        if (::fstat(folder, &inFolder) == 0 && inFolder.st_uid != 0 &&
            ::fchown(fd.get(), inFolder.st_uid, inFolder.st_gid) != 0)
            return Reason(cannotWrite, path, errno);
    }
    const QByteArray whole = info.st_size == 0 ? headerWhenNew + bytes : bytes;
    if (!WriteAll(fd.get(), whole.constData(), whole.size()))
        return Reason(cannotWrite, path, errno);
    if (::fsync(fd.get()) != 0) return Reason(QStringLiteral("cannot sync"), path, errno);
    if (fd.Close() != 0) return Reason(cannotWrite, path, errno);
    return {};
}

}  // namespace platform

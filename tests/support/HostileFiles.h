#pragma once

// One table of hostile things found where a store expects its file (a FIFO, a device, a
// folder, links, an unreadable file, another user's file), run against a store through two
// calls: load (the value read, or nothing when refused) and save (a value; "" or the reason).
// Nothing may block, a refused file stays exactly as it was, and a saved one keeps its kind,
// owner, group and mode.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <optional>

#include "platform/FileDescriptor.h"

namespace tessaly::test {

struct StoreUnderTest {
    QString fileName;
    QByteArray content;  // a file holding `value`
    QString value;       // what loading `content` gives
    std::function<std::optional<QString>(const QString&)> load;
    std::function<QString(const QString& path, const QString& value)> save;
};

inline constexpr uid_t kOtherUser = 4242;
inline constexpr gid_t kOtherGroup = 4243;

// This thread's file-system identity becomes another user's; for root that also drops the
// capabilities that ignore file modes, so a mode of 000 keeps root out too.
class OtherUserFiles {
public:
    OtherUserFiles() : m_previous(::setfsuid(kOtherUser)) {}
    ~OtherUserFiles() { ::setfsuid(m_previous); }

private:
    int m_previous;
};

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Snapshot {
    bool exists = false;
    struct stat link {};    // lstat of the path
    struct stat target {};  // stat of what it names
    QByteArray bytes;
};

inline Snapshot SnapshotOf(const QString& path) {
    Snapshot s;
    const QByteArray name = QFile::encodeName(path);
    s.exists = ::lstat(name.constData(), &s.link) == 0;
    if (::stat(name.constData(), &s.target) == 0 && S_ISREG(s.target.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) s.bytes = f.readAll();
    }
    return s;
}

// Runs `step` on a thread of its own (as another user when asked); a step still running after
// five seconds has blocked: the FIFO is then opened both ways to let it go.
template <typename Result>
std::optional<Result> WithinFiveSeconds(const std::function<Result()>& step, bool asOtherUser,
                                        const QString& fifo) {
    auto running = std::async(std::launch::async, [&] {
        std::optional<OtherUserFiles> identity;
        if (asOtherUser) identity.emplace();
        return step();
    });
    if (running.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return running.get();
    const platform::FileDescriptor release(
        ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK));
    running.wait();
    return std::nullopt;
}

inline void ExpectHostileFilesHandled(const StoreUnderTest& store) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        // Makes the thing at `path` in `dir`; false when this system cannot (the row is skipped).
        std::function<bool(const QString& dir, const QString& path)> make;
        bool loads;
        bool saves;
        bool asOtherUser = false;
        const char* fifo = nullptr;  // to let a blocked step go
    };
    const auto fifoAt = [](const QString& path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    const Case cases[] = {
        {"FIFO", [&](const QString&, const QString& p) { return fifoAt(p); }, false, false, false,
         "@"},
        {"device",
         [&](const QString&, const QString& p) {
             return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
         },
         false, false},
        {"folder", [](const QString&, const QString& p) { return QDir().mkdir(p); }, false, false},
        {"symbolic link to the file",
         [&](const QString& dir, const QString& p) {
             return WriteBytes(dir + "/real", store.content) && QFile::link(dir + "/real", p);
         },
         true, true},
        {"symbolic link to a FIFO",
         [&](const QString& dir, const QString& p) {
             return fifoAt(dir + "/fifo") && QFile::link(dir + "/fifo", p);
         },
         false, false, false, "fifo"},
        {"another user's symbolic link to a file not theirs",
         [&](const QString& dir, const QString& p) {
             return root && WriteBytes(dir + "/real", store.content) &&
                    QFile::link(dir + "/real", p) &&
                    ::lchown(QFile::encodeName(p).constData(), kOtherUser, kOtherGroup) == 0;
         },
         false, false},
        {"unreadable file",
         [&](const QString&, const QString& p) {
             return WriteBytes(p, store.content) &&
                    ::chmod(QFile::encodeName(p).constData(), 0) == 0;
         },
         false, false, true},
        {"another user's file",
         [&](const QString&, const QString& p) {
             const QByteArray name = QFile::encodeName(p);
             return root && WriteBytes(p, store.content) &&
                    ::chown(name.constData(), kOtherUser, kOtherGroup) == 0 &&
                    ::chmod(name.constData(), 0640) == 0;
         },
         true, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(store.fileName);
        if (!c.make(dir.path(), path)) {
            std::cout << "[ skipped  ] " << c.name << ": needs root\n";
            continue;
        }
        const QString fifo = !c.fifo                  ? QString()
                             : QString(c.fifo) == "@" ? path
                                                      : dir.filePath(c.fifo);
        const Snapshot before = SnapshotOf(path);

        const auto loaded = WithinFiveSeconds<std::optional<QString>>(
            [&] { return store.load(path); }, c.asOtherUser, fifo);
        if (!loaded) {
            ADD_FAILURE() << "loading blocked";
            continue;
        }
        EXPECT_EQ(loaded->has_value(), c.loads);
        if (c.loads && loaded->has_value()) {
            EXPECT_EQ(**loaded, store.value);
        }

        const QString newValue = QStringLiteral("10.9.8.7");
        const auto saved = WithinFiveSeconds<QString>([&] { return store.save(path, newValue); },
                                                      c.asOtherUser, fifo);
        if (!saved) {
            ADD_FAILURE() << "saving blocked";
            continue;
        }
        const Snapshot after = SnapshotOf(path);
        ASSERT_TRUE(after.exists);
        EXPECT_EQ(before.link.st_mode & S_IFMT, after.link.st_mode & S_IFMT) << "kind kept";
        EXPECT_EQ(before.target.st_uid, after.target.st_uid) << "owner kept";
        EXPECT_EQ(before.target.st_gid, after.target.st_gid) << "group kept";
        EXPECT_EQ(before.target.st_mode, after.target.st_mode) << "mode kept";
        if (c.saves) {
            EXPECT_TRUE(saved->isEmpty()) << saved->toStdString();
            EXPECT_EQ(store.load(path).value_or("<refused>"), newValue);
        } else {
            EXPECT_FALSE(saved->isEmpty());
            EXPECT_EQ(before.target.st_ino, after.target.st_ino) << "not replaced";
            EXPECT_EQ(before.bytes, after.bytes);
        }
    }
}

}  // namespace tessaly::test

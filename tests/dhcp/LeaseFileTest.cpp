/*
 * Tests the lease file: ParseLeaseText and LeaseText turn a LeaseTable into dollar-ended fields
 * and back, and LoadLeases and SaveLeases read and replace the file on disk. Tables are built from
 * address and MAC text with TableOf and read back with RowsOf, so order and duplicates are
 * compared just as they are listed. A load or save is judged by ok, missing and the reason text,
 * and by whether the file's bytes, mode, owner and neighbours stay as they were. ChangeAt runs a
 * rename or relink at one step of the next open, so the checks made between finding a path and
 * opening it are tested against swaps.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>

#include "platform/FileDescriptor.h"
#include "platform/RegularFile.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/dhcp/LeaseFile.h"
#include "upgrade/dhcp/LeaseTable.h"

namespace {

// Leases as the lease list shows them: address and MAC address.
using Rows = QList<std::pair<QString, QString>>;

Rows RowsOf(const LeaseTable& t) {
    Rows rows;
    for (const Lease& lease : t.All())
        rows.append({platform::FormatIPv4(lease.address), platform::FormatMac(lease.mac)});
    return rows;
}

// An address that does not parse fails the test and names the text. A MAC that does not parse
// becomes a default MacAddress, so the row is still appended.
LeaseTable TableOf(const Rows& rows) {
    LeaseTable t;
    for (const auto& [ip, mac] : rows) {
        Lease lease;
        EXPECT_TRUE(platform::ParseIPv4(ip, &lease.address)) << ip.toStdString();
        lease.mac = platform::ParseMac(mac).value_or(platform::MacAddress{});
        t.Append(lease);
    }
    return t;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as "<missing>" rather than as empty, because an empty
    // file is itself an expected result that must not match a missing one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // True only if the open succeeds and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct stat StatOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Runs `change` once, at `step` of the next file opened.
class ChangeAt {
public:
    // The hook sees every open step. It ignores all steps except `step`, and the mutable `done`
    // copy makes `change` run on the first match only.
    ChangeAt(platform::OpenStep step, std::function<void()> change) {
        platform::SetOpenStepHookForTests(
            [step, change, done = false](platform::OpenStep at) mutable {
                if (at != step || done) return;
                done = true;
                change();
            });
    }
    // Clears the hook, so opens after this scope run with no change injected.
    ~ChangeAt() { platform::SetOpenStepHookForTests({}); }
};

}  // namespace

TEST(DhcpLeaseFile, ParsesFieldsEndedByDollar) {
    const struct {
        const char* name;
        QByteArray text;
        Rows rows;
        int leftOut;
    } cases[] = {
        {"empty file", "", {}, 0},
        {"one lease", "10.0.0.5$AA-BB-CC-DD-EE-FF$", {{"10.0.0.5", "AA-BB-CC-DD-EE-FF"}}, 0},
        {"colons and lower case",
         "10.0.0.5$aa:bb:cc:dd:ee:ff$",
         {{"10.0.0.5", "AA-BB-CC-DD-EE-FF"}},
         0},
        {"ip without mac", "10.0.0.5$", {}, 1},
        {"no dollar at all", "10.0.0.5", {}, 0},
        {"two dollars alone", "$$", {}, 1},
        {"a MAC cut short, then a lease",
         "10.0.0.4$AA-BB-CC-DD-EE-F$10.0.0.5$AA-BB-CC-DD-EE-FF$",
         {{"10.0.0.5", "AA-BB-CC-DD-EE-FF"}},
         1},
        {"no address", "10.0.0$AA-BB-CC-DD-EE-FF$", {}, 1},
        {"trailing bytes ignored",
         "10.0.0.5$AA-BB-CC-DD-EE-FF$10.0.0.6",
         {{"10.0.0.5", "AA-BB-CC-DD-EE-FF"}},
         0},
        {"two leases",
         "192.168.1.21$02-00-00-00-00-01$192.168.1.22$02-00-00-00-00-02$",
         {{"192.168.1.21", "02-00-00-00-00-01"}, {"192.168.1.22", "02-00-00-00-00-02"}},
         0},
    };
    // The table starts with an unrelated lease. None of the expected rows contain it, so each
    // parse replaces the table, even when nothing is read.
    for (const auto& c : cases) {
        LeaseTable t = TableOf({{"10.9.9.9", "02-00-00-00-00-09"}});
        EXPECT_EQ(ParseLeaseText(c.text, t), c.leftOut) << c.name;
        EXPECT_EQ(RowsOf(t), c.rows) << c.name;
    }
    EXPECT_EQ(LeaseText(LeaseTable()), "");
    EXPECT_EQ(LeaseText(TableOf({{"192.168.1.21", "02-00-00-00-00-01"},
                                 {"192.168.1.22", "02-00-00-00-00-02"}}))
                  .size(),
              62);
}

// The rows are not sorted and include a duplicate, so this shows a save and load keep both the
// order and the repeat.
TEST(DhcpLeaseFile, SaveThenLoadGivesTheSameRowsInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dhcp.dat");
    const Rows rows = {{"192.168.1.30", "02-00-00-00-00-09"},
                       {"192.168.1.21", "02-00-00-00-00-01"},
                       {"192.168.1.21", "02-00-00-00-00-01"},
                       {"10.0.0.5", "AA-BB-CC-DD-EE-FF"}};
    ASSERT_TRUE(SaveLeases(TableOf(rows), path).ok);
    LeaseTable loaded;
    ASSERT_TRUE(LoadLeases(loaded, path).ok);
    EXPECT_EQ(RowsOf(loaded), rows);

    // Saving an empty table leaves an empty file, not a removed one. The file listing then shows
    // that no temporary file stayed behind.
    ASSERT_TRUE(SaveLeases(LeaseTable(), path).ok);
    EXPECT_EQ(ReadAll(path), "");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"dhcp.dat"});  // no temp left
}

TEST(DhcpLeaseFile, LoadsTwoThousandLeasesWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dhcp.dat");
    Rows rows;
    for (int i = 0; i < 2000; ++i)
        rows.append({QStringLiteral("192.168.%1.%2").arg(100 + i / 250).arg(i % 250),
                     QString::asprintf("02-00-00-00-%.2X-%.2X", i >> 8, i & 0xFF)});
    ASSERT_TRUE(SaveLeases(TableOf(rows), path).ok);
    // Confirms the 2000 rows really make a file of more than 51,200 bytes before the load is
    // checked.
    ASSERT_GT(QFile(path).size(), 25600 * 2);
    LeaseTable loaded;
    ASSERT_TRUE(LoadLeases(loaded, path).ok);
    EXPECT_EQ(RowsOf(loaded), rows);
}

TEST(DhcpLeaseFile, FileOverTheLimitsIsRefusedAndLeftUntouched) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dhcp.dat");
    const QByteArray row = "10.0.0.5$AA-BB-CC-DD-EE-FF$";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* said;  // in the reason beside the path
    } cases[] = {
        {"5 MiB of field ends", QByteArray(5 << 20, '$'), "5242880 bytes long"},
        {"one row too many, in 130 kB", QByteArray(2 * (kMaxLeaseRows + 1), '$'), "65537 leases"},
        {"an IP field past the last row", QByteArray(2 * kMaxLeaseRows + 1, '$'), "65537 leases"},
    };
    // Each case must be refused as "not ok" but "not missing", with a reason that holds the path
    // and the count it found. The table keeps its preset row and the file keeps its bytes. A "$$"
    // pair counts as a row, so 2·(kMaxLeaseRows+1) dollars are 65537 rows. One lone trailing "$"
    // after kMaxLeaseRows pairs also counts as a 65537th.
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(path, c.bytes));
        LeaseTable t = TableOf({{"10.9.9.9", "02-00-00-00-00-09"}});
        const LeaseFileResult r = LoadLeases(t, path);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.missing) << c.name;
        EXPECT_TRUE(r.reason.contains(path) && r.reason.contains(c.said)) << r.reason.toStdString();
        EXPECT_EQ(RowsOf(t), Rows({{"10.9.9.9", "02-00-00-00-00-09"}})) << c.name;
        EXPECT_EQ(ReadAll(path), c.bytes) << c.name;
    }

    // At the limit it loads; one row more is not saved over it.
    ASSERT_TRUE(WriteFile(path, row.repeated(kMaxLeaseRows)));
    LeaseTable full;
    ASSERT_TRUE(LoadLeases(full, path).ok);
    EXPECT_EQ(full.Count(), kMaxLeaseRows);
    full.Append({.address = 0x0A000006, .mac = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x00}});
    const LeaseFileResult saved = SaveLeases(full, path);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.reason.contains("65537 leases")) << saved.reason.toStdString();
    EXPECT_EQ(ReadAll(path), row.repeated(kMaxLeaseRows));
}

// A missing file is the one failure flagged `missing`, and it also leaves the table as it was.
TEST(DhcpLeaseFile, MissingFileLeavesTheListAndSaysWhy) {
    QTemporaryDir dir;
    LeaseTable t = TableOf({{"10.0.0.1", "02-00-00-00-00-01"}});
    const LeaseFileResult r = LoadLeases(t, dir.filePath("dhcp.dat"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.missing);  // an empty start for the window, not an unreadable file
    EXPECT_TRUE(r.reason.contains("dhcp.dat")) << r.reason.toStdString();
    EXPECT_EQ(t.Count(), 1);
}

TEST(DhcpLeaseFile, HostileFilesNeitherBlockNorChangeAndSavesKeepTheOwner) {
    tessaly::test::StoreUnderTest store;
    store.fileName = "dhcp.dat";
    store.content = "10.0.0.5$AA-BB-CC-DD-EE-FF$";
    store.value = "10.0.0.5";
    // On success this yields the first lease's address, or an empty string for an empty table. On
    // failure the reason must name the path and the preset row must survive.
    store.load = [](const QString& path) -> std::optional<QString> {
        LeaseTable t = TableOf({{"10.0.0.1", "02-00-00-00-00-01"}});
        const LeaseFileResult r = LoadLeases(t, path);
        if (r.ok) return t.Count() > 0 ? platform::FormatIPv4(t.At(0).address) : QString();
        EXPECT_TRUE(r.reason.contains(path)) << r.reason.toStdString();
        EXPECT_FALSE(r.missing);
        EXPECT_EQ(RowsOf(t), Rows({{"10.0.0.1", "02-00-00-00-00-01"}})) << "list left as it was";
        return std::nullopt;
    };
    // The harness reads the returned reason, and an empty reason must go with ok.
    store.save = [](const QString& path, const QString& value) {
        const LeaseFileResult r = SaveLeases(TableOf({{value, "02-00-00-00-00-07"}}), path);
        EXPECT_EQ(r.ok, r.reason.isEmpty());
        return r.reason;
    };
    tessaly::test::ExpectHostileFilesHandled(store);
}

TEST(DhcpLeaseFile, UnwritableTargetFailsAndLeavesTheFileAsItWas) {
    QTemporaryDir dir;
    const LeaseTable rows = TableOf({{"10.0.0.7", "02-00-00-00-00-07"}});

    // A folder that does not exist, and a "folder" that is a file.
    ASSERT_TRUE(WriteFile(dir.filePath("plain"), "x"));
    // Both parents are unusable: one does not exist and the other is a regular file. Each save
    // must fail with a reason.
    for (const QString& path : {dir.filePath("missing/dhcp.dat"), dir.filePath("plain/dhcp.dat")}) {
        const LeaseFileResult r = SaveLeases(rows, path);
        EXPECT_FALSE(r.ok) << path.toStdString();
        EXPECT_FALSE(r.reason.isEmpty());
    }

    // Root ignores file modes, but not the immutable attribute, which ext4 and others support.
    const QString path = dir.filePath("dhcp.dat");
    const QByteArray old = "10.0.0.1$02-00-00-00-00-01$";
    ASSERT_TRUE(WriteFile(path, old));
    // The attribute is removed straight after the save, before any EXPECT, so the temporary folder
    // can still delete the file.
    if (tessaly::test::RunCommand({"chattr", "+i", path}) != 0)
        GTEST_SKIP() << "chattr +i is not supported here";
    const LeaseFileResult r = SaveLeases(rows, path);
    tessaly::test::RunCommand({"chattr", "-i", path});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reason.contains("dhcp.dat")) << r.reason.toStdString();
    EXPECT_EQ(ReadAll(path), old);
    // Only "plain" and "dhcp.dat" remain, so a failed save leaves no temporary file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // plain, dhcp.dat
}

TEST(DhcpLeaseFile, WriteFailingMidwayLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dhcp.dat");
    const QByteArray old = "10.0.0.1$02-00-00-00-00-01$";
    ASSERT_TRUE(WriteFile(path, old));
    Rows rows;
    for (int i = 0; i < 200; ++i)
        rows.append({QStringLiteral("10.0.1.%1").arg(i), "02-00-00-00-01-00"});

    // The disk "fills up" after 1,000 bytes: a file size limit makes write() fail with EFBIG.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ is needed: its default action would end the test process when the size
    // limit is passed, instead of letting write() fail.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The 200 rows come to about 5,600 bytes, well past 1,000, so the new data cannot be written
    // in full.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const LeaseFileResult r = SaveLeases(TableOf(rows), path);
    // The limit and the handler are restored before any check, so gtest's own output and later
    // tests are not bound by them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reason.contains("cannot write")) << r.reason.toStdString();
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"dhcp.dat"});
}

TEST(DhcpLeaseFile, SaveKeepsTheModeAndFollowsASymbolicLink) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.dat");
    ASSERT_TRUE(WriteFile(real, "old$"));
    QFile::setPermissions(
        real, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // dhcp.dat is a link to real.dat, whose mode is 0640.
    ASSERT_TRUE(QFile::link(real, dir.filePath("dhcp.dat")));
    ASSERT_TRUE(
        SaveLeases(TableOf({{"10.0.0.7", "02-00-00-00-00-07"}}), dir.filePath("dhcp.dat")).ok);
    EXPECT_TRUE(QFileInfo(dir.filePath("dhcp.dat")).isSymLink());
    EXPECT_EQ(ReadAll(real), "10.0.0.7$02-00-00-00-00-07$");
    namespace fs = std::filesystem;
    // After the save the link is still a link, the target holds the new rows, and the target keeps
    // its mode.
    EXPECT_EQ(fs::status(real.toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// User B links dhcp.dat in a shared folder to a file of B's own, then swaps B's folder for a
// link to a folder of root's while root saves: whatever the moment, root must not write there.
TEST(DhcpLeaseFile, AFolderSwappedForALinkWhileSavingIsNotFollowed) {
    // The hook runs once for each of the two open steps, so a swap is tried both just after the
    // target is resolved and just after it is checked.
    const bool root = ::geteuid() == 0;
    for (const platform::OpenStep step :
         {platform::OpenStep::TargetResolved, platform::OpenStep::TargetChecked}) {
        SCOPED_TRACE(step == platform::OpenStep::TargetResolved ? "after resolving"
                                                                : "after checking");
        QTemporaryDir dir;
        const QString home = dir.filePath("home"), etc = dir.filePath("etc");
        ASSERT_TRUE(QDir().mkpath(home + "/d") && QDir().mkpath(etc) &&
                    QDir().mkpath(dir.filePath("shared")));
        ASSERT_TRUE(WriteFile(home + "/d/passwd", "10.0.0.1$02-00-00-00-00-01$"));
        ASSERT_TRUE(WriteFile(etc + "/passwd", "root:x:0:0:root:/root:/bin/sh\n"));
        const QString lease = dir.filePath("shared/dhcp.dat");
        ASSERT_TRUE(QFile::link(home + "/d/passwd", lease));
        // As root, the link, its target and the folders above it are handed to kOtherUser, so they
        // belong to someone other than the saver.
        if (root) {
            for (const QString& p : {home, home + "/d", home + "/d/passwd", lease})
                ASSERT_EQ(::lchown(QFile::encodeName(p).constData(), tessaly::test::kOtherUser,
                                   tessaly::test::kOtherGroup),
                          0);
        }
        // Remembers the inode of the file that must not be touched, so a replacement by rename is
        // caught even if its content matched.
        const struct stat before = StatOf(etc + "/passwd");

        // At the chosen step home/d is moved aside and replaced by a link to etc. From then on,
        // the path that was checked leads into etc.
        const ChangeAt swap(step, [&] {
            ASSERT_TRUE(QDir().rename(home + "/d", home + "/d.real"));
            ASSERT_TRUE(QFile::link(etc, home + "/d"));
        });
        // The result is not checked. A failure is acceptable here, but a write into etc is not.
        SaveLeases(TableOf({{"10.0.0.7", "02-00-00-00-00-07"}}), lease);

        EXPECT_EQ(ReadAll(etc + "/passwd"), "root:x:0:0:root:/root:/bin/sh\n");
        EXPECT_EQ(StatOf(etc + "/passwd").st_ino, before.st_ino) << "not replaced";
        // etc must hold only passwd, so no temporary file was created there either.
        EXPECT_EQ(QDir(etc).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"passwd"});
    }
}

// A device must never be opened by a load or a save, not even for a moment (opening a
// watchdog arms it), whatever takes the file's place between the look and the open.
TEST(DhcpLeaseFile, ADeviceSwappedInIsNeverOpened) {
    for (const platform::OpenStep step :
         {platform::OpenStep::TargetResolved, platform::OpenStep::TargetChecked}) {
        for (const bool link : {true, false}) {
            SCOPED_TRACE(std::string(link ? "link to a device" : "device") +
                         (step == platform::OpenStep::TargetResolved ? " after resolving"
                                                                     : " after checking"));
            QTemporaryDir dir;
            const QString path = dir.filePath("dhcp.dat"), node = dir.filePath("node");
            if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                GTEST_SKIP() << "making a device needs root";
            // The inotify descriptor is non-blocking. A read with no queued event returns -1
            // instead of waiting, and any open of the node's inode by either name queues IN_OPEN.
            const platform::FileDescriptor watcher(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            const int watch = watcher.get();
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(node).constData(),
                                          IN_OPEN | IN_CLOSE_WRITE),
                      0);
            // Replaces the regular file at the open step. It uses either a symbolic link to the
            // node or a hard link, which makes dhcp.dat a second name for the device itself.
            const auto swapIn = [&] {
                ASSERT_TRUE(QFile::remove(path));
                if (link) {
                    ASSERT_TRUE(QFile::link(node, path));
                } else {
                    ASSERT_EQ(::link(QFile::encodeName(node).constData(),
                                     QFile::encodeName(path).constData()),
                              0);
                }
            };
            // A load and a save each start from a fresh regular file, because the previous swap
            // removed it.
            for (const bool save : {false, true}) {
                ASSERT_TRUE(WriteFile(path, "10.0.0.1$02-00-00-00-00-01$"));
                const ChangeAt swap(step, swapIn);
                LeaseTable t;
                if (save)
                    SaveLeases(TableOf({{"10.0.0.7", "02-00-00-00-00-07"}}), path);
                else
                    LoadLeases(t, path);
                char events[4096];
                // Any byte read means an open event was queued, which means the device was opened.
                EXPECT_LT(::read(watch, events, sizeof events), 0)
                    << (save ? "saving" : "loading") << " opened the device";
                QFile::remove(path);
            }
        }
    }
}

// The first run as root in a technician's folder must leave a file they can save later.
TEST(DhcpLeaseFile, AFileRootCreatesBelongsToTheFolderOwner) {
    // Only root can create a file in a folder owned by someone else, so the test is skipped
    // otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    using tessaly::test::kOtherGroup;
    using tessaly::test::kOtherUser;
    QTemporaryDir dir;
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), kOtherUser, kOtherGroup), 0);
    const QString path = dir.filePath("dhcp.dat");
    // The folder belongs to kOtherUser, so the file root creates must take that uid and gid rather
    // than root's.
    ASSERT_TRUE(SaveLeases(TableOf({{"10.0.0.7", "02-00-00-00-00-07"}}), path).ok);
    EXPECT_EQ(StatOf(path).st_uid, kOtherUser);
    EXPECT_EQ(StatOf(path).st_gid, kOtherGroup);

    // The second save runs on its own thread inside OtherUserFiles and must succeed over the file
    // root made.
    const LeaseFileResult later =
        std::async(std::launch::async, [&] {
            tessaly::test::OtherUserFiles asTheUser;
            return SaveLeases(TableOf({{"10.0.0.8", "02-00-00-00-00-08"}}), path);
        }).get();
    EXPECT_TRUE(later.ok) << later.reason.toStdString();

    // In root's own folder nothing changes.
    QTemporaryDir rootsOwn;
    // In a folder root owns, the new file stays owned by uid 0.
    ASSERT_TRUE(SaveLeases(LeaseTable(), rootsOwn.filePath("dhcp.dat")).ok);
    EXPECT_EQ(StatOf(rootsOwn.filePath("dhcp.dat")).st_uid, 0u);
}

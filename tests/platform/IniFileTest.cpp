/*
 * Tests the platform pieces that hold settings and state. ReadIniString and WriteIniString are
 * checked against files written on Windows, long values, lines that must survive a write, and
 * hostile files through a shared harness. SettleSettingsFolder is checked as it creates the
 * settings folder and copies shipped defaults only when no copy exists. It must also leave that
 * copy writable, give it to the home folder's owner under root, and keep to the checked folder
 * when it is swapped for a link midway. Further tests cover StateFolder with XDG_STATE_HOME and
 * SingleInstance with its lock file. Several tests set environment variables process-wide and
 * unset or restore them at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/FileDescriptor.h"
#include "platform/IniFile.h"
#include "platform/RegularFile.h"
#include "platform/SettingsFolder.h"
#include "platform/SingleInstance.h"
#include "platform/StateFolder.h"
#include "tests/support/HostileFiles.h"

using namespace platform;

namespace {

// Writes the bytes exactly as given, with no line-ending translation, so a test controls the BOM
// and CRLF endings; Main.ini is the default name because the settings code reads that file.
QString WriteFile(const QTemporaryDir& dir, const QByteArray& bytes,
                  const QString& name = "Main.ini") {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Raw bytes, so expected contents are compared with their line endings intact.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST(IniFile, ReadsAFileWrittenOnWindows) {
    QTemporaryDir dir;
    // A UTF-8 byte order mark, a comment and CRLF endings as a Windows editor leaves them; the
    // [FILE] key is padded and its value is quoted with blanks around it.
    const QString file =
        WriteFile(dir,
                  "\xEF\xBB\xBF; settings\r\n[Path]\r\nPath=C:\\images\\fw\r\n\r\n"
                  "[FILE]\r\n  file = \"module v2.bin\"  \r\n[Other]\r\nFile=wrong.bin\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Section and key names match regardless of case, so path/PATH finds [Path]. File/File finds
    // [FILE] and gets its value without quotes or padding, and the File key of [Other] is never
    // taken. A missing key or section yields the default.
    for (const Case& c :
         {Case{"Path", "Path", "C:\\images\\fw"}, Case{"path", "PATH", "C:\\images\\fw"},
          Case{"File", "File", "module v2.bin"}, Case{"File", "Missing", "dflt"},
          Case{"Missing", "File", "dflt"}}) {
        EXPECT_EQ(ReadIniString(file, c.section, c.key, "dflt").toStdString(), c.expected)
            << c.section << "/" << c.key;
    }
    // A file that does not exist also yields the default rather than an error.
    EXPECT_EQ(ReadIniString(dir.filePath("none.ini"), "Path", "Path", "x"), "x");
}

TEST(IniFile, LongValuesAreReadWhole) {
    // A deep image folder must come back as it was written, not cut at 259 characters.
    QTemporaryDir dir;
    // "/srv/" plus 400 characters plus "/images" is 412 characters, well past 259.
    const QString folder = "/srv/" + QString(400, 'a') + "/images";
    ASSERT_TRUE(WriteIniString(dir.filePath("Main.ini"), "Path", "Path", folder));
    EXPECT_EQ(ReadIniString(dir.filePath("Main.ini"), "Path", "Path"), folder);
    // The default is returned whole too when the key is missing, even at 300 characters.
    EXPECT_EQ(ReadIniString(dir.filePath("Main.ini"), "Path", "Nope", QString(300, 'b')),
              QString(300, 'b'));
}

TEST(IniFile, WritingKeepsEverythingElse) {
    QTemporaryDir dir;
    const QString file =
        WriteFile(dir, "; keep me\r\n[Path]\r\nPath=old\r\nOther=1\r\n[File]\r\nFile=a.bin\r\n");
    // An existing key is replaced on its own line and written with the name as given, "path=",
    // while the header stays "[Path]".
    ASSERT_TRUE(WriteIniString(file, "path", "path", "/srv/images"));
    // A new key in an existing section goes after that section's last line, before the next
    // header.
    ASSERT_TRUE(WriteIniString(file, "File", "Size", "42"));
    // A new section is appended at the end. Lines added to this CRLF file also get CRLF, as the
    // expected bytes show.
    ASSERT_TRUE(WriteIniString(file, "New", "Key", "v"));
    EXPECT_EQ(
        ReadFile(file),
        "; keep me\r\n[Path]\r\npath=/srv/images\r\nOther=1\r\n[File]\r\nFile=a.bin\r\nSize=42\r\n"
        "[New]\r\nKey=v\r\n");
    EXPECT_EQ(ReadIniString(file, "Path", "Path"), "/srv/images");
}

TEST(IniFile, WritingCreatesTheFileAndFailsWhereItCannot) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Main.ini");
    ASSERT_TRUE(WriteIniString(file, "File", "File", "fw.bin"));
    // A file created from nothing uses plain "\n" endings.
    EXPECT_EQ(ReadFile(file), "[File]\nFile=fw.bin\n");
    EXPECT_FALSE(WriteIniString(dir.filePath("missing/Main.ini"), "File", "File", "x"));
    // Only Main.ini is left, so neither the successful write nor the refused one leaves a
    // temporary file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1)
        << "no temporary file is left behind";
}

// load treats the "<default>" sentinel as a missing key and returns nothing. save returns an empty
// string on success and "refused" otherwise, which is the form the shared harness takes.
TEST(IniFile, HostileFilesNeitherBlockNorChangeAndWritesKeepTheOwner) {
    tessaly::test::StoreUnderTest store;
    store.fileName = "Main.ini";
    store.content = "[Path]\r\nPath=/srv/images\r\n";
    store.value = "/srv/images";
    store.load = [](const QString& path) -> std::optional<QString> {
        const QString value = ReadIniString(path, "Path", "Path", "<default>");
        if (value == "<default>") return std::nullopt;
        return value;
    };
    store.save = [](const QString& path, const QString& value) {
        return WriteIniString(path, "Path", "Path", value) ? QString() : QString("refused");
    };
    tessaly::test::ExpectHostileFilesHandled(store);
}

TEST(SettingsFolder, CopiesMainIniWithoutOverwriting) {
    QTemporaryDir program, config;
    // Two levels under an empty folder, so settling must create .config as well as the Tessaly
    // folder.
    const QString folder = config.filePath(".config/Tessaly");  // a fresh account has no ~/.config

    // No Main.ini beside the program: the folder and nothing else.
    EXPECT_EQ(SettleSettingsFolder(folder + "/", {program.path()}), folder);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // A read-only copy becomes writable.
    const QString source = WriteFile(program, "[File]\nFile=shipped.bin\n");
    // The shipped file is made owner-read-only (0400); the copy must still end up writable by its
    // owner.
    QFile::setPermissions(source, QFile::ReadOwner);
    SettleSettingsFolder(folder, {program.path()});
    EXPECT_EQ(ReadIniString(folder + "/Main.ini", "File", "File"), "shipped.bin");
    EXPECT_TRUE(QFile::permissions(folder + "/Main.ini") & QFile::WriteOwner);

    // An existing copy is left as it is.
    ASSERT_TRUE(WriteIniString(folder + "/Main.ini", "File", "File", "mine.bin"));
    // Main.ini already holds mine.bin, so settling again must not replace it with the shipped
    // file.
    SettleSettingsFolder(folder, {program.path()});
    EXPECT_EQ(ReadIniString(folder + "/Main.ini", "File", "File"), "mine.bin");

    // With a trailing slash given, SettingsFile still joins to folder/Main.ini without a doubled
    // slash.
    SetSettingsFolder(folder + "/");
    EXPECT_EQ(SettingsFile(), folder + "/Main.ini");
}

// Run as root with the user's HOME (sudo -E), start-up must not leave the user a root-owned
// ~/.config that their other programs can no longer write to.
TEST(SettingsFolder, FoldersAndCopyRootMakesBelongToTheUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    using tessaly::test::kOtherGroup;
    using tessaly::test::kOtherUser;
    QTemporaryDir program, home;
    // Home is given to kOtherUser, and everything settling creates beneath it is then expected to
    // carry that owner and group.
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), kOtherUser, kOtherGroup), 0);
    WriteFile(program, "[File]\nFile=shipped.bin\n");
    const QString folder = home.filePath(".config/Tessaly");
    EXPECT_EQ(SettleSettingsFolder(folder, {program.path()}), folder);
    // The check covers each level settling created: .config, the Tessaly folder and the copied
    // Main.ini.
    for (const QString& made : {home.filePath(".config"), folder, folder + "/Main.ini"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0) << made.toStdString();
        EXPECT_EQ(info.st_uid, kOtherUser) << made.toStdString();
        EXPECT_EQ(info.st_gid, kOtherGroup) << made.toStdString();
    }
    EXPECT_EQ(ReadIniString(folder + "/Main.ini", "File", "File"), "shipped.bin");
}

// The settings folder swapped for a link to someone else's folder once it has been looked at: the
// copy and the change of mode still go to the folder that was checked, never through the link.
TEST(SettingsFolder, AFolderSwappedForALinkLeadsNothingElsewhere) {
    QTemporaryDir program, home, theirs;
    WriteFile(program, "[File]\nFile=shipped.bin\n");
    const QString victim = WriteFile(theirs, "[File]\nFile=theirs.bin\n");
    ASSERT_TRUE(QFile::setPermissions(victim, QFile::ReadOwner));
    // As root the victim is made another user's file, so only following the link could let a write
    // reach it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(victim).constData(), tessaly::test::kOtherUser,
                          tessaly::test::kOtherGroup),
                  0);
    }
    const QString folder = home.filePath("Tessaly");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Once the shipped defaults have been checked, the folder is not what it was.
    SetOpenStepHookForTests([&, done = false](OpenStep step) mutable {
        if (step != OpenStep::TargetChecked || done) return;
        done = true;
        ASSERT_TRUE(QDir().rename(folder, folder + ".real"));
        ASSERT_TRUE(QFile::link(theirs.path(), folder));
    });
    SettleSettingsFolder(folder, {program.path()});
    // The hook is cleared so later tests run without it.
    SetOpenStepHookForTests({});

    EXPECT_EQ(ReadFile(victim), "[File]\nFile=theirs.bin\n");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &info), 0);
    // The victim keeps mode 0400 from setPermissions(ReadOwner), so the change to a writable mode
    // did not go through the link.
    EXPECT_EQ(info.st_mode & 0777, 0400u);
    // The copy landed in the folder that was checked, now named .real, and was made writable
    // there.
    EXPECT_EQ(ReadIniString(folder + ".real/Main.ini", "File", "File"), "shipped.bin");
    EXPECT_TRUE(QFile::permissions(folder + ".real/Main.ini") & QFile::WriteOwner);
}

// The defaults come from the first XDG configuration folder that has them.
TEST(SettingsFolder, DefaultsComeFromTheXdgConfigurationFolders) {
    QTemporaryDir first, second, config;
    // XDG_CONFIG_DIRS is set only around this one call and unset right after, so other tests see
    // the environment without it.
    qputenv("XDG_CONFIG_DIRS", (first.path() + ":" + second.path()).toLocal8Bit());
    const QStringList folders = SystemSettingsFolders();
    qunsetenv("XDG_CONFIG_DIRS");
    // At least two folders, in the variable's order, each with Tessaly appended; any further
    // entries are not checked.
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders.mid(0, 2),
              QStringList({first.filePath("Tessaly"), second.filePath("Tessaly")}));

    // Only the second folder holds a Main.ini, so settling must skip the first and take its copy
    // from the second.
    ASSERT_TRUE(QDir(second.path()).mkpath("Tessaly"));
    QFile shipped(second.filePath("Tessaly/Main.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
    shipped.write("[Path]\nPath=/srv/firmware\n");
    shipped.close();
    const QString folder = config.filePath("Tessaly");
    SettleSettingsFolder(folder, folders);
    EXPECT_EQ(ReadIniString(folder + "/Main.ini", "Path", "Path"), "/srv/firmware");
}

TEST(StateFolder, FollowsXdgStateHomeAndIsMadePrivate) {
    QTemporaryDir home;
    // Both variables are saved so they can be put back after the cases.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const struct {
        const char* name;
        QByteArray stateHome;
        QString folder;
    } cases[] = {
        {"set", home.filePath("state").toLocal8Bit(), home.filePath("state/Tessaly")},
        {"unset", {}, home.filePath(".local/state/Tessaly")},
        {"relative, which the XDG rules ignore", "state", home.filePath(".local/state/Tessaly")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stateHome.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(StateFolder(), c.folder);
        EXPECT_EQ(StateFile("dhcp.dat"), c.folder + "/dhcp.dat");
        MakeStateFolder();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(c.folder).constData(), &info), 0);
        // MakeStateFolder leaves the folder at mode 0700 in every case, whatever the umask.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    qputenv("XDG_STATE_HOME", savedState);
    qputenv("HOME", savedHome);
}

TEST(SingleInstance, TheLockIsNamedAfterTheProgram) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EXPECT_EQ(SingleInstance("tessaly").LockPath(), runtime.filePath("tessaly.lock"));
    // Without a runtime folder, the shared temporary folder: one lock per user.
    qputenv("XDG_RUNTIME_DIR", runtime.filePath("gone").toLocal8Bit());
    EXPECT_EQ(SingleInstance("tessaly").LockPath(),
              QDir::tempPath() + QStringLiteral("/tessaly-%1.lock").arg(::getuid()));
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    {
        SingleInstance first("tessaly-test");
        EXPECT_TRUE(first.LockPath().startsWith(runtime.path()));
        EXPECT_TRUE(first.LockPath().contains("tessaly-test"));
        ASSERT_EQ(first.Acquire(), SingleInstance::Result::Acquired);
        SingleInstance second("tessaly-test");
        // Same name, same runtime folder: the second guard is told the program is already running.
        EXPECT_EQ(second.Acquire(), SingleInstance::Result::AlreadyRunning);
    }
    SingleInstance third("tessaly-test");
    EXPECT_EQ(third.Acquire(), SingleInstance::Result::Acquired);
    qunsetenv("XDG_RUNTIME_DIR");
}

// Another user's file (or FIFO) planted under the lock's name in a shared folder, and locked by
// them, must not make Tessaly believe it already runs: the guard gives up, and start-up goes on.
TEST(SingleInstance, SomethingPlantedUnderTheLocksNameDecidesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "another user's file");
        SingleInstance guard("tessaly-planted");
        const QByteArray path = QFile::encodeName(guard.LockPath());
        // The previous iteration left a file under this name, and mkfifo would fail on an existing
        // path.
        QFile::remove(guard.LockPath());
        if (fifo)
            ASSERT_EQ(::mkfifo(path.constData(), 0666), 0);
        else
            ASSERT_TRUE(platform::FileDescriptor(::open(path.constData(), O_RDWR | O_CREAT, 0666))
                            .IsOpen());
        // The planted file or FIFO is handed to uid and gid 4242, which stand for some other user.
        ASSERT_EQ(::chown(path.constData(), 4242, 4242), 0);
        const platform::FileDescriptor planter(::open(path.constData(), O_RDWR | O_NONBLOCK));
        ASSERT_TRUE(planter.IsOpen());
        // The planter holds an exclusive flock. The guard must answer Failed, not AlreadyRunning,
        // so a lock another user holds is not taken as a running Tessaly.
        ASSERT_EQ(::flock(planter.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(guard.Acquire(), SingleInstance::Result::Failed);
    }
    qunsetenv("XDG_RUNTIME_DIR");
}

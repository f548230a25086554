// Where a link may lead a read or a save of the user's files, and where it may not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/RegularFile.h"
#include "tests/support/HostileFiles.h"

using namespace platform;
using tessaly::test::kOtherGroup;
using tessaly::test::kOtherUser;
using tessaly::test::WriteBytes;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool OwnedByAnother(const QString& path) {
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherGroup) == 0;
}

}  // namespace

// dhcp.dat -> a link -> a file that must stay as it was: a root run would otherwise overwrite
// whatever the middle link, which another user may turn at will, points at.
TEST(RegularFile, ALinkIsFollowedOneStepAndOnlyToAFileOfOurOwn) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        bool chain;         // dhcp.dat -> middle -> victim, else dhcp.dat -> victim
        bool victimTheirs;  // the victim belongs to another user (root only)
        bool middleTheirs;  // the middle link does (root only)
    } cases[] = {
        {"a chain of our own links", true, false, false},
        {"a chain through another user's link", true, false, true},
        {"a chain to another user's file", true, true, true},
        {"one link to another user's file", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.victimTheirs || c.middleTheirs) && !root) continue;
        QTemporaryDir dir;
        const QString victim = dir.filePath("victim"), middle = dir.filePath("middle");
        const QString lease = dir.filePath("dhcp.dat");
        ASSERT_TRUE(WriteBytes(victim, "root:x:0:0::/root:/bin/sh\n"));
        ASSERT_TRUE(QFile::link(c.chain ? middle : victim, lease));
        ASSERT_TRUE(!c.chain || QFile::link(victim, middle));
        ASSERT_TRUE(!c.victimTheirs || OwnedByAnother(victim));
        ASSERT_TRUE(!c.middleTheirs || OwnedByAnother(middle));
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &before), 0);

        const QString saved = ReplaceRegularFile(lease, "10.0.0.7$02-00-00-00-00-07$");
        EXPECT_TRUE(saved.contains("will not follow")) << saved.toStdString();
        const FileRead read = ReadRegularFile(lease);
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.reason.contains("will not follow")) << read.reason.toStdString();

        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(ReadAll(victim), "root:x:0:0::/root:/bin/sh\n");
    }
}

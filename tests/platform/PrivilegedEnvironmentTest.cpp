/*
 * Checks that a program holding file capabilities loses loader variables such as QT_PLUGIN_PATH
 * and LIBGL_DRIVERS_PATH but keeps HOME, LC_ALL and XDG_STATE_HOME. A helper copies the
 * print-environment program into a temporary directory and can grant the copy cap_net_raw with
 * setcap. It then runs the copy through setpriv as uid and gid 65534 with a fixed environment. The
 * test compares what the plain copy and the privileged copy print. Granting capabilities needs
 * root, so other runs skip.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/NetNamespace.h"

namespace {

// Runs a copy of the printer as user nobody, with or without file capabilities, in an
// environment that tries to make Qt load a library of the caller's.
QByteArray EnvironmentSeenBy(bool withCapabilities) {
    // Any setup failure returns an empty array, which the ASSERTs on "privileged=" then report.
    QTemporaryDir dir;
    if (!dir.isValid()) return {};
    // Read and search rights for others let user 65534 reach and run the copy inside the
    // directory.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    const QString copy = dir.filePath(QStringLiteral("print-environment"));
    if (!QFile::copy(TESSALY_BUILD_PATH("tests/platform/print-environment"), copy)) return {};
    if (withCapabilities &&
        tessaly::test::RunCommand({QStringLiteral("setcap"), QStringLiteral("cap_net_raw+ep"), copy}) != 0)
        return {};
    QProcess p;
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral("/tmp/not-yours"));
    env.insert(QStringLiteral("LIBGL_DRIVERS_PATH"), QStringLiteral("/tmp/not-yours"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), QStringLiteral("/home/someone/state"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                        QStringLiteral("--clear-groups"), copy});
    // A run that has not finished within ten seconds also gives an empty result.
    if (!p.waitForFinished(10000)) return {};
    return p.readAllStandardOutput();
}

TEST(PrivilegedEnvironment, AProgramWithCapabilitiesKeepsOnlyTheSessionsVariables) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to grant file capabilities";
    const QByteArray plain = EnvironmentSeenBy(false);
    ASSERT_TRUE(plain.contains("privileged=0")) << plain.constData();
    EXPECT_TRUE(plain.contains("QT_PLUGIN_PATH=/tmp/not-yours"));

    const QByteArray privileged = EnvironmentSeenBy(true);
    ASSERT_TRUE(privileged.contains("privileged=1")) << privileged.constData();
    EXPECT_FALSE(privileged.contains("QT_PLUGIN_PATH"));
    EXPECT_FALSE(privileged.contains("LIBGL_DRIVERS_PATH"));
    EXPECT_TRUE(privileged.contains("HOME=/home/someone"));
    EXPECT_TRUE(privileged.contains("LC_ALL=C.UTF-8"));
    // Where the upgrade history goes.
    EXPECT_TRUE(privileged.contains("XDG_STATE_HOME=/home/someone/state"));
}

}  // namespace

// The real program started twice, and the about box.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "app/CAboutDlg.h"
#include "discovery/CLumoDlg.h"
#include "tests/support/NetNamespace.h"

using tessaly::test::PumpEventsUntil;

namespace {

// Two temporary folders stand in for XDG_RUNTIME_DIR and XDG_CONFIG_HOME. Each instance started
// from one box therefore shares the lock file and settings of this test only. Start launches the
// built program on the offscreen platform without waiting for it.
struct Sandbox {
    QTemporaryDir runtime, config;
    QString LockFile() const { return runtime.filePath(QStringLiteral("tessaly.lock")); }

    std::unique_ptr<QProcess> Start() const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("XDG_CONFIG_HOME", config.path());
        process->setProcessEnvironment(env);
        process->start(TESSALY_BUILD_PATH("app/tessaly"), {});
        return process;
    }
};

// Kills at once, with no graceful end, and allows up to 5 s for the process to be reaped.
void Stop(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
}

}  // namespace

TEST(Startup, ASecondInstanceExitsAtOnceAndACrashedOneBlocksNothing) {
    TESSALY_REQUIRE_NETNS();
    Sandbox box;
    auto first = box.Start();
    ASSERT_TRUE(first->waitForStarted(5000));
    // The first waits in the host address dialog, holding the guard.
    ASSERT_TRUE(PumpEventsUntil([&] { return QFile::exists(box.LockFile()); }, 10000));
    // The guard comes first, the settings folder right after it.
    EXPECT_TRUE(
        PumpEventsUntil([&] { return QDir(box.config.filePath("Tessaly")).exists(); }, 5000))
        << "the settings folder is settled";
    // A short extra wait, after which the first instance must still be running. The second start
    // below then meets a live holder of the guard.
    QTest::qWait(300);
    ASSERT_EQ(first->state(), QProcess::Running);

    // The second start must end within 5 s with status 0 and print nothing on either stream.
    auto second = box.Start();
    ASSERT_TRUE(second->waitForFinished(5000)) << "the second instance kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAll().isEmpty());

    // A crash (SIGKILL) leaves the lock file behind but not the lock.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    first->waitForFinished(5000);
    auto third = box.Start();
    ASSERT_TRUE(third->waitForStarted(5000));
    // Still running after 1.5 s means the lock file the killed instance left behind did not turn
    // the new start away.
    EXPECT_FALSE(third->waitForFinished(1500)) << "the next start after a crash ended at once";
    Stop(*third);
}

TEST(Startup, AboutBoxIsReachableFromTheMainWindowByF1) {
    class NoHostDialog : public CLumoDlg {
    public:
        // ShowAboutBox is passed as the window's about action, which is what the F1 key is
        // expected to reach.
        explicit NoHostDialog(QString& host) : CLumoDlg(host, &ShowAboutBox) {}

    protected:
        void RunHostAddressDialog() override {}
    };
    QString host;
    NoHostDialog dlg(host);
    dlg.OnInitDialog();
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QString seen, caption;
    // Queued with zero delay, so it runs inside the modal loop of the about box that F1 opens. It
    // records the caption and the version label, then accepts the box so that keyClick returns. If
    // no about box is active, both strings stay empty and the checks below fail.
    QTimer::singleShot(0, [&] {
        auto* about = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!about) return;
        caption = about->windowTitle();
        seen = about->findChild<QLabel*>("versionText")->text();
        about->accept();
    });
    QTest::keyClick(&dlg, Qt::Key_F1);
    EXPECT_EQ(seen, "Tessaly , 1.5 Ver");
    EXPECT_EQ(caption, "Tessaly");
}

// What the real program answers before any window: help, version, and no display to open one on.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/NetNamespace.h"

namespace {

struct Result {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// Runs the built program with the given arguments and environment. A run that outlasts 10 s is
// killed and returns -1, and a run that ends by a signal returns -2, so neither can pass for a
// real exit status. Output read so far is kept for the failure message.
Result RunTessaly(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TESSALY_BUILD_PATH("app/tessaly"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return {-1, p.readAllStandardOutput(), "did not end: " + p.readAllStandardError()};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// The system environment without any variable that names a display or a Qt platform, so the
// program has nothing to open a window on.
QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    return env;
}

// --help and --version must both succeed with no display at all. --help prints the usage on
// standard output and nothing on standard error, and --version prints exactly one line.
TEST(StartCommandLine, HelpAndVersionNeedNoDisplay) {
    const Result help = RunTessaly({"--help"}, WithoutDisplay());
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith("Usage: tessaly")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const Result version = RunTessaly({"--version"}, WithoutDisplay());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tessaly " TESSALY_VERSION "\n");
}

// Both ways of lacking a display must end with status 1, one exact line on standard error and
// nothing on standard output.
TEST(StartCommandLine, NoDisplayIsOneLineAndStatusOne) {
    struct Case {
        const char* label;
        QProcessEnvironment env;
        QByteArray err;
    };
    QProcessEnvironment unreachable = WithoutDisplay();
    unreachable.insert("DISPLAY", ":4097");  // far above what Xvfb -a or a desktop takes
    const Case cases[] = {
        {"no DISPLAY", WithoutDisplay(),
         "tessaly: no display to open a window on (DISPLAY is not set); start it in a desktop "
         "session, or use tessaly-cli\n"},
        {"a display that does not answer", unreachable,
         "tessaly: cannot open a window on display :4097\n"},
    };
    for (const Case& c : cases) {
        const Result r = RunTessaly({}, c.env);
        EXPECT_EQ(r.exitCode, 1) << c.label << ": " << r.err.toStdString();
        EXPECT_EQ(r.err, c.err) << c.label;
        EXPECT_TRUE(r.out.isEmpty()) << c.label;
    }
}

}  // namespace

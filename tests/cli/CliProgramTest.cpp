// The program's exit statuses and streams for help and usage errors (no socket is opened).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <utility>

#include "tests/support/NetNamespace.h"

namespace {

struct Result {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

Result RunCli(const QStringList& args) {
    QProcess p;
    p.start(TESSALY_BUILD_PATH("tools/cli/tessaly-cli"), args);
    p.waitForFinished(10000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

TEST(CliProgram, HelpGoesToStandardOutputWithStatusZero) {
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"search", "--help"},
                                    QStringList{"upgrade", "-h"}, QStringList{"help", "serve"}}) {
        const Result r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.startsWith("Usage: tessaly-cli")) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

TEST(CliProgram, UsageErrorsGoToStandardErrorWithStatusTwo) {
    struct Case {
        QStringList args;
        QByteArray err;
    };
    const Case cases[] = {
        {{}, "tessaly-cli: no command given\nTry 'tessaly-cli --help'.\n"},
        {{"search", "--format", "xml"},
         "tessaly-cli: --format: \"xml\" is not one of table, csv, json\n"
         "Try 'tessaly-cli search --help'.\n"},
        {{"serve", "--host", "10.0.0.1"},
         "tessaly-cli: --image is required\nTry 'tessaly-cli serve --help'.\n"},
    };
    for (const Case& c : cases) {
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(CliProgram, ChecksComeBeforeAnySocket) {
    // Neither command gets as far as a socket: the address is not this PC's, the image is missing.
    const Result notOwned =
        RunCli({"serve", "--host", "192.0.2.254", "--image", TESSALY_SOURCE_DIR "/CMakeLists.txt"});
    EXPECT_EQ(notOwned.exitCode, 1);
    EXPECT_TRUE(notOwned.err.startsWith(
        "tessaly-cli: serve: 192.0.2.254 is not an address of this PC; its addresses are: "))
        << notOwned.err.toStdString();
    const Result missing = RunCli({"upgrade", "--host", "127.0.0.1", "--device", "127.0.0.2",
                                   "--image", "/nonexistent/fw.bin"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "tessaly-cli: upgrade: File is not found! (/nonexistent/fw.bin)\n");
    // A report that could not be written is found before the search, not after the upgrades.
    // (--target keeps a search, were it ever reached, on loopback.)
    const Result report =
        RunCli({"upgrade", "--host", "127.0.0.1", "--target", "127.0.0.2", "--all", "--image",
                TESSALY_SOURCE_DIR "/CMakeLists.txt", "--report", "/nonexistent/fleet.json"});
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_TRUE(report.err.contains("the report cannot be written")) << report.err.toStdString();
}

TEST(CliProgram, AnImageTheServerWouldNotServeIsRefusedWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile hidden(dir.filePath(".fw.bin"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly) && hidden.write("x") == 1);
    hidden.close();
    ASSERT_TRUE(QFile::link(hidden.fileName(), dir.filePath("link.bin")));
    for (const QString command : {"serve", "upgrade"}) {
        for (const auto& [file, reason] : {std::pair{".fw.bin", "is a hidden file"},
                                           std::pair{"link.bin", "is a symbolic link"}}) {
            const QString image = dir.filePath(file);
            QStringList args{command, "--host", "127.0.0.1", "--image", image};
            if (command == "upgrade")
                args << "--device"
                     << "127.0.0.2";
            const Result r = RunCli(args);
            EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
            EXPECT_TRUE(QString::fromUtf8(r.err).startsWith(
                QStringLiteral("tessaly-cli: %1: %2 %3").arg(command, image, reason)))
                << r.err.toStdString();
        }
    }
}

}  // namespace

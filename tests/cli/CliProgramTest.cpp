// The program's exit statuses and streams for help and usage errors (no socket is opened).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <utility>

#include "tests/support/NetNamespace.h"

namespace {

// Exit status and both output streams of one run of the built program, read after it ends.
struct Result {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// Starts the tessaly-cli binary from the build tree and waits up to 10 s (10000 ms). Both streams
// are read only after the wait, and they are kept apart for each case.
Result RunCli(const QStringList& args) {
    QProcess p;
    p.start(TESSALY_BUILD_PATH("tools/cli/tessaly-cli"), args);
    p.waitForFinished(10000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Help in every form prints the usage to standard output, exits with 0 and leaves standard error
// empty.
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
    // A usage error prints "tessaly-cli: " and the parser's message, then a hint. The hint names
    // the command's own --help once a command was recognised, and the program exits with 2.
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

// Exit status 1 marks a check that failed after parsing, as opposed to 2 for a usage error.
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

TEST(CliProgram, HistoryPrintsTheFileAsItIsOrAsJson) {
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    // XDG_STATE_HOME is pointed at a temporary directory, so the history file is looked up as
    // Tessaly/history.csv there. The old value is put back at the end.
    const QByteArray testState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const QByteArray header =
        "time,module,mac,address,client,image,size,sha256,result,bytes,seconds\n";
    // Nothing recorded yet: an empty history, and a word on standard error.
    Result r = RunCli({"history"});
    // With no file, the header line is still printed and the command still exits with 0.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, header);
    EXPECT_TRUE(r.err.startsWith("No upgrade has been recorded yet")) << r.err.toStdString();
    EXPECT_EQ(RunCli({"history", "--json"}).out, "[]\n");

    ASSERT_TRUE(QDir(state.path()).mkpath("Tessaly"));
    QFile file(state.filePath("Tessaly/history.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The module name holds a comma and is quoted. The JSON check below therefore proves that the
    // CSV is read field by field rather than split on every comma.
    const QByteArray line =
        "2026-12-13T10:15:02+01:00,\"MOD,1\",00-1A-2B-00-00-01,10.0.0.11,10.0.0.11,fw.bin,1200,"
        "ab12,completed,1200,0.250\n";
    file.write(header + line);
    file.close();
    r = RunCli({"history"});
    // Plain history prints the file byte for byte.
    EXPECT_EQ(r.out, header + line);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QJsonArray records = QJsonDocument::fromJson(RunCli({"history", "--json"}).out).array();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toObject()["module"].toString(), "MOD,1");
    // bytes comes out as a JSON number, not as text.
    EXPECT_EQ(records[0].toObject()["bytes"].toInteger(), 1200);
    qputenv("XDG_STATE_HOME", testState);
}

TEST(CliProgram, AnImageTheServerWouldNotServeIsRefusedWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile hidden(dir.filePath(".fw.bin"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly) && hidden.write("x") == 1);
    hidden.close();
    // A hidden file and a symbolic link to it are both refused, by serve and by upgrade alike,
    // with status 1 and the reason after the path.
    ASSERT_TRUE(QFile::link(hidden.fileName(), dir.filePath("link.bin")));
    for (const QString command : {"serve", "upgrade"}) {
        for (const auto& [file, reason] : {std::pair{".fw.bin", "is a hidden file"},
                                           std::pair{"link.bin", "is a symbolic link"}}) {
            const QString image = dir.filePath(file);
            QStringList args{command, "--host", "127.0.0.1", "--image", image};
            // upgrade also needs --device; without it the usage error (status 2) would come before
            // the image check.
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

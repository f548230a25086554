// The fleet upgrade's command line, module choice, table, report and progress lines, without
// sockets.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "tools/cli/CliOptions.h"
#include "tools/cli/FleetDisplay.h"
#include "tools/cli/FleetPlan.h"
#include "tools/cli/FleetReport.h"
#include "tools/cli/FleetUpgrade.h"

using namespace cli;

namespace {

// Same splitting helper as in the options test: one string, split on spaces.
CommandLine Parse(const QString& line) {
    return ParseCommandLine(line.split(' ', Qt::SkipEmptyParts));
}

// Ends in a space, so each case's options can be appended directly.
const QString kUpgrade = QStringLiteral("upgrade --host 10.0.0.1 --image fw.bin ");

TEST(FleetOptions, ReadsSeveralModulesAndTheirSettings) {
    const CommandLine twice =
        Parse(kUpgrade +
              "--device 00-1A-2B-00-00-01 --device 10.0.0.9 --parallel 4 --report "
              "r.json --ask-timeout 5");
    ASSERT_TRUE(twice.error.isEmpty()) << twice.error.toStdString();
    ASSERT_EQ(twice.upgrade.devices.size(), 2);
    EXPECT_TRUE(twice.upgrade.devices[0].mac);
    EXPECT_EQ(twice.upgrade.devices[1].ip, "10.0.0.9");
    // The first --device also fills the single-device field that the one-module path reads.
    EXPECT_EQ(twice.upgrade.device.mac, twice.upgrade.devices[0].mac);
    EXPECT_EQ(twice.upgrade.parallel, 4);
    EXPECT_EQ(twice.upgrade.report, "r.json");
    EXPECT_EQ(twice.upgrade.askTimeoutSeconds, 5);
    EXPECT_TRUE(twice.upgrade.IsFleet());

    struct Case {
        const char* args;
        bool all;
        const char* pattern;
    };
    // --all takes a pattern when one follows, but never the next option.
    for (const Case c : {Case{"--all", true, ""}, Case{"--all Brevon-*", true, "Brevon-*"},
                         Case{"--all=X?", true, "X?"}, Case{"--all --parallel 2", true, ""},
                         Case{"--name MOD-*", true, "MOD-*"}}) {
        // --name implies --all, and an option right after --all is not taken as its pattern.
        const CommandLine line = Parse(kUpgrade + c.args);
        ASSERT_TRUE(line.error.isEmpty()) << c.args << ": " << line.error.toStdString();
        EXPECT_EQ(line.upgrade.all, c.all) << c.args;
        EXPECT_EQ(line.upgrade.namePattern, c.pattern) << c.args;
        EXPECT_TRUE(line.upgrade.IsFleet()) << c.args;
    }

    // One device without a report is today's single-module upgrade.
    EXPECT_FALSE(Parse(kUpgrade + "--device 10.0.0.9").upgrade.IsFleet());
    // --sessions defaults to 1 when it is not given.
    EXPECT_EQ(Parse("serve --host 10.0.0.1 --image fw.bin --sessions 8").serve.sessions, 8);
    EXPECT_EQ(Parse("serve --host 10.0.0.1 --image fw.bin").serve.sessions, 1);
}

TEST(FleetOptions, RefusesWhatCannotMeanAnything) {
    struct Case {
        const char* args;
        const char* error;
    };
    for (const Case c : {
             Case{"--device 10.0.0.9 --device 10.0.0.9", "--device: 10.0.0.9 is given twice"},
             Case{"--device 10.0.0.9 --all", "--device and --all (or --name) exclude each other"},
             Case{"--parallel 0 --all", "--parallel: \"0\" is not a whole number from 1 to 256"},
             Case{"--parallel 257 --all",
                  "--parallel: \"257\" is not a whole number from 1 to 256"},
             Case{"--report= --all", "--report: the file name is empty"},
             Case{"--name= ", "--name: the pattern is empty"},
             Case{"--parallel 2", "--device is required"},
         }) {
        // "--parallel 2" alone does not make a fleet run, so --device is still required. "--name="
        // followed by nothing is refused as an empty pattern.
        const CommandLine line = Parse(kUpgrade + c.args);
        EXPECT_EQ(line.error, c.error) << c.args;
    }
    EXPECT_EQ(Parse("serve --host 10.0.0.1 --image fw.bin --sessions 0").error,
              "--sessions: \"0\" is not a whole number from 1 to 256");
}

// * matches any run of characters, including none, and ? matches exactly one. The match must cover
// the whole name, so "MOD-1" does not match "MOD-10", and "*a*b" fails on "xaxxabc", which ends in
// c.
TEST(FleetPlan, WildcardsMatchTheWholeName) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    for (const Case c :
         {Case{"Brevon-*", "Brevon-7", true}, Case{"Brevon-*", "Brevon-", true},
          Case{"Brevon-*", "xBrevon-7", false}, Case{"*-7", "Brevon-7", true},
          Case{"B?evon", "Brevon", true}, Case{"B?evon", "Bevon", false},
          Case{"*a*b", "xaxxab", true}, Case{"*a*b", "xaxxabc", false}, Case{"", "", true},
          Case{"", "x", false}, Case{"**", "", true}, Case{"MOD-1", "MOD-10", false}})
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

// Only name, MAC and IP are filled, the fields these selections compare.
discovery::DeviceRowTexts Row(const char* name, const char* mac, const char* ip) {
    discovery::DeviceRowTexts row;
    row.name = name;
    row.mac = mac;
    row.ip = ip;
    return row;
}

TEST(FleetPlan, SelectsTheNamedModulesOnceEachAndListsTheMissing) {
    const QList<discovery::DeviceRowTexts> rows = {
        Row("Brevon-1", "00-1A-2B-00-00-01", "10.0.0.11"),
        Row("Other", "00-1A-2B-00-00-02", "10.0.0.12"),
        Row("Brevon-3", "00-1A-2B-00-00-03", "10.0.0.13"),
    };
    UpgradeOptions all;
    all.all = true;
    all.namePattern = "Brevon-*";
    // When modules are chosen by pattern, they keep the order of the search rows.
    const FleetSelection brevons = SelectModules(rows, all);
    ASSERT_EQ(brevons.modules.size(), 2);
    EXPECT_EQ(brevons.modules[1].name, "Brevon-3");

    // The same module by its address and by its MAC is upgraded once; an unknown one is missing.
    const CommandLine line = Parse(kUpgrade +
                                   "--device 10.0.0.13 --device 00-1a-2b-00-00-03 --device "
                                   "10.0.0.99 --device 10.0.0.11");
    ASSERT_TRUE(line.error.isEmpty());
    const FleetSelection chosen = SelectModules(rows, line.upgrade);
    ASSERT_EQ(chosen.modules.size(), 2);
    EXPECT_EQ(chosen.modules[0].ip, "10.0.0.13");
    EXPECT_EQ(chosen.modules[1].ip, "10.0.0.11");
    // An argument that matches no row becomes an outcome with the argument as its address and
    // kNotFoundResult as its result.
    ASSERT_EQ(chosen.missing.size(), 1);
    EXPECT_EQ(chosen.missing[0].address, "10.0.0.99");
    EXPECT_EQ(chosen.missing[0].result, kNotFoundResult);
}

// Sessions are matched by address, so modules that share one are refused, whichever way they
// are chosen, and the others go ahead.
TEST(FleetPlan, RefusesModulesThatShareAnAddress) {
    // Two rows that share an address but differ in MAC are both refused. Two rows identical in MAC
    // and address count as one module that answered twice.
    const QList<discovery::DeviceRowTexts> rows = {
        Row("Brevon-1", "00-1A-2B-00-00-01", "192.168.1.10"),
        Row("Brevon-2", "00-1A-2B-00-00-02", "192.168.1.10"),
        Row("Brevon-3", "00-1A-2B-00-00-03", "10.0.0.13"),
        Row("Brevon-3", "00-1A-2B-00-00-03", "10.0.0.13"),  // one module answering twice
    };
    UpgradeOptions all;
    all.all = true;
    const CommandLine named = Parse(kUpgrade + "--device 00-1a-2b-00-00-02 --device 10.0.0.13");
    ASSERT_TRUE(named.error.isEmpty());
    for (const UpgradeOptions& options : {all, named.upgrade}) {
        const FleetSelection selection = SelectModules(rows, options);
        ASSERT_EQ(selection.modules.size(), 1);
        EXPECT_EQ(selection.modules[0].name, "Brevon-3");
        for (const ModuleOutcome& refused : selection.missing) {
            EXPECT_EQ(refused.address, "192.168.1.10");
            EXPECT_EQ(refused.result, kSharedAddressResult);
            EXPECT_FALSE(refused.ok());
        }
        // --all refuses both modules that share the address; naming only Brevon-2 refuses just
        // that one.
        EXPECT_EQ(selection.missing.size(), options.all ? 2 : 1);
    }
}

// Fields in order: module, MAC, address, result text, bytes, seconds, start time (empty here). The
// second name holds a control byte, and its result is the text ReasonFor gives for a timed-out
// session.
const QList<ModuleOutcome> kOutcomes = {
    {"Brevon-1", "00-1A-2B-00-00-01", "10.0.0.11", "ok", 4194304, 1.23456, {}},
    {"B\x01",
     "00-1A-2B-00-00-02",
     "10.0.0.12",
     FleetUpgrade::ReasonFor(TftpSessionEnd::TimedOut),
     1024,
     12.5,
     {}},
};

TEST(FleetReport, TableAlignsItsColumnsAndShowsNamesSafely) {
    // Names are escaped as in the device list and padded to the widest, 8 for Brevon-1, plus two
    // spaces. Bytes are right-aligned and seconds rounded to two decimals, so 1.23456 prints as
    // 1.23 and 12.5 as 12.50.
    EXPECT_EQ(FormatFleetTable(kOutcomes).toStdString(),
              "Module    MAC                Address    Result                                    "
              "                     Bytes  Seconds\n"
              "Brevon-1  00-1A-2B-00-00-01  10.0.0.11  ok                                        "
              "                   4194304     1.23\n"
              "B\\x01     00-1A-2B-00-00-02  10.0.0.12  no answer from the module: session dropped "
              "(\"Drop session\")     1024    12.50\n");
}

TEST(FleetReport, JsonHoldsOneObjectPerModuleWithWhatItWasSentAndWhen) {
    QList<ModuleOutcome> outcomes = kOutcomes;
    outcomes[0].started = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 2), QTimeZone(3600));
    const ImageFingerprint image{"fw-1.5.bin", 4194304, QString(64, QChar('a')), {}};
    const QJsonArray report = QJsonDocument::fromJson(FormatFleetReport(outcomes, image)).array();
    ASSERT_EQ(report.size(), 2);
    const QJsonObject first = report[0].toObject();
    // Keys come out sorted, since QJsonObject keeps them sorted. image and sha256 come from the
    // fingerprint, not from the outcome.
    EXPECT_EQ(first.keys(), (QStringList{"address", "bytes", "image", "mac", "module", "result",
                                         "seconds", "sha256", "started"}));
    // The time keeps its offset: QTimeZone(3600) is one hour ahead, shown as +01:00.
    EXPECT_EQ(first["started"].toString(), "2026-12-13T10:15:02+01:00");
    EXPECT_EQ(first["image"].toString(), "fw-1.5.bin");
    EXPECT_EQ(first["sha256"].toString(), image.sha256);
    EXPECT_TRUE(report[1].toObject()["started"].isNull()) << "a module never asked";
    EXPECT_EQ(first["module"].toString(), "Brevon-1");
    EXPECT_EQ(first["bytes"].toInteger(), 4194304);
    // The report rounds seconds to three decimals, so 1.23456 becomes 1.235.
    EXPECT_DOUBLE_EQ(first["seconds"].toDouble(), 1.235);
    EXPECT_EQ(report[1].toObject()["module"].toString(), QString("B\x01"));
    EXPECT_TRUE(report[1].toObject()["result"].toString().contains("Drop session"));
    // With no outcomes the report is still a JSON array, opened and closed on separate lines.
    EXPECT_EQ(FormatFleetReport({}, image).trimmed(), "[\n]");
}

TEST(FleetDisplay, PlainLinesNameTheirModule) {
    QByteArray out;
    FleetDisplay display([&](const QByteArray& b) { out += b; }, false);
    display.AddRow("a", "MOD-1 10.0.0.11");
    display.SetState("a", "fetching");
    display.SetState("a", "fetching");  // no change, no line
    // With range 10, positions 1 to 10 each add ten percent and print a line. Position 11 clamps
    // to 100% again, and a key never added prints nothing, so there are 10 lines in all.
    for (int pos = 1; pos <= 11; ++pos) display.SetProgress("a", pos, 10);
    display.SetProgress("unknown", 1, 10);
    EXPECT_EQ(out.count("MOD-1 10.0.0.11: Progress: "), 10) << out.toStdString();
    EXPECT_TRUE(
        out.startsWith("MOD-1 10.0.0.11: fetching\nMOD-1 10.0.0.11: Progress: 10% (1/10 "
                       "blocks)\n"))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith("MOD-1 10.0.0.11: Progress: 100% (10/10 blocks)\n"));
    // Plain output never writes an escape sequence.
    EXPECT_FALSE(out.contains('\x1b'));
}

TEST(FleetDisplay, TerminalRedrawsOnlyTheLineThatChanged) {
    QByteArray out;
    FleetDisplay display([&](const QByteArray& b) { out += b; }, true);
    display.AddRow("a", "MOD-1");
    display.AddRow("b", "MOD-22");
    out.clear();
    // \x1b[2A moves up two lines to the first row, \r\x1b[K clears it, and \x1b[2B returns below
    // the block. 5 of 10 fills 10 of the 20 bar cells, and the label is padded to the width of
    // MOD-22.
    display.SetProgress("a", 5, 10);
    // Two lines up to the first module's line, rewritten, and back below the block.
    EXPECT_EQ(out, "\x1b[2A\r\x1b[KMOD-1  [##########----------]  50%\r\x1b[2B");
    out.clear();
    // A printed line goes where the block was. The block is cleared to the end of the screen, the
    // line is written, and every row is drawn again beneath it.
    display.PrintLine("a log line");
    EXPECT_EQ(out,
              "\x1b[2A\r\x1b[Ja log line\n"
              "MOD-1  [##########----------]  50%\n"
              "MOD-22 [--------------------]   0%\n");
}

}  // namespace

// Each row fits one line of the terminal, and when the rows would not fit its height, plain
// lines take their place.
TEST(FleetDisplay, RowsFitTheTerminalOrGivePlaceToPlainLines) {
    QByteArray out;
    // The third constructor argument supplies the screen size: 40 columns by 3 rows here.
    FleetDisplay display([&](const QByteArray& b) { out += b; }, true,
                         [] {
                             return FleetDisplay::ScreenSize{40, 3};
                         });
    display.AddRow("a", "MOD-1 10.0.0.11");
    display.SetState("a", "no answer from the module: session dropped");
    const QByteArray redraw = out.mid(out.lastIndexOf("\x1b[K") + 3);
    // The redrawn row is cut to 39 characters, one less than the 40-column width.
    EXPECT_EQ(redraw.left(redraw.indexOf('\r')).size(), 39) << out.toStdString();
    display.AddRow("b", "MOD-2 10.0.0.12");
    out.clear();
    // Three rows no longer fit in three terminal rows. The two rows already drawn are wiped, and
    // the new state is printed as a plain line.
    display.AddRow("c", "MOD-3 10.0.0.13");  // three rows on three lines
    display.SetState("c", "fetching");
    // The block drawn so far is cleared, and nothing is drawn in place from then on.
    EXPECT_EQ(out.toStdString(), "\x1b[2A\r\x1b[JMOD-3 10.0.0.13: fetching\n");
}

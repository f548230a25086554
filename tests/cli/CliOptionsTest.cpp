/*
 * Feeds command lines to ParseCommandLine and checks the CommandLine it returns: the option fields
 * of each command, the exact text of usage errors, how a help request overrides other mistakes,
 * and the layout of HelpText. Most cases go through Parse, which splits one string on spaces, so
 * no argument there can hold a space. Cases that need one pass a list straight to
 * ParseCommandLine. Errors are compared as whole strings, so any change of wording in the parser
 * must be made here too.
 */
#include <gtest/gtest.h>

#include "tools/cli/CliOptions.h"

using namespace cli;

namespace {

// Splitting on ' ' with SkipEmptyParts drops runs of spaces, and the empty string gives no
// arguments at all, which is how the "" case reaches "no command given".
CommandLine Parse(const QString& line) {
    return ParseCommandLine(line.split(' ', Qt::SkipEmptyParts));
}

TEST(CliOptions, ReadsEachCommandsOptions) {
    // Both spellings of an option are covered: "--host VALUE" takes the next argument, and
    // "--target=VALUE" carries the value inline.
    const CommandLine search = Parse("search --host 10.0.0.1 --target=10.0.0.255 --format json");
    ASSERT_TRUE(search.error.isEmpty()) << search.error.toStdString();
    EXPECT_EQ(search.command, Command::Search);
    EXPECT_EQ(search.search.host, "10.0.0.1");
    EXPECT_EQ(search.search.target, "10.0.0.255");
    EXPECT_EQ(search.search.format, OutputFormat::Json);

    const CommandLine bare = Parse("search");
    EXPECT_TRUE(bare.error.isEmpty());
    EXPECT_EQ(bare.search.target, "255.255.255.255");
    EXPECT_EQ(bare.search.format, OutputFormat::Table);

    const CommandLine byMac =
        Parse("upgrade --host 10.0.0.1 --device aa:bb:cc:dd:ee:0f --image fw.bin --timeout 30");
    ASSERT_TRUE(byMac.error.isEmpty()) << byMac.error.toStdString();
    // The MAC is parsed into bytes, so lower-case hex written with colons still equals these
    // upper-case byte values.
    EXPECT_EQ(byMac.upgrade.device.mac, (platform::MacAddress{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F}));
    EXPECT_EQ(byMac.upgrade.timeoutSeconds, 30);
    const CommandLine byIp = Parse("upgrade --host 10.0.0.1 --device 10.0.0.7 --image fw.bin");
    // When --device is an address, the mac field stays unset and the text is kept in ip.
    EXPECT_FALSE(byIp.upgrade.device.mac);
    EXPECT_EQ(byIp.upgrade.device.ip, "10.0.0.7");

    const CommandLine serve = Parse(
        "serve --host 10.0.0.1 --image fw.bin --dhcp --pool 10.0.0.20-10.0.0.30 --gateway "
        "10.0.0.254 "
        "--mask 255.255.0.0 --dns 1.1.1.1 --leases /tmp/l.dat --count 2");
    ASSERT_TRUE(serve.error.isEmpty()) << serve.error.toStdString();
    EXPECT_TRUE(serve.serve.dhcp);
    EXPECT_EQ(serve.serve.poolStart, 0x0A000014u);
    EXPECT_EQ(serve.serve.poolEnd, 0x0A00001Eu);
    EXPECT_EQ(serve.serve.gateway, 0x0A0000FEu);
    EXPECT_EQ(serve.serve.mask, 0xFFFF0000u);
    EXPECT_EQ(serve.serve.dns, 0x01010101u);
    EXPECT_EQ(serve.serve.leases, "/tmp/l.dat");
    EXPECT_EQ(serve.serve.count, 2);
    // Without --mask the mask stays unset instead of taking a default.
    EXPECT_FALSE(Parse("serve --host 10.0.0.1 --image fw.bin").serve.mask);
}

TEST(CliOptions, UsageErrorsSayWhatIsWrong) {
    struct Case {
        const char* line;
        const char* error;
    };
    // Each line must yield exactly this message. An empty "--target=" is reported as a bad
    // address, while "--format" with nothing after it is reported as a missing value.
    const Case cases[] = {
        {"", "no command given"},
        {"find", "unknown command \"find\""},
        {"search --frmat json", "unknown option --frmat"},
        {"search --format", "--format needs a value"},
        {"search --format xml", "--format: \"xml\" is not one of table, csv, json"},
        {"search extra", "unexpected argument \"extra\""},
        {"search --host 10.0.0", "--host: \"10.0.0\" is not an IPv4 address"},
        {"search --target=", "--target: \"\" is not an IPv4 address"},
        {"upgrade --device 10.0.0.2 --image fw.bin", "--host is required"},
        {"upgrade --host 10.0.0.1 --image fw.bin", "--device is required"},
        {"upgrade --host 10.0.0.1 --device 10.0.0.2", "--image is required"},
        {"upgrade --host 10.0.0.1 --device 10.0.0.2 --image=", "--image: the file name is empty"},
        {"upgrade --host 10.0.0.1 --device AA-BB-CC-DD-EE --image fw.bin",
         "--device: \"AA-BB-CC-DD-EE\" is neither a MAC address (AA-BB-CC-DD-EE-FF) nor an IPv4 "
         "address"},
        {"upgrade --host 10.0.0.1 --device 10.0.0.2 --image fw.bin --timeout -1",
         "--timeout: \"-1\" is not a whole number from 0 to 2000000"},
        {"upgrade --host 10.0.0.1 --device 10.0.0.2 --image fw.bin --timeout 2000001",
         "--timeout: \"2000001\" is not a whole number from 0 to 2000000"},
        {"serve --host 10.0.0.1", "--image is required"},
        {"serve --host 10.0.0.1 --image fw.bin --dhcp=yes", "--dhcp takes no value"},
        {"serve --host 10.0.0.1 --image fw.bin --pool 10.0.0.20-10.0.0.30",
         "--pool sets the DHCP server: it needs --dhcp"},
        {"serve --host 10.0.0.1 --image fw.bin --dhcp --pool 10.0.0.20",
         "--pool: \"10.0.0.20\" is not START-END, two IPv4 addresses"},
        {"serve --host 10.0.0.1 --image fw.bin --dhcp --pool 10.0.0.250-10.0.1.5",
         "--pool: 10.0.0.250-10.0.1.5 must lie within one /24 (START and END share their first "
         "three numbers)"},
        {"serve --host 10.0.0.1 --image fw.bin --dhcp --pool 10.0.0.30-10.0.0.30",
         "--pool: 10.0.0.30-10.0.0.30 is empty (END must be above START)"},
        {"serve --host 10.0.0.1 --image fw.bin --count 0",
         "--count: \"0\" is not a whole number of at least 1"},
        {"help frobnicate", "unknown command \"frobnicate\""},
    };
    for (const Case& c : cases) {
        const CommandLine line = Parse(QString::fromLatin1(c.line));
        // The failing line is streamed with the expectation, so a mismatch names the case that
        // broke.
        EXPECT_EQ(line.error, QString::fromLatin1(c.error)) << "line: " << c.line;
    }
}

TEST(CliOptions, HelpWinsOverMistakesAndNamesTheCommand) {
    // A bare help request, in any of its three spellings, names no command and sets no error.
    for (const char* text : {"--help", "-h", "help"}) {
        const CommandLine line = Parse(QString::fromLatin1(text));
        EXPECT_TRUE(line.help && line.error.isEmpty() && line.command == Command::None) << text;
    }
    // A help flag anywhere, even after an unknown option, clears the error and still records the
    // command it belongs to.
    for (const char* text : {"serve --bogus --help", "help serve", "serve -h"}) {
        const CommandLine line = Parse(QString::fromLatin1(text));
        EXPECT_TRUE(line.help && line.error.isEmpty()) << text;
        EXPECT_EQ(line.command, Command::Serve) << text;
    }
    // HelpText is chosen by Command; Command::None gives the overview that lists the commands.
    EXPECT_TRUE(HelpText(Command::Search).startsWith("Usage: tessaly-cli search"));
    EXPECT_TRUE(HelpText(Command::Upgrade).contains("--timeout SECONDS"));
    EXPECT_TRUE(HelpText(Command::Serve).contains("--leases FILE"));
    EXPECT_TRUE(HelpText(Command::None).contains("search") &&
                HelpText(Command::None).contains("serve"));
}

TEST(CliOptions, HelpListsEachOptionWithItsValueAndItsLinesAligned) {
    // An optional value in brackets, continuation lines at the help column, and a label too
    // long for the column on a line of its own.
    const QString upgrade = HelpText(Command::Upgrade);
    // The help column here is 21 characters: two spaces, "--all [PATTERN]" (15), then four spaces.
    // Wrapped text starts again at the same column.
    EXPECT_TRUE(
        upgrade.contains("\n  --all [PATTERN]    every module the search finds, or those "
                         "whose name matches\n                     PATTERN (* any"));
    // "--ask-timeout SECONDS" is 21 characters, which leaves no gap before the column, so its text
    // begins on the next line.
    EXPECT_TRUE(upgrade.contains("\n  --ask-timeout SECONDS\n                     a module that"));
    // The labels of history are shorter, so its column is narrower: "--json" and "-h, --help" both
    // end at 14 characters. The help closes with the paragraph on exit statuses.
    EXPECT_TRUE(HelpText(Command::History)
                    .endsWith("\n  --json      print it as a JSON array of objects instead\n"
                              "  -h, --help  show this help\n\nExit status: 0, also when nothing "
                              "has been recorded yet; 1 when the file cannot\nbe read; 2 for a "
                              "usage error.\n"));
    EXPECT_TRUE(HelpText(Command::None)
                    .contains("\n  search    list the modules that answer a "
                              "search\n  upgrade   upgrade one"));
}

TEST(CliOptions, DeviceIsAMacInEitherFormOrAnAddress) {
    const platform::MacAddress mac{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};
    // A MAC is accepted with dashes or colons, in either case, and surrounding spaces are ignored.
    // ParseCommandLine is called directly because Parse would split the padded form.
    for (const char* text : {"00-1A-2B-00-00-01", "00:1a:2b:00:00:01", " 00-1A-2B-00-00-01 "}) {
        const CommandLine line = ParseCommandLine(
            {"upgrade", "--host", "10.0.0.1", "--device", text, "--image", "fw.bin"});
        EXPECT_TRUE(line.error.isEmpty()) << text << ": " << line.error.toStdString();
        EXPECT_EQ(line.upgrade.device.mac, mac) << text;
    }
    // Mixed separators, a digit that is not hex and the bare twelve-digit form are all refused
    // with the same "neither a MAC address" message.
    for (const char* bad : {"00-1A-2B:00-00-01", "0G-1A-2B-00-00-01", "001A2B000001"})
        EXPECT_TRUE(ParseCommandLine(
                        {"upgrade", "--host", "10.0.0.1", "--device", bad, "--image", "fw.bin"})
                        .error.contains("is neither a MAC address"))
            << bad;
}

}  // namespace

// The words tessaly-modsim says about a mistaken command line: scripts and users match them,
// so each mistake keeps its own text.
#include <gtest/gtest.h>

#include "tools/modsim/ModuleConfig.h"

namespace {

// Each case is a whole command line that must be refused with exactly this text. Changing a
// message means changing its case. Note that "--", "--dhcp=1" and a bare file name all count as
// unknown options, and that --help does not stop the parse.
TEST(ModsimMistakes, EachMistakeSaysWhatTheOptionTakes) {
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        {{"--count"}, "--count takes 1 to 1000"},
        {{"--count", "1001"}, "--count takes 1 to 1000"},
        {{"--name"}, "--name needs a value"},
        {{"--status"}, "--status needs a value"},
        {{"--status", "256"}, "--status takes idle, connected or 0 to 255"},
        {{"--lose-blocks"}, "--lose-blocks needs a value"},
        {{"--lose-blocks", "0"}, "--lose-blocks takes block numbers like 2,5"},
        {{"--mac"}, "--mac takes six hexadecimal pairs like 00-1A-2B-00-00-01"},
        {{"--ip", "1.2.3"}, "--ip takes a dotted IPv4 address"},
        {{"--client-port", "x"}, "--client-port takes 0 to 65535"},
        {{"--blksize", "7"}, "--blksize takes 8 to 65464"},
        {{"--windowsize", "65"}, "--windowsize takes 1 to 64"},
        {{"--vanish-after", "x"}, "--vanish-after takes a number of blocks"},
        {{"--tftp-timeout-ms", "99"}, "--tftp-timeout-ms takes 100 to 60000"},
        {{"--boot-interface"}, "--boot-interface takes an interface name"},
        {{"--fetch-file", "fw.bin"}, "--fetch-from and --fetch-file go together"},
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"-x"}, "unknown option -x (see --help)"},
        {{"firmware.bin"}, "unknown option firmware.bin (see --help)"},
        {{"--"}, "unknown option -- (see --help)"},
        {{"--count", "2", "--", "--dhcp"}, "unknown option -- (see --help)"},
        {{"--dhcp=1"}, "unknown option --dhcp=1 (see --help)"},
        {{"--help", "--bogus"}, "unknown option --bogus (see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Fresh options and error text for each case, so nothing from an earlier case leaks into
        // the check.
        modsim::SimulatorOptions options;
        QString error;
        // ParseOptions must both return false and fill in the error; a refusal with an empty or
        // different message fails the case.
        EXPECT_FALSE(modsim::ParseOptions(c.args, &options, &error));
        EXPECT_EQ(error.toStdString(), c.error);
    }
}

// A value may begin with a dash, and a repeated option adds its blocks to the earlier ones.
TEST(ModsimMistakes, ValuesAreTakenAsTheyCome) {
    modsim::SimulatorOptions options;
    QString error;
    // "--" after --name is taken as the name, not as an end of options. The two --lose-blocks
    // lists are merged. The second --count replaces the first, and -h sets help.
    ASSERT_TRUE(modsim::ParseOptions({"--name", "--", "--lose-blocks", "2", "--lose-blocks", "5,7",
                                      "--count", "2", "--count", "3", "-h"},
                                     &options, &error))
        << error.toStdString();
    // Three modules, so the later --count 3 wins over --count 2 rather than being added to it.
    EXPECT_EQ(options.modules.size(), 3u);
    EXPECT_EQ(options.modules[0].name, "--");
    // The set from "2" and "5,7" is their union, {2, 5, 7}; a block named twice would appear once.
    EXPECT_EQ(options.fetch.loseBlocks, (std::set<int>{2, 5, 7}));
    EXPECT_TRUE(options.help);
}

}  // namespace

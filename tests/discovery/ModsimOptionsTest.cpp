/*
 * Tests that ParseOptions turns simulator arguments into module configs and fetch settings, and
 * that BuildSearchReply's bytes decode back as configured. Decode places each reply in a
 * fill-padded slot, as the ring holds it, before calling DecodeSearchReply.
 */
#include <gtest/gtest.h>

#include <array>

#include "discovery/DiscoveryReply.h"
#include "discovery/ModulePacket.h"
#include "tools/modsim/ModuleConfig.h"

using namespace modsim;

namespace {
// The parse must succeed. If it fails, the error text is reported and the default options are
// returned.
SimulatorOptions Parse(const QStringList& args) {
    SimulatorOptions options;
    QString error;
    EXPECT_TRUE(ParseOptions(args, &options, &error)) << error.toStdString();
    return options;
}

discovery::DeviceRowTexts Decode(const ModuleConfig& module, int sequence = 1) {
    std::array<uint8_t, discovery::SLOT_SIZE> slot;
    slot.fill(discovery::EMPTY_FILL);
    const QByteArray reply = BuildSearchReply(module);
    std::copy(reply.begin(), reply.end(), slot.begin());
    return discovery::DecodeSearchReply(slot.data(), sequence);
}
}  // namespace

// The simulator's replies read back as the modules it was told to be.
TEST(Modsim, RepliesDecodeAsConfigured) {
    // Each module after the first adds its index to the base MAC and IP, and %n in the name
    // becomes the module number.
    const SimulatorOptions options = Parse(
        {"--count", "3", "--name", "Unit %n", "--mac", "00-1A-2B-00-00-FF", "--ip", "10.0.0.254",
         "--mode", "client", "--client-port", "6001", "--dhcp", "--status", "connected"});
    ASSERT_EQ(options.modules.size(), 3u);
    const auto third = Decode(options.modules[2], 3);
    EXPECT_EQ(third.name.toStdString(), "Unit 3");
    EXPECT_EQ(third.mac.toStdString(), "00-1A-2B-00-01-01");  // counts up with carry
    EXPECT_EQ(third.ip.toStdString(), "10.0.1.0");
    EXPECT_EQ(third.mode.toStdString(), "Client");
    EXPECT_EQ(third.port.toStdString(), "6001");
    EXPECT_EQ(third.dhcp.toStdString(), "Enable");
    EXPECT_EQ(third.status.toStdString(), "Connected");

    // --same-mac gives every module the base MAC. An empty name leaves the decoder to show "VEV2",
    // and --reply-length 50 cuts the reply to 50 bytes.
    const SimulatorOptions same = Parse({"--count", "2", "--same-mac", "--name", ""});
    EXPECT_EQ(same.modules[0].mac, same.modules[1].mac);
    EXPECT_EQ(Decode(same.modules[1], 2).name.toStdString(), "VEV2");
    EXPECT_EQ(BuildSearchReply(Parse({"--reply-length", "50"}).modules[0]).size(), 50);
}

// Each argument list must be refused with a non-empty message. This includes --fetch-from and
// --fetch-file given without each other, and a --windowsize of 0 or 65.
TEST(Modsim, MistakesAreExplained) {
    for (const QStringList& args :
         {QStringList{"--count", "0"}, QStringList{"--mac", "00-11"}, QStringList{"--ip", "1.2.3"},
          QStringList{"--mode", "both"}, QStringList{"--server-port", "70000"},
          QStringList{"--count"}, QStringList{"--bogus"}, QStringList{"--windowsize", "0"},
          QStringList{"--windowsize", "65"}, QStringList{"--blksize", "7"},
          QStringList{"--reorder-blocks", "2,x"}, QStringList{"--fetch-from", "10.0.0.1"},
          QStringList{"--fetch-file", "fw.bin"}}) {
        SimulatorOptions options;
        QString error;
        EXPECT_FALSE(ParseOptions(args, &options, &error)) << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(Modsim, FetchOptionsReachTheFetch) {
    const SimulatorOptions options =
        Parse({"--blksize", "1468", "--windowsize", "16", "--reorder-blocks", "3,9",
               "--tftp-retries", "40", "--fetch-from", "10.0.0.1", "--fetch-file", "fw.bin"});
    EXPECT_EQ(options.fetch.blockSize, 1468);
    EXPECT_EQ(options.fetch.windowSize, 16);
    EXPECT_EQ(options.fetch.reorderBlocks, (std::set<int>{3, 9}));
    EXPECT_EQ(options.fetch.maxRetries, 40);
    EXPECT_EQ(options.direct.server, 0x0A000001u);
    EXPECT_EQ(options.direct.file, "fw.bin");
    EXPECT_FALSE(options.direct.fromModuleAddresses);
    // fromModuleAddresses is set when --ip is also given, as here, and clear without it, as above.
    EXPECT_TRUE(Parse({"--ip", "10.0.0.5", "--fetch-from", "10.0.0.1", "--fetch-file", "f"})
                    .direct.fromModuleAddresses);
    EXPECT_EQ(Parse({}).fetch.windowSize, 0) << "lock-step unless asked";
}

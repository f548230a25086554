#include <gtest/gtest.h>

#include "tools/cli/ServeCommand.h"

using namespace cli;

namespace {

// The DHCP settings come from the host address (192.168.1.20 here) and its gateway, each unless
// the command line sets it.
TEST(ServeSettings, DefaultsFromTheHostAddressUnlessSet) {
    // Every field holds a value that differs from its default, so an option that SettingsFor
    // ignored would show up as a mismatch.
    ServeOptions set;
    set.poolStart = 0xC0A80120;
    set.poolEnd = 0xC0A80130;
    set.gateway = 0xC0A801FE;
    set.mask = 0xFFFF0000;
    set.dns = 0x01010101;
    const struct {
        const char* name;
        ServeOptions options;
        const char* hostGateway;
        DhcpSettings expected;
    } cases[] = {
        // .255 is the subnet's broadcast address, so the pool ends at .254.
        {"defaults",
         {},
         "192.168.1.1",
         {.start = 0xC0A80115,
          .end = 0xC0A801FE,
          .gateway = 0xC0A80101,
          .mask = 0xFFFFFF00,
          .dns = 0x08080808,
          .server = 0xC0A80114}},
        {"no gateway on the host",
         {},
         "0.0.0.0",
         {.start = 0xC0A80115,
          .end = 0xC0A801FE,
          .gateway = 0,
          .mask = 0xFFFFFF00,
          .dns = 0x08080808,
          .server = 0xC0A80114}},
        {"every one set",
         set,
         "192.168.1.1",
         {.start = 0xC0A80120,
          .end = 0xC0A80130,
          .gateway = 0xC0A801FE,
          .mask = 0xFFFF0000,
          .dns = 0x01010101,
          .server = 0xC0A80114}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one host address, so only the options and the host gateway text vary
        // between them.
        const DhcpSettings settings = SettingsFor(c.options, 0xC0A80114, c.hostGateway);
        // The fields are compared one at a time so that a failure names the field that is wrong,
        // and SCOPED_TRACE names the case.
        EXPECT_EQ(settings.server, c.expected.server);
        EXPECT_EQ(settings.start, c.expected.start);
        EXPECT_EQ(settings.end, c.expected.end);
        EXPECT_EQ(settings.mask, c.expected.mask);
        EXPECT_EQ(settings.gateway, c.expected.gateway);
        EXPECT_EQ(settings.dns, c.expected.dns);
    }
}

}  // namespace

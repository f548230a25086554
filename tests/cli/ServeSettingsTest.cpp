#include <gtest/gtest.h>

#include "tools/cli/ServeCommand.h"

using namespace cli;

namespace {

TEST(ServeSettings, DefaultsFromTheHostAddressUnlessSet) {
    ServeOptions options;
    const DhcpSettings defaults = SettingsFor(options, 0xC0A80114, "192.168.1.1");  // 192.168.1.20
    EXPECT_EQ(defaults.server, 0xC0A80114u);
    EXPECT_EQ(defaults.start, 0xC0A80115u);
    EXPECT_EQ(defaults.end, 0xC0A801FEu);  // .255 is the subnet's broadcast address
    EXPECT_EQ(defaults.mask, 0xFFFFFF00u);
    EXPECT_EQ(defaults.gateway, 0xC0A80101u);
    EXPECT_EQ(defaults.dns, 0x08080808u);
    EXPECT_EQ(SettingsFor(options, 0xC0A80114, "0.0.0.0").gateway, 0u);

    options.poolStart = 0xC0A80120;
    options.poolEnd = 0xC0A80130;
    options.gateway = 0xC0A801FE;
    options.mask = 0xFFFF0000;
    options.dns = 0x01010101;
    const DhcpSettings set = SettingsFor(options, 0xC0A80114, "192.168.1.1");
    EXPECT_EQ(set.start, 0xC0A80120u);
    EXPECT_EQ(set.end, 0xC0A80130u);
    EXPECT_EQ(set.gateway, 0xC0A801FEu);
    EXPECT_EQ(set.mask, 0xFFFF0000u);
    EXPECT_EQ(set.dns, 0x01010101u);
    EXPECT_EQ(set.server, 0xC0A80114u);
}

}  // namespace

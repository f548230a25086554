/*
 * Checks the pure helpers behind the upgrade window's IP panel and image path, and the
 * IpAddressField line edit. DefaultIpPanel derives the DHCP defaults from the host address and a
 * gateway text. JoinImagePath and ImageFolderOf convert between a folder plus file name and a full
 * path. IpAddressField maps between dotted text and a host-order 32-bit value and limits what can
 * be typed.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "platform/NetAddress.h"
#include "upgrade/IpAddressField.h"
#include "upgrade/UpgradeSettings.h"

using namespace upgrade_settings;
using platform::FormatIPv4;

TEST(UpgradeSettings, IpPanelDefaultsFollowTheHostAddress) {
    struct Case {
        const char* host;
        const char* gateway;
        const char* start;
        const char* end;
        const char* expectedGateway;
    };
    // Start is expected at host + 1 and end at .255 of the same /24, so host .254 leaves a pool of
    // the single address .255; an empty gateway text reads as 0.0.0.0.
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.1", "192.168.1.21", "192.168.1.255", "192.168.1.1"},
        {"10.0.0.1", "0.0.0.0", "10.0.0.2", "10.0.0.255", "0.0.0.0"},
        {"172.16.5.254", "", "172.16.5.255", "172.16.5.255", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        uint32_t host = 0;
        ASSERT_TRUE(platform::ParseIPv4(c.host, &host));
        const DhcpSettings v = DefaultIpPanel(host, c.gateway);
        EXPECT_EQ(FormatIPv4(v.server), c.host);
        EXPECT_EQ(FormatIPv4(v.start), c.start);
        EXPECT_EQ(FormatIPv4(v.end), c.end);
        EXPECT_EQ(FormatIPv4(v.mask), "255.255.255.0");
        EXPECT_EQ(FormatIPv4(v.gateway), c.expectedGateway);
        EXPECT_EQ(FormatIPv4(v.dns), "8.8.8.8");
    }
}

TEST(UpgradeSettings, ImagePathJoinAndFolder) {
    struct Join {
        QString folder, file, path;
    };
    // Doubled slashes anywhere collapse, and a folder without a file keeps its trailing slash, so
    // an empty folder and an empty file give just the root.
    const Join joins[] = {
        {"/srv/fw", "a.bin", "/srv/fw/a.bin"},
        {"/", "a.bin", "/a.bin"},     // an image in the root: "//" collapsed
        {"/srv/fw", "", "/srv/fw/"},  // folder without file: shown with its "/"
        {"", "", "/"},
        {"/srv//fw/", "a.bin", "/srv/fw/a.bin"},
    };
    for (const Join& j : joins)
        EXPECT_EQ(JoinImagePath(j.folder, j.file), j.path) << j.path.toStdString();

    EXPECT_EQ(ImageFolderOf("/srv/fw/a.bin"), "/srv/fw");
    EXPECT_EQ(ImageFolderOf("/a.bin"), "/");
    // A name with no slash has no folder and gives an empty string, while an image in the root
    // gives "/".
    EXPECT_EQ(ImageFolderOf("a.bin"), "");
}

TEST(IpAddressField, ValueIsHostOrderAndBlankPartsReadZero) {
    IpAddressField field;
    field.SetAddress(0xC0A80115);
    EXPECT_EQ(field.text(), "192.168.1.21");
    EXPECT_EQ(field.Address(), 0xC0A80115u);
    // Blank or missing parts read as zero: "10..5" gives 10, 0, 5 and a fourth part of 0, that is
    // 0x0A000500.
    for (const auto& [text, value] : {std::pair<const char*, uint32_t>{"10..5", 0x0A000500u},
                                      {"", 0u},
                                      {"255.255.255.0", 0xFFFFFF00u}}) {
        field.setText(text);  // what the validator lets through, typed or pasted
        EXPECT_EQ(field.Address(), value) << text;
    }
}

TEST(IpAddressField, TypingAcceptsOnlyDottedQuads) {
    IpAddressField field;
    field.clear();
    QTest::keyClicks(&field, "192.168.300.1");  // "300" cannot be typed: the 0 is refused
    EXPECT_EQ(field.text(), "192.168.30.1");
    field.clear();
    // A fifth part is refused, so its dot is dropped and the 5 is appended to the fourth part,
    // giving 45.
    QTest::keyClicks(&field, "1.2.3.4.5");
    EXPECT_EQ(field.text(), "1.2.3.45");
}

// iPXE, the network boot ROM of QEMU's NICs, booting by DHCP and TFTP from `tessaly-cli serve
// --dhcp`. The boot file is an iPXE script, so what iPXE boots is known: it fetches the image
// from the same server and lists the sizes it holds.
#include <gtest/gtest.h>

#include <string>

#include "tests/loaders/LoaderLab.h"
#include "tests/loaders/SerialConsole.h"

using namespace tessaly::test;

namespace {

constexpr qsizetype kImageSize = 1000000;
constexpr char kBootScript[] =
    "#!ipxe\n"
    "imgfetch image.bin\n"
    "imgstat\n"
    "echo boot script done\n";

TEST(IpxeBoot, BootsTheScriptAndFetchesTheWholeImage) {
    TESSALY_REQUIRE_NETNS();
    LoaderLab lab;
    ASSERT_EQ(lab.error(), QString());
    ASSERT_TRUE(WriteFile(lab.FilePath("boot.bin"), kBootScript));
    ASSERT_TRUE(WriteFile(lab.FilePath("image.bin"), PatternImage(kImageSize)));
    // SeaBIOS copies the screen (and so iPXE's text) to the serial port at 0x3f8.
    ASSERT_TRUE(WriteFile(lab.FilePath("sercon-port"), QByteArray("\xf8\x03", 2)));
    ASSERT_TRUE(lab.Serve("boot.bin")) << lab.error().toStdString();

    SerialConsole vm(lab.OnModuleSide(QemuCommand(
        "e1000",
        {"-boot", "n", "-fw_cfg", "name=etc/sercon-port,file=" + lab.FilePath("sercon-port")})));
    ASSERT_TRUE(vm.started()) << "qemu-system-x86_64 did not start";
    const auto listed = vm.WaitFor(QStringLiteral("image\\.bin : (\\d+) bytes"), 0, 240000);
    ASSERT_TRUE(listed.hasMatch()) << vm.Tail().toStdString() << "\nserver:\n"
                                   << lab.ServerOutput().toStdString();
    EXPECT_EQ(listed.captured(1).toStdString(), std::to_string(kImageSize));
    EXPECT_TRUE(
        vm.WaitFor(QStringLiteral("boot\\.bin : %1 bytes").arg(sizeof kBootScript - 1), 0, 1000)
            .hasMatch())
        << vm.Tail().toStdString();
}

}  // namespace

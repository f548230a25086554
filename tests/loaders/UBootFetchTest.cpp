// U-Boot, the loader many modules boot, in QEMU: it takes an address from `tessaly-cli serve
// --dhcp` and fetches the image over TFTP with its default options (blksize 1468, lock-step)
// and then with a window; each load must match the image in size and CRC-32.
#include <gtest/gtest.h>

#include <QFile>
#include <optional>
#include <string>

#include "tests/loaders/LoaderLab.h"
#include "tests/loaders/SerialConsole.h"

using namespace tessaly::test;

namespace {

constexpr char kUBootRom[] = "/usr/lib/u-boot/qemu-x86_64/u-boot.rom";
// Not a multiple of 1468: the default fetch ends on a short block after an OACK.
constexpr qsizetype kImageSize = 4194304;

struct Fetch {
    const char* name;
    const char* settings;  // typed before the fetch; empty for U-Boot's defaults
};

const Fetch kFetches[] = {
    {"defaults (blksize 1468, lock-step)", ""},
    {"windowsize 16", "setenv tftpblocksize 1468; setenv tftpwindowsize 16"},
};

// One command line at U-Boot's prompt.
class UBootShell {
public:
    explicit UBootShell(SerialConsole& console) : m_console(console) {}

    // What the command printed, or nothing when the prompt did not come back in time (the
    // command is then interrupted with Ctrl-C so the next one can run).
    std::optional<QString> Run(const QByteArray& line, int timeoutMs) {
        const qsizetype mark = m_console.Output().size();
        m_console.Send(line + "\n");
        const auto done = m_console.WaitFor(QStringLiteral("([\\s\\S]*?)\\n=> "), mark, timeoutMs);
        if (done.hasMatch()) return done.captured(1);
        const qsizetype interrupted = m_console.Output().size();
        m_console.Send("\x03");
        m_console.WaitFor(QStringLiteral("\\n=> "), interrupted, 5000);
        return std::nullopt;
    }

private:
    SerialConsole& m_console;
};

std::string Captured(const std::optional<QString>& text, const char* pattern) {
    return text ? QRegularExpression(QString::fromLatin1(pattern))
                      .match(*text)
                      .captured(1)
                      .toStdString()
                : std::string();
}

TEST(UBootFetch, LoadsTheImageIntactWithDefaultsAndWithAWindow) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_TRUE(QFile::exists(kUBootRom))
        << kUBootRom << " is missing: tools/install-deps.sh test installs u-boot-qemu";
    LoaderLab lab;
    ASSERT_EQ(lab.error(), QString());
    const QByteArray image = PatternImage(kImageSize);
    ASSERT_TRUE(WriteFile(lab.FilePath("image.bin"), image));
    ASSERT_TRUE(lab.Serve("image.bin")) << lab.error().toStdString();

    // romfile= keeps QEMU's own network boot ROM off the NIC: U-Boot drives the e1000 itself.
    SerialConsole vm(lab.OnModuleSide(QemuCommand("e1000,romfile=", {"-bios", kUBootRom})));
    ASSERT_TRUE(vm.started()) << "qemu-system-x86_64 did not start";
    ASSERT_TRUE(vm.WaitFor(QStringLiteral("Hit any key to stop autoboot"), 0, 60000).hasMatch())
        << vm.Tail().toStdString();
    const qsizetype stopped = vm.Output().size();
    vm.Send(" ");
    ASSERT_TRUE(vm.WaitFor(QStringLiteral("=> "), stopped, 10000).hasMatch())
        << vm.Tail().toStdString();

    UBootShell shell(vm);
    const auto dhcp = shell.Run("setenv autoload no; dhcp", 60000);
    ASSERT_FALSE(Captured(dhcp, "DHCP client bound to address (\\S+)").empty())
        << vm.Tail().toStdString() << "\nserver:\n"
        << lab.ServerOutput().toStdString();

    const std::string expectedCrc = QString::asprintf("%08x", Crc32(image)).toStdString();
    for (const Fetch& fetch : kFetches) {
        SCOPED_TRACE(fetch.name);
        if (*fetch.settings) {
            ASSERT_TRUE(shell.Run(fetch.settings, 5000));
        }
        // A few seconds here; a stalled fetch is interrupted so the next one still runs.
        const auto load = shell.Run("tftpboot ${loadaddr} image.bin", 120000);
        if (!load) {
            ADD_FAILURE() << "no prompt after the fetch:\n"
                          << vm.Tail().toStdString() << "\nserver:\n"
                          << lab.ServerOutput().right(1500).toStdString();
            continue;
        }
        EXPECT_EQ(Captured(load, "Bytes transferred = (\\d+)"), std::to_string(kImageSize))
            << load->toStdString();
        const auto crc = shell.Run("crc32 ${fileaddr} ${filesize}", 30000);
        EXPECT_EQ(Captured(crc, "==> ([0-9a-f]{8})"), expectedCrc)
            << (crc ? crc->toStdString() : vm.Tail().toStdString());
    }
}

}  // namespace

// The upgrade window against a simulated module that loses blocks or vanishes mid-transfer,
// on loopback inside the test's own namespace.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/SettingsFolder.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/Upgrade.h"
#include "upgrade/UpgradeTemplate.h"

using namespace upgrade_template;
using tessaly::test::PumpEventsUntil;

namespace {

// The notice text the window shows once the module has taken the whole image; both tests compare
// the notice label against it exactly.
constexpr char kFinished[] =
    "Update Finished.Press reset button on back of Brevon Module to complete!";

// Each test runs in its own temporary folder, which serves as current folder, settings folder and
// XDG state folder, so nothing touches the test program's own files. A message handler answers Ok
// to every box, so no box waits for a user. TearDown restores the folder and the variable and ends
// any simulated module still running.
class MisbehavingModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(dir.path());
        platform::SetSettingsFolder(dir.path());
        previousState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
        platform::SetMessageHandler(
            [](const platform::MessageRequest&) { return platform::MessageAnswer::Ok; });
    }
    void TearDown() override {
        // A test that failed before StartUpgrade has no module, so the process is only stopped
        // when one was started; the wait is bounded at three seconds.
        if (module) {
            module->terminate();
            module->waitForFinished(3000);
        }
        platform::SetMessageHandler({});
        QDir::setCurrent(previousCurrent);
        qputenv("XDG_STATE_HOME", previousState);
    }

    // Fills the image with a repeatable pattern derived from each byte's index, writes it as
    // fw.bin and points the settings' Path and File entries at it, so the upgrade window serves
    // exactly these bytes.
    void UseImage(int size) {
        image.resize(size);
        for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 31) ^ (i >> 8));
        QFile file(dir.filePath("fw.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
        file.close();
        platform::WriteIniString(platform::SettingsFile(), "Path", "Path", dir.path());
        platform::WriteIniString(platform::SettingsFile(), "File", "File", "fw.bin");
    }

    // A module on loopback with the given behaviour, and the window in device mode for it.
    std::unique_ptr<Upgrade> StartUpgrade(const QStringList& behaviour) {
        module = std::make_unique<QProcess>();
        // Merged channels let Output read both the simulator's standard output and its error text
        // with one readAll.
        module->setProcessChannelMode(QProcess::MergedChannels);
        module->start(TESSALY_BUILD_PATH("tools/modsim/tessaly-modsim"),
                      QStringList{"--no-search", "--bind", "127.0.0.1"} + behaviour);
        // The window is only opened once the simulator says it is listening; a click before that
        // would race the simulator's start.
        EXPECT_TRUE(
            PumpEventsUntil([&] { return Output().contains("listening for upgrade"); }, 5000))
            << output.toStdString();
        // noDevice false with loopback addresses puts the window in device mode, aimed at the
        // simulator on 127.0.0.1.
        auto w = std::make_unique<Upgrade>(
            discovery::UpgradeTarget{.noDevice = false,
                                     .hostAddress = "127.0.0.1",
                                     .deviceName = "Brevon-1",
                                     .deviceIp = "127.0.0.1",
                                     .deviceMac = {0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01}});
        w->show();
        QTest::mouseClick(w->Control(kUpgradeFirmwareButton), Qt::LeftButton);
        // The click is expected to start the TFTP server at once, before any event is pumped.
        EXPECT_TRUE(w->TftpRunning()) << w->LogText().toStdString();
        return w;
    }

    // readAll consumes what the process has buffered, so each call appends it to output; earlier
    // text stays available for later contains checks and failure messages.
    const QByteArray& Output() {
        output += module->readAll();
        return output;
    }

    QTemporaryDir dir;
    QString previousCurrent;
    QByteArray previousState;  // the test program's own state folder
    QByteArray image;
    std::unique_ptr<QProcess> module;
    QByteArray output;
};

QString NoticeOf(const Upgrade& w) {
    // The cast holds only while the notice control is a QLabel.
    return static_cast<QLabel*>(w.Control(kNoticeStatic))->text();
}

}  // namespace

TEST_F(MisbehavingModule, LostBlocksAreSentAgainAndTheImageArrivesIntact) {
    TESSALY_REQUIRE_NETNS();
    UseImage(3000);  // six blocks
    // The simulator drops blocks 2 and 5 once. The finished notice and a digest equal to the
    // image's show that they were sent again and the image was not garbled.
    auto w = StartUpgrade({"--lose-blocks", "2,5"});
    ASSERT_TRUE(PumpEventsUntil([&] { return NoticeOf(*w) == kFinished; }, 15000))
        << w->LogText().toStdString() << Output().toStdString();
    // The simulator may print its digest after the window already shows the finished notice, so
    // the test waits for it separately.
    ASSERT_TRUE(PumpEventsUntil([&] { return Output().contains("sha256"); }, 5000));
    const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(Output().contains("3000 bytes in 6 blocks, sha256 " + digest))
        << output.toStdString();
}

TEST_F(MisbehavingModule, VanishedModuleEndsTheSessionAfterFiveTimeouts) {
    TESSALY_REQUIRE_NETNS();
    UseImage(5000);
    // The simulator stops answering after three blocks of the ten-block image, so the window's
    // read session must give up on its own.
    auto w = StartUpgrade({"--vanish-after", "3"});
    // Waiting until the window is upgrading makes sure the transfer started before the module
    // vanished.
    ASSERT_TRUE(PumpEventsUntil([&] { return w->Upgrading(); }, 5000)) << Output().toStdString();
    ASSERT_TRUE(
        PumpEventsUntil([&] { return w->LogText().contains("Read session aborted!"); }, 15000))
        << w->LogText().toStdString();
    // The window stays in its transfer display with the servers running.
    EXPECT_TRUE(w->Upgrading());
    EXPECT_TRUE(w->TftpRunning());
    // The Upgrade button stays disabled, so a second transfer cannot be started over the aborted
    // one.
    EXPECT_FALSE(w->Control(kUpgradeFirmwareButton)->isEnabled());
    EXPECT_TRUE(Output().contains("vanished after 3 blocks")) << output.toStdString();
}

#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/SettingsFolder.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/Upgrade.h"

namespace upgrade_test {

// Runs the event loop until a precise timer armed now, longer than the window's deferred stop
// (one second, coarse: at most 5 % late), has fired. A stop armed before this call has then
// come, since due timers fire in the order of their deadlines; no sleep decides it.
inline bool PumpPastADeferredStopArmedBefore() {
    QTimer past;
    past.setTimerType(Qt::PreciseTimer);
    past.setSingleShot(true);
    past.start(1100);
    return tessaly::test::PumpEventsUntil([&] { return !past.isActive(); }, 10000);
}

// A settings folder, a state folder (where "dhcp.dat" lives) and a current folder of the test's
// own, and the message boxes recorded and answered.
class UpgradeWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(dir.path());
        platform::SetSettingsFolder(dir.path());
        previousState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
        platform::SetMessageHandler([this](const platform::MessageRequest& request) {
            messages.push_back(request);
            return answer;
        });
    }
    void TearDown() override {
        platform::SetMessageHandler({});
        Upgrade::SetFileChooser({});
        QDir::setCurrent(previousCurrent);
        qputenv("XDG_STATE_HOME", previousState);
    }

    QString LeaseFile() const { return dir.filePath("state/Tessaly/dhcp.dat"); }

    std::unique_ptr<Upgrade> Open(bool noDevice = true, const QString& host = "192.168.1.20") {
        discovery::UpgradeTarget target;
        target.noDevice = noDevice;
        target.hostAddress = host;
        if (!noDevice) {
            target.deviceName = "Brevon-7";
            target.deviceIp = "127.0.0.1";
            target.deviceMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        }
        auto window = std::make_unique<Upgrade>(target);
        window->show();
        return window;
    }

    QString WriteFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        return path;
    }

    // Writes an image into the test folder and names it in Main.ini.
    QString UseImage(const QString& name, const QByteArray& content) {
        const QString path = WriteFile(name, content);
        platform::WriteIniString(platform::SettingsFile(), "Path", "Path", dir.path());
        platform::WriteIniString(platform::SettingsFile(), "File", "File", name);
        return path;
    }

    QStringList MessageTexts() const {
        QStringList texts;
        for (const auto& m : messages) texts << m.text;
        return texts;
    }

    QTemporaryDir dir;
    QString previousCurrent;
    QByteArray previousState;  // the test program's own state folder
    std::vector<platform::MessageRequest> messages;
    platform::MessageAnswer answer = platform::MessageAnswer::Ok;
};

}  // namespace upgrade_test

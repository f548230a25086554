// Both windows on a small screen magnified twice (1280 x 800 at QT_SCALE_FACTOR=2, so 640 x 400
// for the windows), under the offscreen platform: they open within the screen and every button
// can be reached.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "discovery/CLumoDlg.h"
#include "platform/MessageBox.h"
#include "platform/SettingsFolder.h"
#include "upgrade/Upgrade.h"
#include "upgrade/UpgradeTemplate.h"

namespace {

// Set before main() makes the application.
const bool kSmallMagnifiedScreen = [] {
    // Runs at namespace scope, so both variables are set before main makes the application. They
    // select the offscreen platform with the screen described in small-screen.json, and they
    // magnify every size two times.
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" TESSALY_SOURCE_DIR "/tests/app/small-screen.json");
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The control's rectangle in the window's own coordinates, so a check can ask whether the window's
// rect holds it whole.
QRect InWindow(const QWidget* window, const QWidget* control) {
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

TEST(WindowFit, TheScreenIsSmallAndMagnified) {
    ASSERT_TRUE(kSmallMagnifiedScreen);
    EXPECT_EQ(Available().size(), QSize(640, 400));
}

TEST(WindowFit, MainWindowOpensWithinTheScreenWithItsButtonsWhole) {
    QString host = QStringLiteral("127.0.0.1");
    CLumoDlg window(host, {}, {});
    window.show();
    EXPECT_LE(window.width(), Available().width());
    EXPECT_LE(window.height(), Available().height());
    // The minimum width must fit as well, or the window could not be shrunk onto the screen.
    EXPECT_LE(window.minimumWidth(), Available().width());
    for (QWidget* button : {window.SearchButton(), window.OpenButton(), window.UpgradeButton()})
        EXPECT_TRUE(window.rect().contains(InWindow(&window, button)))
            << static_cast<QPushButton*>(button)->text().toStdString();
    const auto* table = window.findChild<QTableWidget*>("deviceTable");
    ASSERT_TRUE(table);
    EXPECT_TRUE(window.rect().contains(InWindow(&window, table)));
    // The table still keeps more than 60 pixels of height for its rows once the buttons have their
    // place.
    EXPECT_GT(table->height(), 60);
}

TEST(WindowFit, UpgradeWindowOpensWithinTheScreenAndScrollsToEachButton) {
    using namespace upgrade_template;
    QTemporaryDir settings;
    // A temporary settings folder and a message handler that answers Ok to every box. The upgrade
    // window then neither touches the user's settings nor stops on a question.
    platform::SetSettingsFolder(settings.path());
    platform::SetMessageHandler(
        [](const platform::MessageRequest&) { return platform::MessageAnswer::Ok; });
    discovery::UpgradeTarget target;
    target.hostAddress = QStringLiteral("192.168.1.20");
    Upgrade window(target);
    window.show();
    EXPECT_LE(window.width(), Available().width());
    EXPECT_LE(window.height(), Available().height());
    // It may shrink further, and no control is lost when it does.
    EXPECT_LT(window.minimumWidth(), window.width());
    auto* scrollArea = window.findChild<QScrollArea*>();
    ASSERT_TRUE(scrollArea);
    for (int id : {kUpgradeFirmwareButton, kSelectFileButton, kTogglePanelButton, kDeleteAllButton,
                   kDeleteButton, kExitButton}) {
        QWidget* button = window.Control(id);
        // Scrolls with zero margins until the button shows. The button must then lie wholly inside
        // the window, not merely inside the scroll area.
        scrollArea->ensureWidgetVisible(button, 0, 0);
        EXPECT_TRUE(window.rect().contains(InWindow(&window, button)))
            << static_cast<QPushButton*>(button)->text().toStdString();
    }
    // Clicking Exit must hide the window. An empty handler afterwards puts the default message
    // handling back for later tests.
    QTest::mouseClick(window.Control(kExitButton), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    platform::SetMessageHandler({});
}

}  // namespace

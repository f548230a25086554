// The real message box under the offscreen platform.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMessageBox>

#include "platform/MessageBox.h"

namespace {

TEST(MessageBox, IsWideEnoughForItsWholeCaption) {
    for (const char* caption : {"Searching Result", "Tessaly", "Failed to save DHCP server MAC"}) {
        const auto box = platform::MakeMessageBox(
            nullptr, {"No devices found!", caption, platform::MessageIcon::Information});
        box->show();
        QFont bold = box->font();
        bold.setBold(true);
        // The caption, and three title-bar buttons of 32 pixels beside it.
        EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(caption) + 3 * 32) << caption;
        box->hide();
    }
}

}  // namespace

#pragma once

// Dialog templates kept as data: positions and sizes in dialog units, as they were drawn.

#include <QRect>

namespace res {

struct DialogTemplate {
    int width;
    int height;
    int fontPointSize;
    const char* caption;
};

// Dialog 100: the about box.
namespace about {
inline constexpr DialogTemplate kDialog{170, 62, 9, "Tessaly"};
inline constexpr QRect kIcon{14, 14, 21, 20};
inline constexpr QRect kVersionText{42, 14, 114, 8};
inline constexpr QRect kOkButton{113, 41, 50, 14};
inline constexpr const char* kVersion = "Tessaly , 1.5 Ver";
}  // namespace about

// Dialog 102: the main window.
namespace main_window {
inline constexpr DialogTemplate kDialog{397, 134, 9, "Tessaly"};
inline constexpr QRect kIpLabel{23, 10, 10, 8};
inline constexpr QRect kTargetEdit{48, 7, 101, 14};     // 1001
inline constexpr QRect kSearchButton{166, 7, 50, 15};   // 1000
inline constexpr QRect kOpenButton{234, 7, 50, 15};     // 1004
inline constexpr QRect kUpgradeButton{301, 7, 50, 15};  // 1006
inline constexpr QRect kDeviceTable{7, 25, 383, 102};   // 1003
}  // namespace main_window

// Dialog 130: the host address dialog.
namespace select_ip {
inline constexpr DialogTemplate kDialog{209, 59, 8, "Select IP"};
inline constexpr QRect kLabel{36, 21, 25, 8};
inline constexpr QRect kAddressCombo{67, 19, 97, 30};  // 1005; the height includes the drop-down
inline constexpr QRect kOkButton{152, 38, 50, 14};     // 1000
}  // namespace select_ip

// String 101: the About entry that the main window adds to its menu.
inline constexpr const char* kAboutMenuText = "About Tessaly(&A)...";

}  // namespace res

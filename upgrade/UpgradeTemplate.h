#pragma once

#include <QRect>
#include <QSize>
#include <span>

// Dialog template 131, the upgrade window, as data: every control with its id, kind, initial
// text and rectangle in dialog units, in tab order.
namespace upgrade_template {

enum ControlId {
    kNone = -1,
    kUpgradeFirmwareButton = 1000,
    kImagePathEdit = 1001,
    kExitButton = 1004,
    kSelectFileButton = 1006,
    kProgress = 1011,
    kStatusStatic = 1012,
    kNoticeStatic = 1013,
    kStartIp = 1017,
    kLeaseList = 1018,
    kLog = 1019,
    kMaskIp = 1020,
    kServerIp = 1021,
    kDnsIp = 1022,
    kTogglePanelButton = 1023,
    kStartIpLabel = 1024,
    kGatewayIp = 1025,
    kEndIp = 1026,
    kGatewayLabel = 1027,
    kEndIpLabel = 1028,
    kMaskLabel = 1029,
    kServerIpLabel = 1030,
    kDnsLabel = 1031,
    kInfoStatic = 1032,
    kDeleteAllButton = 1033,
    kDeleteButton = 1039,
};

enum class Kind { PushButton, ReadOnlyEdit, Static, GroupBox, ProgressBar, IpAddress, Log, List };

struct Control {
    int id;
    Kind kind;
    const char* text;
    QRect rect;  // dialog units
};

inline constexpr QSize kDialogSize{529, 203};

std::span<const Control> Controls();

}  // namespace upgrade_template

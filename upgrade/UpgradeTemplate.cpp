/*
 * Holds the upgrade window's layout as one constant table of controls, handed out read-only
 * through Controls().
 */
#include "upgrade/UpgradeTemplate.h"

namespace upgrade_template {

namespace {

// Rows with kNone are labels and group boxes that no code looks up by id. Each rectangle is x, y,
// width, height in dialog units. The left group box spans x 8 to 302 and the right one 304 to 522,
// both inside kDialogSize's width of 529. kInfoStatic lies over the same area of the right group
// box as the IP fields and their labels.
constexpr Control kControls[] = {
    {kUpgradeFirmwareButton, Kind::PushButton, "Upgrade Firmware", {186, 45, 106, 21}},
    {kImagePathEdit, Kind::ReadOnlyEdit, "", {12, 27, 170, 14}},
    {kNone, Kind::Static, "FileName:", {12, 16, 32, 8}},
    {kSelectFileButton, Kind::PushButton, " Select File", {186, 27, 50, 14}},
    {kTogglePanelButton, Kind::PushButton, "IP Setting>>", {241, 27, 50, 14}},
    {kNoticeStatic, Kind::Static, "", {13, 45, 169, 36}},
    {kStatusStatic, Kind::Static, "", {190, 69, 96, 8}},
    {kProgress, Kind::ProgressBar, "", {12, 83, 282, 14}},
    {kNone, Kind::GroupBox, "", {8, 7, 294, 96}},
    {kNone, Kind::GroupBox, "", {304, 7, 218, 96}},
    {kInfoStatic, Kind::Static, "", {309, 16, 179, 78}},
    {kStartIpLabel, Kind::Static, "Start IP:", {308, 16, 28, 8}},
    {kStartIp, Kind::IpAddress, "", {308, 27, 100, 15}},
    {kEndIpLabel, Kind::Static, "End IP:", {308, 45, 24, 8}},
    {kEndIp, Kind::IpAddress, "", {308, 56, 100, 15}},
    {kServerIpLabel, Kind::Static, "Sever IP:", {308, 72, 31, 8}},
    {kServerIp, Kind::IpAddress, "", {308, 83, 100, 15}},
    {kGatewayLabel, Kind::Static, "Gateway", {418, 17, 30, 8}},
    {kGatewayIp, Kind::IpAddress, "", {418, 27, 100, 15}},
    {kMaskLabel, Kind::Static, "Subnet Mask", {418, 46, 42, 8}},
    {kMaskIp, Kind::IpAddress, "", {418, 56, 100, 15}},
    {kDnsLabel, Kind::Static, "DNS:", {418, 73, 17, 8}},
    {kDnsIp, Kind::IpAddress, "", {418, 83, 100, 15}},
    {kLog, Kind::Log, "", {7, 105, 295, 75}},
    {kLeaseList, Kind::List, "", {305, 104, 213, 77}},
    {kDeleteAllButton, Kind::PushButton, "Delete All", {305, 182, 54, 14}},
    {kDeleteButton, Kind::PushButton, "Delete", {363, 182, 50, 14}},
    {kExitButton, Kind::PushButton, "Exit", {472, 182, 50, 14}},
};

}  // namespace

// The span views the static table itself, so it stays valid for the whole run of the program.
std::span<const Control> Controls() { return kControls; }

}  // namespace upgrade_template

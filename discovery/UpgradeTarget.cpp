/*
 * Picks the upgrade window's mode from the rows' checkboxes; the host address is set in every
 * case.
 */
#include "discovery/UpgradeTarget.h"

#include <algorithm>

namespace discovery {

UpgradeChoice ChooseUpgradeTarget(const std::vector<DeviceRowState>& rows, const QString& hostIp) {
    UpgradeChoice choice;
    choice.target.hostAddress = hostIp;
    const auto checked =
        std::count_if(rows.begin(), rows.end(), [](const DeviceRowState& r) { return r.checked; });
    // With two or more rows checked, the target keeps its default no-device state and only the
    // kind tells the caller not to open.
    if (checked > 1) {
        choice.kind = UpgradeChoice::Kind::MoreThanOneChecked;
        return choice;
    }
    const auto row =
        std::find_if(rows.begin(), rows.end(), [](const DeviceRowState& r) { return r.checked; });
    if (row == rows.end()) return choice;  // DHCP and TFTP mode
    choice.target.noDevice = false;
    choice.target.deviceName = row->name;
    choice.target.deviceIp = row->ip;
    // ParseMacText does not fail: a pair with no leading hex digit gives a zero byte.
    choice.target.deviceMac = platform::ParseMacText(row->mac);
    return choice;
}

}  // namespace discovery

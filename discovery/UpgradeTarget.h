#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/NetAddress.h"

namespace discovery {

// What the upgrade window is opened for: one module (device mode) or none (DHCP and TFTP mode).
struct UpgradeTarget {
    bool noDevice = true;
    QString hostAddress;
    QString deviceName;
    QString deviceIp;
    platform::MacAddress deviceMac{};
};

// The table cells the Upgrade button looks at, one entry per row in table order.
struct DeviceRowState {
    bool checked = false;
    QString name;  // column 2
    QString mac;   // column 3
    QString ip;    // column 5
};

struct UpgradeChoice {
    enum class Kind { Open, MoreThanOneChecked };
    Kind kind = Kind::Open;
    UpgradeTarget target;
};

// No row or no checked row: DHCP and TFTP mode. One checked row: device mode for it. More
// than one checked: nothing opens.
UpgradeChoice ChooseUpgradeTarget(const std::vector<DeviceRowState>& rows, const QString& hostIp);

}  // namespace discovery

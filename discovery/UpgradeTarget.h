#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace discovery {

// What the upgrade window is opened for: one module (device mode) or none (DHCP and TFTP mode).
struct UpgradeTarget {
    bool noDevice = true;
    QString hostAddress;
    QString deviceName;
    QString deviceIp;
    std::array<uint8_t, 6> deviceMac{};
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

// "-" removed, then six two-character pieces at 0, 2, ..., 10, each read as far as it holds
// hexadecimal digits; a piece that starts with anything else (or is missing) gives 0.
std::array<uint8_t, 6> ParseMacText(const QString& text);

}  // namespace discovery

#include "discovery/UpgradeTarget.h"

#include <algorithm>

namespace discovery {

namespace {
int HexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    return -1;
}
}  // namespace

std::array<uint8_t, 6> ParseMacText(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char('-'));
    std::array<uint8_t, 6> mac{};
    for (int piece = 0; piece < 6; ++piece) {
        int value = 0;
        for (int i = piece * 2; i < piece * 2 + 2 && i < digits.size(); ++i) {
            const int digit = HexDigit(digits[i]);
            if (digit < 0) break;
            value = value * 16 + digit;
        }
        mac[static_cast<size_t>(piece)] = static_cast<uint8_t>(value);
    }
    return mac;
}

UpgradeChoice ChooseUpgradeTarget(const std::vector<DeviceRowState>& rows, const QString& hostIp) {
    UpgradeChoice choice;
    choice.target.hostAddress = hostIp;
    const auto checked =
        std::count_if(rows.begin(), rows.end(), [](const DeviceRowState& r) { return r.checked; });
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
    choice.target.deviceMac = ParseMacText(row->mac);
    return choice;
}

}  // namespace discovery

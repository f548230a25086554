#include "upgrade/UpgradeOpener.h"

#include "upgrade/Upgrade.h"

void OpenUpgradeWindow(QWidget* parent, const discovery::UpgradeTarget& target) {
    Upgrade window(parent);
    window.m_noDevice = target.noDevice;
    window.m_hostAddress = target.hostAddress;
    if (!target.noDevice) {
        window.m_deviceName = target.deviceName;
        window.m_deviceIp = target.deviceIp;
        window.m_deviceMac = target.deviceMac;
    }
    window.exec();
}

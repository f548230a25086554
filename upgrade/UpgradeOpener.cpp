/*
 * Shows the upgrade window modally for a target, then destroys it.
 */
#include "upgrade/UpgradeOpener.h"

#include "upgrade/Upgrade.h"

void OpenUpgradeWindow(QWidget* parent, const discovery::UpgradeTarget& target) {
    Upgrade window(target, parent);
    window.exec();
}

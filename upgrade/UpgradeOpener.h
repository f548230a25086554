#pragma once

#include "discovery/UpgradeTarget.h"

class QWidget;

// Runs the upgrade window modally for the main window's choice; it is destroyed when it ends.
// Start-up gives it to the main window as its Upgrade button's action.
void OpenUpgradeWindow(QWidget* parent, const discovery::UpgradeTarget& target);

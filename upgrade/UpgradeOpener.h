#pragma once

#include "discovery/UpgradeTarget.h"

class QWidget;

// Runs the upgrade window modally for the main window's choice; it is destroyed when it ends.
void OpenUpgradeWindow(QWidget* parent, const discovery::UpgradeTarget& target);

// Makes the main window's Upgrade button open the upgrade window.
void RegisterUpgradeWindow();

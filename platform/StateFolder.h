#pragma once

#include <QString>

namespace platform {

// Where Tessaly keeps what it learns and records as it runs (the lease file, the upgrade
// history): $XDG_STATE_HOME/Tessaly, or ~/.local/state/Tessaly when XDG_STATE_HOME is unset or
// not an absolute path. Not created here.
QString StateFolder();

// `name` in the state folder.
QString StateFile(const QString& name);

// Makes the state folder and its missing parents, private to the user (0700), as a save there
// needs it; a failure shows in the save's own reason.
void MakeStateFolder();

}  // namespace platform

#pragma once

#include <QString>

namespace platform {

// Where Tessaly keeps what it records as it works, such as the upgrade history:
// $XDG_STATE_HOME/Tessaly, by default ~/.local/state/Tessaly. Not created here.
QString StateFolder();

}  // namespace platform

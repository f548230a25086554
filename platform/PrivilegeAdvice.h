#pragma once

#include <QString>

namespace platform {

// What a user who is refused a privileged port or socket can do about it, in words without a
// full stop: members of the group tessaly have the socket helper open the servers' sockets.
QString PrivilegeFix();

}  // namespace platform

#pragma once

#include <QString>

namespace platform {

// What a user who is refused a privileged port or socket can do about it, in one sentence
// without a full stop: members of the group "tessaly" run the servers without being root.
QString PrivilegeFix();

}  // namespace platform

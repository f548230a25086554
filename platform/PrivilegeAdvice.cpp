#include "platform/PrivilegeAdvice.h"

namespace platform {

QString PrivilegeFix() {
    return QStringLiteral(
        "to serve without root, join the group tessaly (sudo usermod -aG tessaly $USER) and "
        "log in again");
}

}  // namespace platform

/*
 * Words the shell command that adds the current user to the helper's group, naming that group in
 * the text and in the command.
 */
#include "platform/PrivilegeAdvice.h"

#include "platform/SocketHelperProtocol.h"

namespace platform {

QString PrivilegeFix() {
    return QStringLiteral(
               "add yourself to the group %1: sudo usermod -aG %1 $USER, then log in again")
        .arg(QLatin1String(socket_helper::kGroup));
}

}  // namespace platform

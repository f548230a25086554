#pragma once

#include <QString>

#include "platform/FileDescriptor.h"

namespace platform {

// The server sockets that need a capability (ports 67 and 69, the ping check's raw ICMP socket),
// opened by the helper program tessaly-sockets for a process that may not open them itself. The
// helper is installed root:tessaly, mode 0750, with cap_net_bind_service and cap_net_raw, so
// only members of the group tessaly serve; tessaly and tessaly-cli carry no capability.
enum class ServerSocket {
    Dhcp,      // UDP 67 on 0.0.0.0, tied to the interface that holds the address
    Tftp,      // UDP 69 on the address
    IcmpEcho,  // raw ICMP that receives echo replies only
};

struct HelperSocket {
    FileDescriptor fd;  // -1 when the helper did not open it
    QString reason;     // why not, with what the user can do about it
};

HelperSocket OpenThroughHelper(ServerSocket kind, const QString& address = {});

// Whether a failed open of `port` (errno `err`) is one to ask the helper for: a privilege that
// this process lacks, for a port the helper opens, in a process that is not root.
bool HelperMayOpen(int err, int port, bool tiedToInterface);
bool HelperMayOpenIcmp(int err);

// Whether a reason says that the user is not in the group that may serve: the one failure the
// window shows in a message box of its own, since only the user can mend it.
bool NeedsServerGroup(const QString& reason);

// Where the helper is: ../libexec/tessaly/tessaly-sockets from the program's folder, as installed.
QString SocketHelperPath();

// Tests only: another helper (a staged install's), and any request text as it is sent.
void SetSocketHelperPathForTests(const QString& path);
HelperSocket AskSocketHelper(const QByteArray& request);

}  // namespace platform

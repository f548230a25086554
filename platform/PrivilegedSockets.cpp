/*
 * Obtains privileged server sockets by spawning the helper program and sending it one text request
 * over a socket pair. The answer comes back as text, with the opened descriptor attached on
 * success. AskSocketHelper spawns the helper, asks, reaps the child and returns either a
 * descriptor or a reason. ReadAnswer decodes the reply. Failures become sentences saying what the
 * user can do.
 */
#include "platform/PrivilegedSockets.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/PrivilegeAdvice.h"
#include "platform/SocketHelperProtocol.h"

namespace platform {
namespace {

constexpr int kAnswerWaitMs = 5000;

// Holds the path a test set; while it is empty, SocketHelperPath derives the installed one.
QString& HelperPathForTests() {
    static QString path;
    return path;
}

QString ErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString JoinTheGroup() {
    return QStringLiteral("only members of the group %1 may start the servers: %2")
        .arg(QLatin1String(socket_helper::kGroup), PrivilegeFix());
}

bool InServerGroup() {
    const group* entry = ::getgrnam(socket_helper::kGroup);
    if (!entry) return false;
    // One slot more than the count keeps the buffer non-empty; a failed second call returns -1, so
    // the loop is skipped.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == entry->gr_gid) return true;
    // The effective group is checked as well, since the supplementary list need not hold it.
    return ::getegid() == entry->gr_gid;
}

// ENOENT means there is no helper at that path. EACCES for a user outside the group gives the
// group advice. Any other error number is shown with strerror.
QString WhyNotStarted(const QString& helper, int err) {
    if (err == ENOENT)
        return QStringLiteral(
                   "needs root, or the helper %1, which Tessaly's package and make "
                   "install put there")
            .arg(helper);
    if (err == EACCES && !InServerGroup()) return JoinTheGroup();
    return QStringLiteral("cannot start the helper %1: %2").arg(helper, ErrorText(err));
}

QByteArray RequestFor(ServerSocket kind, const QString& address) {
    switch (kind) {
        case ServerSocket::Dhcp:
            return "udp " + QByteArray::number(socket_helper::kDhcpServerPort) + ' ' +
                   address.toLatin1();
        case ServerSocket::Tftp:
            return "udp " + QByteArray::number(socket_helper::kTftpServerPort) + ' ' +
                   address.toLatin1();
    }
    return {};
}

// The helper's answer: its text, and the descriptor that came with "ok".
HelperSocket ReadAnswer(int channel, const QString& helper) {
    HelperSocket result;
    pollfd ready{channel, POLLIN, 0};
    int polled;
    // Retries a poll cut short by a signal; 0 means five seconds passed without a reply.
    do polled = ::poll(&ready, 1, kAnswerWaitMs);
    while (polled < 0 && errno == EINTR);
    if (polled == 0) {
        result.reason = QStringLiteral("the helper %1 did not answer").arg(helper);
        return result;
    }
    // The pair is SOCK_SEQPACKET, so one recvmsg takes one whole message, cut to kMaxAnswerSize
    // bytes. The control buffer holds exactly one descriptor, marked close-on-exec as it arrives.
    char text[socket_helper::kMaxAnswerSize];
    iovec io{text, sizeof text};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    if (length <= 0) {
        result.reason = QStringLiteral("the helper %1 ended without an answer").arg(helper);
        return result;
    }
    // Takes only an SCM_RIGHTS header carrying exactly one int.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int))) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            result.fd = FileDescriptor(fd);
        }
    }
    const QByteArray answer(text, static_cast<qsizetype>(length));
    // Success needs both the exact text kAnswerOk and a descriptor. Otherwise any descriptor is
    // closed and the answer's text becomes the reason.
    if (answer == socket_helper::kAnswerOk && result.fd.get() >= 0) return result;
    result.fd.Close();
    result.reason = QString::fromLocal8Bit(answer);
    if (answer.startsWith(socket_helper::kLacksCapabilities))
        result.reason += QStringLiteral(
                             ": reinstall the package, or grant them: sudo setcap "
                             "cap_net_bind_service,cap_net_raw+ep %1")
                             .arg(helper);
    return result;
}

}  // namespace

// Matches because JoinTheGroup embeds PrivilegeFix's text; a reason worded any other way is not
// recognised.
bool NeedsServerGroup(const QString& reason) { return reason.contains(PrivilegeFix()); }

QString SocketHelperPath() {
    if (!HelperPathForTests().isEmpty()) return HelperPathForTests();
    return QFileInfo(QCoreApplication::applicationDirPath() +
                     QStringLiteral("/../libexec/tessaly/tessaly-sockets"))
        .absoluteFilePath();
}

void SetSocketHelperPathForTests(const QString& path) { HelperPathForTests() = path; }

// Root gets false, since its refusal is not a privilege the helper could lend. EACCES on the DHCP
// port with tiedToInterface gives true; the same on the TFTP port gives false.
bool HelperMayOpen(int err, int port, bool tiedToInterface) {
    if ((err != EACCES && err != EPERM) || ::geteuid() == 0) return false;
    return (port == socket_helper::kDhcpServerPort && tiedToInterface) ||
           (port == socket_helper::kTftpServerPort && !tiedToInterface);
}

HelperSocket AskSocketHelper(const QByteArray& request) {
    HelperSocket result;
    const QString helper = SocketHelperPath();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        result.reason = QStringLiteral("cannot ask the helper: %1").arg(ErrorText(errno));
        return result;
    }
    FileDescriptor ours(pair[0]);
    FileDescriptor theirs(pair[1]);

    // The helper gets its end as descriptor 3, /dev/null for input and output, and no
    // environment at all.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), socket_helper::kChannelDescriptor);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray program = QFile::encodeName(helper);
    char* const argv[] = {const_cast<char*>(program.constData()), nullptr};
    char* const envp[] = {nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the helper's end is closed at once, so a helper that exits leaves no writer and
    // recvmsg sees 0.
    theirs.Close();
    // posix_spawn returns the error number itself instead of setting errno.
    if (spawned != 0) {
        result.reason = WhyNotStarted(helper, spawned);
        return result;
    }

    // MSG_NOSIGNAL turns a helper that already died into an error here instead of a SIGPIPE.
    if (::send(ours.get(), request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) <
        0) {
        result.reason =
            QStringLiteral("cannot ask the helper %1: %2").arg(helper, ErrorText(errno));
    } else {
        result = ReadAnswer(ours.get(), helper);
    }
    ours.Close();
    if (result.fd.get() < 0) ::kill(pid, SIGKILL);  // one that did not answer must not linger
    // The child is reaped in every case after the spawn, retrying a wait cut short by a signal.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A helper that the kernel would not run with its capabilities fails to exec silently.
    if (result.fd.get() < 0 && result.reason.isEmpty())
        result.reason = QStringLiteral("the helper %1 gave no socket").arg(helper);
    return result;
}

HelperSocket OpenThroughHelper(ServerSocket kind, const QString& address) {
    return AskSocketHelper(RequestFor(kind, address));
}

}  // namespace platform

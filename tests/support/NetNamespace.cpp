/*
 * Puts test processes into private network namespaces and builds a second namespace beside them.
 * EnterPrivateNetNamespace probes in a forked child, then re-executes the binary under `unshare
 * --net`, passing state across the exec in environment variables (the tried flag, the outer
 * namespace's inode, the skip reason) that InPrivateNetNamespace and NoNetNamespaceReason read
 * afterwards. PeerNamespace forks a holder child that unshares its own namespace and sleeps; the
 * veth pair is made from this side, its far end is set up through nsenter into the holder, and
 * killing the holder tears it all down. RunCommand and PumpEventsUntil are the blocking helpers
 * the rest builds on.
 */
#include "tests/support/NetNamespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

namespace tessaly::test {

namespace {

ino_t NamespaceInode(const char* path) {
    struct stat st {};
    // The inode of a /proc/.../ns/net link identifies a namespace, so equal numbers mean the same
    // one; 0 stands for "could not stat".
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// The reason a network test skips, kept in the environment across the re-run.
constexpr char kReasonVariable[] = "TESSALY_NO_NETNS_REASON";

void SetReason(const std::string& reason) { setenv(kReasonVariable, reason.c_str(), 1); }

// Tries in a child, so that this process stays where it is; empty when a namespace can be made.
std::string NamespaceFailure() {
    const pid_t child = fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    // The child's exit code carries unshare's errno, so the parent can name the failure; the
    // unshare only ever changes the child, which exits at once.
    if (child == 0) _exit(unshare(CLONE_NEWNET) == 0 ? 0 : errno);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "the namespace probe died";
    const int error = WEXITSTATUS(status);
    return error == 0 ? std::string() : std::strerror(error);
}

}  // namespace

const char* NoNetNamespaceReason() {
    const char* reason = std::getenv(kReasonVariable);
    // An empty variable counts as unset, so the default root message is given.
    return reason && *reason ? reason
                             : "network tests need root: they run in a private network namespace";
}

// The namespace the test started in is recorded before the re-run, since /proc/1 may not be
// readable inside a sandbox.
bool InPrivateNetNamespace() {
    const ino_t self = NamespaceInode("/proc/self/ns/net");
    ino_t outer = NamespaceInode("/proc/1/ns/net");
    // After the re-run this process sits in a new namespace, so comparing against the recorded
    // outer inode works even where /proc/1 is hidden; a 0 on either side gives false.
    if (const char* recorded = std::getenv("TESSALY_OUTER_NETNS"))
        outer = std::strtoull(recorded, nullptr, 10);
    return self != 0 && outer != 0 && self != outer;
}

bool EnterPrivateNetNamespace(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return false;

    if (!InPrivateNetNamespace()) {
        if (geteuid() != 0) {
            std::fprintf(stderr, "note: not root, so the network tests are skipped\n");
            return false;
        }
        // Stops an exec loop: a re-run that still finds itself outside a private namespace gives
        // up instead of exec'ing again.
        if (std::getenv("TESSALY_TEST_NETNS_TRIED")) return false;  // unshare failed once already
        if (const std::string failure = NamespaceFailure(); !failure.empty()) {
            SetReason("network tests skipped: cannot create a network namespace (" + failure +
                      "; it needs CAP_SYS_ADMIN)");
            std::fprintf(stderr, "note: %s\n", NoNetNamespaceReason());
            return false;
        }
        setenv("TESSALY_TEST_NETNS_TRIED", "1", 1);
        // The outer namespace's inode is taken before the exec, while this process is still in it.
        setenv("TESSALY_OUTER_NETNS", std::to_string(NamespaceInode("/proc/self/ns/net")).c_str(),
               1);
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return false;
        // readlink does not terminate its result; the buffer kept one byte for it.
        self[n] = 0;
        std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("--net"),
                                const_cast<char*>("--"), self};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        // On success this does not return: the same binary, with the same arguments, starts over
        // inside a fresh namespace; reaching the next line means the exec failed.
        execvp("unshare", args.data());
        SetReason(std::string("network tests skipped: cannot run unshare: ") +
                  std::strerror(errno));
        std::fprintf(stderr, "note: %s\n", NoNetNamespaceReason());
        return false;
    }
    // Inside our own namespace: loopback up, and unprivileged ICMP sockets allowed here only.
    RunCommand({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                QStringLiteral("lo"), QStringLiteral("up")});
    // ping_group_range is a per-namespace setting; if the file cannot be opened the namespace is
    // still used.
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ping_group_range", "w")) {
        std::fputs("0 2147483647", f);
        std::fclose(f);
    }
    return true;
}

int RunCommand(const QStringList& argv, int timeoutMs, QByteArray* output) {
    if (argv.isEmpty()) return -1;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(argv.first(), argv.mid(1));
    if (!p.waitForStarted(5000)) return -1;
    // On a timeout the process is killed and given a second to end; whatever it printed is still
    // handed back, but the result is -1.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        if (output) *output = p.readAll();
        return -1;
    }
    if (output) *output = p.readAll();
    // A crash yields -1 rather than whatever exit code Qt reports.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool PumpEventsUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        // Each round pumps events for up to 10 ms and sleeps 1 ms, so the condition is rechecked
        // about every 11 ms; the time is checked only between checks of the condition.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

PeerNamespace::PeerNamespace(const QString& localCidr, const QString& peerCidr,
                             const QString& localInterface, const QString& peerInterface)
    : PeerNamespace(PeerLink{{localCidr}, {peerCidr}, localInterface, peerInterface}) {}

PeerNamespace::PeerNamespace(const PeerLink& link)
    : m_peerInterface(link.peerInterface), m_localInterface(link.localInterface) {
    if (!InPrivateNetNamespace()) {
        m_error = QStringLiteral("not in a private network namespace");
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe failed");
        return;
    }
    platform::FileDescriptor readEnd(ends[0]);
    platform::FileDescriptor writeEnd(ends[1]);
    m_holder = fork();
    if (m_holder == 0) {
        // The holder dies with the test, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        readEnd.Close();
        // The byte tells the parent whether unshare worked; afterwards the holder pauses forever,
        // and its namespace lives exactly as long as it does.
        const char ok = unshare(CLONE_NEWNET) == 0 ? '1' : '0';
        (void)!write(writeEnd.get(), &ok, 1);
        writeEnd.Close();
        for (;;) pause();
    }
    // With this end closed in the parent, a child that dies before writing makes the read return 0
    // instead of blocking.
    writeEnd.Close();
    char ok = '0';
    // When fork failed (m_holder below 0) no read is tried and ok stays '0'.
    const bool gotByte = m_holder > 0 && read(readEnd.get(), &ok, 1) == 1;
    readEnd.Close();
    if (!gotByte || ok != '1') {
        m_error = QStringLiteral("could not create the peer namespace");
        return;
    }
    const QString pid = QString::number(m_holder);
    // The peer end of the veth is moved straight into the holder's namespace, named by its pid.
    QList<QStringList> steps = {
        {"ip", "link", "add", link.localInterface, "type", "veth", "peer", "name",
         link.peerInterface, "netns", pid},
    };
    for (const QString& cidr : link.localCidrs)
        steps.append({"ip", "addr", "add", cidr, "dev", link.localInterface});
    steps.append({"ip", "link", "set", link.localInterface, "up"});
    for (const auto& step : steps)
        if (RunCommand(step) != 0) m_error = QStringLiteral("failed: ") + step.join(' ');
    QList<QStringList> peerSteps = {{"ip", "link", "set", "lo", "up"}};
    for (const QString& cidr : link.peerCidrs)
        peerSteps.append({"ip", "addr", "add", cidr, "dev", link.peerInterface});
    peerSteps.append({"ip", "link", "set", link.peerInterface, "up"});
    for (const auto& step : peerSteps)
        if (Run(step) != 0) m_error = QStringLiteral("failed in peer: ") + step.join(' ');
    // Let duplicate address detection and the link settle.
    QThread::msleep(static_cast<unsigned long>(link.settleMs));
}

PeerNamespace::~PeerNamespace() {
    if (m_holder <= 0) return;
    kill(m_holder, SIGKILL);
    waitpid(m_holder, nullptr, 0);
    // The kernel removes the namespace and its veth pair a little later; wait for our end to
    // go, so that a next PeerNamespace in the same process can use the same names.
    const QString name = m_localInterface;
    // Polls up to 200 times, 10 ms apart plus each command's own time, while `ip link show` still
    // finds the local end.
    for (int i = 0; i < 200 && RunCommand({"ip", "link", "show", "dev", name}, 2000) == 0; ++i)
        QThread::msleep(10);
}

QStringList PeerNamespace::Wrap(const QStringList& argv) const {
    // nsenter joins only the holder's network namespace; with holder 1234, Wrap({"ip", "addr"})
    // gives nsenter -t 1234 -n -- ip addr.
    return QStringList{QStringLiteral("nsenter"), QStringLiteral("-t"), QString::number(m_holder),
                       QStringLiteral("-n"), QStringLiteral("--")} +
           argv;
}

int PeerNamespace::Run(const QStringList& argv, int timeoutMs, QByteArray* output) const {
    return RunCommand(Wrap(argv), timeoutMs, output);
}

std::unique_ptr<QProcess> PeerNamespace::Start(const QStringList& argv) const {
    auto p = std::make_unique<QProcess>();
    const QStringList wrapped = Wrap(argv);
    p->start(wrapped.first(), wrapped.mid(1));
    // A process that fails to start is still returned; the caller sees it through the process's
    // state.
    p->waitForStarted(5000);
    return p;
}

bool PeerNamespace::Enter() const {
    const platform::FileDescriptor space(
        open(qPrintable(QStringLiteral("/proc/%1/ns/net").arg(m_holder)), O_RDONLY | O_CLOEXEC));
    // Fails when the holder's namespace file cannot be opened, as when no holder was made
    // (m_holder of -1).
    return space.IsOpen() && setns(space.get(), CLONE_NEWNET) == 0;
}

void SendToLoopback(int fd, const QByteArray& bytes, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
             reinterpret_cast<sockaddr*>(&to), sizeof to);
}

}  // namespace tessaly::test

/*
 * Provides the network isolation and process control that the benchmarks share.
 * EnterOwnNetNamespace re-executes the program under unshare --net, and an environment marker
 * makes the re-run return true. ClientSide forks a holder that moves into a new network namespace
 * and sleeps. The constructor then adds a veth pair reaching into that namespace and sets up links
 * and addresses through Run. Wrap (via nsenter) and Enter (via setns) put commands or forked
 * children on that side, and the destructor kills the holder.
 */
#include "bench/support/BenchNet.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

namespace {
constexpr char kNamespaceMarker[] = "TESSALY_BENCH_NETNS";
}

bool EnterOwnNetNamespace(int argc, char** argv) {
    // The marker is set before the exec, so the re-run inherits it and returns here instead of
    // executing unshare again.
    if (std::getenv(kNamespaceMarker)) return true;
    ::setenv(kNamespaceMarker, "1", 1);
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("--net")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    // execvp returns only when unshare could not be run.
    std::perror("unshare (the benchmark needs root)");
    return false;
}

void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

QStringList Pinned(int cpu, const QStringList& argv) {
    return QStringList{"taskset", "-c", QString::number(cpu)} + argv;
}

void StartInOwnGroup(QProcess& process, const QStringList& argv) {
    // setpgid(0, 0) runs in the child before exec and makes its pid its group id, which is what
    // KillGroup's negative pid targets.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(argv.first(), argv.mid(1));
    process.waitForStarted(5000);
}

void KillGroup(QProcess& process) {
    // While the leader runs its pid (the group's id) cannot be anyone else's.
    if (process.state() == QProcess::Running)
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(3000);
}

int Run(const QStringList& argv, int timeoutMs, QByteArray* output) {
    QProcess p;
    if (!output) p.setStandardOutputFile(QProcess::nullDevice());
    StartInOwnGroup(p, argv);
    int code = -1;
    // If the command did not start or is still running after timeoutMs, its group is killed and -1
    // is kept; a crash also keeps -1.
    if (p.state() != QProcess::Running || !p.waitForFinished(timeoutMs)) {
        KillGroup(p);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        code = p.exitCode();
    }
    if (output) *output = p.readAllStandardOutput();
    // Clients chatter on standard error; only a failure's words are worth showing.
    if (code != 0) std::fputs(p.readAllStandardError().constData(), stderr);
    return code;
}

ClientSide::ClientSide(const QStringList& serverCidrs, const QStringList& clientCidrs,
                       const QString& serverInterface, const QString& clientInterface) {
    holder_ = ::fork();
    if (holder_ == 0) {
        // Only the child leaves this namespace; it then sleeps in pause until the destructor's
        // SIGKILL, which keeps the namespace alive.
        if (::unshare(CLONE_NEWNET) != 0) _exit(1);
        ::pause();
        _exit(0);
    }
    if (holder_ < 0) {
        error_ = QStringLiteral("fork failed");
        return;
    }
    // The holder is in its namespace once its link to ours differs.
    const QString own = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
    // Polls at most 100 times at 10 ms, about one second, and carries on either way; the ip steps
    // below then decide ok().
    for (int i = 0; i < 100; ++i) {
        const QString theirs = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(holder_));
        if (!theirs.isEmpty() && theirs != own) break;
        QThread::msleep(10);
    }
    const QString pid = QString::number(holder_);
    QList<QStringList> steps = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "link", "add", serverInterface, "type", "veth", "peer", "name", clientInterface,
         "netns", pid},
        {"ip", "link", "set", serverInterface, "up"},
    };
    for (const QString& cidr : serverCidrs)
        steps.append({"ip", "addr", "add", cidr, "dev", serverInterface});
    const QStringList there{"nsenter", "-t", pid, "-n"};
    steps.append(there + QStringList{"ip", "link", "set", "lo", "up"});
    steps.append(there + QStringList{"ip", "link", "set", clientInterface, "up"});
    for (const QString& cidr : clientCidrs)
        steps.append(there + QStringList{"ip", "addr", "add", cidr, "dev", clientInterface});
    // The order matters: the veth is created and its peer moved before either end is set up or
    // given addresses. The first failing step is recorded in error_ and ends the setup.
    for (const QStringList& step : steps) {
        if (Run(step, 10000) != 0) {
            error_ = QStringLiteral("failed: ") + step.join(' ');
            return;
        }
    }
    // Addresses are usable once duplicate address detection has nothing to do (IPv4: at once);
    // the link needs a moment to come up on both ends.
    QThread::msleep(200);
}

ClientSide::~ClientSide() {
    if (holder_ > 0) {
        ::kill(holder_, SIGKILL);
        ::waitpid(holder_, nullptr, 0);
    }
}

QStringList ClientSide::Wrap(const QStringList& argv) const {
    return QStringList{"nsenter", "-t", QString::number(holder_), "-n"} + argv;
}

bool ClientSide::Enter() const {
    const int fd =
        ::open(qPrintable(QStringLiteral("/proc/%1/ns/net").arg(holder_)), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // setns moves only the calling thread, which in a freshly forked single-threaded child is the
    // whole process.
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

}  // namespace bench

#include "bench/support/BenchProcess.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <cstdio>

namespace bench {

bool EnterOwnNetNamespace(int argc, char** argv) {
    if (tessaly::test::EnterPrivateNetNamespace(argc, argv)) return true;
    std::fprintf(stderr, "the benchmark needs root and a network namespace of its own: %s\n",
                 tessaly::test::NoNetNamespaceReason());
    return false;
}

tessaly::test::PeerLink ClientSide(const QStringList& serverCidrs, const QStringList& clientCidrs) {
    // A wide fleet of addresses needs longer than a test's pair for the link to come up.
    return {serverCidrs, clientCidrs, QStringLiteral("bench0"), QStringLiteral("bench1"), 200};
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

}  // namespace bench

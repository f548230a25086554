#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

// Network benchmarks run in a network namespace of their own (the server side) and put their
// clients in a second one (the client side), joined by a veth pair, so that every datagram
// crosses a real link and nothing reaches the machine's own network. Both namespaces vanish
// with the benchmark's processes.
namespace bench {

inline constexpr int kServerCpu = 0;
inline constexpr int kClientCpu = 1;

// Re-runs the program under `unshare --net` unless it already is; returns only in the
// namespace (or with false when it cannot be made: the benchmark needs root).
bool EnterOwnNetNamespace(int argc, char** argv);

void PinTo(int cpu);
QStringList Pinned(int cpu, const QStringList& argv);

// Starts a command in a process group of its own, so that KillGroup ends it with whatever it
// started (a script's background clients).
void StartInOwnGroup(QProcess& process, const QStringList& argv);
void KillGroup(QProcess& process);

// Runs a command to its end with its output discarded (or kept in *output) and its standard
// error shown only when it fails; the exit code, or -1 when it could not start, crashed or ran
// out of time (then its whole process group is killed).
int Run(const QStringList& argv, int timeoutMs = 120000, QByteArray* output = nullptr);

// The client side: a namespace held by a sleeping process, joined to this one by a veth pair
// (serverInterface here, clientInterface there), both ends up, lo up on both sides.
class ClientSide {
public:
    ClientSide(const QStringList& serverCidrs, const QStringList& clientCidrs,
               const QString& serverInterface = QStringLiteral("bench0"),
               const QString& clientInterface = QStringLiteral("bench1"));
    ~ClientSide();
    ClientSide(const ClientSide&) = delete;
    ClientSide& operator=(const ClientSide&) = delete;

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    // The command line that runs argv on the client side.
    QStringList Wrap(const QStringList& argv) const;
    // Moves the calling process (a forked child) to the client side.
    bool Enter() const;

private:
    pid_t holder_ = -1;
    QString error_;
};

}  // namespace bench

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "tests/support/NetNamespace.h"

class QProcess;

// The processes of a benchmark: pinned to a CPU of their own, started in process groups of
// their own and bounded in time. The namespaces they run in are tests/support/NetNamespace's.
namespace bench {

inline constexpr int kServerCpu = 0;
inline constexpr int kClientCpu = 1;

// Network benchmarks run in a network namespace of their own (the server side) and put their
// clients in a second one (the client side, a PeerNamespace made from ClientSide()), so that
// every datagram crosses a real link and nothing reaches the machine's own network. Both
// namespaces vanish with the benchmark's processes. False, said why, when no namespace can be
// made: the benchmark needs root.
bool EnterOwnNetNamespace(int argc, char** argv);
tessaly::test::PeerLink ClientSide(const QStringList& serverCidrs, const QStringList& clientCidrs);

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

}  // namespace bench

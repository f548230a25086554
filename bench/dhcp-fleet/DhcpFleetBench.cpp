// Many modules asking for an address at once, as on a production line that powers its modules
// together: N busybox udhcpc clients, each on a macvlan of its own (its own MAC), start at the
// same moment against `tessaly-cli serve --dhcp`, then against dnsmasq (ping check on, as it
// ships); the figure is the time until the last one is bound. Nothing configures the address a
// client takes, so every ping check of the servers goes unanswered, as for modules that boot.
// Then the stall: a lock-step TFTP fetch from `serve --dhcp` alone, and again while new
// modules ask for addresses; the figure is the throughput ratio.
//
//   tessaly-bench-dhcp-fleet [--clients 1,16,64] [--runs N] [--stall-size MiB]
//                            [--stall-clients N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/BenchData.h"
#include "bench/support/BenchProcess.h"

namespace {

using bench::kClientCpu;
using bench::kServerCpu;
using bench::Pinned;

constexpr char kServerAddress[] = "10.79.0.1";
constexpr char kFetcherAddress[] = "10.79.0.2";  // the TFTP client, outside the pool
constexpr char kPoolStart[] = "10.79.0.10";
constexpr char kPoolEnd[] = "10.79.0.250";
// udhcpc repeats a DISCOVER or REQUEST every kRetrySeconds and starts over a second after an
// exchange failed, as a loader does until it has an address; a round is cut off after
// kRoundTimeoutMs, and the clients not bound by then count as not bound.
constexpr int kRetrySeconds = 2;
constexpr int kRoundTimeoutMs = 300000;

enum class Peer { Tessaly, Dnsmasq };

const char* Label(Peer peer) { return peer == Peer::Tessaly ? "tessaly" : "dnsmasq"; }

// One DHCP server, started afresh (empty lease file) for each round and killed after it.
class DhcpServerProcess {
public:
    DhcpServerProcess(Peer peer, const QTemporaryDir& dir, int round) {
        const QString leases = dir.filePath(QStringLiteral("leases-%1").arg(round));
        const QString log = dir.filePath(QStringLiteral("server-%1.log").arg(round));
        QStringList argv;
        if (peer == Peer::Tessaly)
            argv = {TESSALY_CLI,    "serve",   "--host",
                    kServerAddress, "--image", dir.filePath("image.bin"),
                    "--dhcp",       "--pool",  QStringLiteral("%1-%2").arg(kPoolStart, kPoolEnd),
                    "--leases",     leases};
        else
            argv = {"dnsmasq",
                    "-d",
                    "-C",
                    "/dev/null",
                    "--port=0",
                    "--user=root",
                    "--pid-file",
                    "--interface=bench0",
                    "--bind-interfaces",
                    QStringLiteral("--dhcp-range=%1,%2,255.255.255.0").arg(kPoolStart, kPoolEnd),
                    "--dhcp-leasefile=" + leases,
                    "--dhcp-boot=image.bin",
                    "--log-facility=/dev/null"};
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(log);
        const QStringList pinned = Pinned(kServerCpu, argv);
        m_process.start(pinned.first(), pinned.mid(1));
        m_process.waitForStarted(5000);
        // serve says when its sockets are open (TFTP last); dnsmasq opens them before it reads a
        // datagram.
        QFile output(log);
        for (int i = 0; i < 50 && m_process.state() == QProcess::Running; ++i) {
            if (peer == Peer::Dnsmasq && i >= 5) break;
            if (output.open(QIODevice::ReadOnly) &&
                output.readAll().contains("is running on UDP port 69"))
                break;
            output.close();
            QThread::msleep(100);
        }
        m_running = m_process.state() == QProcess::Running;
    }
    ~DhcpServerProcess() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool running() const { return m_running; }

private:
    QProcess m_process;
    bool m_running = false;
};

// The macvlans dc0, dc1, ... on the client side's end of the veth, each with a MAC of its own.
bool AddClientInterfaces(const tessaly::test::PeerNamespace& side, const QTemporaryDir& dir,
                         int count) {
    QFile batch(dir.filePath("macvlans.batch"));
    if (!batch.open(QIODevice::WriteOnly)) return false;
    for (int i = 0; i < count; ++i)
        batch.write(QStringLiteral("link add link bench1 name dc%1 type macvlan mode private\n"
                                   "link set dc%1 up\n")
                        .arg(i)
                        .toLatin1());
    batch.close();
    return bench::Run(side.Wrap({"ip", "-batch", batch.fileName()}), 30000) == 0;
}

// Starts udhcpc on dc0 .. dc<count-1> at once; the script ends when the last one has bound or
// given up, and prints one line per bound client.
QStringList ClientsCommand(int count) {
    const QString script =
        QStringLiteral(
            "i=0; while [ $i -lt %1 ]; do (busybox udhcpc -i dc$i -f -q -s /bin/true -T %2 -A 1 "
            ">/dev/null 2>&1 && echo bound) & i=$((i+1)); done; wait")
            .arg(count)
            .arg(kRetrySeconds);
    return Pinned(kClientCpu, {"sh", "-c", script});
}

struct Round {
    int bound = 0;
    double seconds = -1;
};

Round BindAll(const tessaly::test::PeerNamespace& side, int count) {
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    bench::Run(side.Wrap(ClientsCommand(count)), kRoundTimeoutMs, &output);
    return {static_cast<int>(output.count("bound")), static_cast<double>(timer.elapsed()) / 1000.0};
}

// Seconds of one lock-step fetch (blksize 1468) of the whole image, or -1 when it failed;
// with clients > 0, that many new modules start asking for addresses as the fetch starts.
double TimedFetch(const tessaly::test::PeerNamespace& side, const QTemporaryDir& dir, int round,
                  int clients, int sizeMiB) {
    DhcpServerProcess server(Peer::Tessaly, dir, round);
    if (!server.running()) return -1;
    const QString target = dir.filePath("fetched.bin");
    QFile::remove(target);
    QProcess modules;
    modules.setStandardOutputFile(QProcess::nullDevice());
    if (clients > 0) bench::StartInOwnGroup(modules, side.Wrap(ClientsCommand(clients)));
    QElapsedTimer timer;
    timer.start();
    const int code =
        bench::Run(side.Wrap(Pinned(kClientCpu, {"atftp", "--option", "blksize 1468", "-g", "-r",
                                                 "image.bin", "-l", target, kServerAddress})),
                   60000 + sizeMiB * 10000);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // The clients of this round must not outlive it.
    bench::KillGroup(modules);
    return code == 0 && QFile(target).size() == qint64(sizeMiB) << 20 ? seconds : -1;
}

int Benchmark(const std::vector<int>& sizes, int runs, int stallMiB, int stallClients) {
    const int most = std::max(*std::max_element(sizes.begin(), sizes.end()), stallClients);
    const tessaly::test::PeerNamespace side(
        bench::ClientSide({QString(kServerAddress) + "/24"}, {QString(kFetcherAddress) + "/24"}));
    QTemporaryDir dir;
    if (!side.ok() || !dir.isValid() || !AddClientInterfaces(side, dir, most) ||
        !bench::WriteRandomFile(dir.filePath("image.bin"), stallMiB, 7)) {
        std::fprintf(stderr, "cannot set up the namespaces: %s\n", qPrintable(side.error()));
        return 1;
    }
    std::printf(
        "DHCP: N busybox udhcpc clients, each on a macvlan of its own, started together (each "
        "repeats\nafter %d s, starts over after a failed exchange); seconds until the last is "
        "bound, median of %d,\nand that time over the first column's (x); a round is cut off "
        "after %d s. Servers on CPU %d,\nclients on CPU %d; each round starts its server afresh "
        "with an empty lease file.\n",
        kRetrySeconds, runs, kRoundTimeoutMs / 1000, kServerCpu, kClientCpu);
    std::printf("%-10s", "server");
    for (const int n : sizes) std::printf(" | %-16s", qPrintable(QStringLiteral("N = %1").arg(n)));
    std::printf("\n");
    int round = 0;
    for (const Peer peer : {Peer::Tessaly, Peer::Dnsmasq}) {
        std::printf("%-10s", Label(peer));
        std::fflush(stdout);
        double firstSeconds = -1;  // the first column's, which the others are compared with
        for (const int n : sizes) {
            std::vector<double> seconds;
            int fewest = n;
            for (int r = 0; r < runs; ++r) {
                DhcpServerProcess server(peer, dir, ++round);
                if (!server.running()) {
                    fewest = -1;
                    break;
                }
                const Round result = BindAll(side, n);
                fewest = std::min(fewest, result.bound);
                if (result.bound == n) seconds.push_back(result.seconds);
            }
            if (fewest < 0)
                std::printf(" | %-16s", "not running");
            else if (fewest < n)
                std::printf(" | %-16s",
                            qPrintable(QStringLiteral("only %1/%2 bound").arg(fewest).arg(n)));
            else {
                const double median = bench::Median(seconds);
                if (firstSeconds < 0) firstSeconds = median;
                QString cell = QString::asprintf("%7.2f s", median);
                if (n != sizes.front() && firstSeconds > 0)
                    cell += QString::asprintf(" %5.1fx", median / firstSeconds);
                std::printf(" | %-16s", qPrintable(cell));
            }
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    std::vector<double> alone, loaded;
    for (int r = 0; r < runs; ++r) {
        alone.push_back(TimedFetch(side, dir, ++round, 0, stallMiB));
        loaded.push_back(TimedFetch(side, dir, ++round, stallClients, stallMiB));
    }
    const bool failed = std::count(alone.begin(), alone.end(), -1.0) +
                            std::count(loaded.begin(), loaded.end(), -1.0) >
                        0;
    const double aloneSeconds = bench::Median(alone), loadedSeconds = bench::Median(loaded);
    std::printf(
        "\nStall: atftp fetching %d MiB (blksize 1468, lock-step) from `tessaly-cli serve --dhcp`, "
        "median of %d\n",
        stallMiB, runs);
    if (failed) {
        std::printf(
            "a fetch failed (alone: %d of %d intact; with %d clients: %d of %d intact)\n",
            int(std::count_if(alone.begin(), alone.end(), [](double s) { return s > 0; })), runs,
            stallClients,
            int(std::count_if(loaded.begin(), loaded.end(), [](double s) { return s > 0; })), runs);
    }
    if (aloneSeconds > 0 && loadedSeconds > 0)
        std::printf(
            "alone: %.2f s (%.1f MiB/s); while %d new modules ask for addresses: %.2f s (%.1f "
            "MiB/s); ratio %.2fx\n",
            aloneSeconds, stallMiB / aloneSeconds, stallClients, loadedSeconds,
            stallMiB / loadedSeconds, aloneSeconds / loadedSeconds);
    return 0;
}

std::vector<int> ParseSizes(const QString& text) {
    std::vector<int> sizes;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts))
        if (const int n = part.toInt(); n > 0 && n <= 240) sizes.push_back(n);
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::EnterOwnNetNamespace(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    std::vector<int> sizes{1, 16, 64};
    int runs = 1, stallMiB = 32, stallClients = 32;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--clients") sizes = ParseSizes(args[i + 1]);
        if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
        if (args[i] == "--stall-size") stallMiB = std::max(1, args[i + 1].toInt());
        if (args[i] == "--stall-clients") stallClients = std::clamp(args[i + 1].toInt(), 0, 240);
    }
    if (sizes.empty()) {
        std::fprintf(stderr, "--clients: a list of client counts from 1 to 240, e.g. 1,16,64\n");
        return 2;
    }
    return Benchmark(sizes, runs, stallMiB, stallClients);
}

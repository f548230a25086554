// Fetches a 32 MiB image from Tessaly's TFTP server, tftpd-hpa and dnsmasq with one client,
// with 512-byte blocks and with blksize 1468, and prints the times, their ratios and the
// lock-step limit of the path (UDP ping-pong of 516-byte requests and 4-byte replies).
// Everything runs on loopback inside a network namespace of its own; server and client are
// pinned to separate CPUs the same way for every server.
//
//   tessaly-bench-tftp [--size MiB] [--runs N] [--client curl|busybox|atftp]
//   tessaly-bench-tftp --serve ADDRESS DIR   (Tessaly's server alone, used by the benchmark)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "upgrade/tftp/TftpHost.h"

namespace {

constexpr char kNamespaceMarker[] = "TESSALY_BENCH_NETNS";
constexpr int kServerCpu = 0;
constexpr int kClientCpu = 1;

void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

int Run(const QStringList& argv, int timeoutMs = 120000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(argv.first(), argv.mid(1));
    if (!p.waitForStarted(5000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

QStringList ClientCommand(const QString& client, const QString& server, const QString& name,
                          const QString& out, int blockSize) {
    const QString size = QString::number(blockSize);
    if (client == "busybox") {
        QStringList argv{"busybox", "tftp", "-g", "-r", name, "-l", out};
        if (blockSize != 512) argv << "-b" << size;
        return argv << server;
    }
    if (client == "atftp") {
        QStringList argv{"atftp", "-g", "-r", name, "-l", out};
        if (blockSize != 512)
            argv << "--option"
                 << "blksize " + size;
        return argv << server;
    }
    QStringList argv{"curl", "-sS", "-o", out};
    if (blockSize == 512)
        argv << "--tftp-no-options";
    else
        argv << "--tftp-blksize" << size;
    return argv << "tftp://" + server + "/" + name;
}

// CPU time of a process and of its reaped children (tftpd-hpa forks per transfer), in ms.
double CpuMilliseconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the command: state is field 3; utime, stime, cutime, cstime are fields 14..17.
    double ticks = 0;
    for (int i = 11; i <= 14 && i < fields.size(); ++i) ticks += fields[i].toDouble();
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

QStringList Pinned(int cpu, const QStringList& argv) {
    return QStringList{"taskset", "-c", QString::number(cpu)} + argv;
}

// Lock-step limit: one UDP request of requestSize bytes answered by 4 bytes, round trips/s.
double PingPongMicroseconds(int requestSize, int rounds) {
    const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    socklen_t len = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    const pid_t child = ::fork();
    if (child == 0) {
        PinTo(kServerCpu);
        char buffer[2048];
        sockaddr_in from{};
        for (int i = 0; i < rounds; ++i) {
            socklen_t fromLength = sizeof from;
            if (::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                           &fromLength) < 0)
                _exit(1);
            ::sendto(server, buffer, 4, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
        _exit(0);
    }
    ::close(server);
    PinTo(kClientCpu);
    const int client = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<char> request(static_cast<size_t>(requestSize), 'x');
    char reply[16];
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        ::sendto(client, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                 sizeof addr);
        ::recv(client, reply, sizeof reply, 0);
    }
    const double us = static_cast<double>(timer.nsecsElapsed()) / 1000.0 / rounds;
    ::close(client);
    ::waitpid(child, nullptr, 0);
    return us;
}

struct Server {
    QString label;
    QString address;  // each server on a loopback address of its own, all on port 69
    QStringList argv;
};

struct Result {
    double bestSeconds = -1;
    double cpuMs = 0;  // server CPU time, summed over the runs
    int runs = 0;
};

int Benchmark(const QString& self, int sizeMiB, int runs, const QString& client) {
    // tftpd-hpa resolves its -a address with AI_ADDRCONFIG, which ignores loopback: an
    // addressed veth pair (in this namespace only, nothing is sent on it) satisfies it.
    if (Run({"ip", "link", "set", "lo", "up"}) != 0 ||
        Run({"ip", "link", "add", "bench0", "type", "veth", "peer", "name", "bench1"}) != 0 ||
        Run({"ip", "link", "set", "bench0", "up"}) != 0 ||
        Run({"ip", "addr", "add", "10.255.0.1/30", "dev", "bench0"}) != 0) {
        std::fprintf(stderr, "cannot set up the namespace's links\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
    const QString image = dir.filePath("image.bin");
    {
        QFile f(image);
        f.open(QIODevice::WriteOnly);
        QRandomGenerator random(42);
        QByteArray chunk(1 << 20, '\0');
        for (int i = 0; i < sizeMiB; ++i) {
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
        QFile probe(dir.filePath("probe.bin"));
        probe.open(QIODevice::WriteOnly);
        probe.write("probe");
    }
    QFile::setPermissions(
        image, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    QFile::setPermissions(dir.filePath("probe.bin"),
                          QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup);
    const QByteArray expected = Digest(image);
    QTemporaryDir out;

    const std::vector<Server> servers = {
        {"tessaly", "127.0.0.1", {self, "--serve", "127.0.0.1", dir.path()}},
        {"tftpd-hpa",
         "127.0.0.2",
         {"in.tftpd", "-L", "-a", "127.0.0.2:69", "-u", "root", "-s", dir.path()}},
        {"dnsmasq",
         "127.0.0.3",
         {"dnsmasq", "-d", "-C", "/dev/null", "--port=0", "--enable-tftp",
          "--tftp-root=" + dir.path(), "--no-ping", "--user=root", "--pid-file",
          "--listen-address=127.0.0.3", "--bind-interfaces", "--log-facility=/dev/null"}},
    };
    const std::vector<int> blockSizes = {512, 1468};
    std::vector<std::vector<Result>> results(servers.size(),
                                             std::vector<Result>(blockSizes.size()));

    // All three run at once, so that every round fetches from each under the same load.
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<bool> ready(servers.size(), false);
    for (const Server& server : servers) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        const QStringList argv = Pinned(kServerCpu, server.argv);
        process->start(argv.first(), argv.mid(1));
        processes.push_back(std::move(process));
    }
    for (size_t s = 0; s < servers.size(); ++s) {
        for (int i = 0; i < 50 && !ready[s]; ++i) {
            QThread::msleep(100);
            ready[s] = Run({"curl", "-sS", "--max-time", "1", "-o", out.filePath("probe"),
                            "tftp://" + servers[s].address + "/probe.bin"},
                           3000) == 0;
        }
        if (!ready[s]) std::fprintf(stderr, "%s does not answer\n", qPrintable(servers[s].label));
    }

    for (int r = 0; r < runs; ++r) {
        for (size_t b = 0; b < blockSizes.size(); ++b) {
            for (size_t s = 0; s < servers.size(); ++s) {
                if (!ready[s]) continue;
                const QString target = out.filePath("fetched.bin");
                QFile::remove(target);
                const double cpuBefore = CpuMilliseconds(processes[s]->processId());
                QElapsedTimer timer;
                timer.start();
                const int code =
                    Run(Pinned(kClientCpu, ClientCommand(client, servers[s].address, "image.bin",
                                                         target, blockSizes[b])));
                const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
                QThread::msleep(200);  // let tftpd-hpa reap its transfer child
                const double cpu = CpuMilliseconds(processes[s]->processId()) - cpuBefore;
                if (code != 0 || Digest(target) != expected) {
                    std::fprintf(stderr, "%s, %d-byte blocks: fetch failed (exit %d)\n",
                                 qPrintable(servers[s].label), blockSizes[b], code);
                    continue;
                }
                Result& result = results[s][b];
                if (result.bestSeconds < 0 || seconds < result.bestSeconds)
                    result.bestSeconds = seconds;
                result.cpuMs += cpu;
                ++result.runs;
            }
        }
    }
    for (auto& process : processes) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }

    std::printf(
        "TFTP fetch of a %d MiB image over loopback with %s; client on CPU %d, servers on CPU %d;\n"
        "best of %d interleaved runs; ratio = time / time of the fastest peer; cpu = server CPU ms "
        "per fetch\n",
        sizeMiB, qPrintable(client), kClientCpu, kServerCpu, runs);
    std::printf("%-10s", "server");
    for (int size : blockSizes) std::printf(" | %4d B:  seconds   MB/s  ratio    cpu", size);
    std::printf("\n");
    for (size_t s = 0; s < servers.size(); ++s) {
        std::printf("%-10s", qPrintable(servers[s].label));
        for (size_t b = 0; b < blockSizes.size(); ++b) {
            double fastestPeer = -1;
            for (size_t p = 1; p < servers.size(); ++p)
                if (results[p][b].bestSeconds > 0 &&
                    (fastestPeer < 0 || results[p][b].bestSeconds < fastestPeer))
                    fastestPeer = results[p][b].bestSeconds;
            const Result& result = results[s][b];
            if (result.bestSeconds < 0)
                std::printf(" | %15s %6s %6s %6s", "failed", "-", "-", "-");
            else
                std::printf(" | %15.3f %6.1f %6.2f %6s", result.bestSeconds,
                            sizeMiB * 1.048576 / result.bestSeconds,
                            fastestPeer > 0 ? result.bestSeconds / fastestPeer : 0.0,
                            // tftpd-hpa's transfer children are reaped without accounting
                            result.cpuMs > 0
                                ? qPrintable(QString::number(result.cpuMs / result.runs, 'f', 0))
                                : "n/a");
        }
        std::printf("\n");
    }
    const int rounds = 100000;
    for (int size : {516, 1472}) {
        const double us = PingPongMicroseconds(size, rounds);
        std::printf(
            "lock-step limit, %d-byte request / 4-byte reply: %.1f us per round trip = %.1f MB/s "
            "of %d-byte "
            "blocks, %.3f s for the image\n",
            size, us, (size - 4) / us, size - 4, us * 1e-6 * (sizeMiB * 1048576.0 / (size - 4)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--serve") {
        QCoreApplication app(argc, argv);
        TftpHost host;
        if (!host.Start(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]))) {
            std::fprintf(stderr, "%s\n", qPrintable(host.LastError()));
            return 1;
        }
        return app.exec();
    }
    if (!std::getenv(kNamespaceMarker)) {
        // A network namespace of our own: only its loopback, gone when we end.
        ::setenv(kNamespaceMarker, "1", 1);
        std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("--net")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        std::perror("unshare (the benchmark needs root)");
        return 1;
    }
    QCoreApplication app(argc, argv);
    int sizeMiB = 32, runs = 3;
    QString client = "curl";
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--size") sizeMiB = args[i + 1].toInt();
        if (args[i] == "--runs") runs = args[i + 1].toInt();
        if (args[i] == "--client") client = args[i + 1];
    }
    return Benchmark(QCoreApplication::applicationFilePath(), sizeMiB, runs, client);
}

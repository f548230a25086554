// Fetches an image from Tessaly's TFTP server, tftpd-hpa, dnsmasq and atftpd with one client,
// in four ways (512-byte blocks; blksize 1468; blksize 1468 with windowsize 4 and 16), then a
// small image over a lossy link (1 % loss with blksize 1468; 2 % loss with windowsize 16), and
// prints MiB/s, the ratio to the fastest peer and the lock-step limit of the link (UDP
// ping-pong of one block and a 4-byte reply). The servers run in a network namespace of the
// benchmark's own and the client in a second one behind a veth pair; servers are pinned to
// one CPU and the client to the other, the same way for every server. A server that does not
// acknowledge windowsize answers those columns in lock-step, and the table says so.
//
//   tessaly-bench-tftp [--size MiB] [--runs N] [--client atftp|curl|busybox]
//   tessaly-bench-tftp --serve ADDRESS DIR   (Tessaly's server alone, used by the benchmark)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/BenchData.h"
#include "bench/support/BenchProcess.h"
#include "platform/FileDescriptor.h"
#include "upgrade/tftp/TftpHost.h"

namespace {

using bench::kClientCpu;
using bench::kServerCpu;
using bench::Pinned;

constexpr char kClientAddress[] = "10.77.0.100";
// Each lost datagram costs a server's time-out (seconds), so the lossy columns fetch less.
constexpr int kLossyImageMiB = 1;
constexpr int kLossyRunTimeoutMs = 90000;

struct Column {
    int blockSize;
    int windowSize;       // 0: not asked
    int lossPercent = 0;  // of the datagrams from a server's transfer port, dropped at random
    QString Label() const {
        QString label = windowSize ? QStringLiteral("%1 B w%2").arg(blockSize).arg(windowSize)
                                   : QStringLiteral("%1 B").arg(blockSize);
        if (lossPercent) label += QStringLiteral(" %1% loss").arg(lossPercent);
        return label;
    }
    QString Image() const { return lossPercent ? "lossy.bin" : "image.bin"; }
};

struct Server {
    QString label;
    QString address;  // each server on an address of its own, all on port 69
    QStringList argv;
};

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

// The client's command line; empty when the client cannot ask for the column's options.
QStringList ClientCommand(const QString& client, const QString& server, const QString& name,
                          const QString& out, const Column& column) {
    const QString size = QString::number(column.blockSize);
    if (client == "atftp") {
        QStringList argv{"atftp", "-g", "-r", name, "-l", out};
        if (column.blockSize != 512)
            argv << "--option"
                 << "blksize " + size;
        if (column.windowSize)
            argv << "--option"
                 << "windowsize " + QString::number(column.windowSize);
        return argv << server;
    }
    if (column.windowSize) return {};
    if (client == "busybox") {
        QStringList argv{"busybox", "tftp", "-g", "-r", name, "-l", out};
        if (column.blockSize != 512) argv << "-b" << size;
        return argv << server;
    }
    QStringList argv{"curl", "-sS", "-o", out};
    if (column.blockSize == 512)
        argv << "--tftp-no-options";
    else
        argv << "--tftp-blksize" << size;
    return argv << "tftp://" + server + "/" + name;
}

// The window a server grants: a simulated module asks for it and reports what it got.
int GrantedWindow(const tessaly::test::PeerNamespace& side, const QString& server,
                  const Column& column) {
    QByteArray output;
    bench::Run(
        side.Wrap({TESSALY_MODSIM, "--no-search", "--no-upgrade", "--fetch-from", server,
                   "--fetch-file", "probe.bin", "--blksize", QString::number(column.blockSize),
                   "--windowsize", QString::number(column.windowSize), "--tftp-timeout-ms", "500"}),
        10000, &output);
    const auto match = QRegularExpression(QStringLiteral("windowsize (\\d+)\\)")).match(output);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Lock-step limit of the link: one UDP datagram of requestSize bytes from the client side
// answered by 4 bytes from here; microseconds per round trip.
double PingPongMicroseconds(const tessaly::test::PeerNamespace& side, const QString& serverAddress,
                            int requestSize, int rounds) {
    const platform::FileDescriptor serverSocket(::socket(AF_INET, SOCK_DGRAM, 0));
    const int server = serverSocket.get();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, qPrintable(serverAddress), &addr.sin_addr);
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    socklen_t len = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    platform::FileDescriptor timingRead(ends[0]);
    platform::FileDescriptor timingWrite(ends[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        bench::PinTo(kClientCpu);
        if (!side.Enter()) _exit(1);
        const platform::FileDescriptor clientSocket(::socket(AF_INET, SOCK_DGRAM, 0));
        const int client = clientSocket.get();
        timeval wait{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::vector<char> request(static_cast<size_t>(requestSize), 'x');
        char reply[16];
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i) {
            ::sendto(client, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                     sizeof addr);
            if (::recv(client, reply, sizeof reply, 0) < 0) _exit(1);
        }
        const double us = static_cast<double>(timer.nsecsElapsed()) / 1000.0 / rounds;
        [[maybe_unused]] const auto written = ::write(timingWrite.get(), &us, sizeof us);
        _exit(0);
    }
    timingWrite.Close();
    bench::PinTo(kServerCpu);
    timeval wait{2, 0};
    ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[2048];
    sockaddr_in from{};
    for (int i = 0; i < rounds; ++i) {
        socklen_t fromLength = sizeof from;
        if (::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                       &fromLength) < 0)
            break;
        ::sendto(server, buffer, 4, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
    double us = -1;
    if (::read(timingRead.get(), &us, sizeof us) != sizeof us) us = -1;
    ::waitpid(child, nullptr, 0);
    return us;
}

// Drops lossPercent of the datagrams that reach the client side from any server port but 69
// (the transfer ports), at random, in the client side's input hook: one rule for every server,
// and sendto never fails on the server's side. 0 removes it.
bool SetLoss(const tessaly::test::PeerNamespace& side, int lossPercent) {
    QList<QStringList> steps = {{"nft", "flush", "ruleset"}};
    if (lossPercent > 0)
        steps +=
            {{"nft", "add table inet bench_loss"},
             {"nft", "add chain inet bench_loss input { type filter hook input priority 0 ; }"},
             {"nft", QStringLiteral("add rule inet bench_loss input udp sport != 69 numgen "
                                    "random mod 100 < %1 drop")
                         .arg(lossPercent)}};
    for (const QStringList& step : steps)
        if (bench::Run(side.Wrap(step), 10000) != 0) return false;
    return true;
}

bool WriteImages(const QTemporaryDir& dir, int sizeMiB) {
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
    QFile probe(dir.filePath("probe.bin"));
    if (!bench::WriteRandomFile(dir.filePath("image.bin"), sizeMiB, 42) ||
        !bench::WriteRandomFile(dir.filePath("lossy.bin"), kLossyImageMiB, 43) ||
        !probe.open(QIODevice::WriteOnly) || probe.write("probe") != 5)
        return false;
    probe.close();
    for (const char* name : {"image.bin", "lossy.bin", "probe.bin"})
        QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ReadOther | QFile::ReadGroup);
    return true;
}

int Benchmark(const QString& self, int sizeMiB, int runs, const QString& client) {
    const QString atftpd = QStringLiteral(TESSALY_BENCH_PEERS "/usr/sbin/atftpd");
    std::vector<Server> servers = {
        {"tessaly", "10.77.0.1", {}},
        {"tftpd-hpa", "10.77.0.2", {}},
        {"dnsmasq", "10.77.0.3", {}},
        {"atftpd", "10.77.0.4", {}},
    };
    const tessaly::test::PeerNamespace side(
        bench::ClientSide({"10.77.0.1/24", "10.77.0.2/24", "10.77.0.3/24", "10.77.0.4/24"},
                          {QString(kClientAddress) + "/24"}));
    if (!side.ok()) {
        std::fprintf(stderr, "cannot set up the namespaces: %s\n", qPrintable(side.error()));
        return 1;
    }
    QTemporaryDir dir;
    QTemporaryDir out;
    if (!dir.isValid() || !out.isValid() || !WriteImages(dir, sizeMiB)) return 1;
    const QByteArray expected = Digest(dir.filePath("image.bin"));
    const QByteArray expectedLossy = Digest(dir.filePath("lossy.bin"));
    // The client writes from the other namespace, as root: the folder is shared.
    servers[0].argv = {self, "--serve", servers[0].address, dir.path()};
    servers[1].argv = {"in.tftpd", "-L",   "-a", servers[1].address + ":69",
                       "-u",       "root", "-s", dir.path()};
    servers[2].argv = {"dnsmasq",
                       "-d",
                       "-C",
                       "/dev/null",
                       "--port=0",
                       "--enable-tftp",
                       "--tftp-root=" + dir.path(),
                       "--no-ping",
                       "--user=root",
                       "--pid-file",
                       "--listen-address=" + servers[2].address,
                       "--bind-interfaces",
                       "--log-facility=/dev/null"};
    servers[3].argv = {atftpd,      "--daemon", "--no-fork", "--bind-address", servers[3].address,
                       "--port",    "69",       "--user",    "root.root",      "--logfile",
                       "/dev/null", dir.path()};
    if (!QFile::exists(atftpd))
        std::fprintf(stderr, "%s is missing: run bench/tftp/fetch-atftpd.sh (make bench)\n",
                     qPrintable(atftpd));

    const std::vector<Column> columns = {{512, 0},   {1468, 0},    {1468, 4},
                                         {1468, 16}, {1468, 0, 1}, {1468, 16, 2}};
    // seconds[server][column]: one entry per successful run
    std::vector<std::vector<std::vector<double>>> seconds(
        servers.size(), std::vector<std::vector<double>>(columns.size()));

    // All run at once, so that every round fetches from each under the same load.
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<bool> ready(servers.size(), false);
    for (const Server& server : servers) {
        auto process = std::make_unique<QProcess>();
        // dnsmasq -d logs every transfer on standard error; the others only say why they
        // cannot start.
        process->setProcessChannelMode(server.label == "dnsmasq" ? QProcess::SeparateChannels
                                                                 : QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        if (server.label == "dnsmasq") process->setStandardErrorFile(QProcess::nullDevice());
        const QStringList argv = Pinned(kServerCpu, server.argv);
        process->start(argv.first(), argv.mid(1));
        processes.push_back(std::move(process));
    }
    for (size_t s = 0; s < servers.size(); ++s) {
        for (int i = 0; i < 30 && !ready[s]; ++i) {
            QThread::msleep(100);
            ready[s] =
                bench::Run(side.Wrap({"curl", "-sS", "--max-time", "1", "-o", out.filePath("probe"),
                                      "tftp://" + servers[s].address + "/probe.bin"}),
                           3000) == 0;
        }
        if (!ready[s]) std::fprintf(stderr, "%s does not answer\n", qPrintable(servers[s].label));
    }
    // What each server grants of each window.
    std::vector<std::vector<int>> granted(servers.size(), std::vector<int>(columns.size(), 0));
    for (size_t s = 0; s < servers.size(); ++s)
        for (size_t c = 0; c < columns.size(); ++c)
            if (ready[s] && columns[c].windowSize)
                granted[s][c] = GrantedWindow(side, servers[s].address, columns[c]);

    const int timeoutMs = 60000 + sizeMiB * 10000;
    bool lossRuleSet = true;
    for (int r = 0; r < runs; ++r) {
        for (size_t c = 0; c < columns.size(); ++c) {
            lossRuleSet = SetLoss(side, columns[c].lossPercent) && lossRuleSet;
            for (size_t s = 0; s < servers.size(); ++s) {
                const QString target = out.filePath("fetched.bin");
                const QStringList command = ClientCommand(client, servers[s].address,
                                                          columns[c].Image(), target, columns[c]);
                if (!ready[s] || command.isEmpty()) continue;
                QFile::remove(target);
                QElapsedTimer timer;
                timer.start();
                const int code =
                    bench::Run(side.Wrap(Pinned(kClientCpu, command)),
                               columns[c].lossPercent ? kLossyRunTimeoutMs : timeoutMs);
                const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
                if (code != 0 ||
                    Digest(target) != (columns[c].lossPercent ? expectedLossy : expected)) {
                    std::fprintf(stderr, "%s, %s: fetch failed (exit %d)\n",
                                 qPrintable(servers[s].label), qPrintable(columns[c].Label()),
                                 code);
                    continue;
                }
                seconds[s][c].push_back(elapsed);
            }
        }
    }
    SetLoss(side, 0);
    for (auto& process : processes) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }

    std::printf(
        "TFTP fetch of a %d MiB image across a veth pair with %s; client on CPU %d, servers on "
        "CPU %d;\nmedian of %d interleaved runs in MiB/s; x = MiB/s / MiB/s of the fastest "
        "peer; \"ls\" = windowsize not acknowledged, the fetch ran in lock-step;\n"
        "\"loss\" columns: a %d MiB image, that share of the datagrams from the server's transfer "
        "port dropped\nat random (nftables on the client's input), each run cut off after %d s; "
        "\"k/%d\" = only k runs intact\n",
        sizeMiB, qPrintable(client), kClientCpu, kServerCpu, runs, kLossyImageMiB,
        kLossyRunTimeoutMs / 1000, runs);
    if (!lossRuleSet)
        std::printf("(the loss rule could not be set: the loss columns ran without loss)\n");
    std::printf("%-10s", "server");
    for (const Column& column : columns) std::printf(" | %-19s", qPrintable(column.Label()));
    std::printf("\n");
    auto megabytes = [&](const Column& column) {
        return column.lossPercent ? kLossyImageMiB : sizeMiB;
    };
    std::vector<double> fastestPeer(columns.size(), -1);
    for (size_t c = 0; c < columns.size(); ++c)
        for (size_t s = 1; s < servers.size(); ++s)
            if (!seconds[s][c].empty())
                fastestPeer[c] =
                    std::max(fastestPeer[c], megabytes(columns[c]) / bench::Median(seconds[s][c]));
    for (size_t s = 0; s < servers.size(); ++s) {
        std::printf("%-10s", qPrintable(servers[s].label));
        for (size_t c = 0; c < columns.size(); ++c) {
            const int intact = static_cast<int>(seconds[s][c].size());
            if (intact == 0) {
                std::printf(" | %-19s", !ready[s] ? "not running"
                                        : columns[c].lossPercent
                                            ? qPrintable(QStringLiteral("0/%1 intact").arg(runs))
                                            : "failed");
                continue;
            }
            const double speed = megabytes(columns[c]) / bench::Median(seconds[s][c]);
            const bool lockStep = columns[c].windowSize && granted[s][c] == 1;
            QString marks = lockStep ? QStringLiteral("ls") : QString();
            if (intact < runs)
                marks +=
                    QStringLiteral("%1%2/%3").arg(marks.isEmpty() ? "" : " ").arg(intact).arg(runs);
            // A lossy link brings the peers below 1 MiB/s: two decimals keep them apart.
            std::printf(" | %6.*f %5.2fx %-5s", columns[c].lossPercent ? 2 : 1, speed,
                        fastestPeer[c] > 0 ? speed / fastestPeer[c] : 0.0, qPrintable(marks));
        }
        std::printf("\n");
    }
    for (size_t s = 0; s < servers.size(); ++s)
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c].windowSize && granted[s][c] < 0 && ready[s])
                std::printf("(%s: the windowsize probe with %s failed)\n",
                            qPrintable(servers[s].label), qPrintable(columns[c].Label()));
    const int rounds = 20000;
    for (int size : {516, 1472}) {
        const double us = PingPongMicroseconds(side, servers[0].address, size, rounds);
        if (us <= 0) continue;
        const double mibPerSecond = (size - 4) / us * 1e6 / 1048576.0;
        std::printf(
            "lock-step limit of the link, %d-byte blocks: %.1f us per round trip = "
            "%.1f MiB/s\n",
            size - 4, us, mibPerSecond);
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
    if (!bench::EnterOwnNetNamespace(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    int sizeMiB = 32, runs = 3;
    QString client = "atftp";
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--size") sizeMiB = std::max(1, args[i + 1].toInt());
        if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
        if (args[i] == "--client") client = args[i + 1];
    }
    return Benchmark(QCoreApplication::applicationFilePath(), sizeMiB, runs, client);
}

// Times simulated modules fetching a 4 MiB image from Tessaly's TFTP server: one module alone,
// then a fleet of them at once, each time as `tessaly-cli upgrade --all` finds and upgrades them.
// The server runs in a network namespace of the benchmark's own and the modules (one tessaly-modsim
// process, each module on an address of its own) in a second one behind a veth pair. A module whose
// read request is not answered repeats it every second, as a loader would, so a server that serves
// one session at a time makes the fleet queue. What starts the fetches is one plan (kPlan below).
//
//   tessaly-bench-fleet [--modules N] [--size MiB] [--runs N]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/BenchProcess.h"

namespace {

constexpr char kServerAddress[] = "10.78.0.1";
constexpr uint32_t kFirstModule = 100;  // 10.78.0.100 and up

QString ModuleAddress(int k) { return QStringLiteral("10.78.0.%1").arg(kFirstModule + k); }

struct Fleet {
    int modules = 1;
    QString image;  // full path on the server side
};

// What runs where: the server for the whole measurement (server side), the modules (module
// side), and the driver that starts the fetches (server side), whose end is the fleet's end.
// An empty server or driver is none; without a driver the modules' process ends the fleet.
struct Plan {
    QStringList server;
    QStringList modules;
    QStringList driver;
};

QStringList ModuleCommand(const Fleet& fleet) {
    return {TESSALY_MODSIM, "--count",        QString::number(fleet.modules),
            "--ip",         ModuleAddress(0), "--tftp-timeout-ms",
            "1000",         "--tftp-retries", "600"};
}

// Every module fetches on its own, straight from `tessaly-cli serve` (one session at a time).
[[maybe_unused]] Plan DirectFetches(const Fleet& fleet) {
    return {{TESSALY_CLI, "serve", "--host", kServerAddress, "--image", fleet.image},
            ModuleCommand(fleet) + QStringList{"--no-search", "--no-upgrade", "--fetch-from",
                                               kServerAddress, "--fetch-file",
                                               QFileInfo(fleet.image).fileName()},
            {}};
}

// The command line upgrades the whole fleet: it finds the modules, sends each the upgrade
// request and serves them, 16 at a time.
Plan CliUpgrade(const Fleet& fleet) {
    return {{},
            ModuleCommand(fleet),
            {TESSALY_CLI, "upgrade", "--all", "--parallel", "16", "--host", kServerAddress,
             "--image", fleet.image}};
}

constexpr auto kPlan = CliUpgrade;

struct Outcome {
    double seconds = -1;
    int fetched = 0;
};

std::unique_ptr<QProcess> Start(const QStringList& argv, const QString& workDir) {
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(workDir);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(argv.first(), argv.mid(1));
    process->waitForStarted(5000);
    return process;
}

void Stop(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning) return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(1000);
    }
}

bool ServerListening() {
    QByteArray out;
    return bench::Run({"ss", "-Hlun", "sport", "=", ":69"}, 3000, &out) == 0 && !out.isEmpty();
}

Outcome RunFleet(const tessaly::test::PeerNamespace& side, const Fleet& fleet,
                 const QString& workDir, int timeoutMs) {
    const Plan plan = kPlan(fleet);
    Outcome outcome;
    QByteArray modulesOutput;
    std::unique_ptr<QProcess> server;
    if (!plan.server.isEmpty()) {
        server = Start(bench::Pinned(bench::kServerCpu, plan.server), workDir);
        for (int i = 0; i < 50 && !ServerListening(); ++i) QThread::msleep(100);
    }
    QElapsedTimer timer;
    timer.start();
    auto modules = Start(side.Wrap(bench::Pinned(bench::kClientCpu, plan.modules)), workDir);
    std::unique_ptr<QProcess> driver;
    if (!plan.driver.isEmpty()) {
        // The driver's search must find the modules listening; the clock starts with it.
        QByteArray early;
        while (!early.contains("listening for upgrade requests") && modules->waitForReadyRead(5000))
            early += modules->readAllStandardOutput();
        modulesOutput = early;
        timer.restart();
        driver = Start(bench::Pinned(bench::kServerCpu, plan.driver), workDir);
    }
    QProcess* last = driver ? driver.get() : modules.get();
    if (last->waitForFinished(timeoutMs))
        outcome.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    Stop(driver.get());
    Stop(modules.get());
    Stop(server.get());
    const QByteArray output = modulesOutput + modules->readAllStandardOutput();
    outcome.fetched = static_cast<int>(output.count(": fetched \""));
    if (outcome.fetched < fleet.modules) {
        std::fprintf(stderr, "%d of %d modules fetched the image:\n%s%s", outcome.fetched,
                     fleet.modules, output.constData(),
                     modules->readAllStandardError().constData());
    }
    return outcome;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

int Benchmark(int modules, int sizeMiB, int runs) {
    QStringList moduleCidrs;
    for (int k = 0; k < modules; ++k) moduleCidrs << ModuleAddress(k) + "/24";
    const tessaly::test::PeerNamespace side(
        bench::ClientSide({QString(kServerAddress) + "/24"}, moduleCidrs));
    if (!side.ok()) {
        std::fprintf(stderr, "cannot set up the namespaces: %s\n", qPrintable(side.error()));
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    Fleet fleet;
    fleet.image = dir.filePath("fleet.bin");
    {
        QFile f(fleet.image);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QRandomGenerator random(7);
        QByteArray chunk(1 << 20, '\0');
        for (int i = 0; i < sizeMiB; ++i) {
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }

    // Lock-step over this link moves about 1 MiB/s at worst: room for every module in turn.
    const int timeoutMs = 30000 + modules * sizeMiB * 3000;
    std::vector<double> alone, together;
    int aloneFetched = 0, togetherFetched = 0;
    for (int r = 0; r < runs; ++r) {
        fleet.modules = 1;
        const Outcome one = RunFleet(side, fleet, dir.path(), 30000 + sizeMiB * 3000);
        fleet.modules = modules;
        const Outcome all = RunFleet(side, fleet, dir.path(), timeoutMs);
        if (one.seconds > 0 && one.fetched == 1) alone.push_back(one.seconds);
        if (all.seconds > 0) together.push_back(all.seconds);
        aloneFetched += one.fetched;
        togetherFetched += all.fetched;
    }

    std::printf(
        "Fleet upgrade: %d MiB image, tessaly-cli upgrade --all --parallel 16 across a veth "
        "pair (search and 1 s closing wait included), median of %d runs\n",
        sizeMiB, runs);
    if (alone.empty())
        std::printf("  1 module alone:       failed\n");
    else
        std::printf("  1 module alone:       %7.2f s  %6.1f MiB/s\n", Median(alone),
                    sizeMiB / Median(alone));
    if (together.empty())
        std::printf("  %2d modules at once:   did not finish (%d of %d fetches done)\n", modules,
                    togetherFetched, modules * runs);
    else
        std::printf(
            "  %2d modules at once:   %7.2f s  %6.1f MiB/s in all, %.1fx the time of one; "
            "%d of %d fetches done\n",
            modules, Median(together), modules * sizeMiB / Median(together),
            alone.empty() ? 0.0 : Median(together) / Median(alone), togetherFetched,
            modules * runs);
    return aloneFetched == runs && togetherFetched == modules * runs ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::EnterOwnNetNamespace(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    int modules = 32, sizeMiB = 4, runs = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--modules") modules = std::clamp(args[i + 1].toInt(), 1, 150);
        if (args[i] == "--size") sizeMiB = std::max(1, args[i + 1].toInt());
        if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
    }
    return Benchmark(modules, sizeMiB, runs);
}

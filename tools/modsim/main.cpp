// tessaly-modsim: simulated network modules for demos, tests and benchmarks.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <memory>

#include "tools/modsim/ModuleBoot.h"
#include "tools/modsim/ModuleConfig.h"
#include "tools/modsim/SearchResponder.h"
#include "tools/modsim/UpgradeListener.h"

namespace {
// Self-pipe: the handler only writes one byte, and a QSocketNotifier on the read end turns that
// byte into a quit inside the event loop.
int signalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(signalPipe[1], &byte, 1);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    modsim::SimulatorOptions options;
    QString error;
    // Exit codes: 2 for bad arguments, 1 when a socket fails to start, 0 after help or version.
    if (!modsim::ParseOptions(app.arguments().mid(1), &options, &error)) {
        err << "tessaly-modsim: " << error << Qt::endl;
        return 2;
    }
    if (options.help) {
        out << modsim::UsageText();
        return 0;
    }
    if (options.version) {
        out << "tessaly-modsim " << TESSALY_VERSION << Qt::endl;
        return 0;
    }

    std::unique_ptr<modsim::SearchResponder> responder;
    std::unique_ptr<modsim::UpgradeListener> listener;
    if (options.answerSearch) {
        responder = std::make_unique<modsim::SearchResponder>(options, out);
        if (!responder->Start()) return 1;
    }
    if (options.listenForUpgrade) {
        listener =
            std::make_unique<modsim::UpgradeListener>(options.bindAddress, out, options.fetch);
        if (!listener->Start()) return 1;
        // A per-module callback is installed only when there are several modules or a faulty one
        // is named; otherwise every request runs with options.fetch under "upgrade".
        if (options.modules.size() > 1 || options.faultyModule > 0) {
            // Captures options by reference, which is sound because options is declared before
            // listener and so outlives it.
            listener->SetModuleFetch([&options](const platform::MacAddress& mac, QString* prefix) {
                for (size_t k = 0; k < options.modules.size(); ++k) {
                    if (options.modules[k].mac != mac) continue;
                    // The prefix gets a 1-based index only with several modules: a MAC matching
                    // modules[1] logs as "upgrade 2".
                    if (options.modules.size() > 1) *prefix = QStringLiteral("upgrade %1").arg(k + 1);
                    return modsim::UpgradeFetchOf(options, k);
                }
                return options.fetch;  // a MAC of none of these modules: as asked
            });
        }
    }

    if (options.boot.enabled) {
        // A module that only boots ends with its boot: 0 when the image arrived.
        const bool bootOnly = !options.answerSearch && !options.listenForUpgrade;
        // The callback ends the event loop only in boot-only mode; otherwise the boot's result
        // does not end the program.
        modsim::StartBoot(options.boot, options.fetch, out, [bootOnly](bool ok) {
            if (bootOnly) QCoreApplication::exit(ok ? 0 : 1);
        });
    }

    if (options.direct.server != 0) {
        // The counters are shared by every fetch callback. With three modules, the third fetch to
        // finish brings remaining to 0 and exits with 1 if any fetch failed, or 0 if all
        // succeeded.
        auto remaining = std::make_shared<int>(static_cast<int>(options.modules.size()));
        auto failed = std::make_shared<int>(0);
        const bool several = options.modules.size() > 1;
        for (size_t k = 0; k < options.modules.size(); ++k) {
            modsim::FetchBehaviour behaviour = modsim::UpgradeFetchOf(options, k);
            if (options.direct.fromModuleAddresses)
                behaviour.sourceAddress = options.modules[k].address;
            const QString prefix =
                several ? QStringLiteral("fetch %1").arg(k + 1) : QStringLiteral("fetch");
            modsim::StartFetch(prefix, options.direct.server, options.direct.file, behaviour, out,
                               [remaining, failed](bool ok) {
                                   if (!ok) ++*failed;
                                   if (--*remaining == 0) QCoreApplication::exit(*failed ? 1 : 0);
                               });
        }
    }

    // SIGTERM and SIGINT end the event loop, so sockets close cleanly.
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
        // The notifier is parented to app, so it is deleted together with the application.
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    return app.exec();
}

/*
 * Runs the serve command: a TFTP server for one image, optionally with a DHCP server whose leases
 * are loaded from and saved back to a file. Checks come first, then DHCP setup, then the event
 * loop wiring, then the TFTP start. The loop ends on an interrupt or after the requested number of
 * deliveries, after which the servers stop and the leases are saved. Progress goes to a single
 * bar, or to one row per client when more than one session may run at once, and log text follows
 * the same choice.
 */
#include "tools/cli/ServeCommand.h"

#include <QEventLoop>
#include <QFileInfo>

#include "platform/InterfaceAddresses.h"
#include "platform/NetAddress.h"
#include "platform/StateFolder.h"
#include "tools/cli/Console.h"
#include "tools/cli/ConsoleLogLines.h"
#include "tools/cli/FleetDisplay.h"
#include "tools/cli/HostChecks.h"
#include "tools/cli/ProgressDisplay.h"
#include "tools/cli/SignalWatcher.h"
#include "upgrade/BootServers.h"
#include "upgrade/UpgradeSettings.h"
#include "upgrade/dhcp/DhcpReply.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseFile.h"
#include "upgrade/dhcp/LeaseTable.h"
#include "upgrade/history/TransferRecorder.h"

namespace cli {
namespace {}  // namespace

// Each field takes the command-line value when given and the upgrade window's default otherwise;
// the server address always comes from the defaults.
DhcpSettings SettingsFor(const ServeOptions& options, uint32_t hostAddress,
                         const QString& gatewayText) {
    const DhcpSettings defaults = upgrade_settings::DefaultIpPanel(hostAddress, gatewayText);
    return {.start = options.poolStart.value_or(defaults.start),
            // .255 is the broadcast address of the /24 that the default mask hands out.
            .end = options.poolEnd.value_or((defaults.end & 0xFFFFFF00u) | 254u),
            .gateway = options.gateway.value_or(defaults.gateway),
            .mask = options.mask.value_or(defaults.mask),
            .dns = options.dns.value_or(defaults.dns),
            .server = defaults.server};
}

int ServeCommand(const ServeOptions& options, Console& console, SignalWatcher& interrupts) {
    if (const QString why = CheckHostAndImage(options.host, options.image); !why.isEmpty()) {
        console.Error(QStringLiteral("serve: ") + why);
        return kExitFailure;
    }
    const QFileInfo image(options.image);
    const QString imageFile = image.fileName();

    // With more than one concurrent session, transfers overlap, so progress and log lines go to
    // the per-client display instead of the single bar.
    const bool several = options.sessions > 1;
    ProgressDisplay progress([&console](const QByteArray& bytes) { console.Out(bytes); },
                             console.OutIsTerminal());
    FleetDisplay sessions([&console](const QByteArray& bytes) { console.Out(bytes); },
                          console.OutIsTerminal());
    auto log = [&](const QString& text) {
        if (several)
            sessions.PrintLine(LogLinesForConsole(text));
        else
            progress.PrintLine(LogLinesForConsole(text));
    };

    LeaseTable leases;
    DhcpServer dhcp(leases);
    BootServers servers;
    servers.SetImageFile(imageFile);
    QObject::connect(&servers, &BootServers::logAppended, &servers, log);

    if (options.dhcp) {
        // The image name is checked as a boot file name only in DHCP mode, where dhcp.Start is
        // given it.
        if (const QString why = ValidateBootFileName(imageFile); !why.isEmpty()) {
            console.Error(QStringLiteral("serve: ") + why);
            return kExitFailure;
        }
        // No file is an empty start; one that cannot be read is not replaced by an empty list.
        platform::MakeStateFolder();
        const LeaseFileResult loaded = LoadLeases(leases, options.leases);
        if (!loaded.ok && !loaded.missing) {
            console.Error(QStringLiteral("serve: the lease file %1").arg(loaded.reason));
            return kExitFailure;
        }
        // Rows that did not parse as leases are skipped rather than failing the start, and their
        // count is reported.
        if (loaded.leftOut > 0)
            console.Error(QStringLiteral("serve: %1 row(s) of %2 are no lease and were left out")
                              .arg(loaded.leftOut)
                              .arg(options.leases));
        uint32_t host = 0;
        platform::ParseIPv4(options.host, &host);
        const DhcpSettings s =
            SettingsFor(options, host, platform::GatewayForAddress(options.host));
        // The DHCP socket opens before the server gets its settings, and a refusal from dhcp.Start
        // stops the command with its reason.
        if (!servers.StartDhcp(dhcp, options.host)) {
            console.Error(QStringLiteral("serve: ") + servers.DhcpStartFailure());
            return kExitFailure;
        }
        const QString refused = dhcp.Start(s, options.host, imageFile);
        if (!refused.isEmpty()) {
            console.Error(QStringLiteral("serve: ") + refused);
            return kExitFailure;
        }
        using platform::FormatIPv4;
        console.Out(
            QStringLiteral(
                "Pool %1 - %2, server %3, gateway %4, mask %5, DNS %6, %7 lease(s) from %8\n")
                .arg(FormatIPv4(s.start), FormatIPv4(s.end), FormatIPv4(s.server),
                     FormatIPv4(s.gateway), FormatIPv4(s.mask), FormatIPv4(s.dns))
                .arg(leases.Count())
                .arg(options.leases));
    }

    QEventLoop loop;
    int completed = 0;
    if (several) {
        // One progress line per client while its session runs.
        QObject::connect(&servers, &BootServers::sessionOpened, &loop,
                         [&](int, const QString& client) { sessions.AddRow(client, client); });
        QObject::connect(&servers, &BootServers::sessionProgress, &loop,
                         [&](int session, int pos, int max) {
                             sessions.SetProgress(servers.SessionClient(session), pos, max);
                         });
        QObject::connect(
            &servers, &BootServers::sessionEndedFor, &loop,
            [&](int, const QString& client, TftpSessionEnd) { sessions.RemoveRow(client); });
    } else {
        QObject::connect(&servers, &BootServers::progressRangeChanged, &loop,
                         [&](int max) { progress.SetRange(max); });
        QObject::connect(&servers, &BootServers::progressChanged, &loop,
                         [&](int pos) { progress.SetPosition(pos); });
    }
    QObject::connect(&servers, &BootServers::fetchNotCounted, &loop, [&] { progress.Finish(); });
    QObject::connect(&servers, &BootServers::imageDelivered, &loop, [&] {
        progress.Finish();
        ++completed;
        // A count of 0 or less serves without limit. Otherwise the delivery that reaches the count
        // asks the servers to stop, which ends the loop through stoppedLater.
        if (options.count > 0 && completed >= options.count) servers.StopLater();
    });
    QObject::connect(&servers, &BootServers::stoppedLater, &loop, [&] { loop.exit(kExitOk); });
    // An interrupt is a normal way to end serving, so it exits with kExitOk and the leases are
    // still saved below.
    QObject::connect(&interrupts, &SignalWatcher::interrupted, &loop, [&](int) {
        progress.Finish();
        sessions.Finish();
        loop.exit(kExitOk);
    });

    // TFTP starts only after every handler is connected. It serves from the image's folder and
    // passes options.sessions on.
    if (!servers.StartTftp(options.host, image.absolutePath(), options.sessions)) {
        console.Error(
            QStringLiteral("serve: Failed to create TFTP socket! %1").arg(servers.TftpError()));
        servers.StopDhcp();
        return kExitFailure;
    }
    // The recorder is tied to the TFTP server and names clients through the lease table for the
    // upgrade history.
    new TransferRecorder(*servers.Tftp(), options.image, log, LeaseLookup(leases));

    int result = loop.exec();
    servers.Stop();
    if (options.dhcp) {
        // A failed save turns an otherwise successful run into a failure exit; it happens after
        // the servers have stopped.
        const LeaseFileResult saved = SaveLeases(leases, options.leases);
        if (!saved.ok) {
            console.Error(QStringLiteral("serve: %1 %2")
                              .arg(QString::fromLatin1(kLeaseSaveFailedMessage), saved.reason));
            result = kExitFailure;
        }
    }
    console.Out(QStringLiteral("%1 transfer(s) completed.\n").arg(completed));
    return result;
}

}  // namespace cli

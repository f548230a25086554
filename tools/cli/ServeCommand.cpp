#include "tools/cli/ServeCommand.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "platform/InterfaceAddresses.h"
#include "platform/NetAddress.h"
#include "tools/cli/Console.h"
#include "tools/cli/FleetDisplay.h"
#include "tools/cli/HostChecks.h"
#include "tools/cli/ProgressDisplay.h"
#include "tools/cli/SignalWatcher.h"
#include "tools/cli/TransferWatch.h"
#include "upgrade/UpgradeSettings.h"
#include "upgrade/dhcp/DhcpHost.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/dhcp/DhcpReply.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/IcmpProbe.h"
#include "upgrade/dhcp/LeaseFile.h"
#include "upgrade/dhcp/LeaseTable.h"
#include "upgrade/history/TransferRecorder.h"
#include "upgrade/tftp/TftpHost.h"

namespace cli {
namespace {

// The ICMP probe, telling once why it cannot test addresses (it then counts them as free).
class ReportingProbe : public AddressProbe {
public:
    explicit ReportingProbe(Console& console) : m_console(console) {}
    bool IsAddressInUse(uint32_t address) override {
        const bool inUse = m_probe.IsAddressInUse(address);
        if (!m_probe.LastError().isEmpty() && !m_told) {
            m_told = true;
            m_console.Error(QStringLiteral("serve: ") +
                            UncheckedAddressesMessage(m_probe.LastError()));
        }
        return inUse;
    }

private:
    Console& m_console;
    IcmpProbe m_probe;
    bool m_told = false;
};

constexpr int kDeferredStopMs = 1000;

}  // namespace

DhcpSettings SettingsFor(const ServeOptions& options, uint32_t hostAddress,
                         const QString& gatewayText) {
    const DhcpSettings defaults = upgrade_settings::DefaultIpPanel(hostAddress, gatewayText);
    return {.start = options.poolStart.value_or(defaults.start),
            .end = options.poolEnd.value_or(defaults.end),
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
    ReportingProbe probe(console);
    DhcpServer dhcp(leases, probe);
    DhcpHost dhcpHost(dhcp, log);

    if (options.dhcp) {
        if (const QString why = ValidateBootFileName(imageFile); !why.isEmpty()) {
            console.Error(QStringLiteral("serve: ") + why);
            return kExitFailure;
        }
        // No file is an empty start; one that cannot be read is not replaced by an empty list.
        const LeaseFileResult loaded = LoadLeases(leases, options.leases);
        if (!loaded.ok && !loaded.missing) {
            console.Error(QStringLiteral("serve: the lease file %1").arg(loaded.reason));
            return kExitFailure;
        }
        uint32_t host = 0;
        platform::ParseIPv4(options.host, &host);
        const DhcpSettings s = SettingsFor(options, host, platform::GatewayForAddress(options.host));
        if (!dhcpHost.Open(options.host, dhcp::kServerPort)) {
            console.Error(QStringLiteral("serve: DHCP server @ %1 did not start: %2")
                              .arg(options.host, dhcpHost.LastError()));
            return kExitFailure;
        }
        log(QStringLiteral("DHCP server @ %1 is running on UDP port 67 successfully.\r\n")
                .arg(options.host));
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
                .arg(leases.RowCount())
                .arg(options.leases));
    }

    TftpHost tftp;
    tftp.SetSessionLimit(options.sessions);
    QEventLoop loop;
    int completed = 0;
    QTimer deferredStop;
    deferredStop.setSingleShot(true);

    QObject::connect(&tftp, &TftpHost::logAppended, &loop, log);
    if (several) {
        // One progress line per client while its session runs.
        QObject::connect(&tftp, &TftpHost::sessionOpened, &loop,
                         [&](int, const QString& client) { sessions.AddRow(client, client); });
        QObject::connect(&tftp, &TftpHost::sessionProgress, &loop, [&](int session, int pos, int max) {
            sessions.SetProgress(tftp.SessionClient(session), pos, max);
        });
        QObject::connect(&tftp, &TftpHost::sessionEndedFor, &loop,
                         [&](int, const QString& client, TftpSessionEnd) { sessions.RemoveRow(client); });
    } else {
        QObject::connect(&tftp, &TftpHost::progressRangeChanged, &loop,
                         [&](int max) { progress.SetRange(max); });
        QObject::connect(&tftp, &TftpHost::progressChanged, &loop,
                         [&](int pos) { progress.SetPosition(pos); });
    }
    QObject::connect(&tftp, &TftpHost::transferFinished, &loop, [&] {
        progress.Finish();
        ++completed;
        if (options.count > 0 && completed >= options.count) deferredStop.start(kDeferredStopMs);
    });
    QObject::connect(&deferredStop, &QTimer::timeout, &loop, [&] { loop.exit(kExitOk); });
    QObject::connect(&interrupts, &SignalWatcher::interrupted, &loop, [&](int) {
        progress.Finish();
        sessions.Finish();
        loop.exit(kExitOk);
    });

    if (!tftp.Start(options.host, image.absolutePath())) {
        console.Error(
            QStringLiteral("serve: Failed to create TFTP socket! %1").arg(tftp.LastError()));
        if (dhcpHost.IsOpen()) {
            dhcpHost.Close();
            log(QStringLiteral("DFCP server stoped.\r\n"));
        }
        return kExitFailure;
    }
    new TransferRecorder(tftp, options.image, log, LeaseLookup(leases));

    int result = loop.exec();
    tftp.Stop();
    if (dhcpHost.IsOpen()) {
        dhcpHost.Close();
        log(QStringLiteral("DHCP server stoped.\r\n"));
    }
    if (options.dhcp) {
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

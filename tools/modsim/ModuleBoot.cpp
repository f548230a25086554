/*
 * Runs a simulated module's TFTP fetch, or for a network boot a DHCP or BOOTP lease followed by
 * the fetch of its boot file, on a detached worker thread. Each finished log line and the done
 * callback are then handed to the event loop's thread by a queued call. StartFetch goes straight
 * to the fetch. StartBoot first asks for a lease, once or until one arrives, and then fetches the
 * boot file the lease names. The shared QTextStream is written only from the loop thread, and it
 * must outlive the worker.
 */
#include "tools/modsim/ModuleBoot.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <thread>

#include "platform/NetAddress.h"
#include "platform/PrintableText.h"
#include "platform/UdpSocket.h"
#include "tools/modsim/ModuleDhcpClient.h"
#include "tools/modsim/ModuleTftpClient.h"

namespace modsim {

namespace {

// Names come from the network: anything unprintable is shown as an escape.
QString Printable(const QByteArray& bytes) {
    return platform::PrintableText(QString::fromLatin1(bytes), platform::TextFor::AsciiEscaped);
}

// Runs on the event loop's thread: the log stream belongs to it.
void OnLoopThread(std::function<void()> work) {
    // Posting to the application object with a queued connection makes the work run later on that
    // object's thread, whichever thread calls this; a QCoreApplication must exist.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Copies the behaviour's settings field by field; the fetch switch is not carried into the TFTP
// options.
TftpFetchOptions FetchOptions(uint32_t server, const QByteArray& file, const FetchBehaviour& b) {
    TftpFetchOptions options;
    options.server = server;
    options.fileName = file;
    options.loseBlocks = b.loseBlocks;
    options.reorderBlocks = b.reorderBlocks;
    options.lossPercent = b.lossPercent;
    options.vanishAfterBlocks = b.vanishAfterBlocks;
    options.timeoutMs = b.timeoutMs;
    options.maxRetries = b.maxRetries;
    options.blockSize = b.blockSize;
    options.windowSize = b.windowSize;
    options.sourceAddress = b.sourceAddress;
    return options;
}

QString FetchLine(const QString& prefix, uint32_t server, const QByteArray& file,
                  const FetchBehaviour& b, const TftpFetchResult& r) {
    const QString what = QStringLiteral("%1: fetch of \"%2\" from %3")
                             .arg(prefix, Printable(file), platform::FormatIPv4(server));
    if (!r.ok)
        return QStringLiteral("%1 failed after %2 bytes: %3").arg(what).arg(r.size).arg(r.error);
    return QStringLiteral("%1: fetched \"%2\" from %3: %4 bytes in %5 blocks, sha256 %6")
               .arg(prefix, Printable(file), platform::FormatIPv4(server))
               .arg(r.size)
               .arg(r.blocks)
               .arg(QString::fromLatin1(r.sha256Hex)) +
           (b.blockSize > 0 || b.windowSize > 0
                ? QStringLiteral(" (blksize %1, windowsize %2)").arg(r.blockSize).arg(r.windowSize)
                : QString());
}

}  // namespace

void StartFetch(const QString& prefix, uint32_t server, const QByteArray& file,
                const FetchBehaviour& behaviour, QTextStream& log, std::function<void(bool)> done) {
    // Everything is captured by copy except the log, which is captured by reference. The caller's
    // stream must therefore still exist when the queued write runs, because the thread is detached
    // and nothing waits for it.
    std::thread([=, &log] {
        const TftpFetchResult result = FetchByTftp(FetchOptions(server, file, behaviour));
        const QString line = FetchLine(prefix, server, file, behaviour, result);
        OnLoopThread([&log, line, done, ok = result.ok] {
            log << line << Qt::endl;
            // done may be empty here, since it defaults to {}; StartBoot calls its own done
            // without this test.
            if (done) done(ok);
        });
    }).detach();
}

void StartBoot(const BootOptions& boot, const FetchBehaviour& behaviour, QTextStream& log,
               std::function<void(bool)> done) {
    std::thread([=, &log] {
        DhcpBootOptions options;
        options.interfaceName = boot.interfaceName;
        options.mac = boot.mac;
        options.bootp = boot.bootp;
        DhcpBootResult lease;
        // With retryForever the request repeats until a lease arrives, logging each failure;
        // otherwise it runs once.
        do {
            lease = BootByDhcp(options);
            if (!lease.ok) {
                const QString line = QStringLiteral("boot: %1").arg(lease.error);
                OnLoopThread([&log, line] { log << line << Qt::endl; });
            }
        } while (!lease.ok && boot.retryForever);
        if (!lease.ok) {
            OnLoopThread([done] { done(false); });
            return;
        }
        // The boot file is fetched from the boot server the lease names, or from the DHCP server
        // identifier when that is 0.
        const uint32_t server = lease.bootServer ? lease.bootServer : lease.serverId;
        const QString leaseLine =
            QStringLiteral(
                "boot: %1 gave %2 mask %3 router %4 dns %5 lease %6 s, server %7, boot file \"%8\"")
                .arg(boot.bootp ? QStringLiteral("BOOTP") : QStringLiteral("DHCP"),
                     platform::FormatIPv4(lease.address), platform::FormatIPv4(lease.mask),
                     platform::FormatIPv4(lease.router), platform::FormatIPv4(lease.dns))
                .arg(lease.leaseSeconds)
                .arg(platform::FormatIPv4(server), Printable(lease.bootFile));
        const TftpFetchResult result = FetchByTftp(FetchOptions(server, lease.bootFile, behaviour));
        const QString fetchLine =
            FetchLine(QStringLiteral("boot"), server, lease.bootFile, behaviour, result);
        OnLoopThread([&log, leaseLine, fetchLine, done, ok = result.ok] {
            log << leaseLine << Qt::endl << fetchLine << Qt::endl;
            done(ok);
        });
    }).detach();
}

}  // namespace modsim

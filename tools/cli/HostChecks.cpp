/*
 * Pre-flight checks for the command line, each returning an empty string on success or a readable
 * reason that callers prefix and stop on. The host address must belong to a local interface. The
 * image must exist, be a regular file, pass the TFTP serving rules and open for reading. The TFTP
 * request port must be bindable on the host address.
 */
#include "tools/cli/HostChecks.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/InterfaceAddresses.h"
#include "platform/UdpSocket.h"
#include "upgrade/tftp/TftpProtocol.h"
#include "upgrade/tftp/TftpServedFile.h"

namespace cli {

QString CheckHostAddress(const QString& address) {
    if (platform::InterfaceOwning(address)) return {};
    QStringList own;
    for (const platform::InterfaceAddress& a : platform::LocalIPv4Addresses())
        own << QStringLiteral("%1 (%2)").arg(a.address, a.interfaceName);
    return QStringLiteral("%1 is not an address of this PC; its addresses are: %2")
        .arg(address, own.isEmpty() ? QStringLiteral("none") : own.join(QStringLiteral(", ")));
}

std::optional<platform::InterfaceAddress> DefaultHostAddress() {
    for (const platform::InterfaceAddress& a : platform::LocalIPv4Addresses())
        if (!a.loopback) return a;
    return std::nullopt;
}

QString CheckImage(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("File is not found! (%1)").arg(path);
    if (!info.isFile()) return QStringLiteral("%1 is not a file").arg(path);
    if (QString why = tftp::WhyNotServed(path); !why.isEmpty()) return why;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
    return {};
}

QString CheckTftpPort(const QString& address) {
    platform::UdpSocket probe;
    // The probe socket lives only for this call, so success shows only that the port could be
    // bound at this moment.
    if (probe.Create(address, tftp::kRequestPort)) return {};
    return QStringLiteral("Failed to create TFTP socket! %1").arg(probe.LastError());
}

QString CheckHostAndImage(const QString& address, const QString& imagePath) {
    if (QString why = CheckHostAddress(address); !why.isEmpty()) return why;
    return CheckImage(imagePath);
}

}  // namespace cli

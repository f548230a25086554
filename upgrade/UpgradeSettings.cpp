/*
 * Derives the IP panel's defaults from the host address and the gateway text, and checks, joins
 * and splits the image path kept as a folder and a file name.
 */
#include "upgrade/UpgradeSettings.h"

#include <QFile>
#include <QFileInfo>

#include "platform/NetAddress.h"

namespace upgrade_settings {

DhcpSettings DefaultIpPanel(uint32_t hostAddress, const QString& gatewayText) {
    uint32_t gateway = 0;
    if (!platform::ParseIPv4(gatewayText, &gateway)) gateway = 0;
    return {.start = hostAddress + 1,
            .end = (hostAddress & 0xFFFFFF00u) + 255,
            .gateway = gateway,
            .mask = kDefaultMask,
            .dns = kDefaultDns,
            .server = hostAddress};
}

QString WhyImageUnreadable(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("No such file or directory");
    if (info.isDir()) return QStringLiteral("it is a folder, not a file");
    // A FIFO or a device is never opened: an open could wait for ever.
    if (!info.isFile()) return QStringLiteral("it is not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    return {};
}

QString JoinImagePath(const QString& folder, const QString& file) {
    QString path = folder + QLatin1Char('/') + file;
    // A single replace leaves "//" from a run of three slashes, so the loop repeats until no
    // double slash is left.
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

QString ImageFolderOf(const QString& fullPath) {
    const qsizetype last = fullPath.lastIndexOf(QLatin1Char('/'));
    if (last < 0) return {};
    // When the only slash is the first one, it is kept: "/fw.bin" gives "/", while "/img/fw.bin"
    // gives "/img".
    if (last == fullPath.indexOf(QLatin1Char('/'))) return fullPath.left(last + 1);
    return fullPath.left(last);
}

}  // namespace upgrade_settings

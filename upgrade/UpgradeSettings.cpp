#include "upgrade/UpgradeSettings.h"

#include "platform/UdpSocket.h"

namespace upgrade_settings {

IpPanelValues DefaultIpPanel(uint32_t hostAddress, const QString& gatewayText) {
    IpPanelValues values;
    values.server = hostAddress;
    values.start = hostAddress + 1;
    values.end = (hostAddress & 0xFFFFFF00u) + 255;
    values.mask = kDefaultMask;
    values.dns = kDefaultDns;
    if (!platform::ParseIPv4(gatewayText, &values.gateway)) values.gateway = 0;
    return values;
}

QString JoinImagePath(const QString& folder, const QString& file) {
    QString path = folder + QLatin1Char('/') + file;
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

QString ImageFolderOf(const QString& fullPath) {
    const qsizetype last = fullPath.lastIndexOf(QLatin1Char('/'));
    if (last < 0) return {};
    if (last == fullPath.indexOf(QLatin1Char('/'))) return fullPath.left(last + 1);
    return fullPath.left(last);
}

}  // namespace upgrade_settings

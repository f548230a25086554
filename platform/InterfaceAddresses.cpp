/*
 * Lists the PC's IPv4 addresses with getifaddrs, maps each address label to its device, and looks
 * up a local address's default gateway in the kernel's routing table. InterfaceOwning and
 * GatewayForAddress each enumerate afresh, so they reflect the interfaces as they are at the
 * moment of the call.
 */
#include "platform/InterfaceAddresses.h"

#include "platform/NetAddress.h"

#include <QFile>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

QString DeviceOfLabel(const QString& label) {
    // The kernel names an interface by the part before a colon, so the index of "eth0:1" is
    // that of "eth0"; SO_BINDTODEVICE and the routing table know only the device's own name.
    const QByteArray bytes = label.toLocal8Bit();
    // An empty label, or one too long for a kernel interface name, has no device.
    if (bytes.isEmpty() || bytes.size() >= IFNAMSIZ) return {};
    const unsigned index = if_nametoindex(bytes.constData());
    char name[IF_NAMESIZE] = {};
    if (index == 0 || !if_indextoname(index, name)) return {};
    return QString::fromLocal8Bit(name);
}

std::vector<InterfaceAddress> LocalIPv4Addresses() {
    std::vector<InterfaceAddress> found;
    std::vector<InterfaceAddress> loopbacks;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // Entries without an address, entries of another family and interfaces that are not up are
        // all skipped.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        if (!(it->ifa_flags & IFF_UP)) continue;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        const uint32_t host = ntohl(sin->sin_addr.s_addr);
        const bool loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        const QString label = QString::fromLocal8Bit(it->ifa_name);
        QString device = DeviceOfLabel(label);
        // When the device lookup fails, the label itself is used as the device name.
        if (device.isEmpty()) device = label;
        InterfaceAddress entry{device, label, FormatIPv4(host), host, loopback};
        (loopback ? loopbacks : found).push_back(entry);
    }
    freeifaddrs(list);
    found.insert(found.end(), loopbacks.begin(), loopbacks.end());
    return found;
}

std::optional<InterfaceAddress> InterfaceOwning(const QString& address) {
    uint32_t host = 0;
    if (!ParseIPv4(address, &host)) return std::nullopt;
    for (const auto& entry : LocalIPv4Addresses())
        if (entry.addressHostOrder == host) return entry;
    return std::nullopt;
}

QString GatewayForAddress(const QString& address) {
    const QString none = QStringLiteral("0.0.0.0");
    const auto iface = InterfaceOwning(address);
    if (!iface) return none;
    QFile routes(QStringLiteral("/proc/net/route"));
    if (!routes.open(QIODevice::ReadOnly | QIODevice::Text)) return none;
    routes.readLine();  // header
    constexpr unsigned kRouteGateway = 0x2;
    while (!routes.atEnd()) {
        const QList<QByteArray> f = routes.readLine().simplified().split(' ');
        // Lines are matched on the device name, so an alias address labelled "eth0:1" finds the
        // routes of eth0.
        if (f.size() < 4 || QString::fromLocal8Bit(f[0]) != iface->interfaceName) continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const uint32_t destination = f[1].toUInt(&ok1, 16);
        const uint32_t gateway = f[2].toUInt(&ok2, 16);  // network order, printed as a host number
        const uint32_t flags = f[3].toUInt(&ok3, 16);
        if (ok1 && ok2 && ok3 && destination == 0 && (flags & kRouteGateway) && gateway != 0)
            return FormatIPv4(ntohl(gateway));
    }
    return none;
}

}  // namespace platform

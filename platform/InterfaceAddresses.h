#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct InterfaceAddress {
    QString interfaceName;
    QString address;            // dotted quad
    uint32_t addressHostOrder;  // first octet most significant
    bool loopback;
};

// IPv4 addresses of the interfaces that are up, in the kernel's order, loopback last.
std::vector<InterfaceAddress> LocalIPv4Addresses();

// The interface that holds the address, if any.
std::optional<InterfaceAddress> InterfaceOwning(const QString& address);

// The default gateway of the interface that owns the address, from the kernel's routing
// table; "0.0.0.0" when the address is not local or its interface has no gateway.
QString GatewayForAddress(const QString& address);

}  // namespace platform

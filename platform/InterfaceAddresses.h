#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct InterfaceAddress {
    // The network device that holds the address ("eth0"), which sockets are tied to.
    QString interfaceName;
    // The address's label as the kernel reports it: the device name, or an alias such as
    // "eth0:1" for a secondary address added with a label.
    QString label;
    QString address;            // dotted quad
    uint32_t addressHostOrder;  // first octet most significant
    bool loopback;
};

// IPv4 addresses of the interfaces that are up, in the kernel's order, loopback last.
std::vector<InterfaceAddress> LocalIPv4Addresses();

// The device an address label belongs to: "eth0:1" is an address of "eth0". "" when no
// such device exists.
QString DeviceOfLabel(const QString& label);

// The interface that holds the address, if any.
std::optional<InterfaceAddress> InterfaceOwning(const QString& address);

// The default gateway of the interface that owns the address, from the kernel's routing
// table; "0.0.0.0" when the address is not local or its interface has no gateway.
QString GatewayForAddress(const QString& address);

}  // namespace platform

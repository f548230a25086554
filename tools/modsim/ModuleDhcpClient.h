#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "platform/NetAddress.h"

// The module's side of a network boot: from port 68 it broadcasts a DHCPDISCOVER and a
// DHCPREQUEST (RFC 2131), or one BOOTP request (RFC 951), and reads from the answer its
// address, the boot server and the boot file name. It does not configure the address on
// the interface. It blocks; the simulator runs it on a thread of its own.
struct DhcpBootOptions {
    QByteArray interfaceName;  // the socket is tied to it (SO_BINDTODEVICE); "" for any
    platform::MacAddress mac{};
    bool bootp = false;
    int timeoutMs = 3000;  // before a request is repeated
    int attempts = 8;
};

struct DhcpBootResult {
    bool ok = false;
    uint32_t address = 0;     // yiaddr, host order
    uint32_t bootServer = 0;  // siaddr
    uint32_t serverId = 0;    // option 54
    uint32_t mask = 0, router = 0, dns = 0;
    uint32_t leaseSeconds = 0;
    QByteArray bootFile;
    QString error;
};

DhcpBootResult BootByDhcp(const DhcpBootOptions& options);

// The request bytes, apart from the socket (tests).
QByteArray BuildBootRequest(uint32_t xid, const platform::MacAddress& mac, int messageType,
                            uint32_t requestedAddress = 0, uint32_t serverId = 0);

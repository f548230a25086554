#pragma once

#include <QString>

#include "upgrade/dhcp/AddressProbe.h"

// One ICMP echo request with the 12 data bytes "Data Buffer\0"; the address is in use when a
// reply arrives within the time-out. Uses an unprivileged ICMP datagram socket where
// net.ipv4.ping_group_range allows it, else a raw socket (root or CAP_NET_RAW). When neither
// can be opened the address counts as free, and LastError() says why.
class IcmpProbe : public AddressProbe {
public:
    static constexpr int kTimeoutMs = 1000;

    explicit IcmpProbe(int timeoutMs = kTimeoutMs) : m_timeoutMs(timeoutMs) {}
    bool IsAddressInUse(uint32_t address) override;

    const QString& LastError() const { return m_lastError; }
    // Why no echo can be sent from this process (no CAP_NET_RAW, no ping group), or "".
    static QString Unavailable();

private:
    int m_timeoutMs;
    uint16_t m_sequence = 0;
    QString m_lastError;
};

// What the servers log, once, when addresses go out without the ping check.
QString UncheckedAddressesMessage(const QString& probeError);

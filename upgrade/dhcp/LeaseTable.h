#pragma once

#include <QList>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/NetAddress.h"

// One assignment of the DHCP server: which module holds which address (host order).
struct Lease {
    uint32_t address = 0;
    platform::MacAddress mac{};

    bool operator==(const Lease&) const = default;
};

// The server's leases in the order they were made, which is the order of the lease file and
// of the lease list. A module may be listed more than once; its first usable row counts.
class LeaseTable {
public:
    int Count() const { return static_cast<int>(m_leases.size()); }
    const Lease& At(int i) const { return m_leases[i]; }
    const QList<Lease>& All() const { return m_leases; }

    void Append(const Lease& lease) { m_leases.append(lease); }
    void RemoveAt(int i);
    void Clear() { m_leases.clear(); }

    // Whether any row lists the address.
    bool Lists(uint32_t address) const;
    // The address of the module's first row whose address is `usable`.
    std::optional<uint32_t> AddressOf(const platform::MacAddress& mac,
                                      const std::function<bool(uint32_t)>& usable) const;

private:
    QList<Lease> m_leases;
};

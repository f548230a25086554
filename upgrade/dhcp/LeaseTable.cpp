/*
 * Keeps the leases in one list in the order they were added; lookups scan it from the front, so
 * the first matching row decides.
 */
#include "upgrade/dhcp/LeaseTable.h"

#include <algorithm>

void LeaseTable::RemoveAt(int i) {
    // An index out of range is ignored.
    if (i >= 0 && i < Count()) m_leases.removeAt(i);
}

bool LeaseTable::Lists(uint32_t address) const {
    return std::any_of(m_leases.begin(), m_leases.end(),
                       [&](const Lease& lease) { return lease.address == address; });
}

std::optional<uint32_t> LeaseTable::AddressOf(const platform::MacAddress& mac,
                                              const std::function<bool(uint32_t)>& usable) const {
    for (const Lease& lease : m_leases)
        if (lease.mac == mac && usable(lease.address)) return lease.address;
    return std::nullopt;
}

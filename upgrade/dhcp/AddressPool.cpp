/*
 * Keeps the server's address pool as a fixed array of entries with an in-use flag.
 * BuildAddressPool fills it from a range and the lease list, TakeFreeAddress claims entries in
 * order, and the two Release calls free them again.
 */
#include "upgrade/dhcp/AddressPool.h"

#include <QSet>

#include "upgrade/dhcp/LeaseTable.h"

namespace {

bool NeverHandedOut(uint32_t address) {
    const uint32_t last = address & 0xFF;
    return last < 10 || last == 100;
}

}  // namespace

void AddressPool::BuildAddressPool(uint32_t start, uint32_t end, const LeaseTable& leases) {
    // Only last octets count: Start .20 and End .50 give 31 entries. An End octet below Start's
    // gives an empty pool, and the most is 256, which fits the array.
    const int count = static_cast<int>(end & 0xFF) - static_cast<int>(start & 0xFF) + 1;
    m_poolCount = count > 0 ? count : 0;

    QSet<uint32_t> leased;
    leased.reserve(leases.Count());
    for (const Lease& lease : leases.All()) leased.insert(lease.address);

    for (int i = 0; i < m_poolCount; ++i) {
        PoolEntry& entry = Entry(i);
        entry.address = start + static_cast<uint32_t>(i);
        // An address that any lease holds starts in use, so it is never offered twice.
        entry.inUse = leased.contains(entry.address) ? 1 : 0;
    }
}

void AddressPool::ReleaseAddress(uint32_t address) {
    for (int i = 0; i < m_poolCount; ++i) {
        if (Entry(i).address == address) {
            Entry(i).inUse = 0;
            return;
        }
    }
}

void AddressPool::ReleaseAllAddresses() {
    for (int i = 0; i < m_poolCount; ++i) Entry(i).inUse = 0;
}

std::optional<uint32_t> AddressPool::TakeFreeAddress(
    const std::function<bool(uint32_t)>& unusable) {
    for (int i = 0; i < m_poolCount; ++i) {
        PoolEntry& entry = Entry(i);
        if (entry.inUse) continue;
        entry.inUse = 1;
        // The entry is claimed before the checks, so a skipped address is not tried again on the
        // next call.
        if (NeverHandedOut(entry.address) || (unusable && unusable(entry.address))) continue;
        return entry.address;
    }
    return std::nullopt;
}

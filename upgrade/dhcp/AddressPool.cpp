#include "upgrade/dhcp/AddressPool.h"

#include <QList>
#include <optional>

#include "upgrade/dhcp/AddressProbe.h"
#include "upgrade/dhcp/LeaseRows.h"

namespace {

bool NeverHandedOut(uint32_t address) {
    const uint32_t last = address & 0xFF;
    return last < 10 || last == 100;
}

std::optional<uint32_t> ListedAddress(const platform::MacAddress& mac, const LeaseRows& leases) {
    for (int row = 0; row < leases.RowCount(); ++row) {
        const auto listed = platform::ParseMac(leases.CellText(row, LeaseRows::kMacAddressColumn));
        if (listed && *listed == mac)
            return platform::ParseDottedQuad(leases.CellText(row, LeaseRows::kIpAddressColumn));
    }
    return std::nullopt;
}

}  // namespace

void AddressPool::BuildAddressPool(uint32_t start, uint32_t end, const LeaseRows& leases) {
    const int count = static_cast<int>(end & 0xFF) - static_cast<int>(start & 0xFF) + 1;
    m_poolCount = count > 0 ? count : 0;

    QList<uint32_t> leased;
    leased.reserve(leases.RowCount());
    for (int row = 0; row < leases.RowCount(); ++row)
        leased.append(platform::ParseDottedQuad(leases.CellText(row, LeaseRows::kIpAddressColumn)));

    for (int i = 0; i < m_poolCount; ++i) {
        PoolEntry& entry = Entry(i);
        entry.address = start + static_cast<uint32_t>(i);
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

uint32_t AssignAddress(const platform::MacAddress& mac, LeaseRows& leases, AddressPool& pool,
                       AddressProbe& probe, uint32_t dhcpStart) {
    if (const auto listed = ListedAddress(mac, leases)) return *listed;

    for (int i = 0; i < pool.Count(); ++i) {
        PoolEntry& entry = pool.Entry(i);
        if (entry.inUse) continue;
        // Marked at once: an address skipped here is not tried again until it is released.
        entry.inUse = 1;
        if (NeverHandedOut(entry.address) || probe.IsAddressInUse(entry.address)) continue;

        const int row = leases.InsertRow(leases.RowCount(), platform::FormatIPv4(entry.address));
        if (row >= 0) leases.SetCellText(row, LeaseRows::kMacAddressColumn, platform::FormatMac(mac));
        return entry.address;
    }
    return dhcpStart;
}

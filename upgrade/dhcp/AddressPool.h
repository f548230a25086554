#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "upgrade/dhcp/DhcpProtocol.h"

class LeaseTable;

struct PoolEntry {
    uint32_t address = 0;  // host order
    int inUse = 0;
};

// The addresses the server hands out: Start IP up to the address with Start IP's first three
// octets and End IP's last octet, at most 256 entries.
class AddressPool {
public:
    // Rebuilds the pool; entries whose address stands in the lease list start in use.
    void BuildAddressPool(uint32_t start, uint32_t end, const LeaseTable& leases);
    // Marks the first entry with the address free.
    void ReleaseAddress(uint32_t address);
    void ReleaseAllAddresses();

    // The first free entry that may be handed out, marked in use at once. Free entries passed
    // on the way (ending in .0-.9 or .100, or `unusable`) are marked too and never tried again
    // until released. None when the pool is used up.
    std::optional<uint32_t> TakeFreeAddress(const std::function<bool(uint32_t)>& unusable);

    int Count() const { return m_poolCount; }
    const PoolEntry& Entry(int i) const { return m_pool[static_cast<size_t>(i)]; }
    PoolEntry& Entry(int i) { return m_pool[static_cast<size_t>(i)]; }

private:
    std::array<PoolEntry, dhcp::kPoolCapacity> m_pool{};
    int m_poolCount = 0;
};

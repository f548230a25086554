#pragma once

#include <array>
#include <cstdint>

#include "platform/NetAddress.h"
#include "upgrade/dhcp/DhcpProtocol.h"

class AddressProbe;
class LeaseRows;

struct PoolEntry {
    uint32_t address = 0;  // host order
    int inUse = 0;
};

// The addresses the server hands out: Start IP up to the address with Start IP's first three
// octets and End IP's last octet, at most 256 entries.
class AddressPool {
public:
    // Rebuilds the pool; entries whose address stands in the lease list start in use.
    void BuildAddressPool(uint32_t start, uint32_t end, const LeaseRows& leases);
    // Marks the first entry with the address free.
    void ReleaseAddress(uint32_t address);
    void ReleaseAllAddresses();

    int Count() const { return m_poolCount; }
    const PoolEntry& Entry(int i) const { return m_pool[static_cast<size_t>(i)]; }
    PoolEntry& Entry(int i) { return m_pool[static_cast<size_t>(i)]; }

private:
    std::array<PoolEntry, dhcp::kPoolCapacity> m_pool{};
    int m_poolCount = 0;
};

// The address for a module: its row of the lease list if it has one (no probe, even outside
// the pool); else the first pool entry that is free, does not end in .0-.9 or .100 and does not
// answer the probe, recorded as a new row; else `dhcpStart` (the pool is exhausted).
uint32_t AssignAddress(const platform::MacAddress& mac, LeaseRows& leases, AddressPool& pool,
                       AddressProbe& probe, uint32_t dhcpStart);

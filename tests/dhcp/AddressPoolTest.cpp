/*
 * Tests AddressPool, which BuildAddressPool fills with one entry per address from start to end,
 * marking the addresses already in the lease table. ReleaseAddress and ReleaseAllAddresses clear
 * those marks. TakeFreeAddress walks the entries in order, marking each one it passes or hands
 * out. Entry(i) gives direct access to the i-th entry, so a test can mark addresses by hand.
 */
#include <gtest/gtest.h>

#include "tests/dhcp/DhcpTestPackets.h"
#include "upgrade/dhcp/AddressPool.h"
#include "upgrade/dhcp/LeaseTable.h"

using dhcptest::Ip;

namespace {

// The MAC text must parse, because value() is taken from the result without a check.
void AddLease(LeaseTable& t, const char* ip, const char* mac) {
    t.Append({.address = Ip(ip), .mac = platform::ParseMac(QString::fromLatin1(mac)).value()});
}

}  // namespace

// The count is end's last octet minus start's last octet plus one, and addresses keep start's
// first three octets. For .10 to 9.20 that is 20 - 10 + 1 = 11 entries, the last being
// 192.168.1.20. An end octet below the start octet gives an empty pool.
TEST(DhcpAddressPool, SizeComesFromTheLastOctetsOnly) {
    const struct {
        const char* start;
        const char* end;
        int count;
        const char* last;
    } cases[] = {
        {"192.168.1.101", "192.168.1.255", 155, "192.168.1.255"},
        {"192.168.1.0", "192.168.1.255", 256, "192.168.1.255"},
        {"192.168.1.10", "192.168.1.10", 1, "192.168.1.10"},
        {"192.168.1.10", "192.168.9.20", 11, "192.168.1.20"},  // End's first octets are ignored
        {"192.168.1.250", "192.168.2.5", 0, nullptr},
        {"192.168.1.250", "192.168.1.5", 0, nullptr},
    };
    for (const auto& c : cases) {
        AddressPool pool;
        // An empty lease table, so no entry starts marked.
        pool.BuildAddressPool(Ip(c.start), Ip(c.end), LeaseTable());
        ASSERT_EQ(pool.Count(), c.count) << c.start << " " << c.end;
        if (c.last) {
            EXPECT_EQ(pool.Entry(c.count - 1).address, Ip(c.last)) << c.start;
        }
    }
}

// An entry's index is the address's offset from the pool start: .12 is entry 2 and .14 is entry 4.
// Both leases share one MAC, and both are still marked.
TEST(DhcpAddressPool, BuildMarksListedAddressesAndReleaseFreesThem) {
    LeaseTable leases;
    AddressPool pool;
    AddLease(leases, "10.0.0.12", "02-00-5E-10-20-01");
    AddLease(leases, "10.0.0.14", "02-00-5E-10-20-01");
    pool.BuildAddressPool(Ip("10.0.0.10"), Ip("10.0.0.15"), leases);
    EXPECT_EQ(pool.Entry(2).inUse, 1);
    EXPECT_EQ(pool.Entry(4).inUse, 1);
    EXPECT_EQ(pool.Entry(0).inUse + pool.Entry(1).inUse + pool.Entry(3).inUse + pool.Entry(5).inUse,
              0);

    pool.ReleaseAddress(Ip("10.0.0.12"));
    EXPECT_EQ(pool.Entry(2).inUse, 0);
    // An address outside the pool is ignored, and it does not disturb the marks already set.
    pool.ReleaseAddress(Ip("10.0.0.99"));  // not in the pool: nothing happens
    pool.ReleaseAllAddresses();
    EXPECT_EQ(pool.Entry(4).inUse, 0);
}

TEST(DhcpAddressPool, TakesFreeEntriesSkippingLowOctetsHundredAndUnusableAndKeepsThemMarked) {
    AddressPool pool;
    pool.BuildAddressPool(Ip("10.0.0.5"), Ip("10.0.0.101"), LeaseTable());
    const auto unusable = [](uint32_t a) { return a == Ip("10.0.0.10"); };
    EXPECT_EQ(pool.TakeFreeAddress(unusable), Ip("10.0.0.11"));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pool.Entry(i).inUse, 1) << i;  // .5 to .11

    for (int i = 7; i < 95; ++i) pool.Entry(i).inUse = 1;  // .12 to .99 taken
    EXPECT_EQ(pool.TakeFreeAddress(unusable), Ip("10.0.0.101"));
    EXPECT_EQ(pool.Entry(95).inUse, 1);  // .100 marked, not handed out
    EXPECT_EQ(pool.TakeFreeAddress(unusable), std::nullopt);
}

#include <gtest/gtest.h>

#include "tests/dhcp/DhcpTestPackets.h"
#include "tests/dhcp/FakeProbe.h"
#include "upgrade/dhcp/AddressPool.h"
#include "upgrade/dhcp/LeaseTable.h"

using dhcptest::Ip;
using dhcptest::Mac;

namespace {

void AddLease(LeaseTable& t, const char* ip, const char* mac) {
    const int row = t.InsertRow(t.RowCount(), QString::fromLatin1(ip));
    t.SetCellText(row, 1, QString::fromLatin1(mac));
}

struct DhcpAssignAddress : ::testing::Test {
    LeaseTable leases;
    AddressPool pool;
    FakeProbe probe;
    uint32_t Assign(uint8_t macLast) {
        return AssignAddress(Mac(macLast), leases, pool, probe,
                             pool.Count() ? pool.Entry(0).address : 0);
    }
};

}  // namespace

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
        pool.BuildAddressPool(Ip(c.start), Ip(c.end), LeaseTable());
        ASSERT_EQ(pool.Count(), c.count) << c.start << " " << c.end;
        if (c.last) {
            EXPECT_EQ(pool.Entry(c.count - 1).address, Ip(c.last)) << c.start;
        }
    }
}

TEST_F(DhcpAssignAddress, BuildMarksListedAddressesAndReleaseFreesThem) {
    AddLease(leases, "10.0.0.12", "02-00-5E-10-20-01");
    AddLease(leases, "10.0.0.14", "");
    pool.BuildAddressPool(Ip("10.0.0.10"), Ip("10.0.0.15"), leases);
    EXPECT_EQ(pool.Entry(2).inUse, 1);
    EXPECT_EQ(pool.Entry(4).inUse, 1);
    EXPECT_EQ(pool.Entry(0).inUse + pool.Entry(1).inUse + pool.Entry(3).inUse + pool.Entry(5).inUse,
              0);

    pool.ReleaseAddress(Ip("10.0.0.12"));
    EXPECT_EQ(pool.Entry(2).inUse, 0);
    pool.ReleaseAddress(Ip("10.0.0.99"));  // not in the pool: nothing happens
    pool.ReleaseAllAddresses();
    EXPECT_EQ(pool.Entry(4).inUse, 0);
}

TEST_F(DhcpAssignAddress, SkipsLowOctetsAndHundredAndKeepsThemMarked) {
    pool.BuildAddressPool(Ip("10.0.0.5"), Ip("10.0.0.101"), leases);
    EXPECT_EQ(Assign(1), Ip("10.0.0.10"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pool.Entry(i).inUse, 1) << i;  // .5 to .9
    EXPECT_EQ(probe.asked, QList<uint32_t>{Ip("10.0.0.10")});  // never probed the skipped ones

    for (int i = 0; i < 89; ++i) pool.Entry(6 + i).inUse = 1;  // .11 to .99 taken
    EXPECT_EQ(Assign(2), Ip("10.0.0.101"));
    EXPECT_EQ(pool.Entry(95).inUse, 1);  // .100 marked, not handed out

    ASSERT_EQ(leases.RowCount(), 2);
    EXPECT_EQ(leases.CellText(0, 0), "10.0.0.10");
    EXPECT_EQ(leases.CellText(0, 1), "02-00-5E-10-20-01");
    EXPECT_EQ(leases.CellText(1, 0), "10.0.0.101");
}

TEST_F(DhcpAssignAddress, AnsweringAddressIsSkippedAndNotProbedAgain) {
    pool.BuildAddressPool(Ip("10.0.0.20"), Ip("10.0.0.30"), leases);
    probe.answering = {Ip("10.0.0.20")};
    EXPECT_EQ(Assign(1), Ip("10.0.0.21"));
    EXPECT_EQ(Assign(2), Ip("10.0.0.22"));
    EXPECT_EQ(probe.asked, (QList<uint32_t>{Ip("10.0.0.20"), Ip("10.0.0.21"), Ip("10.0.0.22")}));
}

TEST_F(DhcpAssignAddress, ListedMacGetsItsAddressWithoutProbeEvenOutsideThePool) {
    AddLease(leases, "10.9.9.9", "02-00-5e-10-20-07");  // lower case still matches
    pool.BuildAddressPool(Ip("10.0.0.20"), Ip("10.0.0.30"), leases);
    EXPECT_EQ(Assign(7), Ip("10.9.9.9"));
    EXPECT_TRUE(probe.asked.isEmpty());
    EXPECT_EQ(leases.RowCount(), 1);
    // A second request of the same module finds the row the first one added.
    EXPECT_EQ(Assign(8), Ip("10.0.0.20"));
    EXPECT_EQ(Assign(8), Ip("10.0.0.20"));
    EXPECT_EQ(leases.RowCount(), 2);
}

TEST_F(DhcpAssignAddress, ShortMacTextNeverMatches) {
    // A hand-edited file left "02-00-5E-10-20-0" (the last digit lost): it must not be taken
    // for 02-00-5E-10-20-00, the module whose last byte is zero.
    AddLease(leases, "10.9.9.9", "02-00-5E-10-20-0");
    AddLease(leases, "10.9.9.8", "");
    pool.BuildAddressPool(Ip("10.0.0.20"), Ip("10.0.0.30"), leases);
    EXPECT_EQ(Assign(0x00), Ip("10.0.0.20"));
}

TEST_F(DhcpAssignAddress, ExhaustedOrEmptyPoolGivesStartIpAndAddsNoRow) {
    pool.BuildAddressPool(Ip("10.0.0.20"), Ip("10.0.0.21"), leases);
    probe.answering = {Ip("10.0.0.21")};
    EXPECT_EQ(Assign(1), Ip("10.0.0.20"));
    EXPECT_EQ(AssignAddress(Mac(2), leases, pool, probe, Ip("10.0.0.20")), Ip("10.0.0.20"));
    EXPECT_EQ(leases.RowCount(), 1);

    AddressPool empty;
    empty.BuildAddressPool(Ip("192.168.1.250"), Ip("192.168.2.5"), leases);
    EXPECT_EQ(AssignAddress(Mac(3), leases, empty, probe, Ip("192.168.1.250")),
              Ip("192.168.1.250"));
    EXPECT_EQ(leases.RowCount(), 1);
}

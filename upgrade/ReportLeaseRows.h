#pragma once

#include "platform/NetAddress.h"
#include "upgrade/dhcp/LeaseTable.h"
#include "widgets/ReportCtrl.h"
#include "widgets/ReportValueRows.h"

// The upgrade window's lease list shows the DHCP server's leases, one row each, and keeps no
// lease of its own: each row holds the lease it shows as its value.
namespace lease_list {

enum Column { kIpAddressColumn = 0, kMacAddressColumn = 1 };

inline const ReportValueRows<Lease>& LeaseRows() {
    static const ReportValueRows<Lease> rows({
        [](const Lease& lease) { return platform::FormatIPv4(lease.address); },
        [](const Lease& lease) { return platform::FormatMac(lease.mac); },
    });
    return rows;
}

// Leases are only ever appended to the table, or deleted together with their row: rows for the
// leases the list does not show yet are added at its end; a list longer than the table is shown
// anew.
inline void ShowLeases(CReportCtrl& list, const LeaseTable& leases) {
    if (list.RowCount() > leases.Count()) list.DeleteAllRows();
    for (int i = list.RowCount(); i < leases.Count(); ++i) LeaseRows().Append(list, leases.At(i));
}

// The lease a row shows, or -1. The user may have sorted the list, so the row is matched by
// the lease it holds: two equal leases are alike.
inline int LeaseOfRow(const CReportCtrl& list, const LeaseTable& leases, int row) {
    const Lease* shown = ReportValueRows<Lease>::ValueOf(list, row);
    if (!shown) return -1;
    for (int i = 0; i < leases.Count(); ++i)
        if (leases.At(i) == *shown) return i;
    return -1;
}

}  // namespace lease_list

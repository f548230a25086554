#pragma once

#include "platform/NetAddress.h"
#include "upgrade/dhcp/LeaseTable.h"
#include "widgets/ReportCtrl.h"

// The upgrade window's lease list shows the DHCP server's leases, one row each, and keeps no
// lease of its own.
namespace lease_list {

enum Column { kIpAddressColumn = 0, kMacAddressColumn = 1 };

// Leases are only ever appended to the table, or deleted together with their row: rows for the
// leases the list does not show yet are added at its end; a list longer than the table is shown
// anew.
inline void ShowLeases(CReportCtrl& list, const LeaseTable& leases) {
    if (list.RowCount() > leases.Count()) list.DeleteAllRows();
    for (int i = list.RowCount(); i < leases.Count(); ++i) {
        const int row = list.InsertRow(list.RowCount(), platform::FormatIPv4(leases.At(i).address));
        if (row >= 0)
            list.SetCellText(row, kMacAddressColumn, platform::FormatMac(leases.At(i).mac));
    }
}

// The lease a row shows, or -1. The user may have sorted the list, so the row is matched by
// what it shows: two leases that show alike are alike.
inline int LeaseOfRow(const CReportCtrl& list, const LeaseTable& leases, int row) {
    if (row < 0 || row >= list.RowCount()) return -1;
    const QString address = list.CellText(row, kIpAddressColumn);
    const QString mac = list.CellText(row, kMacAddressColumn);
    for (int i = 0; i < leases.Count(); ++i)
        if (platform::FormatIPv4(leases.At(i).address) == address &&
            platform::FormatMac(leases.At(i).mac) == mac)
            return i;
    return -1;
}

}  // namespace lease_list

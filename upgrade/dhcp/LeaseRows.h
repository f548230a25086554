#pragma once

#include <QString>

// The lease list as the DHCP server and the lease store see it: rows of two text columns,
// the IP address and the MAC address. The upgrade window adapts its report control to it;
// LeaseTable is a plain in-memory list.
class LeaseRows {
public:
    enum Column { kIpAddressColumn = 0, kMacAddressColumn = 1 };

    virtual ~LeaseRows() = default;
    virtual int RowCount() const = 0;
    virtual QString CellText(int row, int column) const = 0;
    // Inserts a row before `row` with column 0 set; returns its index, or -1.
    virtual int InsertRow(int row, const QString& column0) = 0;
    virtual bool SetCellText(int row, int column, const QString& text) = 0;
    virtual bool DeleteRow(int row) = 0;
    // Returns the number of rows deleted.
    virtual int DeleteAllRows() = 0;
};

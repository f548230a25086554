#pragma once

#include "upgrade/dhcp/LeaseRows.h"
#include "widgets/ReportCtrl.h"

// The upgrade window's lease list as the DHCP server and the lease file see it.
class ReportLeaseRows : public LeaseRows {
public:
    explicit ReportLeaseRows(CReportCtrl& list) : m_list(list) {}

    int RowCount() const override { return m_list.RowCount(); }
    QString CellText(int row, int column) const override { return m_list.CellText(row, column); }
    int InsertRow(int row, const QString& column0) override {
        return m_list.InsertRow(row, column0);
    }
    bool SetCellText(int row, int column, const QString& text) override {
        return m_list.SetCellText(row, column, text);
    }
    bool DeleteRow(int row) override { return m_list.DeleteRow(row); }
    int DeleteAllRows() override { return m_list.DeleteAllRows(); }

private:
    CReportCtrl& m_list;
};

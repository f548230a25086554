#pragma once

#include <QList>
#include <QString>
#include <array>

#include "upgrade/dhcp/LeaseRows.h"

// An in-memory lease list, for the command-line tool and the tests.
class LeaseTable : public LeaseRows {
public:
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    QString CellText(int row, int column) const override;
    int InsertRow(int row, const QString& column0) override;
    bool SetCellText(int row, int column, const QString& text) override;
    int DeleteAllRows() override;
    bool DeleteRow(int row) override;

private:
    QList<std::array<QString, 2>> m_rows;
};

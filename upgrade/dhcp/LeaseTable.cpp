#include "upgrade/dhcp/LeaseTable.h"

namespace {
bool ValidColumn(int column) { return column == 0 || column == 1; }
}  // namespace

QString LeaseTable::CellText(int row, int column) const {
    if (row < 0 || row >= RowCount() || !ValidColumn(column)) return {};
    return m_rows[row][column];
}

int LeaseTable::InsertRow(int row, const QString& column0) {
    if (row < 0) return -1;
    if (row > RowCount()) row = RowCount();
    m_rows.insert(row, {column0, QString()});
    return row;
}

bool LeaseTable::SetCellText(int row, int column, const QString& text) {
    if (row < 0 || row >= RowCount() || !ValidColumn(column)) return false;
    m_rows[row][column] = text;
    return true;
}

int LeaseTable::DeleteAllRows() {
    const int n = RowCount();
    m_rows.clear();
    return n;
}

bool LeaseTable::DeleteRow(int row) {
    if (row < 0 || row >= RowCount()) return false;
    m_rows.removeAt(row);
    return true;
}

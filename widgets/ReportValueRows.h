#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "widgets/ReportCtrl.h"
#include "widgets/ReportRowData.h"

// Rows of a report list shown from values: every cell's text is rendered from the row's value,
// and the row keeps the value in its record. Readers take the value back with ValueOf, so no
// cell text is ever parsed back into what it shows, and a sort, which orders rows by their
// texts, moves each value with its row.
template <typename Value>
class ReportValueRows {
public:
    using Render = std::function<QString(const Value&)>;

    // One renderer per column, in column order.
    explicit ReportValueRows(std::vector<Render> columns) : m_columns(std::move(columns)) {}

    // The texts of the cells that show `value`.
    QStringList Texts(const Value& value) const {
        QStringList texts;
        for (const Render& render : m_columns) texts << render(value);
        return texts;
    }

    // Inserts a row for `value` as InsertRow and SetCellText would with its texts; returns the
    // row's position, or a negative value when the list refused the row.
    int Insert(CReportCtrl& list, int row, Value value) const {
        const QStringList texts = Texts(value);
        const int position = list.InsertRow(row, texts.value(0));
        if (position < 0) return position;
        if (ReportRowData* record = list.RowData(position)) record->value = std::move(value);
        for (qsizetype column = 1; column < texts.size(); ++column)
            list.SetCellText(position, static_cast<int>(column), texts[column]);
        return position;
    }

    int Append(CReportCtrl& list, Value value) const {
        return Insert(list, list.RowCount(), std::move(value));
    }

    // The value a row shows, or nullptr for a row that is missing or was not shown from a Value.
    static const Value* ValueOf(const CReportCtrl& list, int row) {
        const ReportRowData* record = list.RowData(row);
        return record ? std::any_cast<Value>(&record->value) : nullptr;
    }

private:
    std::vector<Render> m_columns;
};

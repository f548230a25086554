/*
 * Supplies each cell's look for CReportCtrl: alignment from the column's stored format and colours
 * from the row's ReportRowData record.
 */
#include "widgets/ReportCellDelegate.h"

#include "widgets/ReportCtrl.h"
#include "widgets/ReportRowData.h"

ReportCellDelegate::ReportCellDelegate(CReportCtrl* list)
    : QStyledItemDelegate(list), m_list(list) {}

void ReportCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = m_list->ColumnAlignment(index.column()) | Qt::AlignVCenter;
    const ReportRowData* data = m_list->RowData(index.row());
    const size_t column = static_cast<size_t>(index.column());
    // A row without a record, or whose colour vectors do not reach this column, keeps the style's
    // default colours; alignment still applies.
    if (!data || column >= data->textColors.size() || column >= data->backColors.size()) return;
    option->palette.setColor(QPalette::Text, data->textColors[column]);
    option->backgroundBrush = data->backColors[column];
}

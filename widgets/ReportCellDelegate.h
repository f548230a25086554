#pragma once

#include <QStyledItemDelegate>

class CReportCtrl;

// Draws each cell in the colours its row record holds and in its column's alignment.
class ReportCellDelegate : public QStyledItemDelegate {
public:
    explicit ReportCellDelegate(CReportCtrl* list);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    const CReportCtrl* const m_list;
};

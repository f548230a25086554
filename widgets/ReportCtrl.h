#pragma once

#include <QTableWidget>
#include <optional>

#include "widgets/AutomationDate.h"
#include "widgets/ColumnLayout.h"
#include "widgets/ReportStyles.h"

struct ReportRowData;

// The report list: a table with full-row selection, a check box in column 0 (unless turned
// off), columns built
// from one layout text, per-cell colours kept in a record per row, and typed sorting on
// a header click. Every row owns its ReportRowData; the record goes when the row goes.
class CReportCtrl : public QTableWidget {
    Q_OBJECT

public:
    explicit CReportCtrl(QWidget* parent = nullptr);
    ~CReportCtrl() override;

    // Places the list in parent (over its whole client area when rect is empty) under the
    // style rule. Fails without a parent, since the list is always a child window.
    virtual bool Create(QWidget* parent, int controlId, std::optional<QRect> rect = std::nullopt,
                        uint32_t style = 0);
    // Takes over a list laid out by a dialog template: the style rule applies to its style.
    void BindToTemplate(uint32_t templateStyle);
    uint32_t WindowStyle() const { return m_windowStyle; }
    uint32_t ExtendedStyle() const { return m_extendedStyle; }
    // Check boxes are on by default; a list whose ticks nothing reads turns them off, and
    // every row's box goes with them.
    void SetCheckBoxes(bool shown);
    bool HasCheckBoxes() const { return m_checkBoxes; }

    bool SetColumnsFromSpec(const QString& layout);
    int InsertRow(int row, const QString& text);
    bool SetCellText(int row, int column, const QString& text);
    bool DeleteRow(int row);
    int DeleteAllRows();
    int InsertReportColumn(int position, const QString& heading, int format, int width);
    bool DeleteAllColumns();

    int RowCount() const;
    int ColumnCount() const;
    QString CellText(int row, int column) const;
    int FirstSelectedRow() const;

    ReportRowData* RowData(int row) const;
    int CellImage(int row, int column) const;  // -1 when the cell does not exist
    bool SetCellImage(int row, int column, int image);
    Qt::Alignment ColumnAlignment(int column) const;

    void SortByColumn(int column, bool ascending);
    bool IsSortable() const;
    bool SortRowRange(int first, int last);
    int CompareRows(int rowA, int rowB) const;
    uint32_t GetRowStates(int row) const;
    bool SetRowStates(int row, uint32_t states);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }

signals:
    // Sent synchronously after every sort (WM_REPORT_SORTED).
    void ReportSorted(int column, bool ascending);

protected:
    // Deletes one column; false when the column stays.
    virtual bool DeleteColumnAt(int column);
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnColumnClick(int column);
    void ResetSortState();
    void ApplyWindowStyle(uint32_t style);
    bool WriteCellText(int row, int column, const QString& text);
    QTableWidgetItem* NewCellItem(int column, const QString& text) const;
    void MoveCheckBoxesToColumnZero(const std::vector<Qt::CheckState>& states);
    std::vector<Qt::CheckState> CheckStates() const;

    int m_sortColumn = -1;
    bool m_sortAscending = true;
    uint32_t m_windowStyle = 0;
    uint32_t m_extendedStyle = 0;
    AutomationDateParser m_dates;
    bool m_checkBoxes = true;
};

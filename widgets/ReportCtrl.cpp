/*
 * Implements a report list on QTableWidget. Each row's hidden vertical header item owns that row's
 * ReportRowData, whose colour vectors run parallel to the columns, so inserting or deleting a
 * column edits them too. Each header item stores its column's format for ColumnAlignment. The
 * optional check box lives in column 0, and column changes carry it there through CheckStates and
 * MoveCheckBoxesToColumnZero. A header click orders row numbers with HoareSortIndexes and
 * CompareTypedTexts, and SortRowRange then rewrites the rows in that order. InsertRow and
 * SetCellText reset the sort state.
 */
#include "widgets/ReportCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>
#include <memory>

#include "widgets/ColumnLayout.h"
#include "widgets/IndexQuickSort.h"
#include "widgets/ReportCellDelegate.h"
#include "widgets/ReportRowData.h"
#include "widgets/TypedCompare.h"

namespace {

// Each cell's image index and each header's column format are kept in these item roles.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kFormatRole = Qt::UserRole + 2;

// The hidden vertical header item of a row owns the row's record, so the record goes with the
// row whichever way the row is removed.
class RowRecordItem : public QTableWidgetItem {
public:
    static constexpr int kType = QTableWidgetItem::UserType + 1;
    RowRecordItem() : QTableWidgetItem(kType) {}
    // Destroyed with its header item, so removeRow and setRowCount(0) free the record with no
    // extra step.
    std::unique_ptr<ReportRowData> record;
};

RowRecordItem* RecordItem(const QTableWidget* table, int row) {
    QTableWidgetItem* header = table->verticalHeaderItem(row);
    // Returns nullptr for a row with no header item, or with a header item of another type.
    return header && header->type() == RowRecordItem::kType ? static_cast<RowRecordItem*>(header)
                                                            : nullptr;
}

// The parts of one row that a sort moves: its record, its selection, tick and focus flags, and the
// image and text of each column.
struct SortRowSnapshot {
    std::unique_ptr<ReportRowData> itemData;
    uint32_t states = 0;
    std::vector<int> images;
    QStringList texts;
};

}  // namespace

CReportCtrl::CReportCtrl(QWidget* parent) : QTableWidget(parent) {
    setItemDelegate(new ReportCellDelegate(this));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CReportCtrl::OnColumnClick);
    // Starts from the style rule's result for style 0; Create and BindToTemplate apply their own
    // styles later.
    ApplyWindowStyle(ApplyReportStyleRule(0));
    m_extendedStyle = kReportExtendedStyle;
}

// Removes every row, and with them their records, before the widget itself is torn down.
CReportCtrl::~CReportCtrl() { DeleteAllRows(); }

bool CReportCtrl::Create(QWidget* parent, int controlId, std::optional<QRect> rect,
                         uint32_t style) {
    if (!parent) return false;
    setParent(parent);
    setProperty("controlId", controlId);
    // Without a rectangle, the control fills its parent; it is shown only when the resulting style
    // has WS_VISIBLE.
    setGeometry(rect.value_or(parent->rect()));
    ApplyWindowStyle(ApplyReportStyleRule(style));
    // Create adds the extended style bits to those already set, while BindToTemplate replaces
    // them.
    m_extendedStyle |= kReportExtendedStyle;
    if (m_windowStyle & WS_VISIBLE) show();
    return true;
}

void CReportCtrl::BindToTemplate(uint32_t templateStyle) {
    ApplyWindowStyle(ApplyReportStyleRule(templateStyle));
    m_extendedStyle = kReportExtendedStyle;
}

void CReportCtrl::ApplyWindowStyle(uint32_t style) {
    m_windowStyle = style;
    horizontalHeader()->setVisible(!(style & LVS_NOCOLUMNHEADER));
    // Sections that cannot be clicked also make IsSortable false, so LVS_NOSORTHEADER turns header
    // sorting off.
    horizontalHeader()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
    setSelectionMode(style & LVS_SINGLESEL ? QAbstractItemView::SingleSelection
                                           : QAbstractItemView::ExtendedSelection);
}

bool CReportCtrl::SetColumnsFromSpec(const QString& layout) {
    // Existing rows and columns are discarded first. The result is true when at least one column
    // was added, so an empty spec leaves an empty control and returns false.
    DeleteAllRows();
    DeleteAllColumns();
    bool added = false;
    for (const ColumnLayout& column : ParseColumnLayout(layout)) {
        if (InsertReportColumn(ColumnCount(), column.heading, column.format, column.width) >= 0) {
            added = true;
        }
    }
    return added;
}

void CReportCtrl::ResetSortState() {
    // -1 marks no sorted column, so the next header click on any column sorts ascending.
    m_sortColumn = -1;
    m_sortAscending = true;
}

QTableWidgetItem* CReportCtrl::NewCellItem(int column, const QString& text) const {
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only column 0 gets a check box, and only while boxes are shown.
    if (column == 0 && m_checkBoxes) {
        flags |= Qt::ItemIsUserCheckable;
        item->setCheckState(Qt::Unchecked);
    }
    item->setFlags(flags);
    return item;
}

void CReportCtrl::SetCheckBoxes(bool shown) {
    if (shown == m_checkBoxes) return;
    // States are read before the flag changes. When boxes are turned on, cells that never had a
    // box read as Unchecked, so every row starts unticked.
    const std::vector<Qt::CheckState> checks = CheckStates();
    m_checkBoxes = shown;
    MoveCheckBoxesToColumnZero(checks);
}

int CReportCtrl::InsertRow(int row, const QString& text) {
    // Any insertion call drops the current sort order, even one that is rejected.
    ResetSortState();
    if (row < 0) return -1;
    // A row past the end is appended: with 3 rows, InsertRow(10, "x") puts the row at 3 and
    // returns 3.
    const int position = std::min(row, RowCount());
    insertRow(position);
    auto* recordItem = new RowRecordItem;
    recordItem->record = std::make_unique<ReportRowData>();
    const int columns = ColumnCount();
    // One text colour and one background colour per existing column, taken from the palette, so
    // each vector is as long as the column list.
    recordItem->record->textColors.assign(static_cast<size_t>(columns),
                                          palette().color(QPalette::Text));
    recordItem->record->backColors.assign(static_cast<size_t>(columns),
                                          palette().color(QPalette::Base));
    setVerticalHeaderItem(position, recordItem);
    for (int column = 0; column < columns; ++column) {
        // Every cell gets an item, so later item() lookups find one.
        setItem(position, column, NewCellItem(column, column == 0 ? text : QString()));
    }
    return position;
}

bool CReportCtrl::SetCellText(int row, int column, const QString& text) {
    ResetSortState();
    // This public edit forgets the sort order. SortRowRange writes through WriteCellText instead,
    // so a sort does not clear its own state.
    return WriteCellText(row, column, text);
}

bool CReportCtrl::WriteCellText(int row, int column, const QString& text) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return false;
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setText(text);
    } else {
        // A missing cell is created through NewCellItem, which gives column 0 its box while boxes
        // are shown.
        setItem(row, column, NewCellItem(column, text));
    }
    return true;
}

bool CReportCtrl::DeleteRow(int row) {
    if (row < 0 || row >= RowCount()) return false;
    // The row's header item goes with it, freeing its record.
    removeRow(row);
    return true;
}

int CReportCtrl::DeleteAllRows() {
    const int count = RowCount();
    const bool updates = updatesEnabled();
    // Painting is held off while the rows are removed, and the caller's update setting is restored
    // afterwards; the result is the number of rows there were.
    setUpdatesEnabled(false);
    setRowCount(0);
    setUpdatesEnabled(updates);
    return count;
}

int CReportCtrl::InsertReportColumn(int position, const QString& heading, int format, int width) {
    if (position < 0) return -1;
    // Captured before the insertion, because inserting at 0 pushes the old first column, box
    // included, to column 1.
    const std::vector<Qt::CheckState> checks = CheckStates();
    const int before = ColumnCount();
    // Positions past the end append: with 4 columns, position 9 becomes 4.
    const int column = std::min(position, before);
    insertColumn(column);
    // -1 when the view did not gain exactly one column.
    if (ColumnCount() != before + 1) return -1;
    auto* header = new QTableWidgetItem(heading);
    header->setData(kFormatRole, format);
    setHorizontalHeaderItem(column, header);
    // The header item must be set first, because ColumnAlignment reads the format from it.
    header->setTextAlignment(ColumnAlignment(column) | Qt::AlignVCenter);
    // The header ignores a size beyond its maximum and would keep its default width instead.
    setColumnWidth(column, std::clamp(width, 0, horizontalHeader()->maximumSectionSize()));

    const QColor text = palette().color(QPalette::Text);
    const QColor back = palette().color(QPalette::Base);
    for (int row = 0; row < RowCount(); ++row) {
        if (ReportRowData* record = RowData(row)) {
            // Entries go in at the new column's index, so each colour stays with its column.
            record->textColors.insert(record->textColors.begin() + column, text);
            record->backColors.insert(record->backColors.begin() + column, back);
        }
        setItem(row, column, NewCellItem(column, QString()));
    }
    // Only an insertion at 0 changes which cells are first: the captured states go onto the new
    // first cells, and the old ones lose their boxes.
    if (column == 0) MoveCheckBoxesToColumnZero(checks);
    return column;
}

bool CReportCtrl::DeleteColumnAt(int column) {
    const int before = ColumnCount();
    removeColumn(column);
    return ColumnCount() < before;
}

bool CReportCtrl::DeleteAllColumns() {
    while (ColumnCount() > 0) {
        const std::vector<Qt::CheckState> checks = CheckStates();
        // A column that will not go would keep the loop here for ever; stop instead.
        if (!DeleteColumnAt(0)) break;
        // Each removal drops the first colour from every record, keeping the vectors aligned with
        // the remaining columns; the boxes then move to the new column 0.
        for (int row = 0; row < RowCount(); ++row) {
            if (ReportRowData* record = RowData(row)) {
                if (!record->textColors.empty())
                    record->textColors.erase(record->textColors.begin());
                if (!record->backColors.empty())
                    record->backColors.erase(record->backColors.begin());
            }
        }
        MoveCheckBoxesToColumnZero(checks);
    }
    // Always true, even when a column refused to go.
    return true;
}

std::vector<Qt::CheckState> CReportCtrl::CheckStates() const {
    // Rows without a column-0 item, and every row when there are no columns, read as Unchecked.
    std::vector<Qt::CheckState> states(static_cast<size_t>(RowCount()), Qt::Unchecked);
    for (int row = 0; row < RowCount(); ++row) {
        if (const QTableWidgetItem* cell = item(row, 0))
            states[static_cast<size_t>(row)] = cell->checkState();
    }
    return states;
}

// The check box belongs to the row and shows in whichever column is first.
void CReportCtrl::MoveCheckBoxesToColumnZero(const std::vector<Qt::CheckState>& states) {
    // The states vector is indexed by row; rows beyond its length are left as they are.
    for (int row = 0; row < RowCount() && static_cast<size_t>(row) < states.size(); ++row) {
        for (int column = 0; column < ColumnCount(); ++column) {
            QTableWidgetItem* cell = item(row, column);
            if (!cell) continue;
            if (column == 0 && m_checkBoxes) {
                cell->setFlags(cell->flags() | Qt::ItemIsUserCheckable);
                cell->setCheckState(states[static_cast<size_t>(row)]);
            } else if (cell->flags() & Qt::ItemIsUserCheckable) {
                cell->setFlags(cell->flags() & ~Qt::ItemIsUserCheckable);
                // Clearing the check role removes the drawn box as well as the flag.
                cell->setData(Qt::CheckStateRole, QVariant());
            }
        }
    }
}

int CReportCtrl::RowCount() const { return rowCount(); }

int CReportCtrl::ColumnCount() const { return columnCount(); }

QString CReportCtrl::CellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

int CReportCtrl::FirstSelectedRow() const {
    int first = -1;
    // Takes the smallest top row over all selection ranges; -1 when nothing is selected.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (first < 0 || range.top() < first) first = range.top();
    }
    return first;
}

ReportRowData* CReportCtrl::RowData(int row) const {
    const RowRecordItem* recordItem = RecordItem(this, row);
    return recordItem ? recordItem->record.get() : nullptr;
}

int CReportCtrl::CellImage(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    // -1 for a missing cell; a cell that was never given an image reads 0.
    return cell ? cell->data(kImageRole).toInt() : -1;
}

bool CReportCtrl::SetCellImage(int row, int column, int image) {
    QTableWidgetItem* cell = item(row, column);
    if (!cell) return false;
    cell->setData(kImageRole, image);
    return true;
}

Qt::Alignment CReportCtrl::ColumnAlignment(int column) const {
    const QTableWidgetItem* header = horizontalHeaderItem(column);
    // A missing header gives left alignment; the codes are the LVCFMT values that
    // InsertReportColumn stores.
    switch (header ? header->data(kFormatRole).toInt() : LVCFMT_LEFT) {
        case LVCFMT_CENTER:
            return Qt::AlignHCenter;
        case LVCFMT_RIGHT:
            return Qt::AlignRight;
        default:
            return Qt::AlignLeft;
    }
}

void CReportCtrl::keyPressEvent(QKeyEvent* event) {
    // The space bar would select the focused row and flip its check box; it does nothing here.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CReportCtrl::OnColumnClick(int column) {
    // A new column starts ascending, and clicking the sorted column again reverses it: clicks on
    // 2, 2 and 3 give ascending, descending, ascending.
    const bool ascending = column != m_sortColumn ? true : !m_sortAscending;
    SortByColumn(column, ascending);
}

bool CReportCtrl::IsSortable() const {
    // Sorting needs both a shown header and clickable sections.
    if (m_windowStyle & LVS_NOCOLUMNHEADER) return false;
    return horizontalHeader()->sectionsClickable();
}

void CReportCtrl::SortByColumn(int column, bool ascending) {
    if (column < 0 || column >= ColumnCount() || !IsSortable()) return;
    m_sortColumn = column;
    m_sortAscending = ascending;
    // Sorts the whole table. With fewer than two rows SortRowRange does nothing, but the column
    // and direction are still stored and ReportSorted is still emitted.
    SortRowRange(0, RowCount() - 1);
    emit ReportSorted(m_sortColumn, m_sortAscending);
}

int CReportCtrl::CompareRows(int rowA, int rowB) const {
    // Compares only the texts in the sort column, passing m_dates through to CompareTypedTexts.
    return CompareTypedTexts(CellText(rowA, m_sortColumn), CellText(rowB, m_sortColumn), m_dates);
}

bool CReportCtrl::SortRowRange(int first, int last) {
    // Fails for a range of one row or less, and for bounds outside the table.
    if (first < 0 || first >= last || last >= RowCount()) return false;
    std::vector<int> order;
    order.reserve(static_cast<size_t>(last - first + 1));
    for (int row = first; row <= last; ++row) order.push_back(row);
    // Only the index array is permuted here, so every comparison sees the rows unchanged.
    HoareSortIndexes(
        order, [this](int a, int b) { return CompareRows(a, b); }, m_sortAscending);

    const int columns = ColumnCount();
    // Every row is read before any is written, because writing row first+i in place would
    // overwrite a row whose content has not yet been moved.
    std::vector<SortRowSnapshot> snapshots(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const int row = order[i];
        SortRowSnapshot& snapshot = snapshots[i];
        snapshot.states = GetRowStates(row);
        if (RowRecordItem* recordItem = RecordItem(this, row)) {
            // Records move out of their header items; the header items stay at their row positions
            // and receive a record in the second pass.
            snapshot.itemData = std::move(recordItem->record);
        }
        snapshot.images.reserve(static_cast<size_t>(columns));
        snapshot.texts.reserve(columns);
        for (int column = 0; column < columns; ++column) {
            snapshot.images.push_back(CellImage(row, column));
            snapshot.texts.push_back(CellText(row, column));
        }
    }
    for (size_t i = 0; i < snapshots.size(); ++i) {
        const int row = first + static_cast<int>(i);
        SortRowSnapshot& snapshot = snapshots[i];
        // Selection, tick and focus are reapplied from the snapshot, because the cell items stay
        // in place and only their texts and images change.
        SetRowStates(row, snapshot.states);
        if (RowRecordItem* recordItem = RecordItem(this, row)) {
            recordItem->record = std::move(snapshot.itemData);
        }
        for (int column = 0; column < columns; ++column) {
            SetCellImage(row, column, snapshot.images[static_cast<size_t>(column)]);
            // WriteCellText keeps m_sortColumn, which the reset in SetCellText would clear.
            WriteCellText(row, column, snapshot.texts[column]);
        }
    }
    return true;
}

uint32_t CReportCtrl::GetRowStates(int row) const {
    uint32_t states = 0;
    // Each of the three pairs contributes exactly one flag, so the result is never 0.
    states |= selectionModel()->isRowSelected(row, QModelIndex()) ? RS_SELECTED : RS_UNSELECTED;
    const QTableWidgetItem* first = item(row, 0);
    states |= first && first->checkState() == Qt::Checked ? RS_TICKED : RS_UNTICKED;
    const QModelIndex current = currentIndex();
    states |= current.isValid() && current.row() == row ? RS_FOCUSED : RS_UNFOCUSED;
    return states;
}

bool CReportCtrl::SetRowStates(int row, uint32_t states) {
    // A value of 0 asks for nothing and reports failure.
    if (states == 0) return false;
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid()) return false;
    bool ok = true;
    const bool selected = selectionModel()->isRowSelected(row, QModelIndex());
    if ((states & RS_SELECTED) && !selected) {
        selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // When both the select and unselect flags are set, the row ends deselected.
    if ((states & RS_UNSELECTED) && (selected || (states & RS_SELECTED))) {
        selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    QTableWidgetItem* first = item(row, 0);
    if (!m_checkBoxes) {
        // With boxes hidden, a request to tick fails, while a request to untick succeeds and
        // changes nothing.
        ok = !(states & RS_TICKED);  // a row without a box cannot be ticked
    } else if (states & (RS_TICKED | RS_UNTICKED)) {
        if (!first) {
            ok = false;
        } else {
            if (states & RS_TICKED) first->setCheckState(Qt::Checked);
            // With both tick flags set, untick is applied last and wins.
            if (states & RS_UNTICKED) first->setCheckState(Qt::Unchecked);
        }
    }
    if (states & RS_FOCUSED) {
        // Focus moves to this row in the current column, or column 0 when there is none; NoUpdate
        // leaves the selection alone.
        const int column = std::max(0, currentIndex().column());
        selectionModel()->setCurrentIndex(model()->index(row, column),
                                          QItemSelectionModel::NoUpdate);
    }
    // Focus is cleared only if it is still on this row. A sort writes rows top to bottom, so if
    // focus moves from row 2 to row 0, row 0 takes it first and row 2's unfocus flag then changes
    // nothing.
    if ((states & RS_UNFOCUSED) && currentIndex().isValid() && currentIndex().row() == row) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    return ok;
}

/*
 * Shows discovered modules as a table. AddRow puts a DeviceCheckItem in the check column that
 * keeps a copy of the row's DeviceRowTexts, and every reader (Device, AddressOf, UpgradeRows,
 * ClipboardText) goes through that item rather than the displayed cells. Clicks, releases below
 * the rows and the Space key all end in TickOnly, which leaves at most one row checked.
 * Double-clicking a row with a non-empty address emits pageRequested, and Ctrl+C or CopyRows put
 * ClipboardText on the clipboard.
 */
#include "widgets/DeviceTable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "discovery/TableClipboardText.h"

using namespace discovery;

namespace {

struct ColumnSpec {
    const char* heading;
    int width;
};
// Default headings and pixel widths, indexed by column; the first entry is the check column, which
// has no heading.
constexpr ColumnSpec kColumns[kDeviceColumnCount] = {
    {"", 20},    {"NO.", 40},  {"Device Name", 130}, {"MAC Address", 130}, {"DHCP", 55},
    {"IP", 100}, {"Port", 50}, {"Mode", 50},         {"Status", 90},
};

// The check box cell of a row holds the decoded reply the row shows, so the reply goes
// wherever the row goes.
class DeviceCheckItem : public QTableWidgetItem {
public:
    // A type of its own lets Device tell this item from a plain cell before casting.
    static constexpr int kType = QTableWidgetItem::UserType + 2;
    explicit DeviceCheckItem(const DeviceRowTexts& shown)
        : QTableWidgetItem(kType), device(shown) {}
    const DeviceRowTexts device;
};

}  // namespace

DeviceTable::DeviceTable(QWidget* parent) : QTableWidget(0, kDeviceColumnCount, parent) {
    setObjectName(QStringLiteral("deviceTable"));
    setAccessibleName(QStringLiteral("Devices"));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // Rows as tight as a report list's: one line of text and a check box.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    // clicked fires for any cell, including the check box after the view has toggled it; TickOnly
    // then leaves the clicked row alone checked.
    connect(this, &QTableWidget::clicked, this,
            [this](const QModelIndex& index) { TickOnly(index.row()); });
    connect(this, &QTableWidget::doubleClicked, this, [this](const QModelIndex& index) {
        // Rows whose reply has an empty address, and rows with no reply, are not opened.
        if (index.row() >= 0 && !AddressOf(index.row()).isEmpty()) emit pageRequested(index.row());
    });
    InsertColumns();
}

void DeviceTable::InsertColumns() {
    for (int column = 0; column < kDeviceColumnCount; ++column) {
        auto* header = new QTableWidgetItem(QString::fromLatin1(kColumns[column].heading));
        header->setTextAlignment(Qt::AlignCenter);
        setHorizontalHeaderItem(column, header);
        setColumnWidth(column, kColumns[column].width);
    }
    // The pixel widths suit a narrower dialog font than ours: the address column must still
    // show the longest dotted quad whole.
    const int widestAddress =
        fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 12;
    // For example, if the dotted quad measures 110 pixels the column gets 122 instead of 100; it
    // never goes below the width in the table.
    setColumnWidth(kColumnIp, std::max(kColumns[kColumnIp].width, widestAddress));
    // The check column's heading is empty, so assistive tools get a name through the
    // accessible-text role instead.
    horizontalHeaderItem(kColumnCheck)->setData(Qt::AccessibleTextRole, QStringLiteral("Checked"));
}

void DeviceTable::AddRow(const DeviceRowTexts& device) {
    const int row = rowCount();
    insertRow(row);
    auto* check = new DeviceCheckItem(device);
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    check->setTextAlignment(Qt::AlignCenter);
    setItem(row, kColumnCheck, check);
    // The other cells take their texts from the reply through DeviceRowTexts::Column, in
    // kFillOrder. They can be selected but not checked, so only the check column carries a box.
    for (DeviceColumn column : kFillOrder) {
        auto* cell = new QTableWidgetItem(device.Column(column));
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Every column is inserted centred, cells as well as headings.
        cell->setTextAlignment(Qt::AlignCenter);
        setItem(row, column, cell);
    }
}

// Removing the rows deletes their items, and with them the replies the check items held.
void DeviceTable::Clear() { setRowCount(0); }

const DeviceRowTexts* DeviceTable::Device(int row) const {
    const QTableWidgetItem* check = item(row, kColumnCheck);
    // A row with no item in the check column, or with an item of another type there, gives
    // nullptr.
    return check && check->type() == DeviceCheckItem::kType
               ? &static_cast<const DeviceCheckItem*>(check)->device
               : nullptr;
}

QString DeviceTable::AddressOf(int row) const {
    const DeviceRowTexts* device = Device(row);
    return device ? device->ip : QString();
}

void DeviceTable::TickOnly(int row) {
    // Exactly the clicked row ends checked, whether the click hit its check box (which the
    // view has toggled already) or any other cell.
    for (int r = 0; r < rowCount(); ++r) {
        QTableWidgetItem* check = item(r, kColumnCheck);
        if (!check) continue;
        const Qt::CheckState wanted = r == row ? Qt::Checked : Qt::Unchecked;
        // Only items whose state differs are written, so rows already in the wanted state raise no
        // item change.
        if (check->checkState() != wanted) check->setCheckState(wanted);
    }
}

std::vector<int> DeviceTable::SelectedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* check = item(row, kColumnCheck);
        // The check item stands for the whole row here, and a row without one is never listed.
        if (check && check->isSelected()) rows.push_back(row);
    }
    return rows;
}

std::vector<DeviceRowState> DeviceTable::UpgradeRows() const {
    std::vector<DeviceRowState> rows;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* check = item(row, kColumnCheck);
        const DeviceRowTexts* device = Device(row);
        const bool checked = check && check->checkState() == Qt::Checked;
        // A row without a reply still gets an entry with empty texts, so the vector's index stays
        // equal to the table row.
        if (device)
            rows.push_back({checked, device->name, device->mac, device->ip});
        else
            rows.push_back({checked, {}, {}, {}});
    }
    return rows;
}

QString DeviceTable::ClipboardText() const {
    // This marks the rows that have any selected cell; when nothing is selected, every row is
    // copied.
    std::vector<bool> selected(static_cast<size_t>(rowCount()), false);
    bool anySelected = false;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        selected[static_cast<size_t>(index.row())] = true;
        anySelected = true;
    }
    QStringList headings;
    // Columns before kColumnNumber are left out of both the heading line and the cells.
    for (int column = kColumnNumber; column < kDeviceColumnCount; ++column)
        headings << horizontalHeaderItem(column)->text();
    QList<QStringList> rows;
    for (int row = 0; row < rowCount(); ++row) {
        if (anySelected && !selected[static_cast<size_t>(row)]) continue;
        const DeviceRowTexts* device = Device(row);
        QStringList cells;
        for (int column = kColumnNumber; column < kDeviceColumnCount; ++column)
            cells << (device ? device->Column(static_cast<DeviceColumn>(column)) : QString());
        rows << cells;
    }
    return TabSeparatedTable(headings, rows);
}

void DeviceTable::CopyRows() const { QGuiApplication::clipboard()->setText(ClipboardText()); }

void DeviceTable::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopyRows();
        return;
    }
    // Space ticks the focused row as a click does, or unticks it: the keyboard can choose
    // between device mode and DHCP mode too.
    if (event->key() == Qt::Key_Space) {
        const int row = currentRow();
        const QTableWidgetItem* check = row >= 0 ? item(row, kColumnCheck) : nullptr;
        // A checked focused row passes -1, which unticks every row; otherwise the focused row
        // alone is ticked. With no current row, nothing changes.
        if (check) TickOnly(check->checkState() == Qt::Checked ? -1 : row);
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void DeviceTable::mouseReleaseEvent(QMouseEvent* event) {
    // A click below the last row leaves no row checked.
    if (!indexAt(event->position().toPoint()).isValid()) TickOnly(-1);
    QTableWidget::mouseReleaseEvent(event);
}

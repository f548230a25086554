#pragma once

// The main window's device list is its own library, tessaly_device_table, beside the report
// list: its rows are discovery's decoded replies, and tessaly_widgets must not depend on
// discovery.

#include <QTableWidget>
#include <vector>

#include "discovery/DiscoveryReply.h"
#include "discovery/UpgradeTarget.h"

// The modules found by a search, one row each: a check box, then the reply's texts, every
// heading and cell centred. A row keeps the decoded reply it shows, and everything read from a
// row (the address to open, the Upgrade button's choice, the copied text) is read from that
// value. Rows are not sorted: they stay in the order the replies came.
//
// At most one row is ticked: a click anywhere on a row ticks it alone, a click below the last
// row ticks none, and Space ticks the focused row alone or unticks it. Ctrl+C copies the rows.
class DeviceTable : public QTableWidget {
    Q_OBJECT

public:
    explicit DeviceTable(QWidget* parent = nullptr);

    void AddRow(const discovery::DeviceRowTexts& device);
    void Clear();
    // The decoded reply a row shows, or nullptr when there is no such row.
    const discovery::DeviceRowTexts* Device(int row) const;
    // The module's address as the row shows it; "" when there is no such row.
    QString AddressOf(int row) const;

    // Ticks `row` alone; -1 leaves every row unticked.
    void TickOnly(int row);
    // The rows with a selected cell in column 0, in table order.
    std::vector<int> SelectedRows() const;
    // Every row as the Upgrade button weighs it, in table order.
    std::vector<discovery::DeviceRowState> UpgradeRows() const;
    // The selected rows (every row when none is selected) as tab-separated text with the
    // heading line, as Ctrl+C and the window's "Copy" put it on the clipboard.
    QString ClipboardText() const;
    void CopyRows() const;

signals:
    // A double-click on a row that shows an address.
    void pageRequested(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void InsertColumns();
};

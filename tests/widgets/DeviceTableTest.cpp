/*
 * Exercises DeviceTable with three module rows added in SetUp; the second row's name looks like a
 * spreadsheet formula. Tests check that cells show each row's reply texts centred, and that
 * AddressOf, Device and UpgradeRows read from the stored reply rather than from cell text. They
 * also check that copied text defuses formula-like names, that clicks and Space keep at most one
 * row ticked, and that a double click requests a page only for a row that has an address.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "widgets/DeviceTable.h"

using namespace discovery;

namespace {

// Builds the reply texts for module n. mac and ip append a digit to a fixed stem, so n must be a
// single digit. Module 2, for example, gets 00-1A-2B-00-00-02 and 192.168.77.101.
DeviceRowTexts Module(int n, const QString& name) {
    DeviceRowTexts device;
    device.number = QString::number(n);
    device.name = name;
    device.mac = QStringLiteral("00-1A-2B-00-00-0%1").arg(n);
    device.dhcp = QStringLiteral("Disable");
    device.ip = QStringLiteral("192.168.77.10%1").arg(n - 1);
    device.port = QStringLiteral("4001");
    device.mode = QStringLiteral("Server");
    device.status = QStringLiteral("Idle");
    device.portValue = 4001;
    return device;
}

class DeviceTableTest : public ::testing::Test {
protected:
    // The table is sized and shown so rows get real geometry for visualRect and for mouse clicks.
    void SetUp() override {
        table.resize(700, 300);
        table.AddRow(Module(1, "MOD-1"));
        table.AddRow(Module(2, "=HYPERLINK(\"x\")"));  // a name a spreadsheet would run
        table.AddRow(Module(3, "MOD-3"));
        table.show();
    }

    std::vector<int> TickedRows() const {
        std::vector<int> rows;
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.item(row, kColumnCheck)->checkState() == Qt::Checked) rows.push_back(row);
        return rows;
    }
    QPoint CellCentre(int row, int column) const {
        return table.visualRect(table.model()->index(row, column)).center();
    }
    // Asks the style where it draws the check indicator in the tick column, so a click lands on
    // the box itself rather than elsewhere in the cell.
    QPoint CheckBoxCentre(int row) const {
        QStyleOptionViewItem option;
        option.initFrom(table.viewport());
        option.rect = table.visualRect(table.model()->index(row, kColumnCheck));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        return table.style()
            ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &table)
            .center();
    }

    DeviceTable table;
};

TEST_F(DeviceTableTest, RowsShowTheirRepliesAndAreReadBackFromThem) {
    ASSERT_EQ(table.rowCount(), 3);
    const DeviceRowTexts second = Module(2, "=HYPERLINK(\"x\")");
    // Starts after the tick column, whose text stays empty.
    for (int column = kColumnNumber; column < kDeviceColumnCount; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(table.item(1, column)->text(), second.Column(DeviceColumn(column)));
        EXPECT_EQ(table.item(1, column)->textAlignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(table.item(1, kColumnCheck)->text(), "");

    // What the window reads comes from the row's reply, whatever a cell shows meanwhile.
    table.item(1, kColumnIp)->setText("not an address");
    table.item(1, kColumnMac)->setText("?");
    EXPECT_EQ(table.AddressOf(1), "192.168.77.101");
    // Row 3 is past the end, so it has no address and no device.
    EXPECT_EQ(table.AddressOf(3), "");
    EXPECT_EQ(table.Device(3), nullptr);
    table.item(1, kColumnCheck)->setCheckState(Qt::Checked);
    const std::vector<DeviceRowState> rows = table.UpgradeRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].checked);
    EXPECT_TRUE(rows[1].checked);
    EXPECT_EQ(rows[1].mac, "00-1A-2B-00-00-02");
    EXPECT_EQ(rows[1].ip, "192.168.77.101");
    EXPECT_EQ(rows[1].name, second.name);

    table.selectRow(1);
    EXPECT_EQ(table.SelectedRows(), std::vector<int>{1});
    // A header line, then one tab-separated line per selected row. The leading apostrophe stops a
    // spreadsheet from running the name as a formula.
    EXPECT_EQ(table.ClipboardText(),
              "NO.\tDevice Name\tMAC Address\tDHCP\tIP\tPort\tMode\tStatus\n"
              "2\t'=HYPERLINK(\"x\")\t00-1A-2B-00-00-02\tDisable\t192.168.77.101\t4001\tServer"
              "\tIdle\n");
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), table.ClipboardText());

    table.Clear();
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.columnCount(), kDeviceColumnCount);
}

// Each step acts on the state the previous step left. A click on a cell or box ticks that row
// alone, and a click on the already ticked box keeps it ticked. A click below the rows clears the
// tick, and Space toggles the current row.
TEST_F(DeviceTableTest, OneRowAtMostIsTickedByClicksAndSpace) {
    QWidget* viewport = table.viewport();
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<int> ticked;
    };
    const Step steps[] = {
        {"click on a cell",
         [&] { QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(1, kColumnName)); },
         {1}},
        {"click on another row's box",
         [&] { QTest::mouseClick(viewport, Qt::LeftButton, {}, CheckBoxCentre(2)); },
         {2}},
        {"click on the ticked row's box",
         [&] { QTest::mouseClick(viewport, Qt::LeftButton, {}, CheckBoxCentre(2)); },
         {2}},
        {"click below the last row",
         [&] {
             const QPoint last = CellCentre(2, kColumnIp);
             QTest::mouseClick(viewport, Qt::LeftButton, {}, last + QPoint(0, 60));
         },
         {}},
        {"space on the focused row",
         [&] {
             table.setCurrentCell(0, kColumnMac);
             QTest::keyClick(&table, Qt::Key_Space);
         },
         {0}},
        {"space again unticks it", [&] { QTest::keyClick(&table, Qt::Key_Space); }, {}},
    };
    table.setFocus();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(TickedRows(), step.ticked);
    }
}

// Row 3 has no address, so double clicks on rows 2 and 3 produce a single request, carrying row 2.
TEST_F(DeviceTableTest, DoubleClickAsksForThePageOfARowWithAnAddress) {
    QSignalSpy pages(&table, &DeviceTable::pageRequested);
    DeviceRowTexts nameless = Module(4, "MOD-4");
    nameless.ip.clear();
    table.AddRow(nameless);
    for (int row : {2, 3}) {
        const QPoint at = CellCentre(row, kColumnMode);
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, at);
    }
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages[0][0].toInt(), 2);
}

}  // namespace

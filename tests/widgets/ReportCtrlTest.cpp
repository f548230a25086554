/*
 * CReportCtrl is a table-widget report list, and these tests cover its style rule and creation,
 * column specs of the form "title, width[, alignment]" joined by ';', and the ReportRowData record
 * kept per row. Each record holds one text colour and one back colour per column and must stay in
 * step through column inserts and deletes. Other tests cover row operations, check boxes in column
 * 0, the space-bar filter and painting from record colours. StubbornReportCtrl overrides
 * DeleteColumnAt to show that DeleteAllColumns stops when a deletion is refused.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include "widgets/ReportCtrl.h"
#include "widgets/ReportRowData.h"

namespace {

// A list whose view refuses to give up its columns after the first refusal count.
class StubbornReportCtrl : public CReportCtrl {
public:
    // Further deletions to let through; once it reaches zero every call is refused.
    int deletionsAllowed = 0;
    // Counts every call, granted or refused.
    int attempts = 0;

protected:
    bool DeleteColumnAt(int column) override {
        ++attempts;
        // Returning false without touching the view simulates the view keeping its column.
        if (deletionsAllowed == 0) return false;
        --deletionsAllowed;
        return CReportCtrl::DeleteColumnAt(column);
    }
};

TEST(ReportCtrl, StyleRuleForcesReportViewWithFullRowSelection) {
    EXPECT_EQ(ApplyReportStyleRule(0x50810801), 0x50B10801u);  // the upgrade window's template
    EXPECT_EQ(ApplyReportStyleRule(0x2202), 0x50300001u);
    CReportCtrl list;
    list.BindToTemplate(0x50810801);
    // BindToTemplate stores the same value ApplyReportStyleRule returns for the template.
    EXPECT_EQ(list.WindowStyle(), 0x50B10801u);
    EXPECT_EQ(list.ExtendedStyle(), 0x22u);
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);

    QWidget parent;
    parent.resize(300, 200);
    CReportCtrl created;
    // Create fails without a parent widget.
    EXPECT_FALSE(created.Create(nullptr, 1018));
    ASSERT_TRUE(created.Create(&parent, 1018));
    // Without a rectangle the list fills its parent.
    EXPECT_EQ(created.geometry(), parent.rect());
    ASSERT_TRUE(created.Create(&parent, 1018, QRect(5, 6, 70, 80), LVS_NOCOLUMNHEADER));
    EXPECT_EQ(created.geometry(), QRect(5, 6, 70, 80));
    // After the header-less creation the list reports itself as unsortable.
    EXPECT_FALSE(created.IsSortable());
}

TEST(ReportCtrl, ColumnsFromTextReplaceRowsAndColumns) {
    CReportCtrl list;
    // Blanks around the width are tolerated, but a title keeps its leading blank, as the next
    // check shows.
    ASSERT_TRUE(list.SetColumnsFromSpec("IP Address, 140; MAC Address, 160"));
    ASSERT_EQ(list.ColumnCount(), 2);
    EXPECT_EQ(list.horizontalHeaderItem(1)->text(), " MAC Address");
    EXPECT_EQ(list.columnWidth(0), 140);
    EXPECT_EQ(list.columnWidth(1), 160);
    // No third field means left alignment.
    EXPECT_EQ(list.ColumnAlignment(1), Qt::AlignLeft);

    // Alignment field 1 centres and 2 right-aligns, and a width of 0 stays 0.
    ASSERT_TRUE(list.SetColumnsFromSpec("A,80,1;B,80,2;C,0"));
    EXPECT_EQ(list.ColumnAlignment(0), Qt::AlignHCenter);
    EXPECT_EQ(list.ColumnAlignment(1), Qt::AlignRight);
    EXPECT_EQ(list.columnWidth(2), 0);

    // Wider than the header can hold: as wide as it can, not the header's default.
    ASSERT_TRUE(list.SetColumnsFromSpec("Wide,99999999999;Negative,-5"));
    // Widths are clamped: an overflowing one to the header's maximum section size, a negative one
    // to 0.
    EXPECT_EQ(list.columnWidth(0), list.horizontalHeader()->maximumSectionSize());
    EXPECT_EQ(list.columnWidth(1), 0);

    // Each spec here yields no column. The call fails yet still clears every column and row, and
    // "A;B" then restores columns for the next round.
    for (const QString& useless : {QString(), QString(";;"), QString(",;,,")}) {
        list.InsertRow(0, "row");
        list.SortByColumn(0, false);
        EXPECT_FALSE(list.SetColumnsFromSpec(useless));
        EXPECT_EQ(list.ColumnCount(), 0);
        EXPECT_EQ(list.RowCount(), 0);
        EXPECT_EQ(list.SortColumn(), 0);  // left as the last sort set it
        ASSERT_TRUE(list.SetColumnsFromSpec("A;B"));
    }
}

TEST(ReportCtrl, RowRecordsStayInStepWithColumns) {
    CReportCtrl list;
    list.SetColumnsFromSpec("IP Address,140;MAC Address,160");
    const QColor text = list.palette().color(QPalette::Text);
    const QColor base = list.palette().color(QPalette::Base);
    ASSERT_EQ(list.InsertRow(0, "192.168.77.10"), 0);
    // Both records start with one entry per column, taken from the palette's Text and Base colours
    // at insertion time.
    ASSERT_EQ(list.InsertRow(99, "192.168.77.11"), 1);  // past the end appends
    ReportRowData* first = list.RowData(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->textColors, std::vector<QColor>(2, text));
    EXPECT_EQ(first->backColors, std::vector<QColor>(2, base));

    // Entries keep the colours of the moment they were made.
    first->backColors[1] = Qt::yellow;
    QPalette changed = list.palette();
    changed.setColor(QPalette::Base, Qt::darkBlue);
    list.setPalette(changed);
    ASSERT_EQ(list.InsertReportColumn(1, "Name", LVCFMT_RIGHT, 50), 1);
    // The new column's entry is placed at index 1 with the current Base colour. The yellow moves
    // to index 2, and the earlier entries keep their old colours.
    EXPECT_EQ(first->backColors, (std::vector<QColor>{base, Qt::darkBlue, Qt::yellow}));
    EXPECT_EQ(list.RowData(1)->textColors.size(), 3u);
    // The old second column now sits at index 2 and was never given text.
    EXPECT_EQ(list.CellText(0, 2), "");
    // A negative position is refused with -1 and changes nothing.
    EXPECT_EQ(list.InsertReportColumn(-1, "X", LVCFMT_LEFT, 10), -1);
    EXPECT_EQ(list.InsertReportColumn(50, "Last", LVCFMT_LEFT, 10), 3);  // appended
    EXPECT_EQ(first->backColors.size(), 4u);

    // Removing every column empties each record's colour vectors but keeps both rows.
    ASSERT_TRUE(list.DeleteAllColumns());
    EXPECT_EQ(list.ColumnCount(), 0);
    EXPECT_TRUE(first->textColors.empty());
    EXPECT_TRUE(first->backColors.empty());
    EXPECT_EQ(list.RowCount(), 2);
}

TEST(ReportCtrl, DeleteAllColumnsEndsWhenTheViewRefuses) {
    StubbornReportCtrl list;
    list.SetColumnsFromSpec("A;B;C");
    list.InsertRow(0, "x");
    list.deletionsAllowed = 1;
    EXPECT_TRUE(list.DeleteAllColumns());
    // One deletion succeeds, the second is refused, and DeleteAllColumns stops instead of
    // retrying. Two calls are made and it still reports true.
    EXPECT_EQ(list.attempts, 2);
    EXPECT_EQ(list.ColumnCount(), 2);
    // Only the one removed column's entry left each record.
    EXPECT_EQ(list.RowData(0)->textColors.size(), 2u);  // records still match the columns
}

TEST(ReportCtrl, RowOperationsReportWhatHappened) {
    CReportCtrl list;
    list.SetColumnsFromSpec("A;B");
    // DeleteAllRows returns the number of rows removed, 0 on an empty list, and keeps the sort
    // column and direction.
    EXPECT_EQ(list.DeleteAllRows(), 0);
    list.InsertRow(0, "a");
    list.InsertRow(1, "b");
    list.InsertRow(2, "c");
    list.SortByColumn(0, false);
    EXPECT_EQ(list.DeleteAllRows(), 3);
    EXPECT_EQ(list.SortColumn(), 0);
    EXPECT_FALSE(list.SortAscending());

    EXPECT_EQ(list.InsertRow(-1, "refused"), -1);
    // A refused insert still resets sorting to no column and ascending.
    EXPECT_EQ(list.SortColumn(), -1);  // reset even so
    EXPECT_TRUE(list.SortAscending());
    EXPECT_EQ(list.RowCount(), 0);

    list.InsertRow(0, "a");
    list.InsertRow(1, "b");
    EXPECT_TRUE(list.SetCellText(1, 1, "b1"));
    EXPECT_EQ(list.CellText(1, 1), "b1");
    // SetCellText fails for a row or column outside the table.
    EXPECT_FALSE(list.SetCellText(2, 0, "missing row"));
    EXPECT_FALSE(list.SetCellText(0, 2, "missing column"));
    EXPECT_FALSE(list.DeleteRow(2));
    EXPECT_TRUE(list.DeleteRow(0));
    // Deleting row 0 moves "b" up, and its record keeps one entry per column.
    EXPECT_EQ(list.CellText(0, 0), "b");
    EXPECT_EQ(list.RowData(0)->textColors.size(), 2u);
}

TEST(ReportCtrl, CheckBoxStaysWithItsRowWhenColumnZeroChanges) {
    CReportCtrl list;
    list.SetColumnsFromSpec("IP;MAC");
    list.InsertRow(0, "ticked");
    list.InsertRow(1, "clear");
    // The tick lives in column 0.
    ASSERT_TRUE(list.SetRowStates(0, RS_TICKED));
    list.InsertReportColumn(0, "New", LVCFMT_LEFT, 40);
    // Inserting a new column 0 moves each row's check state to the new first cell, so the ticked
    // row stays ticked.
    EXPECT_EQ(list.GetRowStates(0) & (RS_TICKED | RS_UNTICKED), RS_TICKED);
    EXPECT_EQ(list.GetRowStates(1) & (RS_TICKED | RS_UNTICKED), RS_UNTICKED);
    // The old first cell, now column 1, loses its check box.
    EXPECT_FALSE(list.item(0, 1)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(list.item(0, 0)->flags() & Qt::ItemIsUserCheckable);
}

TEST(ReportCtrl, CheckBoxesTurnedOffStayOffThroughEveryChange) {
    // Either the checkable flag or any CheckStateRole data is enough for a cell to show a box, so
    // both are checked.
    const auto noCellHasABox = [](const CReportCtrl& list) {
        for (int row = 0; row < list.RowCount(); ++row)
            for (int column = 0; column < list.ColumnCount(); ++column) {
                const QTableWidgetItem* cell = list.item(row, column);
                if (cell && ((cell->flags() & Qt::ItemIsUserCheckable) ||
                             cell->data(Qt::CheckStateRole).isValid()))
                    return false;
            }
        return true;
    };
    CReportCtrl list;
    // Check boxes are on by default.
    EXPECT_TRUE(list.HasCheckBoxes());
    list.SetColumnsFromSpec("IP;MAC");
    list.InsertRow(0, "10.0.0.2");
    list.InsertRow(1, "10.0.0.1");
    ASSERT_TRUE(list.SetRowStates(0, RS_TICKED));

    list.SetCheckBoxes(false);
    EXPECT_TRUE(noCellHasABox(list));
    list.InsertRow(2, "10.0.0.3");
    list.InsertReportColumn(0, "New", LVCFMT_LEFT, 40);
    list.SortByColumn(1, true);
    list.SetRowStates(1, RS_SELECTED | RS_UNTICKED);
    EXPECT_TRUE(noCellHasABox(list));
    // With boxes off a tick is refused, and the row reads as unticked.
    EXPECT_FALSE(list.SetRowStates(0, RS_TICKED));
    EXPECT_EQ(list.GetRowStates(0) & (RS_TICKED | RS_UNTICKED), RS_UNTICKED);

    list.SetCheckBoxes(true);
    // Turning boxes back on gives the column-0 cell of every row, including those added while off,
    // a box again.
    for (int row = 0; row < list.RowCount(); ++row)
        EXPECT_TRUE(list.item(row, 0)->flags() & Qt::ItemIsUserCheckable) << row;
}

TEST(ReportCtrl, SpaceBarDoesNothing) {
    CReportCtrl list;
    list.SetColumnsFromSpec("A;B");
    for (int row = 0; row < 3; ++row) list.InsertRow(row, QString::number(row));
    list.show();
    list.setFocus();
    // Row 1 gets focus without selection, so a space press has nothing to toggle except through
    // the check box.
    ASSERT_TRUE(list.SetRowStates(1, RS_FOCUSED | RS_UNSELECTED));
    const uint32_t before = list.GetRowStates(1);
    // Without the filter the space bar flips the focused row's check box.
    for (Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
        QTest::keyClick(&list, Qt::Key_Space, modifiers);
        EXPECT_EQ(list.GetRowStates(1), before) << modifiers;
        // Neither press selects a row.
        EXPECT_EQ(list.FirstSelectedRow(), -1);
    }

    QTest::keyClick(&list, Qt::Key_Down);  // other keys keep their meaning
    // The down arrow moves focus from row 1 to row 2.
    EXPECT_EQ(list.GetRowStates(2) & RS_FOCUSED, RS_FOCUSED);
}

TEST(ReportCtrl, CellsAreDrawnInTheirRecordColours) {
    CReportCtrl list;
    list.resize(400, 200);
    list.SetColumnsFromSpec("A,120;B,120");
    list.InsertRow(0, "");
    list.RowData(0)->backColors[1] = QColor(200, 10, 30);
    list.show();
    // Grabbing the viewport renders the list as drawn.
    const QImage image = list.viewport()->grab().toImage();
    const int y = list.rowViewportPosition(0) + list.rowHeight(0) / 2;
    // The samples fall at the vertical middle of row 0, 60 px into the 120 px second column and
    // 100 px into the first.
    const QColor secondCell = image.pixelColor(list.columnViewportPosition(1) + 60, y);
    const QColor firstCell = image.pixelColor(list.columnViewportPosition(0) + 100, y);
    // Comparing rgb() ignores alpha.
    EXPECT_EQ(secondCell.rgb(), QColor(200, 10, 30).rgb());
    EXPECT_EQ(firstCell.rgb(), list.RowData(0)->backColors[0].rgb());
}

}  // namespace

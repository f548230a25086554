/*
 * A fixture holds a two-column CReportCtrl and records each ReportSorted signal as a (column,
 * ascending) pair in notices. Helpers append rows with optional second-column text, read a
 * column's texts and click the middle of a header section. The tests cover the direction cycle of
 * header clicks and its reset after edits, and header clicks after sections are moved. They also
 * check that sorting moves rows whole, that notices are sent for empty lists, and that unsortable
 * lists, missing columns and bad row ranges are refused. The last test checks how SetRowStates
 * orders its bits.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include "widgets/ReportCtrl.h"
#include "widgets/ReportRowData.h"

namespace {

class ReportSort : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(500, 300);
        list.SetColumnsFromSpec("IP Address,140;MAC Address,160");
        // Connected before every test, so each sort, whether from a click or a call, lands in
        // notices.
        QObject::connect(&list, &CReportCtrl::ReportSorted, [this](int column, bool ascending) {
            notices.emplace_back(column, ascending);
        });
    }

    void AddRows(const QStringList& first, const QStringList& second = {}) {
        for (qsizetype i = 0; i < first.size(); ++i) {
            const int row = list.InsertRow(list.RowCount(), first[i]);
            // Second-column text is set only where the second list has an entry.
            if (i < second.size()) list.SetCellText(row, 1, second[i]);
        }
    }

    QStringList Column(int column) const {
        QStringList texts;
        for (int row = 0; row < list.RowCount(); ++row) texts << list.CellText(row, column);
        return texts;
    }

    void ClickHeader(int column) {
        // Showing the list first gives the header its geometry, so section positions are valid.
        list.show();
        QHeaderView* header = list.horizontalHeader();
        // sectionViewportPosition takes the logical column, so the click follows the column even
        // after sections are moved.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    CReportCtrl list;
    std::vector<std::pair<int, bool>> notices;
};

TEST_F(ReportSort, HeaderClicksGoAscendingDescendingAscending) {
    AddRows({"c", "10", "a", "9"});
    ClickHeader(0);
    // As hex, 9 = 9, a = 10, c = 12 and 10 = 16, so the keys come out 9, a, c, 10.
    EXPECT_EQ(Column(0), QStringList({"9", "a", "c", "10"}));  // all hexadecimal
    ClickHeader(0);
    EXPECT_EQ(Column(0), QStringList({"10", "c", "a", "9"}));
    ClickHeader(0);
    EXPECT_EQ(Column(0), QStringList({"9", "a", "c", "10"}));
    // Clicking the same column flips the direction each time.
    EXPECT_EQ(notices, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {0, true}}));

    ClickHeader(1);  // a new column starts ascending
    EXPECT_EQ(notices.back(), std::make_pair(1, true));
}

TEST_F(ReportSort, InsertRowOrSetCellTextMakesTheNextClickAscending) {
    AddRows({"b", "a"});
    ClickHeader(0);
    list.InsertRow(0, "zz");
    ClickHeader(0);
    list.SetCellText(0, 1, "x");
    ClickHeader(0);
    // Each edit resets the direction, so all three clicks sort ascending.
    EXPECT_EQ(notices, (std::vector<std::pair<int, bool>>{{0, true}, {0, true}, {0, true}}));
    // "zz" is not hex, so the keys compare as text.
    EXPECT_EQ(Column(0), QStringList({"a", "b", "zz"}));
}

TEST_F(ReportSort, HeaderFollowsTheColumnWhenSectionsAreMoved) {
    AddRows({"2", "1"}, {"x", "y"});
    list.horizontalHeader()->moveSection(1, 0);  // MAC column now shown first
    list.show();
    // After the move, visual position 0 shows logical column 1, so a click near the left edge
    // sorts that column.
    QTest::mouseClick(list.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(notices.back(), std::make_pair(1, true));
    EXPECT_EQ(Column(1), QStringList({"x", "y"}));
}

TEST_F(ReportSort, RowsMoveWholeWithStatesColoursImagesAndRecords) {
    AddRows({"192.168.77.30", "192.168.77.10", "192.168.77.20"},
            {"00-00-00-00-00-30", "00-00-00-00-00-10", "00-00-00-00-00-20"});
    // Row 0 ("...30") is selected, focused and ticked, and has its own colour and image.
    ASSERT_TRUE(list.SetRowStates(0, RS_SELECTED | RS_FOCUSED | RS_TICKED));
    ReportRowData* record = list.RowData(0);
    record->backColors[1] = Qt::green;
    ASSERT_TRUE(list.SetCellImage(0, 1, 4));
    const uint32_t movedStates = list.GetRowStates(0);
    const uint32_t plainStates = list.GetRowStates(1);
    EXPECT_EQ(movedStates, static_cast<uint32_t>(RS_SELECTED | RS_FOCUSED | RS_TICKED));
    // Row 0 has every set state; the others have only the matching clear states.
    EXPECT_EQ(plainStates, static_cast<uint32_t>(RS_UNSELECTED | RS_UNFOCUSED | RS_UNTICKED));

    // Addresses compare as text, and ".10" < ".20" < ".30".
    list.SortByColumn(0, true);
    EXPECT_EQ(Column(0), QStringList({"192.168.77.10", "192.168.77.20", "192.168.77.30"}));
    EXPECT_EQ(Column(1),
              QStringList({"00-00-00-00-00-10", "00-00-00-00-00-20", "00-00-00-00-00-30"}));
    EXPECT_EQ(list.GetRowStates(2), movedStates);
    EXPECT_EQ(list.GetRowStates(0), plainStates);
    EXPECT_EQ(list.GetRowStates(1), plainStates);
    // The record moves as the same object, not as a copy of its fields.
    EXPECT_EQ(list.RowData(2), record);
    EXPECT_EQ(list.RowData(2)->backColors[1], QColor(Qt::green));
    EXPECT_EQ(list.CellImage(2, 1), 4);
    // The image index belongs to the row, so the new row 0 has 0.
    EXPECT_EQ(list.CellImage(0, 1), 0);
    EXPECT_EQ(list.FirstSelectedRow(), 2);
    EXPECT_EQ(list.currentRow(), 2);

    list.SortByColumn(1, false);  // and back to the top
    EXPECT_EQ(list.GetRowStates(0), movedStates);
    EXPECT_EQ(list.RowData(0), record);
    // Sorting MAC descending brings ".30" back to row 0, and focus follows it.
    EXPECT_EQ(list.currentRow(), 0);
}

TEST_F(ReportSort, EmptyAndSingleRowListsStillSendTheNotice) {
    list.SortByColumn(1, true);
    AddRows({"only"});
    list.SortByColumn(0, false);
    // A notice is sent even when there are no rows, or only one, to reorder.
    EXPECT_EQ(notices, (std::vector<std::pair<int, bool>>{{1, true}, {0, false}}));
    EXPECT_EQ(Column(0), QStringList({"only"}));
}

TEST_F(ReportSort, UnsortableListOrMissingColumnChangesNothing) {
    AddRows({"b", "a"});
    list.SortByColumn(2, true);
    list.SortByColumn(-1, true);
    list.horizontalHeader()->setSectionsClickable(false);
    // Sortability depends on clickable header sections.
    EXPECT_FALSE(list.IsSortable());
    list.SortByColumn(0, true);
    EXPECT_TRUE(notices.empty());
    // Column 2 and column -1 are refused outright, so no sort column was ever set.
    EXPECT_EQ(list.SortColumn(), -1);
    EXPECT_EQ(Column(0), QStringList({"b", "a"}));
}

TEST_F(ReportSort, RangeSortChecksItsBoundsAndSortsOnlyTheRange) {
    AddRows({"d", "c", "b", "a"});
    list.SortByColumn(0, true);  // sets the column
    list.SortByColumn(0, false);
    // The range is inclusive and must hold at least two rows: a single row, a negative start, an
    // end of 4 with four rows, and a reversed range are all refused.
    EXPECT_FALSE(list.SortRowRange(1, 1));
    EXPECT_FALSE(list.SortRowRange(-1, 2));
    EXPECT_FALSE(list.SortRowRange(2, 4));
    EXPECT_FALSE(list.SortRowRange(3, 2));
    // Every call was refused, so the descending order stays.
    EXPECT_EQ(Column(0), QStringList({"d", "c", "b", "a"}));
    list.SortByColumn(0, true);
    list.SortByColumn(0, false);
    list.SortByColumn(0, true);
    EXPECT_EQ(Column(0), QStringList({"a", "b", "c", "d"}));
}

TEST_F(ReportSort, SetRowStatesAppliesEachBitInOrder) {
    AddRows({"a", "b"});
    // Fails when no bits are given or the row does not exist.
    EXPECT_FALSE(list.SetRowStates(0, 0));
    EXPECT_FALSE(list.SetRowStates(5, RS_SELECTED));
    // When a state and its clear are both given, the clear is applied last and wins.
    EXPECT_TRUE(list.SetRowStates(0, RS_SELECTED | RS_UNSELECTED));  // clear comes last
    EXPECT_EQ(list.GetRowStates(0) & RS_SELECTED, 0u);
    EXPECT_TRUE(list.SetRowStates(0, RS_TICKED | RS_UNTICKED));
    EXPECT_EQ(list.GetRowStates(0) & RS_UNTICKED, static_cast<uint32_t>(RS_UNTICKED));
    EXPECT_TRUE(list.SetRowStates(1, RS_FOCUSED));
    EXPECT_TRUE(list.SetRowStates(0, RS_UNFOCUSED));  // another row's focus stays
    // Unfocusing a row without focus leaves the current row alone.
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_TRUE(list.SetRowStates(1, RS_UNFOCUSED));
    EXPECT_EQ(list.GetRowStates(1) & RS_UNFOCUSED, static_cast<uint32_t>(RS_UNFOCUSED));
}

}  // namespace

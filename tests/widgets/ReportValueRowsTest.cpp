/*
 * ReportValueRows<T> is built from one text renderer per column, in column order. Append and
 * Insert add a row showing each renderer's text and keep the value with the row. ValueOf reads the
 * value back by row, and Texts renders a value without a list. The tests check shown texts and
 * kept values, null for plain, missing and wrongly typed rows, insert positions, and sorting that
 * follows the shown text while each value moves with its row.
 */
#include <gtest/gtest.h>

#include "platform/NetAddress.h"
#include "widgets/ReportCtrl.h"
#include "widgets/ReportValueRows.h"

namespace {

struct Station {
    uint32_t address = 0;
    QString name;
};

// The second renderer shows "(none)" for an empty name, text the value itself lacks.
const ReportValueRows<Station> kStations({
    [](const Station& s) { return platform::FormatIPv4(s.address); },
    [](const Station& s) { return s.name.isEmpty() ? QStringLiteral("(none)") : s.name; },
});

// Collects the texts of every column of one row.
QStringList Shown(const CReportCtrl& list, int row) {
    QStringList texts;
    for (int column = 0; column < list.ColumnCount(); ++column) texts << list.CellText(row, column);
    return texts;
}

TEST(ReportValueRows, CellsShowTheRenderedTextsAndTheRowKeepsItsValue) {
    struct Case {
        const char* why;
        Station value;
        QStringList shown;
    };
    const Case cases[] = {
        {"every column rendered", {0xC0A8010A, "gate"}, {"192.168.1.10", "gate"}},
        {"a renderer may show what the value lacks", {0x0A000001, ""}, {"10.0.0.1", "(none)"}},
        {"text that reads back as something else", {0, "=1+2"}, {"0.0.0.0", "=1+2"}},
    };
    CReportCtrl list;
    list.SetColumnsFromSpec("Address,120;Name,120");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const int row = kStations.Append(list, c.value);
        ASSERT_GE(row, 0);
        // Texts matches what the cells show, with no list needed.
        EXPECT_EQ(kStations.Texts(c.value), c.shown);
        EXPECT_EQ(Shown(list, row), c.shown);
        const Station* kept = ReportValueRows<Station>::ValueOf(list, row);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->address, c.value.address);
        EXPECT_EQ(kept->name, c.value.name);
    }
    // A row inserted as text holds no value, nor does a row that is not there.
    const int plain = list.InsertRow(list.RowCount(), "text only");
    EXPECT_EQ(ReportValueRows<Station>::ValueOf(list, plain), nullptr);
    EXPECT_EQ(ReportValueRows<Station>::ValueOf(list, list.RowCount()), nullptr);
    EXPECT_EQ(ReportValueRows<int>::ValueOf(list, 0), nullptr);  // a value of another type
    // Like InsertRow, a position past the end appends and a negative one is refused.
    const int last = list.RowCount();
    // Appending past the end returns the new row's index, here the old RowCount.
    EXPECT_EQ(kStations.Insert(list, 99, {1, "last"}), last);
    EXPECT_LT(kStations.Insert(list, -1, {2, "refused"}), 0);
}

TEST(ReportValueRows, SortingOrdersByTheShownTextsAndMovesEachValueWithItsRow) {
    CReportCtrl list;
    list.SetColumnsFromSpec("Address,120;Name,120");
    // Ordered as text, .100 comes before .20; the sort keeps to the texts the user sees.
    for (const Station& s :
         {Station{0xC0A80114, "b"}, Station{0xC0A80164, "c"}, Station{0xC0A80103, "a"}})
        kStations.Append(list, s);
    list.SortByColumn(0, true);
    // Character by character, "1" < "2" < "3" at the first difference, so .100 sorts first.
    const QStringList order = {"192.168.1.100", "192.168.1.20", "192.168.1.3"};
    for (int row = 0; row < list.RowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(list.CellText(row, 0), order[row]);
        const Station* kept = ReportValueRows<Station>::ValueOf(list, row);
        ASSERT_NE(kept, nullptr);
        // Rendering the kept value again matches the row, proving each value moved with its own
        // cells.
        EXPECT_EQ(kStations.Texts(*kept), Shown(list, row));
    }
    // Descending by name gives c, b, a.
    list.SortByColumn(1, false);
    EXPECT_EQ(ReportValueRows<Station>::ValueOf(list, 0)->name, "c");
    EXPECT_EQ(ReportValueRows<Station>::ValueOf(list, 2)->name, "a");
    ASSERT_TRUE(list.DeleteRow(0));
    // After deleting row 0, the values move up with their rows.
    EXPECT_EQ(ReportValueRows<Station>::ValueOf(list, 0)->name, "b");
}

}  // namespace

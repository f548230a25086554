#include <gtest/gtest.h>

#include "discovery/TableClipboardText.h"

using discovery::TabSeparatedTable;

TEST(TabSeparatedTable, HeadingLineThenOneTabSeparatedLinePerRow) {
    EXPECT_EQ(
        TabSeparatedTable({"NO.", "IP"}, {{"1", "10.0.0.5"}, {"2", "10.0.0.6"}}).toStdString(),
        "NO.\tIP\n1\t10.0.0.5\n2\t10.0.0.6\n");
    EXPECT_EQ(TabSeparatedTable({"NO.", "IP"}, {}).toStdString(), "NO.\tIP\n");
}

TEST(TabSeparatedTable, EveryCellIsASafeSpreadsheetCell) {
    // The cases of the cell rule itself are PrintableText's; here only that each cell, the
    // headings' too, goes through it.
    EXPECT_EQ(TabSeparatedTable({"=NO."}, {{"A\tB\n=HYPERLINK(\"x\")"}, {"+1"}}).toStdString(),
              "'=NO.\nA B =HYPERLINK(\"x\")\n'+1\n");
}

#include <gtest/gtest.h>

#include "discovery/TableClipboardText.h"

using discovery::TabSeparatedTable;

TEST(TabSeparatedTable, HeadingLineThenOneTabSeparatedLinePerRow) {
    EXPECT_EQ(TabSeparatedTable({"NO.", "IP"}, {{"1", "10.0.0.5"}, {"2", "10.0.0.6"}}).toStdString(),
              "NO.\tIP\n1\t10.0.0.5\n2\t10.0.0.6\n");
    EXPECT_EQ(TabSeparatedTable({"NO.", "IP"}, {}).toStdString(), "NO.\tIP\n");
}

TEST(TabSeparatedTable, ModuleTextCannotSplitCellsOrRunAsAFormula) {
    struct Case {
        const char* name;
        const char* cell;
    };
    const Case cases[] = {
        {"A\tB", "A B"},
        {"line\r\nbreak", "line  break"},
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\n=1", " =1"},
        {"MOD-1", "MOD-1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TabSeparatedTable({"Device Name", "IP"}, {{QString::fromUtf8(c.name), "1.2.3.4"}})
                      .toStdString(),
                  std::string("Device Name\tIP\n") + c.cell + "\t1.2.3.4\n");
    }
}

/*
 * Table-driven checks of ParseColumnLayout, which splits text into columns on semicolons and each
 * column into heading, width and alignment on commas. Empty entries and entries with an empty
 * heading are dropped, and headings keep their spaces. A missing width becomes 100. Width and
 * alignment are read as leading signed integers, with 1 centred, 2 right and anything else left.
 */
#include <gtest/gtest.h>

#include <climits>

#include "widgets/ColumnLayout.h"

namespace {

struct LayoutCase {
    const char* name;
    QString text;
    std::vector<ColumnLayout> expected;
};

// Prints only the input text, so a failing case names what was parsed.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << '"' << c.text.toStdString() << '"'; }

class ColumnLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ColumnLayoutTable, ParsesEntriesAndFields) {
    const LayoutCase& c = GetParam();
    const std::vector<ColumnLayout> columns = ParseColumnLayout(c.text);
    ASSERT_EQ(columns.size(), c.expected.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(columns[i].heading, c.expected[i].heading);
        EXPECT_EQ(columns[i].width, c.expected[i].width);
        EXPECT_EQ(columns[i].format, c.expected[i].format);
    }
}

// Each case's name becomes the test name suffix, so names must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnLayoutTable,
    ::testing::Values(
        LayoutCase{"LeaseListKeepsLeadingBlank",
                   "IP Address, 140; MAC Address, 160",
                   {{"IP Address", 140, LVCFMT_LEFT}, {" MAC Address", 160, LVCFMT_LEFT}}},
        LayoutCase{"HeadingOnlyIs100Left", "Name", {{"Name", 100, LVCFMT_LEFT}}},
        LayoutCase{"TwoCommasCloseUp", "Name,,2", {{"Name", 2, LVCFMT_LEFT}}},
        LayoutCase{"OneIsCentred", "H,80,1", {{"H", 80, LVCFMT_CENTER}}},
        LayoutCase{"TwoIsRight", "H,80,2", {{"H", 80, LVCFMT_RIGHT}}},
        LayoutCase{"ZeroIsLeft", "H,80,0", {{"H", 80, LVCFMT_LEFT}}},
        LayoutCase{"SevenIsLeft", "H,80,7", {{"H", 80, LVCFMT_LEFT}}},
        LayoutCase{"AlignmentReadLikeWidth", "H,80, 2px,extra", {{"H", 80, LVCFMT_RIGHT}}},
        LayoutCase{"LettersGiveWidthZero", "H,wide", {{"H", 0, LVCFMT_LEFT}}},
        LayoutCase{"WidthStopsAtFirstNonDigit", "H,\t 42px", {{"H", 42, LVCFMT_LEFT}}},
        LayoutCase{"WidthKeepsSign", "A,-5;B,+7", {{"A", -5, LVCFMT_LEFT}, {"B", 7, LVCFMT_LEFT}}},
        LayoutCase{"HugeWidthSaturates", "H,99999999999", {{"H", INT_MAX, LVCFMT_LEFT}}},
        LayoutCase{
            "NothingTrimmed", "  A  ,10;;B", {{"  A  ", 10, LVCFMT_LEFT}, {"B", 100, LVCFMT_LEFT}}},
        LayoutCase{"TrailingSemicolonChangesNothing", "A,50;", {{"A", 50, LVCFMT_LEFT}}},
        LayoutCase{"EmptyText", "", {}}, LayoutCase{"OnlySemicolons", ";;;", {}},
        LayoutCase{"OnlyCommas", ",,;,", {}}),
    [](const auto& named) { return std::string(named.param.name); });

}  // namespace

/*
 * CompareTypedTexts orders two cell texts using an AutomationDateParser for a locale. The cases
 * show the first rule that fits both texts deciding: hex when both read fully as hex, then decimal
 * and percent, then dates and times, and otherwise ordinal text, with empty text first. Each case
 * is also checked reversed for a negated result. The second test sorts keys of one kind with
 * HoareSortIndexes and checks that ascending is strictly increasing and that descending is its
 * exact reverse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "widgets/AutomationDate.h"
#include "widgets/IndexQuickSort.h"
#include "widgets/TypedCompare.h"

namespace {

struct CompareCase {
    const char* why;
    QString a;
    QString b;
    int expected;  // a against b
};

TEST(TypedCompare, FirstFittingRuleDecides) {
    const AutomationDateParser dates{QLocale(QStringLiteral("en_US"))};
    // Hex reads "1e3" as 0x1E3 = 483, above 2. "1.5" stops at the point, so that pair falls to
    // decimal. Two percent signs and a trailing blank each make a text comparison, so "7%%" >
    // "50%%" because '7' > '5'. A time alone counts as day 0 and so precedes 1/1/1900. Capitals
    // precede small letters and "Ä" sorts after "Z", both by code point.
    const CompareCase cases[] = {
        {"hex: 9 before 10", "9", "10", -1},
        {"hex, not text: bead before Cafe", "bead", "Cafe", -1},
        {"hex prefix and blanks", " 0x1F", "20", -1},
        {"hex reads 1e3 as 0x1E3", "1e3", "2", 1},
        {"hex wraps a minus sign", "-1", "5", 1},
        {"hex saturates", "100000000", "FFFFFFFF", 0},
        {"decimal when one side is not hex", "1.5", "2", -1},
        {"percentages", "7%", "50%", -1},
        {"percent beside plain decimal", "3.5%", "10", -1},
        {"two percent signs are text", "7%%", "50%%", 1},
        {"trailing blank is not a number", "12 ", "9 ", -1},
        {"infinity is a decimal", "inf", "1e308", 1},
        {"empty before a number", "", "0", -1},
        {"empty before text", "", "abc", -1},
        {"empty equals empty", "", "", 0},
        {"dates by value, not text", "2/1/2023", "1/15/2024", -1},
        {"dates in the other order", "1/15/2024", "2/1/2023", 1},
        {"times", "10:00 PM", "9:00 AM", 1},
        {"date against a time of day 0", "1/1/1900", "11:00 PM", 1},
        {"times before day 0 by linear value", "1899-12-29 18:00", "1899-12-29 06:00", 1},
        {"a date against no date is text", "1/15/2024", "abc", -1},
        {"capitals before small letters", "Zebra", "apple", -1},
        {"ordinal, not locale-aware", "Äpfel", "Zebra", 1},
        {"addresses compare as text", "192.168.77.10", "192.168.77.9", -1},
        {"equal text", "same", "same", 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CompareTypedTexts(c.a, c.b, dates), c.expected);
        // The reversed call must give exactly the negated result, so comparisons are
        // antisymmetric.
        EXPECT_EQ(CompareTypedTexts(c.b, c.a, dates), -c.expected);
    }
}

// For distinct keys of one kind, descending is exactly ascending reversed.
TEST(TypedCompare, DescendingIsTheReverseOfAscendingForDistinctKeys) {
    const AutomationDateParser dates{QLocale(QStringLiteral("en_US"))};
    // Within each list every key is distinct under its own rule, for example hex values 1, 10, 16,
    // 255 and 256 in the first.
    const std::vector<QStringList> kinds = {
        {"1", "a", "10", "ff", "Cafe", "bead", "0x20", "FFFFFFFF", "3", "100"},
        {"1.5", "2.25", "7%", "50%", "-3.5", "1e-3", "0.5%", "1000.1", "2e3"},
        {"1/15/2024", "2/1/2023", "2024-01-15 12:00", "6:00 PM", "March 3, 2020", "1/1/99"},
        {"Zebra", "apple", "", "Apple", "zebra", "192.168.77.9", "192.168.77.10", "x y"},
    };
    std::mt19937 random(7);
    for (const QStringList& keys : kinds) {
        SCOPED_TRACE(keys.join(' ').toStdString());
        std::vector<int> order(static_cast<size_t>(keys.size()));
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::shuffle(order.begin(), order.end(), random);
        const auto compare = [&](int a, int b) {
            return CompareTypedTexts(keys[a], keys[b], dates);
        };
        std::vector<int> ascending = order, descending = order;
        HoareSortIndexes(ascending, compare, true);
        HoareSortIndexes(descending, compare, false);
        for (size_t i = 1; i < ascending.size(); ++i) {
            // A strictly negative result between neighbours proves no two keys tie.
            EXPECT_LT(compare(ascending[i - 1], ascending[i]), 0) << i;
        }
        std::reverse(descending.begin(), descending.end());
        // Reversing the descending result must reproduce the ascending one exactly.
        EXPECT_EQ(ascending, descending);
    }
}

}  // namespace

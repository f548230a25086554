/*
 * HoareSortIndexes reorders a vector of row indexes through a three-way comparison callback and an
 * ascending flag. The first test sweeps sizes 0 to 64 with many, few or one distinct key values.
 * It checks that each result is a permutation of the input, ordered in the requested direction,
 * and that every index passed to the callback lies inside the range. The second test feeds a
 * cyclic comparison and requires the sort to stay in range, return a permutation and finish in
 * fewer than size squared calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "widgets/IndexQuickSort.h"

namespace {

TEST(IndexQuickSort, SortsEverySizeAndShapeOfInput) {
    std::mt19937 random(1);
    for (int size = 0; size <= 64; ++size) {
        // One value makes every key equal, three gives heavy duplication, and size + 1 gives
        // mostly distinct keys; size + 1 is also never zero, so the modulo below is defined even
        // when size is 0.
        for (int distinct : {1, 3, size + 1}) {
            std::vector<int> keys(static_cast<size_t>(size));
            for (int& key : keys)
                key = static_cast<int>(random() % static_cast<unsigned>(distinct));
            std::vector<int> rows(keys.size());
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
            const auto compare = [&](int a, int b) {
                EXPECT_TRUE(a >= 0 && a < size && b >= 0 && b < size);
                // Keys lie below 65, so their difference cannot overflow and its sign serves
                // directly as the three-way result.
                return keys[static_cast<size_t>(a)] - keys[static_cast<size_t>(b)];
            };
            for (bool ascending : {true, false}) {
                std::vector<int> sorted = rows;
                HoareSortIndexes(sorted, compare, ascending);
                std::vector<int> permutation = sorted;
                // Sorting a copy numerically and matching it to 0..n-1 proves each index appears
                // exactly once.
                std::sort(permutation.begin(), permutation.end());
                ASSERT_EQ(permutation, rows) << "not a permutation, size " << size;
                // The strict comparison lets equal keys stand in either order, so ties may come
                // out in any arrangement.
                ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                           [&](int a, int b) {
                                               return ascending ? keys[static_cast<size_t>(a)] <
                                                                      keys[static_cast<size_t>(b)]
                                                                : keys[static_cast<size_t>(a)] >
                                                                      keys[static_cast<size_t>(b)];
                                           }))
                    << "size " << size << (ascending ? " ascending" : " descending");
            }
        }
    }
}

// Typed comparison can be intransitive across key kinds; the sort must still end inside
// its range with a permutation.
TEST(IndexQuickSort, EndsWithinRangeForAnIntransitiveComparison) {
    const int size = 200;
    std::vector<int> rows(size);
    for (int i = 0; i < size; ++i) rows[static_cast<size_t>(i)] = i;
    std::shuffle(rows.begin(), rows.end(), std::mt19937(3));
    int calls = 0;
    const auto rockPaperScissors = [&](int a, int b) {
        EXPECT_TRUE(a >= 0 && a < size && b >= 0 && b < size);
        ++calls;
        if (a == b) return 0;
        // Residues form a cycle in which residue 0 beats 1, 1 beats 2 and 2 beats 0; for example a
        // = 5 and b = 3 gives d = (0 - 2 + 3) % 3 = 1, so 5 sorts before 3. Equal residues fall
        // back to numeric order, so the result stays antisymmetric but is not transitive.
        const int d = (b % 3 - a % 3 + 3) % 3;
        return d == 0 ? (a < b ? -1 : 1) : (d == 1 ? -1 : 1);
    };
    std::vector<int> sorted = rows;
    HoareSortIndexes(sorted, rockPaperScissors, true);
    // No order is defined for a cyclic comparison, so only the permutation is checked.
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(size);
    for (int i = 0; i < size; ++i) all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(sorted, all);
    EXPECT_LT(calls, size * size);
}

}  // namespace

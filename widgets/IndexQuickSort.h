#pragma once

#include <functional>
#include <utility>
#include <vector>

// Sorts an array of row numbers in place with Hoare partitioning around the middle entry's
// row. compare(rowA, rowB) gives negative, 0 or positive; descending reverses both scans.
// Not stable. The rows are never touched, only the array, so each comparison sees the rows
// as they are. The smaller side is sorted by recursion and the larger one in the loop, which
// bounds the depth by log2(n) and leaves the result unchanged.
inline void HoareSortIndexes(std::vector<int>& rows, const std::function<int(int, int)>& compare,
                             bool ascending) {
    if (rows.size() < 2) return;
    const std::function<void(int, int)> sortRange = [&](int lo, int hi) {
        while (lo < hi) {
            const int pivot = rows[static_cast<size_t>(lo + (hi - lo) / 2)];
            int i = lo, j = hi;
            do {
                if (ascending) {
                    while (compare(rows[static_cast<size_t>(i)], pivot) < 0) ++i;
                    while (compare(rows[static_cast<size_t>(j)], pivot) > 0) --j;
                } else {
                    while (compare(rows[static_cast<size_t>(i)], pivot) > 0) ++i;
                    while (compare(rows[static_cast<size_t>(j)], pivot) < 0) --j;
                }
                if (i <= j) {
                    if (i != j)
                        std::swap(rows[static_cast<size_t>(i)], rows[static_cast<size_t>(j)]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (j - lo < hi - i) {
                if (lo < j) sortRange(lo, j);
                lo = i;
            } else {
                if (i < hi) sortRange(i, hi);
                hi = j;
            }
        }
    };
    sortRange(0, static_cast<int>(rows.size()) - 1);
}

// The sort of the data structures' entries. Their comparison is no strict weak order (a NaN is
// greater than everything in both orders, a number and a non-numeric string are each greater than
// the other), under which introsort and insertion sort may walk past the ends of the range. This
// bottom-up merge sort reads and writes only inside the range whatever the comparison answers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tw {

// Sorts `items` so that, where the comparison is an order, compare(a, b) > 0 puts b before a.
template <class T, class Compare>
void DsMergeSort(std::vector<T>& items, Compare compare) {
    const size_t n = items.size();
    if (n < 2) return;
    std::vector<T> scratch(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &scratch;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t low = 0; low < n; low += 2 * width) {
            const size_t middle = std::min(low + width, n);
            const size_t high = std::min(low + 2 * width, n);
            size_t left = low;
            size_t right = middle;
            size_t out = low;
            while (left < middle && right < high)
                (*to)[out++] = compare((*from)[left], (*from)[right]) > 0 ? (*from)[right++] : (*from)[left++];
            while (left < middle) (*to)[out++] = (*from)[left++];
            while (right < high) (*to)[out++] = (*from)[right++];
        }
        std::swap(from, to);
    }
    if (from != &items) items.swap(scratch);
}

}  // namespace tw

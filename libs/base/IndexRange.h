// The elements an optional offset and length select from a sequence of a given length: the shared
// arithmetic of the array and string built-ins that take those two arguments.
#pragma once

#include <cstdint>
#include <optional>

namespace tw {

// Visits start, start + step, start + 2 * step, ... count indices in all (step is +1 or -1).
struct IndexRange {
    int32_t start = 0;
    int32_t count = 0;
    int32_t step = 1;

    // The current index; the range then moves on by one.
    int32_t Next() {
        const int32_t at = start;
        start += step;
        count--;
        return at;
    }
};

// index + length when index is negative, else index.
int32_t WrapNegativeIndex(int32_t index, int32_t length);

// The range of a sequence of `length` elements from an optional offset (negative counts from the
// end) and an optional count (negative walks backwards from the offset). A forward range never
// reaches an index at or past `length`; neither direction reaches one below 0. A backward range
// whose offset was clamped to `length` visits `length` first, one place past the last element.
IndexRange ComputeIndexRange(int32_t length, std::optional<double> offset, std::optional<double> count);

}  // namespace tw

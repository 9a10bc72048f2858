#include "base/IndexRange.h"

#include <algorithm>
#include <cmath>

namespace tw {

namespace {
// Truncated toward zero; NaN and values outside the 32-bit range give INT32_MIN.
int32_t TruncateToInt32(double v) {
    if (std::isnan(v) || v <= -2147483649.0 || v >= 2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

int32_t WrapNegativeIndex(int32_t index, int32_t length) { return index < 0 ? index + length : index; }

IndexRange ComputeIndexRange(int32_t length, std::optional<double> offset, std::optional<double> count) {
    double n = count ? *count : static_cast<double>(length);
    int32_t start = offset ? TruncateToInt32(*offset) : 0;
    start = WrapNegativeIndex(start, length);
    start = std::clamp(start, 0, length);
    IndexRange range;
    range.start = start;
    if (n >= 0) {
        range.step = 1;
        n = std::min(n, static_cast<double>(length - start));
    } else {
        // Negative or NaN: backwards from the start, the start itself included.
        range.step = -1;
        n = std::isnan(n) ? static_cast<double>(start) + 1 : std::min(-n, static_cast<double>(start) + 1);
    }
    range.count = static_cast<int32_t>(n);  // n lies in [0, length + 1]: truncation is safe
    return range;
}

}  // namespace tw

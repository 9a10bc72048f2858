// Float-to-integer conversions of the font code: sizes, scales and widths come from scripts and
// files, so every truncation saturates (NaN counts as 0).
#pragma once

#include <cmath>
#include <cstdint>

namespace tw {

inline int32_t SaturateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace tw

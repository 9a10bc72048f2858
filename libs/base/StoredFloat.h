// Engine values are single floats. A real from a script is rounded to nearest as the FPU does,
// without the undefined conversion of a double beyond the float range: past the last rounding
// boundary it is an infinity.
#pragma once

#include <cmath>
#include <limits>

namespace tw {

inline float NarrowToFloat(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    if (d >= kOverflow) return std::numeric_limits<float>::infinity();
    if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
    if (d > kMax) return static_cast<float>(kMax);
    if (d < -kMax) return static_cast<float>(-kMax);
    return static_cast<float>(d);
}

}  // namespace tw

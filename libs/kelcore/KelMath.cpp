#include "kelcore/KelMath.h"

#include <algorithm>
#include <cmath>

#include "twvm/Errors.h"

namespace tw {

namespace {
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwoPi = 2.0 * kKelPi;
// Rounding leaves tiny negative inputs of sqrt slightly below zero; this much is forgiven.
constexpr double kSqrtTolerance = 0.00001;
constexpr double kLengthdirSnap = 0.0001;

// Drops a fraction within the snap of r's integer part; only ever moves r toward zero.
double SnapFraction(double r) {
    double whole;
    const double fraction = std::modf(r, &whole);
    return std::fabs(fraction) <= kLengthdirSnap ? whole : r;
}
}  // namespace

double KelRound(double x) {
    if (!std::isfinite(x)) return x;
    const double r = std::nearbyint(x);
    if (!(r >= -kTwo63 && r < kTwo63)) return 0.0;
    return static_cast<double>(static_cast<int64_t>(r));
}

double KelSign(double x) {
    if (x == 0.0) return 0.0;
    return std::signbit(x) ? -1.0 : 1.0;
}

double KelFrac(double x) { return x - std::trunc(x); }

double KelSqrt(double x) {
    if (x >= -kSqrtTolerance) return x > 0.0 ? std::sqrt(x) : 0.0;
    if (std::isnan(x)) RaiseError("Cannot apply sqrt to NaN");
    RaiseError("Cannot apply sqrt to negative number.");
}

double KelInverseTrig(InverseTrig kind, double x, double epsilon) {
    static constexpr const char* kMessages[] = {
        "arcsin - input value should be between -1 and 1",
        "arccos - input value should be between -1 and 1",
        "darcsin - input value should be between -1 and 1",
        "darccos - input value should be between -1 and 1",
    };
    if (!(x >= -1.0 - epsilon && x <= 1.0 + epsilon)) RaiseError(kMessages[static_cast<int>(kind)]);
    x = std::clamp(x, -1.0, 1.0);
    switch (kind) {
        case InverseTrig::kArcsin: return SnapToZero(std::asin(x), epsilon);
        case InverseTrig::kArccos: return SnapToZero(std::acos(x), epsilon);
        case InverseTrig::kDarcsin: return SnapToZero(std::asin(x) * kRadToDeg, epsilon);
        case InverseTrig::kDarccos: return SnapToZero(std::acos(x) * kRadToDeg, epsilon);
    }
    return 0.0;
}

void SetMathEpsilon(double& epsilon, double v) {
    if (!(v >= 0.0 && v < 1.0)) return;
    // A zero epsilon would make every snap and number comparison exact.
    epsilon = v == 0.0 ? 0.00000000001 : v;
}

double PointDirection(double x1, double y1, double x2, double y2) {
    const double r = -std::atan2(y2 - y1, x2 - x1);
    return std::fmod(std::fmod(r, kTwoPi) + kTwoPi, kTwoPi) * kRadToDeg;
}

double LengthdirX(double length, double direction) { return SnapFraction(length * std::cos(direction * kDegToRad)); }

double LengthdirY(double length, double direction) {
    return SnapFraction(-(length * std::sin(direction * kDegToRad)));
}

double AngleDifference(double a, double b) {
    const double d = std::fmod(std::fmod(a * kDegToRad - b * kDegToRad + kKelPi, kTwoPi) + kTwoPi, kTwoPi) - kKelPi;
    return d * kRadToDeg;
}

double KelMean(std::span<const double> values) {
    if (values.empty()) return 0.0;
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

double KelMedian(std::span<double> values) {
    if (values.empty()) return 0.0;
    // NaNs order after every number: an order that treats them as equal to everything is no
    // order at all, and the selection would read past the values.
    auto less = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end(), less);
    return *middle;
}

}  // namespace tw

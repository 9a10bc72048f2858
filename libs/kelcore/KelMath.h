// The scalar maths of the Kel built-ins: rounding, domain-checked roots and inverse trigonometry,
// trigonometry whose tiny results snap to zero, the game world's angles (degrees, y pointing
// down) and the reductions over argument lists.
#pragma once

#include <cstdint>
#include <span>

namespace tw {

inline constexpr double kKelPi = 3.141592653589793;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

// Rounds to nearest, ties to even, through a 64-bit integer (so never -0); NaN and infinities come
// back unchanged and finite values outside the int64 range give 0.
double KelRound(double x);
// 0 for either zero, else 1 or -1 by the sign bit (a NaN's included).
double KelSign(double x);
// x - trunc(x), with the sign of x.
double KelFrac(double x);
// Raises "Cannot apply sqrt to ..." below a small negative tolerance; tiny negatives give 0.
double KelSqrt(double x);

// The snap of trigonometric results: |r| <= epsilon gives 0 (the strict form for sin alone).
inline double SnapToZero(double r, double epsilon) { return r <= epsilon && r >= -epsilon ? 0.0 : r; }
inline double SnapToZeroStrict(double r, double epsilon) { return r < epsilon && r > -epsilon ? 0.0 : r; }

enum class InverseTrig { kArcsin, kArccos, kDarcsin, kDarccos };
// The inverse sine or cosine, in radians or degrees, of an x within epsilon of [-1, 1] (clamped
// onto it), snapped; anything else raises "<name> - input value should be between -1 and 1".
double KelInverseTrig(InverseTrig kind, double x, double epsilon);

// Stores a new comparison epsilon: 0 <= v < 1, with 0 kept as 1e-11; other values are ignored.
void SetMathEpsilon(double& epsilon, double v);

// Directions in degrees, 0 right, 90 up (screen y points down), taken into [0, 360).
double PointDirection(double x1, double y1, double x2, double y2);
// The parts of a vector of a length and direction; a fraction within 0.0001 of its integer part
// is dropped, so axis directions give whole numbers.
double LengthdirX(double length, double direction);
double LengthdirY(double length, double direction);
// a - b in degrees, in [-180, 180).
double AngleDifference(double a, double b);
// val limited to [lo, hi]; hi wins when lo exceeds it.
inline double KelClamp(double val, double lo, double hi) {
    const double t = lo > val ? lo : val;
    return hi < t ? hi : t;
}

// The reductions over converted values; empty lists give 0.
double KelMean(std::span<const double> values);
// The element at count / 2 of the values in ascending order (the upper middle one of an even
// count). It reorders `values`.
double KelMedian(std::span<double> values);

}  // namespace tw

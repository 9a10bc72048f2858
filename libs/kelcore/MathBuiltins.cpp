// The maths built-ins and the module init that registers them with `pi` and the random built-ins:
// they convert their arguments and call the maths helpers (KelMath.h).
#include <cmath>
#include <span>
#include <vector>

#include "kelcore/KelMath.h"
#include "kelcore/RandomBuiltins.h"
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// Provides the bodies of the script maths functions and binds them to their script names in
// MathModuleInit. Most are plain functions from doubles to a double that call the C++ library or a
// shared helper. Those taking any number of arguments receive the raw call and convert it through
// RealArguments. Many of the trigonometric bodies pass their result through a snap to zero,
// governed by an epsilon kept on the current thread. It is read afresh at each call, so a change
// by math_set_epsilon affects later results on that thread.
double Epsilon() { return CurrentThread().epsilon; }

// ---- one argument ----

double Impl_abs(double val) { return std::fabs(val); }
double Impl_round(double val) { return KelRound(val); }
double Impl_floor(double val) { return std::floor(val); }
double Impl_ceil(double val) { return std::ceil(val); }
double Impl_sign(double val) { return KelSign(val); }
double Impl_frac(double val) { return KelFrac(val); }
double Impl_sqrt(double val) { return KelSqrt(val); }
double Impl_sqr(double val) { return val * val; }
double Impl_exp(double val) { return std::exp(val); }
// Zero gives minus infinity and a negative number gives NaN; no script error is raised. The same
// holds for log2 and log10.
double Impl_ln(double val) { return std::log(val); }
double Impl_log2(double val) { return std::log2(val); }
double Impl_log10(double val) { return std::log10(val); }

// Uses the strict snap where its neighbours, dsin included, use the plain one, so the two sines
// are not interchangeable apart from their unit.
double Impl_sin(double val) { return SnapToZeroStrict(std::sin(val), Epsilon()); }
// The cosine of pi/2 as a double comes out near 6e-17 instead of 0; the snap deals with such
// remainders.
double Impl_cos(double val) { return SnapToZero(std::cos(val), Epsilon()); }
double Impl_tan(double val) { return SnapToZero(std::tan(val), Epsilon()); }
// The four arcsine and arccosine bodies leave everything to one helper and differ only in the kind
// they pass. The degree versions have kinds of their own, so no conversion belongs here.
double Impl_arcsin(double val) { return KelInverseTrig(InverseTrig::kArcsin, val, Epsilon()); }
double Impl_arccos(double val) { return KelInverseTrig(InverseTrig::kArccos, val, Epsilon()); }
double Impl_arctan(double val) { return SnapToZero(std::atan(val), Epsilon()); }
// The angle is converted before the call: 180 reaches std::sin as pi.
double Impl_dsin(double val) { return SnapToZero(std::sin(val * kDegToRad), Epsilon()); }
double Impl_dcos(double val) { return SnapToZero(std::cos(val * kDegToRad), Epsilon()); }
double Impl_dtan(double val) { return SnapToZero(std::tan(val * kDegToRad), Epsilon()); }
double Impl_darcsin(double val) { return KelInverseTrig(InverseTrig::kDarcsin, val, Epsilon()); }
double Impl_darccos(double val) { return KelInverseTrig(InverseTrig::kDarccos, val, Epsilon()); }
// Converted to degrees first and snapped afterwards, so epsilon is measured in degrees here: a raw
// 0.0005 radians is judged as about 0.0286.
double Impl_darctan(double val) { return SnapToZero(std::atan(val) * kRadToDeg, Epsilon()); }
double Impl_degtorad(double val) { return val * kDegToRad; }
double Impl_radtodeg(double val) { return val * kRadToDeg; }
// Hands over the thread's own epsilon, the one that Epsilon() reads.
void Impl_math_set_epsilon(double val) { SetMathEpsilon(CurrentThread().epsilon, val); }
double Impl_math_get_epsilon() { return Epsilon(); }

// ---- several arguments ----

double Impl_arctan2(double y, double x) { return SnapToZero(std::atan2(y, x), Epsilon()); }
// The y difference comes first, as in std::atan2: (1, 1) gives 45 and (1, 0) gives 90.
double Impl_darctan2(double y, double x) { return SnapToZero(std::atan2(y, x) * kRadToDeg, Epsilon()); }
// std::pow's own edge cases reach the script: a negative base with a fractional exponent gives
// NaN, and an exponent of 0 gives 1.
double Impl_power(double base, double exponent) { return std::pow(base, exponent); }
// The base is the first argument: logn(2, 8) divides ln 8 by ln 2 and gives 3, up to rounding.
double Impl_logn(double base, double val) { return std::log(val) / std::log(base); }
double Impl_clamp(double val, double lo, double hi) { return KelClamp(val, lo, hi); }
// The amount is not limited to 0..1, so it extrapolates: lerp(10, 20, 1.5) is -5 + 30 = 25. For
// finite ends this form gives exactly b at 1, which a + (b - a) * t may miss through rounding.
double Impl_lerp(double a, double b, double t) { return a * (1.0 - t) + b * t; }
double Impl_point_distance(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}
double Impl_point_direction(double x1, double y1, double x2, double y2) { return PointDirection(x1, y1, x2, y2); }
double Impl_lengthdir_x(double length, double direction) { return LengthdirX(length, direction); }
double Impl_lengthdir_y(double length, double direction) { return LengthdirY(length, direction); }
double Impl_point_distance_3d(double x1, double y1, double z1, double x2, double y2, double z2) {
    const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
double Impl_dot_product(double x1, double y1, double x2, double y2) { return x1 * x2 + y1 * y2; }
double Impl_dot_product_normalised(double x1, double y1, double x2, double y2) {
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (3, 4) with
    // itself is 25 / (5 * 5) = 1. A zero vector makes this 0 / 0, which is NaN.
    return (x1 * x2 + y1 * y2) / (std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2));
}
double Impl_dot_product_3d(double x1, double y1, double z1, double x2, double y2, double z2) {
    return x1 * x2 + y1 * y2 + z1 * z2;
}
double Impl_dot_product_3d_normalised(double x1, double y1, double z1, double x2, double y2, double z2) {
    return (x1 * x2 + y1 * y2 + z1 * z2) /
           (std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2));
}
double Impl_angle_difference(double a, double b) { return AngleDifference(a, b); }

// ---- any number of arguments ----

// The arguments as numbers, converted in order; a refused one raises the converter's error as it
// stands. Short lists stay on the stack.
class RealArguments {
public:
    explicit RealArguments(const BuiltinCall& call) {
        double* out = inline_;
        // Sixteen arguments still fit inline and a seventeenth moves the whole list to the heap.
        // The vector is sized once, before its pointer is taken, so the pointer stays valid.
        if (call.argc > kInline) {
            heap_.resize(static_cast<size_t>(call.argc));
            out = heap_.data();
        }
        // If the third argument is refused, the fourth is not converted.
        for (int32_t i = 0; i < call.argc; i++) out[i] = ArgToReal(call.argv[i]);
        // Covers just the converted values; the rest of the inline array is left uninitialised and
        // must not be read.
        values_ = std::span<double>(out, static_cast<size_t>(call.argc));
    }
    // The span points into the object itself.
    RealArguments(const RealArguments&) = delete;
    RealArguments& operator=(const RealArguments&) = delete;

    // Valid only while this object lives. The elements are writable, so a helper can reorder them
    // without touching the call's arguments.
    std::span<double> Values() const { return values_; }

private:
    static constexpr int32_t kInline = 16;
    double inline_[kInline];
    std::vector<double> heap_;
    std::span<double> values_;
};

// The argument as it was passed whose number wins: a later one only when strictly better, so the
// first of equals wins and a NaN never replaces the candidate.
template <bool kLeast>
twval Pick(const BuiltinCall& call) {
    // Without arguments there is no candidate to return, so the answer is a real 0.
    if (call.argc <= 0) return BoxDouble(0.0);
    // Needs a named object, because the span below points into it and is used until the return.
    const RealArguments args(call);
    const std::span<const double> values = args.Values();
    size_t best = 0;
    for (size_t i = 1; i < values.size(); i++) {
        // In max(2, 7, 7) the candidate moves to index 1 and stays there. A NaN in first place is
        // kept, since no comparison with it is true.
        if (kLeast ? values[i] < values[best] : values[i] > values[best]) best = i;
    }
    // Returns the original value, not its converted copy, so the winner keeps the type it was
    // passed with.
    return call.argv[best];
}

twval Impl_min(const BuiltinCall& call) { return Pick<true>(call); }
twval Impl_max(const BuiltinCall& call) { return Pick<false>(call); }
// The temporary lives until the end of the full expression, so the span stays valid throughout the
// helper's call. With no arguments the helper gets an empty span.
double Impl_mean(const BuiltinCall& call) { return KelMean(RealArguments(call).Values()); }
double Impl_median(const BuiltinCall& call) { return KelMedian(RealArguments(call).Values()); }

}  // namespace

void MathModuleInit() {
    DefineDoubleConstant(nullptr, InternAtom("pi"), kKelPi, kAttrRegistration);

    // Each registration names the body, the name scripts call and then the parameter names. The
    // body's own C++ parameter names are not what is registered.
    DefineBuiltin<Impl_abs, "abs", "val">();
    DefineBuiltin<Impl_round, "round", "val">();
    DefineBuiltin<Impl_floor, "floor", "val">();
    DefineBuiltin<Impl_ceil, "ceil", "val">();
    DefineBuiltin<Impl_sign, "sign", "val">();
    DefineBuiltin<Impl_frac, "frac", "val">();
    DefineBuiltin<Impl_sqrt, "sqrt", "val">();
    DefineBuiltin<Impl_sqr, "sqr", "val">();
    DefineBuiltin<Impl_exp, "exp", "val">();
    DefineBuiltin<Impl_ln, "ln", "val">();
    DefineBuiltin<Impl_log2, "log2", "val">();
    DefineBuiltin<Impl_log10, "log10", "val">();
    DefineBuiltin<Impl_sin, "sin", "val">();
    DefineBuiltin<Impl_cos, "cos", "val">();
    DefineBuiltin<Impl_tan, "tan", "val">();
    DefineBuiltin<Impl_arcsin, "arcsin", "val">();
    DefineBuiltin<Impl_arccos, "arccos", "val">();
    DefineBuiltin<Impl_arctan, "arctan", "val">();
    DefineBuiltin<Impl_dsin, "dsin", "val">();
    DefineBuiltin<Impl_dcos, "dcos", "val">();
    DefineBuiltin<Impl_dtan, "dtan", "val">();
    DefineBuiltin<Impl_darcsin, "darcsin", "val">();
    DefineBuiltin<Impl_darccos, "darccos", "val">();
    DefineBuiltin<Impl_darctan, "darctan", "val">();
    DefineBuiltin<Impl_degtorad, "degtorad", "val">();
    DefineBuiltin<Impl_radtodeg, "radtodeg", "val">();
    DefineBuiltin<Impl_math_set_epsilon, "math_set_epsilon", "val">();

    // The registered names do not show the order: val1 is y and val2 is x here and in darctan2,
    // while for logn val1 is the base.
    DefineBuiltin<Impl_arctan2, "arctan2", "val1", "val2">();
    DefineBuiltin<Impl_darctan2, "darctan2", "val1", "val2">();
    DefineBuiltin<Impl_power, "power", "val1", "val2">();
    DefineBuiltin<Impl_logn, "logn", "val1", "val2">();
    // These four take the whole BuiltinCall, so they need the variadic form and do their own
    // conversion.
    DefineVariadicBuiltin<Impl_min, "min", 0>();
    DefineVariadicBuiltin<Impl_max, "max", 0>();
    DefineVariadicBuiltin<Impl_mean, "mean", 0>();
    DefineVariadicBuiltin<Impl_median, "median", 0>();
    DefineBuiltin<Impl_clamp, "clamp", "val1", "val2", "val3">();
    DefineBuiltin<Impl_lerp, "lerp", "val1", "val2", "val3">();
    DefineBuiltin<Impl_point_distance, "point_distance", "val1", "val2", "val3", "val4">();
    DefineBuiltin<Impl_point_direction, "point_direction", "val1", "val2", "val3", "val4">();
    DefineBuiltin<Impl_lengthdir_x, "lengthdir_x", "val1", "val2">();
    DefineBuiltin<Impl_lengthdir_y, "lengthdir_y", "val1", "val2">();
    DefineBuiltin<Impl_point_distance_3d, "point_distance_3d", "val1", "val2", "val3", "val4", "val5", "val6">();
    DefineBuiltin<Impl_dot_product, "dot_product", "val1", "val2", "val3", "val4">();
    DefineBuiltin<Impl_dot_product_normalised, "dot_product_normalised", "val1", "val2", "val3", "val4">();
    // Both spellings share one body, so a change to it reaches both names; the 3D pair below works
    // the same way.
    DefineBuiltin<Impl_dot_product_normalised, "dot_product_normalized", "val1", "val2", "val3", "val4">();
    DefineBuiltin<Impl_dot_product_3d, "dot_product_3d", "val1", "val2", "val3", "val4", "val5", "val6">();
    DefineBuiltin<Impl_dot_product_3d_normalised, "dot_product_3d_normalised", "val1", "val2", "val3", "val4",
                  "val5", "val6">();
    DefineBuiltin<Impl_dot_product_3d_normalised, "dot_product_3d_normalized", "val1", "val2", "val3", "val4",
                  "val5", "val6">();
    DefineBuiltin<Impl_math_get_epsilon, "math_get_epsilon">();
    DefineBuiltin<Impl_angle_difference, "angle_difference", "a", "b">();

    // The random functions are registered as part of this init, after the maths ones.
    DefineRandomBuiltins();
}

}  // namespace tw

/*
 * Supplies the script's Math object: its functions, its constants and the set-up that attaches
 * them. Most functions read their arguments as doubles through NumberArg, compute and box the
 * result; many one-argument functions share the Unary template, which takes the computation as a
 * template parameter. Conversions can run script code, so a script can observe the order in which
 * arguments are read and whether they are read at all. MathPow and MathRound work on plain doubles
 * outside the unnamed namespace, so other files can call them. EsMathInit needs the thread's
 * global object to exist already.
 */
#include "es/Math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/Well512.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Conversions.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Undefined reads as NaN without a conversion; anything else goes through ToNumber, whose errors
// (a symbol, a BigInt) reach the script unchanged.
inline double NumberArg(int32_t argc, const twval* argv, int32_t index) {
    // A missing argument reads like undefined, and this test also keeps argv from being read past
    // its end.
    if (index >= argc) return kNaN;
    const twval v = argv[index];
    if (ValueIsDouble(v)) return ValueDouble(v);
    if (ValueIsInt32(v)) return ValueInt32(v);
    if (v == kUndefined) return kNaN;
    return JS_ToNumber(v);
}

// F is fixed at compile time, so each instantiation is an ordinary native function that can sit in
// the member table without carrying extra data.
template <double (*F)(double)>
twval Unary(twval, twval, int32_t argc, twval* argv) {
    NativeFrameScope frame;
    return BoxDouble(F(NumberArg(argc, argv, 0)));
}

// The maths library's functions are overloaded; these pick the double forms.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Acosh(double x) { return std::acosh(x); }
double Asin(double x) { return std::asin(x); }
double Asinh(double x) { return std::asinh(x); }
double Atan(double x) { return std::atan(x); }
double Atanh(double x) { return std::atanh(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Cosh(double x) { return std::cosh(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Log2(double x) { return std::log2(x); }
double Sin(double x) { return std::sin(x); }
double Sinh(double x) { return std::sinh(x); }
double Cbrt(double x) { return std::cbrt(x); }
double Tan(double x) { return std::tan(x); }
double Tanh(double x) { return std::tanh(x); }
double Trunc(double x) { return std::trunc(x); }
// Zeros keep their sign; log1p is log(1 + x), so a tiny x gives 0 rather than x.
double Expm1(double x) { return x == 0 ? x : std::exp(x) - 1.0; }
double Log1p(double x) { return x == 0 ? x : std::log(x + 1.0); }
// Negative zero passes the test and comes back as -0; negative numbers and NaN take the library
// call, which gives NaN.
double Sqrt(double x) { return x >= 0 ? __builtin_sqrt(x) : std::sqrt(x); }
// NaN and both zeros are returned unchanged, so the sign of -0 survives.
double Sign(double x) { return x != x || x == 0 ? x : (x < 0 ? -1.0 : 1.0); }
double Fround(double x) {
    if (x != x || x == 0 || std::isinf(x)) return x;
    return static_cast<double>(static_cast<float>(x));
}

// ToUint32 of a number: truncated towards zero, modulo 2^32; NaN and the infinities give 0.
uint32_t NumberToUint32(double x) {
    if (!std::isfinite(x)) return 0;
    double m = std::fmod(std::trunc(x), 4294967296.0);
    // The remainder takes the sign of x, so negatives are shifted up: -1 becomes 4294967295, while
    // 4294967297.5 truncates and wraps to 1.
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

twval Atan2(twval, twval, int32_t argc, twval* argv) {
    NativeFrameScope frame;
    const twval y = ArgOrUndefined(argc, argv, 0);
    const twval x = ArgOrUndefined(argc, argv, 1);
    if (y == kUndefined || x == kUndefined) return BoxDouble(kNaN);
    // Converted in its own statement because C++ leaves the evaluation order of call arguments
    // open; y must come before x. When either is undefined, neither conversion runs.
    const double yn = JS_ToNumber(y);
    return BoxDouble(std::atan2(yn, JS_ToNumber(x)));
}

twval Max(twval, twval, int32_t argc, twval* argv) {
    double result = -kInfinity;
    for (int32_t i = 0; i < argc; i++) {
        const double c = NumberArg(argc, argv, i);
        // NaN sticks, since later comparisons with it are false, but the loop goes on so that the
        // remaining arguments are still converted.
        if (c != c)
            result = kNaN;
        else if (c > result || (c == 0 && result == 0 && !std::signbit(c)))
            result = c;
    }
    return BoxDouble(result);
}

twval Min(twval, twval, int32_t argc, twval* argv) {
    double result = kInfinity;
    // Mirrors Max: no arguments give Infinity, and -0 counts as smaller than 0, so (0, -0) gives
    // -0 although the two compare equal.
    for (int32_t i = 0; i < argc; i++) {
        const double c = NumberArg(argc, argv, i);
        if (c != c)
            result = kNaN;
        else if (c < result || (c == 0 && result == 0 && std::signbit(c)))
            result = c;
    }
    return BoxDouble(result);
}

twval Pow(twval, twval, int32_t argc, twval* argv) {
    NativeFrameScope frame;
    // A missing or undefined exponent gives NaN before the base is converted.
    if (ArgOrUndefined(argc, argv, 1) == kUndefined) return BoxDouble(kNaN);
    const double exponent = NumberArg(argc, argv, 1);
    const double base = NumberArg(argc, argv, 0);
    return BoxDouble(MathPow(base, exponent));
}

twval Random(twval, twval, int32_t, twval*) {
    return BoxDouble(Well512RandomScaled(ScriptRandom, 32767.0) / 32767.0);
}

twval Round(twval, twval, int32_t argc, twval* argv) {
    NativeFrameScope frame;
    return BoxDouble(MathRound(NumberArg(argc, argv, 0)));
}

twval Clz32(twval, twval, int32_t argc, twval* argv) {
    NativeFrameScope frame;
    const uint32_t n = NumberToUint32(NumberArg(argc, argv, 0));
    // Zero has a defined count of 32, which is also the answer for NaN or a missing argument; 1
    // gives 31 and -1 gives 0.
    return BoxInt32(std::countl_zero(n));
}

twval Hypot(twval, twval, int32_t argc, twval* argv) {
    // Squares are summed as they are, unscaled: hypot(1e200, 1e200) overflows to Infinity.
    double sum = 0;
    bool sawNaN = false;
    for (int32_t i = 0; i < argc; i++) {
        const double c = NumberArg(argc, argv, i);
        // Infinity wins over a NaN seen earlier, which is why NaN is only noted in a flag until
        // the loop ends. Arguments after the infinity are not converted.
        if (std::isinf(c)) return BoxDouble(kInfinity);
        if (c != c)
            sawNaN = true;
        else
            sum += c * c;
    }
    if (sawNaN) return BoxDouble(kNaN);
    return BoxDouble(sum == 0 ? 0.0 : std::sqrt(sum));
}

twval Imul(twval, twval, int32_t argc, twval* argv) {
    NativeFrameScope frame;
    const uint32_t a = static_cast<uint32_t>(JS_ToInt32(ArgOrUndefined(argc, argv, 0)));
    const uint32_t b = static_cast<uint32_t>(JS_ToInt32(ArgOrUndefined(argc, argv, 1)));
    // The product is taken unsigned because it wraps modulo 2^32, where signed overflow would be
    // undefined. For 4294967295 and 5 the wrapped product is 4294967291, which reads as -5 when
    // signed.
    return BoxDouble(static_cast<int32_t>(a * b));
}

// The number beside a handler does not limit what it reads: Max, Min and Hypot are listed with 0
// yet walk all of argc.
constexpr NativeMember kMathFunctions[] = {
    {"abs", Unary<Abs>, 1},
    {"acos", Unary<Acos>, 1},
    {"acosh", Unary<Acosh>, 1},
    {"asin", Unary<Asin>, 1},
    {"asinh", Unary<Asinh>, 1},
    {"atan", Unary<Atan>, 1},
    {"atanh", Unary<Atanh>, 1},
    {"atan2", Atan2, 2},
    {"ceil", Unary<Ceil>, 1},
    {"cos", Unary<Cos>, 1},
    {"cosh", Unary<Cosh>, 1},
    {"exp", Unary<Exp>, 1},
    {"expm1", Unary<Expm1>, 1},
    {"floor", Unary<Floor>, 1},
    {"log", Unary<Log>, 1},
    {"log10", Unary<Log10>, 1},
    {"log2", Unary<Log2>, 1},
    {"log1p", Unary<Log1p>, 1},
    {"max", Max, 0},
    {"min", Min, 0},
    {"pow", Pow, 2},
    {"random", Random, 0},
    {"round", Round, 1},
    {"fround", Unary<Fround>, 1},
    {"sin", Unary<Sin>, 1},
    {"sinh", Unary<Sinh>, 1},
    {"sqrt", Unary<Sqrt>, 1},
    {"cbrt", Unary<Cbrt>, 1},
    {"tan", Unary<Tan>, 1},
    {"tanh", Unary<Tanh>, 1},
    {"clz32", Clz32, 1},
    {"hypot", Hypot, 0},
    {"imul", Imul, 2},
    {"sign", Unary<Sign>, 1},
    {"trunc", Unary<Trunc>, 1},
};

struct MathConstant {
    const char* name;
    double value;
};

constexpr MathConstant kMathConstants[] = {
    {"E", 2.718281828459045},         {"LN10", 2.302585092994046},   {"LN2", 0.6931471805599453},
    {"LOG2E", 1.4426950408889634},    {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
    {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
};

}  // namespace

double MathPow(double base, double exponent) { return NumberExponentiate(base, exponent); }

double MathRound(double x) {
    if (x != x || x == 0 || std::isinf(x)) return x;
    if (x > 0 && x < 0.5) return 0.0;
    // Values from -0.5 up to zero round to negative zero, keeping the sign.
    if (x >= -0.5 && x < 0) return -0.0;
    const double f = x - std::trunc(x);
    // Exact halves are handled apart because std::round sends them away from zero, which would
    // turn -2.5 into -3.
    if (f == 0.5 || f == -0.5) return std::ceil(x);
    return std::round(x);
}

void EsMathInit() {
    VXObjectBase* global = CurrentThread().globalObject;
    // A Math object already on the global is reused, so its other properties stay; the members
    // below are defined on whichever object results.
    VXObjectBase* math = ValueToObjectOrNull(global->GetPropertyByName("Math"));
    if (!math) math = MakeHiddenPrototype("[[Object]]", "Math", kAttrBuiltinMethod);
    for (const MathConstant& c : kMathConstants)
        DefineDoubleConstant(math, InternAtom(c.name), c.value, kAttrRegistration);
    DefineStringConstant(math, gSymbols.toStringTag, "Math", kAttrBuiltinAccessor);
    DefineNativeMembers(math, kMathFunctions, kAttrBuiltinMethod);
}

}  // namespace tw

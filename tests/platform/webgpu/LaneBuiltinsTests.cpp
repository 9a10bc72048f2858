// The value built-ins over lane words: each family against WGSL's accuracy bounds or against the
// front end's constant evaluation, with the edge values (NaN, infinities, subnormals, -0, integer
// extremes, bit counts past the width) given explicitly.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "webgpu/LaneBuiltins.h"
#include "wgsl/Builtins.h"
#include "wgsl/Types.h"

// A named namespace: the test files of this folder are compiled several to a unit.
namespace lane_builtins_tests {

using tw::gpu::kLanes;
using tw::wgsl::Type;

// Bit casts keep the payload of a NaN and the sign of a zero, which a numeric conversion between
// float and uint32_t would lose. Lane words are untyped, so these two mark where a word is read or
// written as an f32.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float Float(uint32_t u) { return std::bit_cast<float>(u); }

// How far `got` is from the exact `want`, in units of the last place of the f32 nearest to it.
double UlpError(float got, double want) {
    // A NaN is accepted for a NaN whatever its bits. The opposite case, a NaN got for a finite
    // want, falls through to the last line and returns NaN, which fails the <= comparisons the
    // callers make.
    if (std::isnan(want)) return std::isnan(got) ? 0.0 : INFINITY;
    // An infinity has no neighbours to measure a distance in, so it has to match exactly, sign
    // included. Anything else counts as infinitely far off.
    if (std::isinf(want) || std::isinf(got)) return double(got) == want ? 0.0 : INFINITY;
    double a = std::fabs(want);
    // Below the smallest normal f32 the spacing stops shrinking, so the exponent is held at -126
    // and the unit stays 2^-149. This also covers a want of 0, for which ilogb has no usable
    // exponent. For want 1.0, e is 0 and the unit is 2^-23.
    int e = a < 1.1754943508222875e-38 ? -126 : std::ilogb(a);
    return std::fabs(double(got) - want) / std::ldexp(1.0, e - 23);
}

// One argument: its type and its leaves' rows (leaves x kLanes words).
struct Arg {
    const Type* type;
    // Leaf i of lane l sits at rows[i * kLanes + l], the same layout a built-in writes its result
    // in, so a result can be passed on as an argument.
    std::vector<uint32_t> rows;
};

// Run calls the lane code for a whole row at once, Eval asks the constant evaluator about one lane
// of the same arguments, and ExpectAsEval sets the two against each other. Tests whose inputs the
// evaluator refuses, such as NaN or infinity, use Run with expected values written out.
class LaneBuiltins : public ::testing::Test {
protected:
    tw::wgsl::Program prog;
    // Built from prog, so prog has to stay declared before it: members are initialised in
    // declaration order.
    tw::wgsl::TypeTable types{prog};

    // The types of a test come from the one table of the fixture, which lets a test compare them
    // by pointer, as the integer test does with Scalar() == I32().
    const Type* F32() { return types.F32(); }
    const Type* I32() { return types.I32(); }
    const Type* U32() { return types.U32(); }
    const Type* Bool() { return types.Bool(); }
    const Type* Vec(uint32_t n, const Type* s) { return types.Vec(n, s); }
    // Columns come first, then rows: Mat(2, 3) has 2 columns of 3 rows and thus 6 leaves.
    const Type* Mat(uint32_t c, uint32_t r) { return types.Mat(c, r, types.F32()); }

    // An argument whose every leaf row holds `values` over the lanes (repeated to fill the row).
    static Arg Rows(const Type* type, const std::vector<std::vector<uint32_t>>& leaves) {
        Arg a{type, {}};
        // A leaf of one value becomes a uniform row, {0u, 3u} alternates between even and odd
        // lanes, and values beyond kLanes are dropped. A leaf must not be empty, since its size is
        // the divisor. Leaves of different lengths drift against each other and so give new
        // combinations along the row.
        for (const auto& leaf : leaves)
            for (uint32_t l = 0; l < kLanes; ++l) a.rows.push_back(leaf[l % leaf.size()]);
        return a;
    }
    // Goes through the bit patterns, so -0, subnormals and NaN reach the lanes unchanged.
    static Arg Floats(const Type* type, const std::vector<std::vector<float>>& leaves) {
        std::vector<std::vector<uint32_t>> w;
        for (const auto& leaf : leaves) {
            w.emplace_back();
            for (float f : leaf) w.back().push_back(Bits(f));
        }
        return Rows(type, w);
    }

    // Runs the built-in over the lanes; the result's leaves one row after another.
    std::vector<uint32_t> Run(const char* name, const Type* result, const std::vector<Arg>& args) {
        // The call holds pointers into the caller's rows and does not copy them, so args has to
        // live until CallLaneBuiltin returns.
        tw::gpu::LaneCall call;
        call.builtin = tw::wgsl::FindBuiltin(name);
        call.result = result;
        call.argCount = uint32_t(args.size());
        for (size_t j = 0; j < args.size(); ++j) {
            call.params[j] = args[j].type;
            call.args[j] = args[j].rows.data();
        }
        // Filled with a conspicuous word rather than zeros: a lane or leaf the built-in fails to
        // write then differs from an expected 0 instead of matching it by accident.
        std::vector<uint32_t> out(size_t(tw::wgsl::LeafCount(result)) * kLanes, 0xDEADBEEFu);
        call.out = out.data();
        // A refusal is recorded as a failure but does not stop the test, so the caller goes on to
        // compare the filler words.
        EXPECT_TRUE(tw::gpu::CallLaneBuiltin(call)) << name;
        return out;
    }

    // The front end's constant evaluation of one lane, as lane words; false when it refuses
    // (results past the type's range, arguments outside the function's domain).
    bool Eval(const char* name, const Type* result, const std::vector<Arg>& args, uint32_t lane,
              std::vector<uint32_t>& out) {
        // Sized once before the loop, because ptrs collects the addresses of its elements and a
        // later reallocation would leave them dangling.
        std::vector<tw::wgsl::Value> values(args.size());
        std::vector<const tw::wgsl::Value*> ptrs;
        for (size_t j = 0; j < args.size(); ++j) {
            values[j].type = args[j].type;
            const Type* s = args[j].type->Scalar();
            uint32_t n = tw::wgsl::LeafCount(args[j].type);
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t w = args[j].rows[i * kLanes + lane];
                tw::wgsl::Scalar x;
                if (s->kind == tw::wgsl::TypeKind::F32) {
                    // NaN and infinite inputs are turned away here, before the evaluator sees
                    // them. The lane is then skipped by ExpectAsEval, and such inputs are covered
                    // by FloatEdgeValues instead.
                    if (!std::isfinite(Float(w))) return false;
                    x.f = Float(w);
                } else {
                    // The scalar holds integers in 64 bits, so the sign has to be settled here:
                    // the word 0xFFFFFFFF becomes -1 as an i32 and 4294967295 as a u32. A bool
                    // takes the unsigned path as 0 or 1.
                    x.i = s->kind == tw::wgsl::TypeKind::I32 ? int64_t(int32_t(w)) : int64_t(w);
                }
                values[j].leaves.push_back(x);
            }
            ptrs.push_back(&values[j]);
        }
        tw::wgsl::Value v;
        std::string error;
        bool supported = false;
        if (!tw::wgsl::EvalBuiltin(types, tw::wgsl::FindBuiltin(name), ptrs, result, v, error, supported)) return false;
        // A built-in the evaluator does not implement would make the comparison meaningless, so
        // that is a failure and not a skipped lane.
        EXPECT_TRUE(supported) << name;
        const Type* rs = result->Scalar();
        out.clear();
        // Results are brought back to the 32 bits of a lane: floats are rounded to f32 and
        // integers keep their low word, so -1 becomes 0xFFFFFFFF again.
        for (const auto& x : v.leaves) out.push_back(rs->kind == tw::wgsl::TypeKind::F32 ? Bits(float(x.f)) : uint32_t(x.i));
        return true;
    }

    // Every lane against the constant evaluation: float results within `ulps` or `absolute` (where
    // sums cancel), all others and `ulps` 0 the same bits.
    void ExpectAsEval(const char* name, const Type* result, const std::vector<Arg>& args, double ulps = 0,
                      double absolute = 0) {
        // Run covers the whole row in one call, while the loop below evaluates lane by lane. Since
        // the evaluator may refuse some lanes and accept others, one input list can mix values
        // inside and outside a function's domain.
        std::vector<uint32_t> got = Run(name, result, args);
        uint32_t n = tw::wgsl::LeafCount(result);
        bool isF = result->Scalar()->kind == tw::wgsl::TypeKind::F32;
        int compared = 0;
        for (uint32_t l = 0; l < kLanes; ++l) {
            std::vector<uint32_t> want;
            // Skipped without a failure. The count kept next to it is what stops a test from
            // passing when this happens in each lane.
            if (!Eval(name, result, args, l, want)) continue;
            ++compared;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t g = got[i * kLanes + l];
                if (isF && ulps > 0) {
                    // Meeting either tolerance is enough. ULP suits results of ordinary size. The
                    // absolute one takes over near zero, where a cancelling sum leaves a tiny
                    // result and a harmless rounding error spans many ULP. With absolute left at
                    // 0, that second test accepts just equal values.
                    EXPECT_TRUE(UlpError(Float(g), Float(want[i])) <= ulps ||
                                std::fabs(double(Float(g)) - double(Float(want[i]))) <= absolute)
                        << name << " lane " << l << " leaf " << i << ": " << Float(g) << " vs " << Float(want[i]);
                } else if (!(isF && Float(g) == 0.0f && Float(want[i]) == 0.0f)) {
                    // Exact bits, except that a zero matches a zero of either sign (FloatEdgeValues has both).
                    EXPECT_EQ(g, want[i]) << name << " lane " << l << " leaf " << i;
                }
            }
        }
        // Without this check an input list the evaluator refuses completely would look like a
        // success.
        EXPECT_GT(compared, 0) << name << ": no lane was comparable";
    }
};

// Inputs spread over a range, one per lane.
std::vector<float> Spread(float lo, float hi) {
    std::vector<float> v;
    // Both ends are part of the range, apart from rounding: lane 0 gets lo and the last lane gets
    // hi, hence the division by kLanes - 1. With lo greater than hi the values simply run
    // downwards, as the vector test uses it.
    for (uint32_t l = 0; l < kLanes; ++l) v.push_back(lo + (hi - lo) * float(l) / float(kLanes - 1));
    return v;
}

// ---- Floats against the bounds -----------------------------------------------------------------

struct Bound {
    const char* name;
    // A plain function pointer, which the capture-free lambdas of the table convert to. The
    // reference is computed in double, so its own error is negligible beside an f32 ULP.
    double (*exact)(double);
    float lo, hi;
    // The allowed error at x for the exact value y: in ULP, or absolute where `absolute` > 0.
    double (*ulps)(double x, double y);
    // This field decides which bound applies. Rows that set it above 0 carry a null ulps pointer,
    // so ulps may be called only after this has been found to be 0.
    double absolute;
};

TEST_F(LaneBuiltins, FloatFunctionsStayWithinTheirBounds) {
    // Near a zero of the function a relative error says little, so sin, cos and log around 1 have
    // absolute bounds. The bound of exp grows with its argument: 3 + 2 * 88 = 179 ULP at 88, but 3
    // to 5 ULP within -1..1. That is why several functions appear again with a narrow range: in
    // the wide one few lanes land where the bound is tight.
    static const Bound kBounds[] = {
        {"sin", [](double x) { return std::sin(x); }, -3.14159265f, 3.14159265f, nullptr, 0x1p-11},
        {"cos", [](double x) { return std::cos(x); }, -3.14159265f, 3.14159265f, nullptr, 0x1p-11},
        {"sin", [](double x) { return std::sin(x); }, -1000.0f, 1000.0f, nullptr, 0x1p-11},
        {"cos", [](double x) { return std::cos(x); }, -1000.0f, 1000.0f, nullptr, 0x1p-11},
        {"tan", [](double x) { return std::tan(x); }, -1.5f, 1.5f, [](double, double) { return 16.0; }, 0},
        {"exp", [](double x) { return std::exp(x); }, -103.0f, 88.0f, [](double x, double) { return 3 + 2 * std::fabs(x); }, 0},
        {"exp", [](double x) { return std::exp(x); }, -1.0f, 1.0f, [](double x, double) { return 3 + 2 * std::fabs(x); }, 0},
        {"exp2", [](double x) { return std::exp2(x); }, -149.0f, 127.5f, [](double x, double) { return 3 + 2 * std::fabs(x); }, 0},
        {"exp2", [](double x) { return std::exp2(x); }, -1.0f, 1.0f, [](double x, double) { return 3 + 2 * std::fabs(x); }, 0},
        {"log", [](double x) { return std::log(x); }, 2.0f, 1e30f, [](double, double) { return 3.0; }, 0},
        {"log", [](double x) { return std::log(x); }, 1e-30f, 0.5f, [](double, double) { return 3.0; }, 0},
        {"log", [](double x) { return std::log(x); }, 0.5f, 2.0f, nullptr, 0x1p-21},
        {"log2", [](double x) { return std::log2(x); }, 2.0f, 1e30f, [](double, double) { return 3.0; }, 0},
        {"log2", [](double x) { return std::log2(x); }, 1e-44f, 0.5f, [](double, double) { return 3.0; }, 0},
        {"log2", [](double x) { return std::log2(x); }, 0.5f, 2.0f, nullptr, 0x1p-21},
        {"sqrt", [](double x) { return std::sqrt(x); }, 0.0f, 1e30f, [](double, double) { return 2.5; }, 0},
        {"sqrt", [](double x) { return std::sqrt(x); }, 1e-45f, 1e-38f, [](double, double) { return 2.5; }, 0},
        {"inverseSqrt", [](double x) { return 1 / std::sqrt(x); }, 1e-30f, 1e30f, [](double, double) { return 2.0; }, 0},
        {"atan", [](double x) { return std::atan(x); }, -100.0f, 100.0f, [](double, double) { return 4096.0; }, 0},
        {"asin", [](double x) { return std::asin(x); }, -1.0f, 1.0f, [](double, double) { return 4096.0; }, 0},
        {"acos", [](double x) { return std::acos(x); }, -1.0f, 1.0f, [](double, double) { return 4096.0; }, 0},
        // Defined by their exp and log formulas: within what those allow, and a few ULP where
        // the formulas lose nothing.
        {"sinh", [](double x) { return std::sinh(x); }, -88.0f, 88.0f, [](double x, double) { return 8 + 4 * std::fabs(x); }, 0},
        {"sinh", [](double x) { return std::sinh(x); }, -1.0f, 1.0f, [](double, double) { return 8.0; }, 0},
        {"cosh", [](double x) { return std::cosh(x); }, -88.0f, 88.0f, [](double x, double) { return 8 + 4 * std::fabs(x); }, 0},
        {"tanh", [](double x) { return std::tanh(x); }, -20.0f, 20.0f, [](double x, double) { return 8 + 4 * std::fabs(x); }, 0},
        {"tanh", [](double x) { return std::tanh(x); }, -0.7f, 0.7f, [](double, double) { return 8.0; }, 0},
        {"asinh", [](double x) { return std::asinh(x); }, -1e20f, 1e20f, [](double, double) { return 8.0; }, 0},
        {"asinh", [](double x) { return std::asinh(x); }, -2.0f, 2.0f, [](double, double) { return 8.0; }, 0},
        {"acosh", [](double x) { return std::acosh(x); }, 1.5f, 1e30f, [](double, double) { return 8.0; }, 0},
        {"acosh", [](double x) { return std::acosh(x); }, 1.0f, 1.1f, [](double, double) { return 8.0; }, 0},
        {"atanh", [](double x) { return std::atanh(x); }, -0.99f, 0.99f, [](double, double) { return 8.0; }, 0},
        {"degrees", [](double x) { return x * (180.0 / M_PI); }, -1e30f, 1e30f, [](double, double) { return 2.0; }, 0},
        {"radians", [](double x) { return x * (M_PI / 180.0); }, -1e30f, 1e30f, [](double, double) { return 2.0; }, 0},
    };
    for (const Bound& b : kBounds) {
        // Spread over the range, and the same spread over a log scale for wide ranges.
        std::vector<std::vector<float>> sets = {Spread(b.lo, b.hi)};
        // An even spread over 1e-30..1e30 puts every lane but the first above 1e28, so this second
        // set spaces the exponents evenly instead. Ranges starting at 0 have no logarithm and are
        // left out, which is why sqrt has a separate row for tiny inputs. If the quotient
        // overflows to infinity it still counts as wide.
        if (b.lo > 0 && b.hi / b.lo > 1e3f) {
            std::vector<float> logs;
            for (uint32_t l = 0; l < kLanes; ++l)
                logs.push_back(float(std::exp(std::log(double(b.lo)) + (std::log(double(b.hi)) - std::log(double(b.lo))) * l / (kLanes - 1))));
            sets.push_back(logs);
        }
        // The counterpart for wide ranges around zero. The comparison with 1e3 is strict, so the
        // rows of sin and cos over -1000..1000 get the even spread alone.
        if (b.lo < 0 && -b.lo == b.hi && b.hi > 1e3f) {
            std::vector<float> logs;
            for (uint32_t l = 0; l < kLanes; ++l) {
                // Magnitudes run from 1e-6 to hi on a log scale. l / 2 is a whole-number division
                // on purpose, so lanes 2k and 2k + 1 share a magnitude and take opposite signs.
                // The division after it is done in double, because the product to its left already
                // is one.
                float m = float(std::exp(std::log(1e-6) + (std::log(double(b.hi)) - std::log(1e-6)) * (l / 2) / (kLanes / 2 - 1)));
                logs.push_back(l % 2 ? -m : m);
            }
            sets.push_back(logs);
        }
        for (const auto& xs : sets) {
            std::vector<uint32_t> got = Run(b.name, F32(), {Floats(F32(), {xs})});
            for (uint32_t l = 0; l < kLanes; ++l) {
                // The reference is taken at the float the lane really received, widened to double
                // without loss, so rounding while building the inputs does not count against the
                // built-in.
                double x = xs[l], y = b.exact(x);
                float g = Float(got[l]);
                if (b.absolute > 0)
                    EXPECT_LE(std::fabs(double(g) - y), b.absolute) << b.name << "(" << x << ") = " << g << ", want " << y;
                else
                    EXPECT_LE(UlpError(g, y), b.ulps(x, y)) << b.name << "(" << x << ") = " << g << ", want " << y;
            }
        }
    }
}

TEST_F(LaneBuiltins, TwoArgumentFloatFunctionsStayWithinTheirBounds) {
    std::vector<float> ys, xs;
    for (uint32_t l = 0; l < kLanes; ++l) {
        // The factor is one of -3.5, -2.5 up to 3.5, so it covers both signs and is not zero.
        ys.push_back(std::ldexp(float(l % 8) - 3.5f, int(l / 8) - 4));
        // Multiplying by 5 modulo 8 visits the same eight factors in another order, which mixes
        // the quadrants. The exponent falls where that of y rises, so |y/x| goes from small to
        // large. Lane 0 has y = -3.5/16 = -0.21875 and x = -3.5 * 8 = -28; lane 1 has y = -0.15625
        // and x = 12.
        xs.push_back(std::ldexp(float((l * 5) % 8) - 3.5f, 3 - int(l / 8)));
    }
    std::vector<uint32_t> got = Run("atan2", F32(), {Floats(F32(), {ys}), Floats(F32(), {xs})});
    for (uint32_t l = 0; l < kLanes; ++l)
        EXPECT_LE(UlpError(Float(got[l]), std::atan2(double(ys[l]), double(xs[l]))), 4096.0) << ys[l] << ", " << xs[l];

    // pow is exp2(y * log2(x)): its error grows with the exponent it computes.
    std::vector<float> bases, powers;
    for (uint32_t l = 0; l < kLanes; ++l) {
        // A mantissa in 1..2 and an exponent from -4 to 4. Bases stay positive, because pow goes
        // through log2 and gives NaN for a negative one. The cycles of 7 and 9 share no factor, so
        // a base comes back only after 63 lanes.
        bases.push_back(std::ldexp(1.0f + float(l % 7) / 7.0f, int(l % 9) - 4));
        powers.push_back(float(l) / 4.0f - 8.0f);
    }
    got = Run("pow", F32(), {Floats(F32(), {bases}), Floats(F32(), {powers})});
    for (uint32_t l = 0; l < kLanes; ++l) {
        // t is the exponent handed to exp2. An error in it scales the result, so the allowance
        // follows |t|, and the error of log2 is multiplied by y, hence the |y| term. In lane 0,
        // 0.0625^-8 gives t = -8 * -4 = 32 and a bound of 4 + 192 + 48 = 244 ULP.
        double x = bases[l], y = powers[l], t = y * std::log2(x);
        EXPECT_LE(UlpError(Float(got[l]), std::pow(x, y)), 4 + 6 * std::fabs(t) + 6 * std::fabs(y)) << x << "^" << y;
    }
}

// Exact results, the edge values among them, against the constant evaluation.
TEST_F(LaneBuiltins, ExactFloatFunctionsMatchConstantEvaluation) {
    // Chosen where shortcuts go wrong. Rounding by floor(x + 0.5) in f32 would turn 0.49999997
    // into 1 and 8388609 into 8388610, and 8388607.5 is the largest f32 that still has a fraction.
    // 65504 is the largest finite f16, 65519 lies just below the point where rounding to f16
    // overflows, and the values around 6.1e-5 straddle the smallest normal f16.
    std::vector<float> xs = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                             1e-45f, -1e-45f, 1e-40f, 8388607.5f, -8388607.5f, 8388609.0f, 1e30f, -1e30f,
                             3.4028235e38f, -3.4028235e38f, 1.0f, -1.0f, 0.99999994f, 123.456f, -123.456f,
                             1e-7f, -1e-7f, 65504.0f, 65519.0f, 1e-5f, 6.1035156e-5f, 6.0e-5f, -7.0e-6f};
    // No tolerance is passed, so these have to agree bit for bit, zeros of either sign aside.
    for (const char* name : {"abs", "ceil", "floor", "round", "trunc", "fract", "saturate", "sign", "quantizeToF16"})
        ExpectAsEval(name, F32(), {Floats(F32(), {xs})});
    std::vector<float> ys = Spread(-3.0f, 3.0f);
    for (const char* name : {"min", "max", "step"}) ExpectAsEval(name, F32(), {Floats(F32(), {xs}), Floats(F32(), {ys})});
    ExpectAsEval("clamp", F32(), {Floats(F32(), {xs}), Floats(F32(), {{-1.0f}}), Floats(F32(), {{2.0f}})});
    // Exponents down to -140 push results into the subnormals, and 100 and 127 push large inputs
    // past the f32 range, where the evaluator may refuse the lane. Seven exponents against 33
    // values keep shifting the pairs along the row.
    ExpectAsEval("ldexp", F32(), {Floats(F32(), {xs}), Rows(I32(), {{0u, 1u, uint32_t(-1), 100u, uint32_t(-140), 127u, uint32_t(-126)}})});
    // Formulas of a few operations: rounded once or twice.
    ExpectAsEval("fma", F32(), {Floats(F32(), {xs}), Floats(F32(), {ys}), Floats(F32(), {{0.25f, -3.0f}})}, 2, 1e-6);
    // Uses the overload with a scalar factor, so one row of factors has to serve both components.
    ExpectAsEval("mix", Vec(2, F32()), {Floats(Vec(2, F32()), {xs, ys}), Floats(Vec(2, F32()), {ys, xs}), Floats(F32(), {{0.25f, 0.5f, 1.0f}})}, 4, 1e-6);
    // ys runs from -3 to 3 while the edges are -1 and 2, so the flat parts on both sides are
    // reached as well as the curve between them.
    ExpectAsEval("smoothstep", F32(), {Floats(F32(), {{-1.0f}}), Floats(F32(), {{2.0f}}), Floats(F32(), {ys})}, 4, 1e-6);
}

TEST_F(LaneBuiltins, FloatEdgeValues) {
    const float inf = INFINITY, nan = NAN;
    struct Case {
        const char* name;
        float x, y;  // y: the second argument, where there is one
        float want;  // NaN: any NaN
        // Says whether y is passed at all. The 0 in the y column of one-argument rows is a filler.
        bool two;
    };
    // Some less obvious rows: exp(-104) is about 6.8e-46, less than half the smallest subnormal,
    // so it rounds to 0. fract(-1e-8) is -1e-8 + 1, which rounds to 1.0. round goes to the even
    // neighbour, so 0.5 gives 0 and 3.5 gives 4. 1e-8 is below half the smallest f16, 2^-24, and
    // quantizes to 0. pow(-2, 2) is NaN because log2 of the base is, and pow(1, 1e30) is 1 because
    // log2(1) is exactly 0.
    static const Case kCases[] = {
        {"sqrt", -1.0f, 0, nan, false},       {"sqrt", -0.0f, 0, -0.0f, false},    {"sqrt", inf, 0, inf, false},
        {"inverseSqrt", 0.0f, 0, inf, false}, {"log", 0.0f, 0, -inf, false},       {"log", -0.0f, 0, -inf, false},
        {"log", -1.0f, 0, nan, false},        {"log", inf, 0, inf, false},         {"log2", 0x1p-130f, 0, -130.0f, false},
        {"log2", 1.0f, 0, 0.0f, false},       {"log2", 0x1p-149f, 0, -149.0f, false}, {"log2", nan, 0, nan, false},
        {"exp", 89.0f, 0, inf, false},        {"exp", -104.0f, 0, 0.0f, false},    {"exp", -inf, 0, 0.0f, false},
        {"exp", inf, 0, inf, false},          {"exp", nan, 0, nan, false},         {"exp2", -149.0f, 0, 0x1p-149f, false},
        {"exp2", 128.0f, 0, inf, false},      {"exp2", -130.0f, 0, 0x1p-130f, false}, {"exp2", 10.0f, 0, 1024.0f, false},
        {"sin", inf, 0, nan, false},          {"cos", -inf, 0, nan, false},        {"tan", nan, 0, nan, false},
        {"sin", -0.0f, 0, -0.0f, false},      {"cos", 0.0f, 0, 1.0f, false},       {"atan", inf, 0, 1.5707964f, false},
        {"atan", -inf, 0, -1.5707964f, false}, {"asin", 1.5f, 0, nan, false},      {"acos", -1.0f, 0, 3.1415927f, false},
        {"acosh", 0.5f, 0, nan, false},       {"tanh", 100.0f, 0, 1.0f, false},    {"tanh", -inf, 0, -1.0f, false},
        {"sinh", -inf, 0, -inf, false},       {"cosh", inf, 0, inf, false},        {"atanh", 2.0f, 0, nan, false},
        {"floor", -inf, 0, -inf, false},      {"ceil", nan, 0, nan, false},        {"round", -0.5f, 0, -0.0f, false},
        {"round", 0.5f, 0, 0.0f, false},      {"round", 3.5f, 0, 4.0f, false},     {"trunc", -0.7f, 0, -0.0f, false},
        {"floor", -0.0f, 0, -0.0f, false},    {"ceil", -0.5f, 0, -0.0f, false},    {"fract", -1e-8f, 0, 1.0f, false},
        {"quantizeToF16", 1e5f, 0, inf, false}, {"quantizeToF16", -inf, 0, -inf, false}, {"quantizeToF16", nan, 0, nan, false},
        {"quantizeToF16", 1e-8f, 0, 0.0f, false}, {"quantizeToF16", -3e-6f, 0, -2.980232e-06f, false},
        {"degrees", inf, 0, inf, false},
        // A NaN operand of min and max gives the other operand.
        {"min", nan, 2.0f, 2.0f, true},       {"max", 2.0f, nan, 2.0f, true},      {"min", -inf, 1.0f, -inf, true},
        {"atan2", 0.0f, -0.0f, 3.1415927f, true}, {"atan2", -0.0f, 1.0f, -0.0f, true}, {"atan2", 1.0f, 0.0f, 1.5707964f, true},
        {"atan2", inf, inf, 0.7853982f, true}, {"atan2", -inf, -inf, -2.3561945f, true}, {"atan2", nan, 1.0f, nan, true},
        {"atan2", 1e-45f, 1e38f, 0.0f, true}, {"pow", 0.0f, 2.0f, 0.0f, true},   {"pow", -2.0f, 2.0f, nan, true},
        {"pow", 2.0f, -inf, 0.0f, true},      {"pow", 1.0f, 1e30f, 1.0f, true},    {"step", nan, 1.0f, 0.0f, true},
        {"step", 1.0f, 1.0f, 1.0f, true},
    };
    for (const Case& c : kCases) {
        std::vector<Arg> args = {Floats(F32(), {{c.x}})};
        if (c.two) args.push_back(Floats(F32(), {{c.y}}));
        // One-value leaves give the same input to the whole row, so looking at lane 0 is enough
        // here.
        float got = Float(Run(c.name, F32(), args)[0]);
        std::string what = std::string(c.name) + "(" + std::to_string(c.x) + (c.two ? ", " + std::to_string(c.y) : "") + ")";
        // NaN has to be tested first, as it compares unequal to everything.
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got)) << what << " = " << got;
        } else if (std::isinf(c.want) || c.want == 0.0f) {
            // Compared as bits, because 0.0f == -0.0f would hide a wrong sign of zero. The
            // condition above catches a want of -0 too, since that equals 0.
            EXPECT_EQ(Bits(got), Bits(c.want)) << what << " = " << got;
        } else {
            // Even the values that look exact, such as exp2(10) = 1024, are given 2 ULP.
            EXPECT_LE(UlpError(got, c.want), 2.0) << what << " = " << got;
        }
    }
}

// ---- Integers and bits -------------------------------------------------------------------------

TEST_F(LaneBuiltins, IntegerAndBitFunctionsMatchConstantEvaluation) {
    std::vector<uint32_t> v = {0u, 1u, 2u, 3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x00F0F000u,
                               0x12345678u, 0x80000001u, 0x40000000u, 100u, uint32_t(-100), 0x0000FFFFu, 0xFFFF0000u};
    // Nine words against the sixteen of v: the lengths share no factor, so the pairs keep changing
    // along the lanes.
    std::vector<uint32_t> w = {5u, 0x80000000u, 0xFFFFFFFFu, 3u, 0u, 1u, 0x7FFFFFFFu, 7u, 0x55555555u};
    for (const Type* t : {I32(), U32(), Vec(3, I32()), Vec(2, U32())}) {
        uint32_t n = tw::wgsl::LeafCount(t);
        std::vector<std::vector<uint32_t>> a, b, lo, hi;
        for (uint32_t i = 0; i < n; ++i) {
            // Component i starts i words into the list, so the components of a vector differ
            // within a lane and a result written to the wrong leaf shows up.
            std::vector<uint32_t> vi(v.begin() + i, v.end()), wi(w.begin() + i, w.end());
            a.push_back(vi);
            b.push_back(wi);
            // With the highs below, even lanes clamp to 0..5 and odd lanes to 3..1000. Low stays
            // at or below high in both the signed and the unsigned reading.
            lo.push_back({0u, 3u});
            hi.push_back({5u, 1000u});
        }
        for (const char* name : {"abs", "countLeadingZeros", "countOneBits", "countTrailingZeros", "firstLeadingBit",
                                 "firstTrailingBit", "reverseBits"})
            ExpectAsEval(name, t, {Rows(t, a)});
        // The unsigned types are left out because sign is defined for signed integers and floats.
        if (t->Scalar() == I32()) ExpectAsEval("sign", t, {Rows(t, a)});
        ExpectAsEval("min", t, {Rows(t, a), Rows(t, b)});
        ExpectAsEval("max", t, {Rows(t, a), Rows(t, b)});
        ExpectAsEval("clamp", t, {Rows(t, a), Rows(t, lo), Rows(t, hi)});
        // Offsets and counts that stay within the width (the constant evaluation refuses the rest).
        std::vector<uint32_t> offsets, counts;
        for (uint32_t l = 0; l < kLanes; ++l) {
            // Offsets cover 0 to 32. The count is then taken modulo what is left plus one, so
            // offset + count is at most 32. Lane 1 gets offset 7 and count 13 % 26 = 13. An offset
            // of 32 leaves a modulus of 1 and thus a count of 0, so there is no division by zero.
            offsets.push_back((l * 7) % 33);
            counts.push_back((l * 13) % (33 - offsets.back()));
        }
        // Offset and count are one scalar u32 per lane even when t is a vector, and apply to its
        // components alike.
        ExpectAsEval("extractBits", t, {Rows(t, a), Rows(U32(), {offsets}), Rows(U32(), {counts})});
        ExpectAsEval("insertBits", t, {Rows(t, a), Rows(t, b), Rows(U32(), {offsets}), Rows(U32(), {counts})});
    }
    ExpectAsEval("dot", I32(), {Rows(Vec(4, I32()), {v, w, v, w}), Rows(Vec(4, I32()), {w, v, {2u}, {0x80000000u}})});
    // Even lanes give 3 * 7 + 5 * 6 = 51. Odd lanes give 0x10000 * 0xFFFF + 30 = 0xFFFF001E, which
    // uses the top bit yet still fits a u32.
    ExpectAsEval("dot", U32(), {Rows(Vec(2, U32()), {{3u, 0x10000u}, {5u}}), Rows(Vec(2, U32()), {{7u, 0xFFFFu}, {6u}})});
}

// At run time offsets and counts past the width are clamped (offset to 32, count to what is left),
// and integer results wrap instead of failing.
TEST_F(LaneBuiltins, BitFieldsPastTheWidthAndWrappingResults) {
    struct Case {
        const char* name;
        const Type* type;
        std::vector<uint32_t> args;
        uint32_t want;
    };
    // extractBits of 0xF0F0F0F0 at 4 with count 40 has its count cut to 28, so it is a plain shift
    // by 4. Signed extraction extends the top bit of the field: bits 1 to 3 of 8 are 100 in
    // binary, which is -4. firstLeadingBit of a signed value looks for the highest bit that
    // differs from the sign, so 0x80000000 gives 30, while -1 has no such bit and gives -1.
    const Case kCases[] = {
        {"extractBits", U32(), {0xF0F0F0F0u, 4u, 40u}, 0x0F0F0F0Fu},
        {"extractBits", U32(), {0xFFFFFFFFu, 40u, 4u}, 0u},
        {"extractBits", I32(), {0x80000000u, 31u, 5u}, 0xFFFFFFFFu},
        {"extractBits", I32(), {0x00000008u, 1u, 3u}, 0xFFFFFFFCu},
        {"extractBits", I32(), {0x12345678u, 0u, 32u}, 0x12345678u},
        {"extractBits", I32(), {0xFFFFFFFFu, 3u, 0u}, 0u},
        {"insertBits", U32(), {0u, 0xFFFFFFFFu, 28u, 10u}, 0xF0000000u},
        {"insertBits", U32(), {0x12345678u, 0u, 33u, 5u}, 0x12345678u},
        {"insertBits", U32(), {0x12345678u, 0xABCDEF01u, 0u, 32u}, 0xABCDEF01u},
        {"abs", I32(), {0x80000000u}, 0x80000000u},
        {"sign", I32(), {0x80000000u}, 0xFFFFFFFFu},
        {"firstLeadingBit", I32(), {0xFFFFFFFFu}, 0xFFFFFFFFu},
        {"firstLeadingBit", I32(), {0x80000000u}, 30u},
        {"firstLeadingBit", U32(), {0u}, 0xFFFFFFFFu},
        {"firstTrailingBit", I32(), {0u}, 0xFFFFFFFFu},
        {"countLeadingZeros", U32(), {0u}, 32u},
        {"countTrailingZeros", I32(), {0u}, 32u},
    };
    for (const Case& c : kCases) {
        std::vector<Arg> args;
        for (size_t j = 0; j < c.args.size(); ++j) {
            // The offset and count operands are u32 whatever the type of the value. They follow
            // one value operand in extractBits and two in insertBits.
            bool bitCount = (std::string(c.name) == "extractBits" && j > 0) || (std::string(c.name) == "insertBits" && j > 1);
            args.push_back(Rows(bitCount ? U32() : c.type, {{c.args[j]}}));
        }
        std::vector<uint32_t> got = Run(c.name, c.type, args);
        EXPECT_EQ(got[0], c.want) << c.name << " " << c.args[0];
        // The inputs are uniform, so the last lane must agree with the first. This catches a loop
        // that stops short of the full row.
        EXPECT_EQ(got[kLanes - 1], c.want) << c.name << ": the last lane";
    }
    std::vector<uint32_t> got = Run("dot", I32(), {Rows(Vec(2, I32()), {{0x7FFFFFFFu}, {0x7FFFFFFFu}}),
                                                   Rows(Vec(2, I32()), {{2u}, {1u}})});
    EXPECT_EQ(got[0], 0x7FFFFFFDu);  // 2^31 * 3 - 3 wrapped
}

// ---- Packing -----------------------------------------------------------------------------------

TEST_F(LaneBuiltins, PackingMatchesConstantEvaluation) {
    // 0.0019607844 is half a step of an 8-bit unorm, and 0.49803922 and 0.50196081 are the steps
    // 127/255 and 128/255 next to the middle. 2 and -7 have to be clamped by the norm formats.
    // 6.0e-8 and 3.0e-8 lie just above the smallest f16 subnormal and just above half of it.
    std::vector<float> xs = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -7.0f, 0.25f, 1.0f / 255, 0.0019607844f,
                             0.7f, -0.3f, 1e-40f, 0.49803922f, 0.50196081f, 1.0f / 127, -0.99f, 65504.0f, 1.5e-5f,
                             -65519.0f, 0.33333334f, 6.0e-8f, 3.0e-8f};
    std::vector<float> ys(xs.rbegin(), xs.rend());
    // Reversed and shifted copies put different values into the components of a lane, so swapped
    // bytes or halves in the packed word are noticed.
    std::vector<float> zs(xs.begin() + 5, xs.end()), ws(xs.begin() + 11, xs.end());
    for (const char* name : {"pack4x8snorm", "pack4x8unorm"}) ExpectAsEval(name, U32(), {Floats(Vec(4, F32()), {xs, ys, zs, ws})});
    for (const char* name : {"pack2x16snorm", "pack2x16unorm", "pack2x16float"}) ExpectAsEval(name, U32(), {Floats(Vec(2, F32()), {xs, ys})});
    // The words are read as bytes, 16-bit norms and f16 pairs in turn. As f16, 0x3C00BC00 holds -1
    // in the low half and 1 in the high one, and 0x7BFF0001 holds the smallest subnormal and
    // 65504. 0x80808080 has bytes of -128, which snorm has to bring up to -1, since -128/127 lies
    // below it.
    std::vector<uint32_t> words = {0u, 0xFFFFFFFFu, 0x80808080u, 0x7F7F7F7Fu, 0x81018001u, 0x3C00BC00u, 0x7BFF0001u,
                                   0x03FF8400u, 0x12345678u, 0xDEADBEEFu, 0x00FF00FFu, 0x7FFF8000u};
    for (const char* name : {"unpack4x8snorm", "unpack4x8unorm"}) ExpectAsEval(name, Vec(4, F32()), {Rows(U32(), {words})});
    for (const char* name : {"unpack2x16snorm", "unpack2x16unorm", "unpack2x16float"}) ExpectAsEval(name, Vec(2, F32()), {Rows(U32(), {words})});
    // Values on both sides of the byte limits separate the two kinds of packing: 128 keeps its low
    // byte 0x80 in pack4xI8 but becomes 127 in pack4xI8Clamp. For the unsigned pair 256 gives 0 or
    // 255, and the word of -1 is a huge number that clamps to 255.
    std::vector<uint32_t> ints = {0u, 1u, 127u, 128u, 255u, 256u, uint32_t(-1), uint32_t(-128), uint32_t(-129), 0x7FFFFFFFu, 0x80000000u};
    std::vector<uint32_t> ints2(ints.rbegin(), ints.rend());
    for (const char* name : {"pack4xI8", "pack4xI8Clamp"}) ExpectAsEval(name, U32(), {Rows(Vec(4, I32()), {ints, ints2, {5u}, ints})});
    for (const char* name : {"pack4xU8", "pack4xU8Clamp"}) ExpectAsEval(name, U32(), {Rows(Vec(4, U32()), {ints, ints2, {5u}, ints})});
    ExpectAsEval("unpack4xI8", Vec(4, I32()), {Rows(U32(), {words})});
    ExpectAsEval("unpack4xU8", Vec(4, U32()), {Rows(U32(), {words})});
    // Lane 3 pairs 0x7F7F7F7F with 0x80808080 and so gives 4 * 127 * -128 = -65024. Treating
    // either operand's bytes as unsigned would change the sign or the size of the result.
    ExpectAsEval("dot4I8Packed", I32(), {Rows(U32(), {words}), Rows(U32(), {{0x80808080u, 0x7F017FFFu, 0x12345678u}})});
    ExpectAsEval("dot4U8Packed", U32(), {Rows(U32(), {words}), Rows(U32(), {{0xFFFFFFFFu, 0x7F017FFFu, 0x12345678u}})});
}

// Every f16 bit pattern, infinities and NaNs included, comes back from f32 as it went.
TEST_F(LaneBuiltins, HalfFloatsRoundTrip) {
    // Covers 0 to 0xFFFF once in steps of a full row. This relies on kLanes dividing 0x10000;
    // otherwise base + l would run past 16 bits in the last round.
    for (uint32_t base = 0; base < 0x10000u; base += kLanes) {
        std::vector<uint32_t> words;
        // The shift binds tighter than the bitwise or, so the low half is the pattern itself and
        // the high half its complement: pattern 0 makes the word 0xFFFF0000. The two halves of a
        // word therefore differ, and mixing them up would be seen.
        for (uint32_t l = 0; l < kLanes; ++l) words.push_back((base + l) | (0xFFFFu - base - l) << 16);
        std::vector<uint32_t> halves = Run("unpack2x16float", Vec(2, F32()), {Rows(U32(), {words})});
        // The two result rows go straight back in as the leaves of a vec2, since results and
        // arguments share one layout.
        std::vector<uint32_t> back = Run("pack2x16float", U32(), {Arg{Vec(2, F32()), halves}});
        for (uint32_t l = 0; l < kLanes; ++l) {
            uint32_t lo = words[l] & 0xFFFFu, got = back[l] & 0xFFFFu;
            // All exponent bits set with a nonzero mantissa is a NaN, with a zero mantissa an
            // infinity. A NaN has to remain one but may change its payload; an infinity has to
            // come back bit for bit.
            bool nan = (lo & 0x7C00u) == 0x7C00u && (lo & 0x3FFu);
            if (nan) EXPECT_TRUE((got & 0x7C00u) == 0x7C00u && (got & 0x3FFu)) << std::hex << lo;
            else if (got != lo) ADD_FAILURE() << std::hex << lo << " came back as " << got;
        }
    }
    // Past the f16 range an f32 packs as an infinity.
    std::vector<uint32_t> got = Run("pack2x16float", U32(), {Floats(Vec(2, F32()), {{1e6f}, {-INFINITY}})});
    // The first component goes to the low half, where 0x7C00 is +infinity, and the second to the
    // high half, where 0xFC00 is -infinity.
    EXPECT_EQ(got[0], 0xFC007C00u);
}

// ---- Vectors, matrices, logical --------------------------------------------------------------

TEST_F(LaneBuiltins, VectorAndMatrixFunctionsMatchConstantEvaluation) {
    std::vector<float> a = Spread(-2.0f, 2.0f), b = Spread(1.5f, -0.7f), c = Spread(0.3f, 3.0f), d = Spread(-1.0f, 0.1f);
    std::vector<float> e(a.rbegin(), a.rend());
    for (uint32_t n = 2; n <= 4; ++n) {
        const Type* v = Vec(n, F32());
        std::vector<std::vector<float>> x = {a, b, c, d}, y = {c, e, a, b};
        // The lists hold four components and are cut to the size of the vector under test.
        x.resize(n);
        y.resize(n);
        ExpectAsEval("dot", F32(), {Floats(v, x), Floats(v, y)}, 4, 1e-6);
        ExpectAsEval("length", F32(), {Floats(v, x)}, 4);
        ExpectAsEval("distance", F32(), {Floats(v, x), Floats(v, y)}, 4, 1e-6);
        ExpectAsEval("normalize", v, {Floats(v, x)}, 4);
        // Compared exactly: the result is the first argument or its negation, so no rounding is
        // involved.
        ExpectAsEval("faceForward", v, {Floats(v, x), Floats(v, y), Floats(v, x)});
        ExpectAsEval("reflect", v, {Floats(v, x), Floats(v, y)}, 4, 1e-5);
        for (uint32_t m = 2; m <= 4; ++m) {
            std::vector<std::vector<float>> leaves;
            const std::vector<float>* pool[] = {&a, &b, &c, &d, &e};
            // Steps of 3 modulo 5 go through the five rows in the order a, d, b, e, c before
            // repeating, so neighbouring leaves differ.
            for (uint32_t i = 0; i < n * m; ++i) leaves.push_back(*pool[(i * 3) % 5]);
            for (uint32_t i = 0; i < n * m; ++i) leaves[i][i % kLanes] += 0.5f;  // no two columns alike
            // The argument has n columns of m rows and the result m columns of n rows. Transposing
            // only moves words, so the comparison is exact, and the non-square sizes reveal a
            // mix-up of the two counts.
            ExpectAsEval("transpose", Mat(m, n), {Floats(Mat(n, m), leaves)});
            // Defined for square matrices alone. Its products largely cancel, hence the wider
            // absolute tolerance.
            if (m == n) ExpectAsEval("determinant", F32(), {Floats(Mat(n, n), leaves)}, 4, 1e-4);
        }
    }
    ExpectAsEval("cross", Vec(3, F32()), {Floats(Vec(3, F32()), {a, b, c}), Floats(Vec(3, F32()), {d, e, a})}, 4, 1e-6);
    // Over a scalar, length is the absolute value, so no square root may disturb the bits.
    ExpectAsEval("length", F32(), {Floats(F32(), {{-3.0f, -0.0f, 2.5f}})});
    ExpectAsEval("distance", F32(), {Floats(F32(), {{-3.0f, 1.0f}}), Floats(F32(), {{2.0f, 4.0f, 1.0f}})});
}

TEST_F(LaneBuiltins, RefractBendsOrReflectsTotally) {
    // Unit incidence (sin 60 deg, -cos 60 deg) onto the normal (0, 1): with eta 1/1.5 it bends
    // toward the normal, with eta 1.5 it is past the critical angle and gives the zero vector.
    const Type* v = Vec(2, F32());
    float s = std::sqrt(3.0f) / 2;
    // Even lanes take eta 1/1.5 and odd lanes 1.5. The term under the root is 1 - eta^2 * (1 -
    // 0.5^2): about 0.667 in the first case and 1 - 2.25 * 0.75 = -0.6875 in the second. A
    // negative term means total reflection.
    std::vector<uint32_t> got = Run("refract", v, {Floats(v, {{s}, {-0.5f}}), Floats(v, {{0.0f}, {1.0f}}), Floats(F32(), {{1 / 1.5f, 1.5f}})});
    EXPECT_NEAR(Float(got[0]), s / 1.5f, 1e-6);
    EXPECT_NEAR(Float(got[kLanes]), -std::sqrt(1 - (s / 1.5f) * (s / 1.5f)), 1e-6);
    // Compared as words, so the zero vector has to be made of +0.
    EXPECT_EQ(got[1], 0u);
    EXPECT_EQ(got[kLanes + 1], 0u);
}

TEST_F(LaneBuiltins, SelectAllAny) {
    const Type* v3 = Vec(3, F32());
    // The value for false comes first, then the one for true. The conditions are stored by
    // component: lane 0 has (0, 1, 1) and yields (1, 5, 6), lane 1 has (1, 0, 1) and yields (4, 2,
    // 6).
    std::vector<uint32_t> got = Run("select", v3, {Floats(v3, {{1.0f}, {2.0f}, {3.0f}}), Floats(v3, {{4.0f}, {5.0f}, {6.0f}}),
                                                   Rows(Vec(3, Bool()), {{0u, 1u}, {1u, 0u}, {1u}})});
    EXPECT_EQ(Float(got[0]), 1.0f);
    EXPECT_EQ(Float(got[1]), 4.0f);
    EXPECT_EQ(Float(got[kLanes]), 5.0f);
    EXPECT_EQ(Float(got[kLanes + 1]), 2.0f);
    EXPECT_EQ(Float(got[2 * kLanes + 1]), 6.0f);
    // A scalar condition picks the whole vector: lane 0 gives (7, 8) and lane 1 gives (9, 10).
    got = Run("select", Vec(2, I32()), {Rows(Vec(2, I32()), {{7u}, {8u}}), Rows(Vec(2, I32()), {{9u}, {10u}}), Rows(Bool(), {{0u, 1u}})});
    EXPECT_EQ(got[0], 7u);
    EXPECT_EQ(got[kLanes + 1], 10u);
    const Type* b3 = Vec(3, Bool());
    // Read down the columns: lane 0 is (1, 1, 1), lane 1 (1, 0, 1), lane 2 (0, 1, 1) and lane 3
    // (0, 0, 0).
    Arg x = Rows(b3, {{1u, 1u, 0u, 0u}, {1u, 0u, 1u, 0u}, {1u, 1u, 1u, 0u}});
    std::vector<uint32_t> all = Run("all", Bool(), {x}), any = Run("any", Bool(), {x});
    EXPECT_EQ((std::vector<uint32_t>{all[0], all[1], all[2], all[3]}), (std::vector<uint32_t>{1u, 0u, 0u, 0u}));
    EXPECT_EQ((std::vector<uint32_t>{any[0], any[1], any[2], any[3]}), (std::vector<uint32_t>{1u, 1u, 1u, 0u}));
    EXPECT_EQ(Run("all", Bool(), {Rows(Bool(), {{1u, 0u}})})[1], 0u);
}

TEST_F(LaneBuiltins, ModfAndFrexpGiveTheirFieldsAsLeaves) {
    // The result struct's leaves: the fractions, then the whole parts (or exponents).
    tw::wgsl::Decl decl;
    decl.kind = tw::wgsl::DeclKind::Struct;
    tw::wgsl::StructMember fract, second;
    fract.name = "fract";
    fract.type = Vec(2, F32());
    second.name = "whole";
    second.type = Vec(2, F32());
    decl.members = {fract, second};
    const Type* modfResult = types.Struct(&decl);
    std::vector<float> xs = {1.75f, -2.5f, -0.0f, 1e30f, 3e-40f, -0.25f, 7.0f};
    // The result has four rows: both components of the fraction, then both of the whole part. The
    // whole part of x therefore starts at 2 * kLanes.
    std::vector<uint32_t> got = Run("modf", modfResult, {Floats(Vec(2, F32()), {xs, {0.5f}})});
    float wantFract[] = {0.75f, -0.5f, -0.0f, 0.0f, 3e-40f, -0.25f, 0.0f};
    float wantWhole[] = {1.0f, -2.0f, -0.0f, 1e30f, 0.0f, -0.0f, 7.0f};
    for (uint32_t l = 0; l < xs.size(); ++l) {
        // Compared as floats, so a zero fraction may have either sign. The whole part below is
        // compared by bits, because -0.25 has to give -0.
        EXPECT_EQ(Float(got[l]), wantFract[l]) << xs[l];
        EXPECT_EQ(Bits(Float(got[2 * kLanes + l])), Bits(wantWhole[l])) << xs[l];
    }
    EXPECT_EQ(Float(got[kLanes]), 0.5f);
    EXPECT_EQ(Float(got[3 * kLanes]), 0.0f);

    tw::wgsl::Decl fdecl;
    fdecl.kind = tw::wgsl::DeclKind::Struct;
    fract.type = F32();
    second.name = "exp";
    second.type = I32();
    fdecl.members = {fract, second};
    const Type* frexpResult = types.Struct(&fdecl);
    std::vector<float> ys = {8.0f, -0.75f, 0.0f, -0.0f, 1e-45f, 3.4028235e38f, INFINITY, 1.0f};
    got = Run("frexp", frexpResult, {Floats(F32(), {ys})});
    // The value equals fraction * 2^exponent with the fraction's magnitude in [0.5, 1): 8 is 0.5 *
    // 2^4, and 1e-45, stored as 2^-149, is 0.5 * 2^-148. Zeros and infinity have no such form;
    // they come back unchanged with exponent 0.
    float wantF[] = {0.5f, -0.75f, 0.0f, -0.0f, 0.5f, 0.99999994f, INFINITY, 0.5f};
    int32_t wantE[] = {4, 0, 0, 0, -148, 128, 0, 1};
    for (uint32_t l = 0; l < ys.size(); ++l) {
        EXPECT_EQ(Bits(Float(got[l])), Bits(wantF[l])) << ys[l];
        EXPECT_EQ(int32_t(got[kLanes + l]), wantE[l]) << ys[l];
    }
}

// The output row may be an argument's row: the executor computes in place.
TEST_F(LaneBuiltins, OutputMayOverwriteAnArgument) {
    const Type* v3 = Vec(3, F32());
    Arg a = Floats(v3, {{1.0f}, {0.0f}, {0.0f}}), b = Floats(v3, {{0.0f}, {1.0f}, {0.0f}});
    tw::gpu::LaneCall call;
    call.builtin = tw::wgsl::FindBuiltin("cross");
    call.result = v3;
    call.argCount = 2;
    call.params[0] = call.params[1] = v3;
    call.args[0] = a.rows.data();
    call.args[1] = b.rows.data();
    // Cross makes the overlap visible. The z row needs a.x * b.y = 1 * 1, while the x row, which
    // is 0, lands on top of a.x. Writing x before z has been computed would turn the expected 1
    // into 0.
    call.out = a.rows.data();
    ASSERT_TRUE(tw::gpu::CallLaneBuiltin(call));
    EXPECT_EQ(Float(a.rows[0]), 0.0f);
    EXPECT_EQ(Float(a.rows[kLanes]), 0.0f);
    EXPECT_EQ(Float(a.rows[2 * kLanes]), 1.0f);
}

TEST_F(LaneBuiltins, TheExecutorsOwnBuiltinsAreNotRun) {
    // These depend on things a row of argument words does not carry, such as textures, memory or
    // neighbouring lanes. The call has to report false so that its caller can tell they were not
    // handled.
    for (const char* name : {"textureSample", "dpdx", "arrayLength", "workgroupBarrier", "atomicAdd", "workgroupUniformLoad"}) {
        tw::gpu::LaneCall call;
        call.builtin = tw::wgsl::FindBuiltin(name);
        uint32_t out[kLanes];
        call.result = F32();
        call.out = out;
        EXPECT_FALSE(tw::gpu::CallLaneBuiltin(call)) << name;
    }
}

// A call that leaves an argument out reads zeros for it, and a matrix built-in over a non-matrix
// refuses, instead of reading past what was given.
TEST_F(LaneBuiltins, AMalformedCallReadsNothingPastItsArguments) {
    Arg x = Floats(F32(), {{2.0f}});
    tw::gpu::LaneCall call;
    call.builtin = tw::wgsl::FindBuiltin("pow");
    call.result = F32();
    // pow takes two arguments, and the second is left out here.
    call.argCount = 1;
    call.params[0] = F32();
    call.args[0] = x.rows.data();
    std::vector<uint32_t> out(kLanes);
    call.out = out.data();
    ASSERT_TRUE(tw::gpu::CallLaneBuiltin(call));
    EXPECT_EQ(Float(out[0]), 1.0f);  // 2^0

    call.builtin = tw::wgsl::FindBuiltin("transpose");
    // The call is reused with argCount 1 and the same single rows for input and output. A 2x2
    // transpose would need four of each, so the refusal has to come before anything is read or
    // written.
    call.result = Mat(2, 2);
    call.params[0] = Vec(2, F32());
    EXPECT_FALSE(tw::gpu::CallLaneBuiltin(call));
    call.builtin = tw::wgsl::FindBuiltin("determinant");
    call.result = F32();
    // Two columns of three rows: a matrix, but without a determinant.
    call.params[0] = Mat(2, 3);
    EXPECT_FALSE(tw::gpu::CallLaneBuiltin(call));
}

// The AVX2 code and the baseline code do the same operations in the same order: a frame drawn
// through either has the same bytes.
TEST_F(LaneBuiltins, WideAndBaselineCodeGiveTheSameBits) {
    std::vector<float> xs = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-45f, -1e-40f, 1e-30f, 3.4028235e38f, -1.0f, 0.5f, 0.99f};
    for (float x : Spread(-40.0f, 40.0f)) xs.push_back(x);
    // Twelve special values come first, then the spread, whose last twelve values are cut off here
    // to make exactly one row.
    xs.resize(kLanes);
    // Reversed, so that in two-argument functions the special values at the front meet ordinary
    // ones, in either argument position.
    std::vector<float> ys(xs.rbegin(), xs.rend());
    const Type* v3 = Vec(3, F32());
    struct Case {
        const char* name;
        const Type* result;
        std::vector<Arg> args;
    };
    std::vector<Case> cases;
    for (const char* name : {"sin", "cos", "tan", "exp", "exp2", "log", "log2", "sqrt", "inverseSqrt", "asin", "acos", "atan",
                             "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "floor", "ceil", "round", "trunc", "fract",
                             "quantizeToF16", "saturate", "sign", "degrees"})
        cases.push_back({name, F32(), {Floats(F32(), {xs})}});
    for (const char* name : {"pow", "atan2", "min", "max", "step"}) cases.push_back({name, F32(), {Floats(F32(), {xs}), Floats(F32(), {ys})}});
    for (const char* name : {"smoothstep", "mix", "clamp", "fma"})
        cases.push_back({name, F32(), {Floats(F32(), {{-1.0f}}), Floats(F32(), {ys}), Floats(F32(), {xs})}});
    cases.push_back({"normalize", v3, {Floats(v3, {xs, ys, {0.5f}})}});
    cases.push_back({"length", F32(), {Floats(v3, {xs, ys, {0.5f}})}});
    cases.push_back({"refract", v3, {Floats(v3, {xs, ys, {0.5f}}), Floats(v3, {ys, {0.25f}, xs}), Floats(F32(), {{0.7f, 1.4f}})}});
    cases.push_back({"pack4x8unorm", U32(), {Floats(Vec(4, F32()), {xs, ys, xs, ys})}});
    for (const Case& c : cases) {
        // The choice of code is a switch outside the call, so it has to be set before each Run.
        // Every round ends with the wide setting, and that is also what the loop leaves behind.
        tw::gpu::UseWideLaneBuiltins(false);
        std::vector<uint32_t> baseline = Run(c.name, c.result, c.args);
        tw::gpu::UseWideLaneBuiltins(true);
        std::vector<uint32_t> wide = Run(c.name, c.result, c.args);
        // Compares words and not floats, so even the sign of a zero has to agree. Two NaNs may
        // differ in their bits.
        for (size_t i = 0; i < wide.size(); ++i)
            if (wide[i] != baseline[i] && !(std::isnan(Float(wide[i])) && std::isnan(Float(baseline[i]))))
                ADD_FAILURE() << c.name << " word " << i << ": " << Float(wide[i]) << " wide, " << Float(baseline[i]) << " baseline";
    }
}

// ---- Derivatives -------------------------------------------------------------------------------

TEST(LaneDerivatives, QuadsGiveFineAndCoarseDifferences) {
    using tw::gpu::Derivative;
    // Two quads of v = x^2 + 10 y: quad 0 at x 0..1, y 0..1; quad 1 at x 4..5, y 2..3; a second
    // leaf of -v.
    std::vector<uint32_t> in(2 * kLanes, 0);
    // Bit 0 of j is the column and bit 1 the row within the quad. Quad 1, lane 3 is at x = 5, y =
    // 3 and has the value 25 + 30 = 55.
    auto value = [](uint32_t q, uint32_t j) {
        float x = float(q * 4 + (j & 1)), y = float(q * 2 + (j >> 1));
        return x * x + 10 * y;
    };
    for (uint32_t q = 0; q < 2; ++q)
        for (uint32_t j = 0; j < 4; ++j) {
            // The four lanes of a quad lie next to each other, quad after quad, and the second
            // leaf starts a whole row later.
            in[4 * q + j] = Bits(value(q, j));
            in[kLanes + 4 * q + j] = Bits(-value(q, j));
        }
    struct Case {
        Derivative kind;
        float want[2][4];  // per quad, lanes top-left, top-right, bottom-left, bottom-right
    };
    // d/dx of x^2 over one pixel: 1 at x 0..1, 9 at x 4..5; d/dy: 10 everywhere.
    const Case kCases[] = {
        {Derivative::XFine, {{1, 1, 1, 1}, {9, 9, 9, 9}}},
        {Derivative::XCoarse, {{1, 1, 1, 1}, {9, 9, 9, 9}}},
        {Derivative::YFine, {{10, 10, 10, 10}, {10, 10, 10, 10}}},
        {Derivative::WidthCoarse, {{11, 11, 11, 11}, {19, 19, 19, 19}}},
    };
    // The widths in the table are |d/dx| + |d/dy|: 1 + 10 = 11 in quad 0 and 9 + 10 = 19 in quad
    // 1.
    for (const Case& c : kCases) {
        std::vector<uint32_t> out(2 * kLanes, 0);
        tw::gpu::QuadDerivative(c.kind, in.data(), 2, out.data(), 2);
        for (uint32_t q = 0; q < 2; ++q)
            for (uint32_t j = 0; j < 4; ++j) {
                EXPECT_EQ(Float(out[4 * q + j]), c.want[q][j]) << int(c.kind) << " quad " << q << " lane " << j;
                float second = Float(out[kLanes + 4 * q + j]);
                // Negating the input negates a derivative, but a width is a sum of absolute values
                // and stays the same.
                EXPECT_EQ(second, c.kind == Derivative::WidthCoarse ? c.want[q][j] : -c.want[q][j]);
            }
    }

    // A quad whose rows and columns differ tells fine from coarse: v = x * y over x, y in 0..1.
    std::vector<uint32_t> xy(kLanes, 0);
    // The top row and the left column are flat, while the bottom row and the right column rise by
    // 1. Fine differences are taken per row or column and see both; coarse ones use the top row
    // and the left column for the whole quad and give 0.
    float v[4] = {0, 0, 0, 1};
    for (uint32_t j = 0; j < 4; ++j) xy[j] = Bits(v[j]);
    // One quad is used, so the second row of want is left out and becomes zeros. Plain X and Width
    // are expected to give the fine results.
    const Case kShaped[] = {
        {Derivative::XFine, {{0, 0, 1, 1}}},   {Derivative::XCoarse, {{0, 0, 0, 0}}},
        {Derivative::YFine, {{0, 1, 0, 1}}},   {Derivative::YCoarse, {{0, 0, 0, 0}}},
        {Derivative::WidthFine, {{0, 1, 1, 2}}}, {Derivative::WidthCoarse, {{0, 0, 0, 0}}},
        {Derivative::X, {{0, 0, 1, 1}}},       {Derivative::Width, {{0, 1, 1, 2}}},
    };
    for (const Case& c : kShaped) {
        // In place: the output is the input row.
        std::vector<uint32_t> row = xy;
        // Each difference needs two lanes of the input, so in place the quad has to be read before
        // its lanes are overwritten.
        tw::gpu::QuadDerivative(c.kind, row.data(), 1, row.data(), 1);
        for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(Float(row[j]), c.want[0][j]) << int(c.kind) << " lane " << j;
        EXPECT_EQ(row[4], 0u) << "lanes past the quads stay";
    }
}

}  // namespace lane_builtins_tests

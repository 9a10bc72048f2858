// The WGSL value built-ins over lane words.
//
// Every function runs all kLanes lanes of a row in one loop with no branches in it, so that the
// loops become vector code: selects are bit masks, rounding uses the 2^23 trick, and the
// transcendental functions are polynomial approximations that stay within WGSL's accuracy bounds
// (sin/cos 2^-11 absolute on [-pi, pi], exp/exp2 3 + 2|x| ULP, log/log2 3 ULP or 2^-21 absolute
// near 1, inverseSqrt 2 ULP; the rest as the formulas they are defined by). Rows are written whole:
// lanes past `lanes` get values too, which the executor's mask drops. Results are made in a local
// buffer first, so an output row may be one of the argument rows.
#include "webgpu/LaneBuiltins.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "wgsl/Builtins.h"
#include "wgsl/Types.h"

namespace tw::gpu {
namespace lanemath {

using wgsl::TypeKind;

// ---- Scalar pieces (inlined into the lane loops) ---------------------------------------------

inline float F(uint32_t u) { return std::bit_cast<float>(u); }
inline uint32_t U(float f) { return std::bit_cast<uint32_t>(f); }
// Negating the flag gives a mask of all ones or all zeros, so the choice costs no branch. Both a
// and b are worked out before the call, so the value that is not chosen may be NaN or infinite but
// must be legal to compute.
inline uint32_t SelU(bool c, uint32_t a, uint32_t b) {
    uint32_t m = 0u - uint32_t(c);
    return (a & m) | (b & ~m);
}
// Selecting on the bits passes NaN payloads and the sign of zero through unchanged.
inline float Sel(bool c, float a, float b) { return F(SelU(c, U(a), U(b))); }
inline int32_t SelI(bool c, int32_t a, int32_t b) { return int32_t(SelU(c, uint32_t(a), uint32_t(b))); }
inline float Abs(float x) { return F(U(x) & 0x7FFFFFFFu); }
// Only the sign bit of `sign` is read, so -0 counts as negative.
inline float CopySign(float mag, float sign) { return F((U(mag) & 0x7FFFFFFFu) | (U(sign) & 0x80000000u)); }
// signBit must be 0 or 0x80000000; other bits would corrupt the exponent or mantissa.
inline float XorSign(float x, uint32_t signBit) { return F(U(x) ^ signBit); }
inline bool IsNan(float x) { return x != x; }

constexpr float kInf = INFINITY;
constexpr float kNan = NAN;
constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kQuarterPi = 0.78539816339744830962f;
constexpr float kLn2 = 0.69314718055994530942f;
constexpr float kLog2e = 1.44269504088896340736f;

// A NaN operand gives the other one.
inline float Min(float a, float b) { return Sel((b < a) | IsNan(a), b, a); }
// Comparisons with NaN are false, so a NaN b leaves a in place, and the IsNan test covers a NaN a.
// Only two NaNs give NaN. The bitwise | keeps a short-circuit branch out of the lane loops.
inline float Max(float a, float b) { return Sel((b > a) | IsNan(a), b, a); }

// Round half to even; values past 2^23 are already whole (and NaN and infinities stay).
inline float RoundEven(float x) {
    float a = Abs(x);
    // At 2^23 neighbouring floats are 1 apart, so the addition itself rounds the fraction away,
    // ties to even: 2.5 gives 2 and 3.5 gives 4. This relies on the default rounding mode and on
    // the compiler not folding the add and subtract together.
    float r = (a + 8388608.0f) - 8388608.0f;
    // The comparison is false for NaN and infinity as well as for large values, so these keep a.
    // Restoring the sign turns -0.3 into -0 rather than +0.
    return CopySign(Sel(a < 8388608.0f, r, a), x);
}
inline float Floor(float x) {
    float r = RoundEven(x);
    // Rounding to nearest can land at most one step above x: 2.7 rounds to 3, which exceeds 2.7,
    // so the result is 2. Ceil mirrors this with one step up.
    return Sel(r > x, r - 1.0f, r);
}
inline float Ceil(float x) {
    float r = RoundEven(x);
    return Sel(r < x, r + 1.0f, r);
}
// Flooring the magnitude goes toward zero for both signs: -1.7 becomes 1.7, then 1, then -1.
inline float Trunc(float x) { return CopySign(Floor(Abs(x)), x); }

// 2^k for k in [-126, 127].
inline float Pow2(int32_t k) { return F(uint32_t(k + 127) << 23); }

// e^r for |r| <= ln2 / 2.
inline float ExpReduced(float r) {
    float z = r * r;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    // The terms are added from small to large so that the 1 comes last and the small ones keep
    // their digits. At r = 0 the result is exactly 1, which Exp2 relies on for exact powers of
    // two.
    return p * z + r + 1.0f;
}

// y * 2^n for n in [-152, 130], rounding once even when the result is subnormal.
inline float Scale(float y, int32_t n) {
    // One factor of 2^n could fall outside Pow2's range, so n is split into two halves: 130
    // becomes 65 + 65 and -151 becomes -76 + -75. With y near 1 the first product stays normal and
    // is exact, which leaves the rounding to the second.
    int32_t n1 = n >> 1;
    return y * Pow2(n1) * Pow2(n - n1);
}

// Writes e^x as 2^n * e^r, with n the whole number nearest x / ln2. For x = 1, n is 1 and r is
// about 0.30685, so the result is 1.35914 * 2 = 2.71828.
inline float Exp(float x) {
    float c = Sel(x > -104.0f, x, -104.0f);  // NaN becomes finite here and returns below
    // The two limits keep n inside Scale's range without changing a result: e^89 already overflows
    // to infinity, and e^-104 already rounds to zero.
    c = Sel(c < 89.0f, c, 89.0f);
    float n = RoundEven(c * kLog2e);
    // ln2 is subtracted in two parts. 0.693359375 has so few significant bits that its product
    // with n is exact, and the second constant, which is negative, corrects the difference. A
    // single multiplication by ln2 would leave its rounding error in r.
    float r = c - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    float y = Scale(ExpReduced(r), int32_t(n));
    return Sel(IsNan(x), x, y);
}

// Works like Exp, but c - n is exact, so one multiplication by ln2 is enough. Whole x gives r = 0
// and an exact power of two. The limits -152 and 130 are the ends of Scale's range, where results
// are already zero and infinity.
inline float Exp2(float x) {
    float c = Sel(x > -152.0f, x, -152.0f);
    c = Sel(c < 130.0f, c, 130.0f);
    float n = RoundEven(c);
    float y = Scale(ExpReduced((c - n) * kLn2), int32_t(n));
    return Sel(IsNan(x), x, y);
}

// x = 2^e * (1 + m) with m in [sqrt(1/2) - 1, sqrt(2) - 1); returns ln(1 + m) less its leading
// term m (added by the caller in the order that keeps the digits).
struct LogParts {
    // The reduced value is 2^e * (1 + m), and tail is ln(1 + m) - m. Callers must add m
    // themselves.
    float m, e, tail;
};
// ln(1 + m) - m for m in [sqrt(1/2) - 1, sqrt(2) - 1].
inline float LogTail(float m) {
    float z = m * m;
    float p = 7.0376836292e-2f;
    p = p * m - 1.1514610310e-1f;
    p = p * m + 1.1676998740e-1f;
    p = p * m - 1.2420140846e-1f;
    p = p * m + 1.4249322787e-1f;
    p = p * m - 1.6668057665e-1f;
    p = p * m + 2.0000714765e-1f;
    p = p * m - 2.4999993993e-1f;
    p = p * m + 3.3333331174e-1f;
    return p * m * z - 0.5f * z;
}
// Splits x through its bits. For x = 10 the exponent field is 130, so e starts at 4 with mantissa
// 0.625; that is below sqrt(1/2), so e becomes 3 and m becomes 1.25 - 1 = 0.25, and 2^3 * 1.25 is
// 10. Zero, negative, infinite and NaN inputs give meaningless parts here, which LogSpecial
// replaces.
inline LogParts LogReduce(float x) {
    bool tiny = x < 1.17549435e-38f;  // subnormals are scaled into the normal range first
    float xs = Sel(tiny, x * 8388608.0f, x);
    uint32_t u = U(xs);
    // The bias is 126 rather than 127 because the mantissa is placed in [0.5, 1). The 23 takes
    // back the scaling of subnormal inputs by 2^23.
    int32_t e = int32_t((u >> 23) & 0xFFu) - 126 - SelI(tiny, 23, 0);
    float m = F((u & 0x007FFFFFu) | 0x3F000000u);  // [0.5, 1)
    // Doubling a low mantissa centres 1 + m on 1. It also makes exact powers of two come out with
    // m = 0, so Log(1) is exactly 0 instead of a difference of two rounded numbers.
    bool low = m < 0.707106781186547524f;
    e -= int32_t(low);
    m = Sel(low, m + m, m) - 1.0f;
    return {m, float(e), LogTail(m)};
}
// Puts the defined results over whatever the polynomial made of special inputs. Both zeros compare
// equal to 0 and give minus infinity; negative numbers and NaN give NaN.
inline float LogSpecial(float x, float r) {
    r = Sel(x == kInf, kInf, r);
    r = Sel(x == 0.0f, -kInf, r);
    return Sel((x < 0.0f) | IsNan(x), kNan, r);
}
inline float Log(float x) {
    LogParts p = LogReduce(x);
    // The exact product with the large part of ln2 is added last, after the small terms have been
    // gathered, so that their digits are not lost one by one. The constants are the same split of
    // ln2 as in Exp.
    float r = p.m + (p.tail + p.e * -2.12194440e-4f) + p.e * 0.693359375f;
    return LogSpecial(x, r);
}
inline float Log2(float x) {
    LogParts p = LogReduce(x);
    // The exponent needs no scaling in base 2, so powers of two are exact: for x = 8, m and tail
    // are 0 and the result is 3.
    return LogSpecial(x, p.e + (p.m + p.tail) * kLog2e);
}

// sin and cos of |x| reduced to [-pi/4, pi/4] around a multiple of pi/2.
struct SinCosParts {
    float s, c;      // sin and cos of the reduced argument
    uint32_t quad;   // the quadrant, 0..3
};
inline SinCosParts SinCosReduce(float x) {
    float a = Abs(x);
    float y = a * 1.27323954473516f;  // 4 / pi
    // The cap also catches infinity and NaN, for which the comparison is false, and so keeps the
    // conversion to int32_t defined. Callers replace the results for those inputs with NaN.
    y = Sel(y < 16777216.0f, y, 16777216.0f);  // no precision is left past this anyway
    // Rounds the count of pi/4 steps up to an even number, which makes it a count of whole pi/2
    // steps and leaves r within pi/4 of zero. For a = 2, y is 2.55 and j is 2, so r is 2 - pi/2 =
    // 0.429 in quadrant 1.
    int32_t j = (int32_t(y) + 1) & ~1;
    float fj = float(j);
    // pi/4 is subtracted in three parts, largest first. The leading part has only 8 significant
    // bits, so its product with fj is exact for moderate arguments and the cancellation loses
    // nothing. The parentheses fix the order, and regrouping the terms would destroy the accuracy.
    float r = ((a - fj * 0.78515625f) - fj * 2.4187564849853515625e-4f) - fj * 3.77489497744594108e-8f;
    float z = r * r;
    float s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    float c = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
    return {s, c, uint32_t(j >> 1) & 3u};
}
inline float Sin(float x) {
    SinCosParts p = SinCosReduce(x);
    // In odd quadrants the argument is shifted by a quarter turn, so sine and cosine change
    // places.
    float v = Sel(p.quad & 1u, p.c, p.s);
    // Sine is negative in quadrants 2 and 3, which is bit 1 of quad moved up to the sign bit. The
    // sign of x is folded in because sine is odd and the reduction used |x|. For x = 4 the
    // quadrant is 3 and r is -0.712, so the result is -cos(r) = -0.757.
    uint32_t sign = ((p.quad & 2u) << 30) ^ (U(x) & 0x80000000u);
    // The comparison is false for both infinity and NaN, so one test covers them.
    return Sel(Abs(x) < kInf, XorSign(v, sign), kNan);
}
inline float Cos(float x) {
    SinCosParts p = SinCosReduce(x);
    float v = Sel(p.quad & 1u, p.s, p.c);
    // Cosine is negative in quadrants 1 and 2; adding 1 maps these to 2 and 3, where bit 1 is set.
    // The sign of x plays no part because cosine is even.
    uint32_t sign = (((p.quad + 1u) & 2u) << 30);
    return Sel(Abs(x) < kInf, XorSign(v, sign), kNan);
}
inline float Tan(float x) {
    SinCosParts p = SinCosReduce(x);
    // Tangent repeats every half turn, so only the low bit of quad matters: odd quadrants use
    // -cos/sin. Both quotients are computed in every lane, and a division by zero in the unused
    // one is masked away.
    float v = Sel(p.quad & 1u, -p.c / p.s, p.s / p.c);
    return Sel(Abs(x) < kInf, XorSign(v, U(x) & 0x80000000u), kNan);
}

// atan of t >= 0 (infinity included).
inline float AtanPositive(float t) {
    // The limits are tan(3 pi / 8) and tan(pi / 8). They split the range so that the polynomial
    // sees only arguments of magnitude up to about 0.414.
    bool big = t > 2.414213562373095f, mid = t > 0.4142135623730950f;
    // Uses atan(t) = pi/2 + atan(-1/t) for large t and pi/4 + atan((t - 1) / (t + 1)) for middle
    // t; y0 holds the matching offset. Infinity becomes -0 and gives pi/2, and t = 1 becomes 0 and
    // gives pi/4.
    float x = Sel(big, -1.0f / t, Sel(mid, (t - 1.0f) / (t + 1.0f), t));
    float y0 = Sel(big, kHalfPi, Sel(mid, kQuarterPi, 0.0f));
    float z = x * x;
    return (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * x + x + y0;
}
inline float Atan(float x) { return CopySign(AtanPositive(Abs(x)), x); }
inline float Atan2(float y, float x) {
    float ax = Abs(x), ay = Abs(y);
    bool swap = ay > ax;
    // Dividing the smaller magnitude by the larger keeps t within [0, 1], so the quotient cannot
    // overflow. The swap is undone below with atan(t) = pi/2 - atan(1/t).
    float t = Sel(swap, ax, ay) / Sel(swap, ay, ax);
    // 0/0 and infinity/infinity would be NaN. Equal zeros count as angle 0 and other equal
    // magnitudes as pi/4.
    t = Sel(ax == ay, Sel(ax == 0.0f, 0.0f, 1.0f), t);  // both zero or both infinite
    float r = AtanPositive(t);
    r = Sel(swap, kHalfPi - r, r);
    // The sign bit is tested rather than x < 0, so that x = -0 also selects the left half-plane.
    // For y = 1, x = -1, r goes from pi/4 to 3 pi / 4. The sign of y is applied after this
    // reflection, not before.
    r = Sel(U(x) >> 31, kPi - r, r);
    r = CopySign(r, y);
    return Sel(IsNan(x) | IsNan(y), kNan, r);
}
// The factored form of 1 - x^2 keeps digits near 1 and -1, where squaring first would round them
// away. For |x| > 1 the root is NaN, and Atan2 passes it on. Acos uses the same pair with the
// arguments exchanged.
inline float Asin(float x) { return Atan2(x, std::sqrt((1.0f - x) * (1.0f + x))); }
inline float Acos(float x) { return Atan2(std::sqrt((1.0f - x) * (1.0f + x)), x); }

inline float Sinh(float x) {
    float a = Abs(x);
    float z = x * x;
    // For small x the exponential form subtracts two nearly equal numbers and loses digits, so a
    // polynomial serves up to 1.
    float small = ((2.03721912945e-4f * z + 8.33028376239e-3f) * z + 1.66667160211e-1f) * z * x + x;
    float h = Exp(0.5f * a);  // e^a as h * h, which stays finite up to the largest float
    // The grouping matters: for a = 89, h * h is about 4.5e38 and overflows, while (0.5 * h) * h
    // is about 2.2e38 and fits. When h * h does overflow in the second term, that term is just 0.
    float big = (0.5f * h) * h - 0.5f / (h * h);
    return Sel(a <= 1.0f, small, CopySign(big, x));
}
inline float Cosh(float x) {
    float h = Exp(0.5f * Abs(x));
    // Both terms are positive, so nothing cancels and no separate form is needed near 0, where 0.5
    // + 0.5 gives 1.
    return (0.5f * h) * h + 0.5f / (h * h);
}
inline float Tanh(float x) {
    float a = Abs(x);
    float z = x * x;
    float small = ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z -
                   3.33332819422e-1f) * z * x + x;
    // Uses tanh(a) = 1 - 2 / (e^(2a) + 1). When Exp overflows to infinity the quotient is 0 and
    // the result is 1. For small a the subtraction would cancel, so the polynomial takes over
    // below 0.625.
    float big = 1.0f - 2.0f / (Exp(a + a) + 1.0f);
    return Sel(a < 0.625f, small, CopySign(big, x));
}
inline float Asinh(float x) {
    float a = Abs(x);
    float z = x * x;
    float small = (((2.0122003309e-2f * z - 4.2699340972e-2f) * z + 7.4847586088e-2f) * z - 1.6666288134e-1f) * z * x + x;
    float mid = Log(a + std::sqrt(a * a + 1.0f));
    // For a this large, sqrt(a * a + 1) equals a to float precision, so the result is ln(2a),
    // written as ln(a) + ln2 so that 2a cannot overflow either.
    float big = Log(a) + kLn2;  // a * a would overflow
    return Sel(a < 0.5f, small, CopySign(Sel(a < 1e18f, mid, big), x));
}
inline float Acosh(float x) {
    // Near 1 as ln(1 + u) with u = t + sqrt(t (t + 2)), t = x - 1 (exact there), which keeps the
    // digits that x + sqrt(x^2 - 1) would round away.
    float t = x - 1.0f;
    float u = t + std::sqrt(t * (t + 2.0f));
    // LogTail holds only for u up to sqrt(2) - 1, which is the limit the selection below applies.
    // At x = 1, u is 0 and the result is exactly 0.
    float near = u + LogTail(u);
    // t * (x + 1) is x^2 - 1 in factored form. For x = 2 this is ln(2 + sqrt(3)) = 1.317.
    float mid = Log(x + std::sqrt(t * (x + 1.0f)));
    float big = Log(x) + kLn2;
    float r = Sel(u < 0.41421356f, near, mid);
    return Sel((x < 1e18f) | IsNan(x), r, big);  // below 1 the root is NaN
}
inline float Atanh(float x) {
    float a = Abs(x);
    float z = x * x;
    float small = ((((1.81740078349e-1f * z + 8.24370301058e-2f) * z + 1.46691431730e-1f) * z + 1.99782164500e-1f) * z +
                   3.33337300303e-1f) * z * x + x;
    // At a = 1 the quotient is infinite and so is the result. Past 1 it is negative and Log
    // returns NaN.
    float big = 0.5f * Log((1.0f + a) / (1.0f - a));
    return Sel(a < 0.5f, small, CopySign(big, x));
}

// f32 to f16 bits, dropping the bits an f16 cannot hold (toward zero); past its range infinite.
inline uint32_t HalfBits(float v) {
    uint32_t u = U(v);
    uint32_t sign = (u >> 16) & 0x8000u;
    uint32_t a = u & 0x7FFFFFFFu;
    // Moves the exponent from bias 127 to bias 15, a difference of 112, and drops the 13 mantissa
    // bits an f16 lacks. 1.0 goes from 0x3F800000 to 0x3C00. For values below the f16 normal range
    // this wraps, and the selection below discards it.
    uint32_t normal = (a >> 13) - (112u << 10);
    // The inner selection feeds 0 for values of 2^-14 and up, so that the float-to-integer
    // conversion stays in range in every lane. The conversion itself truncates toward zero.
    uint32_t sub = uint32_t(F(SelU(a < 0x38800000u, a, 0u)) * 16777216.0f);  // multiples of 2^-24
    uint32_t h = SelU(a >= 0x38800000u, normal, sub);
    // The limit is 65536, not the largest f16: values from 65504 up to it truncate to 65504. The
    // NaN test has to follow, because NaN bits also lie above this limit.
    h = SelU(a >= 0x47800000u, 0x7C00u, h);
    h = SelU(a > 0x7F800000u, 0x7E00u, h);
    return sign | h;
}
inline float HalfValue(uint32_t h) {
    uint32_t sign = (h & 0x8000u) << 16;
    uint32_t e = (h >> 10) & 0x1Fu, m = h & 0x3FFu;
    // The inverse rebias of HalfBits. Infinities and NaN instead take the full exponent 255 and
    // keep their mantissa bits, and subnormals are rebuilt as m * 2^-24, which a normal float
    // holds exactly.
    uint32_t normal = ((e + 112u) << 23) | (m << 13);
    uint32_t special = 0x7F800000u | (m << 13);
    uint32_t sub = U(float(m) * 5.9604644775390625e-8f);
    uint32_t bits = SelU(e == 0, sub, SelU(e == 31, special, normal));
    return F(bits | sign);
}
// 0.1 becomes 0.0999755859375, the next f16 toward zero.
inline float QuantizeToF16(float x) { return HalfValue(HalfBits(x)); }

inline uint32_t CountOneBits(uint32_t v) {
    // Subtracting the high bit of each pair leaves the pair's own count: binary 11 is 3 - 1 = 2.
    // The next steps add the counts within nibbles and then within bytes.
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    // The multiplication adds all four byte counts into the top byte; the total is at most 32, so
    // it cannot overflow that byte.
    return (v * 0x01010101u) >> 24;
}
// Swaps neighbouring bits, then pairs, nibbles, bytes and halves, so that each bit i ends at 31 -
// i.
inline uint32_t ReverseBits(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}
// __builtin_clz and __builtin_ctz are undefined for 0, so the zero test is required here and
// wherever else they are used.
inline uint32_t CountLeadingZeros(uint32_t v) { return v ? uint32_t(__builtin_clz(v)) : 32u; }
inline uint32_t CountTrailingZeros(uint32_t v) { return v ? uint32_t(__builtin_ctz(v)) : 32u; }

// The low `count` bits set; count in 0..32.
inline uint32_t LowMask(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u; }

// ---- The built-ins and their dispatch --------------------------------------------------------

#define TW_LANE_OPS(X)                                                                                                 \
    X(abs) X(acos) X(acosh) X(asin) X(asinh) X(atan) X(atanh) X(atan2) X(ceil) X(clamp) X(cos) X(cosh)                 \
    X(countLeadingZeros) X(countOneBits) X(countTrailingZeros) X(cross) X(degrees) X(distance) X(dot) X(exp) X(exp2)   \
    X(extractBits) X(faceForward) X(firstLeadingBit) X(firstTrailingBit) X(floor) X(fma) X(fract) X(insertBits)         \
    X(inverseSqrt) X(ldexp) X(length) X(log) X(log2) X(max) X(min) X(mix) X(normalize) X(pow) X(quantizeToF16)           \
    X(radians) X(reflect) X(refract) X(reverseBits) X(round) X(saturate) X(sign) X(sin) X(sinh) X(smoothstep) X(sqrt)   \
    X(step) X(tan) X(tanh) X(trunc) X(select) X(all) X(any) X(pack4x8snorm) X(pack4x8unorm) X(pack2x16snorm)           \
    X(pack2x16unorm) X(pack2x16float) X(unpack4x8snorm) X(unpack4x8unorm) X(unpack2x16snorm) X(unpack2x16unorm)         \
    X(unpack2x16float) X(pack4xI8) X(pack4xU8) X(pack4xI8Clamp) X(pack4xU8Clamp) X(unpack4xI8) X(unpack4xU8)            \
    X(dot4I8Packed) X(dot4U8Packed) X(determinant) X(transpose) X(modf) X(frexp) X(bitcast)

// The values follow the order of TW_LANE_OPS starting at 1, and OpTable depends on that. The list
// must stay short enough for a uint8_t, because the shape stores the operation in one.
enum class Op : uint8_t {
    None,
#define TW_LANE_OP_ENUM(n) n,
    TW_LANE_OPS(TW_LANE_OP_ENUM)
#undef TW_LANE_OP_ENUM
};

// The operation of each front-end built-in index (None for the executor's own).
struct OpTable {
    Op ops[256] = {};
    OpTable() {
        static const char* const names[] = {
#define TW_LANE_OP_NAME(n) #n,
            TW_LANE_OPS(TW_LANE_OP_NAME)
#undef TW_LANE_OP_NAME
        };
        // names[i] belongs to Op(i + 1), since None takes 0; both come from the same list and
        // cannot drift apart. A name whose index is outside 0..255 is skipped, and its built-in
        // stays None, which CallLaneBuiltin refuses.
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
            int b = wgsl::FindBuiltin(names[i]);
            if (b >= 0 && b < 256) ops[b] = Op(i + 1);
        }
    }
};
Op OpOf(int builtin) {
    // The table is built on the first call; the language makes that initialisation safe when
    // several threads arrive together.
    static const OpTable table;
    return builtin >= 0 && builtin < 256 ? table.ops[builtin] : Op::None;
}

enum class Num : uint8_t { F, I, U, B };
// Vectors and matrices are classified by their scalar type. Kinds not listed count as float.
Num NumOf(const wgsl::Type* t) {
    switch (t->Scalar()->kind) {
        case TypeKind::I32:
        case TypeKind::AbstractInt: return Num::I;
        case TypeKind::U32: return Num::U;
        case TypeKind::Bool: return Num::B;
        default: return Num::F;
    }
}

// A row of words read as floats (the words are the storage; no float pointer aliases them).
struct FloatRow {
    const uint32_t* w;
    float operator[](uint32_t l) const { return F(w[l]); }
};

// The largest result: a mat4x4 (16 leaves).
constexpr uint32_t kMaxLeaves = 16;

// Read in place of an argument a call left out, so that a wrong call gives zeros, not a crash.
alignas(64) const uint32_t kZeroRows[kMaxLeaves * kLanes] = {};

struct Call {
    // Held by reference, so the LaneCall must outlive this object.
    const LaneCall& c;
    const uint32_t* args[4];
    uint32_t argLeaves[4] = {};
    uint32_t outLeaves = 0;
    // The result rows: the caller's own where no argument row lies among them, else `own`, copied
    // out by Finish (an argument may be the result's register, and a scalar argument serves every
    // leaf, so writing in place could overwrite what a later leaf reads).
    uint32_t (*res)[kLanes] = own;
    // Left uninitialised. An operation must write every lane of all outLeaves rows before Finish
    // copies them out.
    alignas(64) uint32_t own[kMaxLeaves][kLanes];

    Call(const LaneCall& call, const LaneCallShape& shape) : c(call) {
        for (uint32_t j = 0; j < 4; ++j) {
            // An argument that is missing or has no type becomes a one-leaf zero row, which then
            // acts as a scalar 0 for every result leaf.
            bool given = j < call.argCount && call.args[j] && call.params[j];
            args[j] = given ? call.args[j] : kZeroRows;
            argLeaves[j] = given ? shape.argLeaves[j] : 1;
        }
        outLeaves = shape.outLeaves;
        const uint32_t* out = call.out;
        const uint32_t* outEnd = out + size_t(outLeaves) * kLanes;
        // Larger results would not fit `own`; CallLaneBuiltin rejects them before a Call is made.
        bool apart = outLeaves <= kMaxLeaves;
        // The rows are half-open ranges, so an argument that ends exactly where the output starts
        // is still apart from it. An argument sharing even one row with the output sends the
        // results to `own`.
        for (uint32_t j = 0; j < 4 && apart; ++j)
            apart = args[j] + size_t(argLeaves[j]) * kLanes <= out || args[j] >= outEnd;
        if (apart) res = reinterpret_cast<uint32_t(*)[kLanes]>(call.out);
    }
    // Argument j's row for result leaf i (a scalar argument serves every leaf).
    const uint32_t* Row(uint32_t j, uint32_t i) const { return args[j] + (argLeaves[j] == 1 ? 0 : i) * kLanes; }
    // An argument with more than one leaf must have more than i of them, since the index is not
    // checked.
    FloatRow RowF(uint32_t j, uint32_t i) const { return {Row(j, i)}; }
    // Must follow a successful Run; without it, results held in `own` never reach the caller.
    void Finish() {
        if (res == own) std::memcpy(c.out, own, size_t(outLeaves) * kLanes * sizeof(uint32_t));
    }

    // The Map functions finish one result leaf before they read the next, which is why `res` must
    // not overlap the arguments. The functions get raw words and choose their own interpretation.
    // A vector with a scalar operand needs no special case, because Row repeats the scalar's row.
    template <class Fn> void Map1(Fn fn) {
        for (uint32_t i = 0; i < outLeaves; ++i) {
            const uint32_t* a = Row(0, i);
            uint32_t* o = res[i];
            for (uint32_t l = 0; l < kLanes; ++l) o[l] = fn(a[l]);
        }
    }
    template <class Fn> void Map2(Fn fn) {
        for (uint32_t i = 0; i < outLeaves; ++i) {
            const uint32_t *a = Row(0, i), *b = Row(1, i);
            uint32_t* o = res[i];
            for (uint32_t l = 0; l < kLanes; ++l) o[l] = fn(a[l], b[l]);
        }
    }
    template <class Fn> void Map3(Fn fn) {
        for (uint32_t i = 0; i < outLeaves; ++i) {
            const uint32_t *a = Row(0, i), *b = Row(1, i), *d = Row(2, i);
            uint32_t* o = res[i];
            for (uint32_t l = 0; l < kLanes; ++l) o[l] = fn(a[l], b[l], d[l]);
        }
    }
    template <class Fn> void Map4(Fn fn) {
        for (uint32_t i = 0; i < outLeaves; ++i) {
            const uint32_t *a = Row(0, i), *b = Row(1, i), *d = Row(2, i), *e = Row(3, i);
            uint32_t* o = res[i];
            for (uint32_t l = 0; l < kLanes; ++l) o[l] = fn(a[l], b[l], d[l], e[l]);
        }
    }
    // Float forms: words in, floats to the function, words out.
    template <class Fn> void F1(Fn fn) {
        Map1([&](uint32_t a) { return U(fn(F(a))); });
    }
    template <class Fn> void F2(Fn fn) {
        Map2([&](uint32_t a, uint32_t b) { return U(fn(F(a), F(b))); });
    }
    template <class Fn> void F3(Fn fn) {
        Map3([&](uint32_t a, uint32_t b, uint32_t d) { return U(fn(F(a), F(b), F(d))); });
    }

    // dot(args[a], args[b]) per lane into `out` (float vectors of argLeaves[a] components).
    void DotF(uint32_t a, uint32_t b, float* out) const {
        for (uint32_t l = 0; l < kLanes; ++l) out[l] = 0.0f;
        // The leaf count comes from argument a alone, so b must have as many leaves or be a
        // scalar. `out` is summed into across leaves and must not be an argument row.
        for (uint32_t i = 0; i < argLeaves[a]; ++i) {
            FloatRow x = RowF(a, i), y = RowF(b, i);
            for (uint32_t l = 0; l < kLanes; ++l) out[l] += x[l] * y[l];
        }
    }
};

// An op other than min or max is treated as clamp. Words are compared as signed or unsigned but
// returned untouched. Clamp applies the upper bound last, so for e = 5, lo = 8, hi = 3 the result
// is 3.
void IntMinMaxClamp(Call& k, Op op, bool isSigned) {
    if (isSigned) {
        auto mn = [](uint32_t a, uint32_t b) { return int32_t(a) < int32_t(b) ? a : b; };
        auto mx = [](uint32_t a, uint32_t b) { return int32_t(a) > int32_t(b) ? a : b; };
        if (op == Op::min) k.Map2(mn);
        else if (op == Op::max) k.Map2(mx);
        else k.Map3([&](uint32_t e, uint32_t lo, uint32_t hi) { return mn(mx(e, lo), hi); });
    } else {
        auto mn = [](uint32_t a, uint32_t b) { return a < b ? a : b; };
        auto mx = [](uint32_t a, uint32_t b) { return a > b ? a : b; };
        if (op == Op::min) k.Map2(mn);
        else if (op == Op::max) k.Map2(mx);
        else k.Map3([&](uint32_t e, uint32_t lo, uint32_t hi) { return mn(mx(e, lo), hi); });
    }
}

// Packs `n` components of `bits` bits each from float rows, quantised by `q`.
template <class Q> void PackFloats(Call& k, uint32_t n, uint32_t bits, Q q) {
    uint32_t* o = k.res[0];
    // The components are ORed in below, so the row has to start at zero.
    for (uint32_t l = 0; l < kLanes; ++l) o[l] = 0;
    uint32_t mask = LowMask(bits);
    for (uint32_t i = 0; i < n; ++i) {
        FloatRow x = k.RowF(0, i);
        // The mask removes the sign extension of negative components: -127 is 0xFFFFFF81 and
        // contributes only 0x81, leaving its neighbours intact. Component 0 goes to the lowest
        // bits.
        for (uint32_t l = 0; l < kLanes; ++l) o[l] |= (q(x[l]) & mask) << (i * bits);
    }
}
template <class Q> void UnpackFloats(Call& k, uint32_t n, uint32_t bits, Q q) {
    // This one row is read again for each result leaf, so it has to survive the writes to the
    // earlier ones; the buffer choice in Call guarantees that.
    const uint32_t* v = k.Row(0, 0);
    uint32_t mask = LowMask(bits);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t l = 0; l < kLanes; ++l) k.res[i][l] = U(q((v[l] >> (i * bits)) & mask));
}

// Leaves the results in k.res, so the caller still has to call Finish. It returns false for None
// and for matrix arguments of the wrong shape, in each case before a result word has been written.
bool Run(Call& k, Op op) {
    const LaneCall& c = k.c;
    // The first argument's type decides between float, signed and unsigned behaviour; the result
    // type is used only when there is no such argument.
    const Num num = c.argCount > 0 && c.params[0] ? NumOf(c.params[0]) : NumOf(c.result);
    const bool isF = num == Num::F, isI = num == Num::I;
    switch (op) {
        case Op::None: return false;

        // ---- Component-wise numeric --------------------------------------------------------
        case Op::abs:
            if (isF) k.F1([](float x) { return Abs(x); });
            else if (isI) k.Map1([](uint32_t v) { return int32_t(v) < 0 ? 0u - v : v; });  // the most negative stays
            else k.Map1([](uint32_t v) { return v; });
            break;
        case Op::sign:
            // Both comparisons fail for NaN and for either zero, so these give +0.
            if (isF) k.F1([](float x) { return Sel(x > 0.0f, 1.0f, Sel(x < 0.0f, -1.0f, 0.0f)); });
            else k.Map1([](uint32_t v) { return int32_t(v) > 0 ? 1u : int32_t(v) < 0 ? 0xFFFFFFFFu : 0u; });
            break;
        case Op::min:
        case Op::max:
        case Op::clamp:
            if (!isF) {
                IntMinMaxClamp(k, op, isI);
                break;
            }
            if (op == Op::min) k.F2([](float a, float b) { return Min(a, b); });
            else if (op == Op::max) k.F2([](float a, float b) { return Max(a, b); });
            else k.F3([](float e, float lo, float hi) { return Min(Max(e, lo), hi); });
            break;
        // A NaN gives 0, because Max returns its other operand.
        case Op::saturate: k.F1([](float x) { return Min(Max(x, 0.0f), 1.0f); }); break;
        case Op::floor: k.F1([](float x) { return Floor(x); }); break;
        case Op::ceil: k.F1([](float x) { return Ceil(x); }); break;
        case Op::round: k.F1([](float x) { return RoundEven(x); }); break;
        case Op::trunc: k.F1([](float x) { return Trunc(x); }); break;
        // Floor goes down for negative numbers too, so -1.25 gives -1.25 + 2 = 0.75.
        case Op::fract: k.F1([](float x) { return x - Floor(x); }); break;
        case Op::sqrt: k.F1([](float x) { return std::sqrt(x); }); break;
        case Op::inverseSqrt: k.F1([](float x) { return 1.0f / std::sqrt(x); }); break;
        case Op::exp: k.F1([](float x) { return Exp(x); }); break;
        case Op::exp2: k.F1([](float x) { return Exp2(x); }); break;
        case Op::log: k.F1([](float x) { return Log(x); }); break;
        case Op::log2: k.F1([](float x) { return Log2(x); }); break;
        // A negative x gives NaN even for whole y, since Log2 does. For pow(2, 10), Log2 returns
        // exactly 1 and Exp2 exactly 1024.
        case Op::pow: k.F2([](float x, float y) { return Exp2(y * Log2(x)); }); break;
        case Op::sin: k.F1([](float x) { return Sin(x); }); break;
        case Op::cos: k.F1([](float x) { return Cos(x); }); break;
        case Op::tan: k.F1([](float x) { return Tan(x); }); break;
        case Op::asin: k.F1([](float x) { return Asin(x); }); break;
        case Op::acos: k.F1([](float x) { return Acos(x); }); break;
        case Op::atan: k.F1([](float x) { return Atan(x); }); break;
        case Op::atan2: k.F2([](float y, float x) { return Atan2(y, x); }); break;
        case Op::sinh: k.F1([](float x) { return Sinh(x); }); break;
        case Op::cosh: k.F1([](float x) { return Cosh(x); }); break;
        case Op::tanh: k.F1([](float x) { return Tanh(x); }); break;
        case Op::asinh: k.F1([](float x) { return Asinh(x); }); break;
        case Op::acosh: k.F1([](float x) { return Acosh(x); }); break;
        case Op::atanh: k.F1([](float x) { return Atanh(x); }); break;
        case Op::degrees: k.F1([](float x) { return x * 57.295779513082320876f; }); break;
        case Op::radians: k.F1([](float x) { return x * 0.017453292519943295769f; }); break;
        case Op::fma: k.F3([](float a, float b, float d) { return a * b + d; }); break;
        // This form returns b exactly at t = 1 for finite a, which a + (b - a) * t would not
        // guarantee.
        case Op::mix: k.F3([](float a, float b, float t) { return a * (1.0f - t) + b * t; }); break;
        // A NaN on either side makes the comparison false and gives 0.
        case Op::step: k.F2([](float edge, float x) { return Sel(edge <= x, 1.0f, 0.0f); }); break;
        case Op::smoothstep:
            k.F3([](float lo, float hi, float x) {
                // If lo, hi and x are all equal, 0/0 is NaN and Max turns it into 0. For lo = 0,
                // hi = 10, x = 5, t is 0.5 and the result 0.25 * 2 = 0.5.
                float t = Min(Max((x - lo) / (hi - lo), 0.0f), 1.0f);
                return t * t * (3.0f - 2.0f * t);
            });
            break;
        case Op::quantizeToF16: k.F1([](float x) { return QuantizeToF16(x); }); break;
        case Op::ldexp:
            // Rare in shaders; the library's ldexp is exact in every range, subnormals included.
            for (uint32_t i = 0; i < k.outLeaves; ++i) {
                FloatRow x = k.RowF(0, i);
                const uint32_t* e = k.Row(1, i);
                for (uint32_t l = 0; l < kLanes; ++l) {
                    int32_t ex = int32_t(e[l]);
                    // Finite floats span from 2^-149 to just under 2^128, so a shift of 400 either
                    // way already gives zero or infinity. The limit therefore changes no result.
                    ex = ex < -400 ? -400 : ex > 400 ? 400 : ex;
                    k.res[i][l] = U(std::ldexp(x[l], ex));
                }
            }
            break;
        case Op::modf: {
            // The fractions, then the whole parts.
            uint32_t n = k.argLeaves[0];
            for (uint32_t i = 0; i < n; ++i) {
                FloatRow x = k.RowF(0, i);
                for (uint32_t l = 0; l < kLanes; ++l) {
                    float w = Trunc(x[l]);
                    k.res[i][l] = U(x[l] - w);
                    k.res[n + i][l] = U(w);
                }
            }
            break;
        }
        case Op::frexp: {
            // The fractions in [0.5, 1) with the sign, then the exponents; zero, infinities and NaN
            // keep their value with exponent 0.
            uint32_t n = k.argLeaves[0];
            for (uint32_t i = 0; i < n; ++i) {
                FloatRow x = k.RowF(0, i);
                for (uint32_t l = 0; l < kLanes; ++l) {
                    // Reset for each lane, since std::frexp is not called for infinities and NaN.
                    // For 8 the results are 0.5 and 4.
                    int e = 0;
                    float f = std::isfinite(x[l]) ? std::frexp(x[l], &e) : x[l];
                    k.res[i][l] = U(f);
                    k.res[n + i][l] = uint32_t(e);
                }
            }
            break;
        }

        // ---- Bits ----------------------------------------------------------------------------
        case Op::countOneBits: k.Map1([](uint32_t v) { return CountOneBits(v); }); break;
        case Op::reverseBits: k.Map1([](uint32_t v) { return ReverseBits(v); }); break;
        case Op::countLeadingZeros: k.Map1([](uint32_t v) { return CountLeadingZeros(v); }); break;
        case Op::countTrailingZeros: k.Map1([](uint32_t v) { return CountTrailingZeros(v); }); break;
        case Op::firstTrailingBit: k.Map1([](uint32_t v) { return v ? uint32_t(__builtin_ctz(v)) : 0xFFFFFFFFu; }); break;
        case Op::firstLeadingBit:
            if (isI)  // the highest bit that differs from the sign; -1 for 0 and -1
                k.Map1([](uint32_t v) {
                    // Inverting a negative number turns the search into one for the highest set
                    // bit: -2 becomes 1, which gives bit 0. Both 0 and -1 become 0 here.
                    uint32_t x = int32_t(v) < 0 ? ~v : v;
                    return x ? 31u - uint32_t(__builtin_clz(x)) : 0xFFFFFFFFu;
                });
            else k.Map1([](uint32_t v) { return v ? 31u - uint32_t(__builtin_clz(v)) : 0xFFFFFFFFu; });
            break;
        case Op::extractBits:
            k.Map3([isI](uint32_t e, uint32_t offset, uint32_t count) {
                // The offset is limited first, so that 32 - o cannot wrap when the count is
                // limited by it. Out-of-range requests thus shrink to the bits that exist,
                // possibly none.
                uint32_t o = offset < 32 ? offset : 32;
                uint32_t n = count < 32 - o ? count : 32 - o;
                uint32_t m = LowMask(n);
                // Shifting a 32-bit word by 32 is undefined, so that case is answered directly
                // with 0.
                uint32_t r = o < 32 ? (e >> o) & m : 0u;
                // Signed fields are extended from their top bit: e = 0xF0, offset 4, count 4 gives
                // r = 0xF and then 0xFFFFFFFF, which is -1. The n > 0 test keeps the shift by n -
                // 1 valid.
                bool extend = isI && n > 0 && n < 32 && ((r >> (n - 1)) & 1u);
                return extend ? r | ~m : r;
            });
            break;
        case Op::insertBits:
            k.Map4([](uint32_t e, uint32_t bits, uint32_t offset, uint32_t count) {
                uint32_t o = offset < 32 ? offset : 32;
                uint32_t n = count < 32 - o ? count : 32 - o;
                // With o = 32 the mask is empty and e comes back unchanged. For e = 0xFF, bits =
                // 0, offset 4, count 2 the mask is 0x30 and the result 0xCF.
                uint32_t m = o < 32 ? LowMask(n) << o : 0u;
                uint32_t b = o < 32 ? bits << o : 0u;
                return (e & ~m) | (b & m);
            });
            break;

        // ---- Logical ---------------------------------------------------------------------------
        case Op::select:
            // The false value comes first and the condition last. A scalar condition picks whole
            // vectors, and any nonzero word counts as true.
            k.Map3([](uint32_t f, uint32_t t, uint32_t cond) { return SelU(cond != 0, t, f); });
            break;
        case Op::all:
        case Op::any: {
            bool all = op == Op::all;
            uint32_t* o = k.res[0];
            // Each lane starts at the neutral value, 1 for AND and 0 for OR. The loop then runs
            // over the argument's leaves, because the result has only one row.
            for (uint32_t l = 0; l < kLanes; ++l) o[l] = all ? 1u : 0u;
            for (uint32_t i = 0; i < k.argLeaves[0]; ++i) {
                const uint32_t* a = k.Row(0, i);
                for (uint32_t l = 0; l < kLanes; ++l) o[l] = all ? (o[l] & uint32_t(a[l] != 0)) : (o[l] | uint32_t(a[l] != 0));
            }
            break;
        }
        case Op::bitcast: k.Map1([](uint32_t v) { return v; }); break;

        // ---- Vectors -------------------------------------------------------------------------
        case Op::dot:
            if (isF) {
                alignas(64) float d[kLanes];
                k.DotF(0, 1, d);
                for (uint32_t l = 0; l < kLanes; ++l) k.res[0][l] = U(d[l]);
            } else {
                // The low 32 bits of the sums and products are the same for signed and unsigned
                // numbers, so one unsigned loop serves both.
                uint32_t* o = k.res[0];
                for (uint32_t l = 0; l < kLanes; ++l) o[l] = 0;
                for (uint32_t i = 0; i < k.argLeaves[0]; ++i) {
                    const uint32_t *a = k.Row(0, i), *b = k.Row(1, i);
                    for (uint32_t l = 0; l < kLanes; ++l) o[l] += a[l] * b[l];  // wraps, as integer arithmetic does
                }
            }
            break;
        case Op::length:
        case Op::distance: {
            alignas(64) float o[kLanes];
            bool dist = op == Op::distance;
            uint32_t n = k.argLeaves[0];
            // Taking the magnitude directly also avoids squaring, which could overflow or
            // underflow. For length, argument 1 is normally absent and its row is then the shared
            // zero row, which is not read.
            if (n == 1) {  // a scalar's length is its magnitude
                FloatRow a = k.RowF(0, 0), b = k.RowF(1, 0);
                if (dist)
                    for (uint32_t l = 0; l < kLanes; ++l) k.res[0][l] = U(Abs(a[l] - b[l]));
                else
                    for (uint32_t l = 0; l < kLanes; ++l) k.res[0][l] = U(Abs(a[l]));
                break;
            }
            for (uint32_t l = 0; l < kLanes; ++l) o[l] = 0.0f;
            for (uint32_t i = 0; i < n; ++i) {
                FloatRow a = k.RowF(0, i), b = k.RowF(dist ? 1 : 0, i);
                if (dist)
                    for (uint32_t l = 0; l < kLanes; ++l) o[l] += (a[l] - b[l]) * (a[l] - b[l]);
                else
                    for (uint32_t l = 0; l < kLanes; ++l) o[l] += a[l] * a[l];
            }
            for (uint32_t l = 0; l < kLanes; ++l) k.res[0][l] = U(std::sqrt(o[l]));
            break;
        }
        case Op::normalize: {
            alignas(64) float inv[kLanes];
            k.DotF(0, 0, inv);
            // One reciprocal root per lane is shared by all components, which saves a division for
            // each of them.
            for (uint32_t l = 0; l < kLanes; ++l) inv[l] = 1.0f / std::sqrt(inv[l]);
            for (uint32_t i = 0; i < k.outLeaves; ++i) {
                FloatRow a = k.RowF(0, i);
                for (uint32_t l = 0; l < kLanes; ++l) k.res[i][l] = U(a[l] * inv[l]);
            }
            break;
        }
        case Op::cross:
            for (uint32_t i = 0; i < 3; ++i) {
                // The indices rotate: result 0 uses components 1 and 2, result 1 uses 2 and 0, and
                // result 2 uses 0 and 1.
                uint32_t p = (i + 1) % 3, q = (i + 2) % 3;
                FloatRow ap = k.RowF(0, p), aq = k.RowF(0, q), bp = k.RowF(1, p), bq = k.RowF(1, q);
                for (uint32_t l = 0; l < kLanes; ++l) k.res[i][l] = U(ap[l] * bq[l] - aq[l] * bp[l]);
            }
            break;
        case Op::faceForward: {
            alignas(64) float d[kLanes];
            k.DotF(1, 2, d);
            for (uint32_t i = 0; i < k.outLeaves; ++i) {
                const uint32_t* a = k.Row(0, i);
                // Keeps the first argument where the dot product of the other two is negative and
                // flips its sign bit otherwise. A dot product of zero or NaN also flips it.
                for (uint32_t l = 0; l < kLanes; ++l) k.res[i][l] = a[l] ^ (d[l] < 0.0f ? 0u : 0x80000000u);
            }
            break;
        }
        case Op::reflect: {
            alignas(64) float d[kLanes];
            // Argument 0 is the incoming vector and argument 1 the normal. For (1, -1) and (0, 1),
            // d is -1 and the result (1, 1). The normal is not normalised here.
            k.DotF(1, 0, d);
            for (uint32_t i = 0; i < k.outLeaves; ++i) {
                FloatRow a = k.RowF(0, i), n = k.RowF(1, i);
                for (uint32_t l = 0; l < kLanes; ++l) k.res[i][l] = U(a[l] - 2.0f * d[l] * n[l]);
            }
            break;
        }
        case Op::refract: {
            // Past the critical angle (k < 0) the result is the zero vector.
            alignas(64) float d[kLanes], s[kLanes];
            alignas(64) uint32_t keep[kLanes];
            k.DotF(1, 0, d);
            FloatRow eta = k.RowF(2, 0);
            for (uint32_t l = 0; l < kLanes; ++l) {
                float kk = 1.0f - eta[l] * eta[l] * (1.0f - d[l] * d[l]);
                // The test is written as a negated comparison so that a NaN kk is not mistaken for
                // total reflection and masked to zero.
                keep[l] = 0u - uint32_t(!(kk < 0.0f));
                // Max keeps the root's operand from going negative in the lanes that `keep` clears
                // below.
                s[l] = eta[l] * d[l] + std::sqrt(Max(kk, 0.0f));
            }
            for (uint32_t i = 0; i < k.outLeaves; ++i) {
                FloatRow a = k.RowF(0, i), n = k.RowF(1, i);
                for (uint32_t l = 0; l < kLanes; ++l) k.res[i][l] = U(eta[l] * a[l] - s[l] * n[l]) & keep[l];
            }
            break;
        }

        // ---- Matrices ------------------------------------------------------------------------
        case Op::transpose: {
            const wgsl::Type* m = c.params[0];
            // The shape check must pass before the copy, because the leaf indices below come from
            // the type and not from the rows actually given. A missing argument has one leaf and
            // fails it.
            if (!m || m->kind != TypeKind::Matrix || m->width * m->rows != k.argLeaves[0]) return false;
            // Matrices are stored column by column, so source leaf col * rows + row moves to row *
            // width + col. With width 2 and rows 3, column 1 row 0 moves from leaf 3 to leaf 1.
            for (uint32_t col = 0; col < m->width; ++col)
                for (uint32_t row = 0; row < m->rows; ++row)
                    std::memcpy(k.res[row * m->width + col], k.args[0] + (col * m->rows + row) * kLanes, kLanes * 4);
            break;
        }
        case Op::determinant: {
            const wgsl::Type* m = c.params[0];
            // Only square matrices of size 2 to 4 whose leaf count agrees with the type go on; the
            // formulas below index their rows without further checks.
            if (!m || m->kind != TypeKind::Matrix || m->width != m->rows || m->width < 2 || m->width > 4 ||
                k.argLeaves[0] != m->width * m->rows)
                return false;
            uint32_t n = m->width;
            auto at = [&](uint32_t col, uint32_t row) {
                return FloatRow{k.args[0] + (col * n + row) * kLanes};
            };
            alignas(64) float o[kLanes];
            if (n == 2) {
                FloatRow a = at(0, 0), b = at(0, 1), cc = at(1, 0), d = at(1, 1);
                for (uint32_t l = 0; l < kLanes; ++l) o[l] = a[l] * d[l] - cc[l] * b[l];
            } else if (n == 3) {
                FloatRow a = at(0, 0), b = at(0, 1), cc = at(0, 2), d = at(1, 0), e = at(1, 1), f = at(1, 2), g = at(2, 0),
                         h = at(2, 1), i = at(2, 2);
                for (uint32_t l = 0; l < kLanes; ++l)
                    o[l] = a[l] * (e[l] * i[l] - h[l] * f[l]) - d[l] * (b[l] * i[l] - h[l] * cc[l]) +
                           g[l] * (b[l] * f[l] - e[l] * cc[l]);
            } else {
                // Expansion along the first row with 2x2 minors of the last two rows shared.
                FloatRow m[4][4];
                for (uint32_t col = 0; col < 4; ++col)
                    for (uint32_t row = 0; row < 4; ++row) m[col][row] = at(col, row);
                for (uint32_t l = 0; l < kLanes; ++l) {
                    auto v = [&](int col, int row) { return m[col][row][l]; };
                    // Each sXY is the 2x2 minor of rows 2 and 3 for columns X and Y. The six of
                    // them serve all four of the 3x3 minors that follow.
                    float s01 = v(0, 2) * v(1, 3) - v(1, 2) * v(0, 3), s02 = v(0, 2) * v(2, 3) - v(2, 2) * v(0, 3);
                    float s03 = v(0, 2) * v(3, 3) - v(3, 2) * v(0, 3), s12 = v(1, 2) * v(2, 3) - v(2, 2) * v(1, 3);
                    float s13 = v(1, 2) * v(3, 3) - v(3, 2) * v(1, 3), s23 = v(2, 2) * v(3, 3) - v(3, 2) * v(2, 3);
                    // cN is the 3x3 minor left after removing column N and row 0. The signs
                    // alternate in the final sum over row 0.
                    float c0 = v(1, 1) * s23 - v(2, 1) * s13 + v(3, 1) * s12;
                    float c1 = v(0, 1) * s23 - v(2, 1) * s03 + v(3, 1) * s02;
                    float c2 = v(0, 1) * s13 - v(1, 1) * s03 + v(3, 1) * s01;
                    float c3 = v(0, 1) * s12 - v(1, 1) * s02 + v(2, 1) * s01;
                    o[l] = v(0, 0) * c0 - v(1, 0) * c1 + v(2, 0) * c2 - v(3, 0) * c3;
                }
            }
            for (uint32_t l = 0; l < kLanes; ++l) k.res[0][l] = U(o[l]);
            break;
        }

        // ---- Packing -------------------------------------------------------------------------
        // The scaled value is rounded as the exact product would be (in double, where 255 * x
        // cannot round across a half): 0.7 packs to 178, not 179.
        case Op::pack4x8snorm:
        case Op::pack2x16snorm: {
            bool four = op == Op::pack4x8snorm;
            double scale = four ? 127.0 : 32767.0;
            PackFloats(k, four ? 4 : 2, four ? 8 : 16, [scale](float x) {
                // Adding 0.5 and flooring sends halves upward: -0.5 scales to -63.5 and packs as
                // -63. The conversion goes through int32_t because converting a negative double
                // straight to unsigned is undefined. NaN is clamped to -1 by Max.
                return uint32_t(int32_t(std::floor(0.5 + scale * double(Min(Max(x, -1.0f), 1.0f)))));
            });
            break;
        }
        case Op::pack4x8unorm:
        case Op::pack2x16unorm: {
            bool four = op == Op::pack4x8unorm;
            double scale = four ? 255.0 : 65535.0;
            PackFloats(k, four ? 4 : 2, four ? 8 : 16,
                       [scale](float x) { return uint32_t(std::floor(0.5 + scale * double(Min(Max(x, 0.0f), 1.0f)))); });
            break;
        }
        case Op::pack2x16float: PackFloats(k, 2, 16, [](float x) { return HalfBits(x); }); break;
        case Op::unpack4x8snorm:
            // Shifting left and then arithmetically right extends the sign of the byte. The byte
            // 0x80 is -128 and would give slightly less than -1, hence the lower limit; the 16-bit
            // form needs it for -32768.
            UnpackFloats(k, 4, 8, [](uint32_t v) { return Max(float(int32_t(v << 24) >> 24) / 127.0f, -1.0f); });
            break;
        case Op::unpack2x16snorm:
            UnpackFloats(k, 2, 16, [](uint32_t v) { return Max(float(int32_t(v << 16) >> 16) / 32767.0f, -1.0f); });
            break;
        case Op::unpack4x8unorm: UnpackFloats(k, 4, 8, [](uint32_t v) { return float(v) / 255.0f; }); break;
        case Op::unpack2x16unorm: UnpackFloats(k, 2, 16, [](uint32_t v) { return float(v) / 65535.0f; }); break;
        case Op::unpack2x16float: UnpackFloats(k, 2, 16, [](uint32_t v) { return HalfValue(v); }); break;
        case Op::pack4xI8:
        case Op::pack4xU8:
        case Op::pack4xI8Clamp:
        case Op::pack4xU8Clamp: {
            uint32_t* o = k.res[0];
            for (uint32_t l = 0; l < kLanes; ++l) o[l] = 0;
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t* a = k.Row(0, i);
                for (uint32_t l = 0; l < kLanes; ++l) {
                    uint32_t v = a[l];
                    // 0x80 is the low byte of -128. The forms without clamping simply keep the low
                    // eight bits, so 200 packs to 0xC8 there but to 0x7F in the signed clamping
                    // form.
                    if (op == Op::pack4xI8Clamp) v = int32_t(v) < -128 ? 0x80u : int32_t(v) > 127 ? 0x7Fu : v;
                    else if (op == Op::pack4xU8Clamp) v = v > 255u ? 255u : v;
                    o[l] |= (v & 0xFFu) << (8 * i);
                }
            }
            break;
        }
        case Op::unpack4xI8:
        case Op::unpack4xU8: {
            const uint32_t* v = k.Row(0, 0);
            bool sig = op == Op::unpack4xI8;
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t l = 0; l < kLanes; ++l) {
                    // Moves byte i to the top, so that the right shift back down both isolates it
                    // and, for the signed form, extends its sign.
                    uint32_t b = v[l] << (24 - 8 * i);
                    k.res[i][l] = sig ? uint32_t(int32_t(b) >> 24) : b >> 24;
                }
            break;
        }
        case Op::dot4I8Packed:
        case Op::dot4U8Packed: {
            const uint32_t *a = k.Row(0, 0), *b = k.Row(1, 0);
            bool sig = op == Op::dot4I8Packed;
            for (uint32_t l = 0; l < kLanes; ++l) {
                uint32_t acc = 0;
                for (uint32_t i = 0; i < 4; ++i) {
                    // The signed products are formed on unsigned words, whose low 32 bits match
                    // the signed product. The sum stays within 4 * 128 * 128 = 65536 in magnitude
                    // for signed bytes and 4 * 255 * 255 = 260100 for unsigned ones.
                    uint32_t x = a[l] << (24 - 8 * i), y = b[l] << (24 - 8 * i);
                    acc += sig ? uint32_t(int32_t(x) >> 24) * uint32_t(int32_t(y) >> 24) : (x >> 24) * (y >> 24);
                }
                k.res[0][l] = acc;
            }
            break;
        }
    }
    return true;
}

// Run made twice with everything it calls inlined: once for the baseline instruction set and once
// eight lanes wide for processors with AVX2. Both do the same operations in the same order (no
// fused multiply-adds), so they give the same bits.
__attribute__((flatten)) bool RunBaseline(Call& k, Op op) { return Run(k, op); }
// May be called only when HasAvx2 is true, since other processors would stop on an illegal
// instruction. WideLanes makes that check.
__attribute__((target("avx2"), flatten)) bool RunAvx2(Call& k, Op op) { return Run(k, op); }

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
// TWGPU_NARROW_LANES=1 starts with the baseline code, so that a run can check it on any processor.
bool NarrowFromEnvironment() {
    const char* env = std::getenv("TWGPU_NARROW_LANES");
    // Unset, empty and exactly "0" leave the wide code on; other values select the baseline.
    return env && *env && std::strcmp(env, "0") != 0;
}
// The environment is read once, at static initialisation; later changes go through
// UseWideLaneBuiltins. Relaxed atomics suffice because the flag guards no other data and either
// path gives the same bits.
std::atomic<bool> gUseWide{!NarrowFromEnvironment()};

}  // namespace lanemath

void UseWideLaneBuiltins(bool on) { lanemath::gUseWide.store(on, std::memory_order_relaxed); }

// Turning the wide code on has no effect on a processor without AVX2.
bool WideLanes() { return lanemath::HasAvx2() && lanemath::gUseWide.load(std::memory_order_relaxed); }

// The shape depends only on the built-in and on the argument and result types, not on the rows, so
// one shape can serve repeated calls of the same signature.
LaneCallShape ShapeOf(const LaneCall& call) {
    using namespace lanemath;
    LaneCallShape shape;
    shape.op = uint8_t(OpOf(call.builtin));
    for (uint32_t j = 0; j < 4; ++j)
        if (j < call.argCount && call.params[j]) shape.argLeaves[j] = wgsl::LeafCount(call.params[j]);
    shape.outLeaves = call.result ? wgsl::LeafCount(call.result) : 0;
    return shape;
}

bool CallLaneBuiltin(const LaneCall& call, const LaneCallShape& shape) {
    using namespace lanemath;
    // The shape must have been made by ShapeOf for these same types; its leaf counts are used as
    // they are to address rows.
    const Op op = Op(shape.op);
    // These checks have to come before the Call is built, because its constructor takes the output
    // range from call.out and outLeaves.
    if (op == Op::None || !call.result || !call.out || shape.outLeaves > kMaxLeaves) return false;
    Call k(call, shape);
    // On failure the output rows are left as they were, because Run refuses before it writes.
    if (!(WideLanes() ? RunAvx2(k, op) : RunBaseline(k, op))) return false;
    k.Finish();
    return true;
}

bool CallLaneBuiltin(const LaneCall& call) { return CallLaneBuiltin(call, ShapeOf(call)); }

void QuadDerivative(Derivative kind, const uint32_t* in, uint32_t leaves, uint32_t* out, uint32_t quads) {
    using namespace lanemath;
    // Each quad takes four lanes, so a row holds kLanes / 4 of them. Larger counts are cut down
    // rather than running into the next row.
    if (quads > kLanes / 4) quads = kLanes / 4;
    // The plain kinds are treated as fine. The coarse ones reuse the top row's x difference and
    // the left column's y difference for the whole quad.
    bool fine = kind == Derivative::X || kind == Derivative::Y || kind == Derivative::XFine ||
                kind == Derivative::YFine || kind == Derivative::Width || kind == Derivative::WidthFine;
    bool wantX = kind == Derivative::X || kind == Derivative::XFine || kind == Derivative::XCoarse;
    bool wantY = kind == Derivative::Y || kind == Derivative::YFine || kind == Derivative::YCoarse;
    // Kinds that are neither an X nor a Y form count as width, the sum of both magnitudes.
    bool width = !wantX && !wantY;
    for (uint32_t i = 0; i < leaves; ++i) {
        FloatRow v{in + i * kLanes};
        uint32_t* o = out + i * kLanes;
        for (uint32_t q = 0; q < quads; ++q) {
            // Read the quad whole first: the output row may be the input row.
            float tl = v[4 * q], tr = v[4 * q + 1], bl = v[4 * q + 2], br = v[4 * q + 3];
            // Lanes are ordered top left, top right, bottom left, bottom right. For 1, 3, 2, 7 the
            // fine x differences are 2 and 5, while the coarse form gives 2 everywhere.
            float dxTop = tr - tl, dxBottom = fine ? br - bl : dxTop;
            float dyLeft = bl - tl, dyRight = fine ? br - tr : dyLeft;
            float r[4] = {};
            if (wantX) r[0] = r[1] = dxTop, r[2] = r[3] = dxBottom;
            else if (wantY) r[0] = r[2] = dyLeft, r[1] = r[3] = dyRight;
            // Each lane combines its own row's x difference with its own column's y difference.
            // For 1, 3, 2, 7 the fine widths are 3, 6, 6 and 9; the coarse width is 3 in all four.
            if (width) {
                r[0] = Abs(dxTop) + Abs(dyLeft);
                r[1] = Abs(dxTop) + Abs(dyRight);
                r[2] = Abs(dxBottom) + Abs(dyLeft);
                r[3] = Abs(dxBottom) + Abs(dyRight);
            }
            // Only the lanes of the requested quads are written, so the rest of the output row
            // keeps its old contents.
            for (int j = 0; j < 4; ++j) o[4 * q + j] = U(r[j]);
        }
    }
}

}  // namespace tw::gpu

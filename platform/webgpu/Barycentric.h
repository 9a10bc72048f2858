// Barycentric weights of four pixels without a division each: float(e / area) for each edge
// value e, as a product with 1 / area.
//
// The product is within 3.01 units in the last place (of the product) of the exact quotient, and
// the rounded quotient within half a unit, so they round to different floats only when a point
// halfway between two floats lies between them. Such points are the doubles whose low 29 mantissa
// bits are 1 followed by 28 zeros; a block with a lane within 8 units of one divides instead, so
// the weights are always the quotient's.
#pragma once

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

namespace tw::gpu {

struct BarycentricScale {
    __m128d area, inverse;
    bool divide;  // 1 / area is not finite (a degenerate triangle): always divide

    explicit BarycentricScale(double a) {
        const double inv = 1.0 / a;
        area = _mm_set1_pd(a);
        inverse = _mm_set1_pd(inv);
        divide = !std::isfinite(inv) || inv == 0.0;
    }
};

// Whether a lane of q lies within 8 units in the last place of a float's rounding midpoint.
inline bool nearFloatMidpoint(__m128d q) {
    const __m128i low = _mm_and_si128(_mm_castpd_si128(q), _mm_set1_epi64x(0x1FFFFFFF));
    // In 32-bit lanes: the masked high halves are zero and come out negative here.
    const __m128i d = _mm_sub_epi32(low, _mm_set1_epi32((1 << 28) - 8));
    const __m128i near = _mm_andnot_si128(_mm_cmplt_epi32(d, _mm_setzero_si128()), _mm_cmplt_epi32(d, _mm_set1_epi32(17)));
    return _mm_movemask_epi8(near) != 0;
}

// The edge values e + i·d of four pixels (i = 0..3) as doubles, in lo (pixels 0, 1) and hi (2, 3).
inline void edgeValues4(int64_t e, int64_t d, __m128d& lo, __m128d& hi) {
    constexpr int64_t kExact = int64_t(1) << 52;
    if (e > -kExact && e < kExact && d > -kExact / 4 && d < kExact / 4) {
        // Whole numbers below 2^53 in magnitude: i·d and e + i·d are exact in doubles.
        const __m128d base = _mm_set1_pd(double(e)), step = _mm_set1_pd(double(d));
        lo = _mm_add_pd(base, _mm_mul_pd(step, _mm_setr_pd(0, 1)));
        hi = _mm_add_pd(base, _mm_mul_pd(step, _mm_setr_pd(2, 3)));
    } else {
        lo = _mm_setr_pd(double(e), double(e + d));
        hi = _mm_setr_pd(double(e + 2 * d), double(e + 3 * d));
    }
}

// float(e / area) for the four edge values in lo (pixels 0, 1) and hi (pixels 2, 3).
inline __m128 barycentric4(__m128d lo, __m128d hi, const BarycentricScale& s) {
    __m128d qlo = _mm_mul_pd(lo, s.inverse), qhi = _mm_mul_pd(hi, s.inverse);
    if (s.divide || nearFloatMidpoint(qlo) || nearFloatMidpoint(qhi)) {
        qlo = _mm_div_pd(lo, s.area);
        qhi = _mm_div_pd(hi, s.area);
    }
    return _mm_movelh_ps(_mm_cvtpd_ps(qlo), _mm_cvtpd_ps(qhi));
}

}  // namespace tw::gpu

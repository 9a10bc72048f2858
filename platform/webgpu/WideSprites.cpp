// Eight-pixel sprite kernels for processors with AVX2, one per common pipeline. Each lane takes the
// operations of the per-pixel stage (barycentrics, 1/w, varyings, bilinear sample, tint) in their
// order; the shortcuts below drop only operations whose result is known exactly (a product with
// one). The blend and the rounding to bytes are the target's write (PixelLanes.h) for the kernel's
// blend kind.
#include "WideSprites.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "PixelLanes.h"

// Where the instruction set has fused multiply-add (AVX-512 does), the compiler must not fuse a
// product and a sum: each rounds on its own, as in the per-pixel path. The option is this file's
// alone: files compiled after it in one unit keep their own.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

// Per function, not per file: inline library code compiled here must not carry AVX2 into callers
// on processors without it.
#define TW_AVX2 __attribute__((target("avx2")))

namespace tw::gpu {

namespace {

using pw::Unorm8Blend;

// Shuffle controls that move byte `byte` of each 32-bit word to its low byte and clear the rest.
TW_AVX2 inline __m256i byteOfWords(int byte) {
    return _mm256_add_epi32(_mm256_set1_epi32(int32_t(0x80808000u | uint32_t(byte))),
                            _mm256_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12));
}

// The barycentric products q = e · (1 / area) of eight edge values, and whether a lane lies near a
// point where it and the quotient could round to different floats (Barycentric.h): the low 29
// bits within 16 of a float's rounding midpoint, a wider window than needed, tested in three
// operations on the low halves of the eight doubles.
TW_AVX2 inline __m256i nearMidpoints(__m256d qlo, __m256d qhi) {
    const __m256i low =
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(qlo), _mm256_castpd_ps(qhi), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i window =
        _mm256_and_si256(_mm256_add_epi32(low, _mm256_set1_epi32(16)), _mm256_set1_epi32(0x1FFFFFE0));
    return _mm256_cmpeq_epi32(window, _mm256_set1_epi32(0x10000000));
}

TW_AVX2 inline __m256 toFloats(__m256d lo, __m256d hi) {
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

// ((l0·a) + (l1·b)) + (l2·c), the interpolation's order.
TW_AVX2 inline __m256 mix(__m256 l0, __m256 l1, __m256 l2, __m256 a, __m256 b, __m256 c) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(l0, a), _mm256_mul_ps(l1, b)), _mm256_mul_ps(l2, c));
}

// A channel of eight texel words as loadTexel reads it: the byte the control picks, over 255.
TW_AVX2 inline __m256 unpack(__m256i words, __m256i control) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(words, control)), _mm256_set1_ps(1.0f / 255.0f));
}

TW_AVX2 inline __m256i clampIndex(__m256i i, __m256i last) {
    return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), last);
}

// The texels at columns clamp(ix) and clamp(ix + 1) of the texel rows starting at `row`, read as
// side-by-side pairs: half the loads of reading each. Needs a texture at least two texels wide:
// the pair starts at clamp(ix, 0, w - 2); before the first column both are its left texel, past
// the last both its right one.
TW_AVX2 inline void texelPairs(const int* texels, __m256i row, __m256i ix, __m256i lastPair, __m256i lastX,
                               __m256i& left, __m256i& right) {
    const __m256i at = _mm256_add_epi32(row, clampIndex(ix, lastPair));
    const long long* base = reinterpret_cast<const long long*>(texels);
    const __m256 low = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(at), 4));
    const __m256 high = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(at, 1), 4));
    // Within each half: pixels 0, 1, 4, 5 | 2, 3, 6, 7; the 64-bit order 0, 2, 1, 3 puts them in order.
    const __m256i first = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i second = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i pastEnd = _mm256_cmpgt_epi32(ix, _mm256_sub_epi32(lastX, _mm256_set1_epi32(1)));
    const __m256i beforeStart = _mm256_cmpgt_epi32(_mm256_setzero_si256(), ix);
    left = _mm256_blendv_epi8(first, second, pastEnd);
    right = _mm256_blendv_epi8(second, first, beforeStart);
}

// One edge's bound on a row's covered pixels (coveredRun's), stepped from row to row without a
// division: k is the bound and r the remainder that keeps it exact.
struct EdgeBound {
    enum Kind { kLevel, kFirst, kLast } kind;
    int64_t e;      // kLevel: the biased edge value, stepped by dy; the row is covered while e >= 0
    int64_t k, r;   // kFirst: k = ceil(n / d), r = k·d - n for n = -e; kLast: k = floor(e / m), r = e - k·m
    int64_t m;      // d, or -d for kLast
    int64_t q, rq;  // the step of n (kFirst: -dy) or e (kLast: dy) as q·m + rq, 0 <= rq < m

    static int64_t floorDiv(int64_t a, int64_t b) {
        const int64_t q = a / b;
        return (a % b != 0 && a < 0) ? q - 1 : q;
    }

    EdgeBound(int64_t biased, int64_t d, int64_t dy) : e(biased), k(0), r(0), m(0), q(0), rq(0) {
        if (d == 0) {
            kind = kLevel;
        } else if (d > 0) {
            kind = kFirst;
            m = d;
            const int64_t n = -biased;
            k = n >= 0 ? (n + d - 1) / d : -((-n) / d);
            r = k * d - n;
            q = floorDiv(-dy, d);
            rq = -dy - q * d;
        } else {
            kind = kLast;
            m = -d;
            k = biased >= 0 ? biased / m : -((-biased + m - 1) / m);
            r = biased - k * m;
            q = floorDiv(dy, m);
            rq = dy - q * m;
        }
    }

    // Narrows [first, last] for this row, then steps to the next.
    inline void bound(int64_t& first, int64_t& last, int64_t dy) {
        switch (kind) {
            case kLevel:
                if (e < 0) last = first - 1;
                e += dy;
                break;
            case kFirst:
                first = k > first ? k : first;
                k += q;
                r -= rq;
                if (r < 0) {
                    r += m;
                    k += 1;
                }
                break;
            case kLast:
                last = k < last ? k : last;
                k += q;
                r += rq;
                if (r >= m) {
                    r -= m;
                    k += 1;
                }
                break;
        }
    }
};

// Whether every edge value the walk's blocks can reach (rows y to y1, columns x0 to x1 and the
// lanes of a last block past x1) is a whole number below 2^52 in magnitude, so the rows need not
// check: an edge function is linear, so its largest magnitude over a rectangle is at a corner.
inline bool walkExact(const WideSpriteTriangle& t, const TriangleWalk& walk) {
    constexpr int64_t kExact = int64_t(1) << 52, kLimit = int64_t(1) << 61;
    const int64_t columns = int64_t(walk.x1 - walk.x0) + 8, rows = int64_t(walk.y1 - walk.y);
    for (int i = 0; i < 3; ++i) {
        if (!(walk.row[i] > -kLimit && walk.row[i] < kLimit && walk.dy[i] > -kLimit / 65536 &&
              walk.dy[i] < kLimit / 65536 && columns < 65536 && rows < 65536))
            return false;
        const int64_t xs[2] = {0, columns}, ys[2] = {0, rows};
        for (int64_t cx : xs)
            for (int64_t cy : ys) {
                const int64_t e = walk.row[i] + cx * t.dx[i] + cy * walk.dy[i];
                if (!(e > -kExact && e < kExact)) return false;
            }
    }
    return true;
}

template <bool Linear, Unorm8Blend B, bool UnitW, bool FlatColour>
TW_AVX2 bool spriteTriangle(const WideSpriteTriangle& t, TriangleWalk& walk) {
    const __m256d inverse = _mm256_set1_pd(t.inverse), area = _mm256_set1_pd(t.area);
    const bool divide = t.divide;

    const __m256 aw = _mm256_set1_ps(t.invW[0]), bw = _mm256_set1_ps(t.invW[1]), cw = _mm256_set1_ps(t.invW[2]);
    const __m256 au = _mm256_set1_ps(t.u[0]), bu = _mm256_set1_ps(t.u[1]), cu = _mm256_set1_ps(t.u[2]);
    const __m256 av = _mm256_set1_ps(t.v[0]), bv = _mm256_set1_ps(t.v[1]), cv = _mm256_set1_ps(t.v[2]);
    const __m256 fw = _mm256_set1_ps(float(t.w)), fh = _mm256_set1_ps(float(t.h));
    const __m256i lastX = _mm256_set1_epi32(t.w - 1), lastY = _mm256_set1_epi32(t.h - 1),
                  width = _mm256_set1_epi32(t.w);
    const int* texels = reinterpret_cast<const int*>(t.texels);
    const bool pairs = t.w >= 2;  // bilinear texels read two side by side
    const __m256i lastPair = _mm256_set1_epi32(t.w - 2);
    __m256i texelByte[4];
    for (int c = 0; c < 4; ++c) texelByte[c] = byteOfWords(pw::channelByte(t.textureBgra, c));
    __m256 tint[4];
    for (int c = 0; c < 4; ++c) tint[c] = _mm256_set1_ps(t.colourConstant[c]);
    const pw::Unorm8Write write = t.write;  // a copy the stores to the target cannot alias
    __m256 depth = _mm256_setzero_ps();
    if (t.depth && t.flatZ) depth = __m256(pw::clampDepth(pw::splat<pw::F8>(t.z[0]), t.minDepth, t.maxDepth));

    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    // Edge steps of lanes 0-3 and 4-7, and of a block.
    __m256d ramp0[3], ramp1[3], step[3];
    for (int i = 0; i < 3; ++i) {
        const double d = double(t.dx[i]);
        ramp0[i] = _mm256_setr_pd(0, d, 2 * d, 3 * d);
        ramp1[i] = _mm256_setr_pd(4 * d, 5 * d, 6 * d, 7 * d);
        step[i] = _mm256_set1_pd(8 * d);
    }
    const bool allExact = walkExact(t, walk);

    EdgeBound edges[3] = {EdgeBound(walk.row[0] + walk.bias[0], t.dx[0], walk.dy[0]),
                          EdgeBound(walk.row[1] + walk.bias[1], t.dx[1], walk.dy[1]),
                          EdgeBound(walk.row[2] + walk.bias[2], t.dx[2], walk.dy[2])};
    for (; walk.y < walk.y1; ++walk.y) {
        // The row's covered pixels are one run.
        int64_t first = 0, last = int64_t(walk.x1 - walk.x0) - 1;
        for (int i = 0; i < 3; ++i) edges[i].bound(first, last, walk.dy[i]);
        const int64_t row[3] = {walk.row[0], walk.row[1], walk.row[2]};
        if (first > last) {
            for (int i = 0; i < 3; ++i) walk.row[i] += walk.dy[i];
            continue;
        }
        const int32_t y = walk.y, xb = walk.x0 + int32_t(last) + 1;
        int32_t x = walk.x0 + int32_t(first);
        // The edge values are stepped in doubles: exact while every value the run reaches (its
        // last block's lanes included) is a whole number below 2^52 in magnitude; dx is below 2^45.
        constexpr int64_t kExact = int64_t(1) << 52;
        const int64_t reach = (int64_t(xb - x) + 7) & ~int64_t(7);
        __m256d lo[3], hi[3];
        bool exact = true;
        for (int i = 0; i < 3; ++i) {
            const int64_t e = row[i] + first * t.dx[i];
            if (!allExact) {
                const int64_t end = e + reach * t.dx[i];
                exact = exact && e > -kExact && e < kExact && end > -kExact && end < kExact;
            }
            const __m256d base = _mm256_set1_pd(double(e));
            lo[i] = _mm256_add_pd(base, ramp0[i]);
            hi[i] = _mm256_add_pd(base, ramp1[i]);
        }
        if (!exact) {
            walk.stop = x;
            return false;
        }
        const size_t start = size_t(y) * size_t(t.pitch) + size_t(x);
        uint8_t* out = t.target + start * 4;
        float* depthOut = t.depth ? t.depth + start : nullptr;
        for (; x < xb; x += 8, out += 32, depthOut += depthOut ? 8 : 0) {
            __m256d q[3][2];
            __m256i near = _mm256_setzero_si256();
            for (int i = 0; i < 3; ++i) {
                q[i][0] = _mm256_mul_pd(lo[i], inverse);
                q[i][1] = _mm256_mul_pd(hi[i], inverse);
                near = _mm256_or_si256(near, nearMidpoints(q[i][0], q[i][1]));
            }
            if (divide || !_mm256_testz_si256(near, near))
                for (int i = 0; i < 3; ++i) {
                    q[i][0] = _mm256_div_pd(lo[i], area);
                    q[i][1] = _mm256_div_pd(hi[i], area);
                }
            for (int i = 0; i < 3; ++i) {
                lo[i] = _mm256_add_pd(lo[i], step[i]);
                hi[i] = _mm256_add_pd(hi[i], step[i]);
            }
            const __m256 l0 = toFloats(q[0][0], q[0][1]), l1 = toFloats(q[1][0], q[1][1]),
                         l2 = toFloats(q[2][0], q[2][1]);
            // l·1 is l, so a constant 1/w of one leaves the sum of the weights.
            const __m256 w = UnitW ? _mm256_add_ps(_mm256_add_ps(l0, l1), l2) : mix(l0, l1, l2, aw, bw, cw);
            const __m256 inv = _mm256_and_ps(_mm256_div_ps(one, w), _mm256_cmp_ps(w, zero, _CMP_NEQ_UQ));  // 1/w, or 0
            __m256 fx = _mm256_mul_ps(_mm256_mul_ps(mix(l0, l1, l2, au, bu, cu), inv), fw);
            __m256 fy = _mm256_mul_ps(_mm256_mul_ps(mix(l0, l1, l2, av, bv, cv), inv), fh);
            if (Linear) {
                fx = _mm256_sub_ps(fx, _mm256_set1_ps(0.5f));
                fy = _mm256_sub_ps(fy, _mm256_set1_ps(0.5f));
            }
            // Both coordinates below 2^22 in magnitude (NaN is not): as integers, the magnitudes'
            // bits order as the magnitudes do, and NaN's are above.
            const __m256i sign = _mm256_set1_epi32(0x7FFFFFFF);
            const __m256i magnitude = _mm256_max_epi32(_mm256_and_si256(_mm256_castps_si256(fx), sign),
                                                       _mm256_and_si256(_mm256_castps_si256(fy), sign));
            if (!_mm256_testz_si256(_mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x4A7FFFFF)), sign)) {
                walk.stop = x;
                return false;
            }
            // The floor may be -0 where the per-pixel sampler's is +0: the filter weight is then +0
            // where it is -0, and either times a texel difference adds nothing to a texel.
            const __m256 bx = _mm256_floor_ps(fx), by = _mm256_floor_ps(fy);
            const __m256i ix = _mm256_cvttps_epi32(bx), iy = _mm256_cvttps_epi32(by);
            const int count = xb - x;
            const __m256i lanes =
                _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            if (depthOut) {
                __m256 z = depth;
                if (!t.flatZ) {
                    z = mix(l0, l1, l2, _mm256_set1_ps(t.z[0]), _mm256_set1_ps(t.z[1]), _mm256_set1_ps(t.z[2]));
                    z = __m256(pw::clampDepth(pw::F8(z), t.minDepth, t.maxDepth));
                }
                if (count >= 8)
                    _mm256_storeu_ps(depthOut, z);
                else
                    _mm256_maskstore_ps(depthOut, lanes, z);
            }
            __m256 texel[4];
            if (Linear) {
                const __m256i step1 = _mm256_set1_epi32(1);
                const __m256i top = _mm256_mullo_epi32(clampIndex(iy, lastY), width);
                const __m256i bottom = _mm256_mullo_epi32(clampIndex(_mm256_add_epi32(iy, step1), lastY), width);
                __m256i w00, w10, w01, w11;
                if (pairs) {
                    texelPairs(texels, top, ix, lastPair, lastX, w00, w10);
                    texelPairs(texels, bottom, ix, lastPair, lastX, w01, w11);
                } else {
                    const __m256i cx0 = clampIndex(ix, lastX), cx1 = clampIndex(_mm256_add_epi32(ix, step1), lastX);
                    w00 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(top, cx0), 4);
                    w10 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(top, cx1), 4);
                    w01 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(bottom, cx0), 4);
                    w11 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(bottom, cx1), 4);
                }
                const __m256 ax = _mm256_sub_ps(fx, bx), ay = _mm256_sub_ps(fy, by);
                for (int c = 0; c < 4; ++c) {
                    const __m256 t00 = unpack(w00, texelByte[c]), t10 = unpack(w10, texelByte[c]),
                                 t01 = unpack(w01, texelByte[c]), t11 = unpack(w11, texelByte[c]);
                    const __m256 left = _mm256_add_ps(t00, _mm256_mul_ps(ay, _mm256_sub_ps(t01, t00)));
                    const __m256 right = _mm256_add_ps(t10, _mm256_mul_ps(ay, _mm256_sub_ps(t11, t10)));
                    texel[c] = _mm256_add_ps(left, _mm256_mul_ps(ax, _mm256_sub_ps(right, left)));
                }
            } else {
                const __m256i at =
                    _mm256_add_epi32(_mm256_mullo_epi32(clampIndex(iy, lastY), width), clampIndex(ix, lastX));
                const __m256i words = _mm256_i32gather_epi32(texels, at, 4);
                for (int c = 0; c < 4; ++c) texel[c] = unpack(words, texelByte[c]);
            }
            __m256 colour[4];
            for (int c = 0; c < 4; ++c) {
                __m256 k = tint[c];
                if (!FlatColour && t.colourInterpolated[c])
                    k = _mm256_mul_ps(mix(l0, l1, l2, _mm256_set1_ps(t.colour[c][0]), _mm256_set1_ps(t.colour[c][1]),
                                          _mm256_set1_ps(t.colour[c][2])),
                                      inv);
                colour[c] = _mm256_mul_ps(texel[c], k);
            }
            int* words = reinterpret_cast<int*>(out);
            __m256i target = _mm256_setzero_si256();
            if constexpr (B != Unorm8Blend::kNone)
                target = count >= 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                    : _mm256_maskload_epi32(words, lanes);
            const pw::F8 channels[4] = {pw::F8(colour[0]), pw::F8(colour[1]), pw::F8(colour[2]), pw::F8(colour[3])};
            const __m256i packed = __m256i(pw::unorm8Words<B>(write, channels, pw::I8(target)));
            if (count >= 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
            else
                _mm256_maskstore_epi32(words, lanes, packed);
        }
        for (int i = 0; i < 3; ++i) walk.row[i] += walk.dy[i];
    }
    return true;
}

// ---- Sixteen lanes: two rows of eight pixels, for processors with AVX-512 -----------------------
//
// The same operations on two rows at once: lanes 0-7 are the next eight pixels of row y, lanes
// 8-15 those of row y + 1, so short runs (a turned sprite's rows are split between its two
// triangles) keep the lanes about as full as eight-pixel blocks do.

#define TW_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq")))

// GCC 12's AVX-512 intrinsics build their "undefined" pass-through operands from themselves, which
// its uninitialised-use analysis reports once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

TW_AVX512 inline __m512i wide512(__m256i v) { return _mm512_broadcast_i64x4(v); }

TW_AVX512 inline __mmask8 nearMidpoints512(__m512d q) {
    const __m512i window = _mm512_and_si512(_mm512_add_epi64(_mm512_castpd_si512(q), _mm512_set1_epi64(16)),
                                            _mm512_set1_epi64(0x1FFFFFE0));
    return _mm512_cmpeq_epi64_mask(window, _mm512_set1_epi64(0x10000000));
}

TW_AVX512 inline __m512 mix512(__m512 l0, __m512 l1, __m512 l2, __m512 a, __m512 b, __m512 c) {
    return _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(l0, a), _mm512_mul_ps(l1, b)), _mm512_mul_ps(l2, c));
}

TW_AVX512 inline __m512 unpack512(__m512i words, __m512i control) {
    return _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_shuffle_epi8(words, control)), _mm512_set1_ps(1.0f / 255.0f));
}

TW_AVX512 inline __m512i clampIndex512(__m512i i, __m512i last) {
    return _mm512_min_epi32(_mm512_max_epi32(i, _mm512_setzero_si512()), last);
}

// The texels at columns clamp(ix) and clamp(ix + 1) of the texel rows starting at `row`, read as
// side-by-side pairs: half the loads of reading each. Needs a texture at least two texels wide:
// the pair starts at clamp(ix, 0, w - 2); before the first column both are its left texel, past
// the last both its right one.
TW_AVX512 inline void texelPairs512(const int* texels, __m512i row, __m512i ix, __m512i lastPair, __m512i lastX,
                                    __m512i& left, __m512i& right) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i at = _mm512_add_epi32(row, _mm512_min_epi32(_mm512_max_epi32(ix, zero), lastPair));
    const __m512i low = _mm512_i32gather_epi64(_mm512_castsi512_si256(at), texels, 4);
    const __m512i high = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(at, 1), texels, 4);
    const __m512i first = _mm512_permutex2var_epi32(
        low, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), high);
    const __m512i second = _mm512_permutex2var_epi32(
        low, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), high);
    left = _mm512_mask_mov_epi32(first, _mm512_cmpge_epi32_mask(ix, lastX), second);
    right = _mm512_mask_mov_epi32(second, _mm512_cmplt_epi32_mask(ix, zero), first);
}

// One row's part of a pair: its covered run, and its eight edge values of the current block as
// doubles.
struct PairRow {
    bool covered;
    int32_t xa, xb;
    int32_t blocks;
    int64_t e[3];  // edge values at xa
};

template <bool Linear, Unorm8Blend B, bool UnitW, bool FlatColour>
TW_AVX512 bool spriteTrianglePairs(const WideSpriteTriangle& t, TriangleWalk& walk) {
    const __m512d inverse = _mm512_set1_pd(t.inverse), area = _mm512_set1_pd(t.area);
    const bool divide = t.divide;
    const __m512 aw = _mm512_set1_ps(t.invW[0]), bw = _mm512_set1_ps(t.invW[1]), cw = _mm512_set1_ps(t.invW[2]);
    const __m512 au = _mm512_set1_ps(t.u[0]), bu = _mm512_set1_ps(t.u[1]), cu = _mm512_set1_ps(t.u[2]);
    const __m512 av = _mm512_set1_ps(t.v[0]), bv = _mm512_set1_ps(t.v[1]), cv = _mm512_set1_ps(t.v[2]);
    const __m512 fw = _mm512_set1_ps(float(t.w)), fh = _mm512_set1_ps(float(t.h));
    const bool pairs = t.w >= 2;  // bilinear texels read two side by side
    const __m512i lastPair = _mm512_set1_epi32(t.w - 2);
    const __m512i lastX = _mm512_set1_epi32(t.w - 1), lastY = _mm512_set1_epi32(t.h - 1),
                  width = _mm512_set1_epi32(t.w);
    const int* texels = reinterpret_cast<const int*>(t.texels);
    __m512i texelByte[4];
    for (int c = 0; c < 4; ++c) texelByte[c] = wide512(byteOfWords(pw::channelByte(t.textureBgra, c)));
    __m512 tint[4];
    for (int c = 0; c < 4; ++c) tint[c] = _mm512_set1_ps(t.colourConstant[c]);
    const pw::Unorm8Write write = t.write;  // a copy the stores to the target cannot alias
    __m512 depth = _mm512_setzero_ps();
    if (t.depth && t.flatZ) depth = __m512(pw::clampDepth(pw::splat<pw::F16>(t.z[0]), t.minDepth, t.maxDepth));
    const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
    __m512d ramp[3], step[3];
    for (int i = 0; i < 3; ++i) {
        const double d = double(t.dx[i]);
        ramp[i] = _mm512_setr_pd(0, d, 2 * d, 3 * d, 4 * d, 5 * d, 6 * d, 7 * d);
        step[i] = _mm512_set1_pd(8 * d);
    }
    const bool allExact = walkExact(t, walk);

    EdgeBound edges[3] = {EdgeBound(walk.row[0] + walk.bias[0], t.dx[0], walk.dy[0]),
                          EdgeBound(walk.row[1] + walk.bias[1], t.dx[1], walk.dy[1]),
                          EdgeBound(walk.row[2] + walk.bias[2], t.dx[2], walk.dy[2])};
    while (walk.y < walk.y1) {
        const int32_t y = walk.y;
        const bool pair = y + 1 < walk.y1;
        PairRow rows[2];
        for (int r = 0; r < 2; ++r) {
            PairRow& row = rows[r];
            row.covered = false;
            row.blocks = 0;
            if (r == 1 && !pair) continue;
            int64_t first = 0, last = int64_t(walk.x1 - walk.x0) - 1;
            for (int i = 0; i < 3; ++i) edges[i].bound(first, last, walk.dy[i]);
            if (first > last) continue;
            row.covered = true;
            row.xa = walk.x0 + int32_t(first);
            row.xb = walk.x0 + int32_t(last) + 1;
            row.blocks = (row.xb - row.xa + 7) / 8;
            for (int i = 0; i < 3; ++i) row.e[i] = walk.row[i] + int64_t(r) * walk.dy[i] + first * t.dx[i];
        }
        // An uncovered row takes the other's values (its lanes are never written), so no lane
        // holds values of pixels far outside the triangle.
        if (!rows[0].covered && !rows[1].covered) {
            walk.y += pair ? 2 : 1;
            for (int i = 0; i < 3; ++i) walk.row[i] += (pair ? 2 : 1) * walk.dy[i];
            continue;
        }
        const int src = rows[0].covered ? 0 : 1;
        for (int r = 0; r < 2; ++r)
            if (!rows[r].covered)
                for (int i = 0; i < 3; ++i) rows[r].e[i] = rows[src].e[i];
        const int32_t blocks = rows[0].blocks > rows[1].blocks ? rows[0].blocks : rows[1].blocks;
        // Exact doubles: every value the blocks reach is a whole number below 2^52 in magnitude.
        constexpr int64_t kExact = int64_t(1) << 52;
        bool exact = true;
        __m512d lanes[3][2];
        for (int i = 0; i < 3; ++i)
            for (int r = 0; r < 2; ++r) {
                const int64_t e = rows[r].e[i];
                if (!allExact) {
                    const int64_t end = e + int64_t(8) * blocks * t.dx[i];
                    exact = exact && e > -kExact && e < kExact && end > -kExact && end < kExact;
                }
                lanes[i][r] = _mm512_add_pd(_mm512_set1_pd(double(e)), ramp[i]);
            }
        auto leave = [&](int32_t block) {
            walk.stop = rows[0].covered ? rows[0].xa + 8 * block : walk.x0;
            walk.pair = pair;
            walk.stopNext = rows[1].covered ? rows[1].xa + 8 * block : walk.x0;
            return false;
        };
        if (!exact) return leave(0);
        uint8_t* out[2];
        float* depthOut[2] = {nullptr, nullptr};
        for (int r = 0; r < 2; ++r) {
            const PairRow& row = rows[r].covered ? rows[r] : rows[src];
            const size_t start = size_t(y + (rows[r].covered ? r : src)) * size_t(t.pitch) + size_t(row.xa);
            out[r] = t.target + start * 4;
            if (t.depth) depthOut[r] = t.depth + start;
        }
        for (int32_t k = 0; k < blocks; ++k) {
            // The lanes of each row's block inside its run.
            __mmask8 rowMask[2];
            for (int r = 0; r < 2; ++r) {
                const int32_t left = rows[r].covered && k < rows[r].blocks ? rows[r].xb - (rows[r].xa + 8 * k) : 0;
                rowMask[r] = __mmask8(left >= 8 ? 0xFF : (1u << left) - 1);
            }
            __m512d q[3][2];
            __mmask8 near = 0;
            for (int i = 0; i < 3; ++i)
                for (int r = 0; r < 2; ++r) {
                    q[i][r] = _mm512_mul_pd(lanes[i][r], inverse);
                    near = __mmask8(near | nearMidpoints512(q[i][r]));
                    lanes[i][r] = _mm512_add_pd(lanes[i][r], step[i]);
                }
            if (divide || near)
                for (int i = 0; i < 3; ++i)
                    for (int r = 0; r < 2; ++r) q[i][r] = _mm512_div_pd(_mm512_sub_pd(lanes[i][r], step[i]), area);
            __m512 l[3];
            for (int i = 0; i < 3; ++i)
                l[i] =
                    _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(q[i][0])), _mm512_cvtpd_ps(q[i][1]), 1);
            const __m512 w =
                UnitW ? _mm512_add_ps(_mm512_add_ps(l[0], l[1]), l[2]) : mix512(l[0], l[1], l[2], aw, bw, cw);
            const __m512 inv = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(w, zero, _CMP_NEQ_UQ), _mm512_div_ps(one, w));
            __m512 fx = _mm512_mul_ps(_mm512_mul_ps(mix512(l[0], l[1], l[2], au, bu, cu), inv), fw);
            __m512 fy = _mm512_mul_ps(_mm512_mul_ps(mix512(l[0], l[1], l[2], av, bv, cv), inv), fh);
            if (Linear) {
                fx = _mm512_sub_ps(fx, _mm512_set1_ps(0.5f));
                fy = _mm512_sub_ps(fy, _mm512_set1_ps(0.5f));
            }
            const __m512i sign = _mm512_set1_epi32(0x7FFFFFFF);
            const __m512i magnitude = _mm512_max_epi32(_mm512_and_si512(_mm512_castps_si512(fx), sign),
                                                       _mm512_and_si512(_mm512_castps_si512(fy), sign));
            if (_mm512_cmpgt_epi32_mask(magnitude, _mm512_set1_epi32(0x4A7FFFFF))) return leave(k);
            const __m512 bx = _mm512_roundscale_ps(fx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __m512 by = _mm512_roundscale_ps(fy, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __m512i ix = _mm512_cvttps_epi32(bx), iy = _mm512_cvttps_epi32(by);
            if (t.depth) {
                __m512 z = depth;
                if (!t.flatZ) {
                    z = mix512(l[0], l[1], l[2], _mm512_set1_ps(t.z[0]), _mm512_set1_ps(t.z[1]),
                               _mm512_set1_ps(t.z[2]));
                    z = __m512(pw::clampDepth(pw::F16(z), t.minDepth, t.maxDepth));
                }
                _mm256_mask_storeu_ps(depthOut[0] + 8 * k, rowMask[0], _mm512_castps512_ps256(z));
                _mm256_mask_storeu_ps(depthOut[1] + 8 * k, rowMask[1], _mm512_extractf32x8_ps(z, 1));
            }
            __m512 texel[4];
            if (Linear) {
                const __m512i step1 = _mm512_set1_epi32(1);
                const __m512i top = _mm512_mullo_epi32(clampIndex512(iy, lastY), width);
                const __m512i bottom = _mm512_mullo_epi32(clampIndex512(_mm512_add_epi32(iy, step1), lastY), width);
                __m512i w00, w10, w01, w11;
                if (pairs) {
                    texelPairs512(texels, top, ix, lastPair, lastX, w00, w10);
                    texelPairs512(texels, bottom, ix, lastPair, lastX, w01, w11);
                } else {
                    const __m512i cx0 = clampIndex512(ix, lastX);
                    const __m512i cx1 = clampIndex512(_mm512_add_epi32(ix, step1), lastX);
                    w00 = _mm512_i32gather_epi32(_mm512_add_epi32(top, cx0), texels, 4);
                    w10 = _mm512_i32gather_epi32(_mm512_add_epi32(top, cx1), texels, 4);
                    w01 = _mm512_i32gather_epi32(_mm512_add_epi32(bottom, cx0), texels, 4);
                    w11 = _mm512_i32gather_epi32(_mm512_add_epi32(bottom, cx1), texels, 4);
                }
                const __m512 ax = _mm512_sub_ps(fx, bx), ay = _mm512_sub_ps(fy, by);
                for (int c = 0; c < 4; ++c) {
                    const __m512 t00 = unpack512(w00, texelByte[c]), t10 = unpack512(w10, texelByte[c]),
                                 t01 = unpack512(w01, texelByte[c]), t11 = unpack512(w11, texelByte[c]);
                    const __m512 left = _mm512_add_ps(t00, _mm512_mul_ps(ay, _mm512_sub_ps(t01, t00)));
                    const __m512 right = _mm512_add_ps(t10, _mm512_mul_ps(ay, _mm512_sub_ps(t11, t10)));
                    texel[c] = _mm512_add_ps(left, _mm512_mul_ps(ax, _mm512_sub_ps(right, left)));
                }
            } else {
                const __m512i at =
                    _mm512_add_epi32(_mm512_mullo_epi32(clampIndex512(iy, lastY), width), clampIndex512(ix, lastX));
                const __m512i words = _mm512_i32gather_epi32(at, texels, 4);
                for (int c = 0; c < 4; ++c) texel[c] = unpack512(words, texelByte[c]);
            }
            __m512 colour[4];
            for (int c = 0; c < 4; ++c) {
                __m512 tintC = tint[c];
                if (!FlatColour && t.colourInterpolated[c])
                    tintC = _mm512_mul_ps(mix512(l[0], l[1], l[2], _mm512_set1_ps(t.colour[c][0]),
                                                 _mm512_set1_ps(t.colour[c][1]), _mm512_set1_ps(t.colour[c][2])),
                                          inv);
                colour[c] = _mm512_mul_ps(texel[c], tintC);
            }
            __m512i target = _mm512_setzero_si512();
            if constexpr (B != Unorm8Blend::kNone)
                target =
                    _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_maskz_loadu_epi32(rowMask[0], out[0] + 32 * k)),
                                       _mm256_maskz_loadu_epi32(rowMask[1], out[1] + 32 * k), 1);
            const pw::F16 channels[4] = {pw::F16(colour[0]), pw::F16(colour[1]), pw::F16(colour[2]),
                                         pw::F16(colour[3])};
            const __m512i packed = __m512i(pw::unorm8Words<B>(write, channels, pw::I16(target)));
            _mm256_mask_storeu_epi32(out[0] + 32 * k, rowMask[0], _mm512_castsi512_si256(packed));
            _mm256_mask_storeu_epi32(out[1] + 32 * k, rowMask[1], _mm512_extracti64x4_epi64(packed, 1));
        }
        walk.y += pair ? 2 : 1;
        for (int i = 0; i < 3; ++i) walk.row[i] += (pair ? 2 : 1) * walk.dy[i];
    }
    return true;
}

template <bool Linear, Unorm8Blend B>
WideSpriteKernel pickW(const WideSpriteTriangle& t, bool pairs) {
    const bool unitW = t.invW[0] == 1.0f && t.invW[1] == 1.0f && t.invW[2] == 1.0f;
    const bool flat =
        !t.colourInterpolated[0] && !t.colourInterpolated[1] && !t.colourInterpolated[2] && !t.colourInterpolated[3];
    if (pairs) {
        if (unitW)
            return flat ? spriteTrianglePairs<Linear, B, true, true> : spriteTrianglePairs<Linear, B, true, false>;
        return flat ? spriteTrianglePairs<Linear, B, false, true> : spriteTrianglePairs<Linear, B, false, false>;
    }
    if (unitW) return flat ? spriteTriangle<Linear, B, true, true> : spriteTriangle<Linear, B, true, false>;
    return flat ? spriteTriangle<Linear, B, false, true> : spriteTriangle<Linear, B, false, false>;
}

template <bool Linear>
WideSpriteKernel pickBlend(const WideSpriteTriangle& t, bool pairs) {
    switch (pw::unorm8Blend(t.write)) {
        case Unorm8Blend::kNone: return pickW<Linear, Unorm8Blend::kNone>(t, pairs);
        case Unorm8Blend::kOver: return pickW<Linear, Unorm8Blend::kOver>(t, pairs);
        case Unorm8Blend::kPremultiplied: return pickW<Linear, Unorm8Blend::kPremultiplied>(t, pairs);
        case Unorm8Blend::kChannelFree: return pickW<Linear, Unorm8Blend::kChannelFree>(t, pairs);
        default: return nullptr;  // per-channel factors: the general blocks'
    }
}

}  // namespace

bool hasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    return has;
}

WideSpriteKernel chooseWideSpriteKernel(const WideSpriteTriangle& t, bool linear, bool sixteen) {
    constexpr int64_t kStep = int64_t(1) << 45;
    for (int64_t d : t.dx)
        if (!(d > -kStep && d < kStep)) return nullptr;
    if (t.w <= 0 || t.h <= 0 || !t.texels || !t.target) return nullptr;
    const bool pairs = sixteen && hasAvx512();
    return linear ? pickBlend<true>(t, pairs) : pickBlend<false>(t, pairs);
}

}  // namespace tw::gpu

#undef TW_AVX2
#undef TW_AVX512
#pragma GCC pop_options

#else

namespace tw::gpu {
bool hasAvx512() { return false; }
WideSpriteKernel chooseWideSpriteKernel(const WideSpriteTriangle&, bool, bool) { return nullptr; }
}  // namespace tw::gpu

#endif

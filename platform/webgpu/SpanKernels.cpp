// Span kernels for screen-aligned textured rectangles (sprites).
#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TW_WIDE_KERNELS 1
#endif
#include <atomic>

#include "Blend.h"
#include "Pass.h"
#include "PixelCodec.h"

namespace tw::gpu {

namespace {

// Screen-aligned textured rectangles: u depends on x alone and v on y alone, so texel columns
// and their weights are found once per rectangle and texel rows once per pixel row.
struct QuadSpan {
    const uint8_t* row0;
    const uint8_t* row1;  // the second texel row of a bilinear sample
    float wy;
    const int32_t* columns;
    const float* weights;
    const float* blended;  // bilinear: the texel row pair blended by wy, 4 floats per texel
    size_t count;
    uint8_t* out;  // first destination texel
    float* depth;  // first depth value, or null when depth is not written
    float z;
    float k[4];  // vertex colour / 255 in destination byte order
    float alphaRef;
    bool alphaOne;
    const WGPUBlendState* blend;
    const float* constant;
    bool bgra;  // destination byte order, for the general blend
};

enum QuadBlend { kReplace, kStraightAlpha, kGeneralBlend };

// Four channels at once through the compiler's vector types (plain SSE2 code on x86-64).
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

template <bool Swap>
inline Float4 loadTexel4(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(w)), zero), zero);
    if constexpr (Swap) v = _mm_shuffle_epi32(v, 0xC6);
    return Float4(_mm_cvtepi32_ps(v));
#else
    Int4 v = {int32_t(w & 255u), int32_t((w >> 8) & 255u), int32_t((w >> 16) & 255u), int32_t(w >> 24)};
    if constexpr (Swap) v = __builtin_shuffle(v, Int4{2, 1, 0, 3});
    return __builtin_convertvector(v, Float4);
#endif
}

inline Float4 clamp4(Float4 x) {
    x = x > Float4{0, 0, 0, 0} ? x : Float4{0, 0, 0, 0};  // NaN becomes 0
    return x < Float4{1, 1, 1, 1} ? x : Float4{1, 1, 1, 1};
}

inline void storeUnorm4(uint8_t* p, Float4 x) {
    Int4 v = __builtin_convertvector(clamp4(x) * 255.0f + 0.5f, Int4);
#ifdef __SSE2__
    __m128i words = _mm_packs_epi32(__m128i(v), __m128i(v));
    int32_t w = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
#else
    uint32_t w = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
#endif
    std::memcpy(p, &w, 4);
}

// row0 + wy·(row1 − row0) for texels first..last, 4 floats per texel in destination byte order.
template <bool Swap>
void blendRows(const uint8_t* row0, const uint8_t* row1, float wy, int32_t first, int32_t last, float* out) {
    for (int32_t x = first; x <= last; ++x) {
        Float4 top = loadTexel4<Swap>(row0 + x * 4), bottom = loadTexel4<Swap>(row1 + x * 4);
        Float4 v = top + wy * (bottom - top);
        std::memcpy(out + size_t(x) * 4, &v, sizeof v);
    }
}

template <bool Linear, bool AlphaTest, int Blend, bool Swap>
void quadSpan(const QuadSpan& q) {
    uint8_t* out = q.out;
    const Float4 k = {q.k[0], q.k[1], q.k[2], q.k[3]};
    const Float4 inv = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
    for (size_t i = 0; i < q.count; ++i, out += 4) {
        Float4 t;
        if constexpr (!Linear) {
            t = loadTexel4<Swap>(q.row0 + q.columns[i]);
        } else {
            // The two texel rows are already blended by wy; columns index floats as they index bytes.
            Float4 a, b;
            std::memcpy(&a, q.blended + q.columns[2 * i], sizeof a);
            std::memcpy(&b, q.blended + q.columns[2 * i + 1], sizeof b);
            t = a + q.weights[i] * (b - a);
        }
        Float4 src = clamp4(t * k);
        if constexpr (AlphaTest) {
            if (src[3] <= q.alphaRef) continue;
        }
        if (q.depth) q.depth[i] = q.z;  // written before the blend: a transparent texel still writes depth
        if constexpr (Blend == kReplace) {
            storeUnorm4(out, src);
        } else if constexpr (Blend == kStraightAlpha) {
            float a = src[3];
            if (a == 0.0f) continue;  // leaves the destination exactly as it is
            Float4 dst = loadTexel4<false>(out) * inv;
            Float4 factor = {a, a, a, q.alphaOne ? 1.0f : a};
            storeUnorm4(out, src * factor + dst * (1.0f - a));
        } else {
            float d[4], r[4];
            for (int c = 0; c < 4; ++c) d[c] = float(out[c]) * (1.0f / 255.0f);
            // The blend sees red, green, blue, alpha.
            float sr[4] = {src[q.bgra ? 2 : 0], src[1], src[q.bgra ? 0 : 2], src[3]};
            float dr[4] = {d[q.bgra ? 2 : 0], d[1], d[q.bgra ? 0 : 2], d[3]};
            blend(*q.blend, sr, dr, q.constant, r);
            storeUnorm4(out, Float4{r[q.bgra ? 2 : 0], r[1], r[q.bgra ? 0 : 2], r[3]});
        }
    }
}

// A quad over a one-texel texture: quadSpan's colour is one value, found once, and each row is
// filled four pixels at a time by quadSpan's operations for each pixel.
void solidQuad(Pass& pass, const QuadSpan& q, Float4 t, int blendMode, bool writeDepth, int32_t x0, int32_t y0,
               int32_t y1) {
    const Float4 k = {q.k[0], q.k[1], q.k[2], q.k[3]};
    const Float4 src = clamp4(t * k);
    if (q.alphaRef >= 0.0f && src[3] <= q.alphaRef) return;
    uint8_t* target = pass.colours[0].texture->colour.data();
    const float a = src[3];
    uint8_t fixed[4];
    storeUnorm4(fixed, src);
#ifdef __SSE2__
    const __m128 s = __m128(src), factor = _mm_setr_ps(a, a, a, q.alphaOne ? 1.0f : a);
    const __m128 keep = _mm_set1_ps(1.0f - a), inv = _mm_set1_ps(1.0f / 255.0f);
    auto blend4 = [&](__m128i wide) {
        __m128 dst = _mm_mul_ps(_mm_cvtepi32_ps(wide), inv);
        __m128 out = _mm_add_ps(_mm_mul_ps(s, factor), _mm_mul_ps(dst, keep));
        Float4 clamped = clamp4(Float4(out));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(__m128(clamped), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    };
#endif
    for (int32_t y = y0; y < y1; ++y) {
        const size_t rowIndex = size_t(y) * size_t(pass.width) + size_t(x0);
        if (writeDepth) std::fill_n(pass.depth->depth.begin() + ptrdiff_t(rowIndex), q.count, q.z);
        uint8_t* out = target + rowIndex * 4;
        if (blendMode == kReplace) {
            for (size_t i = 0; i < q.count; ++i) std::memcpy(out + i * 4, fixed, 4);
            continue;
        }
        if (a == 0.0f) continue;  // leaves the destination exactly as it is
        size_t i = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; i + 4 <= q.count; i += 4) {
            __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i * 4));
            __m128i lo = _mm_unpacklo_epi8(four, zero), hi = _mm_unpackhi_epi8(four, zero);
            __m128i q0 = blend4(_mm_unpacklo_epi16(lo, zero)), q1 = blend4(_mm_unpackhi_epi16(lo, zero));
            __m128i q2 = blend4(_mm_unpacklo_epi16(hi, zero)), q3 = blend4(_mm_unpackhi_epi16(hi, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4),
                             _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
        }
#endif
        const Float4 factor4 = {a, a, a, q.alphaOne ? 1.0f : a};
        const Float4 inv4 = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
        for (; i < q.count; ++i) {
            Float4 dst = loadTexel4<false>(out + i * 4) * inv4;
            storeUnorm4(out + i * 4, src * factor4 + dst * (1.0f - a));
        }
    }
}

// Straight alpha with a white vertex colour in whole numbers. The exact value of each channel is
// (t·a + d·(255 − a)) / 255 in units of 1/255; it is never exactly halfway between two integers
// (twice the numerator is even, 255 times an odd number is odd), and the float evaluation stays
// far closer to it than 1/510, so rounding the exact value gives the same bytes as the float path.
inline uint32_t div255(uint32_t x) {  // round(x / 255) for x < 65536 - 256
    x += 128;
    return (x + (x >> 8)) >> 8;
}

template <bool Swap>
void whiteAlphaTail(const QuadSpan& q, size_t i);

// Pixels i.. of a white straight-alpha span, two at a time.
template <bool Swap>
void whiteAlphaFrom(const QuadSpan& q, size_t i) {
    uint8_t* out = q.out + i * 4;
    const uint32_t alphaOne = q.alphaOne ? 1 : 0;
#ifdef __SSE2__
    // Two pixels per step in 16-bit lanes; every sum stays below 65536 (t·a + d·(255 − a) ≤ 255²).
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    const __m128i alphaLanes = alphaOne ? _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0) : zero;
    for (; i + 1 < q.count; i += 2, out += 8) {
        uint32_t w0, w1;
        std::memcpy(&w0, q.row0 + q.columns[i], 4);
        std::memcpy(&w1, q.row0 + q.columns[i + 1], 4);
        if (((w0 | w1) >> 24) == 0) continue;
        __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(uint64_t(w0) | uint64_t(w1) << 32)), zero);
        if constexpr (Swap) t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xC6), 0xC6);
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xFF), 0xFF);
        t = _mm_or_si128(t, alphaLanes);
        __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
        __m128i x =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(t, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))), c128);
        x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(x, x));
    }
#endif
    whiteAlphaTail<Swap>(q, i);
}

// Pixels i.. of a white straight-alpha span, one at a time; inlined into each kernel so that it
// is compiled with that kernel's instructions.
template <bool Swap>
__attribute__((always_inline)) inline void whiteAlphaTail(const QuadSpan& q, size_t i) {
    uint8_t* out = q.out + i * 4;
    const uint32_t alphaOne = q.alphaOne ? 1 : 0;
    for (; i < q.count; ++i, out += 4) {
        uint32_t w;
        std::memcpy(&w, q.row0 + q.columns[i], 4);
        uint32_t a = w >> 24;
        if (a == 0) continue;
        uint32_t t0 = Swap ? (w >> 16) & 255u : w & 255u, t1 = (w >> 8) & 255u, t2 = Swap ? w & 255u : (w >> 16) & 255u;
        uint32_t d;
        std::memcpy(&d, out, 4);
        uint32_t na = 255u - a;
        uint32_t r0 = div255(t0 * a + (d & 255u) * na);
        uint32_t r1 = div255(t1 * a + ((d >> 8) & 255u) * na);
        uint32_t r2 = div255(t2 * a + ((d >> 16) & 255u) * na);
        uint32_t r3 = div255((alphaOne ? 255u : a) * a + (d >> 24) * na);
        uint32_t result = r0 | r1 << 8 | r2 << 16 | r3 << 24;
        std::memcpy(out, &result, 4);
    }
}

template <bool Swap>
void whiteAlphaSpan(const QuadSpan& q) {
    if (q.depth) std::fill(q.depth, q.depth + q.count, q.z);  // no fragment is discarded here
    whiteAlphaFrom<Swap>(q, 0);
}

#ifdef TW_WIDE_KERNELS
// The same arithmetic as whiteAlphaFrom, four pixels per step in the 16-bit lanes of AVX2.
template <bool Swap>
__attribute__((target("avx2"))) void whiteAlphaSpanWide(const QuadSpan& q) {
    if (q.depth) std::fill(q.depth, q.depth + q.count, q.z);
    uint8_t* out = q.out;
    const __m256i c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128);
    const __m256i alphaLanes = q.alphaOne ? _mm256_set1_epi64x(int64_t(0x00FF000000000000)) : _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 3 < q.count; i += 4, out += 16) {
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, q.row0 + q.columns[i], 4);
        std::memcpy(&w1, q.row0 + q.columns[i + 1], 4);
        std::memcpy(&w2, q.row0 + q.columns[i + 2], 4);
        std::memcpy(&w3, q.row0 + q.columns[i + 3], 4);
        if (((w0 | w1 | w2 | w3) >> 24) == 0) continue;
        __m256i t = _mm256_cvtepu8_epi16(_mm_set_epi32(int32_t(w3), int32_t(w2), int32_t(w1), int32_t(w0)));
        if constexpr (Swap) t = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(t, 0xC6), 0xC6);
        __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(t, 0xFF), 0xFF);
        t = _mm256_or_si256(t, alphaLanes);
        __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)));
        __m256i x = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(t, a), _mm256_mullo_epi16(d, _mm256_sub_epi16(c255, a))), c128);
        x = _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
        // Packing works within 128-bit halves: gather the two halves' low quadwords.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(x, x), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    }
    _mm256_zeroupper();
    whiteAlphaTail<Swap>(q, i);
}
#endif

using QuadSpanFunction = void (*)(const QuadSpan&);

template <bool Linear, bool AlphaTest, int Blend>
QuadSpanFunction pickSwap(bool swap) {
    return swap ? quadSpan<Linear, AlphaTest, Blend, true> : quadSpan<Linear, AlphaTest, Blend, false>;
}

template <bool Linear, bool AlphaTest>
QuadSpanFunction pickBlend(int blendMode, bool swap) {
    switch (blendMode) {
        case kReplace: return pickSwap<Linear, AlphaTest, kReplace>(swap);
        case kStraightAlpha: return pickSwap<Linear, AlphaTest, kStraightAlpha>(swap);
        default: return pickSwap<Linear, AlphaTest, kGeneralBlend>(swap);
    }
}

QuadSpanFunction pickQuadSpan(bool linear, bool alphaTest, int blendMode, bool swap) {
    if (linear) return alphaTest ? pickBlend<true, true>(blendMode, swap) : pickBlend<true, false>(blendMode, swap);
    return alphaTest ? pickBlend<false, true>(blendMode, swap) : pickBlend<false, false>(blendMode, swap);
}

bool processorHasAvx2() {
#ifdef TW_WIDE_KERNELS
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

std::atomic<bool> gWideAllowed{true};

bool wideKernels() { return gWideAllowed.load(std::memory_order_relaxed) && processorHasAvx2(); }

}  // namespace

void rasterQuad(Pass& pass, const Prim& prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const DrawState& s = pass.states[prim.state];
    const Quad& q = pass.quads[prim.first];
    const WGPURenderPipelineImpl* p = s.pipeline;
    const WGPUTextureImpl* tex = s.spriteView->texture.get();
    const int32_t tw = int32_t(tex->width), th = int32_t(tex->height);
    const uint8_t* texels = tex->colour.data();
    const bool linear = s.spriteSampler->magFilter == WGPUFilterMode_Linear;
    const WGPUAddressMode au = s.spriteSampler->addressU, av = s.spriteSampler->addressV;
    const ColourTarget& target = pass.colours[0];
    const WGPURenderPipelineImpl::Target& ts = p->targets[0];
    const bool straightAlpha = ts.blend && ts.blendState.color.operation == WGPUBlendOperation_Add &&
                               ts.blendState.color.srcFactor == WGPUBlendFactor_SrcAlpha &&
                               ts.blendState.color.dstFactor == WGPUBlendFactor_OneMinusSrcAlpha &&
                               ts.blendState.alpha.operation == WGPUBlendOperation_Add &&
                               ts.blendState.alpha.dstFactor == WGPUBlendFactor_OneMinusSrcAlpha &&
                               (ts.blendState.alpha.srcFactor == WGPUBlendFactor_One ||
                                ts.blendState.alpha.srcFactor == WGPUBlendFactor_SrcAlpha);
    float constant[4];
    for (int c = 0; c < 4; ++c) constant[c] = clamp01(s.constant[c]);

    QuadSpan span{};
    span.bgra = target.info.bgra;
    // Vertex colour / 255 in destination byte order; a colour that is not finite counts as 0.
    float k[4];
    for (int c = 0; c < 4; ++c) k[c] = std::isfinite(q.colour[c]) ? q.colour[c] * (1.0f / 255.0f) : 0.0f;
    span.k[0] = k[span.bgra ? 2 : 0];
    span.k[1] = k[1];
    span.k[2] = k[span.bgra ? 0 : 2];
    span.k[3] = k[3];
    span.alphaRef = s.alphaRef;
    span.alphaOne = ts.blendState.alpha.srcFactor == WGPUBlendFactor_One;
    span.blend = &ts.blendState;
    span.constant = constant;
    span.z = std::min(std::max(q.z, s.minDepth), s.maxDepth);
    const bool writeDepth = pass.depth && pass.depth->info.depth && p->hasDepthStencil &&
                            p->depthStencil.depthWriteEnabled && !pass.record->depthReadOnly;
    const bool swap = tex->info.bgra != target.info.bgra;
    const int blendMode = !ts.blend ? kReplace : (straightAlpha ? kStraightAlpha : kGeneralBlend);
    const bool general = ts.writeMask != WGPUColorWriteMask_All;
    QuadSpanFunction run = pickQuadSpan(linear, s.alphaRef >= 0.0f, blendMode, swap);
    bool white = q.colour[0] == 1.0f && q.colour[1] == 1.0f && q.colour[2] == 1.0f && q.colour[3] == 1.0f;
    if (white && !linear && s.alphaRef < 0.0f && blendMode == kStraightAlpha) {
        run = swap ? whiteAlphaSpan<true> : whiteAlphaSpan<false>;
#ifdef TW_WIDE_KERNELS
        if (wideKernels()) run = swap ? whiteAlphaSpanWide<true> : whiteAlphaSpanWide<false>;
#endif
    }

    span.count = size_t(x1 - x0);
    if (tw == 1 && th == 1 && !linear && !general && blendMode != kGeneralBlend &&
        gSolidTriangles.load(std::memory_order_relaxed)) {
        solidQuad(pass, span, swap ? loadTexel4<true>(texels) : loadTexel4<false>(texels), blendMode, writeDepth,
                  x0, y0, y1);
        return;
    }
    thread_local std::vector<int32_t> columns;  // byte offsets of texels within a row
    thread_local std::vector<float> weights;
    thread_local std::vector<uint8_t> saved;  // destination row kept for a partial write mask
    columns.resize(span.count * 2);
    weights.resize(span.count);
    for (size_t i = 0; i < span.count; ++i) {
        float u = q.u0 + float(x0 + int32_t(i)) * q.dudx;
        if (!linear) {
            columns[i] = address(au, floorToInt(u * float(tw)), tw) * 4;
        } else {
            float f = u * float(tw) - 0.5f, b = std::floor(f);
            int32_t ix = floorToInt(b);
            columns[2 * i] = address(au, ix, tw) * 4;
            columns[2 * i + 1] = address(au, ix + 1, tw) * 4;
            weights[i] = f - b;
        }
    }
    span.columns = columns.data();
    span.weights = weights.data();
    thread_local std::vector<float> blended;
    int32_t firstTexel = tw, lastTexel = -1;
    if (linear) {
        blended.resize(size_t(tw) * 4);
        for (size_t i = 0; i < span.count * 2; ++i) {
            firstTexel = std::min(firstTexel, columns[i] / 4);
            lastTexel = std::max(lastTexel, columns[i] / 4);
        }
        span.blended = blended.data();
    }
    for (int32_t y = y0; y < y1; ++y) {
        float v = q.v0 + float(y) * q.dvdy;
        if (!linear) {
            span.row0 = span.row1 = texels + size_t(address(av, floorToInt(v * float(th)), th)) * size_t(tw) * 4;
            span.wy = 0.0f;
        } else {
            float f = v * float(th) - 0.5f, b = std::floor(f);
            int32_t iy = floorToInt(b);
            span.row0 = texels + size_t(address(av, iy, th)) * size_t(tw) * 4;
            span.row1 = texels + size_t(address(av, iy + 1, th)) * size_t(tw) * 4;
            span.wy = f - b;
            // Blend the two rows once for the texels this span reads (in destination byte order).
            if (swap)
                blendRows<true>(span.row0, span.row1, span.wy, firstTexel, lastTexel, blended.data());
            else
                blendRows<false>(span.row0, span.row1, span.wy, firstTexel, lastTexel, blended.data());
        }
        size_t rowIndex = size_t(y) * size_t(pass.width) + size_t(x0);
        span.out = target.texture->colour.data() + rowIndex * 4;
        span.depth = writeDepth ? pass.depth->depth.data() + rowIndex : nullptr;
        if (general) saved.assign(span.out, span.out + span.count * 4);
        run(span);
        if (general) {
            // Put back the channels the write mask protects (in destination byte order).
            for (size_t i = 0; i < span.count; ++i)
                for (int c = 0; c < 4; ++c) {
                    int channel = c == 3 ? 3 : (span.bgra ? 2 - c : c);  // byte c holds this channel
                    if (!(ts.writeMask & (1u << channel))) span.out[i * 4 + c] = saved[i * 4 + c];
                }
        }
    }
}

}  // namespace tw::gpu

WGPUBool twgpuUseWideKernels(WGPUBool use) {
    tw::gpu::gWideAllowed.store(use != 0, std::memory_order_relaxed);
    return tw::gpu::wideKernels();
}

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

#include "Pass.h"
#include "PassSerial.h"
#include "PixelCodec.h"
#include "PixelLanes.h"

namespace tw::gpu {

namespace {

// Screen-aligned textured rectangles: u depends on x alone and v on y alone, so texel columns
// and their weights are found once per rectangle and texel rows once per pixel row.
// Columns (two a pixel) and weights a linear span may read past its last pixel.
constexpr size_t kQuadSpanPadding = 4;

// Pixels' worth of room for the samples of `count` pixels along one axis: whole groups of eight
// (the wide search writes past the last pixel) and the span kernels' padding.
inline size_t sampleSlots(size_t count) { return (count + 7) / 8 * 8 + kQuadSpanPadding; }

// Pixels drawn from runs of one texel (TexelRuns) since the process began, counted by each
// drawing thread on a line of its own (a shared counter's line bounced between the threads at
// every quad), and whether sprites may use the runs.
struct alignas(64) RunPixelCount {
    std::atomic<uint64_t> pixels{0};
};
constexpr size_t kRunPixelCounts = 16;
RunPixelCount gRunPixels[kRunPixelCounts];
std::atomic<size_t> gRunPixelThreads{0};
std::atomic<bool> gTexelRunsAllowed{true};

void countRunPixels(uint64_t pixels) {
    thread_local const size_t slot = gRunPixelThreads.fetch_add(1, std::memory_order_relaxed) % kRunPixelCounts;
    gRunPixels[slot].pixels.fetch_add(pixels, std::memory_order_relaxed);
}

struct QuadSpan {
    const uint8_t* row0;
    const uint8_t* row1;  // the second texel row of a bilinear sample
    float wy;
    const int32_t* columns;
    bool contiguous;  // nearest: columns[i] == columns[0] + 4·i, the texels of a span lie side by side
    const float* weights;
    const float* blended;  // bilinear: the texel row pair blended by wy, 4 floats per texel
    size_t count;
    uint8_t* out;  // first destination texel
    float* depth;  // first depth value, or null when depth is not written
    float z;
    float k[4];  // vertex colour / 255 in destination byte order
    float alphaRef;
    bool alphaOne;
    bool swap;  // the texture's byte order is not the destination's
    // The target's write, its channels in destination byte order (red first is that order here):
    // the blend with its constant in that order.
    pw::Unorm8Write write;
};

// The blends the white and one-texel quads tell apart.
enum QuadBlend { kReplace, kStraightAlpha, kPremultipliedAlpha, kGeneralBlend };

// What the wide search of linear samples along one axis learns on the way (found).
struct SampleRange {
    bool found = false;
    bool unit = false;         // pixel i's first texel is start + i before addressing
    bool weightsKnown = false;  // no weight is NaN: every one lies within [0, 1)
    int32_t start = 0;
    int32_t least = 0, most = 0;  // the least and greatest texel offsets (times four) the samples read
};

using QuadSpanFunction = void (*)(const QuadSpan&);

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

// row0 + wy·(row1 − row0) for texels first..last, 4 floats per texel in destination byte order.
template <bool Swap>
void blendRows(const uint8_t* row0, const uint8_t* row1, float wy, int32_t first, int32_t last, float* out) {
    for (int32_t x = first; x <= last; ++x) {
        Float4 top = loadTexel4<Swap>(row0 + x * 4), bottom = loadTexel4<Swap>(row1 + x * 4);
        Float4 v = top + wy * (bottom - top);
        std::memcpy(out + size_t(x) * 4, &v, sizeof v);
    }
}

// ---- Spans, N pixels at a time -------------------------------------------------------------------
//
// A span's pixels side by side in lanes, one row of lanes a channel in destination byte order: the
// texel (in units of 1/255) times the vertex colour over 255, the alpha test, then the target's
// write (PixelLanes.h) for the span's blend kind. Four lanes are the SSE2 path and eight the AVX2
// one; every lane takes the same operations in the same order, so the bytes do not depend on the
// width. Lanes past the span compute from its last pixel and are not written.

// Pixel i of the span, or its last pixel for lanes past it.
TW_PX size_t spanPixel(const QuadSpan& q, size_t i) { return i < q.count ? i : q.count - 1; }

// Four records of four channels (a pixel's side by side) as four lanes a channel.
TW_PX void spanTranspose(const pw::F4 (&r)[4], pw::F4 (&out)[4]) {
    const pw::F4 a = __builtin_shuffle(r[0], r[1], pw::I4{0, 4, 1, 5});
    const pw::F4 b = __builtin_shuffle(r[2], r[3], pw::I4{0, 4, 1, 5});
    const pw::F4 c = __builtin_shuffle(r[0], r[1], pw::I4{2, 6, 3, 7});
    const pw::F4 d = __builtin_shuffle(r[2], r[3], pw::I4{2, 6, 3, 7});
    out[0] = __builtin_shuffle(a, b, pw::I4{0, 1, 4, 5});
    out[1] = __builtin_shuffle(a, b, pw::I4{2, 3, 6, 7});
    out[2] = __builtin_shuffle(c, d, pw::I4{0, 1, 4, 5});
    out[3] = __builtin_shuffle(c, d, pw::I4{2, 3, 6, 7});
}

// The bilinear texels of pixels i to i + N - 1: the two texels of each, already blended by the
// row weight, blended by the column weight (a + w·(b − a) on each channel).
template <int N>
TW_PX void spanLinearTexels(const QuadSpan& q, size_t i, typename pw::Lanes<N>::F (&t)[4]) {
    pw::F4 quarter[N / 4][4];
    for (int g = 0; g < N / 4; ++g) {
        pw::F4 r[4];
        for (int j = 0; j < 4; ++j) {
            const size_t p = spanPixel(q, i + size_t(4 * g + j));
            pw::F4 a, b;
            std::memcpy(&a, q.blended + q.columns[2 * p], sizeof a);
            std::memcpy(&b, q.blended + q.columns[2 * p + 1], sizeof b);
            r[j] = a + q.weights[p] * (b - a);
        }
        spanTranspose(r, quarter[g]);
    }
    for (int c = 0; c < 4; ++c) {
        if constexpr (N == 4)
            t[c] = quarter[0][c];
        else
            t[c] = __builtin_shufflevector(quarter[0][c], quarter[1][c], 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

// The nearest texel words of pixels i to i + N - 1 (all inside the span where `whole`).
template <int N>
TW_PX typename pw::Lanes<N>::I spanNearestWords(const QuadSpan& q, size_t i, bool whole) {
    if (whole && q.contiguous) return pw::loadWords<N>(q.row0 + q.columns[i], (1u << N) - 1);
    int32_t words[N];
    for (int j = 0; j < N; ++j) std::memcpy(&words[j], q.row0 + q.columns[spanPixel(q, i + size_t(j))], 4);
    typename pw::Lanes<N>::I v;
    std::memcpy(&v, words, sizeof v);
    return v;
}

// Pixels i to i + N - 1 of the span (those inside it), k the vertex colour over 255.
template <int N, bool Linear, bool AlphaTest, pw::Unorm8Blend K>
TW_PX void spanBlock(const QuadSpan& q, const typename pw::Lanes<N>::F (&k)[4], size_t i) {
    using F = typename pw::Lanes<N>::F;
    using I = typename pw::Lanes<N>::I;
    const bool whole = i + N <= q.count;
    unsigned kept = whole ? (1u << N) - 1 : (1u << (q.count - i)) - 1;
    F colour[4];
    if constexpr (Linear) {
        spanLinearTexels<N>(q, i, colour);
    } else {
        const I words = spanNearestWords<N>(q, i, whole);
        for (int c = 0; c < 4; ++c) colour[c] = pw::toFloat((words >> (8 * pw::channelByte(q.swap, c))) & 0xFF);
    }
    for (int c = 0; c < 4; ++c) colour[c] = colour[c] * k[c];
    if constexpr (AlphaTest) {
        kept &= pw::laneBits(pw::saturate(colour[3]) > pw::splat<F>(q.alphaRef));
        if (!kept) return;
    }
    // The depth goes before the blend: a clear texel still writes it.
    if (q.depth) pw::storeFloats<N>(q.depth + i, pw::splat<F>(q.z), kept);
    uint8_t* out = q.out + 4 * i;
    const I dst = K == pw::Unorm8Blend::kNone ? I{} : pw::loadWords<N>(out, kept);
    pw::storeWords<N>(out, pw::unorm8Words<K>(q.write, colour, dst), kept);
}

template <int N, bool Linear, bool AlphaTest, pw::Unorm8Blend K>
TW_PX void spanLanes(const QuadSpan& span) {
    using F = typename pw::Lanes<N>::F;
    const QuadSpan q = span;  // a copy the stores to the target cannot alias: its fields stay in registers
    const F k[4] = {pw::splat<F>(q.k[0]), pw::splat<F>(q.k[1]), pw::splat<F>(q.k[2]), pw::splat<F>(q.k[3])};
    for (size_t i = 0; i < q.count; i += N) spanBlock<N, Linear, AlphaTest, K>(q, k, i);
}

// The spans four pixels at a time.
template <bool Linear, bool AlphaTest, pw::Unorm8Blend K>
void quadSpan(const QuadSpan& q) {
    spanLanes<4, Linear, AlphaTest, K>(q);
}

// A quad over a one-texel texture: quadSpan's colour is one value, found once, and each row is
// filled by pw::FlatUnorm8 with quadSpan's operations for each pixel: the straight-alpha blend is
// the write of a target blending by source alpha (alpha by one or by itself), the colour given in
// the target's byte order. Rows go eight pixels at a time where `wide`.
void solidQuad(Pass& pass, const QuadSpan& q, Float4 t, int blendMode, bool writeDepth, int32_t x0, int32_t y0,
               int32_t y1, bool wide) {
    const Float4 k = {q.k[0], q.k[1], q.k[2], q.k[3]};
    const Float4 src = clamp4(t * k);
    if (q.alphaRef >= 0.0f && src[3] <= q.alphaRef) return;
    // A clear source leaves the destination as it is; a premultiplied one only when every channel
    // is zero (its colour is added).
    const bool clear = blendMode == kPremultipliedAlpha
                           ? src[0] == 0.0f && src[1] == 0.0f && src[2] == 0.0f && src[3] == 0.0f
                           : blendMode != kReplace && src[3] == 0.0f;
    if (clear) {
        // Leaves the destination exactly as it is.
        if (writeDepth)
            for (int32_t y = y0; y < y1; ++y)
                std::fill_n(pass.depth->depth.begin() + ptrdiff_t(size_t(y) * size_t(pass.width) + size_t(x0)), q.count,
                            q.z);
        return;
    }
    pw::Unorm8Write w;  // red first is the target's byte order here
    if (blendMode == kPremultipliedAlpha) {
        w.blend = true;
        w.colourSrc = w.alphaSrc = WGPUBlendFactor_One;
        w.colourDst = w.alphaDst = WGPUBlendFactor_OneMinusSrcAlpha;
    } else if (blendMode != kReplace) {
        w.blend = true;
        w.colourSrc = WGPUBlendFactor_SrcAlpha;
        w.colourDst = WGPUBlendFactor_OneMinusSrcAlpha;
        w.alphaSrc = q.alphaOne ? WGPUBlendFactor_One : WGPUBlendFactor_SrcAlpha;
        w.alphaDst = WGPUBlendFactor_OneMinusSrcAlpha;
    }
    const float colour[4] = {src[0], src[1], src[2], src[3]};
    const pw::FlatUnorm8 flat = pw::flatUnorm8(w, colour);
    uint8_t* target = pass.colours[0].texture->colour.data();
    for (int32_t y = y0; y < y1; ++y) {
        const size_t rowIndex = size_t(y) * size_t(pass.width) + size_t(x0);
        if (writeDepth) std::fill_n(pass.depth->depth.begin() + ptrdiff_t(rowIndex), q.count, q.z);
        pw::writeFlatRunBest(flat, target + rowIndex * 4, q.count, wide);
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

// The premultiplied blend with a white vertex colour in whole numbers: each channel is
// t + d·(255 − a) / 255 in units of 1/255, so its rounding is t plus the rounded second term
// (never halfway, as above), at most 255 (the clamp).

template <bool Swap, bool Premul>
void whiteAlphaTail(const QuadSpan& q, size_t i);

// Pixels i.. of a white straight-alpha span (premultiplied where Premul), two at a time.
template <bool Swap, bool Premul>
void whiteAlphaFrom(const QuadSpan& q, size_t i) {
    uint8_t* out = q.out + i * 4;
    const uint32_t alphaOne = q.alphaOne ? 1 : 0;
#ifdef __SSE2__
    if constexpr (Premul) {
        const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
        for (; i + 1 < q.count; i += 2, out += 8) {
            uint32_t w0, w1;
            std::memcpy(&w0, q.row0 + q.columns[i], 4);
            std::memcpy(&w1, q.row0 + q.columns[i + 1], 4);
            if ((w0 | w1) == 0) continue;
            __m128i t16 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(uint64_t(w0) | uint64_t(w1) << 32)), zero);
            if constexpr (Swap) t16 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t16, 0xC6), 0xC6);
            const __m128i t = _mm_packus_epi16(t16, t16);
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t16, 0xFF), 0xFF);
            const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
            __m128i x = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(c255, a)), c128);
            x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_adds_epu8(_mm_packus_epi16(x, x), t));
        }
        whiteAlphaTail<Swap, Premul>(q, i);
        return;
    }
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
    whiteAlphaTail<Swap, Premul>(q, i);
}

// Pixels i.. of a white straight-alpha span, one at a time; inlined into each kernel so that it
// is compiled with that kernel's instructions.
template <bool Swap, bool Premul>
__attribute__((always_inline)) inline void whiteAlphaTail(const QuadSpan& q, size_t i) {
    uint8_t* out = q.out + i * 4;
    const uint32_t alphaOne = q.alphaOne ? 1 : 0;
    for (; i < q.count; ++i, out += 4) {
        uint32_t w;
        std::memcpy(&w, q.row0 + q.columns[i], 4);
        uint32_t a = w >> 24;
        if (Premul ? w == 0 : a == 0) continue;
        uint32_t t0 = Swap ? (w >> 16) & 255u : w & 255u, t1 = (w >> 8) & 255u, t2 = Swap ? w & 255u : (w >> 16) & 255u;
        uint32_t d;
        std::memcpy(&d, out, 4);
        uint32_t na = 255u - a;
        if constexpr (Premul) {
            const uint32_t r0 = std::min(255u, t0 + div255((d & 255u) * na));
            const uint32_t r1 = std::min(255u, t1 + div255(((d >> 8) & 255u) * na));
            const uint32_t r2 = std::min(255u, t2 + div255(((d >> 16) & 255u) * na));
            const uint32_t r3 = std::min(255u, a + div255((d >> 24) * na));
            const uint32_t result = r0 | r1 << 8 | r2 << 16 | r3 << 24;
            std::memcpy(out, &result, 4);
            continue;
        }
        uint32_t r0 = div255(t0 * a + (d & 255u) * na);
        uint32_t r1 = div255(t1 * a + ((d >> 8) & 255u) * na);
        uint32_t r2 = div255(t2 * a + ((d >> 16) & 255u) * na);
        uint32_t r3 = div255((alphaOne ? 255u : a) * a + (d >> 24) * na);
        uint32_t result = r0 | r1 << 8 | r2 << 16 | r3 << 24;
        std::memcpy(out, &result, 4);
    }
}

template <bool Swap, bool Premul>
void whiteAlphaSpan(const QuadSpan& q) {
    if (q.depth) std::fill(q.depth, q.depth + q.count, q.z);  // no fragment is discarded here
    whiteAlphaFrom<Swap, Premul>(q, 0);
}

// A white quad without blending writes its texels as they are: t · (1/255) · 255 + 0.5 truncates
// back to t for every byte, so quadSpan<false, false, kReplace, Swap> comes to a copy.
template <bool Swap>
void whiteReplaceSpan(const QuadSpan& q) {
    if (q.depth) std::fill(q.depth, q.depth + q.count, q.z);
    if (!Swap && q.contiguous) {
        std::memmove(q.out, q.row0 + q.columns[0], q.count * 4);
        return;
    }
    const uint8_t* const row = q.row0;
    const int32_t* const columns = q.columns;
    uint8_t* const out = q.out;
    for (size_t i = 0, n = q.count; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, row + columns[i], 4);
        if constexpr (Swap) w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
        std::memcpy(out + i * 4, &w, 4);
    }
}

#ifdef TW_WIDE_KERNELS
#define TW_WIDE __attribute__((target("avx2"), always_inline)) inline

// whiteAlphaFrom's arithmetic on four pixels in 16-bit lanes.
TW_WIDE __m256i whiteBlend16(__m256i t, __m256i d, __m256i alphaLanes) {
    const __m256i c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128);
    __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(t, 0xFF), 0xFF);
    t = _mm256_or_si256(t, alphaLanes);
    __m256i x =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(t, a), _mm256_mullo_epi16(d, _mm256_sub_epi16(c255, a))), c128);
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// The premultiplied blend's second term, d·(255 − a) / 255 rounded, of four pixels in 16-bit lanes.
TW_WIDE __m256i whitePremul16(__m256i t, __m256i d) {
    const __m256i c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128);
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(t, 0xFF), 0xFF);
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(c255, a)), c128);
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// The premultiplied blend of eight texels over eight destination pixels: t + d·(255 − a) / 255.
TW_WIDE __m256i whitePremulOver(__m256i t, __m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = whitePremul16(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = whitePremul16(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(d, zero));
    return _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), t);
}

// What whiteAlphaRowWide keeps in registers over a quad's rows.
struct WhiteAlphaConstants {
    __m256i alphaLanes, alphaBytes, swapBytes, lanes;
    __m256 z;
};

TW_WIDE WhiteAlphaConstants whiteAlphaConstants(const QuadSpan& q) {
    return {q.alphaOne ? _mm256_set1_epi64x(int64_t(0x00FF000000000000)) : _mm256_setzero_si256(),
            _mm256_set1_epi32(int32_t(0xFF000000u)),
            _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11,
                             14, 13, 12, 15),
            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(q.z)};
}

// The same arithmetic as whiteAlphaFrom, eight pixels per step in the 16-bit lanes of AVX2; the
// last few pixels through masked loads and stores. Groups of wholly clear texels leave the
// destination as it is and wholly opaque ones give the texel itself (t·255 / 255 is t), so both
// skip the arithmetic. Premultiplied (Premul), only wholly zero texels leave the destination.
template <bool Swap, bool Premul>
TW_WIDE void whiteAlphaRowWide(const QuadSpan& q, const WhiteAlphaConstants& c) {
    const __m256i zero = _mm256_setzero_si256();
    const uint8_t* texels = q.row0 + q.columns[0];  // contiguous: the first texel of the span
    for (size_t i = 0; i < q.count; i += 8) {
        uint8_t* out = q.out + i * 4;
        const bool whole = i + 8 <= q.count;
        const __m256i mask =
            whole ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(q.count - i)), c.lanes);
        if (q.depth) {
            if (whole)
                _mm256_storeu_ps(q.depth + i, c.z);
            else
                _mm256_maskstore_ps(q.depth + i, mask, c.z);
        }
        __m256i t;
        if (q.contiguous) {
            t = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i * 4))
                      : _mm256_maskload_epi32(reinterpret_cast<const int*>(texels + i * 4), mask);
        } else {
            const __m256i offsets = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.columns + i))
                                          : _mm256_maskload_epi32(q.columns + i, mask);
            t = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(q.row0), offsets, mask, 1);
        }
        if (Premul ? _mm256_testz_si256(t, t) : _mm256_testz_si256(t, c.alphaBytes)) continue;
        if constexpr (Swap) t = _mm256_shuffle_epi8(t, c.swapBytes);
        __m256i result = t;
        if (!_mm256_testc_si256(t, c.alphaBytes)) {
            const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                    : _mm256_maskload_epi32(reinterpret_cast<const int*>(out), mask);
            // Unpacking and packing within 128-bit halves undo each other: pixels keep their places.
            if constexpr (Premul) {
                result = whitePremulOver(t, d);
            } else {
                __m256i lo = whiteBlend16(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(d, zero), c.alphaLanes);
                __m256i hi = whiteBlend16(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(d, zero), c.alphaLanes);
                result = _mm256_packus_epi16(lo, hi);
            }
        }
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
        else
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out), mask, result);
    }
}

template <bool Swap, bool Premul>
__attribute__((target("avx2"))) void whiteAlphaSpanWide(const QuadSpan& q) {
    whiteAlphaRowWide<Swap, Premul>(q, whiteAlphaConstants(q));
    _mm256_zeroupper();
}

// whiteAlphaSpanWide over `rowCount` rows from q's on: row r reads the texels at
// texels + rows[r] · rowBytes and writes `pitch` pixels below row r - 1.
template <bool Swap, bool Premul>
__attribute__((target("avx2"))) void whiteAlphaRowsWide(QuadSpan q, const uint8_t* texels, const int32_t* rows,
                                                        size_t rowBytes, size_t rowCount, size_t pitch) {
    const WhiteAlphaConstants c = whiteAlphaConstants(q);
    for (size_t r = 0; r < rowCount; ++r, q.out += pitch * 4) {
        q.row0 = texels + size_t(rows[r]) * rowBytes;
        whiteAlphaRowWide<Swap, Premul>(q, c);
        if (q.depth) q.depth += pitch;
    }
    _mm256_zeroupper();
}

// `count` pixels from `out` on, their texels side by side from `source` on.
template <bool Swap, bool Premul>
TW_WIDE void whiteAlphaPart(QuadSpan& part, const WhiteAlphaConstants& c, const uint8_t* source, size_t count,
                            uint8_t* out) {
    part.row0 = source;
    part.count = count;
    part.out = out;
    whiteAlphaRowWide<Swap, Premul>(part, c);
}

// whiteAlphaRowWide's premultiplied blend of one texel over `count` pixels from `out` on: the
// texel's tests made once, no texels read.
template <bool Swap>
TW_WIDE void premultipliedSame(const WhiteAlphaConstants& c, uint32_t texel, size_t count, uint8_t* out) {
    __m256i t = _mm256_set1_epi32(int32_t(texel));
    if (_mm256_testz_si256(t, t)) return;  // adds nothing
    if constexpr (Swap) t = _mm256_shuffle_epi8(t, c.swapBytes);
    const bool opaque = _mm256_testc_si256(t, c.alphaBytes);
    for (size_t i = 0; i < count; i += 8) {
        uint8_t* at = out + i * 4;
        const bool whole = i + 8 <= count;
        const __m256i mask =
            whole ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(count - i)), c.lanes);
        __m256i result = t;
        if (!opaque) {
            const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                                    : _mm256_maskload_epi32(reinterpret_cast<const int*>(at), mask);
            result = whitePremulOver(t, d);
        }
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), result);
        else
            _mm256_maskstore_epi32(reinterpret_cast<int*>(at), mask, result);
    }
}

// whiteAlphaRowsWide under the premultiplied blend over a texture whose runs of one texel are
// known: a run's pixels blend that texel, the others read theirs from the runs' packed copy, and
// the texture itself is not read. The same arithmetic on the same texels gives the same bytes.
// Contiguous spans without depth.
template <bool Swap>
__attribute__((target("avx2"))) void premultipliedRowsFromRuns(QuadSpan q, const int32_t* rows, size_t rowCount,
                                                               size_t pitch, const TexelRuns& known) {
    const WhiteAlphaConstants c = whiteAlphaConstants(q);
    const size_t first = size_t(q.columns[0]) / 4, last = first + q.count;
    // Each part's texels start at its row pointer. The spans are contiguous, so the row kernel reads
    // only the first column; eight of them keep its first step's load of columns, which the compiler
    // cannot tell is never made, inside the array.
    const int32_t columns[8] = {};
    QuadSpan part = q;
    part.columns = columns;
    uint64_t fromRuns = 0;
    for (size_t r = 0; r < rowCount; ++r) {
        uint8_t* const out = q.out + r * pitch * 4;
        const size_t row = size_t(rows[r]) / 4;  // rows[] holds texel rows times four
        const TexelRuns::Run* run = known.runs.data() + known.rowFirst[row];
        const TexelRuns::Run* const end = known.runs.data() + known.rowFirst[row + 1];
        run = std::partition_point(run, end, [&](const TexelRuns::Run& x) { return x.end <= first; });
        // The texels in no run of this row, side by side: column x before run k is others[k.before
        // - (k.first - x)], and one past the row's last run others[rowEnd - (width - x)]. A span
        // may end before the next run.
        const uint32_t* const others = known.others.data() + known.othersFirst[row];
        const uint32_t* const othersEnd = known.others.data() + known.othersFirst[row + 1];
        size_t x = first;
        for (; run != end && run->first < last; ++run) {
            if (run->first > x)
                whiteAlphaPart<Swap, true>(part, c,
                                           reinterpret_cast<const uint8_t*>(others + run->before - (run->first - x)),
                                           run->first - x, out + (x - first) * 4);
            x = std::max<size_t>(x, run->first);
            const size_t to = std::min<size_t>(run->end, last);
            premultipliedSame<Swap>(c, run->texel, to - x, out + (x - first) * 4);
            fromRuns += to - x;
            x = to;
        }
        if (x < last) {
            const uint32_t* from = run != end ? others + run->before - (run->first - x) : othersEnd - (known.width - x);
            whiteAlphaPart<Swap, true>(part, c, reinterpret_cast<const uint8_t*>(from), last - x,
                                       out + (x - first) * 4);
        }
    }
    countRunPixels(fromRuns);
    _mm256_zeroupper();
}

// whiteReplaceSpan, eight texels a step, gathered where they do not lie side by side.
template <bool Swap>
__attribute__((target("avx2"))) void whiteReplaceSpanWide(const QuadSpan& q) {
    if (!Swap && q.contiguous) {
        whiteReplaceSpan<false>(q);
        return;
    }
    const __m256i swapBytes = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                               4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 z = _mm256_set1_ps(q.z);
    const uint8_t* texels = q.row0 + q.columns[0];  // contiguous: the first texel of the span
    for (size_t i = 0; i < q.count; i += 8) {
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(std::min<size_t>(8, q.count - i))), lanes);
        if (q.depth) _mm256_maskstore_ps(q.depth + i, mask, z);
        __m256i t;
        if (q.contiguous) {
            t = _mm256_maskload_epi32(reinterpret_cast<const int*>(texels + i * 4), mask);
        } else {
            const __m256i offsets = _mm256_maskload_epi32(q.columns + i, mask);
            t = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(q.row0), offsets,
                                            mask, 1);
        }
        if constexpr (Swap) t = _mm256_shuffle_epi8(t, swapBytes);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(q.out + i * 4), mask, t);
    }
    _mm256_zeroupper();
}

// blendRows, two texels per step; the same operations on each channel.
template <bool Swap>
__attribute__((target("avx2"))) void blendRowsWide(const uint8_t* row0, const uint8_t* row1, float wy, int32_t first,
                                                   int32_t last, float* out) {
    const __m128i swapBytes = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256 w = _mm256_set1_ps(wy);
    int32_t x = first;
    for (; x + 1 <= last; x += 2) {
        __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + x * 4));
        __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + x * 4));
        if constexpr (Swap) {
            a = _mm_shuffle_epi8(a, swapBytes);
            b = _mm_shuffle_epi8(b, swapBytes);
        }
        __m256 top = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(a)), bottom = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b));
        _mm256_storeu_ps(out + size_t(x) * 4, _mm256_add_ps(top, _mm256_mul_ps(w, _mm256_sub_ps(bottom, top))));
    }
    if (x <= last) blendRows<Swap>(row0, row1, wy, x, x, out);
}

// A bilinear quad whose pixels step one texel across: pixel i samples texels start + i and
// start + i + 1 (before addressing). The texel rows the quad reads are turned into floats once,
// laid out by that unaddressed index (slot s holds what addressing reads for texel start + s), so
// the samples of a row are a sliding window over two of them.
struct UnitStepRows {
    const float* cache;  // converted rows, `stride` floats apart, from texel row `firstRow` on
    size_t stride;
    int32_t firstRow;
    const int32_t* rows;  // texel row pairs times four, a pair per pixel row
    const float* rowWeights;
    size_t rowCount, pitch;
    const float* weightPairs;  // per pixel pair, the first pixel's weight four times, then the second's
};

// The slots of a unit-step row: every pixel's two and those of the step past the last pixel.
inline size_t unitStepSlots(size_t count) { return (count + 3) / 4 * 4 + 2; }

// Whether the tint keeps src = t · k within [0, 1]. With weights within [0, 1] (never NaN) the
// bilinear value t lies within [0, 255] but for a rounding of at most one ulp above 255, and
// (255 + 2^-16) · (1/255) still rounds to 1 at most. Then the span's clamps of src change
// nothing, and src · factor + dst · (1 − a) lies within [0, 1] but for a few ulps above 1, where
// the conversion to whole numbers gives 255 as the clamped value does.
bool tintWithinRange(const float k[4]) {
    for (int c = 0; c < 4; ++c)
        if (!(k[c] >= 0.0f && k[c] <= 1.0f / 255.0f)) return false;
    return true;
}

TW_WIDE __m128 texelFloats(const uint8_t* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(w)));
}

TW_WIDE __m256 texelPairFloats(const uint8_t* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Texel rows firstRow to firstRow + rowCount - 1 (their bytes in the texture's order) as floats,
// `stride` floats apart, in unitStepSlots(count) slots from texel `start` on, addressed with
// `mode` across a texture `width` texels wide. Slots past texel `width` are left as they are: only
// pixels past the span read them.
__attribute__((target("avx2"))) void unitStepRows(const uint8_t* texels, int32_t firstRow, int32_t rowCount,
                                                  int32_t start, size_t count, int32_t width, WGPUAddressMode mode,
                                                  float* out, size_t stride) {
    const int32_t end = start + int32_t(unitStepSlots(count));  // one past the last slot
    const int32_t lo = std::max(start, 0), hi = std::min(end, width);
    const int32_t before = address(mode, -1, width), after = address(mode, width, width);
    for (int32_t r = 0; r < rowCount; ++r, out += stride) {
        const uint8_t* row = texels + size_t(firstRow + r) * size_t(width) * 4;
        int32_t x = lo;
        for (; x + 4 <= hi; x += 4) {
            _mm256_storeu_ps(out + 4 * (x - start), texelPairFloats(row + 4 * x));
            _mm256_storeu_ps(out + 4 * (x - start) + 8, texelPairFloats(row + 4 * x + 8));
        }
        if (x + 2 <= hi) {
            _mm256_storeu_ps(out + 4 * (x - start), texelPairFloats(row + 4 * x));
            x += 2;
        }
        if (x < hi) _mm_storeu_ps(out + 4 * (x - start), texelFloats(row + 4 * x));
        if (start < 0) _mm_storeu_ps(out, texelFloats(row + 4 * before));
        if (end > width) _mm_storeu_ps(out + 4 * (width - start), texelFloats(row + 4 * after));
    }
    _mm256_zeroupper();
}

// Two pixels of a unit-step row from their samples and weights, and destination channels in
// `destination`: the span's operations (spanBlock, then the target's write for the factors Fs) in
// their order, less the clamps of the source that tintWithinRange makes idle.
template <pw::PixelFactors Fs>
TW_WIDE __m256i unitStepTwo(__m256 left, __m256 right, __m256 w, __m256i destination, __m256 k) {
    const __m256 src = _mm256_mul_ps(_mm256_add_ps(left, _mm256_mul_ps(w, _mm256_sub_ps(right, left))), k);
    return __m256i(pw::pixelPairRounded<Fs>(pw::F8(src), pw::I8(destination)));
}

TW_WIDE __m128i packFour(__m256i p01, __m256i p23) { return __m128i(pw::packPixelPairs(pw::I8(p01), pw::I8(p23))); }

// Two slots of the texel row pair blended by wy, as blendRows does.
TW_WIDE __m256 blendSlots(const float* top, const float* bottom, __m256 wy) {
    const __m256 t = _mm256_loadu_ps(top);
    return _mm256_add_ps(t, _mm256_mul_ps(wy, _mm256_sub_ps(_mm256_loadu_ps(bottom), t)));
}

// The bilinear span over every row of a unit-step quad blending by the factors Fs, with the clamps
// tintWithinRange makes idle left out: the same bytes. Each step blends slots i + 2 to i + 5 of the
// row pair and reuses the last step's slots i and i + 1. Every channel is computed alone, so the
// rows stay in the texture's byte order and the destination's bytes are put in that order and
// back (Swap).
template <bool Swap, pw::PixelFactors Fs>
__attribute__((target("avx2"))) void linearAlphaRowsWide(QuadSpan q, const UnitStepRows& u) {
    const __m128 k4 = Swap ? _mm_setr_ps(q.k[2], q.k[1], q.k[0], q.k[3]) : _mm_setr_ps(q.k[0], q.k[1], q.k[2], q.k[3]);
    const __m256 k = _mm256_set_m128(k4, k4);
    const __m128i swapBytes = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128 z = _mm_set1_ps(q.z);
    const size_t count = q.count, pitch = u.pitch, stride = u.stride, rowCount = u.rowCount;
    const float* const weights = u.weightPairs;
    const float* const cache = u.cache;
    const uint32_t* const rows = reinterpret_cast<const uint32_t*>(u.rows);  // never negative
    const uint32_t firstRow = uint32_t(u.firstRow);
    const float* const rowWeights = u.rowWeights;
    uint8_t* outRow = q.out;
    float* depthRow = q.depth;
    for (size_t r = 0; r < rowCount; ++r, outRow += pitch * 4) {
        const float* top = cache + size_t((rows[2 * r] >> 2) - firstRow) * stride;
        const float* bottom = cache + size_t((rows[2 * r + 1] >> 2) - firstRow) * stride;
        const __m256 wy = _mm256_set1_ps(rowWeights[r]);
        __m256 l01 = blendSlots(top, bottom, wy);
        // Four pixels from `out` (whose bytes are `d`) from slot i on.
        auto four = [&](size_t i, __m128i d) __attribute__((target("avx2"))) {
            const __m256 l23 = blendSlots(top + 4 * i + 8, bottom + 4 * i + 8, wy);
            const __m256 l45 = blendSlots(top + 4 * i + 16, bottom + 4 * i + 16, wy);
            if constexpr (Swap) d = _mm_shuffle_epi8(d, swapBytes);
            const __m256i p01 = unitStepTwo<Fs>(l01, _mm256_permute2f128_ps(l01, l23, 0x21),
                                                _mm256_loadu_ps(weights + 4 * i), _mm256_cvtepu8_epi32(d), k);
            const __m256i p23 =
                unitStepTwo<Fs>(l23, _mm256_permute2f128_ps(l23, l45, 0x21), _mm256_loadu_ps(weights + 4 * i + 8),
                                _mm256_cvtepu8_epi32(_mm_srli_si128(d, 8)), k);
            l01 = l45;
            __m128i pixels = packFour(p01, p23);
            if constexpr (Swap) pixels = _mm_shuffle_epi8(pixels, swapBytes);
            return pixels;
        };
        uint8_t* out = outRow;
        size_t i = 0;
        for (; i + 4 <= count; i += 4, out += 16) {
            const __m128i pixels = four(i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
            if (depthRow) _mm_storeu_ps(depthRow + i, z);
        }
        if (i < count) {
            // One to three pixels left: masked, the rest of the step's results are dropped.
            const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(int32_t(count - i)), lanes);
            __m128i d = _mm_maskload_epi32(reinterpret_cast<const int*>(out), mask);
            __m128i pixels;
            if (count - i > 2) {
                pixels = four(i, d);
            } else {
                // One or two: a single pair, packed twice over.
                if constexpr (Swap) d = _mm_shuffle_epi8(d, swapBytes);
                const __m256 l23 = blendSlots(top + 4 * i + 8, bottom + 4 * i + 8, wy);
                const __m256i p01 = unitStepTwo<Fs>(l01, _mm256_permute2f128_ps(l01, l23, 0x21),
                                                    _mm256_loadu_ps(weights + 4 * i), _mm256_cvtepu8_epi32(d), k);
                pixels = packFour(p01, p01);
                if constexpr (Swap) pixels = _mm_shuffle_epi8(pixels, swapBytes);
            }
            _mm_maskstore_epi32(reinterpret_cast<int*>(out), mask, pixels);
            if (depthRow) _mm_maskstore_ps(depthRow + i, mask, z);
        }
        if (depthRow) depthRow += pitch;
    }
    _mm256_zeroupper();
}

// Per pixel pair, the two weights each four times over, as linearAlphaRowsWide reads them; for
// `count` pixels and the step past them that the kernel computes.
__attribute__((target("avx2"))) void pairWeights(const float* weights, size_t count, float* pairs) {
    const __m256i first = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), second = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    for (size_t i = 0; i < count; i += 4) {
        const __m256 w = _mm256_castps128_ps256(_mm_loadu_ps(weights + i));
        _mm256_storeu_ps(pairs + 4 * i, _mm256_permutevar8x32_ps(w, first));
        _mm256_storeu_ps(pairs + 4 * i + 8, _mm256_permutevar8x32_ps(w, second));
    }
    _mm256_zeroupper();
}

// The texel rows of one small texture as unit-step rows from texel -1 on, converted as quads
// first read them and kept by each thread for the rest of the pass: quads of one texture drawn
// at any position read the same slots.
struct ConvertedTexture {
    static constexpr size_t kMostSlots = 20480;  // 320 KiB; larger textures convert what each quad reads
    uint64_t pass = 0;  // rasterPassSerial() of the rows kept
    const uint8_t* texels = nullptr;
    int32_t width = 0, height = 0;
    WGPUAddressMode mode = WGPUAddressMode_Repeat;
    std::vector<float> slots;        // `stride` floats a row
    std::vector<uint8_t> converted;  // per row
    int32_t convertedRows = 0;
    size_t stride = 0;

    // Slots -1 to width + 4 of every texel row: a unit-step quad from texel start ≥ -1 with
    // start + count ≤ width reads slots up to start + unitStepSlots(count) - 1 ≤ width + 4.
    static size_t strideFor(int32_t width) { return (size_t(width) + 6) * 4; }

    // Rows first to last, converted; kept ones as they are.
    const float* rows(const uint8_t* t, int32_t w, int32_t h, WGPUAddressMode m, int32_t first, int32_t last) {
        const uint64_t now = rasterPassSerial();
        if (pass != now || texels != t || width != w || height != h || mode != m) {
            pass = now, texels = t, width = w, height = h, mode = m;
            stride = strideFor(w);
            if (slots.size() < stride * size_t(h)) slots.resize(stride * size_t(h));
            converted.assign(size_t(h), 0);
            convertedRows = 0;
        }
        for (int32_t r = first; r <= last && convertedRows < h; ++r) {
            if (converted[size_t(r)]) continue;
            // From texel -1 across the whole row: unitStepSlots(width + 1) ≤ width + 6 slots.
            unitStepRows(t, r, 1, -1, size_t(w) + 1, w, m, slots.data() + size_t(r) * stride, stride);
            converted[size_t(r)] = 1;
            ++convertedRows;
        }
        return slots.data();
    }
};

// The spans eight pixels at a time.
template <bool Linear, bool AlphaTest, pw::Unorm8Blend K>
__attribute__((target("avx2"))) void spanWide(const QuadSpan& q) {
    spanLanes<8, Linear, AlphaTest, K>(q);
    _mm256_zeroupper();
}

// floorToInt of eight whole numbers: its limits, NaN to the low one.
TW_WIDE __m256i wholeToInt(__m256 whole) {
    // max_ps gives its second operand for NaN, which floorToInt also takes to the low limit.
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(whole, _mm256_set1_ps(-1e9f)), _mm256_set1_ps(1e9f)));
}

// address(Repeat, i, n) of four indices, exactly: the quotient from a double product, then the
// remainder brought into [0, n).
TW_WIDE __m128i repeat4(__m128i i, int32_t n) {
    const __m256d d = _mm256_cvtepi32_pd(i), size = _mm256_set1_pd(double(n)), zero = _mm256_setzero_pd();
    const __m256d q = _mm256_floor_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / double(n))));
    __m256d r = _mm256_sub_pd(d, _mm256_mul_pd(q, size));  // exact: |q·n| stays near |i| < 2^31
    r = _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_LT_OQ), size));
    r = _mm256_sub_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, size, _CMP_GE_OQ), size));
    return _mm256_cvttpd_epi32(r);
}

// address(mode, i, n) · 4 of eight indices, for clamp-to-edge and repeat.
TW_WIDE __m256i address8(__m256i i, int32_t n, bool repeat) {
    if (repeat) {
        i = _mm256_set_m128i(repeat4(_mm256_extracti128_si256(i, 1), n), repeat4(_mm256_castsi256_si128(i), n));
    } else {
        i = _mm256_max_epi32(_mm256_min_epi32(i, _mm256_set1_epi32(n - 1)), _mm256_setzero_si256());
    }
    return _mm256_slli_epi32(i, 2);
}

// axisSamples for clamp-to-edge and repeat addressing, eight pixels at a time, the last eight
// running past `count` (the arrays hold sampleSlots(count) pixels' worth); linear samples are
// described in `range`.
__attribute__((target("avx2"))) void axisSamplesWide(float origin, float step, int32_t first, size_t count, int32_t n,
                                                     bool repeat, bool linear, int32_t* index4, float* weights,
                                                     SampleRange& range) {
    const __m256 o = _mm256_set1_ps(origin), d = _mm256_set1_ps(step), size = _mm256_set1_ps(float(n));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    if (!linear) {
        for (size_t i = 0; i < count; i += 8) {
            __m256 x = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(first + int32_t(i)), lanes));
            __m256 u = _mm256_add_ps(o, _mm256_mul_ps(x, d));
            __m256i ix = wholeToInt(_mm256_floor_ps(_mm256_mul_ps(u, size)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(index4 + i), address8(ix, n, repeat));
        }
        _mm256_zeroupper();
        return;
    }
    __m256i expected = lanes, differ = _mm256_setzero_si256();
    __m256i least = _mm256_set1_epi32(INT32_MAX), most = _mm256_set1_epi32(INT32_MIN);
    __m256 ordered = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (size_t i = 0; i < count; i += 8) {
        __m256 x = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(first + int32_t(i)), lanes));
        __m256 u = _mm256_add_ps(o, _mm256_mul_ps(x, d));
        __m256 f = _mm256_sub_ps(_mm256_mul_ps(u, size), half), b = _mm256_floor_ps(f);
        __m256i ix = wholeToInt(b);
        if (i == 0) {
            range.start = _mm256_cvtsi256_si32(ix);
            expected = _mm256_add_epi32(expected, _mm256_set1_epi32(range.start));
        }
        const __m256i inSpan = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(count - i)), lanes);
        differ = _mm256_or_si256(differ, _mm256_and_si256(_mm256_xor_si256(ix, expected), inSpan));
        expected = _mm256_add_epi32(expected, _mm256_set1_epi32(8));
        __m256i c0 = address8(ix, n, repeat);
        __m256i c1 = address8(_mm256_add_epi32(ix, _mm256_set1_epi32(1)), n, repeat);
        least = _mm256_min_epi32(least, _mm256_blendv_epi8(least, _mm256_min_epi32(c0, c1), inSpan));
        most = _mm256_max_epi32(most, _mm256_blendv_epi8(most, _mm256_max_epi32(c0, c1), inSpan));
        const __m256 w = _mm256_sub_ps(f, b);
        ordered = _mm256_and_ps(ordered, _mm256_or_ps(_mm256_cmp_ps(w, w, _CMP_ORD_Q), _mm256_castsi256_ps(
                                                                                           _mm256_xor_si256(inSpan, _mm256_set1_epi32(-1)))));
        _mm256_storeu_ps(weights + i, w);
        // Interleave: index4[2i] is the first texel, index4[2i + 1] the second.
        __m256i lo = _mm256_unpacklo_epi32(c0, c1), hi = _mm256_unpackhi_epi32(c0, c1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(index4 + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(index4 + 2 * i + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    if (count > 0) {
        range.unit = _mm256_testz_si256(differ, differ);
        range.weightsKnown = _mm256_movemask_ps(ordered) == 0xFF;
        alignas(32) int32_t lo[8], hi[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lo), least);
        _mm256_store_si256(reinterpret_cast<__m256i*>(hi), most);
        range.least = *std::min_element(lo, lo + 8);
        range.most = *std::max_element(hi, hi + 8);
        range.found = true;
    }
    _mm256_zeroupper();
}
#undef TW_WIDE
#endif

// Where pixels first.. sample one axis of a quad: the coordinate at pixel p is origin + p · step.
// Nearest: index4[i] is four times the texel index. Linear: index4[2i] and index4[2i + 1] are the
// two texels (times four) and weights[i] the second one's weight. Pixels from `from` on.
void axisSamples(float origin, float step, int32_t first, size_t from, size_t count, int32_t n, WGPUAddressMode mode,
                 bool linear, int32_t* index4, float* weights) {
    for (size_t i = from; i < count; ++i) {
        float u = origin + float(first + int32_t(i)) * step;
        if (!linear) {
            index4[i] = address(mode, floorToInt(u * float(n)), n) * 4;
        } else {
            float f = u * float(n) - 0.5f, b = std::floor(f);
            int32_t ix = floorToInt(b);
            index4[2 * i] = address(mode, ix, n) * 4;
            index4[2 * i + 1] = address(mode, ix + 1, n) * 4;
            weights[i] = f - b;
        }
    }
}

// axisSamples through the wide kernel where it can. index4 and weights hold sampleSlots(count)
// pixels' worth.
SampleRange findSamples(bool wide, float origin, float step, int32_t first, size_t count, int32_t n,
                        WGPUAddressMode mode, bool linear, int32_t* index4, float* weights) {
    SampleRange range;
#ifdef TW_WIDE_KERNELS
    if (wide && (mode == WGPUAddressMode_ClampToEdge || mode == WGPUAddressMode_Repeat)) {
        axisSamplesWide(origin, step, first, count, n, mode == WGPUAddressMode_Repeat, linear, index4, weights, range);
        return range;
    }
#else
    (void)wide;
#endif
    axisSamples(origin, step, first, 0, count, n, mode, linear, index4, weights);
    return range;
}

// Whether columns[i] == columns[0] + 4·i for every pixel i < count.
bool sideBySide(const int32_t* columns, size_t count) {
    const int32_t c0 = columns[0];
    int32_t differ = 0;
    size_t i = 0;
#ifdef __SSE2__
    __m128i expected = _mm_add_epi32(_mm_set1_epi32(c0), _mm_setr_epi32(0, 4, 8, 12)), any = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        any = _mm_or_si128(any, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i)), expected));
        expected = _mm_add_epi32(expected, _mm_set1_epi32(16));
    }
    differ = _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF;
#endif
    for (; i < count; ++i) differ |= columns[i] != c0 + int32_t(4 * i);
    return !differ;
}

template <bool Linear, bool AlphaTest, pw::Unorm8Blend K>
QuadSpanFunction pickSpanWidth(bool wide) {
#ifdef TW_WIDE_KERNELS
    if (wide) return spanWide<Linear, AlphaTest, K>;
#else
    (void)wide;
#endif
    return quadSpan<Linear, AlphaTest, K>;
}

template <bool Linear, bool AlphaTest>
QuadSpanFunction pickSpanBlend(pw::Unorm8Blend kind, bool wide) {
    switch (kind) {
        case pw::Unorm8Blend::kNone: return pickSpanWidth<Linear, AlphaTest, pw::Unorm8Blend::kNone>(wide);
        case pw::Unorm8Blend::kOver: return pickSpanWidth<Linear, AlphaTest, pw::Unorm8Blend::kOver>(wide);
        case pw::Unorm8Blend::kChannelFree:
            return pickSpanWidth<Linear, AlphaTest, pw::Unorm8Blend::kChannelFree>(wide);
        default: return pickSpanWidth<Linear, AlphaTest, pw::Unorm8Blend::kGeneral>(wide);
    }
}

// The span for a quad's pipeline: eight pixels at a time where `wide` (AVX2), else four.
QuadSpanFunction pickQuadSpan(bool linear, bool alphaTest, pw::Unorm8Blend kind, bool wide) {
    if (linear) return alphaTest ? pickSpanBlend<true, true>(kind, wide) : pickSpanBlend<true, false>(kind, wide);
    return alphaTest ? pickSpanBlend<false, true>(kind, wide) : pickSpanBlend<false, false>(kind, wide);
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
    const Quad& q = pass.listsOf(prim).quads[prim.first];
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
    QuadSpan span;  // every field is set below (zeroing it cost more than a span of pixels)
    span.blended = nullptr;
    span.row0 = span.row1 = nullptr;
    span.wy = 0.0f;
    const bool bgra = target.info.bgra;
    // Vertex colour / 255 in destination byte order; a colour that is not finite counts as 0.
    float k[4];
    for (int c = 0; c < 4; ++c) k[c] = std::isfinite(q.colour[c]) ? q.colour[c] * (1.0f / 255.0f) : 0.0f;
    for (int c = 0; c < 4; ++c) span.k[c] = k[pw::channelByte(bgra, c)];
    span.alphaRef = s.alphaRef;
    span.alphaOne = ts.blendState.alpha.srcFactor == WGPUBlendFactor_One;
    // A blend treats the colour channels alike, each by its own factors and the constant's channel:
    // in destination byte order it gives each byte what it gives the channel there.
    const float constant[4] = {s.constant[pw::channelByte(bgra, 0)], s.constant[1], s.constant[pw::channelByte(bgra, 2)],
                               s.constant[3]};
    span.write = pw::unorm8WriteOf(ts.blend, ts.blendState, constant, false);
    span.z = pw::clampDepth(q.z, s.minDepth, s.maxDepth);
    const bool writeDepth = pass.depth && pass.depth->info.depth && p->hasDepthStencil &&
                            p->depthStencil.depthWriteEnabled && !pass.record->depthReadOnly;
    const bool swap = tex->info.bgra != target.info.bgra;
    span.swap = swap;
    const bool premultiplied = ts.blend && pw::unorm8Blend(span.write) == pw::Unorm8Blend::kPremultiplied;
    const int blendMode = !ts.blend          ? kReplace
                          : straightAlpha  ? kStraightAlpha
                          : premultiplied  ? kPremultipliedAlpha
                                           : kGeneralBlend;
    const bool general = ts.writeMask != WGPUColorWriteMask_All;
    const bool wide = wideKernels();
    QuadSpanFunction run = pickQuadSpan(linear, s.alphaRef >= 0.0f, pw::unorm8Blend(span.write), wide);
    // Tinted bilinear sprites, the common case, may take the unit-step rows below.
    const bool linearAlpha =
        wide && linear && s.alphaRef < 0.0f && (blendMode == kStraightAlpha || blendMode == kPremultipliedAlpha);
    bool white = q.colour[0] == 1.0f && q.colour[1] == 1.0f && q.colour[2] == 1.0f && q.colour[3] == 1.0f;
    if (white && !linear && s.alphaRef < 0.0f && blendMode == kReplace) {
        run = swap ? whiteReplaceSpan<true> : whiteReplaceSpan<false>;
#ifdef TW_WIDE_KERNELS
        if (wide) run = swap ? whiteReplaceSpanWide<true> : whiteReplaceSpanWide<false>;
#endif
    }
    if (white && !linear && s.alphaRef < 0.0f && blendMode == kStraightAlpha) {
        run = swap ? whiteAlphaSpan<true, false> : whiteAlphaSpan<false, false>;
#ifdef TW_WIDE_KERNELS
        if (wide) run = swap ? whiteAlphaSpanWide<true, false> : whiteAlphaSpanWide<false, false>;
#endif
    }
    if (white && !linear && s.alphaRef < 0.0f && blendMode == kPremultipliedAlpha) {
        run = swap ? whiteAlphaSpan<true, true> : whiteAlphaSpan<false, true>;
#ifdef TW_WIDE_KERNELS
        if (wide) run = swap ? whiteAlphaSpanWide<true, true> : whiteAlphaSpanWide<false, true>;
#endif
    }

    span.count = size_t(x1 - x0);
    if (tw == 1 && th == 1 && !linear && !general && blendMode != kGeneralBlend &&
        gSolidTriangles.load(std::memory_order_relaxed)) {
        solidQuad(pass, span, swap ? loadTexel4<true>(texels) : loadTexel4<false>(texels), blendMode, writeDepth,
                  x0, y0, y1, wide);
        return;
    }
    // A quad that reads one texel throughout (a fill from a single texel of an atlas) is filled as
    // a one-texel texture's quad is, with that texel: the one axisSamples finds for every pixel, as
    // origin + x · 0 is the origin (but for the sign of a zero, which the floor drops).
    if (!linear && q.dudx == 0.0f && q.dvdy == 0.0f && !general && blendMode != kGeneralBlend &&
        gSolidTriangles.load(std::memory_order_relaxed)) {
        const int32_t column = address(au, floorToInt(q.u0 * float(tw)), tw);
        const int32_t row = address(av, floorToInt(q.v0 * float(th)), th);
        const uint8_t* texel = texels + (size_t(row) * size_t(tw) + size_t(column)) * 4;
        solidQuad(pass, span, swap ? loadTexel4<true>(texel) : loadTexel4<false>(texel), blendMode, writeDepth, x0, y0,
                  y1, wide);
        return;
    }
    // Per-thread scratch space, kept between quads.
    struct Scratch {
        std::vector<int32_t> columns;  // byte offsets of texels within a row
        std::vector<float> weights;
        std::vector<int32_t> rows;  // texel rows times four
        std::vector<float> rowWeights;
        std::vector<float> blended;
        std::vector<float> weightPairs;
#ifdef TW_WIDE_KERNELS
        std::vector<float> rowCache;  // texel rows as floats for the unit-step kernel
        ConvertedTexture texture;     // or those of a small texture, kept for the pass
#endif
        std::vector<uint8_t> saved;  // destination row kept for a partial write mask
    };
    thread_local Scratch scratch;
    Scratch& sc = scratch;
    const size_t rowCount = size_t(y1 - y0);
    if (sc.columns.size() < sampleSlots(span.count) * 2) {
        sc.columns.resize(sampleSlots(span.count) * 2);
        sc.weights.resize(sampleSlots(span.count));
    }
    if (sc.rows.size() < sampleSlots(rowCount) * 2) {
        sc.rows.resize(sampleSlots(rowCount) * 2);
        sc.rowWeights.resize(sampleSlots(rowCount));
    }
    int32_t* const columns = sc.columns.data();
    const SampleRange across = findSamples(wide, q.u0, q.dudx, x0, span.count, tw, au, linear, columns, sc.weights.data());
    // Texel rows and their weights for every pixel row.
    const int32_t* const rows = sc.rows.data();
    const float* const rowWeights = sc.rowWeights.data();
    const SampleRange down =
        findSamples(wide, q.v0, q.dvdy, y0, rowCount, th, av, linear, sc.rows.data(), sc.rowWeights.data());
    span.columns = columns;
    span.weights = sc.weights.data();
    span.contiguous = !linear && sideBySide(columns, span.count);
    int32_t firstTexel = 0, lastTexel = 0;
    float* blended = nullptr;
    if (linear) {
        std::fill_n(columns + span.count * 2, kQuadSpanPadding * 2, columns[0]);
        std::fill_n(sc.weights.data() + span.count, kQuadSpanPadding, 0.0f);
        if (sc.blended.size() < size_t(tw) * 4) sc.blended.resize(size_t(tw) * 4);
        blended = sc.blended.data();
        int32_t least = across.least, most = across.most;
        if (!across.found) {
            least = most = columns[0];
            for (size_t i = 1; i < span.count * 2; ++i) {
                least = std::min(least, columns[i]);
                most = std::max(most, columns[i]);
            }
        }
        firstTexel = least / 4;
        lastTexel = most / 4;
        span.blended = blended;
    }
    using BlendRowsFunction = void (*)(const uint8_t*, const uint8_t*, float, int32_t, int32_t, float*);
    BlendRowsFunction blendRowPair = swap ? blendRows<true> : blendRows<false>;
#ifdef TW_WIDE_KERNELS
    if (wide) blendRowPair = swap ? blendRowsWide<true> : blendRowsWide<false>;
#endif
    const size_t rowBytes = size_t(tw);  // times the four in rows[]
    uint8_t* const colourData = target.texture->colour.data();
    float* const depthData = writeDepth ? pass.depth->depth.data() : nullptr;
    const size_t pitch = size_t(pass.width);
#ifdef TW_WIDE_KERNELS
    // Tinted bilinear sprites drawn a texel a pixel across (unscaled, at any position) take
    // their samples side by side, all rows in one call; the texel rows they read are converted
    // once where there are not many more of them than pixel rows.
    const int32_t start = across.start;
    if (!general && across.unit && start >= -1 && int64_t(start) + int64_t(span.count) <= tw && down.found &&
        down.weightsKnown && size_t(down.most - down.least) / 4 <= rowCount &&
        linearAlpha && tintWithinRange(span.k)) {
        const size_t slots = sampleSlots(span.count) * 4;
        const int32_t firstRow = down.least / 4, lastRow = down.most / 4, rowsRead = lastRow - firstRow + 1;
        if (sc.weightPairs.size() < slots) sc.weightPairs.resize(slots);
        pairWeights(span.weights, span.count, sc.weightPairs.data());
        UnitStepRows u{nullptr, 0, 0, rows, rowWeights, rowCount, pitch, sc.weightPairs.data()};
        if (ConvertedTexture::strideFor(tw) / 4 * size_t(th) <= ConvertedTexture::kMostSlots) {
            const float* converted = sc.texture.rows(texels, tw, th, au, firstRow, lastRow);
            u.cache = converted + 4 * (start + 1);  // slot 0 of a row is texel -1
            u.stride = ConvertedTexture::strideFor(tw);
        } else {
            const size_t stride = unitStepSlots(span.count) * 4;
            if (sc.rowCache.size() < size_t(rowsRead) * stride) sc.rowCache.resize(size_t(rowsRead) * stride);
            unitStepRows(texels, firstRow, rowsRead, start, span.count, tw, au, sc.rowCache.data(), stride);
            u.cache = sc.rowCache.data(), u.stride = stride, u.firstRow = firstRow;
        }
        const size_t first = size_t(y0) * pitch + size_t(x0);
        span.out = colourData + first * 4;
        span.depth = depthData ? depthData + first : nullptr;
        // Straight alpha takes alpha by one or by source alpha; premultiplied, colour and alpha by one.
        void (*rowsKernel)(QuadSpan, const UnitStepRows&) = swap ? linearAlphaRowsWide<true, pw::kOverByAlphaFactors>
                                                                 : linearAlphaRowsWide<false, pw::kOverByAlphaFactors>;
        if (blendMode == kPremultipliedAlpha)
            rowsKernel = swap ? linearAlphaRowsWide<true, pw::kPremultipliedFactors>
                              : linearAlphaRowsWide<false, pw::kPremultipliedFactors>;
        else if (span.alphaOne)
            rowsKernel =
                swap ? linearAlphaRowsWide<true, pw::kOverFactors> : linearAlphaRowsWide<false, pw::kOverFactors>;
        rowsKernel(span, u);
        return;
    }
    // White straight-alpha and premultiplied sprites draw all their rows in one call, their
    // constants kept.
    if (!general && (run == whiteAlphaSpanWide<true, false> || run == whiteAlphaSpanWide<false, false> ||
                     run == whiteAlphaSpanWide<true, true> || run == whiteAlphaSpanWide<false, true>)) {
        const size_t first = size_t(y0) * pitch + size_t(x0);
        span.out = colourData + first * 4;
        span.depth = depthData ? depthData + first : nullptr;
        const bool premul = blendMode == kPremultipliedAlpha;
        const TexelRuns* known = tex->colour.runs.get();
        if (premul && known && known->built && !known->runs.empty() && span.contiguous && !span.depth &&
            !known->stale.load(std::memory_order_relaxed) && gTexelRunsAllowed.load(std::memory_order_relaxed)) {
            auto fromRuns = swap ? premultipliedRowsFromRuns<true> : premultipliedRowsFromRuns<false>;
            fromRuns(span, rows, rowCount, pitch, *known);
            return;
        }
        auto rowsKernel = premul ? (swap ? whiteAlphaRowsWide<true, true> : whiteAlphaRowsWide<false, true>)
                                 : (swap ? whiteAlphaRowsWide<true, false> : whiteAlphaRowsWide<false, false>);
        rowsKernel(span, texels, rows, rowBytes, rowCount, pitch);
        return;
    }
#endif
    // A texture larger than the caches drawn much smaller than it reads a line of its own for
    // almost every pixel, rows far apart: the lines a few rows ahead are asked for while this row
    // is drawn (same bytes; only the waiting goes). Texels side by side the processor fetches ahead
    // by itself.
    constexpr size_t kRowsAhead = 4;
    const bool ahead = !linear && !span.contiguous && size_t(tw) * size_t(th) * 4 > (size_t(256) << 10);
    auto askForRow = [&](size_t r) {
        const uint8_t* row = texels + size_t(rows[r]) * rowBytes;
        for (size_t i = 0; i < span.count; ++i) __builtin_prefetch(row + columns[i]);
    };
    if (ahead)
        for (size_t r = 0; r < kRowsAhead && r < rowCount; ++r) askForRow(r);
    for (int32_t y = y0; y < y1; ++y) {
        const size_t r = size_t(y - y0);
        if (ahead && r + kRowsAhead < rowCount) askForRow(r + kRowsAhead);
        if (!linear) {
            span.row0 = span.row1 = texels + size_t(rows[r]) * rowBytes;
            span.wy = 0.0f;
        } else {
            span.row0 = texels + size_t(rows[2 * r]) * rowBytes;
            span.row1 = texels + size_t(rows[2 * r + 1]) * rowBytes;
            span.wy = rowWeights[r];
            // Blend the two rows once for the texels this span reads (in destination byte order).
            blendRowPair(span.row0, span.row1, span.wy, firstTexel, lastTexel, blended);
        }
        const size_t rowIndex = size_t(y) * pitch + size_t(x0);
        span.out = colourData + rowIndex * 4;
        span.depth = depthData ? depthData + rowIndex : nullptr;
        if (general) sc.saved.assign(span.out, span.out + span.count * 4);
        run(span);
        if (general) {
            // Put back the channels the write mask protects (in destination byte order).
            for (size_t i = 0; i < span.count; ++i)
                for (int c = 0; c < 4; ++c) {
                    const int channel = pw::channelByte(bgra, c);  // byte c holds this channel
                    if (!(ts.writeMask & (1u << channel))) span.out[i * 4 + c] = sc.saved[i * 4 + c];
                }
        }
    }
}

namespace {

// Runs of one texel shorter than this are read from the texture: splitting a span costs more
// than reading a few texels.
constexpr uint32_t kShortestRun = 32;

#ifdef TW_WIDE_KERNELS
// The first texel from x + 1 on that is not row[x] (width when none is), eight compared a step.
__attribute__((target("avx2"))) uint32_t runEnd(const uint32_t* row, uint32_t x, uint32_t width) {
    const __m256i value = _mm256_set1_epi32(int32_t(row[x]));
    uint32_t end = x + 1;
    for (; end + 8 <= width; end += 8) {
        const __m256i same = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + end)), value);
        const uint32_t differ = ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xFFu;
        if (differ) return end + uint32_t(__builtin_ctz(differ));
    }
    while (end < width && row[end] == row[x]) ++end;
    return end;
}
#else
uint32_t runEnd(const uint32_t* row, uint32_t x, uint32_t width) {
    uint32_t end = x + 1;
    while (end < width && row[end] == row[x]) ++end;
    return end;
}
#endif

void buildTexelRuns(TexelRuns& known, const uint8_t* bytes, uint32_t width, uint32_t height) {
    known.built = true;
    known.width = width;
    known.rowFirst.assign(size_t(height) + 1, 0);
    known.othersFirst.assign(size_t(height) + 1, 0);
    known.runs.clear();
    known.others.clear();
    std::vector<uint32_t> row(width);  // texels as words, wherever the buffer's bytes lie
    for (uint32_t y = 0; y < height; ++y) {
        known.rowFirst[y] = uint32_t(known.runs.size());
        known.othersFirst[y] = uint32_t(known.others.size());
        std::memcpy(row.data(), bytes + size_t(y) * width * 4, size_t(width) * 4);
        // The texels between runs go to the others a stretch at a time.
        uint32_t before = 0, othersFrom = 0;
        for (uint32_t x = 0; x < width;) {
            const uint32_t end = runEnd(row.data(), x, width);
            if (end - x >= kShortestRun) {
                known.others.insert(known.others.end(), row.begin() + othersFrom, row.begin() + x);
                before += x - othersFrom;
                known.runs.push_back({x, end, row[x], before});
                othersFrom = end;
            }
            x = end;
        }
        known.others.insert(known.others.end(), row.begin() + othersFrom, row.end());
        // Kept only while they spare most of the reading: the others are a copy.
        if (known.others.size() > size_t(width) * height / 2) {
            known.runs.clear();
            known.others.clear();
            return;
        }
    }
    known.rowFirst[height] = uint32_t(known.runs.size());
    known.othersFirst[height] = uint32_t(known.others.size());
}

// Whether the state draws sprites whose texels the premultiplied blend lays over the target
// (the draws that may read runs).
bool premultipliedSprites(const DrawState& s) {
    if (!s.sprite || !s.spriteView || !s.spriteSampler || !s.pipeline || s.pipeline->targets.empty()) return false;
    if (s.spriteSampler->magFilter != WGPUFilterMode_Nearest) return false;
    const WGPURenderPipelineImpl::Target& ts = s.pipeline->targets[0];
    return ts.blend && pw::unorm8Blend(pw::unorm8WriteOf(ts.blend, ts.blendState, s.constant, false)) ==
                           pw::Unorm8Blend::kPremultiplied;
}

}  // namespace

void noteTexelRuns(Pass& pass) {
    // The pass writes its attachments: what was known of them goes.
    for (uint32_t i = 0; i < pass.colourCount; ++i) {
        if (pass.colours[i].texture) pass.colours[i].texture->colour.runs.reset();
        if (const auto& resolve = pass.record->colours[i].resolve) resolve->texture.get()->colour.runs.reset();
    }
    if (!wideKernels() || !gTexelRunsAllowed.load(std::memory_order_relaxed)) return;
    auto attachment = [&](const WGPUTextureImpl* t) {
        for (uint32_t i = 0; i < pass.colourCount; ++i)
            if (pass.colours[i].texture == t) return true;
        return false;
    };
    const uint64_t serial = commandBufferSerial();
    // A pass of many draws has runs of states alike: each is looked at once.
    const DrawState* last = nullptr;
    for (const DrawState& s : pass.states) {
        const bool same = last && s.pipeline == last->pipeline && s.spriteView == last->spriteView &&
                          s.spriteSampler == last->spriteSampler;
        last = &s;
        if (same || !premultipliedSprites(s)) continue;
        WGPUTextureImpl* t = s.spriteView->texture.get();
        PixelBuffer& texels = t->colour;
        if (t->info.bytes != 4 || t->info.channel != Channel::Unorm8 || texels.empty() || texels.lent() ||
            t->colourInShown || attachment(t))
            continue;
        if (!texels.runs) texels.runs = std::make_unique<TexelRuns>();
        TexelRuns& known = *texels.runs;
        if (known.stale.load(std::memory_order_relaxed)) {
            texels.runs = std::make_unique<TexelRuns>();
            continue;
        }
        if (known.built || known.lastBuffer == serial) continue;
        known.lastBuffer = serial;
        // Built once the texels have stayed the same through three command buffers that sample
        // them: a texture drawn into every frame never pays for it.
        if (++known.buffersSampled >= 3) buildTexelRuns(known, texels.data(), t->width, t->height);
    }
}

namespace pw {

#ifdef TW_WIDE_KERNELS
__attribute__((target("avx2"))) void writeFlatRunWide(const FlatUnorm8& f, uint8_t* texels, size_t count) {
    const FlatUnorm8 local = f;  // a copy the stores to texels cannot alias: its values stay in registers
    writeFlatRun<8>(local, texels, count);
}
#else
void writeFlatRunWide(const FlatUnorm8& f, uint8_t* texels, size_t count) { writeFlatRun<4>(f, texels, count); }
#endif

}  // namespace pw

}  // namespace tw::gpu

WGPUBool twgpuUseTexelRuns(WGPUBool use) {
    tw::gpu::gTexelRunsAllowed.store(use != 0, std::memory_order_relaxed);
    return use != 0;
}

uint64_t twgpuGetTexelRunPixels(void) {
    uint64_t pixels = 0;
    for (const tw::gpu::RunPixelCount& count : tw::gpu::gRunPixels) pixels += count.pixels.load(std::memory_order_relaxed);
    return pixels;
}

WGPUBool twgpuUseWideKernels(WGPUBool use) {
    tw::gpu::gWideAllowed.store(use != 0, std::memory_order_relaxed);
    return tw::gpu::wideKernels();
}

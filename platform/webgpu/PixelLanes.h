// The colour write of a target with four 8-bit channels, described once for any number of lanes:
// one pixel (float), four or eight pixels (the compiler's vector types). Every width takes the
// same operations in the same order as the per-pixel write (clamp, blend by factors that are one
// number per pixel, rounding to bytes), so a pixel's bytes do not depend on how many pixels are
// written together. The functions inline into their callers and take their instruction set: eight
// lanes become AVX2 code in a function compiled for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TW_PX_MINMAX 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "webgpu/webgpu.h"

// Eight-lane values pass between these functions only inside callers compiled for AVX2 (they
// always inline), so the note on their ABI without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tw::gpu::pw {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef int32_t I16 __attribute__((vector_size(64)));

template <int N>
struct Lanes;
template <>
struct Lanes<1> {
    using F = float;
    using I = int32_t;
};
template <>
struct Lanes<4> {
    using F = F4;
    using I = I4;
};
template <>
struct Lanes<8> {
    using F = F8;
    using I = I8;
};
template <>
struct Lanes<16> {
    using F = F16;
    using I = I16;
};

#define TW_PX __attribute__((always_inline)) inline

// x in every lane: lane 0 repeated (one broadcast at every width).
template <class F>
TW_PX F splat(float x) {
    if constexpr (std::is_same_v<F, float>) {
        return x;
    } else {
        F v{};
        v[0] = x;
        return __builtin_shuffle(v, typename Lanes<int(sizeof(F) / 4)>::I{});
    }
}

template <class F>
TW_PX auto truncateToInt(const F& x) {
    if constexpr (std::is_same_v<F, float>)
        return int32_t(x);
    else
        return __builtin_convertvector(x, typename Lanes<int(sizeof(F) / 4)>::I);
}

template <class I>
TW_PX auto toFloat(const I& x) {
    if constexpr (std::is_same_v<I, int32_t>)
        return float(x);
    else
        return __builtin_convertvector(x, typename Lanes<int(sizeof(I) / 4)>::F);
}

// a > b ? a : b and a < b ? a : b in each lane (b where either is NaN, or where they are equal).
// The compiler keeps a vector select of a comparison as the two instructions it reads as; the
// processor's maximum and minimum are exactly these in one, for the width the caller is compiled
// for (the eight- and sixteen-lane forms inline only into functions for AVX2 and AVX-512).
template <class F>
TW_PX F laneMax(const F& a, const F& b) {
#ifdef TW_PX_MINMAX
    if constexpr (sizeof(F) == 16) return F(__builtin_ia32_maxps(__v4sf(a), __v4sf(b)));
    if constexpr (sizeof(F) == 32) return F(__builtin_ia32_maxps256(__v8sf(a), __v8sf(b)));
    if constexpr (sizeof(F) == 64)
        return F(__builtin_ia32_maxps512_mask(__v16sf(a), __v16sf(b), __v16sf(b), __mmask16(-1),
                                              _MM_FROUND_CUR_DIRECTION));
#endif
    return a > b ? a : b;
}

template <class F>
TW_PX F laneMin(const F& a, const F& b) {
#ifdef TW_PX_MINMAX
    if constexpr (sizeof(F) == 16) return F(__builtin_ia32_minps(__v4sf(a), __v4sf(b)));
    if constexpr (sizeof(F) == 32) return F(__builtin_ia32_minps256(__v8sf(a), __v8sf(b)));
    if constexpr (sizeof(F) == 64)
        return F(__builtin_ia32_minps512_mask(__v16sf(a), __v16sf(b), __v16sf(b), __mmask16(-1),
                                              _MM_FROUND_CUR_DIRECTION));
#endif
    return a < b ? a : b;
}

// clamp01 of each lane: NaN gives 0.
template <class F>
TW_PX F saturate(const F& x) {
    return laneMin(laneMax(x, splat<F>(0.0f)), splat<F>(1.0f));
}

// A depth clamped to the viewport's range [lo, hi] (lo <= hi): max(lo, z) then min(hi, ·), which
// is z < lo ? lo : (z > hi ? hi : z) for every z, NaN and signed zeros included.
template <class F>
TW_PX F clampDepth(const F& z, float lo, float hi) {
    return laneMin(splat<F>(hi), laneMax(splat<F>(lo), z));
}

// Stores the lanes of `mask` of N floats to p.
template <int N>
TW_PX void storeFloats(float* p, const typename Lanes<N>::F& v, unsigned mask) {
    if (mask == (1u << N) - 1) {
        std::memcpy(p, &v, sizeof v);
        return;
    }
    float values[N];
    std::memcpy(values, &v, sizeof v);
    for (int i = 0; i < N; ++i)
        if (mask & (1u << i)) p[i] = values[i];
}

// The byte of a texel word that holds channel c (red first).
inline int channelByte(bool bgra, int c) { return bgra && c != 3 ? 2 - c : c; }

// Channel `byte` of texel words as loadTexel reads it.
template <class F, class I>
TW_PX F unpackChannel(const I& words, int byte) {
    return toFloat((words >> (8 * byte)) & 0xFF) * (1.0f / 255.0f);
}

// Lanes within [0, 1] (NaN excluded) as 8-bit values, moved to byte `byte` of the word: x·255 + 0.5
// truncated, which is floor for these.
template <class F>
TW_PX auto packClamped(const F& x, int byte) {
    return truncateToInt(x * 255.0f + 0.5f) << (8 * byte);
}

// toUnorm8 of each lane, moved to byte `byte` of the word.
template <class F>
TW_PX auto packChannel(const F& x, int byte) {
    return packClamped(saturate(x), byte);
}

// The factor of a blend for channel c (red first, alpha 3), one row of lanes a channel: the source
// clamped, the destination as stored and the constant clamped, each within [0, 1].
template <class F>
TW_PX F blendFactorLanes(WGPUBlendFactor f, const F* src, const F* dst, const F* constant, int c) {
    const F one = splat<F>(1.0f);
    switch (f) {
        case WGPUBlendFactor_Zero: return splat<F>(0.0f);
        case WGPUBlendFactor_One: return one;
        case WGPUBlendFactor_Src: return src[c];
        case WGPUBlendFactor_OneMinusSrc: return one - src[c];
        case WGPUBlendFactor_SrcAlpha: return src[3];
        case WGPUBlendFactor_OneMinusSrcAlpha: return one - src[3];
        case WGPUBlendFactor_Dst: return dst[c];
        case WGPUBlendFactor_OneMinusDst: return one - dst[c];
        case WGPUBlendFactor_DstAlpha: return dst[3];
        case WGPUBlendFactor_OneMinusDstAlpha: return one - dst[3];
        case WGPUBlendFactor_SrcAlphaSaturated: {
            if (c == 3) return one;
            return laneMin(one - dst[3], src[3]);  // min(src alpha, 1 - dst alpha): the first where equal
        }
        case WGPUBlendFactor_Constant: return constant[c];
        case WGPUBlendFactor_OneMinusConstant: return one - constant[c];
        default: return splat<F>(0.0f);
    }
}

template <class F>
TW_PX F blendCombineLanes(WGPUBlendOperation op, const F& s, const F& fs, const F& d, const F& fd) {
    switch (op) {
        case WGPUBlendOperation_Subtract: return s * fs - d * fd;
        case WGPUBlendOperation_ReverseSubtract: return d * fd - s * fs;
        case WGPUBlendOperation_Min: return laneMin(d, s);  // min(s, d): s where equal
        case WGPUBlendOperation_Max: return laneMax(d, s);  // max(s, d): s where equal
        default: return s * fs + d * fd;
    }
}

// A blend state over lanes: every factor and operation, the colour channels by the colour
// component and alpha by the alpha one. F is float for one pixel (any target format) or a vector
// of pixels side by side.
template <class F>
TW_PX void blendLanes(const WGPUBlendState& b, const F* src, const F* dst, const F* constant, F* out) {
    for (int c = 0; c < 3; ++c)
        out[c] = blendCombineLanes(b.color.operation, src[c], blendFactorLanes(b.color.srcFactor, src, dst, constant, c),
                                   dst[c], blendFactorLanes(b.color.dstFactor, src, dst, constant, c));
    out[3] = blendCombineLanes(b.alpha.operation, src[3], blendFactorLanes(b.alpha.srcFactor, src, dst, constant, 3),
                               dst[3], blendFactorLanes(b.alpha.dstFactor, src, dst, constant, 3));
}

// Whether a blend adds terms whose factors are each one number per pixel (zero, one, source or
// destination alpha, or one minus either).
inline bool channelFreeBlend(const WGPUBlendState& b) {
    auto channelFree = [](WGPUBlendFactor f) {
        return f == WGPUBlendFactor_Zero || f == WGPUBlendFactor_One || f == WGPUBlendFactor_SrcAlpha ||
               f == WGPUBlendFactor_OneMinusSrcAlpha || f == WGPUBlendFactor_DstAlpha ||
               f == WGPUBlendFactor_OneMinusDstAlpha;
    };
    return b.color.operation == WGPUBlendOperation_Add && b.alpha.operation == WGPUBlendOperation_Add &&
           channelFree(b.color.srcFactor) && channelFree(b.color.dstFactor) && channelFree(b.alpha.srcFactor) &&
           channelFree(b.alpha.dstFactor);
}

// What the write of a target needs of its pipeline: its byte order, and the blend when there is
// one: its four factors when they are one number per pixel (channelFreeBlend), else (`general`)
// the whole state and its constant.
struct Unorm8Write {
    bool blend = false;
    bool bgra = false;
    WGPUBlendFactor colourSrc = WGPUBlendFactor_One, colourDst = WGPUBlendFactor_Zero;
    WGPUBlendFactor alphaSrc = WGPUBlendFactor_One, alphaDst = WGPUBlendFactor_Zero;
    bool general = false;
    WGPUBlendState state = {};
    float constant[4] = {0, 0, 0, 0};  // clamped to [0, 1], red first
};

// What a writer knows of its blend when it is compiled. A kernel made for one kind tests no flag
// for it in its blocks.
enum class Unorm8Blend {
    kNone,         // the colour is written
    kOver,         // colour by source alpha and one minus it, alpha by one and one minus source alpha
    kPremultiplied,  // colour and alpha by one and one minus source alpha (the source premultiplied)
    kChannelFree,  // Unorm8Write's four factors
    kGeneral,      // Unorm8Write's state: per-channel factors, the constant, every operation
};

// The least general kind that gives a write's bytes.
inline Unorm8Blend unorm8Blend(const Unorm8Write& w) {
    if (!w.blend) return Unorm8Blend::kNone;
    if (w.general) return Unorm8Blend::kGeneral;
    if (w.colourSrc == WGPUBlendFactor_SrcAlpha && w.colourDst == WGPUBlendFactor_OneMinusSrcAlpha &&
        w.alphaSrc == WGPUBlendFactor_One && w.alphaDst == WGPUBlendFactor_OneMinusSrcAlpha)
        return Unorm8Blend::kOver;
    if (w.colourSrc == WGPUBlendFactor_One && w.colourDst == WGPUBlendFactor_OneMinusSrcAlpha &&
        w.alphaSrc == WGPUBlendFactor_One && w.alphaDst == WGPUBlendFactor_OneMinusSrcAlpha)
        return Unorm8Blend::kPremultiplied;
    return Unorm8Blend::kChannelFree;
}

// The write of a pipeline blending by `state` (or not at all) to a target of byte order bgra, the
// blend constant as the pass holds it.
inline Unorm8Write unorm8WriteOf(bool blend, const WGPUBlendState& state, const float constant[4], bool bgra) {
    Unorm8Write w;
    w.blend = blend;
    w.bgra = bgra;
    w.colourSrc = state.color.srcFactor;
    w.colourDst = state.color.dstFactor;
    w.alphaSrc = state.alpha.srcFactor;
    w.alphaDst = state.alpha.dstFactor;
    w.general = blend && !channelFreeBlend(state);
    w.state = state;
    for (int c = 0; c < 4; ++c) w.constant[c] = saturate(constant[c]);
    return w;
}

template <class F>
TW_PX F blendFactor(WGPUBlendFactor f, const F& sa, const F& da) {
    const F one = splat<F>(1.0f);
    switch (f) {
        case WGPUBlendFactor_One: return one;
        case WGPUBlendFactor_SrcAlpha: return sa;
        case WGPUBlendFactor_OneMinusSrcAlpha: return one - sa;
        case WGPUBlendFactor_DstAlpha: return da;
        case WGPUBlendFactor_OneMinusDstAlpha: return one - da;
        default: return splat<F>(0.0f);  // Zero: the only other factor of this kind
    }
}

// The four factors of a blend whose factors are one number a pixel, when a writer is compiled for
// them: every choice among them is made when compiling, and a source times a factor of one is
// the source itself, so that product is left out.
struct PixelFactors {
    WGPUBlendFactor colourSrc, colourDst, alphaSrc, alphaDst;
};

// Colour by source alpha and one minus it, alpha by one and one minus source alpha (kOver).
inline constexpr PixelFactors kOverFactors{WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha,
                                           WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
// Colour and alpha by one and one minus source alpha (kPremultiplied).
inline constexpr PixelFactors kPremultipliedFactors{WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha,
                                                    WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
// Colour and alpha by source alpha and one minus it: a channel-free blend, common enough to have
// writers of its own.
inline constexpr PixelFactors kOverByAlphaFactors{WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha,
                                                  WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};

// The factors of a kind whose factors are fixed.
template <Unorm8Blend K>
inline constexpr PixelFactors kFactorsOf = K == Unorm8Blend::kOver ? kOverFactors : kPremultipliedFactors;

constexpr bool readsTargetAlpha(const PixelFactors& f) {
    auto reads = [](WGPUBlendFactor x) {
        return x == WGPUBlendFactor_DstAlpha || x == WGPUBlendFactor_OneMinusDstAlpha;
    };
    return reads(f.colourSrc) || reads(f.colourDst) || reads(f.alphaSrc) || reads(f.alphaDst);
}

// The words `colour` (red first, one row of lanes a channel) writes over the target words `dst`
// (read only when blending), in the target's byte order, for a blend of kind K.
template <Unorm8Blend K, class F, class I>
TW_PX I unorm8Words(const Unorm8Write& w, const F (&colour)[4], const I& dst) {
    if constexpr (K == Unorm8Blend::kNone) {
        I words = packChannel(colour[0], channelByte(w.bgra, 0));
        for (int c = 1; c < 4; ++c) words |= packChannel(colour[c], channelByte(w.bgra, c));
        return words;
    } else {
        F src[4], d[4], out[4];
        for (int c = 0; c < 4; ++c) {
            src[c] = saturate(colour[c]);
            d[c] = unpackChannel<F>(dst, channelByte(w.bgra, c));
        }
        if constexpr (K == Unorm8Blend::kGeneral) {
            const F constant[4] = {splat<F>(w.constant[0]), splat<F>(w.constant[1]), splat<F>(w.constant[2]),
                                   splat<F>(w.constant[3])};
            blendLanes(w.state, src, d, constant, out);
            I words = packChannel(out[0], channelByte(w.bgra, 0));
            for (int c = 1; c < 4; ++c) words |= packChannel(out[c], channelByte(w.bgra, c));
            return words;
        } else {
            const F one = splat<F>(1.0f), sa = src[3], da = d[3];
            F fs, fd, as, ad;
            bool colourByOne = false, alphaByOne = false;
            if constexpr (K == Unorm8Blend::kChannelFree) {
                fs = blendFactor(w.colourSrc, sa, da);
                fd = blendFactor(w.colourDst, sa, da);
                as = blendFactor(w.alphaSrc, sa, da);
                ad = blendFactor(w.alphaDst, sa, da);
            } else {
                constexpr PixelFactors f = kFactorsOf<K>;
                fs = blendFactor(f.colourSrc, sa, da);
                fd = blendFactor(f.colourDst, sa, da);
                as = blendFactor(f.alphaSrc, sa, da);
                ad = blendFactor(f.alphaDst, sa, da);
                colourByOne = f.colourSrc == WGPUBlendFactor_One;
                alphaByOne = f.alphaSrc == WGPUBlendFactor_One;
            }
            for (int c = 0; c < 3; ++c) out[c] = (colourByOne ? src[c] : src[c] * fs) + d[c] * fd;
            out[3] = (alphaByOne ? src[3] : src[3] * as) + d[3] * ad;
            // Each term is a product of numbers within [0, 1]: of the clamp only the bound at one
            // can change a sum.
            I words = packClamped(laneMin(out[0], one), channelByte(w.bgra, 0));
            for (int c = 1; c < 4; ++c) words |= packClamped(laneMin(out[c], one), channelByte(w.bgra, c));
            return words;
        }
    }
}

// unorm8Words of a write known only at run time, whose factors are one number per pixel.
template <class F, class I>
TW_PX I unorm8Words(const Unorm8Write& w, const F (&colour)[4], const I& dst) {
    return w.blend ? unorm8Words<Unorm8Blend::kChannelFree>(w, colour, dst)
                   : unorm8Words<Unorm8Blend::kNone>(w, colour, dst);
}

#ifdef TW_PX_MINMAX
// ---- Pixels with their channels side by side ---------------------------------------------------
//
// The same write for two pixels whose four channels lie side by side in eight lanes (alpha last
// of each four, the colour channels in either byte order), for kernels that work out their
// colours that way: each channel takes unorm8Words's products and sums for the factors Fs.

// Lanes 3 and 7 from `alpha`, the others from `colour`.
TW_PX F8 alphaLanes(const F8& colour, const F8& alpha) {
    return __builtin_shuffle(colour, alpha, I8{0, 1, 2, 11, 4, 5, 6, 15});
}

// Each pixel's lane 3 in its four lanes.
TW_PX F8 eachAlpha(const F8& x) { return __builtin_shuffle(x, I8{3, 3, 3, 3, 7, 7, 7, 7}); }

// The channels of two pixels written by the factors Fs over the target channels `dst` (whole
// numbers 0 to 255): x·255 + 0.5 truncated, before the clamp at one, which packPixelPairs takes.
// The source must lie within [0, 1] (the caller clamps it, or its inputs keep it there): then
// every sum lies within [0, 2].
template <PixelFactors Fs>
TW_PX I8 pixelPairRounded(const F8& src, const I8& dst) {
    const F8 d = toFloat(dst) * (1.0f / 255.0f);
    const F8 sa = eachAlpha(src);
    F8 da{};
    if constexpr (readsTargetAlpha(Fs)) da = eachAlpha(d);
    F8 term = src;
    if constexpr (Fs.colourSrc != WGPUBlendFactor_One || Fs.alphaSrc != WGPUBlendFactor_One) {
        const F8 fs = blendFactor(Fs.colourSrc, sa, da);
        term = src * (Fs.colourSrc == Fs.alphaSrc ? fs : alphaLanes(fs, blendFactor(Fs.alphaSrc, sa, da)));
    }
    const F8 fd = blendFactor(Fs.colourDst, sa, da);
    const F8 out = term + d * (Fs.colourDst == Fs.alphaDst ? fd : alphaLanes(fd, blendFactor(Fs.alphaDst, sa, da)));
    return truncateToInt(out * 255.0f + 0.5f);
}

// The words of four pixels from pixelPairRounded of pixels 0 and 1 (p01) and 2 and 3 (p23). The
// packing saturates each channel to [0, 255]: for sums within [0, 2] that is the clamp at one.
TW_PX I4 packPixelPairs(const I8& p01, const I8& p23) {
    const auto words = __builtin_ia32_packssdw256(p01, p23);  // pixels 0, 2 | 1, 3
    const I8 bytes = I8(__builtin_ia32_packuswb256(words, decltype(words){}));
    const I8 ordered = I8(__builtin_ia32_permvarsi256(bytes, I8{0, 4, 1, 5, 0, 4, 1, 5}));
    return __builtin_shufflevector(ordered, ordered, 0, 1, 2, 3);
}
#endif

// N texel words from p; only the lanes of `mask` are read (the others are 0).
template <int N>
TW_PX typename Lanes<N>::I loadWords(const uint8_t* p, unsigned mask) {
    typename Lanes<N>::I v;
    if (mask == (1u << N) - 1) {
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    int32_t words[N] = {};
    for (int i = 0; i < N; ++i)
        if (mask & (1u << i)) std::memcpy(&words[i], p + 4 * i, 4);
    std::memcpy(&v, words, sizeof v);
    return v;
}

// Stores the lanes of `mask` of N words to p.
template <int N>
TW_PX void storeWords(uint8_t* p, const typename Lanes<N>::I& v, unsigned mask) {
    if (mask == (1u << N) - 1) {
        std::memcpy(p, &v, sizeof v);
        return;
    }
    int32_t words[N];
    std::memcpy(words, &v, sizeof v);
    for (int i = 0; i < N; ++i)
        if (mask & (1u << i)) std::memcpy(p + 4 * i, &words[i], 4);
}

// The write of N pixels side by side from `texels`: the lanes of `mask` get `colour`.
template <int N>
TW_PX void writeUnorm8Lanes(const Unorm8Write& w, uint8_t* texels, const typename Lanes<N>::F (&colour)[4],
                            unsigned mask) {
    using I = typename Lanes<N>::I;
    const I dst = w.blend ? loadWords<N>(texels, mask) : I{};
    storeWords<N>(texels, unorm8Words(w, colour, dst), mask);
}

// One colour written over many pixels (fills of solid shapes): what unorm8Words finds from the
// colour alone is found once. Where the blend factors do not read the target, each channel is
// term + d·keep, term being the source times its factor: the same products and the same sum as
// unorm8Words takes (a sum's order does not change it). A channel whose keep is 0 is term for every
// destination (d·0 is 0 for the bytes' values), so an opaque fill is one word repeated.
struct FlatUnorm8 {
    Unorm8Write w;
    float colour[4] = {0, 0, 0, 0};  // red first
    bool fixed = false;              // the factors do not read the target (or there is no blend)
    bool copy = false;               // every pixel gets `word`
    uint32_t word = 0;
    uint32_t constantBytes = 0;      // the bytes of `word` whose channel's keep is 0
    float term[4] = {0, 0, 0, 0}, keep[4] = {0, 0, 0, 0};  // red first
    F4 termBytes = {0, 0, 0, 0}, keepBytes = {0, 0, 0, 0};  // the same in the target's byte order
};

inline FlatUnorm8 flatUnorm8(const Unorm8Write& w, const float colour[4]) {
    FlatUnorm8 f;
    f.w = w;
    for (int c = 0; c < 4; ++c) f.colour[c] = colour[c];
    auto readsTarget = [](WGPUBlendFactor x) {
        return x == WGPUBlendFactor_DstAlpha || x == WGPUBlendFactor_OneMinusDstAlpha;
    };
    if (w.blend && (readsTarget(w.colourSrc) || readsTarget(w.colourDst) || readsTarget(w.alphaSrc) ||
                    readsTarget(w.alphaDst)))
        return f;
    f.fixed = true;
    if (!w.blend) {
        for (int c = 0; c < 4; ++c) f.term[c] = colour[c];
    } else {
        float src[4];
        for (int c = 0; c < 4; ++c) src[c] = saturate(colour[c]);
        const float sa = src[3], unused = 0.0f;
        const float fs = blendFactor(w.colourSrc, sa, unused), fd = blendFactor(w.colourDst, sa, unused);
        for (int c = 0; c < 3; ++c) {
            f.term[c] = src[c] * fs;
            f.keep[c] = fd;
        }
        f.term[3] = src[3] * blendFactor(w.alphaSrc, sa, unused);
        f.keep[3] = blendFactor(w.alphaDst, sa, unused);
    }
    f.copy = f.keep[0] == 0.0f && f.keep[1] == 0.0f && f.keep[2] == 0.0f && f.keep[3] == 0.0f;
    for (int c = 0; c < 4; ++c) {
        f.termBytes[channelByte(w.bgra, c)] = f.term[c];
        f.keepBytes[channelByte(w.bgra, c)] = f.keep[c];
    }
    for (int c = 0; c < 4; ++c) {
        const uint32_t bits = uint32_t(packChannel(f.term[c], channelByte(w.bgra, c)));
        f.word |= bits;
        if (f.keep[c] == 0.0f) f.constantBytes |= bits;
    }
    return f;
}

// The write of f over N pixels side by side from `texels`, the lanes of `mask`.
template <int N>
TW_PX void writeFlatLanes(const FlatUnorm8& f, uint8_t* texels, unsigned mask) {
    using F = typename Lanes<N>::F;
    using I = typename Lanes<N>::I;
    if (!f.fixed) {
        const F colour[4] = {splat<F>(f.colour[0]), splat<F>(f.colour[1]), splat<F>(f.colour[2]),
                             splat<F>(f.colour[3])};
        writeUnorm8Lanes<N>(f.w, texels, colour, mask);
        return;
    }
    const I dst = loadWords<N>(texels, mask);
    I words = I{} + int32_t(f.constantBytes);
    for (int c = 0; c < 4; ++c) {
        if (f.keep[c] == 0.0f) continue;
        const int byte = channelByte(f.w.bgra, c);
        words |= packChannel(splat<F>(f.term[c]) + unpackChannel<F>(dst, byte) * splat<F>(f.keep[c]), byte);
    }
    storeWords<N>(texels, words, mask);
}

// writeFlatLanes of one pixel with its channels side by side, for the few pixels a run leaves
// (masked lanes cost more there): each channel takes the same operations, and a channel whose keep
// is 0 comes to its term as writeFlatLanes leaves it.
TW_PX void writeFlatPixel(const FlatUnorm8& f, uint8_t* texel) {
    if (!f.fixed) {
        writeFlatLanes<1>(f, texel, 1u);
        return;
    }
    uint8_t b[4];
    std::memcpy(b, texel, 4);
    const F4 d = toFloat(I4{b[0], b[1], b[2], b[3]}) * (1.0f / 255.0f);
    const I4 q = truncateToInt(saturate(f.termBytes + d * f.keepBytes) * 255.0f + 0.5f);
    const uint32_t word = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    std::memcpy(texel, &word, 4);
}

// writeFlatLanes over `count` pixels from `texels` on, N at a time, then four, then one.
template <int N>
TW_PX void writeFlatRun(const FlatUnorm8& f, uint8_t* texels, size_t count) {
    if (f.copy) {
        for (size_t i = 0; i < count; ++i) std::memcpy(texels + 4 * i, &f.word, 4);
        return;
    }
    size_t i = 0;
    for (; i + N <= count; i += N) writeFlatLanes<N>(f, texels + 4 * i, (1u << N) - 1);
    if (N > 4 && i + 4 <= count) {
        writeFlatLanes<4>(f, texels + 4 * i, 0xFu);
        i += 4;
    }
    for (; i < count; ++i) writeFlatPixel(f, texels + 4 * i);
}

// writeFlatRun eight pixels at a time, for processors with AVX2 (four at a time where the build
// has no AVX2 code).
void writeFlatRunWide(const FlatUnorm8& f, uint8_t* texels, size_t count);

// writeFlatRun at the width worth its cost: runs of 16 pixels or more eight at a time where `wide`
// (the processor has AVX2), shorter ones (a thin triangle's rows) four at a time in the caller.
TW_PX void writeFlatRunBest(const FlatUnorm8& f, uint8_t* texels, size_t count, bool wide) {
    if (wide && count >= 16) {
        writeFlatRunWide(f, texels, count);
    } else if (f.copy) {
        for (size_t i = 0; i < count; ++i) std::memcpy(texels + 4 * i, &f.word, 4);
    } else {
        for (size_t i = 0; i < count; ++i) writeFlatPixel(f, texels + 4 * i);
    }
}

#ifdef __SSE2__
// ---- Blocks of pixels along a row: weights and texture coordinates -----------------------------

typedef double D4 __attribute__((vector_size(32)));
typedef double D8 __attribute__((vector_size(64)));

template <int N>
struct DoubleLanes;
template <>
struct DoubleLanes<4> {
    using D = D4;
    using W = I8;  // the doubles' bits as 32-bit halves, low half first
};
template <>
struct DoubleLanes<8> {
    using D = D8;
    using W = I16;
};

// Bit i set where lane i of a comparison's result is true.
TW_PX unsigned laneBits(const I4& m) { return unsigned(_mm_movemask_ps(__m128(m))); }
TW_PX unsigned laneBits(const I8& m) {
    I4 lo, hi;
    std::memcpy(&lo, &m, sizeof lo);
    std::memcpy(&hi, reinterpret_cast<const char*>(&m) + sizeof lo, sizeof hi);
    return laneBits(lo) | laneBits(hi) << 4;
}

TW_PX bool anyLane(const I4& m) { return _mm_movemask_epi8(__m128i(m)) != 0; }
TW_PX bool anyLane(const I8& m) {
    I4 lo, hi;
    std::memcpy(&lo, &m, sizeof lo);
    std::memcpy(&hi, reinterpret_cast<const char*>(&m) + sizeof lo, sizeof hi);
    return anyLane(lo | hi);
}
TW_PX bool anyLane(const I16& m) {
    I8 lo, hi;
    std::memcpy(&lo, &m, sizeof lo);
    std::memcpy(&hi, reinterpret_cast<const char*>(&m) + sizeof lo, sizeof hi);
    return anyLane(lo | hi);
}

// The barycentric weights float(e / area) of N pixels whose edge values are e + i·d, as products
// with 1 / area (Barycentric.h): a product and the quotient round to different floats only near a
// float's rounding midpoint (the doubles whose low 29 bits are 1 and 28 zeros), so lanes within 8
// units of one, or a triangle whose 1 / area is unusable (`divide`), take the quotient.
template <int N>
TW_PX typename Lanes<N>::F barycentricLanes(int64_t e, int64_t d, double area, double inverse, bool divide) {
    using D = typename DoubleLanes<N>::D;
    using W = typename DoubleLanes<N>::W;
    constexpr int64_t kExact = int64_t(1) << 52;
    D v;
    if (e > -kExact && e < kExact && d > -kExact / N && d < kExact / N) {
        // Whole numbers below 2^53 in magnitude: i·d and e + i·d are exact in doubles.
        D ramp;
        for (int i = 0; i < N; ++i) ramp[i] = double(i);
        v = (D{} + double(e)) + (D{} + double(d)) * ramp;
    } else {
        for (int i = 0; i < N; ++i) v[i] = double(e + int64_t(i) * d);
    }
    D q = v * inverse;
    W bits, window;
    std::memcpy(&bits, &q, sizeof bits);
    for (int i = 0; i < 2 * N; ++i) window[i] = i % 2 == 0 ? 0x1FFFFFFF : 0;
    const W near = (bits & window) - ((1 << 28) - 8);  // high halves come out negative
    if (divide || anyLane((near >= 0) & (near < 17))) q = v / area;
    return __builtin_convertvector(q, typename Lanes<N>::F);
}

// Whole floors of N lanes all below 2^22 in magnitude; false when a lane is not (NaN included).
// std::floor keeps the sign of -0 and this gives +0; the filter weight from it is then -0 where the
// sampler's is +0, and adding either times a texel difference to a texel gives the same sum.
template <int N>
TW_PX bool floorSmall(const typename Lanes<N>::F& v, typename Lanes<N>::F& whole, typename Lanes<N>::I& integer) {
    using F = typename Lanes<N>::F;
    const F limit = splat<F>(4194304.0f);
    if (laneBits((v < limit) & (v > -limit)) != (1u << N) - 1) return false;
    const F truncated = toFloat(truncateToInt(v));
    whole = truncated - (truncated > v ? splat<F>(1.0f) : splat<F>(0.0f));
    integer = truncateToInt(whole);
    return true;
}

// Indices clamped to [0, n - 1] (address() clamping to the edge).
template <class I>
TW_PX I clampIndex(I i, int32_t n) {
    const I zero = I{}, last = I{} + (n - 1);
    i = i > zero ? i : zero;
    return i < last ? i : last;
}

// Whether every lane lies in [0, n).
template <int N>
TW_PX bool withinSize(const typename Lanes<N>::I& i, int32_t n) {
    using I = typename Lanes<N>::I;
    return laneBits((i >= I{}) & (i < I{} + n)) == (1u << N) - 1;
}

// Bilinear filtering of four texels' channels by the weights ax (across) and ay (down).
template <class F>
TW_PX F bilinear(const F& t00, const F& t10, const F& t01, const F& t11, const F& ax, const F& ay) {
    const F left = t00 + ay * (t01 - t00), right = t10 + ay * (t11 - t10);
    return left + ax * (right - left);
}
#endif

}  // namespace tw::gpu::pw

#pragma GCC diagnostic pop

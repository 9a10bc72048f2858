// Texture sampling for native shader programs and, lane by lane, for batch programs: levels of
// detail, minification and mip filters, address modes, comparison samplers, loads and stores.
#include <algorithm>
#include <bit>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Blend.h"
#include "webgpu/LaneBuiltins.h"
#include "PixelCodec.h"
#include "webgpu/ShaderLanes.h"

namespace tw::gpu {

namespace {

// Texel (x, y) of a colour texture of four 8-bit channels; loads as loadTexel does.
inline void fetchUnorm8x4(const WGPUTextureImpl* t, int32_t x, int32_t y, float out[4]) {
    const uint8_t* p = t->colour.data() + (size_t(y) * t->width + size_t(x)) * 4;
    for (int c = 0; c < 4; ++c) out[c] = p[c] * (1.0f / 255.0f);
    if (t->info.bgra) std::swap(out[0], out[2]);
}

inline void fetch(const WGPUTextureViewImpl* view, int32_t x, int32_t y, float out[4]) {
    const WGPUTextureImpl* t = view->texture.get();
    size_t index = size_t(y) * t->width + size_t(x);
    if (t->info.depth || t->info.stencil) {
        out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        bool stencil = view->aspect == WGPUTextureAspect_StencilOnly || !t->info.depth;
        out[0] = stencil ? float(t->stencil[index]) : t->depth[index];
        return;
    }
    loadTexel(t->info, t->colour.data() + index * t->info.bytes, out);
}

// address() kept inline in the per-texel loops (out of line it cost a call for each of a bilinear
// sample's four coordinates); a power-of-two repeat is a mask, which gives the same texel.
[[gnu::always_inline]] inline int32_t samplingAddress(WGPUAddressMode mode, int32_t i, int32_t n) {
    if (mode == WGPUAddressMode_Repeat && (n & (n - 1)) == 0) return i & (n - 1);
    return address(mode, i, n);
}

// Bilinear sampling; `Fetch` reads one texel. (ox, oy) is a constant texel offset.
template <typename Fetch>
inline void sampleLinear(Fetch fetchAt, int32_t w, int32_t h, WGPUAddressMode au, WGPUAddressMode av, float u, float v,
                         float out[4], int32_t ox = 0, int32_t oy = 0) {
    float fx = u * float(w) - 0.5f, fy = v * float(h) - 0.5f;
    float bx = std::floor(fx), by = std::floor(fy);
    float ax = fx - bx, ay = fy - by;
    int32_t ix = floorToInt(bx) + ox, iy = floorToInt(by) + oy;
    int32_t x0 = samplingAddress(au, ix, w), x1 = samplingAddress(au, ix + 1, w);
    int32_t y0 = samplingAddress(av, iy, h), y1 = samplingAddress(av, iy + 1, h);
    float t00[4], t10[4], t01[4], t11[4];
    fetchAt(x0, y0, t00);
    fetchAt(x1, y0, t10);
    fetchAt(x0, y1, t01);
    fetchAt(x1, y1, t11);
    // Rows first, then columns: the sprite path blends in the same order.
    for (int c = 0; c < 4; ++c) {
        float left = t00[c] + ay * (t01[c] - t00[c]);
        float right = t10[c] + ay * (t11[c] - t10[c]);
        out[c] = left + ax * (right - left);
    }
}

// ---- One level of a view --------------------------------------------------------------------

// A level of a view as the lane operations read it: its texture level and size.
struct LevelRef {
    const WGPUTextureImpl* t = nullptr;
    uint32_t level = 0;
    int32_t w = 1, h = 1, d = 1;  // d: the slices of a 3D level, else 1
};

inline LevelRef levelOf(const WGPUTextureViewImpl* view, uint32_t viewLevel) {
    const WGPUTextureImpl* t = view->texture.get();
    const uint32_t level = view->baseMipLevel + viewLevel;
    LevelRef r;
    r.t = t;
    r.level = level;
    r.w = int32_t(t->levelWidth(level));
    r.h = int32_t(t->levelHeight(level));
    r.d = t->dimension == WGPUTextureDimension_3D ? int32_t(t->levelLayers(level)) : 1;
    return r;
}

inline bool depthOrStencil(const WGPUTextureImpl* t) { return t->info.depth || t->info.stencil; }

// The depth or stencil value of texel (x, y); such textures have one level and one layer.
inline float depthValue(const WGPUTextureViewImpl* view, int32_t x, int32_t y) {
    const WGPUTextureImpl* t = view->texture.get();
    const size_t index = size_t(y) * t->width + size_t(x);
    const bool stencil = view->aspect == WGPUTextureAspect_StencilOnly || !t->info.depth;
    return stencil ? float(t->stencil[index]) : t->depth[index];
}

// The texel (x, y) of `layer` (a 3D texture's slice) as four floats.
inline void fetchLevel(const WGPUTextureViewImpl* view, const LevelRef& l, int32_t x, int32_t y, uint32_t layer,
                       float out[4]) {
    if (depthOrStencil(l.t)) {
        out[0] = depthValue(view, x, y);
        out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    const PixelBuffer& b = l.t->texels(l.level, layer);
    loadTexel(l.t->info, b.data() + (size_t(y) * size_t(l.w) + size_t(x)) * l.t->info.bytes, out);
}

struct LaneSampler {
    WGPUAddressMode au = WGPUAddressMode_ClampToEdge, av = WGPUAddressMode_ClampToEdge,
                    aw = WGPUAddressMode_ClampToEdge;
    WGPUFilterMode mag = WGPUFilterMode_Nearest, min = WGPUFilterMode_Nearest;
    bool mipLinear = false;
    float lodMin = 0.0f, lodMax = 32.0f;
    WGPUCompareFunction compare = WGPUCompareFunction_Undefined;
};

// Samples one level of a view at (u, v, w) with `filter`: bilinear (trilinear across the slices of
// a 3D level) or nearest. A comparison gives 1 or 0 per texel before filtering.
void sampleLevel(const WGPUTextureViewImpl* view, const LevelRef& l, const LaneSampler& s, WGPUFilterMode filter,
                 float u, float v, float w, uint32_t layer, const int32_t offset[3], const float* depthRef,
                 float out[4]) {
    const WGPUTextureImpl* t = l.t;
    const bool linear = filter == WGPUFilterMode_Linear && (!depthOrStencil(t) || depthRef);
    const bool threeD = t->dimension == WGPUTextureDimension_3D;
    if (depthRef) {
        // Depth textures: level 0, layer 0, a comparison per texel.
        const float ref = *depthRef;
        auto fetchCompared = [&](int32_t x, int32_t y, float* o) {
            o[0] = o[1] = o[2] = o[3] = compare(s.compare, ref, depthValue(view, x, y)) ? 1.0f : 0.0f;
        };
        if (linear) {
            sampleLinear(fetchCompared, l.w, l.h, s.au, s.av, u, v, out, offset[0], offset[1]);
        } else {
            fetchCompared(address(s.au, floorToInt(u * float(l.w)) + offset[0], l.w),
                          address(s.av, floorToInt(v * float(l.h)) + offset[1], l.h), out);
        }
        return;
    }
    // Colour texels are read from the slice's rows directly; the format switch stays in loadTexel.
    auto fetchSlice = [&](uint32_t slice) {
        const uint8_t* base = depthOrStencil(t) ? nullptr : t->texels(l.level, slice).data();
        const size_t pitch = size_t(l.w);
        const FormatInfo& info = t->info;
        return [&, slice, base, pitch](int32_t x, int32_t y, float* o) {
            if (base)
                loadTexel(info, base + (size_t(y) * pitch + size_t(x)) * info.bytes, o);
            else
                fetchLevel(view, l, x, y, slice, o);
        };
    };
    if (!linear) {
        const int32_t x = address(s.au, floorToInt(u * float(l.w)) + offset[0], l.w);
        const int32_t y = address(s.av, floorToInt(v * float(l.h)) + offset[1], l.h);
        const uint32_t slice = threeD ? uint32_t(address(s.aw, floorToInt(w * float(l.d)) + offset[2], l.d)) : layer;
        fetchSlice(slice)(x, y, out);
        return;
    }
    if (!threeD) {
        sampleLinear(fetchSlice(layer), l.w, l.h, s.au, s.av, u, v, out, offset[0], offset[1]);
        return;
    }
    const float fz = w * float(l.d) - 0.5f, bz = std::floor(fz), az = fz - bz;
    const int32_t iz = floorToInt(bz) + offset[2];
    float near[4], far[4];
    sampleLinear(fetchSlice(uint32_t(address(s.aw, iz, l.d))), l.w, l.h, s.au, s.av, u, v, near, offset[0],
                 offset[1]);
    sampleLinear(fetchSlice(uint32_t(address(s.aw, iz + 1, l.d))), l.w, l.h, s.au, s.av, u, v, far, offset[0],
                 offset[1]);
    for (int c = 0; c < 4; ++c) out[c] = near[c] + az * (far[c] - near[c]);
}

// ---- Four-channel 8-bit pictures, eight lanes at a time (AVX2) ---------------------------------
//
// The arithmetic of sampleLinear and of the nearest fetch, lane for lane, on the same operations
// in the same order (no fused multiply-adds), so each lane's floats are the scalar loop's. Every
// lane of a group of eight is computed whatever the mask says: its addresses are wrapped or
// clamped into the texture like any other, so a helper lane's stray coordinate reads no further.
#if defined(__x86_64__)
#define TW_SAMPLE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// address() of eight lanes: a power-of-two repeat is a mask and the clamp a minimum and maximum;
// the other repeats take the scalar remainder lane by lane.
TW_SAMPLE_AVX2 __m256i rgbaAddress8(WGPUAddressMode mode, __m256i i, int32_t n) {
    if (mode == WGPUAddressMode_Repeat && (n & (n - 1)) == 0) return _mm256_and_si256(i, _mm256_set1_epi32(n - 1));
    if (mode != WGPUAddressMode_Repeat && mode != WGPUAddressMode_MirrorRepeat)
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(n - 1));
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), i);
    for (int k = 0; k < 8; ++k) lanes[k] = address(mode, lanes[k], n);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// floorToInt of whole numbers: NaN and values at or below -1e9 give -1e9, values above 1e9 give
// 1e9 (maxps gives its second operand for a NaN).
TW_SAMPLE_AVX2 __m256i rgbaWholeToInt8(__m256 whole) {
    const __m256 low = _mm256_max_ps(whole, _mm256_set1_ps(-1e9f));
    return _mm256_cvttps_epi32(_mm256_min_ps(low, _mm256_set1_ps(1e9f)));
}

// Byte `byte` of eight texel words as loadTexel reads it.
TW_SAMPLE_AVX2 __m256 rgbaChannel8(__m256i words, int byte) {
    const __m256i b = _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(8 * byte)), _mm256_set1_epi32(0xFF));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(1.0f / 255.0f));
}

TW_SAMPLE_AVX2 __m256i rgbaGather8(const uint8_t* texels, __m256i index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), index, 4);
}

// The 2x2 footprints of eight lanes whose columns do not wrap: the texels at `top` and the one
// after it, and at `bottom` and the one after it, each row's two texels one 8-byte load. Plain
// loads and a transpose: on the processors measured, gathers cost more than the loads they save.
TW_SAMPLE_AVX2 void rgbaFootprints8(const uint8_t* texels, __m256i top, __m256i bottom, __m256i& w00, __m256i& w10,
                                    __m256i& w01, __m256i& w11) {
    alignas(32) int32_t at[2][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at[0]), top);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at[1]), bottom);
    __m128i q[8];  // lane k's texels (0, 0), (1, 0), (0, 1), (1, 1)
    for (int k = 0; k < 8; ++k)
        q[k] = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + size_t(uint32_t(at[0][k])) * 4)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + size_t(uint32_t(at[1][k])) * 4)));
    const __m256i y0 = _mm256_set_m128i(q[4], q[0]), y1 = _mm256_set_m128i(q[5], q[1]);
    const __m256i y2 = _mm256_set_m128i(q[6], q[2]), y3 = _mm256_set_m128i(q[7], q[3]);
    const __m256i t0 = _mm256_unpacklo_epi32(y0, y1), t1 = _mm256_unpacklo_epi32(y2, y3);
    const __m256i t2 = _mm256_unpackhi_epi32(y0, y1), t3 = _mm256_unpackhi_epi32(y2, y3);
    w00 = _mm256_unpacklo_epi64(t0, t1);
    w10 = _mm256_unpackhi_epi64(t0, t1);
    w01 = _mm256_unpacklo_epi64(t2, t3);
    w11 = _mm256_unpackhi_epi64(t2, t3);
}

// SampleLanes' short way for a picture of w x h texels (fewer than 2^29), tightly packed rows.
__attribute__((target("avx2"))) void sampleRgba8Avx2(const uint8_t* texels, int32_t w, int32_t h, bool bgra,
                                                     WGPUAddressMode au, WGPUAddressMode av, bool linear, int32_t ox,
                                                     int32_t oy, const float* us, const float* vs, LaneMask mask,
                                                     uint8_t wanted, float out[4][kLanes]) {
    const __m256 fw = _mm256_set1_ps(float(w)), fh = _mm256_set1_ps(float(h)), half = _mm256_set1_ps(0.5f);
    const __m256i pitch = _mm256_set1_epi32(w), one = _mm256_set1_epi32(1);
    const __m256i offsetX = _mm256_set1_epi32(ox), offsetY = _mm256_set1_epi32(oy);
    // The texel channels whose output rows are wanted (the rows are in the target's byte order).
    bool channel[4];
    for (int c = 0; c < 4; ++c) channel[c] = (wanted >> (bgra && c != 3 ? 2 - c : c)) & 1u;
    // Rows of a power-of-two width start at a shift of the row index, not a product.
    const bool shift = (w & (w - 1)) == 0;
    const __m128i rowShift = _mm_cvtsi32_si128(std::countr_zero(uint32_t(w)));
    for (uint32_t l = 0; l < kLanes; l += 8) {
        if (!((mask >> l) & 0xFFu)) continue;
        const __m256 u = us ? _mm256_loadu_ps(us + l) : _mm256_setzero_ps();
        const __m256 v = vs ? _mm256_loadu_ps(vs + l) : _mm256_setzero_ps();
        __m256 texel[4];
        if (!linear) {
            const __m256i x = rgbaAddress8(
                au, _mm256_add_epi32(rgbaWholeToInt8(_mm256_floor_ps(_mm256_mul_ps(u, fw))), offsetX), w);
            const __m256i y = rgbaAddress8(
                av, _mm256_add_epi32(rgbaWholeToInt8(_mm256_floor_ps(_mm256_mul_ps(v, fh))), offsetY), h);
            const __m256i words = rgbaGather8(texels, _mm256_add_epi32(shift ? _mm256_sll_epi32(y, rowShift) : _mm256_mullo_epi32(y, pitch), x));
            for (int c = 0; c < 4; ++c)
                if (channel[c]) texel[c] = rgbaChannel8(words, c);
        } else {
            const __m256 fx = _mm256_sub_ps(_mm256_mul_ps(u, fw), half), fy = _mm256_sub_ps(_mm256_mul_ps(v, fh), half);
            const __m256 bx = _mm256_floor_ps(fx), by = _mm256_floor_ps(fy);
            const __m256 ax = _mm256_sub_ps(fx, bx), ay = _mm256_sub_ps(fy, by);
            const __m256i ix = _mm256_add_epi32(rgbaWholeToInt8(bx), offsetX);
            const __m256i iy = _mm256_add_epi32(rgbaWholeToInt8(by), offsetY);
            const __m256i x0 = rgbaAddress8(au, ix, w), x1 = rgbaAddress8(au, _mm256_add_epi32(ix, one), w);
            const __m256i y0 = rgbaAddress8(av, iy, h), y1 = rgbaAddress8(av, _mm256_add_epi32(iy, one), h);
            const __m256i r0 = shift ? _mm256_sll_epi32(y0, rowShift) : _mm256_mullo_epi32(y0, pitch);
            const __m256i r1 = shift ? _mm256_sll_epi32(y1, rowShift) : _mm256_mullo_epi32(y1, pitch);
            __m256i w00, w10, w01, w11;
            const __m256i i00 = _mm256_add_epi32(r0, x0), i01 = _mm256_add_epi32(r1, x0);
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, one))) == -1) {
                // No lane wraps between its two columns: each row's two texels are one 8-byte word.
                rgbaFootprints8(texels, i00, i01, w00, w10, w01, w11);
            } else {
                w00 = rgbaGather8(texels, i00);
                w10 = rgbaGather8(texels, _mm256_add_epi32(r0, x1));
                w01 = rgbaGather8(texels, i01);
                w11 = rgbaGather8(texels, _mm256_add_epi32(r1, x1));
            }
            // Rows first, then columns, as sampleLinear.
            for (int c = 0; c < 4; ++c) {
                if (!channel[c]) continue;
                const __m256 t00 = rgbaChannel8(w00, c), t10 = rgbaChannel8(w10, c);
                const __m256 t01 = rgbaChannel8(w01, c), t11 = rgbaChannel8(w11, c);
                const __m256 left = _mm256_add_ps(t00, _mm256_mul_ps(ay, _mm256_sub_ps(t01, t00)));
                const __m256 right = _mm256_add_ps(t10, _mm256_mul_ps(ay, _mm256_sub_ps(t11, t10)));
                texel[c] = _mm256_add_ps(left, _mm256_mul_ps(ax, _mm256_sub_ps(right, left)));
            }
        }
        for (int c = 0; c < 4; ++c)
            if (channel[c]) _mm256_storeu_ps(out[bgra && c != 3 ? 2 - c : c] + l, texel[c]);
    }
}
#undef TW_SAMPLE_AVX2
#endif

inline const WGPUTextureViewImpl* liveView(const WGPUTextureViewImpl* view) {
    if (!view || !view->texture || view->texture->destroyed || view->texture->width == 0) return nullptr;
    return view;
}

inline float laneValue(const float* row, uint32_t lane, float otherwise = 0.0f) { return row ? row[lane] : otherwise; }

}  // namespace

LaneTexture ResolveLaneTexture(const TwgpuResources* resources, uint32_t textureGroup, uint32_t textureBinding,
                               uint32_t samplerGroup, uint32_t samplerBinding) {
    LaneTexture out;
    if (!resources) return out;
    if (const TwgpuResources::Slot* slot = resources->find(textureGroup, textureBinding)) out.view = liveView(slot->view);
    if (const TwgpuResources::Slot* slot = resources->find(samplerGroup, samplerBinding)) out.sampler = slot->sampler;
    return out;
}

bool SampleUsesGradients(const LaneTexture& texture) {
    const WGPUTextureViewImpl* view = liveView(texture.view);
    if (!view) return false;
    const uint32_t levels = depthOrStencil(view->texture.get()) ? 1 : std::max(1u, view->mipLevelCount);
    const WGPUSamplerImpl* sp = texture.sampler;
    return levels > 1 || (sp && sp->magFilter != sp->minFilter);
}

void SampleLanes(const LaneTexture& texture, const SampleRequest& request, LaneMask mask, float out[4][kLanes]) {
    const WGPUTextureViewImpl* view = liveView(texture.view);
    if (!view) {
        for (int c = 0; c < 4; ++c)
            for (uint32_t i = 0; i < kLanes; ++i) out[c][i] = 0.0f;
        return;
    }
    const WGPUTextureImpl* t = view->texture.get();
    LaneSampler s;
    if (const WGPUSamplerImpl* sp = texture.sampler) {
        s.au = sp->addressU;
        s.av = sp->addressV;
        s.aw = sp->addressW;
        s.mag = sp->magFilter;
        s.min = sp->minFilter;
        s.mipLinear = sp->mipmapFilter == WGPUMipmapFilterMode_Linear;
        s.lodMin = sp->lodMinClamp;
        s.lodMax = sp->lodMaxClamp;
        s.compare = sp->compare;
    }
    const bool comparing = request.depthRef && s.compare != WGPUCompareFunction_Undefined && t->info.depth;
    const uint32_t levels = depthOrStencil(t) ? 1 : std::max(1u, view->mipLevelCount);
    const uint32_t layers = std::max(1u, view->arrayLayerCount);
    const bool threeD = t->dimension == WGPUTextureDimension_3D;
    const LevelRef base = levelOf(view, 0);
    LevelRef levelRefs[16];
    const uint32_t known = std::min(levels, 16u);
    for (uint32_t k = 0; k < known; ++k) levelRefs[k] = levelOf(view, k);
    auto levelAt = [&](uint32_t k) { return k < 16 ? levelRefs[k] : levelOf(view, k); };
    // The level of detail matters only where it can change the result.
    const bool needLod = levels > 1 || s.mag != s.min;
    const float* coord[3] = {request.coord[0], request.coord[1], request.coord[2]};
    const float size[3] = {float(base.w), float(base.h), float(base.d)};
    const uint32_t axes = threeD ? 3 : 2;
    // Four 8-bit channels, one level, one layer, no comparison (the pictures games draw): the texels
    // are read in place, with sampleLevel's arithmetic but without its call and format switch a texel.
    if (!comparing && !needLod && !threeD && !request.layer && t->info.channel == Channel::Unorm8 &&
        t->info.channels == 4 && !depthOrStencil(t)) {
        const uint8_t* texels = t->texels(base.level, view->baseArrayLayer).data();
        const size_t pitch = size_t(base.w);
        const bool bgra = t->info.bgra;
        auto fetchAt = [texels, pitch, bgra](int32_t x, int32_t y, float* o) {
            const uint8_t* p = texels + (size_t(y) * pitch + size_t(x)) * 4;
            for (int c = 0; c < 4; ++c) o[c] = p[c] * (1.0f / 255.0f);
            if (bgra) std::swap(o[0], o[2]);
        };
        const int32_t ox = request.offset[0], oy = request.offset[1];
        const bool linear = s.mag == WGPUFilterMode_Linear;
#if defined(__x86_64__)
        if (WideLanes() && int64_t(base.w) * base.h < (int64_t(1) << 29)) {
            sampleRgba8Avx2(texels, base.w, base.h, bgra, s.au, s.av, linear, ox, oy, coord[0], coord[1], mask,
                            request.channels, out);
            return;
        }
#endif
        for (uint32_t i = 0; i < kLanes; ++i) {
            if (!((mask >> i) & 1u)) continue;
            const float u = laneValue(coord[0], i), v = laneValue(coord[1], i);
            float texel[4];
            if (linear)
                sampleLinear(fetchAt, base.w, base.h, s.au, s.av, u, v, texel, ox, oy);
            else
                fetchAt(samplingAddress(s.au, floorToInt(u * float(base.w)) + ox, base.w),
                        samplingAddress(s.av, floorToInt(v * float(base.h)) + oy, base.h), texel);
            for (int c = 0; c < 4; ++c) out[c][i] = texel[c];
        }
        return;
    }
    for (uint32_t i = 0; i < kLanes; ++i) {
        if (!((mask >> i) & 1u)) continue;
        float lambda = 0.0f;
        if (needLod) {
            if (request.mode == LodMode::Level) {
                lambda = laneValue(request.lod, i);
            } else {
                // The scale factor: the longer of the two screen axes' steps in texels.
                float rx = 0.0f, ry = 0.0f;
                for (uint32_t a = 0; a < axes; ++a) {
                    float dx, dy;
                    if (request.ddx[a] && request.ddy[a]) {
                        dx = request.ddx[a][i];
                        dy = request.ddy[a][i];
                    } else if (coord[a]) {
                        // Coarse differences across the lane's quad.
                        const uint32_t q = i & ~3u;
                        dx = coord[a][q + 1] - coord[a][q];
                        dy = coord[a][q + 2] - coord[a][q];
                    } else {
                        dx = dy = 0.0f;
                    }
                    dx *= size[a];
                    dy *= size[a];
                    rx += dx * dx;
                    ry += dy * dy;
                }
                lambda = 0.5f * std::log2(std::max(rx, ry));
                if (request.mode == LodMode::Bias) lambda += std::clamp(laneValue(request.lod, i), -16.0f, 15.99f);
            }
            // NaN (no step at all is -infinity) sits at the low clamp.
            lambda = lambda > s.lodMin ? (lambda < s.lodMax ? lambda : s.lodMax) : s.lodMin;
        }
        const float u = laneValue(coord[0], i), v = laneValue(coord[1], i), w = laneValue(coord[2], i);
        uint32_t layer = 0;
        if (request.layer && !threeD) {
            const int32_t l = request.layer[i];
            layer = uint32_t(l < 0 ? 0 : (uint32_t(l) >= layers ? int32_t(layers) - 1 : l));
        }
        layer += threeD ? 0 : view->baseArrayLayer;
        const float* ref = comparing ? request.depthRef + i : nullptr;
        const WGPUFilterMode filter = lambda <= 0.0f ? s.mag : s.min;
        float texel[4];
        const float top = float(levels - 1);
        if (lambda <= 0.0f || levels == 1) {
            sampleLevel(view, base, s, filter, u, v, w, layer, request.offset, ref, texel);
        } else if (!s.mipLinear) {
            // The nearest level: lambda rounded, halves down.
            float d = lambda <= 0.5f ? 0.0f : std::ceil(lambda + 0.5f) - 1.0f;
            d = d < top ? d : top;
            sampleLevel(view, levelAt(uint32_t(d)), s, filter, u, v, w, layer, request.offset, ref, texel);
        } else {
            const float clamped = lambda < top ? lambda : top;
            const float d = std::floor(clamped), frac = clamped - d;
            sampleLevel(view, levelAt(uint32_t(d)), s, filter, u, v, w, layer, request.offset, ref, texel);
            if (frac > 0.0f) {
                float next[4];
                sampleLevel(view, levelAt(uint32_t(d) + 1), s, filter, u, v, w, layer, request.offset, ref, next);
                for (int c = 0; c < 4; ++c) texel[c] += frac * (next[c] - texel[c]);
            }
        }
        for (int c = 0; c < 4; ++c) out[c][i] = texel[c];
    }
}

void LoadLanes(const LaneTexture& texture, const int32_t* const coord[3], const int32_t* layer, const int32_t* level,
               LaneMask mask, uint32_t out[4][kLanes]) {
    for (int c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < kLanes; ++i)
            if ((mask >> i) & 1u) out[c][i] = 0;
    const WGPUTextureViewImpl* view = liveView(texture.view);
    if (!view) return;
    const WGPUTextureImpl* t = view->texture.get();
    const uint32_t levels = depthOrStencil(t) ? 1 : std::max(1u, view->mipLevelCount);
    const uint32_t layers = std::max(1u, view->arrayLayerCount);
    const bool threeD = t->dimension == WGPUTextureDimension_3D;
    for (uint32_t i = 0; i < kLanes; ++i) {
        if (!((mask >> i) & 1u)) continue;
        const int32_t k = level ? level[i] : 0;
        if (k < 0 || uint32_t(k) >= levels) continue;
        const LevelRef l = levelOf(view, uint32_t(k));
        const int32_t x = coord[0] ? coord[0][i] : 0, y = coord[1] ? coord[1][i] : 0;
        if (x < 0 || x >= l.w || y < 0 || y >= l.h) continue;
        uint32_t slice;
        if (threeD) {
            const int32_t z = coord[2] ? coord[2][i] : 0;
            if (z < 0 || z >= l.d) continue;
            slice = uint32_t(z);
        } else {
            const int32_t a = layer ? layer[i] : 0;
            if (a < 0 || uint32_t(a) >= layers) continue;
            slice = view->baseArrayLayer + uint32_t(a);
        }
        uint32_t words[4];
        if (depthOrStencil(t)) {
            const float value = depthValue(view, x, y);
            if (view->aspect == WGPUTextureAspect_StencilOnly || !t->info.depth)
                words[0] = uint32_t(value);  // stencil reads as an unsigned integer
            else
                std::memcpy(&words[0], &value, 4);
            words[1] = words[2] = 0;
            words[3] = 1;
        } else {
            const PixelBuffer& b = t->texels(l.level, slice);
            loadTexelWords(t->info, b.data() + (size_t(y) * size_t(l.w) + size_t(x)) * t->info.bytes, words);
        }
        for (int c = 0; c < 4; ++c) out[c][i] = words[c];
    }
}

void StoreLanes(const LaneTexture& texture, const int32_t* const coord[3], const int32_t* layer,
                const uint32_t value[4][kLanes], LaneMask mask) {
    const WGPUTextureViewImpl* view = liveView(texture.view);
    if (!view || !mask) return;
    // Storage textures are written through their view's only level.
    WGPUTextureImpl* t = const_cast<WGPUTextureImpl*>(view->texture.get());
    if (depthOrStencil(t)) return;
    const LevelRef l = levelOf(view, 0);
    const uint32_t layers = std::max(1u, view->arrayLayerCount);
    const bool threeD = t->dimension == WGPUTextureDimension_3D;
    for (uint32_t i = 0; i < kLanes; ++i) {
        if (!((mask >> i) & 1u)) continue;
        const int32_t x = coord[0] ? coord[0][i] : 0, y = coord[1] ? coord[1][i] : 0;
        if (x < 0 || x >= l.w || y < 0 || y >= l.h) continue;
        uint32_t slice;
        if (threeD) {
            const int32_t z = coord[2] ? coord[2][i] : 0;
            if (z < 0 || z >= l.d) continue;
            slice = uint32_t(z);
        } else {
            const int32_t a = layer ? layer[i] : 0;
            if (a < 0 || uint32_t(a) >= layers) continue;
            slice = view->baseArrayLayer + uint32_t(a);
        }
        PixelBuffer& b = t->texels(l.level, slice);
        if (b.cleared.texelBytes) b.cleared.texelBytes = 0;  // the rasteriser's cleared tiles no longer hold
        if (b.runs) b.runs->stale.store(true, std::memory_order_relaxed);
        const uint32_t words[4] = {value[0][i], value[1][i], value[2][i], value[3][i]};
        storeTexelWords(t->info, b.data() + (size_t(y) * size_t(l.w) + size_t(x)) * t->info.bytes, words, 0xF);
    }
}

void TextureSize(const LaneTexture& texture, int32_t level, uint32_t size[3], uint32_t* levels, uint32_t* layers) {
    size[0] = size[1] = size[2] = 0;
    if (levels) *levels = 0;
    if (layers) *layers = 0;
    const WGPUTextureViewImpl* view = liveView(texture.view);
    if (!view) return;
    const WGPUTextureImpl* t = view->texture.get();
    const uint32_t count = std::max(1u, view->mipLevelCount);
    if (levels) *levels = count;
    if (layers) *layers = t->dimension == WGPUTextureDimension_3D ? 1 : std::max(1u, view->arrayLayerCount);
    if (level < 0 || uint32_t(level) >= count) return;
    const LevelRef l = levelOf(view, uint32_t(level));
    size[0] = uint32_t(l.w);
    size[1] = uint32_t(l.h);
    size[2] = uint32_t(l.d);
}

void sampleTexture(const WGPUTextureViewImpl* view, const WGPUSamplerImpl* sampler, float u, float v, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!view || view->texture->destroyed || view->texture->width == 0) return;
    const WGPUTextureImpl* t = view->texture.get();
    if (!view->firstLevelOnly()) {
        // A view of other levels or layers: its first level, magnified.
        LaneSampler s;
        if (sampler) {
            s.au = sampler->addressU;
            s.av = sampler->addressV;
        }
        const int32_t none[3] = {0, 0, 0};
        sampleLevel(view, levelOf(view, 0), s, sampler ? sampler->magFilter : WGPUFilterMode_Nearest, u, v, 0.0f,
                    view->baseArrayLayer, none, nullptr, out);
        return;
    }
    int32_t w = int32_t(t->width), h = int32_t(t->height);
    WGPUAddressMode au = sampler ? sampler->addressU : WGPUAddressMode_ClampToEdge;
    WGPUAddressMode av = sampler ? sampler->addressV : WGPUAddressMode_ClampToEdge;
    bool linear = sampler && sampler->magFilter == WGPUFilterMode_Linear && !t->info.depth && !t->info.stencil;
    // Textures of four 8-bit channels, which most sprites and images are, skip the format switch.
    const bool rgba8 = t->info.channel == Channel::Unorm8 && t->info.channels == 4 && !t->info.depth &&
                       !t->info.stencil;
    if (!linear) {
        int32_t x = address(au, floorToInt(u * float(w)), w), y = address(av, floorToInt(v * float(h)), h);
        if (rgba8)
            fetchUnorm8x4(t, x, y, out);
        else
            fetch(view, x, y, out);
        return;
    }
    if (rgba8)
        sampleLinear([t](int32_t x, int32_t y, float* o) { fetchUnorm8x4(t, x, y, o); }, w, h, au, av, u, v, out);
    else
        sampleLinear([view](int32_t x, int32_t y, float* o) { fetch(view, x, y, o); }, w, h, au, av, u, v, out);
}

}  // namespace tw::gpu

extern "C" {

const void* twgpuUniformData(const TwgpuResources* resources, uint32_t group, uint32_t binding, uint64_t* size) {
    const TwgpuResources::Slot* slot = resources ? resources->find(group, binding) : nullptr;
    if (!slot || !slot->data) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = slot->size;
    return slot->data;
}

void twgpuSample(const TwgpuResources* resources, uint32_t textureGroup, uint32_t textureBinding, uint32_t samplerGroup,
                 uint32_t samplerBinding, float u, float v, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!resources) return;
    const TwgpuResources::Slot* texture = resources->find(textureGroup, textureBinding);
    const TwgpuResources::Slot* sampler = resources->find(samplerGroup, samplerBinding);
    if (!texture) return;
    tw::gpu::sampleTexture(texture->view, sampler ? sampler->sampler : nullptr, u, v, out);
}

}  // extern "C"

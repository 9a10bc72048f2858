// Texture sampling and uniform lookups for native shader programs.
#include <cmath>

#include "PixelCodec.h"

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

// Bilinear sampling; `Fetch` reads one texel.
template <typename Fetch>
inline void sampleLinear(Fetch fetchAt, int32_t w, int32_t h, WGPUAddressMode au, WGPUAddressMode av, float u, float v,
                         float out[4]) {
    float fx = u * float(w) - 0.5f, fy = v * float(h) - 0.5f;
    float bx = std::floor(fx), by = std::floor(fy);
    float ax = fx - bx, ay = fy - by;
    int32_t ix = floorToInt(bx), iy = floorToInt(by);
    int32_t x0 = address(au, ix, w), x1 = address(au, ix + 1, w);
    int32_t y0 = address(av, iy, h), y1 = address(av, iy + 1, h);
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

}  // namespace

void sampleTexture(const WGPUTextureViewImpl* view, const WGPUSamplerImpl* sampler, float u, float v, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!view || view->texture->destroyed || view->texture->width == 0) return;
    const WGPUTextureImpl* t = view->texture.get();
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

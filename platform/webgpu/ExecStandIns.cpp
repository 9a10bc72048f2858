// Least forms of the lane built-ins and lane texture operations, so that the executor links and
// runs before their full forms (LaneBuiltins.cpp, Sampling.cpp) exist: no value built-ins (the
// executor gives zero), sampling at the magnification filter, no texel loads or stores. Delete this
// file when the full forms land.
#include <cstring>

#include "webgpu/Internal.h"
#include "webgpu/LaneBuiltins.h"

namespace tw::gpu {

bool CallLaneBuiltin(const LaneCall&) { return false; }

// Both buffers hold one row of kLanes floats per leaf, passed as raw 32-bit words. Quad q takes
// lanes 4q to 4q+3, so leaf 1, quad 2 starts at kLanes + 8. Quads past kLanes / 4 are ignored,
// which keeps each row from running into the next.
void QuadDerivative(Derivative kind, const uint32_t* in, uint32_t leaves, uint32_t* out, uint32_t quads) {
    const float* f = reinterpret_cast<const float*>(in);
    float* o = reinterpret_cast<float*>(out);
    for (uint32_t leaf = 0; leaf < leaves; ++leaf)
        for (uint32_t q = 0; q < quads && q < kLanes / 4; ++q) {
            // Lanes 1 and 2 are differenced against lane 0, and lane 3 is not read. With 1, 3, 6
            // in lanes 0 to 2, dx is 2 and dy is 5.
            const float* p = f + size_t(leaf) * kLanes + 4 * q;
            float dx = p[1] - p[0], dy = p[2] - p[0];
            // Fine, coarse and plain kinds give the same value. A kind that is neither X nor Y
            // gets |dx| + |dy|, 7 in that example.
            float v = kind == Derivative::X || kind == Derivative::XFine || kind == Derivative::XCoarse ? dx
                      : kind == Derivative::Y || kind == Derivative::YFine || kind == Derivative::YCoarse
                          ? dy
                          : (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
            // v is complete before this write and a quad touches only its own lanes, so in and out
            // may be the same buffer.
            for (int k = 0; k < 4; ++k) o[size_t(leaf) * kLanes + 4 * q + k] = v;
        }
}

LaneTexture ResolveLaneTexture(const TwgpuResources* resources, uint32_t textureGroup, uint32_t textureBinding,
                               uint32_t samplerGroup, uint32_t samplerBinding) {
    LaneTexture t;
    if (!resources) return t;
    // The two lookups are independent, so a failed sampler lookup still leaves the view set.
    if (const TwgpuResources::Slot* s = resources->find(textureGroup, textureBinding)) t.view = s->view;
    if (const TwgpuResources::Slot* s = resources->find(samplerGroup, samplerBinding)) t.sampler = s->sampler;
    return t;
}

// Lanes switched off in the mask are written as zero, not left alone, so a caller that needs their
// old values must keep them itself.
void SampleLanes(const LaneTexture& texture, const SampleRequest& request, LaneMask mask, float out[4][kLanes]) {
    for (uint32_t l = 0; l < kLanes; ++l) {
        float texel[4] = {0, 0, 0, 0};
        if ((mask >> l & 1) && texture.view && request.coord[0] && request.coord[1])
            sampleTexture(texture.view, texture.sampler, request.coord[0][l], request.coord[1][l], texel);
        for (int c = 0; c < 4; ++c) out[c][l] = texel[c];
    }
}

void LoadLanes(const LaneTexture&, const int32_t* const[3], const int32_t*, const int32_t*, LaneMask,
               uint32_t out[4][kLanes]) {
    // out is a pointer here, so sizeof(out) would not give the array's size. All lanes are
    // cleared, whatever the mask.
    std::memset(out, 0, sizeof(uint32_t) * 4 * kLanes);
}

void StoreLanes(const LaneTexture&, const int32_t* const[3], const int32_t*, const uint32_t[4][kLanes], LaneMask) {}

void TextureSize(const LaneTexture& texture, int32_t, uint32_t size[3], uint32_t* levels, uint32_t* layers) {
    // Without a texture the size stays zero, yet levels and layers still report 1. Those two
    // pointers may be null; size may not.
    size[0] = size[1] = size[2] = 0;
    if (texture.view && texture.view->texture) {
        size[0] = texture.view->texture->width;
        size[1] = texture.view->texture->height;
        size[2] = 1;
    }
    if (levels) *levels = 1;
    if (layers) *layers = 1;
}

}  // namespace tw::gpu

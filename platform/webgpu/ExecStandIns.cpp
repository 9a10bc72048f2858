// Least forms of the lane built-ins, so that the executor links and runs before their full forms
// (LaneBuiltins.cpp) exist: no value built-ins (the executor gives zero). Delete this file when the
// full forms land.
#include <cstring>

#include "webgpu/Internal.h"
#include "webgpu/LaneBuiltins.h"

namespace tw::gpu {

bool CallLaneBuiltin(const LaneCall&) { return false; }

void QuadDerivative(Derivative kind, const uint32_t* in, uint32_t leaves, uint32_t* out, uint32_t quads) {
    const float* f = reinterpret_cast<const float*>(in);
    float* o = reinterpret_cast<float*>(out);
    for (uint32_t leaf = 0; leaf < leaves; ++leaf)
        for (uint32_t q = 0; q < quads && q < kLanes / 4; ++q) {
            const float* p = f + size_t(leaf) * kLanes + 4 * q;
            float dx = p[1] - p[0], dy = p[2] - p[0];
            float v = kind == Derivative::X || kind == Derivative::XFine || kind == Derivative::XCoarse ? dx
                      : kind == Derivative::Y || kind == Derivative::YFine || kind == Derivative::YCoarse
                          ? dy
                          : (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
            for (int k = 0; k < 4; ++k) o[size_t(leaf) * kLanes + 4 * q + k] = v;
        }
}

}  // namespace tw::gpu

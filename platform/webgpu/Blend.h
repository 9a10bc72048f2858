// Blend factors and operations, depth and stencil comparisons, stencil operations.
#pragma once

#include <algorithm>

#include "Internal.h"
#include "PixelLanes.h"

namespace tw::gpu {

// The blend of one pixel of any float or normalised format (PixelLanes.h describes it for every
// lane width).
inline void blend(const WGPUBlendState& b, const float src[4], const float dst[4], const float constant[4],
                  float out[4]) {
    pw::blendLanes<float>(b, src, dst, constant, out);
}

inline bool compare(WGPUCompareFunction f, float a, float b) {
    switch (f) {
        case WGPUCompareFunction_Never: return false;
        case WGPUCompareFunction_Less: return a < b;
        case WGPUCompareFunction_Equal: return a == b;
        case WGPUCompareFunction_LessEqual: return a <= b;
        case WGPUCompareFunction_Greater: return a > b;
        case WGPUCompareFunction_NotEqual: return a != b;
        case WGPUCompareFunction_GreaterEqual: return a >= b;
        default: return true;
    }
}

inline bool compareStencil(WGPUCompareFunction f, uint32_t a, uint32_t b) {
    return compare(f, float(a), float(b));  // both are 8-bit values: exact as floats
}

inline uint8_t stencilOp(WGPUStencilOperation op, uint8_t s, uint8_t reference) {
    switch (op) {
        case WGPUStencilOperation_Zero: return 0;
        case WGPUStencilOperation_Replace: return reference;
        case WGPUStencilOperation_Invert: return uint8_t(~s);
        case WGPUStencilOperation_IncrementClamp: return s == 255 ? 255 : uint8_t(s + 1);
        case WGPUStencilOperation_DecrementClamp: return s == 0 ? 0 : uint8_t(s - 1);
        case WGPUStencilOperation_IncrementWrap: return uint8_t(s + 1);
        case WGPUStencilOperation_DecrementWrap: return uint8_t(s - 1);
        default: return s;
    }
}

}  // namespace tw::gpu

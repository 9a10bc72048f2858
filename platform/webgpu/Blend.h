// Blend factors and operations, depth and stencil comparisons, stencil operations.
#pragma once

#include <algorithm>

#include "Internal.h"

namespace tw::gpu {

inline float factor(WGPUBlendFactor f, const float src[4], const float dst[4], const float constant[4], int c) {
    switch (f) {
        case WGPUBlendFactor_Zero: return 0.0f;
        case WGPUBlendFactor_One: return 1.0f;
        case WGPUBlendFactor_Src: return src[c];
        case WGPUBlendFactor_OneMinusSrc: return 1.0f - src[c];
        case WGPUBlendFactor_SrcAlpha: return src[3];
        case WGPUBlendFactor_OneMinusSrcAlpha: return 1.0f - src[3];
        case WGPUBlendFactor_Dst: return dst[c];
        case WGPUBlendFactor_OneMinusDst: return 1.0f - dst[c];
        case WGPUBlendFactor_DstAlpha: return dst[3];
        case WGPUBlendFactor_OneMinusDstAlpha: return 1.0f - dst[3];
        case WGPUBlendFactor_SrcAlphaSaturated: return c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
        case WGPUBlendFactor_Constant: return constant[c];
        case WGPUBlendFactor_OneMinusConstant: return 1.0f - constant[c];
        default: return 0.0f;
    }
}

inline float combine(WGPUBlendOperation op, float s, float fs, float d, float fd) {
    switch (op) {
        case WGPUBlendOperation_Subtract: return s * fs - d * fd;
        case WGPUBlendOperation_ReverseSubtract: return d * fd - s * fs;
        case WGPUBlendOperation_Min: return std::min(s, d);
        case WGPUBlendOperation_Max: return std::max(s, d);
        default: return s * fs + d * fd;
    }
}

inline void blend(const WGPUBlendState& b, const float src[4], const float dst[4], const float constant[4],
                  float out[4]) {
    for (int c = 0; c < 3; ++c)
        out[c] = combine(b.color.operation, src[c], factor(b.color.srcFactor, src, dst, constant, c), dst[c],
                         factor(b.color.dstFactor, src, dst, constant, c));
    out[3] = combine(b.alpha.operation, src[3], factor(b.alpha.srcFactor, src, dst, constant, 3), dst[3],
                     factor(b.alpha.dstFactor, src, dst, constant, 3));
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

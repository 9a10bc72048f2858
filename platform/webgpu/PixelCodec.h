// Texel loads and stores for every colour format, and texel addressing.
#pragma once

#include <cmath>
#include <cstring>
#include <utility>

#include "Internal.h"

namespace tw::gpu {

inline float clamp01(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;  // NaN becomes 0
}

inline uint8_t toUnorm8(float x) {
    return uint8_t(int32_t(clamp01(x) * 255.0f + 0.5f));  // non-negative: truncation is floor
}

inline void loadTexel(const FormatInfo& info, const uint8_t* p, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (info.channel) {
        case Channel::Unorm8:
            for (uint32_t c = 0; c < info.channels; ++c) out[c] = p[c] * (1.0f / 255.0f);
            if (info.bgra) std::swap(out[0], out[2]);
            break;
        case Channel::Float16:
            for (uint32_t c = 0; c < info.channels; ++c) {
                uint16_t h;
                std::memcpy(&h, p + 2 * c, 2);
                out[c] = halfToFloat(h);
            }
            break;
        case Channel::Float32:
            for (uint32_t c = 0; c < info.channels; ++c) std::memcpy(&out[c], p + 4 * c, 4);
            break;
        default: break;
    }
}

// Stores the channels selected by `mask` (bit 0 red .. bit 3 alpha).
inline void storeTexel(const FormatInfo& info, uint8_t* p, const float in[4], uint32_t mask) {
    switch (info.channel) {
        case Channel::Unorm8:
            for (uint32_t c = 0; c < info.channels; ++c) {
                if (!(mask & (1u << c))) continue;
                uint32_t at = info.bgra && c != 3 ? 2 - c : c;
                p[at] = toUnorm8(in[c]);
            }
            break;
        case Channel::Float16:
            for (uint32_t c = 0; c < info.channels; ++c) {
                if (!(mask & (1u << c))) continue;
                uint16_t h = floatToHalf(in[c]);
                std::memcpy(p + 2 * c, &h, 2);
            }
            break;
        case Channel::Float32:
            for (uint32_t c = 0; c < info.channels; ++c)
                if (mask & (1u << c)) std::memcpy(p + 4 * c, &in[c], 4);
            break;
        default: break;
    }
}

// A texel coordinate from a float, safe for any input (NaN and huge values included).
inline int32_t floorToInt(float x) {
    if (!(x > -1e9f)) return -1000000000;
    if (x > 1e9f) return 1000000000;
    return int32_t(std::floor(x));
}

inline int32_t address(WGPUAddressMode mode, int32_t i, int32_t n) {
    switch (mode) {
        case WGPUAddressMode_Repeat: {
            int32_t r = i % n;
            return r < 0 ? r + n : r;
        }
        case WGPUAddressMode_MirrorRepeat: {
            int32_t period = 2 * n;
            int32_t r = i % period;
            if (r < 0) r += period;
            return r < n ? r : period - 1 - r;
        }
        default: return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

}  // namespace tw::gpu

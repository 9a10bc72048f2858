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

// Channel c of an integer texel as a 32-bit word (sign-extended for Sint).
inline uint32_t loadIntChannel(const FormatInfo& info, const uint8_t* p, uint32_t c) {
    const uint32_t size = info.bytes / info.channels;
    p += size * c;
    const bool sint = info.channel == Channel::Sint;
    switch (size) {
        case 1: return sint ? uint32_t(int32_t(int8_t(p[0]))) : p[0];
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return sint ? uint32_t(int32_t(int16_t(v))) : v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Stores the low bits of a word into channel c of an integer texel.
inline void storeIntChannel(const FormatInfo& info, uint8_t* p, uint32_t c, uint32_t word) {
    const uint32_t size = info.bytes / info.channels;
    p += size * c;
    if (size == 1) {
        p[0] = uint8_t(word);
    } else if (size == 2) {
        uint16_t v = uint16_t(word);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &word, 4);
    }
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
        case Channel::Uint:
            for (uint32_t c = 0; c < info.channels; ++c) out[c] = float(loadIntChannel(info, p, c));
            break;
        case Channel::Sint:
            for (uint32_t c = 0; c < info.channels; ++c) out[c] = float(int32_t(loadIntChannel(info, p, c)));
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
        case Channel::Uint:
        case Channel::Sint:
            // A float written to an integer target (a native program's colour): its whole part.
            for (uint32_t c = 0; c < info.channels; ++c) {
                if (!(mask & (1u << c))) continue;
                const float v = in[c];
                uint32_t word = 0;  // NaN too
                if (info.channel == Channel::Sint)
                    word = v >= 2147483647.0f ? 0x7FFFFFFFu : (v > -2147483648.0f ? uint32_t(int32_t(v)) : (v < 0.0f ? 0x80000000u : 0u));
                else
                    word = v >= 4294967295.0f ? 0xFFFFFFFFu : (v > 0.0f ? uint32_t(v) : 0u);
                storeIntChannel(info, p, c, word);
            }
            break;
        default: break;
    }
}

// A texel as lane words: the integers of integer formats, f32 bits of the others (the alpha word
// of a format without alpha is 1, as integer or float).
inline void loadTexelWords(const FormatInfo& info, const uint8_t* p, uint32_t out[4]) {
    if (info.channel == Channel::Uint || info.channel == Channel::Sint) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        for (uint32_t c = 0; c < info.channels; ++c) out[c] = loadIntChannel(info, p, c);
        return;
    }
    float f[4];
    loadTexel(info, p, f);
    std::memcpy(out, f, sizeof f);
}

// Stores the channels selected by `mask` from lane words (see loadTexelWords).
inline void storeTexelWords(const FormatInfo& info, uint8_t* p, const uint32_t in[4], uint32_t mask) {
    if (info.channel == Channel::Uint || info.channel == Channel::Sint) {
        for (uint32_t c = 0; c < info.channels; ++c)
            if (mask & (1u << c)) storeIntChannel(info, p, c, in[c]);
        return;
    }
    float f[4];
    std::memcpy(f, in, sizeof f);
    storeTexel(info, p, f, mask);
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

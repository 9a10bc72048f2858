// Vertex attribute formats.
#include <algorithm>

#include "Pass.h"

namespace tw::gpu {

// Turns the raw bytes of one vertex attribute into four floats, and separately reports how many
// bytes each format occupies. The decoder starts from default components, then a switch on the
// format overwrites those the format holds. It checks no bounds, so the caller must have at least
// attributeSize(format) readable bytes at the pointer. The two switches list the same formats and
// must stay in step: a format known to only one would be decoded with size 0, or sized but left at
// the defaults.
void readAttribute(WGPUVertexFormat format, const uint8_t* p, float out[4]) {
    // Components the format does not hold keep these values: a Float32x2 of (5, 7) comes out as
    // (5, 7, 0, 1).
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    // The index counts elements, not bytes. Copying with memcpy keeps the read valid at any
    // alignment of p, which a cast pointer would not.
    auto u16 = [&](int i) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    auto s16 = [&](int i) {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    auto u32 = [&](int i) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    auto s32 = [&](int i) {
        int32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    switch (format) {
        case WGPUVertexFormat_Uint8x2:
        case WGPUVertexFormat_Uint8x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Uint8x2 ? 2 : 4); ++i) out[i] = float(p[i]);
            break;
        case WGPUVertexFormat_Sint8x2:
        case WGPUVertexFormat_Sint8x4:
            // The cast to int8_t restores the sign: byte 0xFF becomes -1, not 255.
            for (int i = 0; i < (format == WGPUVertexFormat_Sint8x2 ? 2 : 4); ++i) out[i] = float(int8_t(p[i]));
            break;
        case WGPUVertexFormat_Unorm8x2:
        case WGPUVertexFormat_Unorm8x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Unorm8x2 ? 2 : 4); ++i) out[i] = float(p[i]) / 255.0f;
            break;
        case WGPUVertexFormat_Snorm8x2:
        case WGPUVertexFormat_Snorm8x4:
            // The signed range has one extra negative value: -128 / 127 is about -1.008, so the
            // max brings it to -1, the same result as -127.
            for (int i = 0; i < (format == WGPUVertexFormat_Snorm8x2 ? 2 : 4); ++i)
                out[i] = std::max(float(int8_t(p[i])) / 127.0f, -1.0f);
            break;
        case WGPUVertexFormat_Uint16x2:
        case WGPUVertexFormat_Uint16x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Uint16x2 ? 2 : 4); ++i) out[i] = float(u16(i));
            break;
        case WGPUVertexFormat_Sint16x2:
        case WGPUVertexFormat_Sint16x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Sint16x2 ? 2 : 4); ++i) out[i] = float(s16(i));
            break;
        case WGPUVertexFormat_Unorm16x2:
        case WGPUVertexFormat_Unorm16x4:
            for (int i = 0; i < (format == WGPUVertexFormat_Unorm16x2 ? 2 : 4); ++i) out[i] = float(u16(i)) / 65535.0f;
            break;
        case WGPUVertexFormat_Snorm16x2:
        case WGPUVertexFormat_Snorm16x4:
            // As for 8 bits, -32768 would fall just below -1 and is clamped.
            for (int i = 0; i < (format == WGPUVertexFormat_Snorm16x2 ? 2 : 4); ++i)
                out[i] = std::max(float(s16(i)) / 32767.0f, -1.0f);
            break;
        case WGPUVertexFormat_Float16x2:
        case WGPUVertexFormat_Float16x4:
            // The half is fetched as its raw 16 bits; u16 does no numeric conversion here.
            for (int i = 0; i < (format == WGPUVertexFormat_Float16x2 ? 2 : 4); ++i) out[i] = halfToFloat(u16(i));
            break;
        case WGPUVertexFormat_Float32:
        case WGPUVertexFormat_Float32x2:
        case WGPUVertexFormat_Float32x3:
        // Relies on the four enumerators being consecutive: Float32x3 is 2 past Float32, so 4 * 3
        // = 12 bytes are copied and out[3] stays 1.
        case WGPUVertexFormat_Float32x4: std::memcpy(out, p, 4 * size_t(format - WGPUVertexFormat_Float32 + 1)); break;
        case WGPUVertexFormat_Uint32:
        case WGPUVertexFormat_Uint32x2:
        case WGPUVertexFormat_Uint32x3:
        case WGPUVertexFormat_Uint32x4:
            // The enumerator difference is the component count less one, hence <=. Integers above
            // 2^24 may round: 16777217 becomes 16777216.
            for (int i = 0; i <= int(format - WGPUVertexFormat_Uint32); ++i) out[i] = float(u32(i));
            break;
        case WGPUVertexFormat_Sint32:
        case WGPUVertexFormat_Sint32x2:
        case WGPUVertexFormat_Sint32x3:
        case WGPUVertexFormat_Sint32x4:
            for (int i = 0; i <= int(format - WGPUVertexFormat_Sint32); ++i) out[i] = float(s32(i));
            break;
        case WGPUVertexFormat_Unorm10_10_10_2: {
            // Components are packed from the low bits up, 10, 10, 10 and 2 wide: 0xC00003FF gives
            // (1, 0, 0, 1).
            uint32_t v = u32(0);
            out[0] = float(v & 1023u) / 1023.0f;
            out[1] = float((v >> 10) & 1023u) / 1023.0f;
            out[2] = float((v >> 20) & 1023u) / 1023.0f;
            out[3] = float(v >> 30) / 3.0f;
            break;
        }
        // An unlisted format reads nothing from p and yields (0, 0, 0, 1).
        default: break;
    }
}

uint32_t attributeSize(WGPUVertexFormat format) {
    switch (format) {
        case WGPUVertexFormat_Uint8x2:
        case WGPUVertexFormat_Sint8x2:
        case WGPUVertexFormat_Unorm8x2:
        case WGPUVertexFormat_Snorm8x2: return 2;
        case WGPUVertexFormat_Uint8x4:
        case WGPUVertexFormat_Sint8x4:
        case WGPUVertexFormat_Unorm8x4:
        case WGPUVertexFormat_Snorm8x4:
        case WGPUVertexFormat_Uint16x2:
        case WGPUVertexFormat_Sint16x2:
        case WGPUVertexFormat_Unorm16x2:
        case WGPUVertexFormat_Snorm16x2:
        case WGPUVertexFormat_Float16x2:
        case WGPUVertexFormat_Float32:
        case WGPUVertexFormat_Uint32:
        case WGPUVertexFormat_Sint32:
        case WGPUVertexFormat_Unorm10_10_10_2: return 4;
        case WGPUVertexFormat_Uint16x4:
        case WGPUVertexFormat_Sint16x4:
        case WGPUVertexFormat_Unorm16x4:
        case WGPUVertexFormat_Snorm16x4:
        case WGPUVertexFormat_Float16x4:
        case WGPUVertexFormat_Float32x2:
        case WGPUVertexFormat_Uint32x2:
        case WGPUVertexFormat_Sint32x2: return 8;
        case WGPUVertexFormat_Float32x3:
        case WGPUVertexFormat_Uint32x3:
        case WGPUVertexFormat_Sint32x3: return 12;
        case WGPUVertexFormat_Float32x4:
        case WGPUVertexFormat_Uint32x4:
        case WGPUVertexFormat_Sint32x4: return 16;
        // Every listed format has a nonzero size, so 0 marks only an unlisted one.
        default: return 0;
    }
}

}  // namespace tw::gpu

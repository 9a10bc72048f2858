// An RGBA8 image in main memory: width × height pixels, rows packed, red first.
#pragma once

#include <cstdint>

namespace tw {

struct VexaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t* pixels = nullptr;  // width × height × 4 bytes, memory manager

    // A new image holding a copy of the pixels (zero-filled when pixels is null); null when the
    // size is empty or too large to address.
    static VexaImage* Create(uint32_t width, uint32_t height, const void* pixels);
    static void Destroy(VexaImage* image);
};

}  // namespace tw

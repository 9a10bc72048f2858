/*
 * Allocates the header and the pixels as two separate blocks, so an image from Create has to go
 * back through Destroy.
 */
#include "framework/Texture/VexaImage.h"

#include <cstring>

#include "base/MemoryManager.h"

namespace tw {

VexaImage* VexaImage::Create(uint32_t width, uint32_t height, const void* pixels) {
    if (width == 0 || height == 0) return nullptr;
    uint64_t bytes = uint64_t(width) * height * 4;
    // 23170 × 23170 still fits at 2147395600 bytes; 23171 × 23171 is refused.
    if (bytes > 0x7FFFFFFFull) return nullptr;
    auto* image = static_cast<VexaImage*>(TW_ALLOC(sizeof(VexaImage), true));
    image->width = width;
    image->height = height;
    // Zeroing is requested only when no pixels will overwrite the block.
    image->pixels = static_cast<uint8_t*>(TW_ALLOC(size_t(bytes), pixels == nullptr));
    if (pixels) std::memcpy(image->pixels, pixels, size_t(bytes));
    return image;
}

void VexaImage::Destroy(VexaImage* image) {
    if (!image) return;
    TW_FREE(image->pixels);
    TW_FREE(image);
}

}  // namespace tw

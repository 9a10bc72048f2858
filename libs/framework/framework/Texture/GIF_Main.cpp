/*
 * Decodes nothing: each call reports a 0 × 0 size and null.
 */
#include "framework/Texture/GIF_Main.h"

namespace tw {

uint8_t* DecodeGifFromMemory(const void*, size_t, int32_t& outWidth, int32_t& outHeight, void*, bool) {
    outWidth = outHeight = 0;
    return nullptr;
}

}  // namespace tw

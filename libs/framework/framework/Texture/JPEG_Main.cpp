/*
 * Decodes nothing: callers get null and zeroed sizes.
 */
#include "framework/Texture/JPEG_Main.h"

namespace tw {

uint8_t* DecodeJpegFromMemory(const void*, size_t, int32_t& outWidth, int32_t& outHeight) {
    outWidth = outHeight = 0;
    return nullptr;
}

}  // namespace tw

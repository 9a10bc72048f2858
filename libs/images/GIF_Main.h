// GIF data held in memory to RGBA8 pixels: the first image only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// The pixels of the logical screen (from MemoryManager, freed with TW_FREE); the first image is
// drawn into its own rectangle and everything else is transparent black. Indices at the
// transparent index, or beyond the colour map, are transparent. With `bleed`, transparent pixels
// take the average colour of their opaque neighbours (alpha stays 0). Null when giflib refuses the
// data, or the screen or the image exceeds 2^28 pixels or 4,096 pixels per input byte (more than
// LZW can pack into a byte). `reserved` is ignored.
uint8_t* DecodeGifFromMemory(const void* data, size_t length, int32_t& outWidth, int32_t& outHeight, void* reserved,
                             bool bleed);

}  // namespace tw

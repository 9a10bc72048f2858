// JPEG data held in memory to RGBA8 pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// The pixels (from MemoryManager, freed with TW_FREE), rows top to bottom, alpha 255; null when the
// data is not a JPEG the library can read, or the image exceeds 2^28 pixels or 1,024 pixels per
// input byte (twice what Huffman coding can pack into a byte). A corrupt stream never ends the
// process; a truncated one decodes as far as it goes.
uint8_t* DecodeJpegFromMemory(const void* data, size_t length, int32_t& outWidth, int32_t& outHeight);

}  // namespace tw

// The placement of one frame on a texture page: read in place from the game file's page-entry
// chunk, or made by a sprite at run time. 24 bytes, little-endian.
#pragma once

#include <cstdint>

namespace tw {

struct TexturePageEntry {
    int16_t x, y, w, h;                 // the frame's pixels on the page
    int16_t x_offset, y_offset;         // where they sit inside the untrimmed frame
    int16_t crop_width, crop_height;    // size of the trimmed area in frame pixels
    int16_t original_width, original_height;
    int32_t texture;                    // texture id
};
static_assert(sizeof(TexturePageEntry) == 24);

}  // namespace tw

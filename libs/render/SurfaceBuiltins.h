// What the surface module shares with the other modules: surface pixels read back as RGBA8 (the
// sprites made from surfaces use them).
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

// The rectangle of the surface as width × height RGBA8 pixels, converted from the surface's format
// (one-channel formats give red, missing alpha is opaque, float channels are clamped to 0..1).
// Empty for a rectangle that is not wholly inside the surface; zeros while rendering is off.
std::vector<uint8_t> ReadSurfaceRGBA8(int32_t surfaceId, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace tw

// What the surface module shares with the other modules: surface pixels read back as RGBA8 (the
// sprites made from surfaces use them), and the lookup through which buffer_get_surface and
// buffer_set_surface find a script's buffer by index.
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

class IBuffer;

// The rectangle of the surface as width × height RGBA8 pixels, converted from the surface's format
// (one-channel formats give red, missing alpha is opaque, float channels are clamped to 0..1).
// Empty for a rectangle that is not wholly inside the surface; zeros while rendering is off.
std::vector<uint8_t> ReadSurfaceRGBA8(int32_t surfaceId, int32_t x, int32_t y, int32_t width, int32_t height);

// The buffer of a script's buffer index, or null. Until the buffer module installs one, every
// index names no buffer.
using SurfaceBufferLookup = IBuffer* (*)(int32_t index);
void SetSurfaceBufferLookup(SurfaceBufferLookup lookup);

}  // namespace tw

// The two halves of a tiled nine-slice draw: the triangles built into the settings' cache, and the
// cache emitted at a position. DrawNineSlice (SpriteDraw.h) runs them; they are public for tests
// and benchmarks.
#pragma once

#include <cstdint>

namespace tw {

class CSpriteTW;

// A cache holds at most this many vertices; a build that would need more (a huge target in a tile
// mode) stops there and logs an error.
constexpr int32_t kMaxNineSliceMeshVertices = 6 * 65536;

// Refills the sprite's nine-slice cache for a target of width × height and a wrapped frame. The
// cache stays stale (and empty) while the frame's texture is not resident, so that a later draw
// builds it again once the texture has arrived.
void BuildNineSliceMesh(float width, float height, int32_t frame, CSpriteTW* sprite);
// Emits the cache at (x, y), turned by the angle in degrees about the scaled origin, in batch
// allocations of at most a third of the batch's vertex limit in triangles.
void DrawNineSliceMesh(float x, float y, float angle, uint32_t colour, float alpha, CSpriteTW* sprite);

}  // namespace tw

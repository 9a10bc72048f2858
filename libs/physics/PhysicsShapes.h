// Checks that keep shapes within what the library accepts (its asserts end the process on a
// degenerate shape), and moving a shape in its body's frame.
#pragma once

#include <cstdint>

struct b2Vec2;
class b2Shape;

namespace tw {

// Smallest polygon area taken, square metres.
constexpr float kMinShapeArea = 1.0e-6f;

// Null when the library can build a polygon from the points; else what is wrong with them.
const char* CheckPolygonPoints(const b2Vec2* points, int32_t count);
// Null when the library can build a chain (or loop) from the points; else what is wrong.
const char* CheckChainPoints(const b2Vec2* points, int32_t count, bool loop);
// Moves the shape by (dx, dy) in its body's frame: a circle's centre, an edge's ends, every
// polygon or chain vertex (a polygon's centroid too).
void ShiftShape(b2Shape* shape, float dx, float dy);

}  // namespace tw

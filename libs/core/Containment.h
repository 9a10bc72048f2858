// Containment tests between points, rectangles (two corners), triangles (three vertices) and
// circles (centre and radius). The "how much" tests give 0 for none, 1 for wholly inside and 2 for
// partly inside.
#pragma once

#include <cstdint>

namespace tw {

// Inclusive bounds, corners taken as given: with x1 > x2 or y1 > y2 nothing is inside. NaN is
// outside.
bool PointInRectangle(double px, double py, double x1, double y1, double x2, double y2);
// How many corners of the second rectangle lie in the first (each ordered first): all 1, some 2,
// none 0; a second rectangle that encloses the first gives 0.
int32_t RectangleInRectangle(double x1, double y1, double x2, double y2, double px1, double py1, double px2,
                             double py2);
// In single precision, by barycentric coordinates: the two edges that meet at the first vertex
// are inside, the edge between the other two is not; a triangle of no area holds no point.
bool PointInTriangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3);
// The corners (sx1, sy1), (sx2, sy1), (sx2, sy2), (sx1, sy2) tested as PointInTriangle does.
int32_t RectangleInTriangle(double sx1, double sy1, double sx2, double sy2, double x1, double y1, double x2,
                            double y2, double x3, double y3);
// The distance rounded to single precision against the radius, inclusive.
bool PointInCircle(double px, double py, double cx, double cy, double rad);
// 2 when the rectangle's point nearest the centre lies within the radius (compared as squares in
// single precision), else 0; never 1. rectangle_in_circle and circle_in_rectangle both give this.
int32_t RectangleCircleOverlap(double x1, double y1, double x2, double y2, double cx, double cy, double rad);

}  // namespace tw

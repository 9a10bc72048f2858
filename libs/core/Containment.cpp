/*
 * Answers containment questions with pure functions that share no state. The
 * rectangle-in-rectangle and rectangle-in-triangle tests run a point test on four corners and
 * grade the count through HowMany, so shapes that overlap without a corner inside give 0. The
 * circle overlap test works from the rectangle's nearest point instead. Triangle and circle tests
 * narrow to single precision, so results close to an edge depend on that rounding.
 */
#include "core/Containment.h"

#include <algorithm>
#include <cmath>

#include "base/StoredFloat.h"

namespace tw {

namespace {

// Of four corners, 4 inside gives 1, 1 to 3 give 2, and 0 gives 0.
int32_t HowMany(int inside, int of) { return inside == of ? 1 : inside > 0 ? 2 : 0; }

// The point as barycentric coordinates u (towards the third vertex) and w (towards the second),
// all in single precision.
bool InsideTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float ax = x3 - x1, ay = y3 - y1;
    const float bx = x2 - x1, by = y2 - y1;
    const float qx = px - x1, qy = py - y1;
    const float aa = ax * ax + ay * ay;
    const float ab = ax * bx + ay * by;
    const float ap = ax * qx + ay * qy;
    const float bb = bx * bx + by * by;
    const float bp = bx * qx + by * qy;
    const float denominator = aa * bb - ab * ab;
    if (denominator == 0.0f) return false;  // no area
    const float inv = 1.0f / denominator;
    // For the triangle (0,0), (4,0), (0,4) the denominator is 256. Point (1,1) gives u = w =
    // 64/256 = 0.25 and is inside; (2,2) gives 0.5 each, a sum of 1, and is outside.
    const float u = (bb * ap - ab * bp) * inv;
    const float w = (aa * bp - ab * ap) * inv;
    // NaN from infinite coordinates fails every comparison.
    return u >= 0.0f && w >= 0.0f && u + w < 1.0f;
}

}  // namespace

bool PointInRectangle(double px, double py, double x1, double y1, double x2, double y2) {
    return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

int32_t RectangleInRectangle(double x1, double y1, double x2, double y2, double px1, double py1, double px2,
                             double py2) {
    const double left = std::min(x1, x2), right = std::max(x1, x2);
    const double top = std::min(y1, y2), bottom = std::max(y1, y2);
    const double xs[2] = {std::min(px1, px2), std::max(px1, px2)};
    const double ys[2] = {std::min(py1, py2), std::max(py1, py2)};
    int inside = 0;
    // A second rectangle of zero size has four equal corners, so it gives 0 or 1, never 2.
    for (double x : xs)
        for (double y : ys) inside += PointInRectangle(x, y, left, top, right, bottom) ? 1 : 0;
    return HowMany(inside, 4);
}

bool PointInTriangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3) {
    return InsideTriangle(NarrowToFloat(px), NarrowToFloat(py), NarrowToFloat(x1), NarrowToFloat(y1),
                          NarrowToFloat(x2), NarrowToFloat(y2), NarrowToFloat(x3), NarrowToFloat(y3));
}

int32_t RectangleInTriangle(double sx1, double sy1, double sx2, double sy2, double x1, double y1, double x2,
                            double y2, double x3, double y3) {
    const double corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
    int inside = 0;
    for (const auto& c : corners) inside += PointInTriangle(c[0], c[1], x1, y1, x2, y2, x3, y3) ? 1 : 0;
    return HowMany(inside, 4);
}

bool PointInCircle(double px, double py, double cx, double cy, double rad) {
    const double dx = px - cx, dy = py - cy;
    const float d = std::sqrt(NarrowToFloat(dx * dx + dy * dy));
    // A negative radius holds no point, since d is never below 0.
    return rad >= static_cast<double>(d);
}

int32_t RectangleCircleOverlap(double x1, double y1, double x2, double y2, double cx, double cy, double rad) {
    // Clamps the centre to the rectangle. For corners (0,0), (10,10) and centre (13,14) the
    // nearest point is (10,10), the squared distance 9 + 16 = 25, so radius 5 just touches. A
    // centre inside clamps to itself, at distance 0.
    const double nx = std::min(x2, std::max(x1, cx));
    const double ny = std::min(y2, std::max(y1, cy));
    const double ex = nx - cx, ey = ny - cy;
    return NarrowToFloat(rad * rad) >= NarrowToFloat(ex * ex + ey * ey) ? 2 : 0;
}

}  // namespace tw

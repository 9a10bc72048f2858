// Oriented-box tests against answers worked out another way: the area of the two boxes' polygon
// intersection, the clipped length of a segment, the distance between shapes. Cases closer than
// a thousandth of a pixel to touching are left out of the random runs; touching cases are built
// exactly and must count as apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "collision/InstanceCollision.h"

namespace tw {
namespace {

constexpr double kClear = 1e-3;

struct P {
    double x, y;
};
using Polygon = std::vector<P>;

Polygon Corners(const OrientedBox& b) { return {{b.x[0], b.y[0]}, {b.x[1], b.y[1]}, {b.x[2], b.y[2]}, {b.x[3], b.y[3]}}; }

double Cross(P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Counter-clockwise in a y-down frame may be either turn: orient by the polygon's signed area.
double SignedArea(const Polygon& poly) {
    double a = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const P& p = poly[i];
        const P& q = poly[(i + 1) % poly.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

// Sutherland-Hodgman: `subject` clipped by the convex `clip`.
Polygon Clip(Polygon subject, const Polygon& clip) {
    const double turn = SignedArea(clip) >= 0 ? 1 : -1;
    for (size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
        const P a = clip[i], b = clip[(i + 1) % clip.size()];
        Polygon out;
        for (size_t j = 0; j < subject.size(); ++j) {
            const P p = subject[j], q = subject[(j + 1) % subject.size()];
            const double dp = Cross(a, b, p) * turn, dq = Cross(a, b, q) * turn;
            if (dp >= 0) out.push_back(p);
            if ((dp >= 0) != (dq >= 0)) {
                const double t = dp / (dp - dq);
                out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        subject = out;
    }
    return subject;
}

double PointSegmentDistance(P p, P a, P b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Inside a convex polygon by at least `margin` (negative: outside by at least -margin).
double InsideDepth(const Polygon& poly, P p) {
    const double turn = SignedArea(poly) >= 0 ? 1 : -1;
    double depth = 1e300;
    bool inside = true;
    for (size_t i = 0; i < poly.size(); ++i) {
        const P a = poly[i], b = poly[(i + 1) % poly.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double d = Cross(a, b, p) * turn / len;
        depth = std::min(depth, d);
        if (d < 0) inside = false;
    }
    if (inside) return depth;
    double nearest = 1e300;
    for (size_t i = 0; i < poly.size(); ++i) nearest = std::min(nearest, PointSegmentDistance(p, poly[i], poly[(i + 1) % poly.size()]));
    return -nearest;
}

double PolygonDistance(const Polygon& a, const Polygon& b) {
    double d = 1e300;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) {
            d = std::min(d, PointSegmentDistance(a[i], b[j], b[(j + 1) % b.size()]));
            d = std::min(d, PointSegmentDistance(b[j], a[i], a[(i + 1) % a.size()]));
        }
    return d;
}

OrientedBox RectangleCorners(double x1, double y1, double x2, double y2) {
    return OrientedBox{{x1, x2, x2, x1}, {y1, y1, y2, y2}};
}

OrientedBox Turned(double cx, double cy, double hw, double hh, double degrees) {
    const double t = degrees * M_PI / 180, c = std::cos(t), s = std::sin(t);
    const double us[4] = {-hw, hw, hw, -hw}, vs[4] = {-hh, -hh, hh, hh};
    OrientedBox b;
    for (int i = 0; i < 4; ++i) {
        b.x[i] = cx + us[i] * c + vs[i] * s;
        b.y[i] = cy + vs[i] * c - us[i] * s;
    }
    return b;
}

class RandomBoxes {
public:
    explicit RandomBoxes(unsigned seed) : random_(seed) {}
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
    OrientedBox Box() { return Turned(Real(-20, 20), Real(-20, 20), Real(0.5, 15), Real(0.5, 15), Real(0, 360)); }

private:
    std::mt19937 random_;
};

TEST(OrientedBoxes, OverlapMatchesThePolygonIntersection) {
    RandomBoxes r(7);
    int decided = 0;
    for (int round = 0; round < 3000; ++round) {
        const OrientedBox a = r.Box(), b = r.Box();
        const Polygon pa = Corners(a), pb = Corners(b);
        const Polygon shared = Clip(pa, pb);
        const double area = shared.size() >= 3 ? std::fabs(SignedArea(shared)) : 0;
        if (area > kClear) {
            EXPECT_TRUE(OrientedBox_Overlaps(a, b)) << round;
            EXPECT_TRUE(OrientedBox_Overlaps(b, a)) << round;
            ++decided;
        } else if (area == 0 && PolygonDistance(pa, pb) > kClear) {
            EXPECT_FALSE(OrientedBox_Overlaps(a, b)) << round;
            EXPECT_FALSE(OrientedBox_Overlaps(b, a)) << round;
            ++decided;
        }
    }
    EXPECT_GT(decided, 2900);
}

TEST(OrientedBoxes, TouchingBoxesAreApart) {
    const OrientedBox square = RectangleCorners(0, 0, 10, 10);
    const OrientedBox cases[] = {
        RectangleCorners(10, 0, 20, 10),   // shares the right edge
        RectangleCorners(10, 10, 20, 20),  // shares a corner
        RectangleCorners(0, -5, 10, 0),    // shares the top edge
    };
    for (const OrientedBox& other : cases) {
        EXPECT_FALSE(OrientedBox_Overlaps(square, other));
        EXPECT_FALSE(OrientedBox_Overlaps(other, square));
    }
    // Two diamonds sharing the edge (1, 0)-(0, 1).
    const OrientedBox d1{{0, 1, 0, -1}, {-1, 0, 1, 0}};
    const OrientedBox d2{{1, 2, 1, 0}, {0, 1, 2, 1}};
    EXPECT_FALSE(OrientedBox_Overlaps(d1, d2));
    EXPECT_TRUE(OrientedBox_Overlaps(d1, RectangleCorners(0.25, 0.25, 3, 3)));
    // A box collapsed to a point has no axes of its own: the other box's decide.
    const OrientedBox point{{5, 5, 5, 5}, {5, 5, 5, 5}};
    EXPECT_TRUE(OrientedBox_Overlaps(square, point));
    const OrientedBox outside{{15, 15, 15, 15}, {5, 5, 5, 5}};
    EXPECT_FALSE(OrientedBox_Overlaps(square, outside));
}

TEST(OrientedBoxes, PointsSegmentsAndEllipsesMatchTheirDistances) {
    RandomBoxes r(11);
    int decided = 0;
    for (int round = 0; round < 3000; ++round) {
        const OrientedBox a = r.Box();
        const Polygon pa = Corners(a);

        const P p{r.Real(-40, 40), r.Real(-40, 40)};
        const double depth = InsideDepth(pa, p);
        if (std::fabs(depth) > kClear) {
            EXPECT_EQ(OrientedBox_ContainsPoint(a, p.x, p.y), depth > 0) << round;
            ++decided;
        }

        const P q{r.Real(-40, 40), r.Real(-40, 40)};
        const Polygon clipped = Clip({p, q}, pa);
        double length = 0;
        if (clipped.size() >= 2)
            for (size_t i = 0; i + 1 < clipped.size(); ++i)
                length = std::max(length, std::hypot(clipped[i + 1].x - clipped[0].x, clipped[i + 1].y - clipped[0].y));
        const double gap = PolygonDistance(pa, {p, q});
        if (length > kClear) {
            EXPECT_TRUE(OrientedBox_OverlapsSegment(a, p.x, p.y, q.x, q.y)) << round;
        } else if (clipped.empty() && gap > kClear) {
            EXPECT_FALSE(OrientedBox_OverlapsSegment(a, p.x, p.y, q.x, q.y)) << round;
        }

        // An ellipse is a circle once x is stretched by ry / rx. The test is coarse beyond the
        // box's corners (it tries the box's own axes only): it must find every real overlap and
        // reject a circle wholly beyond one of the box's edge lines.
        const double rx = r.Real(0.5, 12), ry = r.Real(0.5, 12);
        const double k = ry / rx;
        Polygon stretched = pa;
        for (P& corner : stretched) corner.x *= k;
        const P centre{p.x * k, p.y};
        const double reach = InsideDepth(stretched, centre);
        const double turn = SignedArea(stretched) >= 0 ? 1 : -1;
        double beyond = -1e300;
        for (size_t i = 0; i < 4; ++i) {
            const P e0 = stretched[i], e1 = stretched[(i + 1) % 4];
            beyond = std::max(beyond, -Cross(e0, e1, centre) * turn / std::hypot(e1.x - e0.x, e1.y - e0.y));
        }
        if (reach > kClear - ry) {
            EXPECT_TRUE(OrientedBox_OverlapsEllipse(a, p.x, p.y, rx, ry)) << round;
        } else if (beyond > ry + kClear) {
            EXPECT_FALSE(OrientedBox_OverlapsEllipse(a, p.x, p.y, rx, ry)) << round;
        }
    }
    EXPECT_GT(decided, 2900);
}

TEST(OrientedBoxes, DegenerateShapesKeepTheOtherAxes) {
    const OrientedBox square = RectangleCorners(0, 0, 10, 10);
    // A zero-length segment is a point.
    EXPECT_TRUE(OrientedBox_OverlapsSegment(square, 5, 5, 5, 5));
    EXPECT_FALSE(OrientedBox_OverlapsSegment(square, 15, 5, 15, 5));
    // A flat ellipse is the segment it spans.
    EXPECT_TRUE(OrientedBox_OverlapsEllipse(square, 5, -3, 0, 4));
    EXPECT_FALSE(OrientedBox_OverlapsEllipse(square, 5, -3, 0, 2));
    EXPECT_TRUE(OrientedBox_OverlapsEllipse(square, -3, 5, 4, 0));
    EXPECT_FALSE(OrientedBox_OverlapsEllipse(square, -3, 5, 0, 0));
}

}  // namespace
}  // namespace tw

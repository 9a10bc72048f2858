// Whether one instance meets a point, a rectangle, an ellipse, a segment or another instance. Each
// test goes from cheap to exact: the bounding box, then the oriented box for masks of the
// rotated-rectangle kind, then, when asked for and the mask is precise, the sprite's pixel test.
#include <algorithm>
#include <cmath>

#include "collision/InstanceCollision.h"
#include "instances/Instance.h"
#include "sprites/SkeletonInstance.h"
#include "sprites/SpriteComponent.h"
#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// Pulls the far edge in slightly, because right and bottom are exclusive. With right at 20, x may
// reach 19.99999, so a float that lands a hair under 20 counts as beside the box and not in it.
constexpr double kSoft = -1e-5;

// ---- oriented boxes ----

struct Axis {
    float x, y;
    bool valid;  // an edge of zero length has no normal: it separates nothing
};

// Returns the edge turned by a quarter and scaled to length 1, so projections on it are distances
// in pixels. The edge (0,0) to (3,4) has length 5 and gives (-0.8, 0.6). The negated comparison
// also turns away a NaN length, and an infinite one is marked invalid too.
Axis EdgeNormal(double x0, double y0, double x1, double y1) {
    const auto dx = static_cast<float>(x1 - x0);
    const auto dy = static_cast<float>(y1 - y0);
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f) || !std::isfinite(length)) return {0, 0, false};
    return {-dy / length, dx / length, true};
}

// The sum is taken in double and rounded to float once. Boxes, points and segment ends go through
// this same rounding, so equal positions compare as equal in the strict tests below.
float Project(const Axis& axis, double x, double y) { return static_cast<float>(axis.x * x + axis.y * y); }

struct Interval {
    float min, max;
};

Interval ProjectBox(const Axis& axis, const OrientedBox& box) {
    Interval r{Project(axis, box.x[0], box.y[0]), 0};
    r.max = r.min;
    for (int i = 1; i < 4; ++i) {
        const float p = Project(axis, box.x[i], box.y[i]);
        r.min = std::min(r.min, p);
        r.max = std::max(r.max, p);
    }
    return r;
}

// Two neighbouring edges are enough, since opposite sides are parallel and share a normal. This
// relies on the corners being stored in order around the box; a crossed order would make a
// diagonal pass for a side.
void BoxAxes(const OrientedBox& box, Axis out[2]) {
    out[0] = EdgeNormal(box.x[0], box.y[0], box.x[1], box.y[1]);
    out[1] = EdgeNormal(box.x[1], box.y[1], box.x[2], box.y[2]);
}

// Lists the corners around the perimeter as BoxAxes needs. The two given corners may come in
// either order, because ProjectBox takes the minimum and maximum itself.
OrientedBox RectangleBox(double x1, double y1, double x2, double y2) {
    return OrientedBox{{x1, x2, x2, x1}, {y1, y1, y2, y2}};
}

// ---- the instance's side ----

bool IsGone(const CInstance* instance) { return (instance->flags & (kInstanceDeleted | kInstanceHeldOut)) != 0; }

int32_t FrameOf(const CInstance* instance) {
    const SpriteComponent* sprites = GetSpriteComponent(instance);
    return sprites ? TruncateToInt32(sprites->imageIndex) : 0;
}

// The mask sprite of a shape test: none when the index names nothing or the sprite has no frames.
CSpriteTW* TestSprite(const CInstance* instance) {
    CSpriteTW* sprite = GetInstanceMaskSprite(instance);
    return sprite && sprite->frameCount > 0 ? sprite : nullptr;
}

// Shape tests take a skeleton's box from its bounding polygons first.
void Prepare(InstanceCollisionComponent* c) {
    // Must run before left, top, right and bottom are read. The sprite's box is computed only if
    // the box is still dirty once the skeleton has had its turn, so polygon bounds already taken
    // are not overwritten.
    c->TakeSkeletonBox(true);
    if (c->instance->bboxDirty) c->ComputeBBox(true);
}

// The instance's skeleton, when its tests go through bounding polygons.
CSkeletonInstance* SkeletonOf(const CInstance* instance) {
    CSkeletonInstance* s = GetSkeletonInstance(const_cast<CInstance*>(instance));
    return s && s->GetSkeleton() ? s : nullptr;
}

// Runs a skeleton's test with it as the current skeleton, restoring the previous one.
template <typename Test>
bool WithCurrentSkeleton(CSkeletonInstance* skeleton, Test test) {
    CSkeletonInstance* saved = CurrentSkeletonInstance;
    CurrentSkeletonInstance = skeleton;
    const bool hit = test(skeleton);
    CurrentSkeletonInstance = saved;
    return hit;
}

// The frame a skeleton is posed at for a test: the whole frames its drawing poses it at, so a
// test between two draws neither moves its animation back nor replays its events.
float ImageOf(const CInstance* instance) {
    const SpriteComponent* sprites = GetSpriteComponent(instance);
    return sprites ? std::trunc(sprites->imageIndex) : 0.0f;
}

// In compatibility mode a rectangle may start up to one pixel past the far edge and still pass the
// box test: with right at 20, a start of 20.5 passes, where the other mode wants it below 20.
double RectMargin() { return CollisionCompatibility ? 1.0 : 0.0; }
// Used for ellipses and lines. It differs from RectMargin outside compatibility mode, where the
// far edge is drawn in by kSoft instead of being left in place.
double SoftMargin() { return CollisionCompatibility ? 1.0 : kSoft; }

}  // namespace

// Looks for an axis on which the two projections do not overlap; one is enough to prove the boxes
// apart, and for rectangles the four edge normals are all the axes that need trying. Touching
// counts as apart: spans 0 to 10 and 10 to 20 give 10 >= 10 and the answer false.
bool OrientedBox_Overlaps(const OrientedBox& a, const OrientedBox& b) {
    Axis axes[4];
    BoxAxes(a, axes);
    BoxAxes(b, axes + 2);
    for (const Axis& axis : axes) {
        if (!axis.valid) continue;
        const Interval pa = ProjectBox(axis, a);
        const Interval pb = ProjectBox(axis, b);
        if (pb.min >= pa.max || pa.min >= pb.max) return false;
    }
    return true;
}

// The point must lie strictly inside on both axes, so one on an edge is outside. A box shrunk to a
// single point has no valid axis and yields true here, which leaves the decision to the bounding
// box test made earlier.
bool OrientedBox_ContainsPoint(const OrientedBox& a, double x, double y) {
    Axis axes[2];
    BoxAxes(a, axes);
    for (const Axis& axis : axes) {
        if (!axis.valid) continue;
        const Interval pa = ProjectBox(axis, a);
        const float p = Project(axis, x, y);
        if (!(pa.min < p && p < pa.max)) return false;
    }
    return true;
}

bool OrientedBox_OverlapsSegment(const OrientedBox& a, double x1, double y1, double x2, double y2) {
    Axis axes[3];
    BoxAxes(a, axes);
    // The segment's own normal catches a segment that slips past a corner. For a box from 0 to 10
    // and a segment (8,-4) to (16,4), both box axes overlap, but on this normal the segment lies
    // at about -8.49 and the box starts at -7.07, so they are apart.
    axes[2] = EdgeNormal(x1, y1, x2, y2);
    for (const Axis& axis : axes) {
        if (!axis.valid) continue;
        const Interval pa = ProjectBox(axis, a);
        const float p = Project(axis, x1, y1);
        const float q = Project(axis, x2, y2);
        if (std::min(p, q) >= pa.max || std::max(p, q) <= pa.min) return false;
    }
    return true;
}

bool OrientedBox_OverlapsEllipse(const OrientedBox& a, double cx, double cy, double rx, double ry) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // A flat ellipse is the segment it covers (stretching by |ry / rx| is then undefined).
    if (rx == 0.0) return OrientedBox_OverlapsSegment(a, cx, cy - ry, cx, cy + ry);
    if (ry == 0.0) return OrientedBox_OverlapsSegment(a, cx - rx, cy, cx + rx, cy);
    // Stretch x so that the ellipse becomes a circle of radius ry.
    const double k = ry / rx;
    // The stretch works on a copy, and the axes are taken from the stretched corners because
    // scaling x alone changes the direction of slanted edges. With rx 10 and ry 5, k is 0.5: a box
    // edge at x 20 moves to 10 and a centre at 30 moves to 15, so the circle of radius 5 just
    // touches and does not meet it.
    OrientedBox s = a;
    for (double& x : s.x) x *= k;
    const double scx = cx * k;
    Axis axes[2];
    BoxAxes(s, axes);
    for (const Axis& axis : axes) {
        if (!axis.valid) continue;
        const Interval pa = ProjectBox(axis, s);
        // The axis has length 1, so the circle covers the centre's projection plus and minus ry on
        // it, whatever the direction.
        const float centre = Project(axis, scx, cy);
        if (pa.max <= centre - ry || pa.min >= centre + ry) return false;
    }
    return true;
}

// Takes left, top, right, bottom and halves in whole numbers, widened to 64 bits so the sums
// cannot overflow. For 0,0,10,10 the centre and radii are 5: (8,9) gives 0.36 + 0.64 = 1 and is
// inside, (10,10) gives 2 and is outside. A side of length 1 has radius 0; the division then
// yields infinity or NaN, and the answer is false.
bool EllipseContainsPoint(const int32_t rect[4], double px, double py) {
    const auto cx = static_cast<double>((int64_t{rect[0]} + rect[2]) / 2);
    const auto cy = static_cast<double>((int64_t{rect[1]} + rect[3]) / 2);
    const auto rx = static_cast<double>((int64_t{rect[2]} - rect[0]) / 2);
    const auto ry = static_cast<double>((int64_t{rect[3]} - rect[1]) / 2);
    const double ex = (px - cx) / rx;
    const double ey = (py - cy) / ry;
    return ex * ex + ey * ey <= 1.0;
}

// Builds the mask rectangle relative to the sprite's origin, scales it, then turns it around the
// instance's position. Without a mask sprite the four corners fall on one point. A negative scale
// reverses the corners' direction around the box but keeps neighbours adjacent, which is all the
// axis tests need.
OrientedBox InstanceCollisionComponent::GetOrientedBox() const {
    const double px = static_cast<double>(instance->x) - 0.5;
    const double py = static_cast<double>(instance->y) - 0.5;
    const CSpriteTW* sprite = GetInstanceMaskSprite(instance);
    if (!sprite) return OrientedBox{{px, px, px, px}, {py, py, py, py}};
    const float sx = instance->imageXScale;
    const float sy = instance->imageYScale;
    const auto ox = static_cast<float>(sprite->xOrigin);
    const auto oy = static_cast<float>(sprite->yOrigin);
    const float x0 = (static_cast<float>(std::min(sprite->bboxLeft, sprite->bboxRight)) - ox) * sx;
    const float y0 = (static_cast<float>(std::min(sprite->bboxTop, sprite->bboxBottom)) - oy) * sy;
    // The sprite's bounds include their last pixel, so 1 is added before scaling to reach its far
    // side. Bounds 0 to 15 with origin 8 and scale 1 give -8 to 8, and at x 100 the unrotated box
    // spans 91.5 to 107.5.
    const float x1 = (static_cast<float>(std::max(sprite->bboxLeft, sprite->bboxRight)) - ox + 1.0f) * sx;
    const float y1 = (static_cast<float>(std::max(sprite->bboxTop, sprite->bboxBottom)) - oy + 1.0f) * sy;
    const float theta = instance->imageAngle * kDegreesToRadians;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double us[4] = {x0, x1, x1, x0};
    const double vs[4] = {y0, y0, y1, y1};
    OrientedBox box;
    for (int i = 0; i < 4; ++i) {
        // The y axis points down, so the signs here make a positive angle turn counterclockwise on
        // screen: at 90 degrees the offset (1,0) becomes (0,-1), which is up.
        box.x[i] = px + us[i] * c + vs[i] * s;
        box.y[i] = py + vs[i] * c - us[i] * s;
    }
    return box;
}

bool InstanceCollisionComponent::OrientedOverlapsInstance(const InstanceCollisionComponent* other) const {
    return OrientedBox_Overlaps(GetOrientedBox(), other->GetOrientedBox());
}

bool InstanceCollisionComponent::OrientedContainsPoint(float x, float y) const {
    return OrientedBox_ContainsPoint(GetOrientedBox(), x, y);
}

bool InstanceCollisionComponent::OrientedOverlapsRectangle(float x1, float y1, float x2, float y2) const {
    return OrientedBox_Overlaps(GetOrientedBox(), RectangleBox(x1, y1, x2, y2));
}

bool InstanceCollisionComponent::OrientedOverlapsEllipse(float x1, float y1, float x2, float y2) const {
    const double cx = (static_cast<double>(x1) + x2) / 2;
    const double cy = (static_cast<double>(y1) + y2) / 2;
    return OrientedBox_OverlapsEllipse(GetOrientedBox(), cx, cy, std::fabs(static_cast<double>(x1) - x2) / 2,
                                       std::fabs(static_cast<double>(y2) - y1) / 2);
}

bool InstanceCollisionComponent::OrientedOverlapsSegment(float x1, float y1, float x2, float y2) const {
    return OrientedBox_OverlapsSegment(GetOrientedBox(), x1, y1, x2, y2);
}

// ---- shape tests ----

bool InstanceCollisionComponent::CollidePoint(float x, float y, bool wantPrecise) {
    if (!instance) return false;
    Prepare(this);
    // The near edges are inclusive and the far ones exclusive, so a point on the line between two
    // adjoining boxes belongs to one of them.
    if (!(left <= x && x < right + kSoft && top <= y && y < bottom + kSoft)) return false;
    if (IsGone(instance)) return false;
    CSpriteTW* sprite = TestSprite(instance);
    if (!sprite) return false;
    if (sprite->rotatedBox && !OrientedContainsPoint(x, y)) return false;
    if (CSkeletonInstance* skeleton = SkeletonOf(instance)) {
        // A skeleton's polygons are consulted when the component's precise flag is set, while the
        // plain sprite path further down asks the sprite's own flag. Without a precise request the
        // box hit stands.
        if (!wantPrecise || !precise) return true;
        const CInstance* i = instance;
        return WithCurrentSkeleton(skeleton, [&](CSkeletonInstance* s) {
            return s->CollidePoint(ImageOf(i), i->x, i->y, i->imageXScale, i->imageYScale, i->imageAngle, x, y);
        });
    }
    if (!wantPrecise || !sprite->precise) return true;
    return sprite->CollidePoint(FrameOf(instance), RoundBox(instance->x), RoundBox(instance->y), instance->imageXScale,
                                instance->imageYScale, instance->imageAngle, RoundBox(x), RoundBox(y));
}

bool InstanceCollisionComponent::CollideRectangle(float x1, float y1, float x2, float y2, bool wantPrecise) {
    if (!instance) return false;
    Prepare(this);
    const double minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const double minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const double margin = RectMargin();
    // This is a coarse rejection: a rectangle whose far side just touches left or top gets
    // through, and the later steps decide about it.
    if (!(minX < right + margin) || left > maxX || !(minY < bottom + margin) || top > maxY) return false;
    if (IsGone(instance)) return false;
    CSpriteTW* sprite = TestSprite(instance);
    if (!sprite) return false;
    if (sprite->rotatedBox && !OrientedOverlapsRectangle(x1, y1, x2, y2)) return false;
    if (wantPrecise && precise) {
        int32_t rect[4];
        const double sides[4] = {minX, minY, maxX, maxY};
        // The sorted sides become whole pixels once, and both the skeleton and the sprite test
        // receive these same values. The compatibility setting picks between rounding and
        // truncating, so it can move a fractional side by a pixel.
        for (int i = 0; i < 4; ++i) rect[i] = CollisionCompatibility ? RoundBox(sides[i]) : TruncateToInt32(sides[i]);
        if (CSkeletonInstance* skeleton = SkeletonOf(instance)) {
            const CInstance* i = instance;
            return WithCurrentSkeleton(skeleton, [&](CSkeletonInstance* s) {
                return s->CollideRectangle(ImageOf(i), i->x, i->y, i->imageXScale, i->imageYScale, i->imageAngle,
                                           static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                                           static_cast<float>(rect[2]), static_cast<float>(rect[3]));
            });
        }
        const int32_t box[4] = {left, top, right, bottom};
        return sprite->CollideRectangle(FrameOf(instance), box, RoundBox(instance->x), RoundBox(instance->y),
                                        instance->imageXScale, instance->imageYScale, instance->imageAngle, rect);
    }
    if (CollisionCompatibility) return true;
    // The overlap, rounded, must keep a width and a height.
    if (std::floor(std::max(minX, static_cast<double>(left)) + 0.5) == std::floor(std::min(maxX, static_cast<double>(right)) + 0.5)) return false;
    // An overlap from 10.2 to 10.4 rounds to 10 at both ends and is no hit, while 10.4 to 10.6
    // rounds to 10 and 11 and counts. What matters is whether a rounding boundary is crossed, not
    // how large the overlap is.
    if (std::floor(std::max(minY, static_cast<double>(top)) + 0.5) == std::floor(std::min(maxY, static_cast<double>(bottom)) + 0.5)) return false;
    return true;
}

bool InstanceCollisionComponent::CollideEllipse(float x1, float y1, float x2, float y2, bool wantPrecise) {
    if (!instance) return false;
    Prepare(this);
    const double minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const double minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const double margin = SoftMargin();
    if (!(minX < right + margin) || left > maxX || !(minY < bottom + margin) || top > maxY) return false;
    if (IsGone(instance)) return false;
    // An ellipse whose rounded width or height is zero has no area to test, so it is handled as a
    // rectangle with that call's own margins and rounding.
    if (RoundBox(x1) == RoundBox(x2) || RoundBox(y1) == RoundBox(y2))
        return CollideRectangle(x1, y1, x2, y2, wantPrecise);
    const int32_t ellipse[4] = {RoundBox(minX), RoundBox(minY), RoundBox(maxX), RoundBox(maxY)};
    const double cx = (static_cast<double>(x1) + x2) / 2;
    const double cy = (static_cast<double>(y1) + y2) / 2;
    const bool besideX = cx < left || cx > right;
    const bool besideY = cy < top || cy > bottom;
    // With the centre outside the box on both axes, the nearest part of the box is a corner, so a
    // hit needs a corner inside the ellipse. Take a box from 0 to 10: an ellipse from 8 to 18 both
    // ways has the corner (10,10) at 0.72 and goes on, one from 9 to 19 has it at 1.28 and is
    // rejected.
    if (besideX && besideY) {
        const bool corner = EllipseContainsPoint(ellipse, left, top) || EllipseContainsPoint(ellipse, left, bottom) ||
                            EllipseContainsPoint(ellipse, right, top) || EllipseContainsPoint(ellipse, right, bottom);
        if (!corner) return false;
    }
    CSpriteTW* sprite = TestSprite(instance);
    if (!sprite) return false;
    if (sprite->rotatedBox && !OrientedOverlapsEllipse(x1, y1, x2, y2)) return false;
    if (!wantPrecise || !precise) return true;
    if (CSkeletonInstance* skeleton = SkeletonOf(instance)) {
        const CInstance* i = instance;
        return WithCurrentSkeleton(skeleton, [&](CSkeletonInstance* s) {
            return s->CollideEllipse(ImageOf(i), i->x, i->y, i->imageXScale, i->imageYScale, i->imageAngle, ellipse);
        });
    }
    const int32_t box[4] = {left, top, right, bottom};
    return sprite->CollideEllipse(FrameOf(instance), box, RoundBox(instance->x), RoundBox(instance->y),
                                  instance->imageXScale, instance->imageYScale, instance->imageAngle, ellipse);
}

bool InstanceCollisionComponent::CollideLine(float fx1, float fy1, float fx2, float fy2, bool wantPrecise) {
    if (!instance) return false;
    Prepare(this);
    double x1 = fx1, y1 = fy1, x2 = fx2, y2 = fy2;
    const double tr = right + SoftMargin();
    const double tb = bottom + SoftMargin();
    if (!(std::min(x1, x2) < tr) || left > std::max(x1, x2) || !(std::min(y1, y2) < tb) || top > std::max(y1, y2))
        return false;
    if (IsGone(instance)) return false;
    // Clip to the box's columns, left end first.
    if (x1 > x2) {
        // Both coordinates are swapped together so the segment stays the same; the two clips below
        // assume x1 is the left end.
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Slides the left end along the line to the box's edge: with left at 0, (-10,0) to (10,20) now
    // starts at (0,10). The divisor is positive, because the rejection above ensured that x2
    // reaches left.
    if (x1 < left) {
        y1 += (y2 - y1) * (left - x1) / (x2 - x1);
        x1 = left;
    }
    // The slope is taken from the already clipped left end, which is sound because that point
    // still lies on the same line.
    if (x2 > tr) {
        y2 += (y2 - y1) * (tr - x2) / (x2 - x1);
        x2 = tr;
    }
    // Rows are compared after the columns are clipped, since the ends now show the heights at
    // which the line enters and leaves the box's columns. If both are above or both below, it
    // misses; otherwise it crosses the box.
    if ((y1 < top && y2 < top) || (y1 >= tb && y2 >= tb)) return false;
    CSpriteTW* sprite = TestSprite(instance);
    if (!sprite) return false;
    const auto cx1 = static_cast<float>(x1), cy1 = static_cast<float>(y1);
    const auto cx2 = static_cast<float>(x2), cy2 = static_cast<float>(y2);
    if (sprite->rotatedBox && !OrientedOverlapsSegment(cx1, cy1, cx2, cy2)) return false;
    if (!wantPrecise || !precise) return true;
    if (CSkeletonInstance* skeleton = SkeletonOf(instance)) {
        const CInstance* i = instance;
        return WithCurrentSkeleton(skeleton, [&](CSkeletonInstance* s) {
            return s->CollideLine(ImageOf(i), i->x, i->y, i->imageXScale, i->imageYScale, i->imageAngle, cx1, cy1, cx2,
                                  cy2);
        });
    }
    const int32_t box[4] = {left, top, right, bottom};
    return sprite->CollideLine(FrameOf(instance), box, RoundBox(instance->x), RoundBox(instance->y),
                               instance->imageXScale, instance->imageYScale, instance->imageAngle, RoundBox(cx1),
                               RoundBox(cy1), RoundBox(cx2), RoundBox(cy2));
}

bool InstanceCollisionComponent::CollideInstance(InstanceCollisionComponent* other, bool refresh) {
    // An instance does not collide with itself, and both components must still have their
    // instance.
    if (!other || other == this || !instance || !other->instance) return false;
    if ((instance->flags & kInstanceDeleted) || (other->instance->flags & kInstanceDeleted)) return false;
    // With refresh false the stored boxes are used as they stand, so the caller must have brought
    // both up to date.
    if (refresh) {
        Prepare(other);
        Prepare(this);
    }
    if (other->left > right || other->right < left || other->top > bottom || other->bottom < top) return false;
    CSpriteTW* mine = TestSprite(instance);
    CSpriteTW* theirs = TestSprite(other->instance);
    if (!mine || !theirs) return false;
    // A skeleton's box is that of its bounding polygons: overlapping boxes meet.
    if (SkeletonOf(instance) || SkeletonOf(other->instance)) return true;
    // One rotated mask is enough to need the oriented test. It runs ahead of the pixel test so
    // that a cheap rejection can save the costly one.
    if ((mine->rotatedBox || theirs->rotatedBox) && !OrientedOverlapsInstance(other)) return false;
    // There is no precise argument here: the pixel test runs as soon as either sprite is precise,
    // and two plain masks are settled by their boxes.
    if (!mine->precise && !theirs->precise) return true;
    const int32_t box[4] = {left, top, right, bottom};
    const int32_t otherBox[4] = {other->left, other->top, other->right, other->bottom};
    const CInstance* a = instance;
    const CInstance* b = other->instance;
    return mine->CollideSprite(FrameOf(a), box, TruncateToInt32(a->x), TruncateToInt32(a->y), a->imageXScale,
                               a->imageYScale, a->imageAngle, theirs, FrameOf(b), otherBox, TruncateToInt32(b->x),
                               TruncateToInt32(b->y), b->imageXScale, b->imageYScale, b->imageAngle);
}

}  // namespace tw

/*
 * Holds the shape and material that scripts set up step by step, and keeps each description in a
 * map by id. A setter picks the shape kind; for polygons and chains, points are then added one at
 * a time into a separate array. FinaliseShape turns those points into the library shape, so it has
 * to run after the last point and before the definition is used for a binding. Circles, boxes and
 * edges are complete as soon as their setter returns. The definition's shape pointer mirrors the
 * owned shape wherever that changes.
 */
#include "physics/PhysicsFixture.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "instances/Instance.h"
#include "physics/PhysicsShapes.h"
#include "twvm/Errors.h"

namespace tw {
namespace {

// Incremented before use, so the first id is 1 and a default id of 0 matches no registered
// description.
int32_t gLastFixtureId = 0;

// Built on first use, with room for about 1024 entries. The map holds pointers, so a rehash never
// moves a description that a caller still holds.
std::unordered_map<int32_t, CPhysicsFixture*>& Fixtures() {
    static std::unordered_map<int32_t, CPhysicsFixture*> map(1024);
    return map;
}

const char* ObjectNameOf(CInstance* instance) {
    return instance && instance->object ? instance->object->name.c_str() : "<undefined>";
}

// Needed before the clamps in the setters: NaN compares false with everything, so a test such as
// value < 0 would let it through.
void RequireFiniteValue(const char* what, float value) {
    if (!std::isfinite(value)) RaiseErrorF("%s: the value %g is not a finite number", what, static_cast<double>(value));
}

}  // namespace

// Category 1 with a full mask and group 0 lets descriptions collide with one another until a
// collision group is set.
CPhysicsFixture::CPhysicsFixture() : def(new b2FixtureDef) {
    def->friction = 0.2f;
    def->restitution = 0.0f;
    def->density = 0.0f;
    def->isSensor = false;
    def->filter.categoryBits = 0x0001;
    def->filter.maskBits = 0xFFFF;
    def->filter.groupIndex = 0;
}

CPhysicsFixture::~CPhysicsFixture() {
    ClearShape();
    delete def;
}

// The shape comes from new and the points from malloc or realloc, hence the two ways of freeing.
// The definition's pointer is nulled too, or it would dangle until the next setter. The loop flag
// stays as it was, since it is read for chains only and SetChainShape sets it.
void CPhysicsFixture::ClearShape() {
    delete shape;
    shape = nullptr;
    def->shape = nullptr;
    std::free(points);
    points = nullptr;
    pointCount = 0;
    pointCapacity = 0;
}

PhysicsShapeKind CPhysicsFixture::ShapeKind() const {
    return shape ? static_cast<PhysicsShapeKind>(shape->GetType()) : kShapeNone;
}

void CPhysicsFixture::SetCircleShape(float radius) {
    if (!std::isfinite(radius) || radius <= 0.0f)
        RaiseErrorF("physics_fixture_set_circle_shape: the radius must be a positive number (fixture %d)", id);
    // The old shape is dropped only after the checks, so a rejected size leaves the description
    // unchanged.
    ClearShape();
    auto* circle = new b2CircleShape;
    circle->m_radius = radius;
    circle->m_p.SetZero();
    shape = circle;
    def->shape = shape;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
    // The sizes are halves, so 4 * halfWidth * halfHeight is the full area: halves of 0.5 and 0.25
    // give 1 x 0.5 = 0.5. Two positive sizes can still fail this test when the box is too thin.
    if (!std::isfinite(halfWidth) || !std::isfinite(halfHeight) || halfWidth <= 0.0f || halfHeight <= 0.0f ||
        4.0f * halfWidth * halfHeight < kMinShapeArea)
        RaiseErrorF("physics_fixture_set_box_shape: the half width and height must be positive numbers (fixture %d)",
                    id);
    ClearShape();
    auto* box = new b2PolygonShape;
    box->SetAsBox(halfWidth, halfHeight);
    shape = box;
    def->shape = shape;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        RaiseErrorF("physics_fixture_set_edge_shape: the points must be finite numbers (fixture %d)", id);
    if (dx * dx + dy * dy <= b2_linearSlop * b2_linearSlop)
        RaiseErrorF("physics_fixture_set_edge_shape: the two points of the edge are the same (fixture %d)", id);
    ClearShape();
    auto* edge = new b2EdgeShape;
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    shape = edge;
    def->shape = shape;
    // The edge is already complete; the array only keeps a copy of its ends. AddPoint refuses
    // edges and FinaliseShape leaves them as they are.
    points = static_cast<b2Vec2*>(std::malloc(2 * sizeof(b2Vec2)));
    points[0].Set(x1, y1);
    points[1].Set(x2, y2);
    pointCount = 2;
    pointCapacity = 2;
}

// The library shape stays empty until FinaliseShape. The allocated array is what tells this
// polygon from a box, which has the same kind but no points.
void CPhysicsFixture::SetPolygonShape() {
    ClearShape();
    shape = new b2PolygonShape;
    def->shape = shape;
    pointCapacity = kMaxPolygonPoints;
    points = static_cast<b2Vec2*>(std::malloc(sizeof(b2Vec2) * static_cast<size_t>(pointCapacity)));
}

void CPhysicsFixture::SetChainShape(bool closed) {
    ClearShape();
    shape = new b2ChainShape;
    def->shape = shape;
    loop = closed;
    pointCapacity = 8;
    points = static_cast<b2Vec2*>(std::malloc(sizeof(b2Vec2) * static_cast<size_t>(pointCapacity)));
}

bool CPhysicsFixture::AddPoint(float x, float y) {
    if (!shape) RaiseError("physics_fixture_add_point called without shape having been set");
    const PhysicsShapeKind kind = ShapeKind();
    // Circles, edges and boxes refuse points by returning false; a box is recognised as a polygon
    // without an array.
    if (kind != kShapeChain && (kind != kShapePolygon || !points)) return false;
    if (!std::isfinite(x) || !std::isfinite(y))
        RaiseErrorF("physics_fixture_add_point: the point (%g, %g) is not finite (fixture %d)", static_cast<double>(x),
                    static_cast<double>(y), id);
    if (kind == kShapeChain) {
        if (pointCount >= kMaxChainPoints)
            RaiseErrorF("physics_fixture_add_point: a chain shape holds at most %d points (fixture %d)",
                        kMaxChainPoints, id);
        // Capacity grows by half, from 8 to 12, 18 and 27, so long chains need few reallocations.
        if (pointCount == pointCapacity) {
            const int32_t capacity = pointCapacity * 3 / 2;
            points = static_cast<b2Vec2*>(std::realloc(points, sizeof(b2Vec2) * static_cast<size_t>(capacity)));
            pointCapacity = capacity;
        }
        points[pointCount++].Set(x, y);
        return true;
    }
    if (pointCount >= kMaxPolygonPoints) return false;
    points[pointCount++].Set(x, y);
    if (pointCount > 2) {
        // Each new point rechecks the whole outline: every other point must lie on the positive
        // side of every edge. For (0,0), (1,0), (1,1) the first edge gives 1*1 - 0*1 = 1, which
        // passes; (0,0), (0,1), (1,1) gives 0*1 - 1*1 = -1 and raises. The small tolerance admits
        // points in line with an edge, and the negated test also rejects NaN.
        for (int32_t i = 0; i < pointCount; ++i) {
            const int32_t n = (i + 1) % pointCount;
            const b2Vec2 e = points[n] - points[i];
            for (int32_t j = 0; j < pointCount; ++j) {
                if (j == i || j == n) continue;
                const float cross = e.x * (points[j].y - points[i].y) - e.y * (points[j].x - points[i].x);
                if (!(cross > -0.00001f))
                    RaiseErrorF("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
            }
        }
    }
    return true;
}

void CPhysicsFixture::FinaliseShape(CInstance* instance) {
    if (!points || !shape) return;
    const PhysicsShapeKind kind = ShapeKind();
    if (kind == kShapeChain) {
        const char* problem = CheckChainPoints(points, pointCount, loop);
        if (problem) RaiseErrorF("The chain shape for fixture %d %s", id, problem);
        // The library builds a chain once per shape: a fresh one for every binding.
        auto* chain = new b2ChainShape;
        if (loop) {
            chain->CreateLoop(points, pointCount);
        } else {
            // Ghost vertices carry the end edges straight on, so the ends collide as plain edges.
            const b2Vec2 before = 2.0f * points[0] - points[1];
            const b2Vec2 after = 2.0f * points[pointCount - 1] - points[pointCount - 2];
            chain->CreateChain(points, pointCount, before, after);
        }
        // The replacement is complete before the old chain goes, and the point array is kept, so
        // the next binding can build from it again.
        delete shape;
        shape = chain;
        def->shape = shape;
    } else if (kind == kShapePolygon) {
        // AddPoint can't catch this, since a polygon has to pass through one and two points on its
        // way to three.
        if (pointCount <= 2) RaiseErrorF("Too few vertices in polygon shape fixture for %s", ObjectNameOf(instance));
        const char* problem = CheckPolygonPoints(points, pointCount);
        if (problem) RaiseErrorF("The polygon shape for fixture %d %s", id, problem);
        static_cast<b2PolygonShape*>(shape)->Set(points, pointCount);
    }
}

void CPhysicsFixture::SetDensity(float value) {
    RequireFiniteValue("physics_fixture_set_density", value);
    def->density = value < 0.0f ? 0.0f : value;
}
void CPhysicsFixture::SetRestitution(float value) {
    // Unlike density and friction, restitution is stored without a clamp.
    RequireFiniteValue("physics_fixture_set_restitution", value);
    def->restitution = value;
}
void CPhysicsFixture::SetFriction(float value) {
    RequireFiniteValue("physics_fixture_set_friction", value);
    def->friction = value < 0.0f ? 0.0f : value;
}
void CPhysicsFixture::SetSensor(bool value) { def->isSensor = value; }
void CPhysicsFixture::SetCollisionGroup(int32_t group) {
    // Keeps the low 16 bits and reads them as signed: 65535 becomes -1 and 40000 becomes -25536.
    // In the library, fixtures sharing a negative group never collide, those sharing a positive
    // one always do, and 0 leaves it to the category and mask bits.
    def->filter.groupIndex = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(group) & 0xFFFFu));
}
float CPhysicsFixture::Density() const { return def->density; }
float CPhysicsFixture::Restitution() const { return def->restitution; }
float CPhysicsFixture::Friction() const { return def->friction; }
bool CPhysicsFixture::Sensor() const { return def->isSensor; }
int16_t CPhysicsFixture::CollisionGroup() const { return def->filter.groupIndex; }

CPhysicsFixture* CreatePhysicsFixture() {
    auto* fixture = new CPhysicsFixture;
    fixture->id = ++gLastFixtureId;
    Fixtures()[fixture->id] = fixture;
    return fixture;
}

CPhysicsFixture* FindPhysicsFixture(int32_t id) {
    auto it = Fixtures().find(id);
    return it == Fixtures().end() ? nullptr : it->second;
}

bool DeletePhysicsFixture(int32_t id) {
    auto it = Fixtures().find(id);
    if (it == Fixtures().end()) return false;
    // Frees the description with its shape and points, so pointers from FindPhysicsFixture are
    // invalid from here on.
    delete it->second;
    Fixtures().erase(it);
    return true;
}

void ClearPhysicsFixtures() {
    for (auto& [id, fixture] : Fixtures()) delete fixture;
    Fixtures().clear();
}

}  // namespace tw

// Fixture descriptions: a shape and material that scripts build and then bind to instances. A
// description belongs to no world; binding copies it into a library fixture on the instance's body.
// Lengths are metres.
#pragma once

#include <cstdint>

struct b2FixtureDef;
struct b2Vec2;
class b2Shape;

namespace tw {

class CInstance;

// The library's shape kinds.
enum PhysicsShapeKind : int32_t { kShapeNone = -1, kShapeCircle = 0, kShapeEdge = 1, kShapePolygon = 2, kShapeChain = 3 };

// Polygons keep at most this many points; a chain at most kMaxChainPoints.
constexpr int32_t kMaxPolygonPoints = 8;
constexpr int32_t kMaxChainPoints = 100000;

class CPhysicsFixture {
public:
    CPhysicsFixture();
    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    // Shapes; each replaces the current one and clears the points. Bad sizes (not finite, not
    // positive) raise a script error naming the setter.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // True when the point was taken; a concave or anti-clockwise polygon raises its error.
    bool AddPoint(float x, float y);
    // Builds the library shape from the points just before binding (the instance names the
    // object in errors).
    void FinaliseShape(CInstance* instance);
    PhysicsShapeKind ShapeKind() const;

    void SetDensity(float value);
    void SetRestitution(float value);
    void SetFriction(float value);  // negative values store 0
    void SetSensor(bool value);
    void SetCollisionGroup(int32_t group);  // the low 16 bits, signed
    void SetLinearDamping(float value) { linearDamping = value; }
    void SetAngularDamping(float value) { angularDamping = value; }
    void SetAwake(bool value) { awake = value; }
    void SetKinematic(bool value) { kinematic = value; }

    float Density() const;
    float Restitution() const;
    float Friction() const;
    bool Sensor() const;
    int16_t CollisionGroup() const;

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    int32_t pointCount = 0;
    int32_t pointCapacity = 0;
    b2Vec2* points = nullptr;  // owned
    bool kinematic = false;
    bool loop = false;
    int32_t id = 0;
    b2FixtureDef* def = nullptr;  // owned, with its shape
    b2Shape* shape = nullptr;     // owned; the definition's shape

private:
    void ClearShape();
};

// A new description with the next id (the first is 1; ids are never reused).
CPhysicsFixture* CreatePhysicsFixture();
// Null when the id names no description.
CPhysicsFixture* FindPhysicsFixture(int32_t id);
// False when the id names no description.
bool DeletePhysicsFixture(int32_t id);
// Frees every description (program exit); ids keep counting.
void ClearPhysicsFixtures();

}  // namespace tw

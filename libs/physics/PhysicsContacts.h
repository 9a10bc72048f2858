// The contacts a world collects while it steps (one record per fixture pair and update, holding
// every manifold the library reported for the pair, at most 8), the listener that collects them
// and the debug renderer that turns the library's debug drawing into room-pixel lines and shapes.
#pragma once

#include <box2d/b2_collision.h>
#include <box2d/b2_draw.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class b2Fixture;

namespace tw {

// A fixture pair in either order (the lower address first) to the index of its record: an
// open-addressed table in one array, emptied in O(1) by a new stamp, so the thousands of contacts
// of a step cost no allocation.
struct ContactIndex {
    struct Slot {
        const b2Fixture* a = nullptr;
        const b2Fixture* b = nullptr;
        int32_t index = 0;
        uint32_t stamp = 0;  // the slot is in use when it equals the table's stamp
    };
    std::vector<Slot> slots;
    uint32_t stamp = 1;
    int32_t used = 0;

    void Clear();
    // The slot of the pair: in use when found, else the free slot where it would go.
    Slot& Find(const b2Fixture* a, const b2Fixture* b);
    // Finds or adds the pair (growing the table past half full) and sets its index.
    void Set(const b2Fixture* a, const b2Fixture* b, int32_t index);
};

class CPhysicsWorld;

struct ContactRecord {
    static constexpr int32_t kMaxManifolds = 8;
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;  // null once the fixture was removed
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[kMaxManifolds];
    b2WorldManifold worldManifolds[kMaxManifolds];

    // Drops the manifold with a log line when the record is full.
    void AddManifold(const b2Manifold& manifold, const b2WorldManifold& worldManifold);
    int32_t PointCount() const;
};

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : world_(world) {}
    // Sensor contacts are recorded once, when they begin; touching contacts at every solve.
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* world_;
};

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : world_(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& transform) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

private:
    float Factor() const;
    CPhysicsWorld* world_;
};

// The draw colour of a library colour: each channel x 256, truncated to its low 8 bits.
uint32_t PhysicsDrawColour(const b2Color& colour);

}  // namespace tw

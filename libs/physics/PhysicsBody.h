// Bodies: an instance's link to its Box2D body. The instance keeps a PhysicsBody in its
// InstancePhysicsComponent; the library body points back to the instance through its user data.
// Lengths, velocities and forces here are library units (metres, seconds, radians unless named).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "entities/EntityStore.h"

class b2Body;
class b2Fixture;

namespace tw {

class CInstance;
class CObjectTW;
class CPhysicsWorld;

struct PhysicsBody {
    b2Body* body = nullptr;  // owned by the library world
    float offsetX = 0.0f;    // pixels, from the body's origin to the instance's, in the body's axes
    float offsetY = 0.0f;
    float previousX = 0.0f;  // metres, the body's position before the last step
    float previousY = 0.0f;
    int32_t categorySlot = -1;
    int32_t nextFixtureIndex = 0;
    std::unordered_map<int32_t, b2Fixture*> fixtures;  // bound fixtures by body-local index
    CPhysicsWorld* world = nullptr;                    // the world the body lives in

    // Takes the next index; the fixture is entered under it when it belongs to this body.
    int32_t AddFixture(b2Fixture* fixture);
    b2Fixture* FindFixture(int32_t index) const;
    // False when the index names no bound fixture; else the world forgets it in its contact
    // records and the library destroys it.
    bool RemoveFixture(int32_t index);

    void SetPosition(float x, float y);
    void SetAngle(float degrees);  // no change of sign
    // A non-zero velocity turns a static body kinematic; (0, 0) leaves a static body's alone.
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    // Forces and impulses act on dynamic bodies only; non-finite values are refused with an error.
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetMassData(float mass, float centreX, float centreY, float inertia);
    void Wake();

    // Bound fixture properties by index: 0 (get) or nothing (set) for an absent index.
    float GetFriction(int32_t index) const;
    float GetDensity(int32_t index) const;
    float GetRestitution(int32_t index) const;
    void SetFriction(int32_t index, float value);
    void SetDensity(int32_t index, float value);  // recomputes the body's mass
    void SetRestitution(int32_t index, float value);

    // Whether any fixture of this body placed at (x, y, angle) overlaps any fixture of the other
    // instance's body; false when either has no body.
    bool TestOverlap(CInstance* other, float x, float y, float angle) const;
    // Outlines of the fixtures and the joints, in the current draw colour, coordinates x factor.
    void DrawDebug(float factor) const;
};

// The physics component of an instance entity.
struct InstancePhysicsComponent {
    PhysicsBody* body = nullptr;
};

extern ComponentType InstancePhysicsComponentType;

// The instance's component, or null when it has none.
InstancePhysicsComponent* GetInstancePhysics(const CInstance* instance);
// The instance's body, or null.
PhysicsBody* GetPhysicsBody(const CInstance* instance);

// The hooks, appended to the instance hook lists by the physics system's init: a new entity gets
// an empty component; a new instance and an instance that changed object get a body from their
// object's settings (through ObjectBodySettingsHook).
void CreateInstancePhysicsComponent(uint32_t entity);
void PhysicsInstanceCreated(CInstance* instance);
void PhysicsObjectChanged(CInstance* instance, CObjectTW* newObject);

// An object's physics settings as CreateBodyFromObject reads them (the object's component fills
// them in).
struct ObjectBodySettings {
    bool physicsObject = false;
    bool sensor = false;
    int32_t shape = 0;  // 0 circle, 1 box, 2 polygon
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool startAwake = true;
    bool kinematic = false;
    const float* points = nullptr;  // x, y pairs, pixels
    int32_t pointCount = 0;
};
// Fills `out` from the object's physics component; false when the object has none. Set by the
// component side at start-up; null reads as no settings.
using ObjectBodySettingsFn = bool (*)(const CObjectTW* object, ObjectBodySettings* out);
extern ObjectBodySettingsFn ObjectBodySettingsHook;
// Whether the object's sprite names an existing sprite; null reads as yes.
using ObjectHasSpriteFn = bool (*)(const CObjectTW* object);
extern ObjectHasSpriteFn ObjectHasSpriteHook;

// A body for the instance from its object's settings in the world (nothing when the settings do
// not ask for one). Raises the shape errors as script errors.
void CreateBodyFromObject(CInstance* instance, CPhysicsWorld* world);
void CreateBodyFromSettings(CInstance* instance, CPhysicsWorld* world, const ObjectBodySettings& settings);

}  // namespace tw

// The physics components of rooms and objects: a room's world settings and its live world, an
// object's body settings. Both come from the "TW.Systems.physics" component records of the game
// file (room: 32 bytes; object: 48 bytes and 8 per shape point, little-endian).
#pragma once

#include <cstdint>

namespace tw {

class CObjectTW;
class CPhysicsWorld;
class CRoomTW;
class VXObjectBase;
class WAD;
struct ComponentType;
struct LoadedWad;

struct RoomPhysicsComponent {
    bool physicsWorld = false;  // the room's settings ask for a world
    int32_t gravityX = 0;
    int32_t gravityY = 0;
    float pixelToMetreScale = 1.0f;
    CPhysicsWorld* world = nullptr;  // owned; null when there is none
};

// What every instance of an object gets as its body when it enters a room with a world.
struct ObjectPhysicsComponent {
    float* points;  // pointCount (x, y) pairs in the object's pixel space, owned; null for none
    bool physicsObject;
    bool physicsSensor;
    bool physicsStartAwake;
    bool physicsKinematic;
    int32_t physicsShape;  // 0 circle, 1 and 2 polygon, each from the points
    int32_t physicsGroup;
    float physicsDensity;
    float physicsRestitution;
    float physicsLinearDamping;
    float physicsAngularDamping;
    float physicsFriction;
    int32_t pointCount;
};

extern ComponentType RoomPhysicsComponentType;
extern ComponentType ObjectPhysicsComponentType;

// The room's component, or null when it has none (a room added at run time).
RoomPhysicsComponent* GetRoomPhysicsComponent(CRoomTW* room);
// The object's component, or null when it has none.
ObjectPhysicsComponent* GetObjectPhysicsComponent(const CObjectTW* object);
// The current room's live world, or null when there is no current room, component or world.
CPhysicsWorld* GetCurrentPhysicsWorld();

// ---- the records (registered under "TW.Systems.physics") ----

constexpr int32_t kRoomPhysicsRecordSize = 32;
constexpr int32_t kObjectPhysicsRecordSize = 48;  // then 8 bytes a point

// The room-level handler: host is the CRoomTW. A record that does not lie in the file is refused.
bool ApplyRoomPhysicsRecord(const uint8_t* data, LoadedWad* wad, void* host, void* extra);
// The object-level handler: host is the CObjectTW. A negative point count, or points past the end
// of the file, refuse the record with a log line and leave the component as it was.
bool ApplyObjectPhysicsRecord(const uint8_t* data, LoadedWad* wad, void* host, void* extra);
// The writers, from a room's or object's description (its project keys).
bool WriteRoomPhysicsRecord(VXObjectBase* description, WAD* writer);
bool WriteObjectPhysicsRecord(VXObjectBase* description, WAD* writer);

// ---- the room hooks ----

void CreateRoomPhysicsComponent(uint32_t entity);
void CreateObjectPhysicsComponent(uint32_t entity);
void StepRoomPhysics(CRoomTW* room);
void DiscardSavedCopyPhysics(CRoomTW* copy);
void EndRoomPhysics(CRoomTW* room);
void CopyRoomPhysics(CRoomTW* target, CRoomTW* source);
void AddRoomPhysicsInfo(CRoomTW* room, VXObjectBase* info);
void RegisterRoomPhysicsHooks();

// The registrations, in order: the room-level and object-level handlers and writers, the room
// hooks, the object component hook. Once per process.
void PhysicsSystemInit();

// Replaces a room's world (the old one, if any, is destroyed); null clears it.
void SetRoomPhysicsWorld(RoomPhysicsComponent* component, CPhysicsWorld* world);

}  // namespace tw

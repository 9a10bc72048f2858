// The collision system's records: one component per object (solid default and how the object takes
// part in collision), one per instance (its box and its places on the system's lists) and one per
// room (the mass-removal mark). The game file carries two "TW.Systems.collision" components: an
// options-level one (the compatibility rules) and an object-level one (solid). After every load
// the objects are marked and the pairs of objects that have collision events between them are
// gathered into CollisionPairSet.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "entities/EntityStore.h"

namespace tw {

class CInstance;
class CObjectTW;
class VXObjectBase;
class WAD;
struct LoadedWad;

// ObjectCollisionComponent::flags.
constexpr uint32_t kCollisionEvents = 0x08;  // instances are tracked: their moves are checked for events
constexpr uint32_t kCollisionKnown = 0x10;   // instances may enter the room's tree
constexpr uint32_t kFiledByQuery = 0x20;     // instances were filed on demand by a query

// One per object entity, in a 12-byte pool slot (the slot index is the pool's).
struct ObjectCollisionComponent {
    uint32_t flags;
    uint32_t solid;  // 0 or 1

    // Marks an object FiledByQuery, and its descendants through their children, stopping at an
    // object that is already tracked or marked.
    static void FileObjectTree(CObjectTW* object);
};

// The instance component and its hooks are in collision/InstanceCollision.h.
struct InstanceCollisionComponent;

// One per room entity: set while the tree is dropped for a mass removal.
struct RoomCollisionComponent {
    uint8_t treeDropped;
};

extern ComponentType ObjectCollisionComponentType;
extern ComponentType RoomCollisionComponentType;

// Null when the entity has no such component.
ObjectCollisionComponent* GetObjectCollisionComponent(const CObjectTW* object);
RoomCollisionComponent* GetRoomCollisionComponent(uint32_t roomEntity);

// The rectangle, ellipse and line tests' compatibility rules, from the options component.
extern bool CollisionCompatibility;

// (larger object index << 32) | smaller, the indices compared as unsigned; one key per pair of
// objects with a collision event between them, gathered over every load.
std::unordered_set<uint64_t>& CollisionPairSet();
uint64_t CollisionPairKey(int32_t a, int32_t b);

// ---- the records ----

// Object level: one u32, solid when it is 1. False (the record is refused) when its four bytes
// reach past the file's end.
bool Collision_ReadObjectComponent(const uint8_t* data, LoadedWad* wad, void* host, void* extra);
// Writes the description's "solid" as one u32, 1 or 0.
bool Collision_WriteObjectComponent(VXObjectBase* description, WAD* writer);
// Options level: one u32, bit 0 useFastCollision (not read), bit 1 collisionCompatibility.
bool Collision_ReadOptionsComponent(const uint8_t* data, LoadedWad* wad, void* host, void* extra);
bool Collision_WriteOptionsComponent(VXObjectBase* description, WAD* writer);

// After every load: every object (and its children) becomes tracked and collision-enabled, then
// BuildCollisionPairs.
void Collision_PostLoad(LoadedWad* wad);
// Each object's collision events mark it and the other object as tracked and add their pair key
// (an event naming no existing object marks only its own object).
void BuildCollisionPairs();

// ---- the hooks ----

void CreateObjectCollisionComponent(uint32_t entity);
void CreateRoomCollisionComponent(uint32_t entity);

// Registers the post-load callback, both records' readers and writers and the hooks, once; a
// second run changes nothing.
void CollisionSystemInit();

}  // namespace tw

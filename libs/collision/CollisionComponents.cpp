/*
 * Keeps the collision data attached to objects and rooms, and fills it from the loaded game file.
 * CollisionSystemInit registers the record readers and writers, the post-load callback and the
 * creation hook; objects then get a zeroed component when their entity is created, and the object
 * reader stores the solid flag in it. After loading, Collision_PostLoad sets the flags on every
 * object component and BuildCollisionPairs collects the object pairs named by collision events.
 * The pair set and CollisionCompatibility are shared state for the whole process.
 */
#include "collision/CollisionComponents.h"

#include "collision/CollisionEvents.h"
#include "collision/CollisionQueries.h"
#include "collision/InstanceCollision.h"

#include <algorithm>

#include "entities/BlockPool.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Object.h"
#include "wad/ComponentRegistry.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

constexpr const char* kComponentId = "TW.Systems.collision";

// The pool is built on first use, so it does not depend on the order in which files are
// initialised. Components allocated here must be freed here, which ReleaseObjectComponent does.
BlockPool12& ObjectPool() {
    static BlockPool12 pool;
    return pool;
}

BlockPool8& RoomPool() {
    static BlockPool8 pool;
    return pool;
}

void ReleaseObjectComponent(void* component) { ObjectPool().Free(component); }
void ReleaseRoomComponent(void* component) { RoomPool().Free(component); }

// Reads a little-endian word byte by byte, so neither alignment nor the host's byte order matters:
// 02 01 00 00 gives 258.
uint32_t LoadWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// The record's four bytes lie inside the file.
bool WordInFile(const uint8_t* data, LoadedWad* wad) { return wad && WadRangeOk(wad, WadOffsetOf(wad, data), 4); }

// A description's key converted as the record needs it; a key the description leaves out is 0.
bool DescribedBool(VXObjectBase* description, const char* key) {
    // An absent key is caught before ArgToBool sees it. Unlike DescribedInt32, an undefined value
    // is still handed to the conversion.
    const twval v = description->GetPropertyByName(key);
    return v != kUnset && ArgToBool(v);
}
int32_t DescribedInt32(VXObjectBase* description, const char* key) {
    const twval v = description->GetPropertyByName(key);
    return v == kUnset || v == kUndefined ? 0 : ArgToInt32(v);
}

}  // namespace

ComponentType ObjectCollisionComponentType{0, ReleaseObjectComponent};
ComponentType RoomCollisionComponentType{0, ReleaseRoomComponent};

namespace {

// Must stay below the two types: within a file, initialisers that run at start-up do so in order
// of definition.
const bool kTypesRegistered = [] {
    NewComponentTypeId(&ObjectCollisionComponentType);
    NewComponentTypeId(&RoomCollisionComponentType);
    return true;
}();

}  // namespace

// False until an options record is read; each later record overwrites it.
bool CollisionCompatibility = false;

std::unordered_set<uint64_t>& CollisionPairSet() {
    static std::unordered_set<uint64_t> pairs;
    return pairs;
}

// The larger index goes in the high half, so both orders share a key: (5, 2) and (2, 5) each give
// 5 * 2^32 + 2 = 21474836482. Casting to unsigned first stops a negative index from spreading its
// sign bits over the other half.
uint64_t CollisionPairKey(int32_t a, int32_t b) {
    const auto ua = static_cast<uint32_t>(a);
    const auto ub = static_cast<uint32_t>(b);
    return uint64_t{std::max(ua, ub)} << 32 | std::min(ua, ub);
}

// The object must not be null, but the result may be, so callers test it.
ObjectCollisionComponent* GetObjectCollisionComponent(const CObjectTW* object) {
    return GetComponent<ObjectCollisionComponent>(ObjectCollisionComponentType, object->entity);
}

RoomCollisionComponent* GetRoomCollisionComponent(uint32_t roomEntity) {
    return GetComponent<RoomCollisionComponent>(RoomCollisionComponentType, roomEntity);
}

// ---- the records ----

bool Collision_ReadObjectComponent(const uint8_t* data, LoadedWad* wad, void* host, void*) {
    // The range check comes before any byte is read; a null file fails it too.
    if (!WordInFile(data, wad)) return false;
    ObjectCollisionComponent* c = host ? GetObjectCollisionComponent(static_cast<CObjectTW*>(host)) : nullptr;
    // Only a word of exactly 1 means solid; 2 gives 0. A missing host or component is no failure:
    // the record is accepted and nothing is stored.
    if (c) c->solid = LoadWord(data) == 1 ? 1 : 0;
    return true;
}

bool Collision_WriteObjectComponent(VXObjectBase* description, WAD* writer) {
    writer->WriteUInt32(DescribedBool(description, "solid") ? 1 : 0);
    return true;
}

bool Collision_ReadOptionsComponent(const uint8_t* data, LoadedWad* wad, void*, void*) {
    if (!WordInFile(data, wad)) return false;
    // The writer's second flag, value 2, sits in the lowest byte, which comes first in the file. A
    // word of 3 or 2 turns compatibility on, 1 turns it off.
    CollisionCompatibility = (data[0] & 2) != 0;
    return true;
}

bool Collision_WriteOptionsComponent(VXObjectBase* description, WAD* writer) {
    const int32_t fast = DescribedInt32(description, "useFastCollision");
    const int32_t compatibility = DescribedInt32(description, "collisionCompatibility");
    writer->WriteUInt32((fast != 0 ? 1u : 0u) | (compatibility != 0 ? 2u : 0u));
    return true;
}

void Collision_PostLoad(LoadedWad*) {
    // Every object, and so every object's children, ends tracked and collision-enabled.
    for (int32_t i = 0; i < ObjectTableSize(); ++i) {
        CObjectTW* object = FindObjectByIndex(i);
        if (!object) continue;
        if (ObjectCollisionComponent* c = GetObjectCollisionComponent(object)) c->flags |= kCollisionEvents | kCollisionKnown;
    }
    // Pairs wait until loading is over because an event may name an object with a higher index
    // than its own.
    BuildCollisionPairs();
}

void BuildCollisionPairs() {
    for (int32_t i = 0; i < ObjectTableSize(); ++i) {
        CObjectTW* object = FindObjectByIndex(i);
        if (!object) continue;
        ObjectCollisionComponent* c = GetObjectCollisionComponent(object);
        for (const ObjectEvent& event : object->events) {
            if (event.type != kEventCollision) continue;
            // Set before the other object is looked up, so an event with an unknown target still
            // flags its owner, though it adds no pair.
            if (c) c->flags |= kCollisionEvents;
            CObjectTW* other = IsObjectIndex(event.subtype) ? FindObjectByIndex(event.subtype) : nullptr;
            if (!other) continue;
            if (ObjectCollisionComponent* oc = GetObjectCollisionComponent(other)) oc->flags |= kCollisionEvents;
            // Two objects with events for each other produce the same key, and the set keeps it
            // once. Nothing is cleared first, so a further run only adds pairs.
            CollisionPairSet().insert(CollisionPairKey(object->GetIndex(), other->GetIndex()));
        }
    }
}

// ---- the hooks ----

void CreateObjectCollisionComponent(uint32_t entity) {
    auto* c = static_cast<ObjectCollisionComponent*>(ObjectPool().Allocate());
    // The fields are set by hand before the component is attached, so nothing depends on what the
    // pooled block held.
    c->flags = 0;
    c->solid = 0;
    GetEntityStore().AttachComponent(&ObjectCollisionComponentType, entity, c);
}

void CreateRoomCollisionComponent(uint32_t entity) {
    auto* c = static_cast<RoomCollisionComponent*>(RoomPool().Allocate());
    c->treeDropped = 0;
    GetEntityStore().AttachComponent(&RoomCollisionComponentType, entity, c);
}

void CollisionSystemInit() {
    // Once: a second run of the master would append every hook twice. Another system that
    // registers the same component name still ends the process in the registry.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterWadPostLoadCallback(Collision_PostLoad);
    RegisterObjectComponentHandler(kComponentId, Collision_ReadObjectComponent);
    RegisterObjectComponentWriter(kComponentId, Collision_WriteObjectComponent);
    RegisterComponentHandler(kComponentId, Collision_ReadOptionsComponent);
    RegisterComponentWriter(kComponentId, Collision_WriteOptionsComponent);
    RegisterInstanceCollisionHooks();
    // Objects whose entity was created before this hook was added get no component from it.
    ObjectEntityCreatedHooks.push_back(CreateObjectCollisionComponent);
    RegisterSpatialIndexHooks();
    RegisterCollisionStepHook();
}

}  // namespace tw

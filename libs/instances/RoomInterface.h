// What instances need of the current room. The room library installs these functions when it
// starts; until then (and with no room current) instances see no room: the lists are null and the
// operations do nothing.
#pragma once

#include "base/Hash.h"
#include "instances/Objects.h"

namespace tw {

struct RoomInterface {
    // The current room's active and inactive lists, or null when no room is current. Persistent
    // instances are not in the active list: they live in the persistent list beside the rooms.
    InstanceList* (*activeInstances)() = nullptr;
    InstanceList* (*inactiveInstances)() = nullptr;
    // Removes every occurrence of the instance from the current room's active and inactive lists
    // and runs CInstance::OnRemove when it removed any.
    void (*dropInstance)(CInstance* instance) = nullptr;
    // Moves instances between the current room's active, persistent and inactive lists by their
    // Deactivated flag.
    void (*flushActivation)() = nullptr;
    // Re-places an instance of LayerPending on the current room's layers for its depth.
    void (*updateInstanceLayer)(CInstance* instance) = nullptr;
    // Stores a traced pointer into the current room's lists: the owner for the write barrier.
    TracedGCBase* (*currentRoomObject)() = nullptr;
    // The current room's map of the objects that have instances in it (object index keys), or null.
    const IdHashMap* (*objectsPresent)() = nullptr;
};

// The installed functions; fields left null stand for "no room".
RoomInterface& CurrentRoomInterface();
inline InstanceList* CurrentActiveInstances() {
    auto f = CurrentRoomInterface().activeInstances;
    return f ? f() : nullptr;
}
inline const IdHashMap* CurrentRoomObjects() {
    auto f = CurrentRoomInterface().objectsPresent;
    return f ? f() : nullptr;
}
inline InstanceList* CurrentInactiveInstances() {
    auto f = CurrentRoomInterface().inactiveInstances;
    return f ? f() : nullptr;
}

}  // namespace tw

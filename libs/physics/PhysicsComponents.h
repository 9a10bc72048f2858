// The physics components of rooms and objects: a room's world settings and its live world, an
// object's body settings.
#pragma once

#include <cstdint>

namespace tw {

class CPhysicsWorld;
class CRoomTW;

struct RoomPhysicsComponent {
    bool physicsWorld = false;  // the room's settings ask for a world
    int32_t gravityX = 0;
    int32_t gravityY = 0;
    float pixelToMetreScale = 0.1f;
    CPhysicsWorld* world = nullptr;  // owned; null when there is none
    uint32_t poolSlot = 0;
};

// The room's component, or null when it has none (a room added at run time).
RoomPhysicsComponent* GetRoomPhysicsComponent(CRoomTW* room);
// The current room's live world, or null when there is no current room, component or world.
CPhysicsWorld* GetCurrentPhysicsWorld();

}  // namespace tw

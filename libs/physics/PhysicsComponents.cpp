#include "physics/PhysicsComponents.h"

namespace tw {

RoomPhysicsComponent* GetRoomPhysicsComponent(CRoomTW*) { return nullptr; }
CPhysicsWorld* GetCurrentPhysicsWorld() { return nullptr; }

}  // namespace tw

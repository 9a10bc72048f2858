/*
 * Runs the collision-event pass and then the boundary-event pass after a room's step, skipping a
 * null room or one whose entity carries no room collision component.
 */
#include "collision/CollisionComponents.h"
#include "collision/CollisionEvents.h"
#include "rooms/Room.h"

namespace tw {

void CollisionRoomStep(CRoomTW* room) {
    if (!room || !GetRoomCollisionComponent(room->entity)) return;
    RunCollisionEvents();
    RunBoundaryEvents();
}

void RegisterCollisionStepHook() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    AddRoomStepHook(StepPhase::AfterStep, kOrderCollision, CollisionRoomStep);
}

}  // namespace tw

// The collision system's work in every room step (after Step, once the instances have moved): first
// the Collision events between instances that overlap, with the back-off of solid instances to
// their previous positions, then the Other events of instances outside or across the room's edge
// and the edges of its views.
#pragma once

#include <cstdint>

namespace tw {

class CInstance;
class CObjectTW;
class CRoomTW;

// ---- collision events ----

// Counts the passes; each instance tested in a pass records the pass's value (eventStamp) right
// after its own search, so a later tester skips pairs that were already collected.
extern int32_t CollisionEventStamp;

struct CollisionPair {
    CInstance* tester;
    CInstance* found;
};

// The pairs collected by the last pass (or the current one), in collection order.
struct CollisionPairList {
    CollisionPair* pairs = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
CollisionPairList& GetCollisionPairList();

// Whether instances of the two objects have a collision event between them: an event of one
// object or its ancestors naming the other object or one of its ancestors, either way round. It
// reads the collision-pair set through a per-object table rebuilt when the set or the object
// table grows; no method name is formed.
bool ObjectsHaveCollisionEvent(const CObjectTW* a, const CObjectTW* b);

// One pass: refreshes the dirty boxes, searches the tree around every queued instance and
// collects the pairs that have an event either way, requeues the precise animated ones, then
// processes the pairs in order. Nothing happens while the room has no tree.
void RunCollisionEvents();
// The pass up to its events: the dirty boxes refreshed, the queue searched and emptied (the
// precise animated instances queued again); the number of pairs collected. 0 without a tree.
int32_t CollectCollisionPairs();
// The search callback of the pass (context: the tester); it always lets the search go on.
bool CollectCollisionPair(CInstance* found, void* tester);
// The events of one pair with the solid back-off.
void ProcessCollisionPair(const CollisionPair& pair);

// ---- room and view edges ----

// A view's area in the room: its bounding rectangle and, when its camera exists, the quadrilateral
// that the camera's clip square covers (corners in edge order).
struct ViewArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool quad = false;
    double x[4] = {}, y[4] = {};
};
// The area of the camera with that id; a camera id that names no camera gives (0, 0, 0, 0), no quad.
ViewArea ComputeViewArea(int32_t cameraId);

// Outside room, intersect boundary, then outside view and intersect view boundary for views 0 to
// 7. Does nothing without a current room.
void RunBoundaryEvents();

// The room hook after Step: collision events, then the edge events, in rooms with a collision component.
void CollisionRoomStep(CRoomTW* room);
// Registers CollisionRoomStep among the room hooks after Step, once.
void RegisterCollisionStepHook();

}  // namespace tw

// The collision queries and moves that every collision-aware feature calls: the place, position and
// shape built-ins, the instance built-ins that need boxes, the moves, the collision-event pass and
// the motion planners. A query either searches the room's tree (after filing its target's instances
// on demand) or, for tiny candidate sets, tests candidates directly.
//
// Targets: -3 all instances, 0..99999 an object index (its instances and its descendants'),
// 100000 and above an instance id; other negative values name nothing unless a caller resolves
// them first. Coordinates are single-precision floats. Main thread only: queries keep their context
// in module variables and are not re-entrant; no query runs script code.
#pragma once

#include <cstdint>
#include <vector>

#include "collision/RTree.h"
#include "instances/Instance.h"

namespace tw {

class CInstance;
class CObjectTW;

// kTargetSelf, kTargetOther and kTargetAll come with instances/Instance.h.
constexpr int32_t kTargetNoone = kTargetNone;

// ---- the spatial index ----

using InstanceTree = RTree<CInstance*, int32_t, float, 6, 2>;

// The current room's tree; null until first needed. Queries treat a null tree as empty.
extern InstanceTree* InstanceSpatialIndex;

// Recomputes and refiles every box on the dirty queue, then empties it.
void UpdateDirtyBoxes();
// Throws the tree away and files the current room again.
void RebuildSpatialIndex(bool clearQueryMarks);
// Registers the room hooks (entity created, room start, purge guard, rebuild after purge) once.
void RegisterSpatialIndexHooks();

// ---- queries ----

// -1 nothing can match; 1 search the tree; 2 test candidates directly. `object` receives the
// target's object (or null) for an object target.
int Collision_PrepareTarget(int32_t target, CObjectTW** object);

bool Collision_PlaceFree(CInstance* instance, float x, float y);
bool Collision_PlaceEmpty(CInstance* instance, float x, float y, int32_t target);
// The first instance of the target that overlaps the instance placed at (x, y), or null; with a
// list every such instance is appended and the result is null.
CInstance* Collision_InstancePlace(CInstance* instance, float x, float y, int32_t target,
                                   std::vector<CInstance*>* list);
bool Collision_PlaceMeeting(CInstance* instance, int32_t target, float x, float y);
// The first instance of the target whose shape contains the point (precise), or null; with a list
// every such instance is pushed and the result is null.
CInstance* Collision_InstancePosition(float x, float y, int32_t target, std::vector<CInstance*>* list);
// Resolves -1 (self) and -2 (other) first: "current self is not an instance", "current other is
// not an instance".
bool Collision_PositionMeeting(CInstance* instance, float x, float y, int32_t target);

CInstance* Collision_Point(CInstance* instance, float x, float y, int32_t target, bool precise, bool notme,
                           std::vector<CInstance*>* list);
CInstance* Collision_Rectangle(CInstance* instance, float x1, float y1, float x2, float y2, int32_t target,
                               bool precise, bool notme, std::vector<CInstance*>* list);
CInstance* Collision_Ellipse(CInstance* instance, float x1, float y1, float x2, float y2, int32_t target,
                             bool precise, bool notme, std::vector<CInstance*>* list);
CInstance* Collision_Line(CInstance* instance, float x1, float y1, float x2, float y2, int32_t target,
                          bool precise, bool notme, std::vector<CInstance*>* list);

// The built-ins' Collision_FillList (a ds_list is a script-side structure) and move_and_collide
// (it returns a script array) live with the collision module.

// ---- moves (the solid flavour tests with Collision_PlaceFree, the all flavour with
// Collision_PlaceEmpty against every instance) ----

void Collision_MoveContact(CInstance* instance, float direction, float maxdist, bool all);
void Collision_MoveOutside(CInstance* instance, float direction, float maxdist, bool all);
void Collision_MoveBounce(CInstance* instance, bool advanced, bool all);
void Collision_MoveRandom(CInstance* instance, float hsnap, float vsnap);
void Collision_MoveSnap(CInstance* instance, float hsnap, float vsnap);
void Collision_MoveTowardsPoint(CInstance* instance, float x, float y, float speed);

}  // namespace tw

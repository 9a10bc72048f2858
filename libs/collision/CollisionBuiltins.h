// The collision built-ins that scripts call: the place and position table, the move table and the
// collision_* table, registered by the collision module in that order. The move table lives in its
// own file and registers through RegisterMoveBuiltins.
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

class CInstance;
class CDS_List;
class VXObjectBase;

// Registers the place and position built-ins (place_empty ... position_destroy).
void RegisterPlaceBuiltins();
// Registers the move built-ins (move_contact_solid ... move_random).
void RegisterMoveBuiltins();
// Registers the collision_* built-ins.
void RegisterCollisionShapeBuiltins();

// Appends the ids of the found instances to the list as 64-bit integers: in the found order, or,
// when ordered, nearest first by the squared distance (in floats) of each instance's x and y from
// (x, y). Instances at the same distance keep their found order; a distance that is not a number
// sorts last.
void Collision_FillList(const std::vector<CInstance*>& found, CDS_List* list, float x, float y, bool ordered);

// The ds_list an object argument holds: the TypeError "type error" for anything else, the Error
// "Invalid reference to RuntimeObject" for a destroyed list.
CDS_List* CollisionListArgument(VXObjectBase* list);

}  // namespace tw

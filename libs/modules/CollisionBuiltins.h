// The collision built-ins that scripts call: the place and position table, the move table and the
// collision_* table, registered by the collision module in that order. The move table lives in its
// own file and registers through RegisterMoveBuiltins.
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

class CInstance;
class CDS_List;

// Registers the place and position built-ins (place_free ... position_destroy).
void RegisterPlaceBuiltins();
// Registers the move built-ins (move_contact_solid ... move_and_collide).
void RegisterMoveBuiltins();
// Registers the collision_* built-ins.
void RegisterCollisionShapeBuiltins();

}  // namespace tw

// What the collision library's own files share about the room's tree; everyone else goes through
// collision/CollisionQueries.h.
#pragma once

#include <cstdint>

#include "collision/CollisionQueries.h"

namespace tw {

struct InstanceCollisionComponent;

// The tree, made when there is none.
InstanceTree& SpatialIndexTree();
// A box (left, top, right, bottom) as a tree rectangle, min and max taken per axis.
InstanceTree::Rect SpatialIndexRect(const int32_t box[4]);
// The filing rule: the object may enter the tree at all, and its instances are tracked or filed
// by a query, every object is filed, or the instance is solid.
bool WantsFiling(const InstanceCollisionComponent* c);
// Files an instance for a query: an active, unfiled instance of an object that may enter the tree,
// at its current box (recomputed without refiling when dirty). With needsMask, an instance without
// a mask sprite is left out.
void FileOnDemand(CInstance* instance, bool needsMask);

}  // namespace tw

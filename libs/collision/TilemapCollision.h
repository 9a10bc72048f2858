// Instances against the tiles of a tilemap element: place_meeting with a tilemap. Tilemaps are not
// in the instance tree; the test walks only the cells under the instance's box.
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

class CInstance;

// Whether a non-empty tile of the tilemap element blocks the instance placed at (x, y): by whole
// pixels of the boxes, or with precise set and either sprite precise, by the sprite masks. With a
// list the element id is appended on a hit. The instance's position and box are restored on every
// path. Raises "Tilemap_InstancePlace() - could not find tileset for this map" when the tilemap's
// tileset index names no tileset.
bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t elementId, std::vector<int32_t>* hits,
                           bool precise);

}  // namespace tw

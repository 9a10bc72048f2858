// The tilemap, tileset and tile built-ins with draw_tilemap and draw_tile, and
// texturegroup_get_tilesets; the room module registers them at their places.
#pragma once

#include "twvm/Value.h"

namespace tw {

class CLayerElement;

// layer_tilemap_* through draw_tile, in their registration order.
void RegisterTilemapBuiltins();
// texturegroup_get_tilesets, the room module's last function.
void RegisterTextureGroupTilesetBuiltins();

// The script handle of a layer element: its id's low 16 bits with the element type's id byte.
twval LayerElementHandle(const CLayerElement* element);

}  // namespace tw

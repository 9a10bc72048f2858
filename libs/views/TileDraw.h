// Drawing what a room's layers hold, element by element, into the current batch: tilemaps,
// single tiles of a tileset, background elements, single-tile elements and instances (their Draw
// event, or their sprite). The layer walk of the view renderer calls these with the room's visible
// rectangle for the view being drawn, after setting the draw depth to the layer's.
#pragma once

#include <cstdint>

#include "rooms/Layer.h"

namespace tw {

class CBackgroundTW;

// With a layer the tilemap sits at the layer's offsets plus its own position and takes the current
// draw depth; without one (draw_tilemap) it sits at (x, y) and takes the given depth.
void DrawTilemap(const VisibleRect& rect, CLayer* layer, CLayerTilemapElement* tilemap, float x, float y, float depth);
// One tile (draw_tile) in the draw colour and alpha; frame wraps by the tileset's frame count.
void DrawTile(const VisibleRect& rect, CBackgroundTW* tileset, uint32_t tileData, int32_t frame, float x, float y,
              float depth);
void DrawBackgroundElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerBackgroundElement* element);
void DrawTileElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerTileElement* element);
// The instance's Draw event when it has one, else its default drawing (DrawInstanceSelf).
void DrawInstanceElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerInstanceElement* element);
// The default drawing of an instance: its sprite at its position, image index, scale, angle,
// blend and alpha (also what draw_self does).
void DrawInstanceSelf(CInstance* instance);

// Vertex reservations of the last DrawTilemap, for checking how the batch was used: the quads
// asked for each time, and the vertices given back at the end.
struct TilemapDrawStats {
    int32_t reservations[8] = {};
    int32_t reservationCount = 0;
    int32_t returnedVertices = 0;
};
const TilemapDrawStats& LastTilemapDrawStats();

}  // namespace tw

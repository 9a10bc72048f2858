// What the view renderer's layer walk calls for instances, backgrounds, tilemaps and tiles, and
// the per-frame animation of tilemaps. Sprite elements are modules/LayerSprites.h's.
#pragma once

#include <cstdint>

namespace tw {

class CLayer;
class CLayerBackgroundElement;
class CLayerInstanceElement;
class CLayerTileElement;
class CLayerTilemapElement;
class CRoomTW;
struct VisibleRect;

void DrawBackgroundElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerBackgroundElement* element);
void DrawInstanceElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerInstanceElement* element);
void DrawTilemap(const VisibleRect& rect, CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth);
void DrawTileElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerTileElement* element);

void AdvanceTilemapAnimation(CLayerTilemapElement* element);
void UploadRoomTilesetTextures();

}  // namespace tw

// What the view renderer's layer walk calls for each kind of element, and what it asks of layers:
// the element drawers, the per-frame animation of tilemaps and sprite elements, the forced layer
// depth and whether layer scripts have run.
#pragma once

#include <cstdint>

namespace tw {

class CLayer;
class CLayerBackgroundElement;
class CLayerInstanceElement;
class CLayerSpriteElement;
class CLayerTileElement;
class CLayerTilemapElement;
class CRoomTW;
struct VisibleRect;

void DrawBackgroundElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerBackgroundElement* element);
void DrawInstanceElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerInstanceElement* element);
void DrawSpriteElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerSpriteElement* element);
void DrawTilemap(const VisibleRect& rect, CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth);
void DrawTileElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerTileElement* element);

void AdvanceTilemapAnimation(CLayerTilemapElement* element);
void AdvanceSpriteElement(CLayerSpriteElement* element, float framesPerSecond);
void UploadRoomTilesetTextures();

// layer_force_draw_depth: true with the depth when forcing is on.
bool LayerForcedDrawDepth(int32_t& depth);
// True once a layer script has run (its self instance exists).
bool LayerScriptSelfInstanceExists();

}  // namespace tw

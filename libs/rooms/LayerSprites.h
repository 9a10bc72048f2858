// Sprite elements of layers: their drawing and their animation step, which the layer walk of the
// view renderer calls, and the layer_sprite_ built-ins.
#pragma once

#include <cstdint>

namespace tw {

class CLayer;
class CLayerSpriteElement;

// Draws the element's sprite at its position plus the layer's offset, with its frame, scale,
// angle, blend and alpha, at the draw depth the walk has set. A sprite index that names no sprite
// draws nothing.
void DrawSpriteElement(CLayer* layer, CLayerSpriteElement* element);

// One step of the element's animation at the game speed (frames per second).
void UpdateSpriteElement(CLayerSpriteElement* element, float gameSpeed);

// Defines the layer_sprite_ built-ins, in the room module's order.
void DefineLayerSpriteBuiltins();

}  // namespace tw

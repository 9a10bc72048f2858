// Sprite elements of layers: drawing, the animation step and the layer_sprite_ built-ins.
#include "modules/LayerSprites.h"

#include "twroom/Layer.h"

namespace tw {

void DrawSpriteElement(CLayer*, CLayerSpriteElement*) {}

void UpdateSpriteElement(CLayerSpriteElement*, float) {}

void DefineLayerSpriteBuiltins() {}

}  // namespace tw

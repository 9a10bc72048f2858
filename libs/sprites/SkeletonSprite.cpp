// Placeholder definitions; replaced by the skeleton sprite loader and drawer.
#include "sprites/CSpriteTW.h"
#include "sprites/SpriteDraw.h"

namespace tw {

void LoadSpriteSkeletonData(CSpriteTW*) {}
void FreeSpriteSkeletonData(CSpriteTW*) {}
void DrawSkeletonSprite(CSpriteTW*, float, float, float, float, float, float, uint32_t, float) {}

}  // namespace tw

// Placeholder definitions; replaced by the vector sprite reader and drawer.
#include "sprites/CSpriteTW.h"
#include "sprites/SpriteDraw.h"

namespace tw {

void LoadSpriteVectorData(CSpriteTW*) {}
void FreeSpriteVectorData(CSpriteTW*) {}
void DrawVectorSpriteFrame(CSpriteTW*, int32_t, float, float, float, float, float, float, float, uint32_t, float) {}

}  // namespace tw

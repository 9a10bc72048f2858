/*
 * Draws a layer's instance elements, by the instance's own Draw event if it has one and otherwise
 * by its current sprite; the other element kinds have empty bodies.
 */
#include "modules/ViewRenderElements.h"

#include "framework/Render/Batch.h"
#include "instances/Instance.h"
#include "spritemanager/SpriteComponent.h"
#include "twroom/Layer.h"
#include "twsprite/CSpriteTW.h"

namespace tw {

// Instances draw through their Draw event or their sprite.
void DrawInstanceElement(CRoomTW*, const VisibleRect&, CLayer*, CLayerInstanceElement* element) {
    CInstance* instance = element ? element->instance : nullptr;
    if (!instance) return;
    // One set bit of the four is enough to skip the instance, as is a clear visible bit.
    if ((instance->flags & (0x1 | 0x2 | 0x10000 | 0x100000)) || !(instance->flags & kInstanceVisible)) return;
    // Set before either way of drawing, so both use the instance's depth.
    SetDrawDepth(instance->depth);
    if (instance->HasEventMethod(kEventDraw, 0)) {
        instance->PerformEvent(kEventDraw, 0);
        return;
    }
    SpriteComponent* sprite = GetSpriteComponent(instance);
    CSpriteTW* s = sprite ? sprite->GetSprite() : nullptr;
    if (!s) return;
    const float index = sprite->imageIndex;
    // Converting a float outside the int32 range is undefined, so such an index, and NaN, which
    // fails both comparisons, becomes frame 0. Otherwise the fraction is dropped: 2.9 gives 2.
    const int32_t frame = index >= -2147483648.0f && index < 2147483648.0f ? int32_t(index) : 0;
    if (sprite->IsPlainDraw()) s->DrawSimple(instance->x, instance->y, frame);
    else
        s->Draw(float(frame), instance->x, instance->y, instance->imageXScale, instance->imageYScale,
                instance->imageAngle, sprite->imageBlend, sprite->imageAlpha);
}

void DrawBackgroundElement(CRoomTW*, const VisibleRect&, CLayer*, CLayerBackgroundElement*) {}
void DrawTilemap(const VisibleRect&, CLayer*, CLayerTilemapElement*, float, float, float) {}
void DrawTileElement(CRoomTW*, const VisibleRect&, CLayer*, CLayerTileElement*) {}
void AdvanceTilemapAnimation(CLayerTilemapElement*) {}
void UploadRoomTilesetTextures() {}

}  // namespace tw

// Sprite elements of layers: their drawing and animation step, and the layer_sprite_ built-ins,
// which act on sprite elements of the layer target room. An id that names no sprite element
// changes nothing and reads a fixed default.
#include <cmath>

#include "base/StoredFloat.h"
#include "rooms/LayerArguments.h"
#include "rooms/LayerSprites.h"
#include "sprites/SkeletonInstance.h"
#include "sprites/SpriteBuiltins.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

// Asked afresh on each call, because the target can change between built-ins. It may be null,
// which is why the destroy built-in tests it.
CRoomTW* Target() { return LayerManager::GetTargetRoom(); }

// The lookup finds elements of every kind by id, so the kind is compared before the downcast. The
// id of a tile or background element therefore gives null here, just like an unknown id.
CLayerSpriteElement* SpriteElement(int32_t elementId) {
    CLayerElement* e = LayerManager::GetElementById(Target(), elementId);
    return e && e->elementType == kElementSprite ? static_cast<CLayerSpriteElement*>(e) : nullptr;
}

// The frames an index wraps over: a skeleton sprite's first animation (1 without skeleton
// data), else the sprite's frame count.
float FrameCount(int32_t spriteIndex) { return static_cast<float>(GetSpriteFrameCount(spriteIndex)); }

// The layer is resolved before the element is allocated, so a bad layer argument leaves nothing to
// free. The code below relies on RaiseError not returning.
int32_t Impl_layer_sprite_create(LayerArg arg, double x, double y, SpriteRef sprite) {
    CRoomTW* room = Target();
    CLayer* layer = FindLayer(room, arg);
    if (!layer) RaiseError("layer_sprite_create() - could not find specified layer in current room");
    auto* element = new CLayerSpriteElement;
    element->spriteIndex = sprite.index;
    element->x = NarrowToFloat(x);
    element->y = NarrowToFloat(y);
    // The last argument is true only when the target room is the one now running. The room loader
    // passes false for the elements it adds.
    return LayerManager::AddElement(room, layer, element, room == GetCurrentRoom());
}

// Removes the element whatever its kind, and its layer when that is dynamic and left empty.
void Impl_layer_sprite_destroy(int32_t elementId) {
    if (CRoomTW* room = Target()) LayerManager::RemoveElement(room, elementId, true, false);
}

// Two separate conditions: the layer must resolve, and the id must name a sprite element of the
// target room. Which layer holds the element is not compared.
bool Impl_layer_sprite_exists(LayerArg arg, int32_t elementId) {
    return FindLayer(Target(), arg) && SpriteElement(elementId);
}

int32_t Impl_layer_sprite_get_id(LayerArg arg, const char* name) {
    CRoomTW* room = Target();
    if (!FindLayer(room, arg)) return -1;
    // Any layer of the room may hold it, not only the one given.
    CLayerElement* e = LayerManager::FindElementByName(room, name);
    return e && e->elementType == kElementSprite ? e->id : -1;
}

// Only the sprite index changes; the frame position stays. With index 7 and a new sprite of 4
// frames, UpdateSpriteElement brings it into range over the next steps.
void Impl_layer_sprite_change(int32_t elementId, SpriteRef sprite) {
    if (CLayerSpriteElement* e = SpriteElement(elementId)) e->spriteIndex = sprite.index;
}

// The field is a template argument, so each setter is a function of its own that DefineBuiltin can
// take, while the lookup and the null check are written once.
template <float CLayerSpriteElement::*Field>
void SetField(int32_t elementId, double value) {
    if (CLayerSpriteElement* e = SpriteElement(elementId)) e->*Field = NarrowToFloat(value);
}

// Fallback is what a missing element reads: 1 for the scales, -1 for the image index, 0 for the
// other fields registered below. The value returned is the stored float widened, so a 0.1 that was
// set does not read back as exactly 0.1.
template <float CLayerSpriteElement::*Field, int Fallback>
double GetField(int32_t elementId) {
    const CLayerSpriteElement* e = SpriteElement(elementId);
    return e ? static_cast<double>(e->*Field) : Fallback;
}

// Red, green and blue from the colour's lowest three bytes.
void Impl_layer_sprite_blend(int32_t elementId, int32_t blend) {
    // The unsigned cast makes the mask well defined for negative input: -1 is stored as 0xFFFFFF.
    // Opacity has its own field, so the top byte is dropped.
    if (CLayerSpriteElement* e = SpriteElement(elementId)) e->blend = static_cast<uint32_t>(blend) & 0xFFFFFFu;
}

int32_t Impl_layer_sprite_get_blend(int32_t elementId) {
    const CLayerSpriteElement* e = SpriteElement(elementId);
    return e ? static_cast<int32_t>(e->blend & 0xFFFFFFu) : 0;
}

// A missing element gives the plain number -1, while a found one goes through SpriteValue. The
// stored index is not checked against the existing sprites.
twval Impl_layer_sprite_get_sprite(int32_t elementId) {
    const CLayerSpriteElement* e = SpriteElement(elementId);
    return e ? SpriteValue(e->spriteIndex) : BoxInt32(-1);
}

}  // namespace

void DrawSpriteElement(CLayer* layer, CLayerSpriteElement* element) {
    if (!layer || !element) return;
    CSpriteTW* sprite = GetSprite(element->spriteIndex);
    if (!sprite) return;
    // The layer offset is added at draw time and never written back, so scrolling a layer moves
    // its sprites without touching them. An element at x 100 on a layer offset by -30 is drawn at
    // 70.
    sprite->Draw(element->imageIndex, element->x + layer->xOffset, element->y + layer->yOffset, element->xscale,
                 element->yscale, element->angle, element->blend & 0xFFFFFFu, element->alpha);
}

void UpdateSpriteElement(CLayerSpriteElement* element, float gameSpeed) {
    if (!element) return;
    const CSpriteTW* sprite = GetSprite(element->spriteIndex);
    if (!sprite) return;
    // A speed in frames per second is spread over the steps of one second: 15 at game speed 60
    // with image speed 1 advances 0.25 a step. Any other speed type already counts frames per
    // step, so it is divided by 1.
    const float divisor = sprite->playbackSpeedType != kSpeedFramesPerSecond ? 1.0f : gameSpeed;
    // The test avoids a division by zero, and it also holds sprites of the other speed type still
    // at game speed 0. The wrap below runs even then.
    if (gameSpeed != 0.0f) element->imageIndex += sprite->playbackSpeed / divisor * element->imageSpeed;
    // One frame count a step, so an index far outside the frames comes back gradually.
    const float n = FrameCount(element->spriteIndex);
    // Subtracting the count, not resetting to 0, keeps the fraction: with 8 frames, 8.25 becomes
    // 0.25. A negative image speed plays backwards, and -0.25 becomes 7.75.
    if (element->imageIndex >= n)
        element->imageIndex -= n;
    else if (element->imageIndex < 0.0f)
        element->imageIndex += n;
}

void DefineLayerSpriteBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    using E = CLayerSpriteElement;
    DefineBuiltin<SetField<&E::alpha>, "layer_sprite_alpha", "sprite_element_id", "alpha">(kOptions);
    DefineBuiltin<SetField<&E::angle>, "layer_sprite_angle", "sprite_element_id", "angle">(kOptions);
    DefineBuiltin<Impl_layer_sprite_blend, "layer_sprite_blend", "sprite_element_id", "blend">(kOptions);
    DefineBuiltin<Impl_layer_sprite_change, "layer_sprite_change", "sprite_element_id", "sprite">(kOptions);
    DefineBuiltin<Impl_layer_sprite_create, "layer_sprite_create", "layer", "x", "y", "sprite">(kOptions);
    DefineBuiltin<Impl_layer_sprite_destroy, "layer_sprite_destroy", "sprite_element_id">(kOptions);
    DefineBuiltin<Impl_layer_sprite_exists, "layer_sprite_exists", "layer", "sprite_element_id">(kOptions);
    DefineBuiltin<GetField<&E::alpha, 0>, "layer_sprite_get_alpha", "sprite_element_id">(kOptions);
    DefineBuiltin<GetField<&E::angle, 0>, "layer_sprite_get_angle", "sprite_element_id">(kOptions);
    DefineBuiltin<Impl_layer_sprite_get_blend, "layer_sprite_get_blend", "sprite_element_id">(kOptions);
    DefineBuiltin<Impl_layer_sprite_get_id, "layer_sprite_get_id", "layer", "sprite_element_name">(kOptions);
    // The fallback -1 lets a script tell a missing element from one at frame 0.
    DefineBuiltin<GetField<&E::imageIndex, -1>, "layer_sprite_get_index", "sprite_element_id">(kOptions);
    DefineBuiltin<GetField<&E::imageSpeed, 0>, "layer_sprite_get_speed", "sprite_element_id">(kOptions);
    DefineBuiltin<Impl_layer_sprite_get_sprite, "layer_sprite_get_sprite", "sprite_element_id">(kOptions);
    DefineBuiltin<GetField<&E::x, 0>, "layer_sprite_get_x", "sprite_element_id">(kOptions);
    DefineBuiltin<GetField<&E::xscale, 1>, "layer_sprite_get_xscale", "sprite_element_id">(kOptions);
    DefineBuiltin<GetField<&E::y, 0>, "layer_sprite_get_y", "sprite_element_id">(kOptions);
    DefineBuiltin<GetField<&E::yscale, 1>, "layer_sprite_get_yscale", "sprite_element_id">(kOptions);
    DefineBuiltin<SetField<&E::imageIndex>, "layer_sprite_index", "sprite_element_id", "subimg">(kOptions);
    DefineBuiltin<SetField<&E::imageSpeed>, "layer_sprite_speed", "sprite_element_id", "speed">(kOptions);
    DefineBuiltin<SetField<&E::x>, "layer_sprite_x", "sprite_element_id", "x">(kOptions);
    DefineBuiltin<SetField<&E::xscale>, "layer_sprite_xscale", "sprite_element_id", "xscale">(kOptions);
    DefineBuiltin<SetField<&E::y>, "layer_sprite_y", "sprite_element_id", "y">(kOptions);
    DefineBuiltin<SetField<&E::yscale>, "layer_sprite_yscale", "sprite_element_id", "yscale">(kOptions);
}

}  // namespace tw

// The sprite module: its functions (SpriteBuiltins.cpp), then the instance sprite variables on
// "[[TWObject]]" (image_speed, image_number, image_index, image_blend, image_alpha, sprite_index, mask_index, sprite_width, sprite_height,
// sprite_xoffset, sprite_yoffset) over each instance's sprite component; the SPRT chunk reader,
// registered by the sprite writer's init; and the sprite manager's start, run by the last init.
#include <cmath>
#include <cstdint>
#include <limits>

#include "instances/Instance.h"
#include "twvm/EnumRegistration.h"
#include "modules/ModuleInits.h"
#include "sprites/SpriteBuiltins.h"
#include "instances/VariableAccess.h"
#include "sprites/SpriteComponent.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// One getter body serves each float field of the table: the member pointer is a template argument,
// so the instantiation is a plain function that fits the table. An instance without a sprite
// component reads as 0.
template <float SpriteComponent::*Field>
twval GetComponentFloat(twval self, twval, int32_t, twval*) {
    const SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self));
    return BoxDouble(c ? static_cast<double>(c->*Field) : 0.0);
}

// The value is converted before the component is looked up, so a bad argument is dealt with the
// same way whether or not the instance has a component. The Name argument labels the conversion.
// The field is a float, so a script that writes 0.1 reads back the nearest float, about
// 0.10000000149.
template <float SpriteComponent::*Field, NameLiteral Name>
twval SetComponentFloat(twval self, twval, int32_t argc, twval* argv) {
    const float value = NarrowToFloat(SetterValue<double, Name>(argc, argv));
    if (SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self))) {
        c->*Field = value;
        c->UpdateStepping();  // image_speed starts or stops the image advance
    }
    return kUndefined;
}

// The count is the size of the sprite's frame list, read afresh on each access, so it follows a
// change of sprite. It is 0 when there is no component or the component yields no sprite.
twval GetImageNumber(twval self, twval, int32_t, twval*) {
    const SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self));
    const CSpriteTW* sprite = c ? c->GetSprite() : nullptr;
    return BoxInt32(sprite ? static_cast<int32_t>(sprite->frames.size()) : 0);
}

twval GetImageBlend(twval self, twval, int32_t, twval*) {
    const SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self));
    return BoxInt32(c ? static_cast<int32_t>(c->imageBlend) : 0);
}

// The blend colour is kept unsigned but passes through scripts as a signed 32-bit integer. The
// casts keep the bit pattern, so 0xFFFFFFFF reads back as -1, and writing -1 stores 0xFFFFFFFF
// again.
twval SetImageBlend(twval self, twval, int32_t argc, twval* argv) {
    const int32_t value = SetterValue<int32_t, "SET_image_blend">(argc, argv);
    if (SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self))) c->imageBlend = static_cast<uint32_t>(value);
    return kUndefined;
}

twval GetSpriteIndex(twval self, twval, int32_t, twval*) {
    const SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self));
    return SpriteValue(c ? c->spriteIndex : -1);
}

// An index that names no existing sprite is stored as -1, the same value the getter reports for an
// instance without a component. The change goes through SetSpriteIndex and not straight into the
// field, unlike the float variables.
twval SetSpriteIndex(twval self, twval, int32_t argc, twval* argv) {
    const int32_t index = SetterValue<SpriteRef, "SET_sprite_index">(argc, argv).index;
    if (SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self))) c->SetSpriteIndex(SpriteExists(index) ? index : -1);
    return kUndefined;
}

twval GetMaskIndex(twval self, twval, int32_t, twval*) {
    const SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self));
    return SpriteValue(c ? c->maskIndex : -1);
}

// Follows the same rule as sprite_index: an index without a sprite becomes -1, and the component's
// own setter makes the change.
twval SetMaskIndex(twval self, twval, int32_t argc, twval* argv) {
    const int32_t index = SetterValue<SpriteRef, "SET_mask_index">(argc, argv).index;
    if (SpriteComponent* c = GetSpriteComponent(ReceiverInstance(self))) c->SetMaskIndex(SpriteExists(index) ? index : -1);
    return kUndefined;
}

// A size or origin of the instance's sprite scaled by the instance; 0 without a sprite.
template <int32_t CSpriteTW::*Field, float CInstance::*Scale>
twval GetScaledSpriteValue(twval self, twval, int32_t, twval*) {
    CInstance* instance = ReceiverInstance(self);
    const SpriteComponent* c = GetSpriteComponent(instance);
    const CSpriteTW* sprite = c ? c->GetSprite() : nullptr;
    if (!sprite) return BoxDouble(0.0);
    // The product is taken in float and then widened, so the result carries float precision. The
    // sign of the scale is kept: a sprite 32 wide at a scale of -1.5 gives -48, so callers must
    // not take a width or height to be positive.
    return BoxDouble(static_cast<double>(static_cast<float>(sprite->*Field) * (instance->*Scale)));
}

// The setter is null for values worked out from the sprite, which have no field of their own to
// assign.
struct Variable {
    const char* name;
    NativeFunction getter;
    NativeFunction setter;
};

// Names here are what scripts see, while the SET_ names label conversions of assigned values. A
// new float variable needs just a row, but its setter will also call UpdateStepping.
const Variable kSpriteVariables[] = {
    {"image_speed", GetComponentFloat<&SpriteComponent::imageSpeed>,
     SetComponentFloat<&SpriteComponent::imageSpeed, "SET_image_speed">},
    {"image_number", GetImageNumber, nullptr},
    {"image_index", GetComponentFloat<&SpriteComponent::imageIndex>,
     SetComponentFloat<&SpriteComponent::imageIndex, "SET_image_index">},
    {"image_blend", GetImageBlend, SetImageBlend},
    {"image_alpha", GetComponentFloat<&SpriteComponent::imageAlpha>,
     SetComponentFloat<&SpriteComponent::imageAlpha, "SET_image_alpha">},
    {"sprite_index", GetSpriteIndex, SetSpriteIndex},
    {"mask_index", GetMaskIndex, SetMaskIndex},
    {"sprite_width", GetScaledSpriteValue<&CSpriteTW::width, &CInstance::imageXScale>, nullptr},
    {"sprite_height", GetScaledSpriteValue<&CSpriteTW::height, &CInstance::imageYScale>, nullptr},
    {"sprite_xoffset", GetScaledSpriteValue<&CSpriteTW::xOrigin, &CInstance::imageXScale>, nullptr},
    {"sprite_yoffset", GetScaledSpriteValue<&CSpriteTW::yOrigin, &CInstance::imageYScale>, nullptr},
};

}  // namespace

void SpriteModuleInit() {
    DefineSpriteBuiltins();
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("Object", "[[TWObject]]", 0);
    // The accessors sit once on the shared prototype, not on each instance, which is why every
    // getter and setter has to find its instance from the receiver.
    for (const Variable& v : kSpriteVariables)
        DefineAccessorProperty(prototype, InternAtom(v.name), v.getter, v.setter, v.name, 0);
}

// The bounding-box constants the sprite writer's descriptions use.
constexpr EnumConstant kBBoxConstants[] = {
    {"bboxmode_automatic", 0, "TWBBoxMode"},   {"bboxmode_fullimage", 1, "TWBBoxMode"},
    {"bboxmode_manual", 2, "TWBBoxMode"},      {"bboxkind_precise", 0, "TWBBoxKind"},
    {"bboxkind_rectangular", 1, "TWBBoxKind"}, {"bboxkind_ellipse", 2, "TWBBoxKind"},
    {"bboxkind_diamond", 3, "TWBBoxKind"},
};

// The values in the table must agree with the numbers held by sprite descriptions, since scripts
// see them under these names.
void WadWriteSpritesModuleInit() {
    RegisterEnumConstants(kBBoxConstants);
    RegisterSpriteChunkHandler();
}

void SpriteManagerSystemInit() { RegisterSpriteManagerSystem(); }

}  // namespace tw

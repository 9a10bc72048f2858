// The layer_background_ built-ins: background elements of the layer target room created, found,
// changed, queried and removed. Failures are logged at level 5 under the built-in's name, and a
// background element without settings changes nothing and reads the defaults.
#include <cmath>

#include "base/StoredFloat.h"
#include "rooms/LayerArguments.h"
#include "rooms/LayerBuiltins.h"
#include "sprites/SpriteBuiltins.h"
#include "rooms/Room.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

// Looked up afresh on each call, so a change of target room takes effect with the next built-in.
// The result may be null, and each caller here tests for that first.
CRoomTW* Target() { return LayerManager::GetTargetRoom(); }

// The background settings of the element, or null after logging why there are none to use.
LayerBackground* Settings(const char* builtin, int32_t elementId) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage(builtin, "room is invalid\n");
        return nullptr;
    }
    // The search covers the whole target room, since the setters and getters are given an element
    // id without its layer.
    CLayerElement* e = LayerManager::GetElementById(room, elementId);
    if (!e) {
        LogLayerMessage(builtin, "could not find specified layer element\n");
        return nullptr;
    }
    if (e->elementType != kElementBackground) {
        LogLayerMessage(builtin, "mismatch layer element type, expected background element\n");
        return nullptr;
    }
    // The cast rests on the type check above. An element that owns no settings gives null here
    // without a message, so callers test the result even when the element was found.
    return static_cast<CLayerBackgroundElement*>(e)->background;
}

int32_t Impl_layer_background_get_id(LayerArg arg) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage("layer_background_get_id", "room is invalid\n");
        return -1;
    }
    CLayer* layer = FindLayer(room, arg);
    // An unknown layer is a script error here and in layer_background_create, whereas
    // layer_background_exists only logs it and answers false.
    if (!layer) RaiseError("layer_background_get_id() - could not find specified layer in current room");
    // The background a room record gives a layer carries the layer's name.
    CLayerElement* e = LayerManager::FindElementInLayerByName(layer, layer->name);
    // Only the one element the search returns is tested: if it is of another type the answer is
    // -1, even when the layer also holds a background under a different name.
    return e && e->elementType == kElementBackground ? e->id : -1;
}

// Asks about one layer, not the room: a background that sits on another layer of the target room
// gives false.
bool Impl_layer_background_exists(LayerArg arg, int32_t elementId) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage("layer_background_exists", "room is invalid\n");
        return false;
    }
    CLayer* layer = FindLayer(room, arg);
    if (!layer) {
        LogLayerMessage("layer_background_exists", "could not find specified layer in current room\n");
        return false;
    }
    CLayerElement* e = LayerManager::FindElementInLayerById(layer, elementId);
    if (!e) {
        LogLayerMessage("layer_background_exists", "could not find specified layer element in specified layer\n");
        return false;
    }
    // An element of another type is an ordinary false, without a message.
    return e->elementType == kElementBackground;
}

int32_t Impl_layer_background_create(LayerArg arg, SpriteRef sprite) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage("layer_background_create", "room is invalid\n");
        return -1;
    }
    CLayer* layer = FindLayer(room, arg);
    // Raised before anything is allocated, so a bad layer leaves nothing to free.
    if (!layer) RaiseError("layer_background_create() - could not find specified layer in current room");
    auto* background = new LayerBackground;
    background->spriteIndex = sprite.index;
    // The struct's own default, 0xFFFFFF, would read back as 16777215 through
    // layer_background_get_blend. The other settings keep their defaults: visible, not tiled,
    // scale, alpha and speed 1.
    background->blend = 0xFFFFFFFFu;  // reads -1 until a blend colour is set
    auto* element = new CLayerBackgroundElement;
    // From here the element owns the settings record, and the layer manager takes charge of the
    // element in the next call.
    element->background = background;
    // The last argument is true only when the target is the running room; a script can also build
    // up a room that is not running.
    return LayerManager::AddElement(room, layer, element, room == GetCurrentRoom());
}

void Impl_layer_background_destroy(int32_t elementId) {
    CRoomTW* room = Target();
    if (!room) return LogLayerMessage("layer_background_destroy", "room is invalid\n");
    // Does not go through Settings, so an element without a settings record is handed on for
    // removal like one that has it.
    LayerManager::RemoveElement(room, elementId, true, false);
}

// ---- setters ----

template <uint8_t LayerBackground::*Field, NameLiteral Name>
void SetFlag(int32_t elementId, bool value) {
    // Serves visible, htiled, vtiled and stretch: Field picks the member at compile time and Name
    // is the built-in that messages report. What is stored is exactly 0 or 1.
    if (LayerBackground* b = Settings(Name.text, elementId)) b->*Field = value ? 1 : 0;
}

// Serves xscale, yscale, alpha, index and speed in the same way as SetFlag. No range is applied
// here: an alpha of 2 or a negative scale is passed to the narrowing as it is.
template <float LayerBackground::*Field, NameLiteral Name>
void SetFloat(int32_t elementId, double value) {
    if (LayerBackground* b = Settings(Name.text, elementId)) b->*Field = NarrowToFloat(value);
}

// The conversion to unsigned keeps the bits, so -1 is stored as 0xFFFFFFFF, the value a new
// background starts with, and the getter turns it back into -1.
void Impl_layer_background_blend(int32_t elementId, int32_t blend) {
    if (LayerBackground* b = Settings("layer_background_blend", elementId)) b->blend = static_cast<uint32_t>(blend);
}

// layer_background_change runs this too, under this name.
void Impl_layer_background_sprite(int32_t elementId, SpriteRef sprite) {
    // Only the sprite changes. The image index and speed keep their values, so the new sprite goes
    // on from the frame position the old one had.
    if (LayerBackground* b = Settings("layer_background_sprite", elementId)) b->spriteIndex = sprite.index;
}

// ---- getters ----

template <uint8_t LayerBackground::*Field, bool Fallback, NameLiteral Name>
bool GetFlag(int32_t elementId) {
    const LayerBackground* b = Settings(Name.text, elementId);
    // The fallbacks registered below, true for visible and false for the tiling and stretch flags,
    // equal the initial values of LayerBackground.
    return b ? b->*Field != 0 : Fallback;
}

// The fallback is a run-time argument, so this cannot be registered directly as GetFlag is. The
// small functions below fix the field, the name and the fallback, and leave the element id as the
// only script argument.
template <float LayerBackground::*Field, NameLiteral Name>
double GetFloat(int32_t elementId, double fallback) {
    const LayerBackground* b = Settings(Name.text, elementId);
    // Widening is exact, so the script sees the stored float: an alpha set as 0.1 reads back as
    // about 0.100000001.
    return b ? static_cast<double>(b->*Field) : fallback;
}

double Impl_layer_background_get_xscale(int32_t elementId) {
    return GetFloat<&LayerBackground::xscale, "layer_background_get_xscale">(elementId, 1.0);
}
double Impl_layer_background_get_yscale(int32_t elementId) {
    return GetFloat<&LayerBackground::yscale, "layer_background_get_yscale">(elementId, 1.0);
}
double Impl_layer_background_get_alpha(int32_t elementId) {
    // The fallback is 0, not the initial 1 of the record, so a missing element reads the same as
    // one whose alpha was set to 0.
    return GetFloat<&LayerBackground::alpha, "layer_background_get_alpha">(elementId, 0.0);
}
double Impl_layer_background_get_speed(int32_t elementId) {
    return GetFloat<&LayerBackground::imageSpeed, "layer_background_get_speed">(elementId, 0.0);
}

int32_t Impl_layer_background_get_blend(int32_t elementId) {
    const LayerBackground* b = Settings("layer_background_get_blend", elementId);
    // A failure reads 0, which differs from the -1 of a background whose blend was never set.
    return b ? static_cast<int32_t>(b->blend) : 0;
}

// Truncated towards zero; an index outside the int32 range (or NaN) reads as the nearest bound (0).
int32_t Impl_layer_background_get_index(int32_t elementId) {
    const LayerBackground* b = Settings("layer_background_get_index", elementId);
    if (!b) return -1;
    const float index = b->imageIndex;
    // NaN compares false with both bounds below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(index)) return 0;
    // This is the largest float below 2^31; the next one, 2147483648, no longer fits an int32. It
    // and everything above it read as 2147483647.
    if (index >= 2147483520.0f) return INT32_MAX;
    if (index <= -2147483648.0f) return INT32_MIN;
    // Only values that fit get here: 2.9 gives 2 and -0.5 gives 0.
    return static_cast<int32_t>(index);
}

// Returns a script value because the two outcomes differ in kind: a sprite value on success, the
// plain number -1 on failure.
twval Impl_layer_background_get_sprite(int32_t elementId) {
    const LayerBackground* b = Settings("layer_background_get_sprite", elementId);
    return b ? SpriteValue(b->spriteIndex) : BoxInt32(-1);
}

}  // namespace

// Each entry ties a function to its script name and argument names. Where a template also takes a
// name, that one is used only in log messages, so the two must be kept equal by hand.
void DefineLayerBackgroundBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_layer_background_get_id, "layer_background_get_id", "layer">(kOptions);
    DefineBuiltin<Impl_layer_background_exists, "layer_background_exists", "layer", "backgroundElement">(kOptions);
    DefineBuiltin<Impl_layer_background_create, "layer_background_create", "layer", "background">(kOptions);
    DefineBuiltin<Impl_layer_background_destroy, "layer_background_destroy", "backgroundElement">(kOptions);
    DefineBuiltin<SetFlag<&LayerBackground::visible, "layer_background_visible">, "layer_background_visible",
                  "backgroundElement", "visible">(kOptions);
    DefineBuiltin<SetFlag<&LayerBackground::htiled, "layer_background_htiled">, "layer_background_htiled",
                  "backgroundElement", "htiled">(kOptions);
    DefineBuiltin<SetFlag<&LayerBackground::vtiled, "layer_background_vtiled">, "layer_background_vtiled",
                  "backgroundElement", "vtiled">(kOptions);
    DefineBuiltin<SetFloat<&LayerBackground::xscale, "layer_background_xscale">, "layer_background_xscale",
                  "backgroundElement", "xscale">(kOptions);
    DefineBuiltin<SetFloat<&LayerBackground::yscale, "layer_background_yscale">, "layer_background_yscale",
                  "backgroundElement", "yscale">(kOptions);
    DefineBuiltin<SetFlag<&LayerBackground::stretch, "layer_background_stretch">, "layer_background_stretch",
                  "backgroundElement", "stretch">(kOptions);
    DefineBuiltin<Impl_layer_background_blend, "layer_background_blend", "backgroundElement", "blend">(kOptions);
    DefineBuiltin<SetFloat<&LayerBackground::alpha, "layer_background_alpha">, "layer_background_alpha",
                  "backgroundElement", "alpha">(kOptions);
    DefineBuiltin<SetFloat<&LayerBackground::imageIndex, "layer_background_index">, "layer_background_index",
                  "backgroundElement", "index">(kOptions);
    DefineBuiltin<SetFloat<&LayerBackground::imageSpeed, "layer_background_speed">, "layer_background_speed",
                  "backgroundElement", "speed">(kOptions);
    DefineBuiltin<Impl_layer_background_sprite, "layer_background_sprite", "backgroundElement", "sprite">(kOptions);
    DefineBuiltin<Impl_layer_background_sprite, "layer_background_change", "backgroundElement", "sprite">(kOptions);
    DefineBuiltin<GetFlag<&LayerBackground::visible, true, "layer_background_get_visible">,
                  "layer_background_get_visible", "backgroundElement">(kOptions);
    DefineBuiltin<Impl_layer_background_get_sprite, "layer_background_get_sprite", "backgroundElement">(kOptions);
    DefineBuiltin<GetFlag<&LayerBackground::htiled, false, "layer_background_get_htiled">,
                  "layer_background_get_htiled", "backgroundElement">(kOptions);
    DefineBuiltin<GetFlag<&LayerBackground::vtiled, false, "layer_background_get_vtiled">,
                  "layer_background_get_vtiled", "backgroundElement">(kOptions);
    DefineBuiltin<Impl_layer_background_get_xscale, "layer_background_get_xscale", "backgroundElement">(kOptions);
    DefineBuiltin<Impl_layer_background_get_yscale, "layer_background_get_yscale", "backgroundElement">(kOptions);
    DefineBuiltin<GetFlag<&LayerBackground::stretch, false, "layer_background_get_stretch">,
                  "layer_background_get_stretch", "backgroundElement">(kOptions);
    DefineBuiltin<Impl_layer_background_get_blend, "layer_background_get_blend", "backgroundElement">(kOptions);
    DefineBuiltin<Impl_layer_background_get_alpha, "layer_background_get_alpha", "backgroundElement">(kOptions);
    DefineBuiltin<Impl_layer_background_get_index, "layer_background_get_index", "backgroundElement">(kOptions);
    DefineBuiltin<Impl_layer_background_get_speed, "layer_background_get_speed", "backgroundElement">(kOptions);
}

}  // namespace tw

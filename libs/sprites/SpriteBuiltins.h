// The sprite built-ins: queries, sprites made and changed at run time, nine-slices, texture
// residency; and the asset-reference argument they take.
#pragma once

#include <cstdint>

#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

class CSpriteTW;

// A sprite argument: the index a sprite's script object names (-1 for another object), or a number
// taken as an index (with the deprecation warning unless it is -1).
struct SpriteRef {
    int32_t index;
};

template <>
struct ArgumentConverter<SpriteRef> {
    static SpriteRef Convert(const twval& v);
};

// The sprite's script object, or the int32 -1 when the index names no sprite.
twval SpriteValue(int32_t index);

// Makes a request for sprite_add_ext: the file (from the game's folder only) is read now and
// decoded into the sprite's frames when the asynchronous queue polls its handler, which then
// delivers the image-load event (Other 60) with "id" naming the sprite. A web address, or a file
// that cannot be read, leaves the sprite without frames and queues nothing.
void RequestImageLoad(CSpriteTW* sprite, const char* fileName, int32_t frames, int32_t xOrig, int32_t yOrig,
                      bool preload);

// Defines the 43 sprite functions on the global object, in the module's order.
void DefineSpriteBuiltins();

}  // namespace tw

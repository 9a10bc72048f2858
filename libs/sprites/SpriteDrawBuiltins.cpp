// The sprite drawing built-ins: each resolves the sprite and the sub-image, refuses the kinds its
// operation cannot draw, fills in the defaults of the short forms and calls one sprite drawer.
#include <cmath>
#include <cstdint>

#include "render/DrawColour.h"
#include "instances/Instance.h"
#include "render/GraphicsModule.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Tint of the built-ins that take no colour argument. They pass white rather than the current draw
// colour, while those without an alpha argument still read the current draw alpha through
// DrawAlpha.
constexpr uint32_t kWhite = 0xFFFFFF;

// Script numbers arrive as doubles and the sprite drawers take floats, so precision is lost here:
// 16777217 becomes 16777216.
float Narrow(double v) { return static_cast<float>(v); }

// Turns the global alpha byte into a fraction of one, so 255 gives 1.0 and 128 gives about 0.502.
// The short forms use it; where the script passes its own alpha, that value goes on without this
// one being multiplied in.
float DrawAlpha() { return static_cast<float>(GetDrawAlphaByte()) / 255.0f; }

// Gives null when the call has no self object, and passes on whatever ValueAsInstance yields
// otherwise, so callers must test the result before using it.
CInstance* CallingInstance(SelfArg self) {
    VXObjectBase* caller = self.object;
    return caller ? ValueAsInstance(BoxObject(caller)) : nullptr;
}

// floor(index) as an int32, saturating; NaN gives 0.
int32_t FloorFrame(float index) {
    const double f = std::floor(static_cast<double>(index));
    // Only NaN differs from itself. It would also fail both range tests below and reach the cast,
    // where converting it is undefined.
    if (!(f == f)) return 0;
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined. Working in double keeps the comparison exact; as a float, 2147483647 would
    // round up to 2147483648.
    if (f >= 2147483647.0) return 2147483647;
    // The lowest int32_t is written as a subtraction because 2147483648 on its own does not fit an
    // int, so negating it would give a wider type.
    if (f <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(f);
}

// A negative sub-image stands for the calling instance's current frame.
int32_t ResolveSubImage(SelfArg self, int32_t subimg) {
    // Zero and above pass through without touching self, so a call with an explicit sub-image also
    // works where there is no calling instance.
    if (subimg >= 0) return subimg;
    CInstance* instance = CallingInstance(self);
    if (!instance) RaiseErrorF("Trying to draw negative subimage index on a non-instance.");
    const SpriteComponent* component = GetSpriteComponent(instance);
    if (!component) RaiseErrorF("Trying to draw negative subimage index on an instance with no builtin sprite.");
    // An imageIndex of 2.7 gives frame 2. One of -0.5 floors to -1, so the result can still be
    // negative and is handed to the drawer like that.
    return FloorFrame(component->imageIndex);
}

// Never returns null: an unknown reference raises a script error instead, which is why the
// built-ins use the result without a test.
CSpriteTW* ResolveSprite(twval ref) {
    CSpriteTW* sprite = GetSprite(ToAssetIndex<CSpriteTW>(ref));
    if (!sprite) RaiseError("asset not found");
    return sprite;
}

// The messages of the kinds a built-in refuses; null where it draws them.
struct Refusals {
    // The entries are filled by position in the tables below, so their order here must match:
    // skeleton, vector, nine-slice.
    const char* skeleton;
    const char* vector;
    const char* nineSlice;
};

// Raises the first refusal that applies, testing skeleton, then vector, then nine-slice. It must
// run before the drawer is called, so that a refused sprite draws nothing.
void Refuse(const CSpriteTW* sprite, const Refusals& refusals) {
    // The message goes through "%s" so that it is never itself read as a format string.
    if (refusals.skeleton && sprite->kind == kSpriteSkeleton) RaiseErrorF("%s", refusals.skeleton);
    if (refusals.vector && sprite->kind == kSpriteVector) RaiseErrorF("%s", refusals.vector);
    const CNineSliceData* nineSlice = sprite->GetNineSlice();
    // Having nine-slice settings is not enough to be refused; they must also be enabled. A sprite
    // whose settings are switched off is drawn as an ordinary one.
    if (refusals.nineSlice && nineSlice && nineSlice->enabled) RaiseErrorF("%s", refusals.nineSlice);
}

constexpr Refusals kPos = {"draw_sprite_pos: not supported for skeleton based sprites",
                           "draw_sprite_pos: not supported for vector sprites",
                           "draw_sprite_pos: not supported for nine-slice enabled sprites"};
constexpr Refusals kPart = {"draw_sprite_part: not supported for skeleton based sprites",
                            "draw_sprite_part: not supported for vector sprites",
                            "draw_sprite_part: not supported for nine-slice enabled sprites"};
constexpr Refusals kPartExt = {"draw_sprite_part: not supported for skeleton based sprites",
                               "draw_sprite_part: not supported for vector sprites",
                               "draw_sprite_part_ext: not supported for nine-slice enabled sprites"};
constexpr Refusals kGeneral = {"draw_sprite_general: not supported for skeleton based sprites",
                               "draw_sprite_general: not supported for vector sprites",
                               "draw_sprite_general: not supported for nine-slice enabled sprites"};
// Vector and nine-slice sprites are let through to DrawStretched, hence the two null entries.
constexpr Refusals kStretched = {"draw_sprite_stretched: not supported for skeleton based sprites", nullptr,
                                 nullptr};
constexpr Refusals kStretchedExt = {"draw_sprite_stretched_ext: not supported for skeleton based sprites", nullptr,
                                    nullptr};
// Only the vector entry is null here: unlike stretching, tiling refuses enabled nine-slice
// sprites.
constexpr Refusals kTiled = {"draw_sprite_tiled: not supported for skeleton based sprites", nullptr,
                             "draw_sprite_tiled: not supported for nine-slice enabled sprites"};
constexpr Refusals kTiledExt = {"draw_sprite_tiled_ext: not supported for skeleton based sprites", nullptr,
                                "draw_sprite_tiled_ext: not supported for nine-slice enabled sprites"};

void Impl_draw_self(SelfArg self) {
    CInstance* instance = CallingInstance(self);
    // There are no arguments to fall back on, so a call without an instance as self is a type
    // error.
    if (!instance) RaiseScriptError(kTypeError, "type error");
    instance->DrawSelf();
}

void Impl_draw_sprite(SelfArg self, twval ref, int32_t subimg, double x, double y) {
    // The sub-image is resolved before the sprite, here and in the other built-ins that accept a
    // negative one. When both are bad, the script sees the sub-image error.
    const int32_t frame = ResolveSubImage(self, subimg);
    ResolveSprite(ref)->DrawSimple(Narrow(x), Narrow(y), frame);
}

void Impl_draw_sprite_ext(SelfArg self, twval ref, int32_t subimg, double x, double y, double xscale, double yscale,
                          double rot, int32_t colour, double alpha) {
    // No Refuse call follows, so sprites of every kind reach Draw, as they reach DrawSimple in the
    // short form.
    const int32_t frame = ResolveSubImage(self, subimg);
    ResolveSprite(ref)->Draw(static_cast<float>(frame), Narrow(x), Narrow(y), Narrow(xscale), Narrow(yscale),
                             Narrow(rot), static_cast<uint32_t>(colour), Narrow(alpha));
}

// The sub-image goes on as it is: -1 is the last frame.
void Impl_draw_sprite_pos(SelfArg, twval ref, int32_t subimg, double x1, double y1, double x2, double y2, double x3,
                          double y3, double x4, double y4, double alpha) {
    CSpriteTW* sprite = ResolveSprite(ref);
    Refuse(sprite, kPos);
    sprite->DrawPos(subimg, Narrow(x1), Narrow(y1), Narrow(x2), Narrow(y2), Narrow(x3), Narrow(y3), Narrow(x4),
                    Narrow(y4), kWhite, Narrow(alpha));
}

void Impl_draw_sprite_part(SelfArg self, twval ref, int32_t subimg, double left, double top, double width,
                           double height, double x, double y) {
    const int32_t frame = ResolveSubImage(self, subimg);
    CSpriteTW* sprite = ResolveSprite(ref);
    Refuse(sprite, kPart);
    // The short form draws at scale 1 in both directions, in white, with the global alpha.
    sprite->DrawPart(frame, Narrow(left), Narrow(top), Narrow(width), Narrow(height), Narrow(x), Narrow(y), 1.0f,
                     1.0f, kWhite, DrawAlpha());
}

void Impl_draw_sprite_part_ext(SelfArg self, twval ref, int32_t subimg, double left, double top, double width,
                               double height, double x, double y, double xscale, double yscale, int32_t colour,
                               double alpha) {
    const int32_t frame = ResolveSubImage(self, subimg);
    CSpriteTW* sprite = ResolveSprite(ref);
    Refuse(sprite, kPartExt);
    // The cast keeps the colour's bits, so a script value of -1 arrives as 0xFFFFFFFF.
    sprite->DrawPart(frame, Narrow(left), Narrow(top), Narrow(width), Narrow(height), Narrow(x), Narrow(y),
                     Narrow(xscale), Narrow(yscale), static_cast<uint32_t>(colour), Narrow(alpha));
}

void Impl_draw_sprite_general(SelfArg self, twval ref, int32_t subimg, double left, double top, double width,
                              double height, double x, double y, double xscale, double yscale, double rot,
                              int32_t c1, int32_t c2, int32_t c3, int32_t c4, double alpha) {
    const int32_t frame = ResolveSubImage(self, subimg);
    CSpriteTW* sprite = ResolveSprite(ref);
    Refuse(sprite, kGeneral);
    // The four colours go on in argument order, one value each, with a single alpha shared by them
    // all.
    sprite->DrawGeneral(frame, Narrow(left), Narrow(top), Narrow(width), Narrow(height), Narrow(x), Narrow(y),
                        Narrow(xscale), Narrow(yscale), Narrow(rot), static_cast<uint32_t>(c1),
                        static_cast<uint32_t>(c2), static_cast<uint32_t>(c3), static_cast<uint32_t>(c4),
                        Narrow(alpha));
}

void Impl_draw_sprite_stretched(SelfArg self, twval ref, int32_t subimg, double x, double y, double width,
                                double height) {
    const int32_t frame = ResolveSubImage(self, subimg);
    CSpriteTW* sprite = ResolveSprite(ref);
    Refuse(sprite, kStretched);
    sprite->DrawStretched(frame, Narrow(x), Narrow(y), Narrow(width), Narrow(height), kWhite, DrawAlpha());
}

void Impl_draw_sprite_stretched_ext(SelfArg self, twval ref, int32_t subimg, double x, double y, double width,
                                    double height, int32_t colour, double alpha) {
    const int32_t frame = ResolveSubImage(self, subimg);
    CSpriteTW* sprite = ResolveSprite(ref);
    Refuse(sprite, kStretchedExt);
    sprite->DrawStretched(frame, Narrow(x), Narrow(y), Narrow(width), Narrow(height), static_cast<uint32_t>(colour),
                          Narrow(alpha));
}

// Outside a room tiling does nothing at all, an unknown sprite included.
void Impl_draw_sprite_tiled(SelfArg self, twval ref, int32_t subimg, double x, double y) {
    if (!GetCurrentRoom()) return;
    const int32_t frame = ResolveSubImage(self, subimg);
    CSpriteTW* sprite = ResolveSprite(ref);
    Refuse(sprite, kTiled);
    // The two true flags repeat the frame along both axes; the script has no way to choose just
    // one.
    sprite->DrawTiled(frame, Narrow(x), Narrow(y), 1.0f, 1.0f, true, true, kWhite, DrawAlpha());
}

void Impl_draw_sprite_tiled_ext(SelfArg self, twval ref, int32_t subimg, double x, double y, double xscale,
                                double yscale, int32_t colour, double alpha) {
    // This has to stay ahead of the resolving steps, which can raise errors, or a call outside a
    // room would fail instead of being ignored.
    if (!GetCurrentRoom()) return;
    const int32_t frame = ResolveSubImage(self, subimg);
    CSpriteTW* sprite = ResolveSprite(ref);
    Refuse(sprite, kTiledExt);
    sprite->DrawTiled(frame, Narrow(x), Narrow(y), Narrow(xscale), Narrow(yscale), true, true,
                      static_cast<uint32_t>(colour), Narrow(alpha));
}

}  // namespace

// Binds each function to its script name. The strings after that name label the arguments in the
// order of the function's parameters, leaving out SelfArg, so a changed parameter list needs the
// same change here.
void DefineSpriteDrawBuiltins() {
    DefineBuiltin<Impl_draw_self, "draw_self">();
    DefineBuiltin<Impl_draw_sprite_ext, "draw_sprite_ext", "sprite", "subimg", "x", "y", "xscale", "yscale", "rot",
                  "colour", "alpha">();
    DefineBuiltin<Impl_draw_sprite, "draw_sprite", "sprite", "subimg", "x", "y">();
    DefineBuiltin<Impl_draw_sprite_pos, "draw_sprite_pos", "sprite", "subimg", "x1", "y1", "x2", "y2", "x3", "y3",
                  "x4", "y4", "alpha">();
    DefineBuiltin<Impl_draw_sprite_part, "draw_sprite_part", "sprite", "subimg", "left", "top", "width", "height",
                  "x", "y">();
    DefineBuiltin<Impl_draw_sprite_part_ext, "draw_sprite_part_ext", "sprite", "subimg", "left", "top", "width",
                  "height", "x", "y", "xscale", "yscale", "colour", "alpha">();
    DefineBuiltin<Impl_draw_sprite_general, "draw_sprite_general", "sprite", "subimg", "left", "top", "width",
                  "height", "x", "y", "xscale", "yscale", "rot", "c1", "c2", "c3", "c4", "alpha">();
    DefineBuiltin<Impl_draw_sprite_stretched, "draw_sprite_stretched", "sprite", "subimg", "x", "y", "width",
                  "height">();
    DefineBuiltin<Impl_draw_sprite_stretched_ext, "draw_sprite_stretched_ext", "sprite", "subimg", "x", "y", "width",
                  "height", "colour", "alpha">();
    DefineBuiltin<Impl_draw_sprite_tiled, "draw_sprite_tiled", "sprite", "subimg", "x", "y">();
    DefineBuiltin<Impl_draw_sprite_tiled_ext, "draw_sprite_tiled_ext", "sprite", "subimg", "x", "y", "xscale",
                  "yscale", "colour", "alpha">();
}

}  // namespace tw

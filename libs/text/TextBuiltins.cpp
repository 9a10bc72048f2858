// The text built-ins: the draw font and alignment, measuring, the draw_text family, a font's
// texture, texture coordinates and glyph metrics; and the texture groups' font lists.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "core/CoreHooks.h"
#include "core/FrameOrder.h"
#include "text/FontManager.h"
#include "render/PageEntryRegistry.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "text/FontBuiltins.h"
#include "modules/ModuleInits.h"
#include "text/CFontTW.h"
#include "text/FontMath.h"
#include "text/GlyphCache.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// Looks the font up by the reference's index and raises a script error when there is none. Callers
// use the result without a null check, so they depend on RaiseError not returning. The message
// speaks of a texture for font_get_uvs and font_cache_glyph too.
CFontTW* FontOrRaise(FontRef ref) {
    CFontTW* font = GetFont(ref.index);
    if (!font) RaiseError("trying to get texture from non-existing font");
    return font;
}

// Gives -1 when the current draw font index leads to no font, so a script can tell that case from
// a font reference.
twval Impl_draw_get_font() { return GetFont(GetDrawFont()) ? FontValue(GetFont(GetDrawFont())) : BoxInt32(-1); }
// Passes the bare index on with no lookup here, so unlike the FontOrRaise built-ins this one
// raises no error of its own for an unknown font.
void Impl_draw_set_font(FontRef ref) { SetDrawFont(ref.index); }
int32_t Impl_draw_get_halign() { return GetTextHAlign(); }
void Impl_draw_set_halign(int32_t v) { SetTextHAlign(v); }
int32_t Impl_draw_get_valign() { return GetTextVAlign(); }
void Impl_draw_set_valign(int32_t v) { SetTextVAlign(v); }

// The plain forms pass -1 wherever the _ext forms pass the script's sep or w; the draw_text
// functions below do the same.
int32_t Impl_string_width(const char* s) { return StringWidth(s, -1); }
int32_t Impl_string_height(const char* s) { return StringHeight(s, -1, -1); }
// The separation is unnamed because it plays no part in the width, but it must keep its place so
// that w stays the third script argument.
int32_t Impl_string_width_ext(const char* s, int32_t, int32_t w) { return StringWidth(s, w); }
int32_t Impl_string_height_ext(const char* s, int32_t sep, int32_t w) { return StringHeight(s, sep, w); }

// Narrows script numbers for the text drawing calls. Whole numbers are exact only up to 2^24:
// 16777217 becomes 16777216.
float F(double v) { return static_cast<float>(v); }
// Keeps the bits of a colour and only changes its signedness: -1 becomes 0xFFFFFFFF.
uint32_t C(int32_t v) { return static_cast<uint32_t>(v); }

void Impl_draw_text(double x, double y, const char* s) { DrawText(F(x), F(y), s, -1, -1); }
void Impl_draw_text_ext(double x, double y, const char* s, int32_t sep, int32_t w) { DrawText(F(x), F(y), s, sep, w); }
void Impl_draw_text_transformed(double x, double y, const char* s, double xs, double ys, double angle) {
    DrawTextTransformed(F(x), F(y), s, -1, -1, F(xs), F(ys), F(angle));
}
void Impl_draw_text_ext_transformed(double x, double y, const char* s, int32_t sep, int32_t w, double xs, double ys,
                                    double angle) {
    DrawTextTransformed(F(x), F(y), s, sep, w, F(xs), F(ys), F(angle));
}
void Impl_draw_text_colour(double x, double y, const char* s, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                           double alpha) {
    DrawTextColour(F(x), F(y), s, -1, -1, C(c1), C(c2), C(c3), C(c4), F(alpha));
}
void Impl_draw_text_transformed_colour(double x, double y, const char* s, double xs, double ys, double angle,
                                       int32_t c1, int32_t c2, int32_t c3, int32_t c4, double alpha) {
    DrawTextTransformedColour(F(x), F(y), s, -1, -1, F(xs), F(ys), F(angle), C(c1), C(c2), C(c3), C(c4), F(alpha));
}
void Impl_draw_text_ext_colour(double x, double y, const char* s, int32_t sep, int32_t w, int32_t c1, int32_t c2,
                               int32_t c3, int32_t c4, double alpha) {
    DrawTextColour(F(x), F(y), s, sep, w, C(c1), C(c2), C(c3), C(c4), F(alpha));
}
void Impl_draw_text_ext_transformed_colour(double x, double y, const char* s, int32_t sep, int32_t w, double xs,
                                           double ys, double angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                                           double alpha) {
    DrawTextTransformedColour(F(x), F(y), s, sep, w, F(xs), F(ys), F(angle), C(c1), C(c2), C(c3), C(c4), F(alpha));
}

// Returns left, top, right and bottom as fractions of the texture's size. The whole texture, 0, 0,
// 1, 1, is the answer when the font has no page entry or the entry's texture can't be used.
twval Impl_font_get_uvs(FontRef ref) {
    const CFontTW* font = FontOrRaise(ref);
    std::vector<double> uvs{0, 0, 1, 1};
    const TexturePageEntry* e = font->GetTexturePageEntry();
    const Texture* texture = e ? GetTexture(e->texture) : nullptr;
    // The size test also keeps the divisions below from dividing by zero.
    if (texture && texture->width > 0 && texture->height > 0) {
        const auto w = static_cast<float>(texture->width), h = static_cast<float>(texture->height);
        // An entry at 64, 0 with a crop of 128 by 32 on a 256 by 256 texture gives 0.25, 0, 0.75,
        // 0.125.
        uvs = {float(e->x) / w, float(e->y) / h, float(e->x + e->crop_width) / w, float(e->y + e->crop_height) / h};
    }
    return BoxObject(NewArrayFromDoubles(uvs, kArrayFillUndefined)->GetWrapper());
}

// The kind of result depends on the font: a page entry value when it has an entry, otherwise its
// texture id as a plain integer.
twval Impl_font_get_texture(FontRef ref) {
    CFontTW* font = FontOrRaise(ref);
    if (const TexturePageEntry* e = font->GetTexturePageEntry()) return PageEntryValue(e);
    return BoxInt32(font->GetTextureId());
}

void Put(VXObjectBase* object, const char* name, twval value) {
    object->PutOwnProperty(InternAtom(name), value, kAttrDefault);
}

// Builds a fresh object describing the font and its glyphs on each call. An unknown font yields
// undefined here instead of an error.
twval Impl_font_get_info(FontRef ref) {
    CFontTW* font = GetFont(ref.index);
    if (!font) return kUndefined;
    VXObjectBase* info = NewEmptyObject();
    const TexturePageEntry* e = font->GetTexturePageEntry();
    Put(info, "ascenderOffset", BoxInt32(font->ascenderOffset));
    Put(info, "ascender", BoxInt32(font->ascender));
    Put(info, "size", BoxInt32(SaturateToInt32(font->size)));
    // A negative spriteIndex marks a font not made from a sprite; that and a sprite that no longer
    // resolves are both reported as -1.
    CSpriteTW* sprite = font->spriteIndex >= 0 ? GetSprite(font->spriteIndex) : nullptr;
    Put(info, "spriteIndex", sprite ? BoxObject(sprite->GetWrapperUntraced()) : BoxInt32(-1));
    // Always a number, even with a page entry, where font_get_texture would return the entry
    // itself.
    Put(info, "texture", BoxInt32(e ? e->texture : font->GetTextureId()));
    Put(info, "name", BoxStdString(std::string(font->name)));
    Put(info, "bold", BoxBool(font->bold != 0));
    Put(info, "italic", BoxBool(font->italic != 0));
    VXObjectBase* glyphs = NewEmptyObject();
    // Glyph positions are relative to the page entry, so its corner is added to get positions on
    // the texture: x 20 in an entry at 100 is reported as 120. Without an entry nothing is added.
    const float ex = e ? float(e->x) : 0.0f, ey = e ? float(e->y) : 0.0f;
    for (const FontGlyph& g : font->glyphs) {
        // Room for the longest UTF-8 sequence, four bytes, and a terminator. The zero fill
        // supplies the terminator: U+20AC takes three bytes and key[3] stays 0.
        char key[5] = {};
        char* cursor = key;
        Utf8EncodeNext(cursor, g.codePoint);
        VXObjectBase* glyph = NewEmptyObject();
        if (font->spriteIndex < 0) {
            Put(glyph, "char", BoxInt32(g.codePoint));
            // The cast reads the stored 16 bits as signed. A cached glyph that got no slot has x
            // and y 0xFFFF, which show up as -1 when there is no page entry.
            Put(glyph, "x", BoxInt32(SaturateToInt32(float(int16_t(g.x)) + ex)));
            Put(glyph, "y", BoxInt32(SaturateToInt32(float(int16_t(g.y)) + ey)));
            Put(glyph, "w", BoxInt32(int16_t(g.w)));
            Put(glyph, "h", BoxInt32(int16_t(g.h)));
            Put(glyph, "shift", BoxInt32(g.shift));
            Put(glyph, "offset", BoxInt32(g.offset));
            // The kerning property exists only on glyphs that have pairs. All glyphs share the
            // font's one kerning list, each owning a run of it: firstKerning 10 and count 3 read
            // entries 10 to 12 and give six numbers, other and amount in turn.
            if (g.kerningCount > 0) {
                std::vector<double> pairs;
                for (int32_t k = 0; k < g.kerningCount; ++k) {
                    const FontKerningPair& pair = font->kerning[static_cast<size_t>(g.firstKerning + k)];
                    pairs.push_back(pair.other);
                    pairs.push_back(pair.amount);
                }
                Put(glyph, "kerning", BoxObject(NewArrayFromDoubles(pairs, kArrayFillUndefined)->GetWrapper()));
            }
        } else {
            // Glyphs of a sprite font get this one property, read from the w field; the key still
            // comes from the code point.
            Put(glyph, "char", BoxInt32(g.w));
        }
        Put(glyphs, key, BoxObject(glyph));
    }
    Put(info, "glyphs", BoxObject(glyphs));
    return BoxObject(info);
}

// The lookup is the whole job and its result is dropped: a font opened from a file rasterises a
// glyph when it is first looked up, so a later draw can find it in the cache.
void Impl_font_cache_glyph(FontRef ref, int32_t character) {
    FontOrRaise(ref)->FindGlyph(static_cast<uint32_t>(character));
}

// Rebuilds the font map after a load, whichever wad was loaded.
void RebuildFontGroups(LoadedWad*) { BuildTextureGroupFontMap("font"); }

// Glyph-cache stamps follow the frames.
CoreHookNode gGlyphFrames(FrameListeners, kOrderGlyphFrames, [] {
    // Adding as unsigned lets the counter wrap from INT32_MAX to INT32_MIN without signed
    // overflow.
    GlyphFrameCounter() = static_cast<int32_t>(static_cast<uint32_t>(GlyphFrameCounter()) + 1u);
});

}  // namespace

// Each entry binds a function to its script name and then names the script arguments, in the order
// of the function's parameters.
void DefineTextBuiltins() {
    constexpr BuiltinOptions kGlobal{.attributes = 0};
    DefineBuiltin<Impl_draw_get_font, "draw_get_font">(kGlobal);
    DefineBuiltin<Impl_draw_set_font, "draw_set_font", "font">(kGlobal);
    DefineBuiltin<Impl_draw_get_halign, "draw_get_halign">(kGlobal);
    DefineBuiltin<Impl_draw_set_halign, "draw_set_halign", "val">(kGlobal);
    DefineBuiltin<Impl_draw_get_valign, "draw_get_valign">(kGlobal);
    DefineBuiltin<Impl_draw_set_valign, "draw_set_valign", "val">(kGlobal);
    DefineBuiltin<Impl_string_width, "string_width", "str">(kGlobal);
    DefineBuiltin<Impl_string_height, "string_height", "str">(kGlobal);
    DefineBuiltin<Impl_string_width_ext, "string_width_ext", "str", "sep", "w">(kGlobal);
    DefineBuiltin<Impl_string_height_ext, "string_height_ext", "str", "sep", "w">(kGlobal);
    DefineBuiltin<Impl_draw_text, "draw_text", "x", "y", "str">(kGlobal);
    DefineBuiltin<Impl_draw_text_ext, "draw_text_ext", "x", "y", "str", "sep", "w">(kGlobal);
    DefineBuiltin<Impl_draw_text_transformed, "draw_text_transformed", "x", "y", "str", "xscale", "yscale",
                  "angle">(kGlobal);
    DefineBuiltin<Impl_draw_text_ext_transformed, "draw_text_ext_transformed", "x", "y", "str", "sep", "w", "xscale",
                  "yscale", "angle">(kGlobal);
    DefineBuiltin<Impl_draw_text_colour, "draw_text_colour", "x", "y", "str", "c1", "c2", "c3", "c4", "alpha">(
        kGlobal);
    // The colour functions are bound under both spellings to the same implementation, so the two
    // can't drift apart; a change to one entry's arguments belongs in both.
    DefineBuiltin<Impl_draw_text_colour, "draw_text_color", "x", "y", "str", "c1", "c2", "c3", "c4", "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_text_transformed_colour, "draw_text_transformed_colour", "x", "y", "str", "xscale",
                  "yscale", "angle", "c1", "c2", "c3", "c4", "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_text_transformed_colour, "draw_text_transformed_color", "x", "y", "str", "xscale",
                  "yscale", "angle", "c1", "c2", "c3", "c4", "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_text_ext_colour, "draw_text_ext_colour", "x", "y", "str", "sep", "w", "c1", "c2", "c3",
                  "c4", "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_text_ext_colour, "draw_text_ext_color", "x", "y", "str", "sep", "w", "c1", "c2", "c3",
                  "c4", "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_text_ext_transformed_colour, "draw_text_ext_transformed_colour", "x", "y", "str", "sep",
                  "w", "xscale", "yscale", "angle", "c1", "c2", "c3", "c4", "alpha">(kGlobal);
    DefineBuiltin<Impl_draw_text_ext_transformed_colour, "draw_text_ext_transformed_color", "x", "y", "str", "sep",
                  "w", "xscale", "yscale", "angle", "c1", "c2", "c3", "c4", "alpha">(kGlobal);
    DefineBuiltin<Impl_font_get_uvs, "font_get_uvs", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_texture, "font_get_texture", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_info, "font_get_info", "font">(kGlobal);
    DefineBuiltin<Impl_font_cache_glyph, "font_cache_glyph", "font", "character">(kGlobal);
}

// Defines the built-ins on every call, but registers the post-load callback only on the first,
// since the flag lasts as long as the process.
void TextModuleInit() {
    DefineTextBuiltins();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterWadPostLoadCallback(RebuildFontGroups);
}

}  // namespace tw

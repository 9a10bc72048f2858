// The font built-ins: queries, fonts made from files and sprites, replacing and deleting fonts,
// the fonts of a texture group, and the two settings of fonts added from files.
#include "text/FontBuiltins.h"

#include <algorithm>
#include <string>

#include "base/Utf8.h"
#include "render/TextureGroup.h"
#include "modules/ModuleInits.h"
#include "sprites/SpriteBuiltins.h"
#include "text/CFontTW.h"
#include "text/FontMath.h"
#include "text/GlyphCache.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

// Only an index comes out of the conversion, and nothing here tests that a font lives at it. The
// built-ins resolve it on each call, so an index whose font is gone shows up there as a null from
// Find.
FontRef ArgumentConverter<FontRef>::Convert(const twval& v) { return FontRef{ToAssetIndex<CFontTW>(v)}; }

// The null test comes before the wrapper is asked for, so a creation result can be passed in
// unchecked, as Impl_font_add does.
twval FontValue(CFontTW* font) { return font ? BoxObject(font->GetWrapperUntraced()) : BoxInt32(-1); }

namespace {

CFontTW* Find(FontRef ref) { return GetFont(ref.index); }

bool Impl_font_exists(FontRef ref) { return Find(ref) != nullptr; }

twval Impl_font_get_name(FontRef ref) {
    const CFontTW* font = Find(ref);
    // A missing font gives the text "<undefined>" here but an empty string in font_get_fontname,
    // so the two fallbacks cannot be swapped without scripts noticing.
    return BoxStdString(font ? std::string(font->name) : std::string("<undefined>"));
}

twval Impl_font_get_fontname(FontRef ref) {
    const CFontTW* font = Find(ref);
    return BoxStdString(font ? std::string(font->fontName) : std::string());
}

double Impl_font_get_size(FontRef ref) {
    const CFontTW* font = Find(ref);
    return font ? static_cast<double>(font->size) : 0.0;
}

bool Impl_font_get_bold(FontRef ref) {
    const CFontTW* font = Find(ref);
    // A missing font reads the same as one that is not bold; only font_exists tells the two apart.
    return font && font->bold;
}

bool Impl_font_get_italic(FontRef ref) {
    const CFontTW* font = Find(ref);
    return font && font->italic;
}

int32_t Impl_font_get_first(FontRef ref) {
    const CFontTW* font = Find(ref);
    return font ? font->first : 0;
}

int32_t Impl_font_get_last(FontRef ref) {
    const CFontTW* font = Find(ref);
    return font ? font->last : 0;
}

// The call yields the setting itself, so assigning to it changes the value the getter below reads.
void Impl_font_add_enable_aa(bool enable) { FontAddAntialias() = enable; }
bool Impl_font_add_get_enable_aa() { return FontAddAntialias(); }

twval Impl_font_add(const char* name, double size, bool bold, bool italic, int32_t first, int32_t last) {
    return FontValue(CreateFontFromFile(name, static_cast<float>(size), bold, italic, first, last));
}

// The UTF-8 text of the code points first, first + 1, ... for each frame that has an entry slot.
std::string SequentialCharacters(const CSpriteTW* sprite, int32_t first) {
    // The frame count and the number of entry slots may differ, so the smaller one bounds the
    // loop: 10 frames with 8 slots give 8 characters. A count of zero or less gives an empty text.
    const int64_t n = std::min<int64_t>(sprite->frameCount, static_cast<int64_t>(sprite->frames.size()));
    std::string text;
    for (int64_t i = 0; i < n; ++i) {
        // Four bytes hold the longest UTF-8 sequence of a code point. The encoder moves the cursor
        // past what it wrote, so the append takes just those bytes and needs no terminator.
        char bytes[4];
        char* cursor = bytes;
        // The sum is made in 64 bits because first + i could overflow an int32. With first 48 and
        // three frames the text is "012".
        Utf8EncodeNext(cursor, static_cast<uint32_t>(int64_t{first} + i));
        text.append(bytes, cursor);
    }
    return text;
}

twval AddSpriteFont(SpriteRef spriteRef, const std::string& characters, bool prop, int32_t sep) {
    CSpriteTW* sprite = GetSprite(spriteRef.index);
    // The sprite is used straight after this line, so the code relies on RaiseError not returning.
    if (!sprite) RaiseError("Trying to create font from non-existing sprite.");
    CFontTW* font = CreateFontFromSprite(sprite, characters.c_str(), prop, sep);
    if (font->valid) return FontValue(font);
    // The new font already has a table index at this point, so one that came out invalid has to be
    // deleted by that index before the script gets -1.
    DeleteFont(font->tableIndex);
    return BoxInt32(-1);
}

twval Impl_font_add_sprite(SpriteRef sprite, int32_t first, bool prop, int32_t sep) {
    const CSpriteTW* s = GetSprite(sprite.index);
    // This lookup only serves to build the text. A missing sprite passes an empty text on, and
    // AddSpriteFont then raises the error, which keeps that message in one place.
    return AddSpriteFont(sprite, s ? SequentialCharacters(s, first) : std::string(), prop, sep);
}

twval Impl_font_add_sprite_ext(SpriteRef sprite, const char* chars, bool prop, int32_t sep) {
    // A std::string must not be built from a null pointer, so null counts as no characters.
    return AddSpriteFont(sprite, chars ? chars : "", prop, sep);
}

// A null characters pointer selects the sequential text that starts at first; otherwise first is
// ignored. The font is checked before the sprite, so when both are missing the error names the
// font.
bool ReplaceSpriteFont(FontRef fontRef, SpriteRef spriteRef, const std::string* characters, int32_t first, bool prop,
                       int32_t sep) {
    if (!Find(fontRef)) RaiseErrorF("Trying to replace non-existing font.");
    CSpriteTW* sprite = GetSprite(spriteRef.index);
    if (!sprite) RaiseErrorF("Trying to replace font from non-existing sprite.");
    const std::string text = characters ? *characters : SequentialCharacters(sprite, first);
    CFontTW* font = CreateFontFromSprite(sprite, text.c_str(), prop, sep);
    // The old font is replaced only once the new one has proved valid. On failure it stays under
    // its index and the script gets false.
    if (font->valid) ReplaceFont(fontRef.index, font);
    return font->valid != 0;
}

bool Impl_font_replace_sprite(FontRef font, SpriteRef sprite, int32_t first, bool prop, int32_t sep) {
    return ReplaceSpriteFont(font, sprite, nullptr, first, prop, sep);
}

bool Impl_font_replace_sprite_ext(FontRef font, SpriteRef sprite, const char* chars, bool prop, int32_t sep) {
    // The text needs a named local because its address is passed on and must outlive the call.
    // Even an empty text gives a non-null pointer, so it is not mistaken for a request for
    // sequential characters.
    const std::string text = chars ? chars : "";
    return ReplaceSpriteFont(font, sprite, &text, 0, prop, sep);
}

bool Impl_font_delete(FontRef ref) { return DeleteFont(ref.index); }

twval Impl_texturegroup_get_fonts(const char* groupName) {
    // An unknown group is an error, while a known group without a font list gives an empty array.
    if (!FindTextureGroupByName(groupName)) RaiseError("texturegroup_get_fonts() - invalid texture group name");
    VXArray* result = VXArray::Create(0);
    if (const std::vector<CFontTW*>* fonts = TextureGroupFonts(groupName))
        for (CFontTW* font : *fonts) result->Push(FontValue(font));
    return BoxObject(result->GetWrapper());
}

double Impl_get_font_texture_page_size() { return FontTexturePageSize(); }
// The double is clamped to the int32 range before it is stored, since converting an out-of-range
// double directly is undefined.
void Impl_set_font_texture_page_size(double v) { FontTexturePageSize() = SaturateToInt32(v); }

}  // namespace

void DefineFontBuiltins() {
    // In the definitions below, the strings after a built-in's name are its argument names, in the
    // order of the C++ parameters. A change to a signature has to be made in both places.
    constexpr BuiltinOptions kGlobal{.attributes = 0};
    DefineBuiltin<Impl_font_exists, "font_exists", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_name, "font_get_name", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_fontname, "font_get_fontname", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_size, "font_get_size", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_bold, "font_get_bold", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_italic, "font_get_italic", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_first, "font_get_first", "font">(kGlobal);
    DefineBuiltin<Impl_font_get_last, "font_get_last", "font">(kGlobal);
    DefineBuiltin<Impl_font_add_enable_aa, "font_add_enable_aa", "enable">(kGlobal);
    DefineBuiltin<Impl_font_add_get_enable_aa, "font_add_get_enable_aa">(kGlobal);
    DefineBuiltin<Impl_font_add, "font_add", "name", "size", "bold", "italic", "first", "last">(kGlobal);
    DefineBuiltin<Impl_font_add_sprite, "font_add_sprite", "sprite", "first", "prop", "sep">(kGlobal);
    DefineBuiltin<Impl_font_add_sprite_ext, "font_add_sprite_ext", "sprite", "chars", "prop", "sep">(kGlobal);
    DefineBuiltin<Impl_font_replace_sprite, "font_replace_sprite", "font", "sprite", "first", "prop", "sep">(kGlobal);
    DefineBuiltin<Impl_font_replace_sprite_ext, "font_replace_sprite_ext", "font", "sprite", "chars", "prop", "sep">(
        kGlobal);
    DefineBuiltin<Impl_font_delete, "font_delete", "font">(kGlobal);
    DefineBuiltin<Impl_texturegroup_get_fonts, "texturegroup_get_fonts", "tgName">(kGlobal);
    // The page size is read and assigned like a variable, so its getter and setter are handed over
    // as a pair instead of being defined as two functions.
    DefineAccessorProperty(nullptr, InternAtom("font_texture_page_size"),
                           Builtin<Impl_get_font_texture_page_size, "font_texture_page_size">,
                           Builtin<Impl_set_font_texture_page_size, "SET_font_texture_page_size", "v">,
                           "font_texture_page_size", 0);
}

void FontModuleInit() {
    // FreeType starts with the first font opened from a file (FreeTypeLibrary).
    RegisterFontChunkHandler();
    DefineFontBuiltins();
}

}  // namespace tw

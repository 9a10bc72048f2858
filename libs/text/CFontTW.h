// Fonts: the glyphs of one face at one size (where each character lies on a texture and how far
// it moves the pen), its kerning pairs, line height and scale, and the texture holding the glyph
// images. Fonts come from the game file's FONT chunk, from the built-in record the runtime
// carries, from the frames of a sprite, and from TrueType files opened at run time, whose glyphs
// are rasterised on demand into a glyph cache (GlyphCache.h). Each lives in the font table, where
// its position is the index scripts know it by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/GlyphCache.h"
#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class CSpriteTW;
class ResourceRefs;
struct LoadedWad;
struct ResourceTable;
struct TexturePageEntry;

// The glyph drawn for characters the font lacks.
constexpr uint32_t kFallbackGlyph = 0x25AF;

struct FontGlyph {
    uint16_t codePoint = 0;
    // Top-left of the image on the page rectangle or in the cache texture; 0xFFFF, 0xFFFF for a
    // file-font glyph without a cache slot.
    uint16_t x = 0, y = 0;
    uint16_t w = 0;  // image width; in a sprite font, the frame that draws the glyph
    uint16_t h = 0;  // image height measured from the line top
    int16_t shift = 0;   // pen advance
    int16_t offset = 0;  // pen to the image's left edge
    int16_t kerningCount = 0;
    int32_t firstKerning = 0;
    GlyphCacheSlot* slot = nullptr;
};

// A pair of a glyph's slice: `other` is the code point that precedes the glyph in the text.
struct FontKerningPair {
    int16_t other = 0;
    int16_t amount = 0;
};

class CFontTW : public TaggedInherit<CFontTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWFont";

    // The defaults of a new font (texture and sprite -1, scales 1, glyph margin 0.5, aaLevel 1,
    // valid); it is in no table.
    CFontTW();
    ~CFontTW() override;
    void TraceChildren() override {}

    // Appends a new font to the table (rooted); its index is the table's length before.
    static CFontTW* Create();
    // The state every run-time font starts from: size 12, range 32..128, no glyphs, no margin.
    void Reset();

    // The glyph of a code point (binary search), else the fallback glyph U+25AF, else null. A
    // file font makes the glyph resident in its cache, stamped with the frame counter.
    FontGlyph* FindGlyph(uint32_t codePoint) {
        // The common case inline: a code point below 256 with a glyph, resident when cached.
        if (codePoint < 256 && lowIndexData == glyphs.data() && lowIndexSize == glyphs.size()) {
            const int32_t at = lowIndex[codePoint];
            if (at >= 0) {
                FontGlyph* glyph = &glyphs[static_cast<size_t>(at)];
                if (cache.slotCount == 0) return glyph;
                const GlyphCacheSlot* slot = glyph->slot;
                if (slot && slot->codePoint == glyph->codePoint && slot->stamp == GlyphFrameCounter()) return glyph;
            }
        }
        return FindGlyphSlow(codePoint);
    }
    // The found glyph's shift, 0 without one.
    int32_t GetGlyphShift(uint32_t codePoint) {
        const FontGlyph* glyph = FindGlyph(codePoint);
        return glyph ? glyph->shift : 0;
    }
    // The pair of the glyph's slice whose preceding code point is `other`, or null.
    const FontKerningPair* FindKerning(uint32_t other, const FontGlyph* glyph) const;
    // lineHeight × scaleY, truncated.
    int32_t GetLineHeight() const;
    // Width of a zero-terminated code-point string: spacing between glyphs, truncated to whole
    // pixels at every step; no kerning.
    int32_t TextWidth(const uint32_t* codes, float spacing);
    // The first n code points, unrounded, spacing after each glyph the string continues past.
    float TextWidthN(const uint32_t* codes, int32_t n, float spacing);
    // The texture id; a file font's cache texture is made on the way.
    int32_t GetTextureId() {
        if (cache.texturePending) cache.MakeTexture();
        return textureId;
    }
    const TexturePageEntry* GetTexturePageEntry() const { return pageEntry; }
    // The texture the glyphs are drawn from: the page entry's, else textureId (-1 for none).
    int32_t DrawTextureId();
    bool IsSpriteFont() const { return static_cast<uint32_t>(spriteIndex) <= 99999u; }

    // ---- drawing one line into the current batch (FontDraw.cpp) ----
    // Texts are zero-terminated code points; angles degrees; colours 0xBBGGRR; c1 top-left, c2
    // top-right, c3 bottom-right, c4 bottom-left, the gradient running along the line.
    void DrawStringGeneral(float x, float y, const uint32_t* text, float xs, float ys, float angle, uint32_t c1,
                           uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawString(float x, float y, const uint32_t* text, uint32_t colour, float alpha);
    void DrawStringTransformed(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                               uint32_t colour, float alpha);
    void DrawStringColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha);
    // In the font's own scale with extra spacing after each glyph and `gap` after each space.
    void DrawStringSpaced(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float spacing,
                          float gap);

    // ---- file fonts (GlyphCache.cpp) ----
    // Reads the file named by fontName (save area first, then assets), opens its face and builds
    // the glyphs, kerning and cache. False, with the font invalid and without glyphs, on failure.
    bool OpenFace();

    std::vector<FontGlyph> glyphs;           // ascending by code point
    std::vector<FontKerningPair> kerning;    // each glyph's pairs form one slice
    int32_t textureId = -1;
    std::string name;                        // the resource name
    std::string fontName;                    // family, file path or sprite name
    TexturePageEntry* pageEntry = nullptr;   // owned copy, or null
    std::vector<uint8_t> pixels;
    GlyphCache cache;
    uint8_t* fileData = nullptr;             // TW_ALLOC block while the face is open
    int32_t fileDataLength = 0;
    float size = 0;
    int32_t ascenderOffset = 0;
    int32_t ascender = 0;
    int32_t charset = 0;
    int32_t aaLevel = 1;
    int32_t first = 0;
    int32_t last = 0;
    int32_t spriteIndex = -1;
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t lineHeight = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    float glyphMargin = 0.5f;
    uint8_t bold = 0, italic = 0;
    uint8_t valid = 1;

private:
    FontGlyph* FindGlyphSlow(uint32_t codePoint);
    // Glyph positions of the code points below 256 (-1 for none), made on the first lookup after
    // the glyph vector changed.
    FontGlyph* LookUp(uint32_t codePoint);
    int32_t lowIndex[256];
    const FontGlyph* lowIndexData = nullptr;
    size_t lowIndexSize = 0;
};

// ---- the font table ----

ResourceTable& FontTable();
// The font at that index read as unsigned (so -1 is none), or null.
CFontTW* GetFont(int32_t index);
// Puts the font at the index: a different font there hands it its script wrapper (script values
// that held the old font reach the new one) and leaves the table.
void ReplaceFont(int32_t index, CFontTW* font);
// Takes the font out of its slot: its index becomes -1, its wrapper names nothing, its root goes.
// False when the index names no font.
bool DeleteFont(int32_t index);
// The font a script value names (its wrapper, or the object itself), or null.
CFontTW* ValueToFont(const twval& value);
// Uploads the page textures of the table's fonts.
void UploadFontTextures();

// ---- making fonts ----

// The built-in default font, made on first use and kept for the life of the process: it holds a
// root of its own, so deleting its table slot does not free it.
CFontTW* GetBuiltinFont();
// A font from the sprite's frames: frame i draws the i-th character of the UTF-8 text; a space is
// added, as wide as the widest glyph, when the text has none. Invalid (no glyphs) when the sprite
// has no page entries.
CFontTW* CreateFontFromSprite(CSpriteTW* sprite, const char* characters, bool proportional, int32_t separation);
// A font from a TrueType or OpenType file at a point size; invalid when the file cannot be found
// or opened, or the size is not a finite positive number FreeType can take.
CFontTW* CreateFontFromFile(const char* path, float size, bool bold, bool italic, int32_t first, int32_t last);

// The anti-aliasing switch for fonts added from files (on at start) and the largest side of
// their cache textures (1024 at start; stored as given, clamped when used).
bool& FontAddAntialias();
int32_t& FontTexturePageSize();

// ---- the FONT chunk ----

// The size word: 0 or more is a whole point size; a negative word holds a float's bits with the
// sign bit set.
float FontSizeFromWord(int32_t word);
// The packed word: first code point in bits 0-15; charset in bits 16-23 and the anti-alias level
// plus 1 in bits 24-31, each taken only when not 0.
void ApplyFontRangeWord(CFontTW* font, uint32_t packed);

// Fills the font from the entry at that absolute offset. False when the entry, its strings, its
// page entry or its glyph records do not lie inside the file: the chunk is then refused.
bool ParseFontEntry(CFontTW* font, ResourceRefs* refs, int64_t entry, LoadedWad* wad);
bool FontChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
// Registers the FONT handler (once per process).
void RegisterFontChunkHandler();

// ---- the fonts of texture groups ----

// Refills the map from the texture groups' resource lists of that kind ("font"): each group gets an
// entry holding, in list order, the first font of the table with each name (names without a font
// are skipped). Run after every game-file load.
void BuildTextureGroupFontMap(const char* kind);
bool HasTextureGroupFonts(const char* group);
// The group's fonts, or null when the map has no entry for it.
const std::vector<CFontTW*>* TextureGroupFonts(const char* group);

// ---- laid-out lines ----

struct TextLine {
    TextLine* next = nullptr;
    uint32_t* text = nullptr;  // zero-terminated, inside the list's buffer
    float xOffset = 0, yOffset = 0, justifyGap = 0, width = 0;
    uint8_t endsParagraph = 0;
    int32_t wordCount = 0;
};

// The lines of one layout and the code points they point into. Destroyed with the list.
struct TextLineList {
    TextLineList() = default;
    ~TextLineList() { Destroy(); }
    TextLineList(const TextLineList&) = delete;
    TextLineList& operator=(const TextLineList&) = delete;

    void AddLine(uint32_t* start, float xOffset, float yOffset, float justifyGap, float width, uint8_t endsParagraph,
                 int32_t wordCount);
    TextLine* GetLine(int32_t n) const;
    uint32_t* GetLineStart(int32_t n) const;
    void Clear();
    void Destroy() { Clear(); }
    // Decodes the UTF-8 text into a new buffer the list owns (count code points plus a 0).
    uint32_t* Decode(const char* text, int32_t* count);

    TextLine* head = nullptr;
    TextLine* tail = nullptr;
    int32_t count = 0;
    uint32_t* buffer = nullptr;
};

}  // namespace tw

// The glyph cache of fonts opened from files: one square RGBA texture cut into equal cells, each
// holding one rasterised glyph. A glyph is rasterised the first time it is looked up and keeps its
// cell until a glyph needs one while it is the least recently used; a frame can use at most as
// many distinct glyphs as there are cells.
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

struct FontGlyph;

struct GlyphCacheSlot {
    int32_t codePoint = -1;  // -1 while empty
    int32_t x = 0, y = 0;    // the cell's top-left in the cache texture
    int32_t stamp = 0;       // the frame that last used the slot
    GlyphCacheSlot* next = nullptr;  // toward the tail
    GlyphCacheSlot* prev = nullptr;  // toward the head
};

struct GlyphCache {
    GlyphCache() = default;
    ~GlyphCache() { Destroy(); }
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Cells from the face's size metrics; the face (FT_Face, owned from now on) may be null, which
    // leaves every cell blank. Makes the texture.
    void Init(int32_t textureWidth, int32_t textureHeight, void* face, int32_t maxSlots);
    // The same with the cell size given.
    void InitCells(int32_t textureWidth, int32_t textureHeight, int32_t cellW, int32_t cellH, int32_t maxSlots);
    // Makes the glyph resident: a hit moves its slot to the head once per stamp; a miss takes the
    // tail slot unless that was used with this stamp already (then the glyph gets no slot, x and y
    // 0xFFFF, and "Font cache limit was exceeded!" is logged).
    GlyphCacheSlot* Touch(FontGlyph& glyph, int32_t stamp, bool antialias);
    GlyphCacheSlot* Allocate(FontGlyph& glyph, int32_t stamp, bool antialias);
    // Makes the texture under textureId (blank: white, alpha 0) unless it was made already.
    void MakeTexture();
    // Closes the face and frees the slots; the texture stays.
    void Reset();
    void Destroy();

    GlyphCacheSlot* head = nullptr;
    GlyphCacheSlot* tail = nullptr;
    std::vector<uint32_t> scratch;
    int32_t slotCount = 0;
    GlyphCacheSlot* slots = nullptr;
    void* face = nullptr;  // FT_Face
    int32_t textureId = -1;
    bool texturePending = false;  // the id is taken, the texture not made yet
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t padX = 2, padY = 2;
    int32_t rasterised = 0;  // glyphs rendered so far
};

// A cell's width from the face's largest advance in whole pixels: the next multiple of 64.
int32_t GlyphCellWidth(int32_t maxAdvance);
// Cells that fit the texture with their gaps and margins, at most maxSlots, at least 1.
int32_t GlyphSlotCount(int32_t textureWidth, int32_t textureHeight, int32_t cellWidth, int32_t cellHeight,
                       int32_t maxSlots);

// The process's FreeType library, made once, by the first call of either (the first font opened
// from a file): a game that opens none never loads FreeType. Logs "Error while initialising
// FreeType" on failure.
void InitFreeType();
void* FreeTypeLibrary();  // FT_Library, or null

// The frame number glyph lookups stamp their slots with (1 in the first frame).
extern int32_t gGlyphFrameCounter;
inline int32_t& GlyphFrameCounter() { return gGlyphFrameCounter; }

}  // namespace tw

/*
 * Opens font files through FreeType and keeps their rasterised glyphs in a grid of equal cells in
 * one texture. CFontTW::OpenFace reads the file, builds the sorted glyph and kerning tables and
 * hands the sized face to the cache, which lays out its slots without drawing anything. Touch then
 * returns a glyph's slot, or lets Allocate rasterise the glyph into the least recently used one;
 * the first such glyph also creates the texture. Stamps tell which slots are in use now and must
 * not be evicted.
 */
#include "text/GlyphCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "render/GpuTextures.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"
#include "text/CFontTW.h"
#include "text/FontMath.h"

namespace tw {

namespace {

FT_Library gLibrary = nullptr;

// (v + 63) >> 6 of a 26.6 value, kept to 16 bits.
int16_t Ceil26(FT_Pos v) { return static_cast<int16_t>((v + 63) >> 6); }

FT_Face Face(const GlyphCache& cache) { return static_cast<FT_Face>(cache.face); }

// Keeps the list ordered by last use, newest at the head, so that Allocate can take its victim
// from the tail. The early return matters: past it the slot has a predecessor, which becomes the
// tail when the last slot moves.
void MoveToHead(GlyphCache& cache, GlyphCacheSlot* slot) {
    if (cache.head == slot) return;
    // Unlink.
    if (slot->prev) slot->prev->next = slot->next;
    if (slot->next) slot->next->prev = slot->prev;
    if (cache.tail == slot) cache.tail = slot->prev;
    // Link at the head.
    slot->prev = nullptr;
    slot->next = cache.head;
    if (cache.head) cache.head->prev = slot;
    cache.head = slot;
    if (!cache.tail) cache.tail = slot;
}

// One bitmap row into the cell row: white with the coverage of the pixel mode as alpha; pixels past
// the cell's width are clipped.
void CopyRow(const FT_Bitmap& bitmap, const uint8_t* row, uint32_t* out, int32_t width) {
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(bitmap.width), width);
    for (int32_t x = 0; x < n; ++x) {
        uint32_t alpha;
        switch (bitmap.pixel_mode) {
            // One bit per pixel, the leftmost in the highest bit: x = 10 reads byte 1 with mask
            // 0x80 >> 2 = 0x20.
            case FT_PIXEL_MODE_MONO: alpha = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0; break;
            case FT_PIXEL_MODE_GRAY:
            case FT_PIXEL_MODE_LCD:
            case FT_PIXEL_MODE_LCD_V: alpha = row[x]; break;
            case FT_PIXEL_MODE_GRAY2: alpha = ((row[x >> 2] >> (6 - 2 * (x & 3))) & 3u) * 63; break;
            case FT_PIXEL_MODE_GRAY4: alpha = ((row[x >> 1] >> (4 - 4 * (x & 1))) & 15u) * 7; break;
            default: return;
        }
        out[x] = 0x00FFFFFFu | alpha << 24;
    }
}

}  // namespace

// Tries once per process. After a failure the library stays null and later calls do not retry, so
// OpenFace fails with an invalid handle error.
void InitFreeType() {
    static bool tried = false;
    if (tried) return;
    tried = true;
    if (const FT_Error error = FT_Init_FreeType(&gLibrary)) {
        gLibrary = nullptr;
        log::Write(log::kError, "Error while initialising FreeType: {}\n", error);
    }
}

void* FreeTypeLibrary() {
    InitFreeType();
    return gLibrary;
}

// Starts at 1 because fresh slots carry stamp 0: a stamp of 0 given to Allocate would make an
// untouched tail look in use.
int32_t gGlyphFrameCounter = 1;

// Rounds up to a multiple of 64: 64 stays 64, 65 becomes 128, and zero or less gives 64. The upper
// check keeps the + 63 from overflowing.
int32_t GlyphCellWidth(int32_t maxAdvance) {
    if (maxAdvance <= 0) return 64;
    if (maxAdvance > (INT32_MAX - 63)) return INT32_MAX & ~63;
    return (maxAdvance + 63) / 64 * 64;
}

// How many cells fit, with 2 pixels of padding per cell and 4 taken off each side. A 256 x 256
// texture with 64 x 40 cells gives 252 / 66 = 3 across and 252 / 42 = 6 down, so 18, capped by
// maxSlots. The result is at least 1 even when no cell fits, so the slot list is not empty.
int32_t GlyphSlotCount(int32_t textureWidth, int32_t textureHeight, int32_t cellWidth, int32_t cellHeight,
                       int32_t maxSlots) {
    const int64_t across = (int64_t{textureWidth} - 4) / (int64_t{cellWidth} + 2);
    const int64_t down = (int64_t{textureHeight} - 4) / (int64_t{cellHeight} + 2);
    int64_t n = std::max<int64_t>(across, 0) * std::max<int64_t>(down, 0);
    n = std::min<int64_t>(n, maxSlots);
    return n < 2 ? 1 : static_cast<int32_t>(n);
}

// Needs a face whose size is already set, since the cell comes from its scaled 26.6 metrics. The
// height gets an extra eighth: 20 pixels is 1280, times 9 / 8 is 1440, which rounds up to 23. The
// cache owns the face from here on and closes it in Reset.
void GlyphCache::Init(int32_t texWidth, int32_t texHeight, void* ftFace, int32_t maxSlots) {
    face = ftFace;
    const FT_Size_Metrics& m = Face(*this)->size->metrics;
    const int32_t cellW = GlyphCellWidth(static_cast<int32_t>((m.max_advance + 63) >> 6));
    const int32_t cellH = static_cast<int32_t>((m.height * 9 / 8 + 63) >> 6);
    InitCells(texWidth, texHeight, cellW, std::max(cellH, 1), maxSlots);
}

void GlyphCache::InitCells(int32_t texWidth, int32_t texHeight, int32_t cellW, int32_t cellH, int32_t maxSlots) {
    padX = padY = 2;
    cellWidth = cellW;
    cellHeight = cellH;
    textureWidth = texWidth;
    textureHeight = texHeight;
    slotCount = GlyphSlotCount(texWidth, texHeight, cellW, cellH, maxSlots);

    // The texture's id now, its pixels with the first glyph (MakeTexture): a font that is added
    // but never drawn costs no texture, and adding one is as quick as reading its face.
    textureId = NextDynamicTextureId();
    texturePending = true;

    slots = static_cast<GlyphCacheSlot*>(TW_ALLOC(sizeof(GlyphCacheSlot) * size_t(slotCount), true));
    int32_t x = padX, y = padY;
    for (int32_t i = 0; i < slotCount; ++i) {
        GlyphCacheSlot& s = slots[i];
        // -1 marks a slot that holds no glyph yet.
        s.codePoint = -1;
        s.stamp = 0;
        s.x = x;
        s.y = y;
        // Slots are chained in array order, so the last cell is the tail and is the first to be
        // handed out.
        s.prev = i > 0 ? &slots[i - 1] : nullptr;
        s.next = i + 1 < slotCount ? &slots[i + 1] : nullptr;
        x += cellWidth + padX;
        // Starts a new row when a whole cell no longer fits. With width 256 and cell width 64, x
        // runs 2, 68, 134; the next, 200, is past 192 and wraps.
        if (x > textureWidth - cellWidth) {
            x = padX;
            y += padY + cellHeight;
        }
    }
    head = &slots[0];
    tail = &slots[slotCount - 1];
}

void GlyphCache::MakeTexture() {
    if (!texturePending) return;
    // Cleared before the attempt, so a texture that cannot be created is not tried again for each
    // glyph.
    texturePending = false;
    // White with alpha 0, filled in place: the texture can be megabytes.
    VexaImage* image = textureWidth <= 0x7FFF && textureHeight <= 0x7FFF
                           ? VexaImage::Create(uint32_t(textureWidth), uint32_t(textureHeight), nullptr)
                           : nullptr;
    if (!image) return;
    auto* pixels = reinterpret_cast<uint32_t*>(image->pixels);
    std::fill(pixels, pixels + size_t(textureWidth) * size_t(textureHeight), 0x00FFFFFFu);
    auto* data = new TextureData();
    data->format = kTextureFormatRGBA8;
    data->width = uint32_t(textureWidth);
    data->height = uint32_t(textureHeight);
    // The id reserved in InitCells, which the font has already copied, so the pixels must be
    // registered under that same one.
    data->textureId = textureId;
    data->image = image;
    RegisterNewTexture(textureId, textureWidth, textureHeight, data);
    UploadTextureImage(textureId, true);
}

// Returns the glyph's slot, marked as used under this stamp, or null when Allocate finds no slot
// to reuse. A slot moves to the head once per stamp; further uses under the same stamp cost only
// the comparison.
GlyphCacheSlot* GlyphCache::Touch(FontGlyph& glyph, int32_t stamp, bool antialias) {
    GlyphCacheSlot* slot = glyph.slot;
    // Evicting a glyph does not clear its slot pointer. The code point kept in the slot shows
    // whether it still belongs to this glyph or has been given to another.
    if (slot && slot->codePoint == glyph.codePoint) {
        if (slot->stamp != stamp) {
            MoveToHead(*this, slot);
            slot->stamp = stamp;
        }
        return slot;
    }
    return Allocate(glyph, stamp, antialias);
}

GlyphCacheSlot* GlyphCache::Allocate(FontGlyph& glyph, int32_t stamp, bool antialias) {
    GlyphCacheSlot* slot = tail;
    // The tail is the least recently used slot, so if it carries the current stamp the others are
    // in use too. Reusing it would overwrite a glyph already handed out under this stamp, so the
    // glyph is left without a cell instead.
    if (!slot || slot->stamp == stamp) {
        log::Write(log::kDetail, "Font cache limit was exceeded!\n");
        glyph.slot = nullptr;
        glyph.x = glyph.y = 0xFFFF;
        return nullptr;
    }
    slot->stamp = stamp;
    MoveToHead(*this, slot);
    glyph.x = static_cast<uint16_t>(slot->x);
    glyph.y = static_cast<uint16_t>(slot->y);
    glyph.slot = slot;
    // Set before rasterising, so a glyph that fails to load keeps a blank cell and is not tried
    // again on each Touch.
    slot->codePoint = glyph.codePoint;

    // The whole cell is cleared and uploaded, so nothing of the previous glyph remains around a
    // smaller one.
    scratch.assign(size_t(cellWidth) * size_t(cellHeight), 0x00FFFFFFu);
    FT_Face f = Face(*this);
    if (f && !FT_Load_Glyph(f, FT_Get_Char_Index(f, glyph.codePoint), FT_LOAD_DEFAULT) &&
        !FT_Render_Glyph(f->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) {
        const FT_GlyphSlot g = f->glyph;
        const FT_Bitmap& bitmap = g->bitmap;
        glyph.w = static_cast<uint16_t>(bitmap.width);
        glyph.shift = Ceil26(g->metrics.horiAdvance);
        glyph.offset = Ceil26(g->metrics.horiBearingX);
        // Blank rows from the ascender line down to the glyph's top, which put glyphs on a common
        // top line. An ascender of 1024 and a bearing of 640 give (384 + 63) >> 6 = 6 rows. Glyphs
        // rising above the ascender are clamped to 0, and the height below includes these rows.
        const int32_t top = std::max<int32_t>(0, static_cast<int32_t>((f->size->metrics.ascender -
                                                                       g->metrics.horiBearingY + 63) >> 6));
        glyph.h = static_cast<uint16_t>(top + static_cast<int32_t>(bitmap.rows));
        // Rows below the cell and columns right of it are clipped.
        for (int32_t row = 0; row < static_cast<int32_t>(bitmap.rows) && top + row < cellHeight; ++row) {
            const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            CopyRow(bitmap, source, scratch.data() + size_t(top + row) * size_t(cellWidth), cellWidth);
        }
        rasterised += 1;
    }
    // Must come before the region update, which writes into the texture created here for the first
    // glyph.
    MakeTexture();
    UpdateTextureRegion(textureId, scratch.data(), slot->x, slot->y, cellWidth, cellHeight);
    return slot;
}

// Closes the face while the font's file bytes still exist, since FreeType reads from them until
// then.
void GlyphCache::Reset() {
    if (face) FT_Done_Face(Face(*this));
    face = nullptr;
    textureId = -1;
    texturePending = false;
    TW_FREE(slots);
    slots = nullptr;
    scratch.clear();
}

void GlyphCache::Destroy() {
    Reset();
    head = tail = nullptr;
    slotCount = 0;
    // Swapping with an empty vector releases the memory, which clear() in Reset keeps.
    std::vector<uint32_t>().swap(scratch);
}

// ---- opening a file font ----

bool CFontTW::OpenFace() {
    // Drops the bytes of an earlier open. A face made from them must already be closed, because
    // FreeType does not copy a memory font.
    TW_FREE(fileData);
    fileData = nullptr;
    fileDataLength = 0;
    const char* path = fontName.c_str();
    int32_t length = 0;
    uint8_t* bytes = nullptr;
    // A file in the save area takes precedence over a bundled one of the same name.
    if (LoadSave_SaveFileExists(path)) bytes = LoadSave_ReadSaveFile(path, &length);
    else if (LoadSave_BundleFileExists(path)) bytes = LoadSave_ReadBundleFile(path, &length);
    if (!bytes) {
        log::Write(log::kDetail, "FreeType :: unable to find font file {}\n", fontName);
        return false;
    }
    fileData = bytes;
    fileDataLength = length;
    FT_Library library = static_cast<FT_Library>(FreeTypeLibrary());
    FT_Face face = nullptr;
    FT_Error error = library ? FT_New_Memory_Face(library, fileData, fileDataLength, 0, &face) : FT_Err_Invalid_Handle;
    if (error) {
        log::Write(log::kDetail, "FreeType :: error = {:#08x}({}) :: Unable to open font file {}\n", error, error,
                   fontName);
        return false;
    }
    // A size FreeType's 26.6 arithmetic cannot take makes the font invalid.
    const double points = static_cast<double>(size) * 64.0;
    // Written as a negated range so that NaN fails as well. The value is in 64ths of a point: size
    // 12 is 768.
    if (!(points >= 1.0 && points <= 65535.0 * 64.0)) {
        log::Write(log::kDetail, "FreeType :: error = {:#08x}({}) :: Unable to set font pixel size\n", 0x17, 0x17);
        // Until the cache receives the face, each failing step has to close it here.
        FT_Done_Face(face);
        return false;
    }
    // A width of 0 means the same as the height. At 96 dpi a 12 point size gives 16 pixels per em.
    if ((error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(points), 96, 96))) {
        log::Write(log::kDetail, "FreeType :: error = {:#08x}({}) :: Unable to set font pixel size\n", error, error);
        FT_Done_Face(face);
        return false;
    }
    if ((error = FT_Select_Charmap(face, FT_ENCODING_UNICODE))) {
        log::Write(log::kDetail,
                   "FreeType :: error = {:#08x}({}) :: Unable to select unicode font character map\n", error, error);
        FT_Done_Face(face);
        return false;
    }

    // The face's characters, walked once: (code, glyph index) of those up to 0xFFFF.
    std::vector<std::pair<uint32_t, FT_UInt>> chars;
    FT_UInt index = 0;
    // Glyph index 0 ends the walk. Characters above 0xFFFF are left out because glyph code points
    // are stored in 16 bits.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        if (c <= 0xFFFF) chars.emplace_back(static_cast<uint32_t>(c), index);
    glyphs.reserve(chars.size() + 1);

    // A space is added even if the face has none. If it has one, both entries stay, and the stable
    // sort keeps this one first.
    FontGlyph space;
    space.codePoint = 32;
    if (!FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT))
        space.shift = Ceil26(face->glyph->metrics.horiAdvance);
    glyphs.push_back(space);

    // The characters inside the range: only they take part in kerning.
    std::vector<std::pair<uint32_t, FT_UInt>> ranged;
    for (const auto& ch : chars)
        if (static_cast<int64_t>(ch.first) >= first && static_cast<int64_t>(ch.first) <= last) ranged.push_back(ch);
    const bool hasKerning = FT_HAS_KERNING(face);
    const FT_Pos faceAscender = face->size->metrics.ascender;
    for (const auto& [c, g] : chars) {
        const auto k0 = static_cast<int32_t>(kerning.size());
        FT_Load_Glyph(face, g, FT_LOAD_DEFAULT);
        const FT_Glyph_Metrics metrics = face->glyph->metrics;
        if (hasKerning && static_cast<int64_t>(c) >= first && static_cast<int64_t>(c) <= last) {
            for (const auto& [c2, g2] : ranged) {
                FT_Vector v;
                // Pairs are stored under the right-hand character, with the preceding one in the
                // pair. Rounding is upwards: -100 becomes -1 pixel, and -40 is kept as a pair of
                // 0.
                if (!FT_Get_Kerning(face, g2, g, FT_KERNING_DEFAULT, &v) && v.x != 0)
                    kerning.push_back(FontKerningPair{static_cast<int16_t>(c2), Ceil26(v.x)});
            }
        }
        FontGlyph glyph;
        glyph.codePoint = static_cast<uint16_t>(c);
        // 0xFFFF means no place in the texture yet. The sizes below come from the outline metrics
        // and are replaced by the bitmap's when Allocate rasterises the glyph.
        glyph.x = glyph.y = 0xFFFF;
        glyph.w = static_cast<uint16_t>(Ceil26(metrics.width));
        glyph.h = static_cast<uint16_t>(Ceil26(faceAscender + metrics.height - metrics.horiBearingY));
        glyph.shift = Ceil26(metrics.horiAdvance);
        glyph.offset = Ceil26(metrics.horiBearingX);
        glyph.kerningCount = static_cast<int16_t>(static_cast<int32_t>(kerning.size()) - k0);
        // An index into the kerning table, not a pointer, so it survives both the table's growth
        // and the sorting of the glyphs.
        glyph.firstKerning = k0;
        glyphs.push_back(glyph);
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.codePoint < b.codePoint; });
    // Each glyph's pairs in order of the preceding code point as a signed 16-bit number.
    for (const FontGlyph& glyph : glyphs)
        if (glyph.kerningCount > 1)
            std::stable_sort(kerning.begin() + glyph.firstKerning,
                             kerning.begin() + glyph.firstKerning + glyph.kerningCount,
                             [](const FontKerningPair& a, const FontKerningPair& b) { return a.other < b.other; });

    const FT_Size_Metrics& m = face->size->metrics;
    lineHeight = static_cast<int32_t>((m.height + 63) >> 6);
    const int64_t a = ((m.max_advance + 63) >> 6) + 4;
    const int64_t b = ((m.height + 63) >> 6) + 4;
    const int64_t n = static_cast<int64_t>(glyphs.size());
    // The configured side, within what a texture can be; halved while it holds more than four
    // padded cells per character, but never below one cell and its margins.
    int64_t side = std::clamp<int64_t>(FontTexturePageSize(), 1, 16384);
    const int64_t floor = std::max<int64_t>(GlyphCellWidth(static_cast<int32_t>(a - 4)),
                                            static_cast<int64_t>((m.height * 9 / 8 + 63) >> 6)) + 4;
    // With a maximum advance and height of 20 pixels, a and b are 24. For 100 glyphs a side of
    // 2048 is halved while side * side / 576 exceeds 400: 7281, 1820 and 455 do, 113 does not, so
    // it ends at 256. That holds only 30 real cells of 64 x 23, and the cache recycles them.
    side = std::max(side, floor);
    while (side / 2 >= floor && side * side / std::max<int64_t>(a * b, 1) > 4 * n) side /= 2;
    // Passes ownership of the face to the cache and caps the slots at one per glyph.
    cache.Init(static_cast<int32_t>(side), static_cast<int32_t>(side), face, static_cast<int32_t>(n));
    textureId = cache.textureId;
    glyphMargin = 0;
    return true;
}

}  // namespace tw

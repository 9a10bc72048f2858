/*
 * Makes fonts from game-file entries, a built-in record, sprite frames and font files, and answers
 * glyph, kerning and width queries on them. A shared table holds the fonts by index, and
 * garbage-collector roots keep the linked ones alive while scripts refer to them by number.
 * Lookups are binary searches, so glyphs must be in code-point order before a font is used; a
 * small index speeds up code points below 256. Measuring text goes through the same glyph lookup
 * as drawing, which may load glyphs into a file font's cache. The rest maps texture groups to
 * their fonts and stores laid-out text lines.
 */
#include "text/CFontTW.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "base/Utf8.h"
#include "render/PageEntryRegistry.h"
#include "render/TextureGroup.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "text/BuiltinFontData.h"
#include "text/FontMath.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "core/CoreChunks.h"
#include "wad/ResourceRefs.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// A function-local static is built on first use, so the table is ready even when another static
// initialiser asks for it.
ResourceTable& Table() {
    static ResourceTable table;
    return table;
}

// Binary search by the unsigned 16-bit code point.
FontGlyph* SearchGlyph(std::vector<FontGlyph>& glyphs, uint32_t cp) {
    if (glyphs.empty()) return nullptr;
    // The bounds are signed so that high can drop to -1 when the code point lies before the first
    // glyph; an unsigned bound would wrap and the loop would run on.
    int64_t low = 0, high = static_cast<int64_t>(glyphs.size()) - 1;
    while (low <= high) {
        const int64_t middle = low + (high - low) / 2;
        const uint32_t at = glyphs[static_cast<size_t>(middle)].codePoint;
        if (at == cp) return &glyphs[static_cast<size_t>(middle)];
        if (at < cp) low = middle + 1;
        else high = middle - 1;
    }
    return nullptr;
}

// Glyphs in code-point order, each glyph's pairs in order of the preceding code point: the
// lookups are binary searches. The slices travel with their glyphs.
void SortGlyphsAndPairs(CFontTW* font) {
    auto byCode = [](const FontGlyph& a, const FontGlyph& b) { return a.codePoint < b.codePoint; };
    // Data that is already in order skips the sort. The stable sort keeps glyphs with equal code
    // points in their stored order.
    if (!std::is_sorted(font->glyphs.begin(), font->glyphs.end(), byCode))
        std::stable_sort(font->glyphs.begin(), font->glyphs.end(), byCode);
    for (const FontGlyph& g : font->glyphs) {
        if (g.kerningCount <= 0) continue;
        // Sorting stays inside the glyph's own slice, so the firstKerning and kerningCount of the
        // other glyphs remain right.
        auto from = font->kerning.begin() + g.firstKerning;
        auto byOther = [](const FontKerningPair& a, const FontKerningPair& b) { return a.other < b.other; };
        if (!std::is_sorted(from, from + g.kerningCount, byOther)) std::stable_sort(from, from + g.kerningCount, byOther);
    }
}

// Gives the line height for fonts whose data stores none. Heights are read as signed 16-bit
// values, so one above 32767 counts as negative and is passed over: 14, 18 and 65535 give 18. No
// glyphs give 0.
int32_t MaxGlyphHeight(const std::vector<FontGlyph>& glyphs) {
    int32_t tallest = 0;
    for (const FontGlyph& g : glyphs) tallest = std::max(tallest, static_cast<int32_t>(static_cast<int16_t>(g.h)));
    return tallest;
}

// Expects the slot to be empty, since the pointer is overwritten and the count raised without a
// look at what was there; ReplaceFont unlinks the old font first. The root taken here is the one
// Unlink gives back.
void AddToTable(CFontTW* font, int32_t index) {
    ResourceTable& table = Table();
    font->tableIndex = index;
    GCAddRoot(font);
    // Grows the table just far enough: index 7 in a table of 5 makes it 8 long, with null in slots
    // 5 and 6.
    if (table.items.size() < static_cast<size_t>(index) + 1) table.items.resize(static_cast<size_t>(index) + 1);
    table.items[static_cast<size_t>(index)] = font;
    table.count += 1;
}

// Expects a font that is in the table, as tableIndex is used unchecked. The slot is set to null
// and not erased, so the other fonts keep the indices scripts know them by.
void Unlink(CFontTW* font) {
    ResourceTable& table = Table();
    table.items[static_cast<size_t>(font->tableIndex)] = nullptr;
    table.count -= 1;
    font->tableIndex = -1;
    // The root is released last, once the slot no longer points to the font, because the collector
    // may free it from here on.
    GCReleaseRoot(font);
}

}  // namespace

// ---- the resource ----

CFontTW::CFontTW() = default;

// Reset frees the glyph data and file block, but leaves the page entry alone, so the entry is
// dropped separately below.
CFontTW::~CFontTW() {
    Reset();
    cache.Destroy();
    // Scripts may hold the entry (font_get_texture): later reads of their values give nothing.
    if (pageEntry) ForgetPageEntry(pageEntry);
    delete pageEntry;
}

CFontTW* CFontTW::Create() {
    auto* font = new CFontTW;
    // The index is the table's length, so slots emptied by DeleteFont are not reused: with 5 slots
    // and slot 3 empty, the new font gets 5.
    AddToTable(font, static_cast<int32_t>(Table().items.size()));
    return font;
}

// Leaves name, tableIndex, pageEntry, charset, aaLevel and the page size as they are, so a caller
// that needs other values there must set them itself.
void CFontTW::Reset() {
    fontName.clear();
    size = 12.0f;
    ascenderOffset = ascender = 0;
    bold = italic = 0;
    first = 32;
    last = 128;
    scaleX = scaleY = 1.0f;
    glyphMargin = 0;
    spriteIndex = -1;
    textureId = -1;
    lineHeight = 0;
    valid = 1;
    pixels.clear();
    glyphs.clear();
    kerning.clear();
    cache.Reset();
    // The file block is held while a face is open, so it is freed after cache.Reset has run.
    TW_FREE(fileData);
    fileData = nullptr;
    fileDataLength = 0;
}

// Finds the glyph without falling back. Code points from 256 up are searched for directly; lower
// ones go through lowIndex, which also serves the inline path of FindGlyph.
FontGlyph* CFontTW::LookUp(uint32_t codePoint) {
    // Glyphs store 16-bit code points, so a value above 0xFFFF cannot match and is turned away
    // before the search.
    if (codePoint >= 256) return codePoint <= 0xFFFF ? SearchGlyph(glyphs, codePoint) : nullptr;
    // The index holds positions in the vector, so it is rebuilt when the vector's storage address
    // or length differs from that of the last build.
    if (lowIndexData != glyphs.data() || lowIndexSize != glyphs.size()) {
        std::fill(std::begin(lowIndex), std::end(lowIndex), -1);
        // Searched as the binary search would find them, for fonts with repeated code points.
        for (uint32_t c = 0; c < 256; ++c)
            if (const FontGlyph* g = SearchGlyph(glyphs, c)) lowIndex[c] = static_cast<int32_t>(g - glyphs.data());
        // Recording address and length is what lets FindGlyph trust the index and take its short
        // path on the next call.
        lowIndexData = glyphs.data();
        lowIndexSize = glyphs.size();
    }
    const int32_t at = lowIndex[codePoint];
    return at < 0 ? nullptr : &glyphs[static_cast<size_t>(at)];
}

// Handles what the inline path of FindGlyph cannot: a stale index, a code point from 256 up, a
// missing glyph, or a cached glyph not yet stamped this frame.
FontGlyph* CFontTW::FindGlyphSlow(uint32_t codePoint) {
    FontGlyph* glyph = LookUp(codePoint);
    // The fallback is looked for once; when it was itself the code point asked for, a second
    // search would fail the same way.
    if (!glyph && codePoint != kFallbackGlyph) glyph = SearchGlyph(glyphs, kFallbackGlyph);
    // Fonts without a glyph cache have no slots and skip this. The fallback glyph is touched too,
    // since it is the one that will be drawn.
    if (glyph && cache.slotCount > 0) cache.Touch(*glyph, GlyphFrameCounter(), aaLevel != 0);
    return glyph;
}

const FontKerningPair* CFontTW::FindKerning(uint32_t other, const FontGlyph* glyph) const {
    if (!glyph || glyph->kerningCount <= 0) return nullptr;
    // Pairs store and sort the preceding code point as a signed 16-bit value, so the key gets the
    // same conversion: 0x9000 becomes -28672 and is searched for among the negative values at the
    // front.
    const auto key = static_cast<int16_t>(other);
    int64_t low = glyph->firstKerning, high = int64_t{glyph->firstKerning} + glyph->kerningCount - 1;
    // A slice that reaches outside the pair vector counts as having no pairs.
    if (low < 0 || high >= static_cast<int64_t>(kerning.size())) return nullptr;
    while (low <= high) {
        const int64_t middle = low + (high - low) / 2;
        const FontKerningPair& pair = kerning[static_cast<size_t>(middle)];
        if (pair.other == key) return &pair;
        if (pair.other < key) low = middle + 1;
        else high = middle - 1;
    }
    return nullptr;
}

// Fractions are cut off: a line height of 15 at scaleY 1.5 is 22.5 and gives 22.
int32_t CFontTW::GetLineHeight() const { return SaturateToInt32(static_cast<float>(lineHeight) * scaleY); }

// Looking up the shifts goes through FindGlyph, so measuring text in a file font also brings its
// glyphs into the cache.
int32_t CFontTW::TextWidth(const uint32_t* codes, float spacing) {
    if (!codes || codes[0] == 0) return 0;
    if (scaleX == 1.0f && spacing == 0.0f) {
        // Unscaled without spacing every step is a whole number: the float steps give the plain sum
        // while it stays within the integers a float holds exactly.
        int64_t sum = 0, largest = 0;
        for (const uint32_t* c = codes; *c; ++c) {
            sum += GetGlyphShift(*c);
            largest = std::max(largest, sum < 0 ? -sum : sum);
        }
        // Up to 2^24 a float holds each whole number exactly, so the integer sum equals what the
        // loop below would give. The largest size reached on the way counts, not just the final
        // sum, because shifts may be negative.
        if (largest <= (int64_t{1} << 24)) return static_cast<int32_t>(sum);
    }
    // Two glyphs of shift 7 at scaleX 1.5 and spacing 0.5: w is 10.5, cut to 10, plus 0.5 is cut
    // to 10 again; then w is 20.5 and the result 20. Returning w and not acc leaves out the
    // spacing after the last glyph.
    int32_t acc = 0;
    float w = 0;
    for (const uint32_t* c = codes; *c; ++c) {
        w = static_cast<float>(GetGlyphShift(*c)) * scaleX + static_cast<float>(acc);
        acc = SaturateToInt32(static_cast<float>(SaturateToInt32(w)) + spacing);
    }
    return SaturateToInt32(w);
}

float CFontTW::TextWidthN(const uint32_t* codes, int32_t n, float spacing) {
    if (!codes || n <= 0) return 0.0f;
    float acc = 0.0f;
    for (int32_t i = 0; i < n && codes[i] != 0; ++i) {
        acc = static_cast<float>(GetGlyphShift(codes[i])) * scaleX + acc;
        // Looks at the next code point and not at n, so a prefix ends with its spacing: with
        // shifts of 10 at scale 1 and spacing 2, the first two glyphs of a three-glyph text give
        // 24, and all three give 34.
        if (codes[i + 1] != 0) acc += spacing;
    }
    return acc;
}

// A page entry wins over textureId; without one, GetTextureId may first have to make the cache
// texture.
int32_t CFontTW::DrawTextureId() { return pageEntry ? pageEntry->texture : GetTextureId(); }

// ---- the table ----

ResourceTable& FontTable() { return Table(); }

CFontTW* GetFont(int32_t index) {
    const ResourceTable& table = Table();
    // Read as unsigned, -1 becomes 4294967295 and fails the same test as an index past the end. An
    // emptied slot within range gives null as well.
    if (static_cast<uint32_t>(index) >= table.items.size()) return nullptr;
    return static_cast<CFontTW*>(table.items[static_cast<uint32_t>(index)]);
}

void ReplaceFont(int32_t index, CFontTW* font) {
    CFontTW* old = GetFont(index);
    // Putting a font where it already is must do nothing: going on would clear its own wrapper
    // below, as old and font are the same object.
    if (old == font && font) return;
    if (old) {
        if (old->wrapper) font->AdoptWrapper(old->wrapper);
        old->wrapper = nullptr;
        Unlink(old);
    }
    if (index < 0 || !font) return;
    // A font already in another slot leaves it first.
    if (GetFont(font->tableIndex) == font) Unlink(font);
    // Moving a font from slot 2 to slot 5 leaves null in slot 2 and the count unchanged by the
    // move, since Unlink took off the one that is added here.
    AddToTable(font, index);
}

bool DeleteFont(int32_t index) {
    CFontTW* font = GetFont(index);
    if (!font) return false;
    // The wrapper is cut off before Unlink gives up the root, so script values stop naming the
    // font before it can be collected.
    if (font->wrapper) font->wrapper->ClearNativeData();
    Unlink(font);
    return true;
}

CFontTW* ValueToFont(const twval& value) { return ValueAs<CFontTW>(value); }

// Empty slots and fonts without a page entry, such as those made from sprites or files, are passed
// over.
void UploadFontTextures() {
    for (TWResource* item : Table().items)
        if (auto* font = static_cast<CFontTW*>(item); font && font->pageEntry)
            UploadTextureImage(font->pageEntry->texture, true);
}

// Returned by reference so that callers can change it. CreateFontFromFile reads it while making a
// font, so a later change leaves the aaLevel of existing fonts alone.
bool& FontAddAntialias() {
    static bool on = true;
    return on;
}

int32_t& FontTexturePageSize() {
    static int32_t size = 1024;
    return size;
}

// ---- the built-in font ----

namespace {

// Decodes the built-in page under the id (again after the texture table was cleared) and uploads it.
void MakeBuiltinPage(int32_t id, int32_t& w, int32_t& h) {
    const BuiltinFontRecord& record = GetBuiltinFontRecord();
    // Zeroed first so that a failed decode reports a 0 x 0 page. On success the size is read back
    // from the texture, since the image itself carries it.
    w = h = 0;
    if (CreateTextureFromData(id, 0, 0, record.png, record.pngLength, kTextureFormatRGBA8) < 0) return;
    UploadTextureImage(id, true);
    if (const Texture* t = FindTexture(id)) {
        w = t->width;
        h = t->height;
    }
}

}  // namespace

// Later calls return the same font, after checking that its texture still exists.
CFontTW* GetBuiltinFont() {
    static CFontTW* builtin = nullptr;
    if (builtin) {
        if (!TextureExists(builtin->pageEntry->texture)) {
            int32_t w, h;
            // The page is made again under the id the page entry already holds, so the entry stays
            // right; w and h are not needed, as the font kept its size from the first call.
            MakeBuiltinPage(builtin->pageEntry->texture, w, h);
        }
        return builtin;
    }
    CFontTW* font = CFontTW::Create();
    font->Reset();
    // Its own root: deleting its table slot leaves it alive for the text functions.
    GCAddRoot(font);
    const BuiltinFontRecord& record = GetBuiltinFontRecord();
    const int32_t id = NextDynamicTextureId();
    int32_t w = 0, h = 0;
    MakeBuiltinPage(id, w, h);
    const auto w16 = static_cast<int16_t>(w), h16 = static_cast<int16_t>(h);
    // The entry spans the whole page from 0, 0. The font owns it and deletes it in its destructor.
    font->pageEntry = new TexturePageEntry{0, 0, w16, h16, 0, 0, w16, h16, w16, h16, id};
    font->size = static_cast<float>(record.size);
    font->bold = record.bold != 0;
    font->italic = record.italic != 0;
    ApplyFontRangeWord(font, record.packed);
    font->last = record.last;
    font->pageWidth = w;
    font->pageHeight = h;
    font->scaleX = record.scaleX;
    font->scaleY = record.scaleY;
    font->glyphs.reserve(static_cast<size_t>(record.glyphCount));
    // SortGlyphsAndPairs is not called here, so the record must list its glyphs in ascending
    // code-point order for the binary search to find them.
    for (int32_t i = 0; i < record.glyphCount; ++i) {
        const BuiltinGlyph& g = record.glyphs[i];
        // The record's kerningCount is not copied: it stays 0, so FindKerning finds no pair for
        // this font.
        FontGlyph glyph;
        glyph.codePoint = g.codePoint;
        glyph.x = g.x;
        glyph.y = g.y;
        glyph.w = g.w;
        glyph.h = g.h;
        glyph.shift = g.shift;
        glyph.offset = g.offset;
        font->glyphs.push_back(glyph);
    }
    font->lineHeight = MaxGlyphHeight(font->glyphs);
    font->name = "builtin";
    font->fontName = "Roboto Mono";
    // Stored once the font is complete, because the early return above reads pageEntry without a
    // check.
    builtin = font;
    return font;
}

// ---- sprite fonts ----

CFontTW* CreateFontFromSprite(CSpriteTW* sprite, const char* characters, bool proportional, int32_t separation) {
    // The font is in the table even when the sprite has no page entries; callers tell that case by
    // valid being 0.
    CFontTW* font = CFontTW::Create();
    font->Reset();
    font->fontName = sprite->name;
    bool anyEntry = false;
    for (const TexturePageEntry* e : sprite->frames) anyEntry = anyEntry || e;
    if (!anyEntry) {
        font->valid = 0;
        return font;
    }
    font->spriteIndex = sprite->tableIndex;

    std::vector<uint16_t> codes;
    bool hasSpace = false;
    for (const char* p = characters ? characters : ""; *p;) {
        const auto cp = static_cast<uint16_t>(Utf8DecodeNext(p));
        hasSpace = hasSpace || cp == 32;
        codes.push_back(cp);
    }
    // Characters beyond the last frame are dropped: 5 characters on 3 frames keep the first 3, and
    // an added space makes m 4.
    int32_t m = std::min(static_cast<int32_t>(codes.size()), std::max(sprite->frameCount, 0));
    codes.resize(static_cast<size_t>(m));
    const bool addSpace = !hasSpace;
    if (addSpace) {
        codes.push_back(32);
        m += 1;
    }
    int32_t widest = -999;
    font->glyphs.reserve(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        // These bounds cover the full sprite width and hold when the font is not proportional, or
        // for an added space that has no frame. Width 16 with separation 2 then gives a shift of
        // 18.
        int32_t left = 0, right = sprite->width;
        if (i < sprite->frameCount && proportional) {
            if (sprite->kind == kSpriteVector) {
                int32_t top, bottom;
                sprite->GetFrameBounds(i, left, top, right, bottom);
            } else if (const TexturePageEntry* e = sprite->GetFrameEntry(i)) {
                // An entry with x_offset 3 and crop_width 8 gives left 3 and right 11; with
                // separation 2 the shift is 10, and the offset -3 draws the image back to the pen.
                left = e->x_offset;
                right = SaturateToInt32(static_cast<float>(left) + static_cast<float>(e->crop_width));
            } else {
                left = 0;
                right = 0;
            }
        }
        font->lineHeight = std::max(font->lineHeight, sprite->height);
        FontGlyph glyph;
        glyph.codePoint = codes[static_cast<size_t>(i)];
        // Here w holds the frame number, not a width, so the glyph still finds its frame after the
        // sort below has moved it.
        glyph.w = static_cast<uint16_t>(i);
        glyph.h = static_cast<uint16_t>(sprite->height);
        glyph.shift = static_cast<int16_t>(right - left + separation);
        glyph.offset = static_cast<int16_t>(-left);
        if (glyph.codePoint != 32) widest = std::max(widest, static_cast<int32_t>(glyph.shift));
        font->glyphs.push_back(glyph);
    }
    // Must come before the sort: the added space is the last glyph just now, and sorting moves it
    // to its place by code point.
    if (addSpace) font->glyphs.back().shift = static_cast<int16_t>(widest);
    SortGlyphsAndPairs(font);
    font->first = font->glyphs.empty() ? 0 : font->glyphs.front().codePoint;
    font->last = font->first + static_cast<int32_t>(font->glyphs.size());
    return font;
}

// ---- file fonts ----

CFontTW* CreateFontFromFile(const char* path, float size, bool bold, bool italic, int32_t first, int32_t last) {
    // Create has already given the font its index, so the name below can use it: index 5 makes
    // "__newfont5".
    CFontTW* font = CFontTW::Create();
    font->Reset();
    font->name = "__newfont" + std::to_string(font->tableIndex);
    font->fontName = path ? path : "";
    font->size = size;
    font->bold = bold;
    font->italic = italic;
    // The range is held within 0 to 255, and like the other settings it is stored before OpenFace
    // builds the glyphs.
    font->first = std::max(first, 0);
    font->last = std::min(last, 255);
    font->charset = 0;
    font->aaLevel = FontAddAntialias() ? 3 : 0;
    // A file that cannot be opened still gives a font with a table index; valid being 0 is the
    // sign of failure.
    if (!font->OpenFace()) font->valid = 0;
    if (font->textureId == -1 && !font->fontName.empty()) {
        // No cache texture: an empty texture of the page size (0 x 0) stands in.
        font->textureId = CreateTextureFromData(NextDynamicTextureId(), font->pageWidth, font->pageHeight,
                                                font->pixels.data(), static_cast<int64_t>(font->pixels.size()),
                                                kTextureFormatRGBA8);
    }
    return font;
}

// ---- the FONT chunk ----

float FontSizeFromWord(int32_t word) {
    // A word of 12 is size 12. The word 0xC1480000 is negative; without its sign bit it is
    // 0x41480000, the float 12.5.
    if (word >= 0) return static_cast<float>(word);
    const uint32_t bits = static_cast<uint32_t>(word) & 0x7FFFFFFFu;
    float size;
    std::memcpy(&size, &bits, sizeof size);
    return size;
}

// 0x04010020 gives first 32, charset 1 and aaLevel 3. A zero charset or level byte keeps what the
// font had, while first is always overwritten.
void ApplyFontRangeWord(CFontTW* font, uint32_t packed) {
    font->first = static_cast<int32_t>(packed & 0xFFFF);
    if (const uint32_t charset = (packed >> 16) & 0xFF) font->charset = static_cast<int32_t>(charset);
    if (const uint32_t aa = packed >> 24) font->aaLevel = static_cast<int32_t>(aa) - 1;
}

bool ParseFontEntry(CFontTW* font, ResourceRefs* refs, int64_t entry, LoadedWad* wad) {
    // The header is twelve 32-bit words: two string offsets, nine settings and the glyph count.
    // After it comes one 4-byte record offset for each glyph, so 3 glyphs take 60 bytes in all.
    constexpr int64_t kHeader = 48;
    if (!WadRangeOk(wad, entry, kHeader)) return false;
    const char* name = nullptr;
    const char* family = nullptr;
    if (!WadStringAt(wad, entry, &name) || !WadStringAt(wad, entry + 4, &family)) return false;
    int32_t w[12];
    for (int i = 2; i < 12; ++i)
        if (!WadReadI32(wad, entry + i * 4, &w[i])) return false;
    int32_t glyphCount;
    if (!WadReadI32(wad, entry + 44, &glyphCount) || glyphCount < 0) return false;
    const int64_t table = entry + kHeader;
    if (!WadRangeOk(wad, table, int64_t{glyphCount} * 4)) return false;
    // An offset of 0 means the font has no page entry; it is not read as a position in the file.
    const int32_t entryOffset = w[7];
    if (entryOffset != 0 && !WadRangeOk(wad, entryOffset, sizeof(TexturePageEntry))) return false;

    // Every glyph record and its pairs must lie inside the file before anything is kept.
    int64_t pairTotal = 0;
    for (int32_t i = 0; i < glyphCount; ++i) {
        int32_t record;
        uint32_t kerningWord;
        if (!WadReadI32(wad, table + int64_t{i} * 4, &record) || !WadRangeOk(wad, record, 16) ||
            !WadReadU32(wad, record + 12, &kerningWord))
            return false;
        // The word at byte 12 of a record holds the glyph's offset in its low half and the pair
        // count in its high half. The record is 16 bytes plus 4 for each pair, so 2 pairs make 24.
        const auto count = static_cast<int16_t>(kerningWord >> 16);
        if (count < 0 || !WadRangeOk(wad, int64_t{record} + 16, int64_t{count} * 4)) return false;
        pairTotal += count;
    }

    // The checks are behind us, so an entry refused above has not been added to the table by this
    // call.
    AddResourceByName(Table(), refs, font, name ? name : "");
    if (font->name.empty()) font->name = name ? name : "";
    font->fontName = family ? family : "";
    if (entryOffset != 0) {
        // The entry is copied out of the file data, so the font owns it and its destructor can
        // delete it.
        font->pageEntry = new TexturePageEntry;
        std::memcpy(font->pageEntry, wad->data + entryOffset, sizeof(TexturePageEntry));
        font->pageWidth = font->pageEntry->w;
        font->pageHeight = font->pageEntry->h;
    }
    font->size = FontSizeFromWord(w[2]);
    font->bold = w[3] != 0;
    font->italic = w[4] != 0;
    ApplyFontRangeWord(font, static_cast<uint32_t>(w[5]));
    font->last = w[6];
    // These words hold the bits of floats, so they are copied as bytes; a numeric conversion would
    // turn 1.0 into 1065353216.
    std::memcpy(&font->scaleX, &w[8], sizeof(float));
    std::memcpy(&font->scaleY, &w[9], sizeof(float));
    font->ascenderOffset = w[10];
    font->lineHeight = 0;

    font->glyphs.reserve(static_cast<size_t>(glyphCount));
    font->kerning.reserve(static_cast<size_t>(pairTotal));
    for (int32_t i = 0; i < glyphCount; ++i) {
        int32_t record;
        // The result needs no test here, as the first pass read the same word and checked the
        // record's range.
        WadReadI32(wad, table + int64_t{i} * 4, &record);
        uint16_t f[8];
        std::memcpy(f, wad->data + record, sizeof f);
        FontGlyph glyph;
        glyph.codePoint = f[0];
        glyph.x = f[1];
        glyph.y = f[2];
        glyph.w = f[3];
        glyph.h = f[4];
        glyph.shift = static_cast<int16_t>(f[5]);
        glyph.offset = static_cast<int16_t>(f[6]);
        glyph.kerningCount = static_cast<int16_t>(f[7]);
        // Taken before the glyph's pairs are appended, so it marks the start of its slice in the
        // shared vector.
        glyph.firstKerning = static_cast<int32_t>(font->kerning.size());
        for (int16_t k = 0; k < glyph.kerningCount; ++k) {
            int16_t pair[2];
            std::memcpy(pair, wad->data + record + 16 + k * 4, sizeof pair);
            font->kerning.push_back(FontKerningPair{pair[0], pair[1]});
        }
        font->glyphs.push_back(glyph);
    }
    font->lineHeight = MaxGlyphHeight(font->glyphs);
    // Runs after the vectors are filled, as the file's order is not checked and both lookups
    // depend on sorted data.
    SortGlyphsAndPairs(font);
    return true;
}

// Stops at the first refused entry; fonts parsed before it stay in the table. An entry offset of 0
// is an unused position and is skipped.
bool FontChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t entry = records.Offset(wad, i);
        if (entry == 0) continue;
        auto* font = new CFontTW;
        // A refused entry's font stays where its name put it: its global may already name it.
        if (!ParseFontEntry(font, refs, entry, wad)) return false;
    }
    return true;
}

void RegisterFontChunkHandler() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("FONT"), FontChunkHandler);
}

// ---- the fonts of texture groups ----

namespace {

std::map<std::string, std::vector<CFontTW*>>& GroupFonts() {
    static std::map<std::string, std::vector<CFontTW*>> map;
    return map;
}

}  // namespace

// Groups of the same name share one entry. A group that lists no fonts still gets an empty one.
void BuildTextureGroupFontMap(const char* kind) {
    auto& map = GroupFonts();
    map.clear();
    for (int32_t g = 0; g < TextureGroupCount(); ++g) {
        const TextureGroupInfo* group = GetTextureGroup(g);
        std::vector<CFontTW*>& fonts = map[group->name ? group->name : ""];
        for (const TextureGroupResources& list : group->resources) {
            if (!list.kind || std::strcmp(list.kind, kind) != 0) continue;
            for (const char* name : list.names) {
                if (!name) continue;
                for (TWResource* item : Table().items)
                    if (auto* font = static_cast<CFontTW*>(item); font && font->name == name) {
                        fonts.push_back(font);
                        // Stops at the first match, so when two fonts share a name the one with
                        // the lower index is taken.
                        break;
                    }
            }
        }
    }
}

// True for a group with an empty list too: it tells that the map knows the group, not that it has
// fonts.
bool HasTextureGroupFonts(const char* group) { return group && GroupFonts().count(group) != 0; }

// The returned list lives in the map, so it holds until the next BuildTextureGroupFontMap clears
// it.
const std::vector<CFontTW*>* TextureGroupFonts(const char* group) {
    if (!group) return nullptr;
    auto found = GroupFonts().find(group);
    return found == GroupFonts().end() ? nullptr : &found->second;
}

// ---- laid-out lines ----

void TextLineList::AddLine(uint32_t* start, float xOffset, float yOffset, float justifyGap, float width,
                           uint8_t endsParagraph, int32_t wordCount) {
    // The line stores start as given and does not copy the text, so the code points must stay in
    // place as long as the line is used.
    auto* line = static_cast<TextLine*>(TW_ALLOC(sizeof(TextLine), true));
    *line = TextLine{nullptr, start, xOffset, yOffset, justifyGap, width, endsParagraph, wordCount};
    if (tail) tail->next = line;
    else head = line;
    tail = line;
    count += 1;
}

// Walks from the head, so the cost grows with n. A negative n or one past the last line gives
// null.
TextLine* TextLineList::GetLine(int32_t n) const {
    TextLine* line = head;
    for (int32_t i = 0; line && i < n; ++i) line = line->next;
    return n < 0 ? nullptr : line;
}

uint32_t* TextLineList::GetLineStart(int32_t n) const {
    TextLine* line = GetLine(n);
    return line ? line->text : nullptr;
}

// Lines and code points go together, since the lines point into the buffer. The fields are set
// back to empty, so the list can be filled again and a second Clear finds nothing to free.
void TextLineList::Clear() {
    for (TextLine* line = head; line;) {
        TextLine* next = line->next;
        TW_FREE(line);
        line = next;
    }
    head = tail = nullptr;
    count = 0;
    TW_FREE(buffer);
    buffer = nullptr;
}

// Counts the code points first, so that one block of the exact size is enough. The buffer pointer
// is simply replaced, so Clear must come before a second Decode on the same list.
uint32_t* TextLineList::Decode(const char* text, int32_t* outCount) {
    // ASCII bytes are code points of their own; only the others take the full step.
    int32_t n = 0;
    for (const char* p = text; *p; ++n) {
        if (static_cast<uint8_t>(*p) < 0x80) ++p;
        else Utf8Advance(p);
    }
    // For "a" followed by a two-byte character, n is 2 and the block holds 3 values, the last
    // being the closing 0. Empty text still gets a block holding just that 0.
    buffer = static_cast<uint32_t*>(TW_ALLOC((static_cast<size_t>(n) + 1) * sizeof(uint32_t), false));
    const char* p = text;
    for (int32_t i = 0; i < n; ++i) {
        if (static_cast<uint8_t>(*p) < 0x80) buffer[i] = static_cast<uint8_t>(*p++);
        else buffer[i] = Utf8DecodeNext(p);
    }
    buffer[n] = 0;
    *outCount = n;
    return buffer;
}

}  // namespace tw

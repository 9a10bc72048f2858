// Fonts added from files, checked against FreeType itself (DejaVu Sans at 12 points), the glyph
// cache's cells, slots and least-recently-used reuse, damaged font files, and the font built-ins.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "render/PageEntryRegistry.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "text/CFontTW.h"
#include "text/GlyphCache.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "core/CoreChunks.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The stream is opened in binary mode so that no byte is translated; a file that cannot be opened
// gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An existing file is replaced, and the stream closes on return, so the bytes are on file before a
// font is opened from it.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Looks the built-in up as a global function and calls it with undefined as self. The arguments
// are taken by value, so their storage lasts for the whole call.
twval Call(const char* name, std::vector<twval> args) {
    return InvokeFunction(kUndefined, CurrentThread().globalObject->GetPropertyByName(name),
                          static_cast<int32_t>(args.size()), args.data());
}

twval Str(const char* text) { return BoxStdString(std::string(text)); }

// The message of the error a call raises ("" for none).
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        // A raised value may be an error object, whose message property is the text wanted, or a
        // plain value such as a string, which is turned into text itself.
        if (VXObjectBase* error = ValueToObjectOrNull(e.value)) return ValueToDebugText(error->GetPropertyByName("message"));
        return ValueToDebugText(e.value);
    }
    return "";
}

// Element i of a script array.
twval Element(const twval& array, uint64_t i) { return ValueAs<VXArray>(array)->Get(i); }

// The assets folder holds a copy of DejaVu Sans; nothing is in a save area.
class FileFontTest : public ::testing::Test {
protected:
    // The folders, the antialiasing switch and the page size are global state, so they are set
    // here and put back in TearDown, whatever a test did to them.
    void SetUp() override {
        savedAssets = LoadSave::AssetsDirectory;
        savedSave = LoadSave::SavePrePend;
        // Each test runs in a process of its own, in parallel with the others: a folder per process.
        folder = fs::path(::testing::TempDir()) / ("font_assets_" + std::to_string(getpid()));
        fs::create_directories(folder);
        WriteFile(folder / "sans.ttf", ReadFile(DEJAVU_SANS));
        LoadSave::AssetsDirectory = folder.string() + "/";
        LoadSave::SavePrePend.clear();
        FontAddAntialias() = true;
        FontTexturePageSize() = 1024;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw for a file system error, so the globals
        // below are still restored.
        fs::remove_all(folder, ec);
        LoadSave::AssetsDirectory = savedAssets;
        LoadSave::SavePrePend = savedSave;
        FontAddAntialias() = true;
        FontTexturePageSize() = 1024;
        log::GetLogger()->SetLevel(log::kDefaultThreshold);
    }

    // Returns what f logs. The level is raised first, so that detail messages get through, and the
    // text is collected from standard output, where the logger writes.
    template <class F>
    std::string Logged(F&& f) {
        log::GetLogger()->SetLevel(log::kDetail);
        testing::internal::CaptureStdout();
        f();
        std::string out = testing::internal::GetCapturedStdout();
        log::GetLogger()->SetLevel(log::kDefaultThreshold);
        return out;
    }

    fs::path folder;
    std::string savedAssets, savedSave;
};

// FreeType's own answer for DejaVu Sans at 12 points, 96 dpi.
struct Oracle {
    Oracle() {
        FT_Init_FreeType(&library);
        FT_New_Face(library, DEJAVU_SANS, 0, &face);
        // FreeType takes sizes in 64ths of a point, hence 12 * 64; at 96 dpi that is 12 * 96 / 72
        // = 16 pixels to the em.
        FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    }
    ~Oracle() {
        // The face goes before the library that it was opened from.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    // The metrics sit in the face's single glyph slot, which the next load overwrites, so they are
    // returned as a copy.
    FT_Glyph_Metrics Metrics(uint32_t c) {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT);
        return face->glyph->metrics;
    }
    // Rounds 26.6 fixed point up to whole pixels: 64 gives (64 + 63) >> 6 = 1, and 65 gives 128 >>
    // 6 = 2.
    static int32_t Ceil(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }
    FT_Library library;
    FT_Face face;
};

TEST_F(FileFontTest, GlyphsAdvancesBearingsAndKerningMatchFreeType) {
    CFontTW* font = CreateFontFromFile("sans.ttf", 12, false, false, 32, 127);
    ASSERT_TRUE(font->valid);
    EXPECT_EQ(font->name, "__newfont" + std::to_string(font->tableIndex));
    EXPECT_EQ(font->fontName, "sans.ttf");
    EXPECT_EQ(font->aaLevel, 3);
    EXPECT_EQ(font->glyphMargin, 0.0f);
    Oracle oracle;
    EXPECT_EQ(font->lineHeight, Oracle::Ceil(oracle.face->size->metrics.height));
    const FT_Pos ascender = oracle.face->size->metrics.ascender;
    // The last two characters, 0xE9 and 0x416, lie outside the requested 32..127 and must still be
    // in the glyph table. The table is sorted by code point, which the binary search below relies
    // on.
    for (uint32_t c : {uint32_t{'A'}, uint32_t{'V'}, uint32_t{'g'}, uint32_t{'T'}, uint32_t{'o'}, uint32_t{'1'}, 0xE9u, 0x416u}) {
        const FT_Glyph_Metrics m = oracle.Metrics(c);
        // Measured before the cache renders it.
        const auto it = std::lower_bound(font->glyphs.begin(), font->glyphs.end(), c,
                                         [](const FontGlyph& g, uint32_t cp) { return g.codePoint < cp; });
        ASSERT_NE(it, font->glyphs.end());
        ASSERT_EQ(it->codePoint, c);
        EXPECT_EQ(it->shift, Oracle::Ceil(m.horiAdvance)) << c;
        EXPECT_EQ(it->offset, Oracle::Ceil(m.horiBearingX)) << c;
        EXPECT_EQ(it->w, Oracle::Ceil(m.width)) << c;
        // The height runs from the ascender line down to the bottom of the glyph, so it includes
        // the gap above it. With an ascender of 960, a bearing of 576 and a height of 576, that is
        // 960 / 64 = 15 pixels.
        EXPECT_EQ(it->h, Oracle::Ceil(ascender + m.height - m.horiBearingY)) << c;
    }
    // Kerning of "AV", "To" and "VA": FreeType's amounts, rounded up to pixels, keyed by the
    // character before.
    int checked = 0;
    for (auto [left, right] : {std::pair<uint32_t, uint32_t>{'A', 'V'}, {'T', 'o'}, {'V', 'A'}, {'L', 'T'}}) {
        FT_Vector v;
        ASSERT_EQ(FT_Get_Kerning(oracle.face, FT_Get_Char_Index(oracle.face, left),
                                 FT_Get_Char_Index(oracle.face, right), FT_KERNING_DEFAULT, &v),
                  0);
        // The pair is stored with the right-hand glyph and found by the character on its left.
        const FontKerningPair* pair = font->FindKerning(left, font->FindGlyph(right));
        if (v.x == 0) {
            // Pairs without kerning have no entry at all, rather than one with an amount of 0.
            EXPECT_EQ(pair, nullptr);
        } else {
            ASSERT_NE(pair, nullptr) << left << right;
            EXPECT_EQ(pair->amount, Oracle::Ceil(v.x)) << left << right;
            ++checked;
        }
    }
    // Guards against a pass in which FreeType reported no kerning for the four pairs and no amount
    // was compared.
    EXPECT_GT(checked, 0);
    // Only characters inside first..last kern: 0xE9 is past 127.
    EXPECT_EQ(font->FindGlyph(0xE9)->kerningCount, 0);
    DeleteFont(font->tableIndex);
}

TEST_F(FileFontTest, MissingFilesAndBadSizesGiveInvalidFonts) {
    CFontTW* missing = nullptr;
    // A failed load still returns a font object with a place in the font table, marked invalid and
    // without glyphs. That is why the test deletes it at the end like a good one.
    const std::string log = Logged([&] { missing = CreateFontFromFile("nothing.ttf", 12, false, false, 32, 127); });
    EXPECT_NE(log.find("FreeType :: unable to find font file nothing.ttf\n"), std::string::npos) << log;
    EXPECT_FALSE(missing->valid);
    EXPECT_TRUE(missing->glyphs.empty());
    EXPECT_GE(missing->tableIndex, 0);
    // Paths leaving the sandbox are not read.
    WriteFile(folder.parent_path() / "outside.ttf", ReadFile(DEJAVU_SANS));
    // The first two paths lead to real font files, so a font opened through either of them would
    // come out valid and fail the check.
    for (const char* path : {DEJAVU_SANS, "../outside.ttf", "/etc/passwd"}) {
        CFontTW* font = CreateFontFromFile(path, 12, false, false, 32, 127);
        EXPECT_FALSE(font->valid) << path;
        DeleteFont(font->tableIndex);
    }
    // NaN compares false with everything and 1e30 is far beyond the range of a 32-bit integer, so
    // both have to be refused before the size is converted.
    for (float size : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, -12.0f,
                       0.0f}) {
        CFontTW* font = CreateFontFromFile("sans.ttf", size, false, false, 32, 127);
        EXPECT_FALSE(font->valid) << size;
        EXPECT_TRUE(font->glyphs.empty()) << size;
        DeleteFont(font->tableIndex);
    }
    DeleteFont(missing->tableIndex);
}

TEST(GlyphCacheCells, CellsAndSlots) {
    // Cell widths are rounded up with 64 as the smallest: 10 and 64 both give 64, and 65 goes on
    // to 128.
    EXPECT_EQ(GlyphCellWidth(10), 64);
    EXPECT_EQ(GlyphCellWidth(64), 64);
    EXPECT_EQ(GlyphCellWidth(65), 128);
    // Cells start at 2 and are 2 pixels apart, so a column takes 66 and a row 17: 254 / 66 gives 3
    // columns, 254 / 17 gives 14 rows, and 3 * 14 = 42.
    EXPECT_EQ(GlyphSlotCount(256, 256, 64, 15, 1000), 42);
    // The glyph count, the last argument, caps the number of slots.
    EXPECT_EQ(GlyphSlotCount(256, 256, 64, 15, 10), 10);
    // Even a texture smaller than one cell counts as having one slot.
    EXPECT_EQ(GlyphSlotCount(16, 16, 64, 15, 10), 1);
}

TEST_F(FileFontTest, AFrameUsesAtMostItsSlotsAndTheNextReusesTheOldest) {
    GlyphCache cache;
    cache.InitCells(256, 256, 64, 15, 1000);
    ASSERT_EQ(cache.slotCount, 42);
    // One glyph more than there are slots, so that the last one finds the cache full within the
    // frame.
    std::vector<FontGlyph> glyphs(43);
    for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i].codePoint = static_cast<uint16_t>(100 + i);
    // The cells row by row from (2, 2), three to a row.
    EXPECT_EQ(cache.slots[0].x, 2);
    EXPECT_EQ(cache.slots[0].y, 2);
    // The next column is 64 + 2 further on, at 68, and the next row 15 + 2 further down, at 19.
    EXPECT_EQ(cache.slots[1].x, 68);
    EXPECT_EQ(cache.slots[3].x, 2);
    EXPECT_EQ(cache.slots[3].y, 19);
    EXPECT_EQ(cache.tail, &cache.slots[41]);
    for (size_t i = 0; i < 42; ++i) ASSERT_NE(cache.Touch(glyphs[i], 1, true), nullptr);
    // Each miss took the tail: the first glyph holds the last cell.
    EXPECT_EQ(glyphs[0].slot, &cache.slots[41]);
    EXPECT_EQ(glyphs[0].x, cache.slots[41].x);
    EXPECT_EQ(glyphs[0].y, cache.slots[41].y);
    GlyphCacheSlot* firstSlot = glyphs[0].slot;
    // The 42 slots have been used in frame 1 and none may be taken away until the frame ends, so
    // the 43rd glyph gets null and one logged message.
    const std::string log = Logged([&] { EXPECT_EQ(cache.Touch(glyphs[42], 1, true), nullptr); });
    EXPECT_EQ(log, "Font cache limit was exceeded!\n");
    // 0xFFFF in both coordinates marks a glyph that has no cell.
    EXPECT_EQ(glyphs[42].x, 0xFFFF);
    EXPECT_EQ(glyphs[42].y, 0xFFFF);
    // A second lookup in the frame is a hit that moves nothing.
    GlyphCacheSlot* head = cache.head;
    EXPECT_EQ(cache.Touch(glyphs[5], 1, true), glyphs[5].slot);
    EXPECT_EQ(cache.head, head);
    // Next frame: the least recently used slot (glyph 0's) goes to glyph 42, and glyph 0 is
    // rasterised again elsewhere when it comes back.
    EXPECT_EQ(cache.Touch(glyphs[42], 2, true), firstSlot);
    EXPECT_EQ(glyphs[42].x, firstSlot->x);
    EXPECT_EQ(cache.head, firstSlot);
    // Glyph 0 has lost its slot, so this is a miss that takes the oldest slot left. It cannot be
    // firstSlot, which glyph 42 used in this same frame.
    GlyphCacheSlot* again = cache.Touch(glyphs[0], 2, true);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, firstSlot);
    // Glyph 5 keeps its slot through both evictions; its code point is 100 + 5.
    EXPECT_EQ(glyphs[5].slot->codePoint, 105);
}

TEST_F(FileFontTest, LookupsRasteriseOncePerFrame) {
    CFontTW* font = CreateFontFromFile("sans.ttf", 12, false, false, 32, 127);
    ASSERT_TRUE(font->valid);
    ASSERT_GT(font->cache.slotCount, 0);
    // The texture id is handed out when the font is created, before a texture exists under it.
    EXPECT_EQ(font->textureId, font->cache.textureId);
    // The cache texture comes with the first glyph.
    EXPECT_FALSE(TextureExists(font->textureId));
    const int32_t before = font->cache.rasterised;
    font->FindGlyph('A');
    EXPECT_TRUE(TextureExists(font->textureId));
    EXPECT_EQ(FindTexture(font->textureId)->width, font->cache.textureWidth);
    // The second lookup in the same frame must not rasterise again, so the count has grown by 1
    // after two calls.
    font->FindGlyph('A');
    EXPECT_EQ(font->cache.rasterised, before + 1);
    // Moving the counter on stands for a new frame. The glyph still holds its slot, so the bitmap
    // is reused and the count stays the same.
    GlyphFrameCounter() += 1;
    font->FindGlyph('A');
    EXPECT_EQ(font->cache.rasterised, before + 1);
    DeleteFont(font->tableIndex);
}

// The alpha values of the last cell rasterised.
std::vector<uint32_t> Alphas(const GlyphCache& cache) {
    // Alpha is the top byte of a pixel. The scratch buffer is overwritten by the next glyph
    // rasterised, so this has to be read straight after the lookup of interest.
    std::vector<uint32_t> out;
    for (uint32_t p : cache.scratch) out.push_back(p >> 24);
    return out;
}

TEST_F(FileFontTest, WithAntialiasingOffGlyphsAreRenderedInMono) {
    CFontTW* smooth = CreateFontFromFile("sans.ttf", 12, false, false, 32, 127);
    // The switch is read when a font is created: the font made before it keeps level 3, and the
    // one made after it gets level 0.
    FontAddAntialias() = false;
    CFontTW* mono = CreateFontFromFile("sans.ttf", 12, false, false, 32, 127);
    EXPECT_EQ(mono->aaLevel, 0);
    EXPECT_EQ(smooth->aaLevel, 3);
    GlyphFrameCounter() += 1;
    mono->FindGlyph('S');
    bool anyInk = false;
    for (uint32_t a : Alphas(mono->cache)) {
        EXPECT_TRUE(a == 0 || a == 255) << a;
        // Without this an empty cell would pass, since its alphas are all 0.
        anyInk = anyInk || a == 255;
    }
    EXPECT_TRUE(anyInk);
    smooth->FindGlyph('S');
    // Values strictly between 0 and 255 are what tells antialiased edges from mono rendering.
    bool anyPartial = false;
    for (uint32_t a : Alphas(smooth->cache)) anyPartial = anyPartial || (a > 0 && a < 255);
    EXPECT_TRUE(anyPartial);
    DeleteFont(smooth->tableIndex);
    DeleteFont(mono->tableIndex);
}

TEST_F(FileFontTest, CacheTexturesFollowThePageSizeButHoldACell) {
    // The page size is an upper limit for the texture, which is square and may be smaller.
    FontTexturePageSize() = 512;
    CFontTW* font = CreateFontFromFile("sans.ttf", 12, false, false, 32, 127);
    EXPECT_LE(font->cache.textureWidth, 512);
    EXPECT_EQ(font->cache.textureWidth, font->cache.textureHeight);
    // A page size below one cell: the texture still holds the slot at (2, 2).
    for (int32_t size : {1, 0, -5}) {
        FontTexturePageSize() = size;
        CFontTW* tiny = CreateFontFromFile("sans.ttf", 40, false, false, 32, 127);
        ASSERT_TRUE(tiny->valid);
        // The margin of 4 is 2 pixels before the cell and 2 after it; anything smaller would not
        // hold one full cell at (2, 2).
        EXPECT_GE(tiny->cache.textureWidth, tiny->cache.cellWidth + 4) << size;
        EXPECT_GE(tiny->cache.textureHeight, tiny->cache.cellHeight + 4) << size;
        GlyphFrameCounter() += 1;
        // A wide glyph at 40 points is drawn through the smallest texture, so a cell that did not
        // fit would show up here.
        EXPECT_NE(tiny->FindGlyph('W'), nullptr);
        DeleteFont(tiny->tableIndex);
    }
    DeleteFont(font->tableIndex);
}

// A glyph larger than its cell is clipped to it: cells of 6 x 5 pixels over DejaVu Sans at 40
// points.
TEST_F(FileFontTest, GlyphsLargerThanACellAreClipped) {
    // Has to come before FreeTypeLibrary is used, so that there is a library to open the face
    // with.
    InitFreeType();
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(static_cast<FT_Library>(FreeTypeLibrary()), DEJAVU_SANS, 0, &face), 0);
    FT_Set_Char_Size(face, 0, 40 * 64, 96, 96);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    GlyphCache cache;
    cache.face = face;
    // The texture would hold more cells, but the count of 4 limits it to one slot for each of the
    // characters below.
    cache.InitCells(64, 64, 6, 5, 4);
    for (uint32_t c : {uint32_t{'W'}, uint32_t{'g'}, uint32_t{'M'}, 0x416u}) {
        FontGlyph glyph;
        glyph.codePoint = static_cast<uint16_t>(c);
        ASSERT_NE(cache.Allocate(glyph, int32_t(c), true), nullptr);
        // The glyph keeps its full measured width, while the scratch buffer stays at 6 * 5 = 30
        // pixels: clipping affects the bitmap and not the metrics.
        EXPECT_GT(glyph.w, 6) << c;
        EXPECT_EQ(cache.scratch.size(), 30u);
    }
    EXPECT_EQ(cache.rasterised, 4);
}

// Font files cut short or with bits flipped: an invalid font or a usable one, never a crash.
TEST_F(FileFontTest, DamagedFontFilesAreOpenedOrRefused) {
    const std::vector<uint8_t> sans = ReadFile(DEJAVU_SANS);
    // A fixed seed gives the same sequence of damaged files on each run, so a failing round can be
    // repeated.
    std::mt19937 random(20261217);
    testing::internal::CaptureStdout();
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes = sans;
        if (round % 2 == 0) {
            // Even rounds cut the file to a random length, from 0 up to one byte less than the
            // original.
            bytes.resize(random() % bytes.size());
        } else {
            // Odd rounds flip 20 random bits within the first 4096 bytes. A font file begins with
            // its table directory, so offsets and lengths are among what can be hit.
            for (int f = 0; f < 20; ++f) bytes[random() % 4096] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        WriteFile(folder / "damaged.ttf", bytes);
        CFontTW* font = CreateFontFromFile("damaged.ttf", 12, false, false, 32, 127);
        GlyphFrameCounter() += 1;
        // There is no check of valid here: the lookups also run on refused fonts and have to cope
        // with them.
        for (uint32_t c : {uint32_t{'A'}, uint32_t{'g'}, uint32_t{'W'}, 0x416u}) font->FindGlyph(c);
        DeleteFont(font->tableIndex);
    }
    testing::internal::GetCapturedStdout();
}

// ---- the font built-ins ----

TEST_F(FileFontTest, BuiltinsQueryAddAndDeleteFonts) {
    testing::internal::CaptureStdout();
    // The id -1 gets a plain false with no warning, while the numeric id 3 below is answered with
    // the deprecation text.
    EXPECT_EQ(Call("font_exists", {BoxInt32(-1)}), kFalse);
    const std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet.find("Deprecated"), std::string::npos);
    testing::internal::CaptureStdout();
    Call("font_exists", {BoxDouble(3)});
    const std::string warned = testing::internal::GetCapturedStdout();
    EXPECT_EQ(warned, "Deprecated: using a numeric id as a resource ref will no longer be possible in future updates");

    // The range -5..300 is clamped to 0..255, as the queries below read back.
    const twval font = Call("font_add", {Str("sans.ttf"), BoxDouble(12), kFalse, kTrue, BoxInt32(-5), BoxInt32(300)});
    CFontTW* added = ValueToFont(font);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Call("font_exists", {font}), kTrue);
    EXPECT_EQ(Call("font_get_first", {font}), BoxInt32(0));
    EXPECT_EQ(Call("font_get_last", {font}), BoxInt32(255));
    EXPECT_EQ(Call("font_get_italic", {font}), kTrue);
    EXPECT_EQ(ValueToDebugText(Call("font_get_fontname", {font})), "sans.ttf");
    EXPECT_EQ(Call("font_delete", {font}), kTrue);
    // The value outlives its font: a second delete returns false, the name and size queries give
    // "<undefined>" and 0, and font_get_uvs raises an error.
    EXPECT_EQ(Call("font_delete", {font}), kFalse);
    EXPECT_EQ(ValueToDebugText(Call("font_get_name", {font})), "<undefined>");
    EXPECT_EQ(Call("font_get_size", {font}), BoxDouble(0));
    EXPECT_EQ(ErrorOf([&] { Call("font_get_uvs", {font}); }), "trying to get texture from non-existing font");
    // A string is not looked up as an asset name here; it raises an error instead of returning
    // false.
    EXPECT_NE(ErrorOf([&] { Call("font_exists", {Str("fnt")}); }).find("value was not an asset ref"), std::string::npos);

    Call("font_add_enable_aa", {kFalse});
    EXPECT_EQ(Call("font_add_get_enable_aa", {}), kFalse);
    EXPECT_EQ(ValueToFont(Call("font_add", {Str("sans.ttf"), BoxDouble(12), kFalse, kFalse, BoxInt32(32),
                                            BoxInt32(127)}))->aaLevel, 0);

    // Assigning the script global reaches the engine's setting, which drops the fraction: 512.7 is
    // stored, and read back, as 512.
    CurrentThread().globalObject->OpSet(InternAtom("font_texture_page_size"), BoxDouble(512.7));
    EXPECT_EQ(FontTexturePageSize(), 512);
    EXPECT_EQ(CurrentThread().globalObject->OpGetByName("font_texture_page_size"), BoxDouble(512));
    const twval next = Call("font_add", {Str("sans.ttf"), BoxDouble(12), kFalse, kFalse, BoxInt32(32), BoxInt32(127)});
    // The next font added picks up the page size set from the script.
    EXPECT_LE(ValueToFont(next)->cache.textureWidth, 512);
}

class SpriteFontBuiltinsTest : public FileFontTest {
protected:
    // Makes a sprite of 8 x 8 frames. Without entries its frames are null pointers, the case in
    // which no font can be made from it.
    CSpriteTW* MakeSprite(int32_t frames, bool withEntries) {
        CSpriteTW* sprite = CreateSprite();
        sprite->name = "spr_font";
        sprite->width = 8;
        sprite->height = 8;
        sprite->frameCount = frames;
        entries.assign(size_t(frames), TexturePageEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 1});
        for (int32_t i = 0; i < frames; ++i) sprite->frames.push_back(withEntries ? &entries[size_t(i)] : nullptr);
        return sprite;
    }
    std::vector<TexturePageEntry> entries;
};

TEST_F(SpriteFontBuiltinsTest, SpriteFontsAddReplaceAndFail) {
    CSpriteTW* letters = MakeSprite(26, true);
    const twval spr = BoxObject(letters->GetWrapperUntraced());
    const twval font = Call("font_add_sprite", {spr, BoxInt32(65), kFalse, BoxInt32(2)});
    CFontTW* made = ValueToFont(font);
    ASSERT_NE(made, nullptr);
    // Z, code 90, is found although last is 59, so first and last do not bound the lookup of a
    // sprite font.
    EXPECT_EQ(made->first, 32);
    EXPECT_EQ(made->last, 59);
    // In a sprite font w holds the number of the frame: Z is 90 and the first character 65, so it
    // is frame 25.
    EXPECT_EQ(made->FindGlyph('Z')->w, 25);

    // A sprite without page entries: -1 and no font left behind.
    CSpriteTW* blank = MakeSprite(3, false);
    const int32_t fonts = FontTable().count;
    EXPECT_EQ(Call("font_add_sprite", {BoxObject(blank->GetWrapperUntraced()), BoxInt32(65), kFalse, BoxInt32(0)}),
              BoxInt32(-1));
    // The table count is back where it was, so the failed call leaves no entry behind.
    EXPECT_EQ(FontTable().count, fonts);

    // Replacing checks the font before the sprite.
    EXPECT_EQ(ErrorOf([&] { Call("font_replace_sprite", {BoxInt32(100000), BoxInt32(-7), BoxInt32(65), kFalse,
                                                         BoxInt32(0)}); }),
              "Trying to replace non-existing font.");
    EXPECT_EQ(ErrorOf([&] { Call("font_replace_sprite", {font, BoxInt32(100000), BoxInt32(65), kFalse, BoxInt32(0)}); }),
              "Trying to replace font from non-existing sprite.");
    EXPECT_EQ(ErrorOf([&] { Call("font_add_sprite", {BoxInt32(100000), BoxInt32(65), kFalse, BoxInt32(0)}); }),
              "Trying to create font from non-existing sprite.");

    // The script's value of the replaced font reaches the new one.
    const int32_t index = made->tableIndex;
    // The replacement maps the characters x, y and z to frames by their place in the string.
    EXPECT_EQ(Call("font_replace_sprite_ext", {font, spr, Str("xyz"), kTrue, BoxInt32(0)}), kTrue);
    CFontTW* now = ValueToFont(font);
    ASSERT_NE(now, nullptr);
    // A new font object takes over the table index, while the old one gets index -1. Since the
    // script's value still resolves, pointers to the old object must be looked up again after a
    // replacement.
    EXPECT_NE(now, made);
    EXPECT_EQ(now->tableIndex, index);
    EXPECT_EQ(GetFont(index), now);
    EXPECT_EQ(made->tableIndex, -1);
    EXPECT_NE(now->FindGlyph('y'), nullptr);
    Call("font_delete", {font});
    DeleteSprite(letters);
    DeleteSprite(blank);
}

TEST_F(SpriteFontBuiltinsTest, TextureCoordinatesAndInfo) {
    // A font at (32, 64), 16 x 8, on a 256 x 256 page.
    const int32_t page = CreateTextureFromData(NextDynamicTextureId(), 256, 256,
                                               std::vector<uint32_t>(256 * 256).data(), 256 * 256 * 4, 6);
    CFontTW* font = CFontTW::Create();
    font->pageEntry = new TexturePageEntry{32, 64, 16, 8, 0, 0, 16, 8, 16, 8, page};
    FontGlyph a;
    // The glyph's position is relative to the font's rectangle on the page, not to the page
    // itself.
    a.codePoint = 'A';
    a.x = 1;
    a.y = 2;
    a.w = 5;
    a.h = 6;
    a.shift = 7;
    a.kerningCount = 2;
    font->glyphs = {a};
    // Each pair is the character before, then the amount. The glyph's kerningCount of 2 claims
    // both.
    font->kerning = {{65, -2}, {86, -1}};
    const twval value = BoxObject(font->GetWrapperUntraced());
    const twval uvs = Call("font_get_uvs", {value});
    // Left, top, right and bottom as fractions of the page: 32/256, 64/256, (32 + 16)/256 and (64
    // + 8)/256.
    const double expected[] = {0.125, 0.25, 0.1875, 0.28125};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Element(uvs, uint64_t(i)), BoxDouble(expected[i])) << i;
    // The texture value given to scripts leads to the page entry itself, so the rectangle is not
    // lost.
    EXPECT_EQ(ValueToPageEntry(Call("font_get_texture", {value})), font->pageEntry);

    VXObjectBase* info = ValueToObjectOrNull(Call("font_get_info", {value}));
    ASSERT_NE(info, nullptr);
    VXObjectBase* glyphA = ValueToObjectOrNull(ValueToObjectOrNull(info->GetPropertyByName("glyphs"))->GetPropertyByName("A"));
    ASSERT_NE(glyphA, nullptr);
    // Positions on the texture: the glyph's plus the page rectangle's.
    EXPECT_EQ(glyphA->GetPropertyByName("x"), BoxInt32(33));
    // The page offsets are added in: 1 + 32 = 33 across and 2 + 64 = 66 down.
    EXPECT_EQ(glyphA->GetPropertyByName("y"), BoxInt32(66));
    const twval kerning = glyphA->GetPropertyByName("kerning");
    // Scripts see the pairs as one flat array, with character and amount in turn.
    const double pairs[] = {65, -2, 86, -1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Element(kerning, uint64_t(i)), BoxDouble(pairs[i])) << i;
    // A font that does not exist gives undefined here and raises no error.
    EXPECT_EQ(Call("font_get_info", {BoxInt32(-1)}), kUndefined);

    // The value 5 is not a valid alignment and reads back as 0, while 2 is kept.
    Call("draw_set_halign", {BoxInt32(5)});
    EXPECT_EQ(Call("draw_get_halign", {}), BoxInt32(0));
    Call("draw_set_halign", {BoxInt32(2)});
    EXPECT_EQ(Call("draw_get_halign", {}), BoxInt32(2));
    // Puts the shared drawing state back to the value read at the start.
    Call("draw_set_halign", {BoxInt32(0)});
    DeleteFont(font->tableIndex);
}

}  // namespace
}  // namespace tw

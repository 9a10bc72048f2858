// Fonts of the tool-built fonts game read back, the FONT words, damaged FONT chunks, glyph lookups
// and measures, and fonts made from sprites.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "WadTestSupport.h"
#include "render/TextureGroup.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "text/CFontTW.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/TwirLoader.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

// A file that cannot be opened gives an empty vector, not an error, and ChunkSpan then finds no
// chunk in it.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Linear search in table order, so the first font of that name wins. Slots can hold null, which is
// why each pointer is tested before its name is read.
CFontTW* FontNamed(const char* name) {
    for (TWResource* r : FontTable().items)
        if (auto* font = static_cast<CFontTW*>(r); font && font->name == name) return font;
    return nullptr;
}

// [start, end) of the payload of the file's chunk with that tag.
std::pair<size_t, size_t> ChunkSpan(const std::vector<uint8_t>& file, const char* tag) {
    // Starts past the 8-byte file header. Each chunk is a 4-byte tag, a 4-byte payload size and
    // the payload, so the next tag lies 8 + size bytes on; the loop stops once no whole chunk
    // header fits.
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t size;
        std::memcpy(&size, &file[at + 4], 4);
        if (std::memcmp(&file[at], tag, 4) == 0) return {at + 8, at + 8 + size};
        at += 8 + size;
    }
    // No payload can start at 0, so an empty span stands for a missing tag. Tests check begin <
    // end before they index with it.
    return {0, 0};
}

// Copies the bytes because an offset into the file need not be aligned for a uint32_t. The offset
// is not checked here: the caller must leave four bytes after it.
uint32_t WordAt(const std::vector<uint8_t>& file, size_t at) {
    uint32_t w;
    std::memcpy(&w, &file[at], 4);
    return w;
}

// A load with standard output captured.
bool Load(const std::vector<uint8_t>& file, std::string* output = nullptr) {
    testing::internal::CaptureStdout();
    bool loaded = false;
    // A script exception counts as a refused load. It has to be caught here, because the capture
    // started above must be ended before the next one can begin.
    try {
        loaded = test::LoadBytes(file);
    } catch (const ScriptException&) {
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    if (output) *output = printed;
    return loaded;
}

class FontGameTest : public ::testing::Test {
protected:
    // The file is read once for the whole suite. Tests that damage it work on copies, so each
    // SetUp loads the same intact bytes.
    static void SetUpTestSuite() { file = ReadFile(FONTS_GAME); }
    // Each test sees the game as one load leaves it: other tests load damaged copies, whose fonts
    // stay where their names put them, and every load adds its texture groups to the list.
    void SetUp() override {
        ClearTextureGroups();
        std::string output;
        ASSERT_TRUE(Load(file, &output)) << output;
    }
    static std::vector<uint8_t> file;
};
std::vector<uint8_t> FontGameTest::file;

TEST_F(FontGameTest, ToolWrittenFontReadsBackAsDescribed) {
    CFontTW* font = FontNamed("fnt_page");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fontName, "Page Face");
    EXPECT_EQ(font->size, 12.0f);
    EXPECT_EQ(font->bold, 1);
    EXPECT_EQ(font->italic, 0);
    EXPECT_EQ(font->first, 32);
    EXPECT_EQ(font->charset, 1);
    EXPECT_EQ(font->aaLevel, 2);
    EXPECT_EQ(font->last, 90);
    EXPECT_EQ(font->ascenderOffset, 2);
    EXPECT_EQ(font->scaleX, 1.0f);
    EXPECT_EQ(font->glyphMargin, 0.5f);
    ASSERT_NE(font->pageEntry, nullptr);
    EXPECT_EQ(font->pageWidth, 64);
    EXPECT_EQ(font->pageHeight, 32);
    // The tallest glyph (B) sets the line height.
    EXPECT_EQ(font->lineHeight, 12);
    // The description listed V, A, B, space; glyphs come sorted, A's pairs by preceding character,
    // and A's x of 10.7 was written as 10.
    ASSERT_EQ(font->glyphs.size(), 4u);
    const uint16_t order[] = {32, 65, 66, 86};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(font->glyphs[i].codePoint, order[i]);
    const FontGlyph* a = font->FindGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(a->w, 6);
    EXPECT_EQ(a->shift, 7);
    ASSERT_EQ(a->kerningCount, 2);
    // A glyph owns kerningCount consecutive entries of the font's one kerning array, starting at
    // firstKerning. A's pairs are sorted by the character before it: 65 (A) comes ahead of 86 (V).
    EXPECT_EQ(font->kerning[size_t(a->firstKerning)].other, 65);
    EXPECT_EQ(font->kerning[size_t(a->firstKerning)].amount, -2);
    // The arguments are the preceding character and the glyph that follows it, so this is the pair
    // "VA". A pair that is not listed gives null, as "BA" does on the next line.
    EXPECT_EQ(font->FindKerning('V', a)->amount, -1);
    EXPECT_EQ(font->FindKerning('B', a), nullptr);
    EXPECT_EQ(font->FindGlyph('B')->offset, 1);
}

TEST_F(FontGameTest, SizeIsStoredNegatedAsAFloat) {
    const auto [begin, end] = ChunkSpan(file, "FONT");
    ASSERT_LT(begin, end);
    // The word 4 bytes into the payload is the first record's offset. It counts from the start of
    // the file, not of the chunk, so it indexes the file directly.
    const uint32_t record = WordAt(file, begin + 4);
    const float minusTwelve = -12.0f;
    uint32_t bits;
    std::memcpy(&bits, &minusTwelve, 4);
    // Compares bits, not values: the sign bit of the stored float is what tells it from a plain
    // integer size, as the SizeWord test shows.
    EXPECT_EQ(WordAt(file, record + 8), bits);
}

TEST_F(FontGameTest, TextureGroupsListTheirFonts) {
    CFontTW* page = FontNamed("fnt_page");
    CFontTW* sans = FontNamed("fnt_sans");
    ASSERT_NE(sans, nullptr);
    // Hud names fnt_gone, which no font has; Default lists the font no group named.
    ASSERT_NE(TextureGroupFonts("Hud"), nullptr);
    EXPECT_EQ(*TextureGroupFonts("Hud"), std::vector<CFontTW*>{page});
    EXPECT_EQ(*TextureGroupFonts("Default"), std::vector<CFontTW*>{sans});
    // A group that is known but has no fonts differs from one that is not known: Empty gives an
    // empty list here and an empty script array below, while Levels is absent and makes the script
    // call raise.
    EXPECT_TRUE(HasTextureGroupFonts("Empty"));
    EXPECT_TRUE(TextureGroupFonts("Empty")->empty());
    EXPECT_FALSE(HasTextureGroupFonts("Levels"));

    // texturegroup_get_fonts hands out the fonts' script values.
    auto call = [](const char* group) {
        twval arg = BoxStdString(std::string(group));
        return InvokeFunction(kUndefined, CurrentThread().globalObject->GetPropertyByName("texturegroup_get_fonts"), 1,
                              &arg);
    };
    VXArray* hud = ValueAs<VXArray>(call("Hud"));
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(hud->Length(), 1u);
    EXPECT_EQ(ValueToFont(hud->Get(0)), page);
    EXPECT_EQ(ValueAs<VXArray>(call("Empty"))->Length(), 0u);
    std::string raised;
    try {
        call("Levels");
    } catch (const ScriptException&) {
        raised = "raised";
    }
    EXPECT_EQ(raised, "raised");
}

TEST_F(FontGameTest, GlyphRecordsOutOfOrderAreSortedOnRead) {
    // The glyph table of fnt_page with its first and last offsets swapped.
    std::vector<uint8_t> copy = file;
    const auto [begin, end] = ChunkSpan(copy, "FONT");
    const uint32_t record = WordAt(copy, begin + 4);
    // The record holds its glyph count at 44 and a table of 4-byte glyph offsets from 48. The
    // check for 4 glyphs guards the fixed 12 below: the last offset is entry 3, and 3 x 4 = 12.
    const uint32_t count = WordAt(copy, record + 44);
    ASSERT_EQ(count, 4u);
    const uint32_t firstOffset = WordAt(copy, record + 48);
    const uint32_t lastOffset = WordAt(copy, record + 48 + 12);
    // Only the two offsets trade places; the glyph records stay where they are. V is now read
    // first and the space last.
    std::memcpy(&copy[record + 48], &lastOffset, 4);
    std::memcpy(&copy[record + 48 + 12], &firstOffset, 4);
    const size_t before = FontTable().items.size();
    ASSERT_TRUE(Load(copy));
    // The load's fonts took the same indices: the slot of fnt_page holds the new one.
    (void)before;
    CFontTW* font = GetFont(0);
    ASSERT_NE(font, nullptr);
    // Strictly less, so a code point that appears twice would fail as well as one out of order.
    for (size_t i = 1; i < font->glyphs.size(); ++i)
        EXPECT_LT(font->glyphs[i - 1].codePoint, font->glyphs[i].codePoint);
    ASSERT_NE(font->FindGlyph('V'), nullptr);
    EXPECT_EQ(font->FindGlyph('V')->codePoint, 'V');
    // V still finds its own pair, so sorting the glyphs has not cut them off from their kerning
    // entries.
    EXPECT_EQ(font->FindKerning('A', font->FindGlyph('V'))->amount, -2);
}

TEST_F(FontGameTest, PageEntryOffsetZeroMeansNoPageEntry) {
    std::vector<uint8_t> copy = file;
    const auto [begin, end] = ChunkSpan(copy, "FONT");
    const uint32_t record = WordAt(copy, begin + 4);
    // The word at 28 of the record is the offset of the page entry. Zero must give a null entry
    // and a texture id of -1, and not be followed as a position in the file.
    std::memset(&copy[record + 28], 0, 4);
    ASSERT_TRUE(Load(copy));
    CFontTW* font = GetFont(0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pageEntry, nullptr);
    EXPECT_EQ(font->pageWidth, 0);
    EXPECT_EQ(font->DrawTextureId(), -1);
}

TEST_F(FontGameTest, EntriesReachingPastTheFileAreRefused) {
    const auto [begin, end] = ChunkSpan(file, "FONT");
    const uint32_t record = WordAt(file, begin + 4);
    const uint32_t glyph = WordAt(file, record + 48 + 4);  // fnt_page's A, with two pairs
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // 0x7FFFFFF0 is still positive as an int32, but adding 48 gives 0x80000020, past INT32_MAX, so
    // a bounds check done in 32-bit signed sums would wrap. A count of 0x10000000 asks for 1 GiB
    // of offsets. The kerning count is the upper half of its word; the mask keeps the lower half
    // intact, and 0xFFFF there reads as -1.
    const Case cases[] = {
        {"a record offset past the file", begin + 4, 0x7FFFFFF0u},
        {"a glyph count past the file", record + 44, 0x10000000u},
        {"a negative glyph count", record + 44, 0xFFFFFFFFu},
        {"a glyph offset past the file", record + 48, 0x7FFFFFF0u},
        {"a page entry past the file", record + 28, 0x7FFFFFF0u},
        {"a kerning count past the file", glyph + 12, (WordAt(file, glyph + 12) & 0xFFFFu) | 0x7FFFu << 16},
        {"a negative kerning count", glyph + 12, (WordAt(file, glyph + 12) & 0xFFFFu) | 0xFFFFu << 16},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one damaged word is the only possible cause of the
        // refusal.
        std::vector<uint8_t> copy = file;
        std::memcpy(&copy[c.at], &c.value, 4);
        std::string output;
        EXPECT_FALSE(Load(copy, &output)) << c.what;
        // The message names the chunk, which shows that FONT itself was refused and not some other
        // part of the load.
        EXPECT_NE(output.find("Handler failed to parse chunk with ID: FONT"), std::string::npos) << c.what;
    }
}

// Every truncation inside FONT and bit flips within it: read or refused, never a read outside the
// file (under AddressSanitizer).
TEST_F(FontGameTest, DamagedChunksAreReadOrRefused) {
    const auto [begin, end] = ChunkSpan(file, "FONT");
    ASSERT_LT(begin, end);
    // Text still in the stdio buffer would follow descriptor 1 to /dev/null, so it is flushed
    // before the switch.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    // Descriptor 1 now keeps /dev/null open by itself, so this one can go.
    close(null);
    auto load = [](const std::vector<uint8_t>& bytes) {
        try {
            test::LoadBytes(bytes);
        } catch (const ScriptException&) {
        }
    };
    // Starts at the chunk's tag, 8 bytes before its payload. A step of 5 moves the cut through all
    // four byte positions of a word, so fields are also cut in the middle.
    for (size_t length = begin - 8; length < end; length += 5) {
        std::vector<uint8_t> copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        // The word at 4 counts the bytes after the 8-byte file header. Rewriting it makes the
        // header agree with the shortened file, so only the chunk's own size reaches past the end.
        const auto size = static_cast<uint32_t>(copy.size() - 8);
        std::memcpy(&copy[4], &size, 4);
        load(copy);
    }
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(20261216);
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> copy = file;
        const int flips = 1 + static_cast<int>(random() % 3);
        // The position stays inside the payload, so the chunk's tag and size are kept, and the
        // shift picks one of the byte's 8 bits. Two flips can hit the same bit and cancel out.
        for (int f = 0; f < flips; ++f)
            copy[begin + random() % (end - begin)] ^= static_cast<uint8_t>(1u << (random() % 8));
        load(copy);
        if (round % 100 == 0) ClearTextureTable();
    }
    // Flushed before descriptor 1 is restored, or output buffered during the loads would appear on
    // the real one.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // The last load may have been refused halfway, so the loader's state is reset before other
    // tests use it.
    ResetTwirLoader();
    // There is no value to compare: the test fails by a crash, a sanitizer report or an exception
    // other than ScriptException.
    SUCCEED();
}

// ---- the words of a FONT entry ----

TEST(FontWords, SizeWord) {
    const float fractional = 10.5f;
    uint32_t bits;
    std::memcpy(&bits, &fractional, 4);
    // With the top bit set, the word is a negated float: 10.5 is 0x41280000, stored as 0xC1280000.
    // With it clear, the word is a plain integer, so 14 means 14.0 and not the tiny float with
    // those bits.
    EXPECT_EQ(FontSizeFromWord(static_cast<int32_t>(0x80000000u | bits)), 10.5f);
    EXPECT_EQ(FontSizeFromWord(14), 14.0f);
    EXPECT_EQ(FontSizeFromWord(0), 0.0f);
}

TEST(FontWords, RangeWord) {
    struct Case {
        uint32_t packed;
        int32_t first, charset, aaLevel;
    };
    // The low 16 bits are the first character, the next 8 the charset and the top 8 the level plus
    // one. So 3 in the top byte gives level 2 and 1 gives level 0, while 0 means no level was
    // written and leaves 1. 0xFFFF must come out as 65535, not -1.
    const Case cases[] = {
        {32u | 1u << 16 | 3u << 24, 32, 1, 2},
        {32u, 32, 0, 1},          // charset and level keep their defaults
        {65u | 0u << 16 | 1u << 24, 65, 0, 0},
        {0xFFFFu | 0xFFu << 16, 0xFFFF, 255, 1},
    };
    for (const Case& c : cases) {
        // A new font for each case, since a word without a level leaves the field as it was.
        CFontTW font;
        ApplyFontRangeWord(&font, c.packed);
        EXPECT_EQ(font.first, c.first) << c.packed;
        EXPECT_EQ(font.charset, c.charset) << c.packed;
        EXPECT_EQ(font.aaLevel, c.aaLevel) << c.packed;
    }
}

// ---- lookups and measures ----

FontGlyph Glyph(uint16_t cp, int16_t shift, uint16_t h = 10) {
    FontGlyph g;
    g.codePoint = cp;
    g.shift = shift;
    g.w = static_cast<uint16_t>(shift);
    g.h = h;
    return g;
}

TEST(FontMeasures, LineHeightIsScaledAndTruncated) {
    CFontTW font;
    font.lineHeight = 21;
    font.scaleY = 1.5f;
    // 21 x 1.5 = 31.5, cut to 31. NaN and 1e30 have no int32 value and a plain cast of them is
    // undefined in C++, so the results 0 and INT32_MAX have to be chosen explicitly.
    EXPECT_EQ(font.GetLineHeight(), 31);
    font.scaleY = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(font.GetLineHeight(), 0);
    font.scaleY = 1e30f;
    EXPECT_EQ(font.GetLineHeight(), INT32_MAX);
}

TEST(FontMeasures, TextWidthTruncatesAtEveryStep) {
    CFontTW font;
    font.glyphs = {Glyph('A', 7), Glyph('B', 8)};
    font.scaleX = 1.5f;
    const uint32_t ab[] = {'A', 'B', 0};
    // trunc(8 x 1.5 + trunc(trunc(10.5) + 2)) = 24
    EXPECT_EQ(font.TextWidth(ab, 2), 24);
    const uint32_t empty[] = {0};
    EXPECT_EQ(font.TextWidth(empty, 2), 0);
    EXPECT_EQ(font.TextWidth(nullptr, 2), 0);
    // Unrounded, spacing after a glyph the string continues past.
    EXPECT_FLOAT_EQ(font.TextWidthN(ab, 1, 2), 7 * 1.5f + 2);
    EXPECT_FLOAT_EQ(font.TextWidthN(ab, 2, 2), 7 * 1.5f + 2 + 8 * 1.5f);
    EXPECT_EQ(font.TextWidthN(ab, 0, 2), 0.0f);
    // A character without a glyph measures 0.
    const uint32_t aqb[] = {'A', 'Q', 'B', 0};
    // trunc(7 x 1.5) = 10, Q adds nothing, and 8 x 1.5 = 12 makes 22. Without truncation at each
    // step it would be 22.5.
    EXPECT_EQ(font.TextWidth(aqb, 0), 22);
    // Scales that no integer holds saturate; NaN counts as 0.
    font.scaleX = std::numeric_limits<float>::infinity();
    EXPECT_EQ(font.TextWidth(ab, 0), INT32_MAX);
    font.scaleX = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(font.TextWidth(ab, 0), 0);
}

TEST(FontMeasures, LongLinesRoundAsFloatsDo) {
    // Past 2^24 a float cannot hold every whole number: each step rounds as the float sum does.
    CFontTW font;
    // 32767 is the largest advance an int16_t holds. The sum passes 2^24 at the 513th glyph:
    // 16809471 is odd, and floats there are 2 apart, so it becomes 16809472.
    font.glyphs = {Glyph('W', 32767)};
    std::vector<uint32_t> text(600, 'W');
    text.push_back(0);
    int32_t acc = 0;
    float w = 0;
    for (size_t i = 0; i < 600; ++i) {
        w = 32767.0f + static_cast<float>(acc);
        acc = static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(w)));
    }
    EXPECT_EQ(font.TextWidth(text.data(), 0), static_cast<int32_t>(w));
    // Shows that the text is long enough to matter: a measure that summed in whole numbers would
    // give exactly this product.
    EXPECT_NE(font.TextWidth(text.data(), 0), 600 * 32767);
}

TEST(FontLookup, MissingCharactersFallBackToTheBoxGlyph) {
    CFontTW font;
    font.glyphs = {Glyph('A', 7), Glyph(0x25AF, 9)};
    EXPECT_EQ(font.FindGlyph('A')->codePoint, 'A');
    EXPECT_EQ(font.FindGlyph('Z')->codePoint, 0x25AF);
    // Above 0xFFFF no glyph can match, not even by its low 16 bits.
    EXPECT_EQ(font.FindGlyph(0x10041)->codePoint, 0x25AF);
    // Without a box glyph there is nothing to fall back to, so callers of FindGlyph must be ready
    // for null.
    font.glyphs = {Glyph('A', 7)};
    EXPECT_EQ(font.FindGlyph(0x10041), nullptr);
    EXPECT_EQ(font.FindGlyph(0x25AF), nullptr);
}

TEST(FontLookup, BuiltinFontIsMonospacedWithoutAFallback) {
    CFontTW* builtin = GetBuiltinFont();
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->name, "builtin");
    EXPECT_EQ(builtin->fontName, "Roboto Mono");
    EXPECT_EQ(builtin->first, 32);
    EXPECT_EQ(builtin->last, 127);
    EXPECT_EQ(builtin->charset, 1);
    EXPECT_EQ(builtin->aaLevel, 2);
    EXPECT_EQ(builtin->lineHeight, 21);
    // One glyph for each code from 32 to 127, both included: 127 - 32 + 1 = 96. The box character
    // is not among them, so missing characters give null below.
    EXPECT_EQ(builtin->glyphs.size(), 96u);
    for (const FontGlyph& g : builtin->glyphs) EXPECT_EQ(g.shift, 9) << g.codePoint;
    EXPECT_EQ(builtin->pageWidth, 256);
    EXPECT_EQ(builtin->pageHeight, 128);
    EXPECT_EQ(builtin->FindGlyph(0x10041), nullptr);
    EXPECT_EQ(builtin->FindGlyph(0xE9), nullptr);
    EXPECT_EQ(GetBuiltinFont(), builtin);
    // Its table slot can go; the font stays.
    const int32_t slot = builtin->tableIndex;
    EXPECT_TRUE(DeleteFont(slot));
    EXPECT_EQ(GetBuiltinFont(), builtin);
    EXPECT_EQ(builtin->FindGlyph('A')->codePoint, 'A');
}

// ---- sprite fonts ----

class SpriteFontTest : public ::testing::Test {
protected:
    // A sprite of `frames` frames 10 x 12, frame i's trimmed pixels 2 + i wide at x offset 1.
    CSpriteTW* MakeSprite(int32_t frames, bool withEntries = true) {
        CSpriteTW* sprite = CreateSprite();
        sprite->name = "spr_letters";
        sprite->width = 10;
        sprite->height = 12;
        sprite->frameCount = frames;
        // Sized before any address is taken, because the sprite's frames point into this vector. A
        // second MakeSprite call in one test could move the entries and leave the first sprite's
        // frames dangling.
        entries.resize(size_t(frames));
        for (int32_t i = 0; i < frames; ++i) {
            entries[size_t(i)] = TexturePageEntry{0, 0, int16_t(2 + i), 12, 1, 0, int16_t(2 + i), 12, 10, 12, 1};
            // Without entries, the frames still exist in full number but are null, so the sprite's
            // frame count alone does not show that it cannot be used.
            sprite->frames.push_back(withEntries ? &entries[size_t(i)] : nullptr);
        }
        return sprite;
    }
    std::vector<TexturePageEntry> entries;
};

TEST_F(SpriteFontTest, AddsASpaceAsWideAsTheWidestGlyph) {
    CSpriteTW* sprite = MakeSprite(2);
    // Three letters but two frames: C has no frame and gets no glyph, so the three glyphs are the
    // added space, A and B.
    CFontTW* font = CreateFontFromSprite(sprite, "ABC", true, 2);
    ASSERT_TRUE(font->valid);
    ASSERT_EQ(font->glyphs.size(), 3u);
    EXPECT_EQ(font->glyphs[0].codePoint, 32);
    EXPECT_EQ(font->glyphs[1].codePoint, 'A');
    EXPECT_EQ(font->glyphs[2].codePoint, 'B');
    // A: 2 wide + 2; B: 3 wide + 2; the space takes B's; offsets undo the trim.
    EXPECT_EQ(font->FindGlyph('A')->shift, 4);
    EXPECT_EQ(font->FindGlyph('B')->shift, 5);
    EXPECT_EQ(font->FindGlyph(' ')->shift, 5);
    EXPECT_EQ(font->FindGlyph('A')->offset, -1);
    // In a sprite font, w is not a width but a frame index: B is the second letter, so frame 1.
    EXPECT_EQ(font->FindGlyph('B')->w, 1);  // the frame that draws it
    EXPECT_EQ(font->first, 32);
    // Not the highest code point in the font: B is 66. The value must not be used to tell which
    // characters have glyphs.
    EXPECT_EQ(font->last, 35);
    EXPECT_EQ(font->lineHeight, 12);
    EXPECT_EQ(font->fontName, "spr_letters");
    EXPECT_EQ(font->spriteIndex, sprite->tableIndex);
    // The font refers to its sprite by table index, so it is deleted while that index still names
    // the sprite.
    DeleteFont(font->tableIndex);
    DeleteSprite(sprite);
}

TEST_F(SpriteFontTest, ATextWithASpaceKeepsItsOwnAndUnproportionalGlyphsTakeTheSpriteWidth) {
    CSpriteTW* sprite = MakeSprite(3);
    CFontTW* font = CreateFontFromSprite(sprite, "A B", false, 1);
    ASSERT_EQ(font->glyphs.size(), 3u);
    // The sprite's width of 10 plus a separation of 1. The space is the second character of the
    // text and so takes frame 1, and the offset stays 0 because the trim is ignored when glyphs
    // are not proportional.
    EXPECT_EQ(font->FindGlyph(' ')->shift, 11);
    EXPECT_EQ(font->FindGlyph(' ')->w, 1);
    EXPECT_EQ(font->FindGlyph('B')->offset, 0);
    DeleteFont(font->tableIndex);
    DeleteSprite(sprite);
}

TEST_F(SpriteFontTest, ASpriteWithoutPageEntriesGivesAnInvalidFont) {
    CSpriteTW* sprite = MakeSprite(2, false);
    CFontTW* font = CreateFontFromSprite(sprite, "AB", true, 0);
    // The failure shows in the valid flag, not as a null pointer. The font still has a table slot
    // and has to be deleted like any other.
    EXPECT_FALSE(font->valid);
    EXPECT_TRUE(font->glyphs.empty());
    DeleteFont(font->tableIndex);
    DeleteSprite(sprite);
}

}  // namespace
}  // namespace tw

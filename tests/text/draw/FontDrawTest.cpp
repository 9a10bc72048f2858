// Text laid out and drawn into the pending batch, read back as vertices; draw_text drawn headless in
// the built-in font, the tool-built page font and a font added from a file, compared byte for byte
// with golden frames (KORVEL_UPDATE_GOLDENS=1 writes them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Png.h"
#include "RenderFixture.h"
#include "VertexDump.h"
#include "base/LoadSave.h"
#include "text/FontManager.h"
#include "render/Batch.h"
#include "render/DrawColour.h"
#include "images/TexturePageEntry.h"
#include "views/ViewRender.h"
#include "text/CFontTW.h"
#include "text/GlyphCache.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "wad/WadReader.h"

namespace twtest {
namespace {

using namespace tw;

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;

// Glyphs 10 wide (w 8, h 12) for letters, digits and the space; '.' advances 5; 'b' kerns -3
// after 'a'. Line height 15, no margin, on a 256 x 256 page whose rectangle starts at (16, 32).
class TextTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ResetDrawColourState();
        SetDrawDepth(0);
        SetCornerIdFlag(false);
        SetTextHAlign(0);
        SetTextVAlign(0);
        page = MakeTexture(256, 256, std::vector<uint32_t>(256 * 256, 0xFFFFFFFF));
        font = CFontTW::Create();
        font->Reset();
        font->pageEntry = new TexturePageEntry{16, 32, 200, 200, 0, 0, 200, 200, 200, 200, page};
        font->lineHeight = 15;
        std::vector<uint16_t> codes = {' ', '.'};
        for (char c = '0'; c <= '9'; ++c) codes.push_back(uint16_t(c));
        for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(uint16_t(c));
        for (char c = 'a'; c <= 'z'; ++c) codes.push_back(uint16_t(c));
        uint16_t x = 0;
        for (uint16_t c : codes) {
            FontGlyph g;
            g.codePoint = c;
            g.x = x;
            g.y = 0;
            g.w = 8;
            g.h = 12;
            g.shift = c == '.' ? 5 : 10;
            if (c == 'b') {
                g.kerningCount = 1;
                g.firstKerning = 0;
            }
            font->glyphs.push_back(g);
            x = uint16_t(x + 10);
        }
        font->kerning = {{'a', -3}};
        SetDrawFont(font->tableIndex);
        ResolveDrawFont();
    }
    void TearDown() override {
        SetDrawFont(-1);
        DeleteFont(font->tableIndex);
        SetTextHAlign(0);
        SetTextVAlign(0);
        RenderTest::TearDown();
    }

    // The lines of the text as strings.
    std::vector<std::string> Lines(const char* text, int32_t width) {
        TextLineList lines;
        BreakTextLines(text, width, lines);
        std::vector<std::string> out;
        for (TextLine* line = lines.head; line; line = line->next) {
            std::string s;
            for (const uint32_t* c = line->text; *c; ++c) s += char(*c);
            out.push_back(s);
        }
        return out;
    }

    static std::vector<uint32_t> Codes(const char* text) {
        std::vector<uint32_t> out;
        for (const char* p = text; *p; ++p) out.push_back(uint8_t(*p));
        out.push_back(0);
        return out;
    }

    int32_t page = -1;
    CFontTW* font = nullptr;
};

// ---- measuring and breaking ----

TEST_F(TextTest, LineBreaks) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\rb", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\r\n\nb", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"ab\n", {"ab"}},
        {"a#b", {"a#b"}},
        {"ab  \ncd", {"ab  ", "cd"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, -1), c.lines) << c.text;
}

TEST_F(TextTest, Wrapping) {
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"abc", 5, {}},                          // not even the first glyph fits
        {"abc", 0, {}},
        {"abcdef gh", 30, {"abcdef", "gh"}},     // a longer word stays whole
        {"ab   cd", 45, {"ab", "cd"}},           // the wrapped line's trailing spaces go
        {"ab cd ef", 55, {"ab cd", "ef"}},
        {"ab cd\r\nef", 55, {"ab cd", "ef"}},    // the pair after a line is one break
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.text << " in " << c.width;
    EXPECT_EQ(StringWidth("ab   cd", 45), 20);
    EXPECT_EQ(StringWidth("abc", 5), 0);
    EXPECT_EQ(StringHeight("abc", -1, 5), 0);
}

TEST_F(TextTest, Measures) {
    EXPECT_EQ(StringHeight("", -1, -1), 0);
    EXPECT_EQ(StringWidth("", -1), 0);
    EXPECT_EQ(StringHeight("\n", -1, -1), 15);
    EXPECT_EQ(StringHeight("a\nb", -1, -1), 30);
    EXPECT_EQ(StringHeight("a\nb", 10, -1), 25);
    EXPECT_EQ(StringWidth("ab\nabcd", -1), 40);
    // Kerning is left out of measures.
    EXPECT_EQ(StringWidth("ab", -1), 20);
    EXPECT_EQ(StringWidth(nullptr, -1), 0);
    // Invalid UTF-8 and characters above U+FFFF measure as glyphs without one.
    EXPECT_EQ(StringWidth("a\xF0\x9F\x98\x80" "b\xC3", -1), 20);
}

// The measures walk the text once; they must agree with measuring the broken lines one by one, for
// every mix of spaces, breaks, odd UTF-8, negative and huge advances, scale and width.
TEST_F(TextTest, MeasuresAgreeWithMeasuringTheBrokenLines) {
    // Appended in code-point order: '{' wide, '|' huge (its lines leave whole-number sums), '~'
    // negative, U+00E9 non-ASCII.
    for (auto [code, shift] : {std::pair{123, 37}, {124, 30000}, {126, -4}, {0xE9, 7}}) {
        FontGlyph g;
        g.codePoint = uint16_t(code);
        g.shift = int16_t(shift);
        font->glyphs.push_back(g);
    }
    const std::vector<std::string> common = {"a", "b", "W", ".", "{", "~", " ", " ", "  ", "\t", "\n", "\r",
                                             "\xC3\xA9",      // with a glyph
                                             "\xE2\x82\xAC",  // without one
                                             "\xE3\x80\x80",  // a break space
                                             "\xC2\xA0",      // a space that does not break
                                             "\xC3"};          // cut short
    struct Round {
        const char* what;
        std::vector<std::string> extra;
        float scale;
    };
    const Round rounds[] = {
        {"plain", {}, 1.0f},
        {"overlong zero", {"\xC0\x80"}, 1.0f},
        {"huge advance", {"|"}, 1.0f},
        {"scaled", {}, 1.5f},
    };
    std::mt19937 random(20261215);
    for (const Round& round : rounds) {
        font->scaleX = round.scale;
        std::vector<std::string> pieces = common;
        pieces.insert(pieces.end(), round.extra.begin(), round.extra.end());
        for (int i = 0; i < 1500; ++i) {
            std::string text;
            const int length = int(random() % 40);
            for (int j = 0; j < length; ++j) text += pieces[random() % pieces.size()];
            const int32_t widths[] = {-1, int32_t(random() % 120), int32_t(random() % 12), kNoWrapWidth};
            for (int32_t width : widths) {
                TextLineList lines;
                BreakTextLines(text.c_str(), width, lines);
                int32_t widest = 0;
                for (TextLine* line = lines.head; line; line = line->next)
                    widest = std::max(widest, font->TextWidth(line->text, 0));
                const int32_t height = lines.count == 0 ? 0 : 15 * lines.count;
                ASSERT_EQ(StringWidth(text.c_str(), width), widest) << round.what << " '" << text << "' in " << width;
                ASSERT_EQ(StringHeight(text.c_str(), -1, width), height) << round.what << " '" << text << "' in "
                                                                        << width;
            }
        }
    }
    font->scaleX = 1.0f;
}

// ---- placing lines ----

TEST_F(TextTest, CentredLinesStartHalfTheirWidthLeftInWholePixels) {
    SetTextHAlign(1);
    const auto v = DumpVertices([&] { DrawText(100, 0, ".", -1, -1); });
    ASSERT_EQ(v.size(), 6u);
    // 5 / 2 = 2 to the left; the quad reaches a texel further.
    EXPECT_EQ(v[0].x, 100 - 2 - 1);
}

TEST_F(TextTest, MiddleAlignmentLiftsHalfTheBlock) {
    SetTextVAlign(1);
    const auto v = DumpVertices([&] { DrawText(0, 100, "a\nb\nc", 15, -1); });
    ASSERT_EQ(v.size(), 18u);
    // (3 x 15) / 2 = 22; the quad starts a pixel above its pen.
    EXPECT_EQ(v[0].y, 100 - 22 - 1);
    EXPECT_EQ(v[6].y, 100 - 22 + 15 - 1);
}

TEST_F(TextTest, RotatedTextTurnsAsOneBlock) {
    const auto v = DumpVertices([&] { DrawTextTransformed(0, 0, "a\nb", -1, -1, 1, 2, 90); });
    ASSERT_EQ(v.size(), 12u);
    // The second line is one separation x yscale to the right.
    EXPECT_NEAR(v[6].x - v[0].x, 30.0f, 1e-4);
    EXPECT_NEAR(v[6].y - v[0].y, 0.0f, 1e-4);
}

TEST_F(TextTest, HighscoreRowsAreATenthApart) {
    auto call = [](const char* name, std::vector<twval> args) {
        return InvokeFunction(kUndefined, CurrentThread().globalObject->GetPropertyByName(name),
                              static_cast<int32_t>(args.size()), args.data());
    };
    call("highscore_clear", {});
    call("highscore_add", {BoxStdString(std::string("ann")), BoxInt32(120)});
    call("highscore_add", {BoxStdString(std::string("bo")), BoxInt32(-5)});
    const auto v = DumpVertices([&] { call("draw_highscore", {BoxInt32(0), BoxInt32(0), BoxInt32(200), BoxInt32(95)}); });
    std::set<float> tops;
    for (size_t i = 0; i < v.size(); i += 6) tops.insert(v[i].y);
    ASSERT_EQ(tops.size(), 10u);
    float expected = -1;
    for (float top : tops) {
        EXPECT_EQ(top, expected);
        expected += 9;
    }
    // Scores end at x2: the last quad of the first row's "120" ends a texel past 200 - 30 + 30.
    float right = 0;
    for (size_t i = 0; i < v.size(); i += 6)
        if (v[i].y == -1) right = std::max(right, v[i + 1].x);
    EXPECT_EQ(right, 200 - 10 + 8 + 1);
}

// ---- box layout ----

TEST_F(TextTest, BoxLayoutCollapsesSpacesAndLetsWordsFillTheBox) {
    TextLineList lines;
    LayoutTextBox("ab  cd", lines, 1000, 100, 0, true, 0, 0, 0, nullptr, nullptr);
    ASSERT_EQ(lines.count, 1);
    std::string text;
    for (const uint32_t* c = lines.head->text; *c; ++c) text += char(*c);
    EXPECT_EQ(text, "ab cd");

    // Words 60 and 40 with a space of 10 share a box 100 wide: the space is not tested.
    float widest = 0, total = 0;
    LayoutTextBox("aaaaaa aaaa", lines, 100, 100, 0, true, 0, 0, 0, &widest, &total);
    ASSERT_EQ(lines.count, 1);
    EXPECT_EQ(lines.head->width, 110);
    EXPECT_EQ(lines.head->wordCount, 2);
    EXPECT_EQ(widest, 110);
    EXPECT_EQ(total, 15);
}

TEST_F(TextTest, JustifyLeavesLastLinesAlone) {
    TextLineList lines;
    LayoutTextBox("aa bb cc\ndd ee", lines, 55, 100, 3, true, 0, 2, 5, nullptr, nullptr);
    ASSERT_EQ(lines.count, 3);
    EXPECT_EQ(lines.GetLine(0)->justifyGap, 5.0f);  // (55 - 50) / 1
    EXPECT_EQ(lines.GetLine(1)->justifyGap, 0.0f);
    EXPECT_EQ(lines.GetLine(1)->endsParagraph, 1);
    EXPECT_EQ(lines.GetLine(2)->justifyGap, 0.0f);
    EXPECT_EQ(lines.GetLine(1)->yOffset, 17.0f);
    EXPECT_EQ(lines.GetLine(2)->yOffset, 17.0f + 17.0f + 5.0f);
}

TEST_F(TextTest, EmptyBoxLayout) {
    TextLineList lines;
    float widest = 1, total = 1;
    LayoutTextBox("", lines, 100, 100, 0, true, 0, 3, 4, &widest, &total);
    EXPECT_EQ(lines.count, 0);
    EXPECT_EQ(widest, 0);
    EXPECT_EQ(total, -7);
    // Centred, middle: offsets inside the box.
    LayoutTextBox("ab", lines, 100, 45, 1 | 1 << 8, true, 0, 0, 0, &widest, &total);
    EXPECT_EQ(lines.head->xOffset, 40);
    EXPECT_EQ(lines.head->yOffset, 15);
}

// ---- drawing one line ----

TEST_F(TextTest, TheRotatedPathStartsAtATinyAngle) {
    font->glyphMargin = 0.5f;
    const std::vector<uint32_t> a = Codes("a");
    const auto flat = DumpVertices([&] { font->DrawStringTransformed(10, 20, a.data(), 1, 1, 0.0009f, kWhite, 1); });
    const auto turned = DumpVertices([&] { font->DrawStringTransformed(10, 20, a.data(), 1, 1, 0.001f, kWhite, 1); });
    ASSERT_EQ(flat.size(), 6u);
    ASSERT_EQ(turned.size(), 6u);
    EXPECT_EQ(flat[0].y, 20 - 1 - 0.5f);
    EXPECT_NEAR(turned[0].y, 20 + 1 - 0.5f, 1e-3);
    // Page coordinates: the glyph's cell on the page rectangle, a texel and the margin around it.
    const float texel = 1.0f / 256;
    const FontGlyph* g = font->FindGlyph('a');
    EXPECT_EQ(flat[0].u, (16 + g->x - 1 - 0.5f) * texel);
    EXPECT_EQ(flat[0].v, (32 + 0 - 1 - 0.5f) * texel);
    EXPECT_EQ(flat[2].u, (16 + g->x + 8 + 1 + 0.5f) * texel);
}

TEST_F(TextTest, GradientRunsAlongTheLine) {
    const std::vector<uint32_t> ab = Codes("ab");
    const auto v = DumpVertices([&] { font->DrawStringColour(0, 0, ab.data(), kRed, kBlue, kBlue, kRed, 1); });
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].colour, 0xFF000000u | kRed);   // first glyph, top-left
    EXPECT_EQ(v[4].colour, 0xFF000000u | kRed);   // first glyph, bottom-left
    EXPECT_EQ(v[6 + 1].colour, 0xFF000000u | kBlue);  // last glyph, top-right
    EXPECT_EQ(v[6 + 2].colour, 0xFF000000u | kBlue);  // last glyph, bottom-right
    // Halfway along, the glyphs meet at the same blend.
    EXPECT_EQ(v[1].colour, v[6].colour);

    // Without any advance every corner takes c1 or c4.
    for (FontGlyph& g : font->glyphs) g.shift = 0;
    const auto flat = DumpVertices([&] { font->DrawStringColour(0, 0, ab.data(), kRed, kBlue, kGreen, kWhite, 0.5f); });
    ASSERT_EQ(flat.size(), 12u);
    const uint32_t alpha = 127u << 24;
    EXPECT_EQ(flat[0].colour, alpha | kRed);
    EXPECT_EQ(flat[1].colour, alpha | kRed);
    EXPECT_EQ(flat[2].colour, alpha | kWhite);
    EXPECT_EQ(flat[4].colour, alpha | kWhite);
}

TEST_F(TextTest, KerningMovesTheGlyphAlsoAcrossOneWithoutAGlyph) {
    auto secondLeft = [&](const char* text) {
        const std::vector<uint32_t> codes = Codes(text);
        const auto v = DumpVertices([&] { font->DrawStringTransformed(0, 0, codes.data(), 2, 1, 0, kWhite, 1); });
        return v.size() >= 12 ? v[6].x : -1000.0f;
    };
    EXPECT_EQ(secondLeft("cb") - secondLeft("ab"), 6.0f);  // -3 x xscale 2
    EXPECT_EQ(secondLeft("a\x01" "b"), secondLeft("ab"));
    // The spaced drawer forgets the glyph before a character it cannot draw.
    auto spacedLeft = [&](const char* text) {
        const std::vector<uint32_t> codes = Codes(text);
        const auto v = DumpVertices([&] { font->DrawStringSpaced(0, 0, codes.data(), kWhite, 1, 0, 0); });
        return v.size() >= 12 ? v[6].x : -1000.0f;
    };
    EXPECT_EQ(spacedLeft("ab"), 10 - 3 - 1);
    EXPECT_EQ(spacedLeft("a\x01" "b"), 10 - 1);
}

TEST_F(TextTest, SpacedDrawingAddsTheGapAfterEverySpace) {
    const std::vector<uint32_t> text = Codes("a b c");
    const auto v = DumpVertices([&] { font->DrawStringSpaced(0, 0, text.data(), kWhite, 1, 0, 4); });
    ASSERT_EQ(v.size(), 30u);  // the spaces have glyphs of their own
    EXPECT_EQ(v[12].x, 24 - 1);
    EXPECT_EQ(v[24].x, 48 - 1);
    // Its line top: the line height below y, less the ascender offset, a pixel up.
    EXPECT_EQ(v[0].y, 15 - 1);
}

TEST_F(TextTest, GlyphsWithoutACacheSlotAreSkipped) {
    font->cache.InitCells(64, 64, 64, 12, 1);
    ASSERT_EQ(font->cache.slotCount, 1);
    delete font->pageEntry;
    font->pageEntry = nullptr;
    font->textureId = page;
    GlyphFrameCounter() += 1;
    const std::vector<uint32_t> ab = Codes("ab");
    testing::internal::CaptureStdout();
    const auto v = DumpVertices([&] { font->DrawString(0, 0, ab.data(), kWhite, 1); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v.size(), 6u);
}

TEST_F(TextTest, AFontWithoutTextureDrawsNothing) {
    delete font->pageEntry;
    font->pageEntry = nullptr;
    font->textureId = -1;
    const std::vector<uint32_t> ab = Codes("ab");
    EXPECT_TRUE(DumpVertices([&] { font->DrawString(0, 0, ab.data(), kWhite, 1); }).empty());
    EXPECT_TRUE(DumpVertices([&] { font->DrawStringSpaced(0, 0, ab.data(), kWhite, 1, 0, 0); }).empty());
}

TEST_F(TextTest, SpriteFontSpacesOnlyAdvance) {
    std::vector<TexturePageEntry> entries(2, TexturePageEntry{0, 0, 6, 9, 0, 0, 6, 9, 6, 9, page});
    CSpriteTW* sprite = CreateSprite();
    sprite->width = 6;
    sprite->height = 9;
    sprite->frameCount = 2;
    for (const TexturePageEntry& e : entries) sprite->frames.push_back(&e);
    CFontTW* spriteFont = CreateFontFromSprite(sprite, "AB", true, 1);
    const std::vector<uint32_t> text = Codes("A B");
    const auto v = DumpVertices([&] { spriteFont->DrawString(10, 0, text.data(), kWhite, 1); });
    ASSERT_EQ(v.size(), 12u);
    // A advances 7, the space 7 (as wide as the widest): B starts 14 on.
    EXPECT_EQ(v[6].x - v[0].x, 14.0f);
    const auto spaced = DumpVertices([&] { spriteFont->DrawStringSpaced(10, 0, text.data(), kWhite, 1, 1, 4); });
    ASSERT_EQ(spaced.size(), 12u);
    // Spacing after each glyph, the gap ignored.
    EXPECT_EQ(spaced[6].x - spaced[0].x, 16.0f);
    DeleteFont(spriteFont->tableIndex);
    DeleteSprite(sprite);
}

// ---- golden frames ----

class TextGoldenTest : public RenderTest {
protected:
    static constexpr int32_t kFrameWidth = 128;
    static constexpr int32_t kFrameHeight = 40;

    void SetUp() override {
        StartRenderCore(kFrameWidth, kFrameHeight, 1 << 20);
        ResetDrawColourState();
        SetTextHAlign(0);
        SetTextVAlign(0);
        SetDrawFont(-1);
    }
    void TearDown() override {
        SetDrawFont(-1);
        RenderTest::TearDown();
    }

    static twval Call(const char* name, std::vector<twval> args) {
        return InvokeFunction(kUndefined, CurrentThread().globalObject->GetPropertyByName(name),
                              static_cast<int32_t>(args.size()), args.data());
    }

    std::vector<uint8_t> Frame(const std::function<void()>& draw) {
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kFrameWidth, kFrameHeight);
        ClearTargets(0xFF402010, 1.0f, 0, 7);
        SetViewArea(0, 0, kFrameWidth, kFrameHeight, 0);
        draw();
        FlushBatch(true);
        std::vector<uint8_t> pixels(size_t(kFrameWidth) * kFrameHeight * 4, 0);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kFrameWidth, kFrameHeight);
        return pixels;
    }

    void Check(const char* name, const std::vector<uint8_t>& pixels) {
        // Some text must have been drawn at all.
        bool drawn = false;
        for (size_t i = 0; i < pixels.size(); i += 4) drawn = drawn || pixels[i] > 0x80;
        EXPECT_TRUE(drawn) << name;
        CheckGoldenPng(name, std::string(FONT_GOLDEN_DIR) + "/" + name + ".png", pixels, kFrameWidth, kFrameHeight);
    }
};

TEST_F(TextGoldenTest, BuiltinFont) {
    Check("builtin", Frame([&] {
              Call("draw_text", {BoxInt32(2), BoxInt32(2), BoxStdString(std::string("Hello, Korvel!"))});
              Call("draw_text_colour", {BoxInt32(2), BoxInt32(18), BoxStdString(std::string("{fonts} 0123")),
                                        BoxInt32(0x0000FF), BoxInt32(0xFF0000), BoxInt32(0xFF0000),
                                        BoxInt32(0x0000FF), BoxDouble(1)});
          }));
}

TEST_F(TextGoldenTest, ToolBuiltPageFont) {
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(FONTS_GAME);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    UploadFontTextures();
    const twval font = CurrentThread().globalObject->GetPropertyByName("fnt_page");
    Call("draw_set_font", {font});
    Check("page_font", Frame([&] {
              Call("draw_text", {BoxInt32(4), BoxInt32(4), BoxStdString(std::string("AB VA"))});
              Call("draw_text_transformed", {BoxInt32(60), BoxInt32(4), BoxStdString(std::string("AVB")),
                                             BoxInt32(2), BoxInt32(2), BoxInt32(0)});
          }));
}

// Starting a room uploads the game file's font pages with the sprite and tileset textures: the
// page font then draws as when its pages were uploaded by hand.
TEST_F(TextGoldenTest, ARoomStartUploadsFontPages) {
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(FONTS_GAME);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    StartRoomViews(new CRoomTW);
    const twval font = CurrentThread().globalObject->GetPropertyByName("fnt_page");
    Call("draw_set_font", {font});
    Check("page_font", Frame([&] {
              Call("draw_text", {BoxInt32(4), BoxInt32(4), BoxStdString(std::string("AB VA"))});
              Call("draw_text_transformed", {BoxInt32(60), BoxInt32(4), BoxStdString(std::string("AVB")),
                                             BoxInt32(2), BoxInt32(2), BoxInt32(0)});
          }));
}

TEST_F(TextGoldenTest, AddedFromAFile) {
    const std::string saved = LoadSave::AssetsDirectory;
    LoadSave::AssetsDirectory = std::filesystem::path(DEJAVU_SANS).parent_path().string() + "/";
    const twval font = Call("font_add", {BoxStdString(std::string("DejaVuSans.ttf")), BoxDouble(12), kFalse, kFalse,
                                         BoxInt32(32), BoxInt32(127)});
    LoadSave::AssetsDirectory = saved;
    ASSERT_TRUE(ValueToFont(font)->valid);
    Call("draw_set_font", {font});
    GlyphFrameCounter() += 1;
    Check("added_font", Frame([&] {
              Call("draw_text", {BoxInt32(2), BoxInt32(2), BoxStdString(std::string("Typeset: AV, To."))});
              Call("draw_text_ext", {BoxInt32(2), BoxInt32(20), BoxStdString(std::string("wrapped words")),
                                     BoxInt32(-1), BoxInt32(60)});
          }));
    Call("font_delete", {font});
}

}  // namespace
}  // namespace twtest

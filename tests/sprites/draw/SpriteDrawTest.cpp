// Sprite drawing, read back as the exact vertices each operation writes into the pending batch.
// Sprites are made here: four 30 × 20 frames side by side on a 256 × 256 page, so a frame can be
// told by its texture coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FakeRoom.h"
#include "RenderFixture.h"
#include "VertexDump.h"
#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/Quads.h"
#include "images/TexturePageEntry.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "sprites/SpriteDraw.h"

namespace twtest {

namespace {

using namespace tw;

// The six vertices of an axis-aligned quad as the emitters write them.
std::vector<DumpedVertex> Quad(float l, float t, float r, float b, float u0, float v0, float u1, float v1,
                               uint32_t colour, float z = 0) {
    return {{l, t, z, u0, v0, colour}, {r, t, z, u1, v0, colour}, {r, b, z, u1, v1, colour},
            {r, b, z, u1, v1, colour}, {l, b, z, u0, v1, colour}, {l, t, z, u0, v0, colour}};
}

class SpriteDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ResetDrawColourState();
        SetCornerIdFlag(false);
        SetDrawDepth(0);
        page = MakeTexture(256, 256, std::vector<uint32_t>(256 * 256, 0xFFFFFFFF));
        for (int16_t i = 0; i < 4; ++i)
            entries[i] = TexturePageEntry{int16_t(10 + 32 * i), 10, 30, 20, 0, 0, 30, 20, 30, 20, page};
        sprite.reset(new CSpriteTW);
        sprite->name = "spr_strip";
        sprite->width = 30;
        sprite->height = 20;
        sprite->frameCount = 4;
        for (const TexturePageEntry& e : entries) sprite->frames.push_back(&e);
    }
    void TearDown() override {
        sprite.reset();
        ResetDrawColourState();
        SetDrawDepth(0);
        RenderTest::TearDown();
    }

    // The u of frame i's left edge.
    static float FrameU(int i) { return (10 + 32 * i + 0.5f) / 256; }

    // Everything an operation prints to standard output while it draws.
    template <class F>
    std::string Printed(F&& draw) {
        testing::internal::CaptureStdout();
        draw();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    int32_t page = -1;
    TexturePageEntry entries[4];
    std::unique_ptr<CSpriteTW> sprite;
};

TEST_F(SpriteDrawTest, APageRectangleIsSampledHalfATexelInside) {
    const float u0 = 10.5f / 256, u1 = 39.5f / 256, v0 = 10.5f / 256, v1 = 29.5f / 256;
    SetDrawAlpha(0.5);
    EXPECT_EQ(DumpVertices([&] { sprite->DrawSimple(100, 50, 0); }),
              Quad(100, 50, 130, 70, u0, v0, u1, v1, 0x7FFFFFFFu));
    SetDrawDepth(-30);
    EXPECT_EQ(DumpVertices([&] { sprite->Draw(0, 100, 50, 1, 1, 0, 0x0000FF, 1.0f); }),
              Quad(100, 50, 130, 70, u0, v0, u1, v1, 0xFF0000FFu, -30));
}

TEST_F(SpriteDrawTest, TrimAndOriginScaleWithTheSprite) {
    // A frame trimmed 2 pixels on the left: the stored pixels start 2 frame pixels in.
    entries[0] = TexturePageEntry{10, 10, 28, 20, 2, 0, 28, 20, 30, 20, page};
    auto v = DumpVertices([&] { sprite->Draw(0, 100, 50, 2, 1, 0, 0xFFFFFF, 1.0f); });
    EXPECT_EQ(v, Quad(104, 50, 160, 70, 10.5f / 256, 10.5f / 256, 37.5f / 256, 29.5f / 256, 0xFFFFFFFFu));
    // The origin is subtracted before scaling; DrawSimple keeps the page size and ignores scale.
    sprite->xOrigin = 15;
    sprite->yOrigin = 10;
    v = DumpVertices([&] { sprite->Draw(0, 100, 50, 2, 3, 0, 0xFFFFFF, 1.0f); });
    EXPECT_EQ(v[0].x, 100 + (2 - 15) * 2);
    EXPECT_EQ(v[0].y, 50 - 10 * 3);
    v = DumpVertices([&] { sprite->DrawSimple(100, 50, 0); });
    EXPECT_EQ(v, Quad(87, 40, 115, 60, 10.5f / 256, 10.5f / 256, 37.5f / 256, 29.5f / 256, 0xFFFFFFFFu));
}

TEST_F(SpriteDrawTest, TurnedDrawsMatchThePageEntryEmitter) {
    sprite->xOrigin = 15;
    sprite->yOrigin = 10;
    const float radians = 33.0f * 0.0174532924f;
    auto expected = DumpVertices(
        [&] { DrawPageEntryExt(&entries[2], 15, 10, 70, 40, 1.5f, -2, radians, 0x123456, 0x123456, 0x123456,
                               0x123456, 0.25); });
    EXPECT_EQ(DumpVertices([&] { sprite->Draw(2, 70, 40, 1.5f, -2, 33, 0x123456, 0.25f); }), expected);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected[0].colour, 0x3F123456u);
    // Four corner colours go to the emitter as they are given.
    expected = DumpVertices([&] { DrawPageEntryExt(&entries[1], 15, 10, 0, 0, 1, 1, radians, 1, 2, 3, 4, 1.0); });
    EXPECT_EQ(DumpVertices([&] { sprite->DrawBitmapFrame(1, 0, 0, 1, 1, 33, 1, 2, 3, 4, 1.0f); }), expected);
}

TEST_F(SpriteDrawTest, SubImagesSelectFramesByTheirOwnRule) {
    const float big = 1e30f, nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float subImage;
        int frame;  // through Draw: floor, then wrap
    } cases[] = {{0, 0}, {0.99f, 0}, {3.5f, 3}, {4, 0}, {9, 1}, {-1, 3}, {-0.5f, 3}, {-4.25f, 3},
                 {-5, 3}, {nan, 0}, {big, 3 /* 2147483647 mod 4 */}, {-big, 0}};
    for (const Case& c : cases) {
        auto v = DumpVertices([&] { sprite->Draw(c.subImage, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f); });
        ASSERT_EQ(v.size(), 6u) << c.subImage;
        EXPECT_EQ(v[0].u, FrameU(c.frame)) << c.subImage;
    }
    // The integer operations wrap the number as it is.
    struct IntCase {
        int32_t subImage;
        int frame;
    } intCases[] = {{-1, 3}, {6, 2}, {-2147483647 - 1, 0}, {2147483647, 3}};
    for (const IntCase& c : intCases) {
        auto v = DumpVertices([&] { sprite->DrawSimple(0, 0, c.subImage); });
        ASSERT_EQ(v.size(), 6u) << c.subImage;
        EXPECT_EQ(v[0].u, FrameU(c.frame)) << c.subImage;
        v = DumpVertices([&] { sprite->DrawPart(c.subImage, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1.0f); });
        EXPECT_EQ(v[0].u, FrameU(c.frame)) << c.subImage;
    }
}

TEST_F(SpriteDrawTest, PartsAreMeasuredOnThePageRectangle) {
    // Trim is not applied: the part starts at the page rectangle's corner plus (left, top).
    entries[1] = TexturePageEntry{42, 10, 28, 20, 2, 0, 28, 20, 30, 20, page};
    auto v = DumpVertices([&] { sprite->DrawPart(1, 4, 2, 10, 6, 20, 30, 2, 0.5f, 0x00FF00, 0.5f); });
    EXPECT_EQ(v, Quad(20, 30, 40, 33, (42 + 4 + 0.5f) / 256, (10 + 2 + 0.5f) / 256, (42 + 4 + 10 - 0.5f) / 256,
                      (10 + 2 + 6 - 0.5f) / 256, 0x7F00FF00u));
}

TEST_F(SpriteDrawTest, GeneralPartsAreClippedToTheStoredPixels) {
    entries[3] = TexturePageEntry{106, 10, 24, 16, 3, 2, 24, 16, 30, 20, page};
    const float radians = -20.0f * 0.0174532924f;
    auto expected = DumpVertices(
        [&] { DrawTextureGeneral(&entries[3], 0, 0, 30, 20, 50, 60, 2, 2, radians, 1, 2, 3, 4, 1.0); });
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(DumpVertices([&] { sprite->DrawGeneral(3, 0, 0, 30, 20, 50, 60, 2, 2, -20, 1, 2, 3, 4, 1.0f); }),
              expected);
    // Unturned, the part left of the stored pixels is cut: the quad starts 3 frame pixels in.
    auto v = DumpVertices([&] { sprite->DrawGeneral(3, 0, 0, 30, 20, 50, 60, 2, 2, 0, 1, 2, 3, 4, 1.0f); });
    EXPECT_EQ(v[0].x, 56);
    EXPECT_EQ(v[0].y, 64);
    EXPECT_EQ(v[2].x, 56 + 24 * 2);
}

TEST_F(SpriteDrawTest, FourCornerPointsTakeTheWholePageRectangle) {
    auto expected = DumpVertices([&] { DrawPageEntryPos(&entries[2], 0, 0, 40, 5, 35, 30, -5, 25, 0xFF, 1.0); });
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(DumpVertices([&] { sprite->DrawPos(-2, 0, 0, 40, 5, 35, 30, -5, 25, 0xFF, 1.0f); }), expected);
}

TEST_F(SpriteDrawTest, StretchingScalesToTheSize) {
    auto plain = DumpVertices([&] { sprite->Draw(1, 10, 10, 1, 1, 0, 0xFF00FF, 0.5f); });
    EXPECT_EQ(DumpVertices([&] { sprite->DrawStretched(1, 10, 10, 30, 20, 0xFF00FF, 0.5f); }), plain);
    auto v = DumpVertices([&] { sprite->DrawStretched(1, 10, 10, 60, 5, 0xFF00FF, 0.5f); });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[2].x, 70);
    EXPECT_EQ(v[2].y, 15);
    for (float size : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_TRUE(DumpVertices([&] { sprite->DrawStretched(1, 10, 10, size, 20, 0, 1.0f); }).empty()) << size;
}

TEST_F(SpriteDrawTest, TilingCoversTheVisibleRectangle) {
    FakeRoom room;
    room.Install();
    room.visible[0] = 0, room.visible[1] = 0, room.visible[2] = 640, room.visible[3] = 480;
    // A 32-pixel step from x 10: the first column starts one step left of the visible area.
    entries[0] = TexturePageEntry{10, 10, 28, 18, 2, 1, 28, 18, 32, 20, page};
    auto v = DumpVertices([&] { sprite->DrawTiled(0, 10, 7, 1, 1, true, false, 0x0000FF, 1.0f); });
    ASSERT_EQ(v.size(), 23u * 6);
    const float u0 = 10.5f / 256, v0 = 10.5f / 256, u1 = 37.5f / 256, v1 = 27.5f / 256;
    EXPECT_EQ(std::vector<DumpedVertex>(v.begin(), v.begin() + 6), Quad(-20, 8, 8, 26, u0, v0, u1, v1, 0xFF0000FFu));
    EXPECT_EQ(v[22 * 6].x, -22 + 22 * 32 + 2);
    // Down as well: rows top to bottom, each left to right; 20-pixel rows from y 7 start at -13.
    v = DumpVertices([&] { sprite->DrawTiled(0, 10, 7, 1, 1, true, true, 0x0000FF, 1.0f); });
    ASSERT_EQ(v.size(), 23u * 27 * 6);
    EXPECT_EQ(v[6].y, v[0].y);
    EXPECT_EQ(v[0].y, -13 + 1);
    EXPECT_EQ(v[23 * 6].y, -13 + 1 + 20);
    // The same area given by the caller draws the same tiles.
    EXPECT_EQ(DumpVertices([&] { sprite->DrawTiled(0, 10, 7, 1, 1, true, true, 0, 0, 640, 480, 0x0000FF, 1.0f); }),
              v);
    // Without a current room there is nothing to cover.
    room.present = false;
    EXPECT_TRUE(DumpVertices([&] { sprite->DrawTiled(0, 10, 7, 1, 1, true, true, 0, 1.0f); }).empty());
}

TEST_F(SpriteDrawTest, TilingSurvivesDegenerateSteps) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float scale : {0.0f, nan, inf, -inf})
        EXPECT_TRUE(DumpVertices([&] { sprite->DrawTiled(0, 0, 0, scale, 1, true, true, 0, 0, 64, 64, 0, 1.0f); })
                        .empty())
            << scale;
    for (float x : {nan, inf, -inf})
        EXPECT_TRUE(DumpVertices([&] { sprite->DrawTiled(0, x, 0, 1, 1, true, true, 0, 0, 64, 64, 0, 1.0f); })
                        .empty())
            << x;
    // A tiny step over a huge area stops at the tiling bound.
    uint64_t draws = GetRenderStats().draws;
    sprite->DrawTiled(0, 0, 0, 1e-6f, 1, true, false, 0, 0, 1e9f, 10, 0, 1.0f);
    FlushBatch(false);
    EXPECT_GT(GetRenderStats().draws - draws, 0u);
    EXPECT_LT(GetRenderStats().draws - draws, 64u);
}

TEST_F(SpriteDrawTest, AMissingEntryIsReportedWhereTheOperationReportsIt) {
    sprite->frames[1] = nullptr;
    struct Case {
        const char* what;
        std::function<void()> draw;
        bool reports;
    } cases[] = {
        {"Draw", [&] { sprite->Draw(1, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f); }, true},
        {"DrawBitmapFrame", [&] { sprite->DrawBitmapFrame(5, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0f); }, true},
        {"DrawPos", [&] { sprite->DrawPos(1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1.0f); }, true},
        {"DrawGeneral", [&] { sprite->DrawGeneral(1, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0f); }, true},
        {"DrawStretched", [&] { sprite->DrawStretched(1, 0, 0, 30, 20, 0, 1.0f); }, true},
        {"DrawSimple", [&] { sprite->DrawSimple(0, 0, 1); }, false},
        {"DrawPart", [&] { sprite->DrawPart(1, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1.0f); }, false},
        {"DrawTiled", [&] { sprite->DrawTiled(1, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0, 1.0f); }, false},
    };
    for (const Case& c : cases) {
        std::vector<DumpedVertex> v;
        const std::string out = Printed([&] { v = DumpVertices(c.draw); });
        EXPECT_TRUE(v.empty()) << c.what;
        EXPECT_EQ(out, c.reports ? "Error attempting to draw sprite spr_strip\n" : "") << c.what;
    }
    // A page that is not in the texture table is missing too.
    entries[2].texture = 123456;
    EXPECT_EQ(Printed([&] { sprite->Draw(2, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f); }),
              "Error attempting to draw sprite spr_strip\n");
    // So is a frame past the end of a list shorter than the frame count.
    sprite->frames.resize(3);
    EXPECT_EQ(Printed([&] { sprite->Draw(3, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f); }),
              "Error attempting to draw sprite spr_strip\n");
    EXPECT_TRUE(DumpVertices([&] { sprite->DrawSimple(0, 0, 3); }).empty());
}

TEST_F(SpriteDrawTest, OnlyBitmapSpritesWithFramesDrawHere) {
    auto all = [&] {
        return DumpVertices([&] {
            sprite->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
            sprite->DrawSimple(0, 0, 0);
            sprite->DrawPart(0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1.0f);
            sprite->DrawGeneral(0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0f);
            sprite->DrawPos(0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1.0f);
            sprite->DrawStretched(0, 0, 0, 8, 8, 0, 1.0f);
            sprite->DrawTiled(0, 0, 0, 1, 1, false, false, 0, 0, 64, 64, 0, 1.0f);
        });
    };
    EXPECT_EQ(all().size(), 7u * 6);
    // Vector and skeleton sprites go to their own drawers, which draw nothing yet; other kinds never draw.
    for (int32_t kind : {int32_t(kSpriteVector), int32_t(kSpriteSkeleton), 3, -1}) {
        sprite->kind = kind;
        EXPECT_TRUE(DumpVertices([&] { sprite->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f); }).empty()) << kind;
        EXPECT_TRUE(DumpVertices([&] { sprite->DrawStretched(0, 0, 0, 8, 8, 0, 1.0f); }).empty()) << kind;
    }
    sprite->kind = kSpriteBitmap;
    // A sprite whose frames are all gone draws nothing and reports nothing.
    sprite->frameCount = 0;
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(all().empty()); }), "");
}

TEST_F(SpriteDrawTest, EnabledNineSlicesGoToTheNineSliceDrawer) {
    std::unique_ptr<CNineSliceData> nineSlice(new CNineSliceData);
    nineSlice->left = nineSlice->top = nineSlice->right = nineSlice->bottom = 4;
    sprite->nineSlice = nineSlice.get();
    auto laidOut = [&] {
        return DumpVertices([&] {
            sprite->Draw(0, 0, 0, 2, 2, 0, 0xFFFFFF, 1.0f);
            sprite->DrawSimple(0, 0, 0);
            sprite->DrawStretched(0, 0, 0, 90, 40, 0xFFFFFF, 1.0f);
        });
    };
    // Settings that are off leave the sprite a plain bitmap.
    EXPECT_EQ(laidOut().size(), 3u * 6);
    // On, those three are laid out by the nine-slice drawer (all stretched: 54 vertices each); the
    // others draw the frame as it is.
    nineSlice->enabled = true;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(laidOut().size(), 3u * 54); }), "");
    EXPECT_EQ(DumpVertices([&] {
                  sprite->DrawPart(0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1.0f);
                  sprite->DrawGeneral(0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0f);
                  sprite->DrawPos(0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1.0f);
                  sprite->DrawTiled(0, 0, 0, 1, 1, false, false, 0, 0, 64, 64, 0, 1.0f);
              }).size(),
              4u * 6);
    sprite->nineSlice = nullptr;
}

TEST_F(SpriteDrawTest, ASpriteWithItsOwnSequenceSkipsNegativeFrames) {
    sprite->sequenceOffset = 1024;
    EXPECT_TRUE(DumpVertices([&] {
                    sprite->DrawPos(-1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1.0f);
                    sprite->DrawGeneral(-1, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0f);
                    sprite->DrawStretched(-1, 0, 0, 8, 8, 0, 1.0f);
                }).empty());
    EXPECT_EQ(DumpVertices([&] { sprite->DrawStretched(0, 0, 0, 8, 8, 0, 1.0f); }).size(), 6u);
}

TEST_F(SpriteDrawTest, FramesWithoutPageEntriesDrawTheirOwnTextures) {
    const int32_t a = MakeTexture(8, 4, std::vector<uint32_t>(32, 0xFF00FF00));
    const int32_t b = MakeTexture(16, 8, std::vector<uint32_t>(128, 0xFFFF0000));
    std::unique_ptr<CSpriteTW> ownSprite(new CSpriteTW);
    CSpriteTW& own = *ownSprite;
    own.name = "spr_own";
    own.width = 16;
    own.height = 8;
    own.frameCount = 2;
    own.ownTextures = {a, b};
    Texture* tb = FindTexture(b);
    auto expected = DumpVertices([&] { DrawTextureExt(tb, 0, 0, 5, 6, 2, 2, 0, 7, 7, 7, 7, 1.0); });
    EXPECT_EQ(DumpVertices([&] { own.Draw(-1, 5, 6, 2, 2, 0, 7, 1.0f); }), expected);
    auto v = DumpVertices([&] { own.DrawPart(2, 1, 1, 2, 2, 0, 0, 1, 1, 0xFFFFFF, 1.0f); });
    EXPECT_EQ(v, Quad(0, 0, 2, 2, 1.5f / 8, 1.5f / 4, 2.5f / 8, 2.5f / 4, 0xFFFFFFFFu));
    // DrawSimple needs page entries; a frame beyond the textures is missing.
    EXPECT_TRUE(DumpVertices([&] { own.DrawSimple(0, 0, 0); }).empty());
    own.frameCount = 3;
    EXPECT_EQ(Printed([&] { own.Draw(2, 0, 0, 1, 1, 0, 0, 1.0f); }), "Error attempting to draw sprite spr_own\n");
}

}  // namespace
}  // namespace twtest

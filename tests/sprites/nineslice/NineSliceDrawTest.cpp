// Nine-slice drawing read back as the vertices it writes into the pending batch. The sprite is made
// here: two 32 × 32 frames at (16, 8) and (16, 40) of a 64 × 64 page, insets 10 on every side, so
// a texture coordinate times 64 is a page pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "RenderFixture.h"
#include "VertexDump.h"
#include "render/Batch.h"
#include "render/DrawColour.h"
#include "images/TexturePageEntry.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "sprites/NineSliceDraw.h"
#include "sprites/SpriteDraw.h"

namespace twtest {
namespace {

using namespace tw;

// The grid lines of an all-stretch draw: cell (i, j) starts at vertex (3j + i) × 6 with its
// top-left corner, and its top-right corner follows.
struct Grid {
    float x[4], y[4], u[4], v[4];
};

Grid GridOf(const std::vector<DumpedVertex>& d) {
    Grid g{};
    for (int i = 0; i < 3; ++i) {
        g.x[i] = d[size_t(i) * 6].x;
        g.u[i] = d[size_t(i) * 6].u * 64;
        g.y[i] = d[size_t(i) * 3 * 6].y;
        g.v[i] = d[size_t(i) * 3 * 6].v * 64;
    }
    g.x[3] = d[2 * 6 + 1].x;
    g.u[3] = d[2 * 6 + 1].u * 64;
    g.y[3] = d[6 * 6 + 2].y;
    g.v[3] = d[6 * 6 + 2].v * 64;
    return g;
}

// A quad of the cache as (left, right, u at left, u at right) in pixels, from its top-left and
// top-right vertices.
struct Across {
    float left, right, uLeft, uRight;
};
Across QuadAcross(const std::vector<DumpedVertex>& d, size_t quad) {
    return {d[quad * 6].x, d[quad * 6 + 1].x, d[quad * 6].u * 64, d[quad * 6 + 1].u * 64};
}

class NineSliceDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ResetDrawColourState();
        SetCornerIdFlag(false);
        SetDrawDepth(0);
        page = MakeTexture(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFF));
        entries[0] = TexturePageEntry{16, 8, 32, 32, 0, 0, 32, 32, 32, 32, page};
        entries[1] = TexturePageEntry{16, 40, 32, 32, 0, 0, 32, 32, 32, 32, page};
        sprite.reset(new CSpriteTW);
        sprite->name = "spr_panel";
        sprite->width = sprite->height = 32;
        sprite->frameCount = 2;
        for (const TexturePageEntry& e : entries) sprite->frames.push_back(&e);
        nineSlice.reset(new CNineSliceData);
        nineSlice->left = nineSlice->top = nineSlice->right = nineSlice->bottom = 10;
        nineSlice->enabled = true;
        sprite->nineSlice = nineSlice.get();
    }
    void TearDown() override {
        sprite->nineSlice = nullptr;
        sprite.reset();
        nineSlice.reset();
        ResetDrawColourState();
        RenderTest::TearDown();
    }

    std::vector<DumpedVertex> Draw(float x, float y, float w, float h, float angle = 0, int32_t frame = 0) {
        return DumpVertices([&] { DrawNineSlice(sprite.get(), x, y, w, h, angle, 0xFFFFFF, 1.0f, frame); });
    }

    int32_t page = -1;
    TexturePageEntry entries[2];
    std::unique_ptr<CSpriteTW> sprite;
    std::unique_ptr<CNineSliceData> nineSlice;
};

TEST_F(NineSliceDrawTest, StretchedCellsKeepTheCornersAndCutNarrowTargets) {
    struct Case {
        float w, h;
        Grid expected;  // x and y in target pixels, u and v in page pixels
    };
    const Case cases[] = {
        // The edges and the centre take the rest.
        {100, 50, {{0, 10, 90, 100}, {0, 10, 40, 50}, {16, 26, 38, 48}, {8, 18, 30, 40}}},
        // Narrower than both insets: the left slice whole, the right one its first 5 pixels.
        {15, 50, {{0, 10, 10, 15}, {0, 10, 40, 50}, {16, 26, 38, 43}, {8, 18, 30, 40}}},
        // Narrower than the left inset: only its first 6 pixels, every other column empty.
        {6, 50, {{0, 6, 6, 6}, {0, 10, 40, 50}, {16, 22, 34, 34}, {8, 18, 30, 40}}},
        // At its own size the frame maps onto itself.
        {32, 32, {{0, 10, 22, 32}, {0, 10, 22, 32}, {16, 26, 38, 48}, {8, 18, 30, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const std::vector<DumpedVertex> d = Draw(0, 0, c.w, c.h);
        // Nine cells of two triangles each, empty ones included.
        ASSERT_EQ(d.size(), 54u);
        const Grid g = GridOf(d);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(g.x[i], c.expected.x[i]) << "column " << i;
            EXPECT_FLOAT_EQ(g.y[i], c.expected.y[i]) << "row " << i;
            EXPECT_FLOAT_EQ(g.u[i], c.expected.u[i]) << "u " << i;
            EXPECT_FLOAT_EQ(g.v[i], c.expected.v[i]) << "v " << i;
        }
        for (const DumpedVertex& v : d) EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    }
}

TEST_F(NineSliceDrawTest, ANegativeWidthMirrorsAboutTheScaledOriginAndTurnsTheTriangles) {
    sprite->xOrigin = sprite->yOrigin = 16;
    // Scaled origin (-50, 25): the frame runs from x 250 leftwards to 150 and from y 75 to 125.
    const std::vector<DumpedVertex> d = Draw(200, 100, -100, 50);
    ASSERT_EQ(d.size(), 54u);
    // The first cell as bottom-left, top-right, top-left, then bottom-right, top-right, bottom-left.
    const float expected[6][2] = {{250, 85}, {240, 75}, {250, 75}, {240, 85}, {240, 75}, {250, 85}};
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(d[size_t(n)].x, expected[n][0]) << n;
        EXPECT_EQ(d[size_t(n)].y, expected[n][1]) << n;
    }
    // The last cell's bottom-right corner.
    EXPECT_EQ(d[51].x, 150.0f);
    EXPECT_EQ(d[51].y, 125.0f);
    // Unmirrored, the same cell keeps the usual order and lies right of the origin.
    const std::vector<DumpedVertex> plain = Draw(200, 100, 100, 50);
    EXPECT_EQ(plain[0].x, 150.0f);
    EXPECT_EQ(plain[0].y, 75.0f);
    EXPECT_EQ(plain[1].x, 160.0f);
}

TEST_F(NineSliceDrawTest, TileModesOfTheCentre) {
    // A 50 × 32 target leaves a 30-pixel centre for the 12 source pixels, one tile high. Eight
    // stretched cells and the centre's tiles, row by row: the centre's tiles are quads 4 onward.
    struct Case {
        int32_t mode;
        size_t quads;
        std::vector<Across> centre;
    };
    const Case cases[] = {
        {kNineSliceRepeat, 11, {{10, 22, 26, 38}, {22, 34, 26, 38}, {34, 40, 26, 32}}},
        {kNineSliceMirror, 11, {{10, 22, 26, 38}, {22, 34, 38, 26}, {34, 40, 26, 32}}},
        {kNineSliceBlank, 9, {{10, 22, 26, 38}}},
        {kNineSliceHide, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        nineSlice->tileModes[kNineSliceCentre] = c.mode;
        nineSlice->cacheStale = true;
        const std::vector<DumpedVertex> d = Draw(0, 0, 50, 32);
        ASSERT_EQ(d.size(), c.quads * 6);
        for (size_t i = 0; i < c.centre.size(); ++i) {
            const Across a = QuadAcross(d, 4 + i);
            EXPECT_FLOAT_EQ(a.left, c.centre[i].left) << "tile " << i;
            EXPECT_FLOAT_EQ(a.right, c.centre[i].right) << "tile " << i;
            EXPECT_FLOAT_EQ(a.uLeft, c.centre[i].uLeft) << "tile " << i;
            EXPECT_FLOAT_EQ(a.uRight, c.centre[i].uRight) << "tile " << i;
        }
        // The right edge follows the centre.
        if (c.mode != kNineSliceHide) {
            EXPECT_FLOAT_EQ(QuadAcross(d, 4 + c.centre.size()).left, 40);
        }
    }
}

TEST_F(NineSliceDrawTest, TheCacheIsReusedUntilTheSizeFrameOrModesChange) {
    nineSlice->tileModes[kNineSliceTop] = kNineSliceRepeat;
    const size_t drawn = Draw(0, 0, 64, 64).size();
    ASSERT_EQ(drawn, size_t(nineSlice->vertexCount));
    // A mark in the cache shows whether the next draw built it again.
    auto marked = [&] {
        nineSlice->positions[0] = 777;
        return Draw(0, 0, 64, 64)[0].x == 777;
    };
    EXPECT_TRUE(marked());
    EXPECT_TRUE(Draw(5, 5, 64, 64)[0].x == 782) << "moving the draw keeps the cache";
    nineSlice->enabled = false;
    nineSlice->enabled = true;
    EXPECT_TRUE(marked()) << "toggling enabled keeps the cache";
    nineSlice->positions[0] = 777;
    EXPECT_NE(Draw(0, 0, 65, 64)[0].x, 777) << "another size rebuilds";
    nineSlice->positions[0] = 777;
    EXPECT_NE(DumpVertices([&] { DrawNineSlice(sprite.get(), 0, 0, 65, 64, 0, 0xFFFFFF, 1, 3); })[0].x, 777)
        << "another frame rebuilds";
    EXPECT_EQ(nineSlice->cachedFrame, 1);
    nineSlice->positions[0] = 777;
    nineSlice->tileModes[kNineSliceTop] = kNineSliceMirror;
    nineSlice->cacheStale = true;
    EXPECT_NE(DumpVertices([&] { DrawNineSlice(sprite.get(), 0, 0, 65, 64, 0, 0xFFFFFF, 1, 1); })[0].x, 777)
        << "a new tile mode rebuilds";
}

TEST_F(NineSliceDrawTest, ACacheBuiltBeforeItsTextureArrivesIsBuiltAgain) {
    const int32_t late = NextDynamicTextureId();
    entries[0].texture = entries[1].texture = late;
    nineSlice->tileModes[kNineSliceCentre] = kNineSliceRepeat;
    EXPECT_TRUE(Draw(0, 0, 50, 32).empty());
    EXPECT_TRUE(nineSlice->cacheStale);
    std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFF);
    ASSERT_EQ(CreateTextureFromData(late, 64, 64, pixels.data(), int64_t(pixels.size()) * 4, kTextureFormatRGBA8),
              late);
    UploadTextureImage(late, false);
    EXPECT_EQ(Draw(0, 0, 50, 32).size(), 11u * 6);
}

TEST_F(NineSliceDrawTest, HugeAndUndefinedTargetsStayBounded) {
    nineSlice->tileModes[kNineSliceCentre] = kNineSliceRepeat;
    nineSlice->tileModes[kNineSliceTop] = kNineSliceMirror;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float sizes[][2] = {{1e9f, 32}, {1e9f, 1e9f}, {inf, inf}, {nan, 50}, {-1e9f, 1e9f}, {0, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        BuildNineSliceMesh(size[0], size[1], 0, sprite.get());
        EXPECT_LE(nineSlice->vertexCount, kMaxNineSliceMeshVertices);
        EXPECT_EQ(nineSlice->vertexCount % 6, 0);
        EXPECT_LE(nineSlice->vertexCapacity, 2 * kMaxNineSliceMeshVertices);
    }
    BuildNineSliceMesh(1e9f, 32, 0, sprite.get());
    EXPECT_GT(nineSlice->vertexCount, kMaxNineSliceMeshVertices - 6);
}

TEST_F(NineSliceDrawTest, LargeCachesGoOutInBatchSizedAllocations) {
    nineSlice->tileModes[kNineSliceCentre] = kNineSliceRepeat;
    nineSlice->BeginGeometry(10, 10, sprite->tableIndex, 0);
    for (int32_t i = 0; i < 30000 * 3; ++i) nineSlice->AddVertex(float(i % 7), 0, 0, 0);
    ASSERT_EQ(GetPendingBatch()->vertexCount, 0u);
    const std::vector<DumpedVertex> d =
        DumpVertices([&] { DrawNineSliceMesh(0, 0, 0, 0xFFFFFF, 1, sprite.get()); });
    // 21845 triangles filled one batch; the 8155 left make the pending one.
    EXPECT_EQ(GetPendingBatch()->vertexCount, 8155u * 3);
    ASSERT_EQ(d.size(), 8155u * 3);
    EXPECT_EQ(d[0].x, float((21845 * 3) % 7));
}

TEST_F(NineSliceDrawTest, SpriteDrawsEnterTheNineSliceLayout) {
    // Sub-image -0.5 truncates to frame 0 here (the plain bitmap route would floor it to -1).
    std::vector<DumpedVertex> d = DumpVertices([&] { sprite->Draw(-0.5f, 0, 0, 2, 1, 0, 0x0000FF, 0.5f); });
    ASSERT_EQ(d.size(), 54u);
    EXPECT_FLOAT_EQ(GridOf(d).x[3], 64);
    EXPECT_FLOAT_EQ(GridOf(d).v[0], 8);
    EXPECT_EQ(d[0].colour, 0x7F0000FFu);
    // DrawSimple: the sprite's size, white, the draw alpha.
    SetDrawAlpha(0.5);
    d = DumpVertices([&] { sprite->DrawSimple(0, 0, 1); });
    ASSERT_EQ(d.size(), 54u);
    EXPECT_FLOAT_EQ(GridOf(d).x[3], 32);
    EXPECT_FLOAT_EQ(GridOf(d).v[0], 40);
    EXPECT_EQ(d[0].colour, 0x7FFFFFFFu);
    // DrawStretched: the size given.
    d = DumpVertices([&] { sprite->DrawStretched(0, 0, 0, 90, 40, 0xFFFFFF, 1.0f); });
    ASSERT_EQ(d.size(), 54u);
    EXPECT_FLOAT_EQ(GridOf(d).x[3], 90);
    EXPECT_FLOAT_EQ(GridOf(d).y[3], 40);
}

}  // namespace
}  // namespace twtest

// Drawing vector sprites: the vertices each draw writes into the batch, read back exactly, and
// clipping layers drawn headless and read back as pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "Png.h"
#include "RenderFixture.h"
#include "VectorBlock.h"
#include "VertexDump.h"
#include "render/Batch.h"
#include "render/DrawSwitches.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"

namespace twtest {

namespace {

using namespace tw;

// Alpha sits in the top byte and red in the lowest, so this is red 0x10, green 0x20, blue 0x40. No
// test here draws in this colour, so a pixel that still holds it was left untouched.
constexpr uint32_t kBackground = 0xFF402010;

// Load builds a sprite from a description, then Draw returns the vertices it writes or Frame
// returns the pixels it leaves. Draw switches and draw depth outlive a test, so both ends of the
// fixture put them back.
class VectorDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ResetDrawSwitches();
        SetViewArea(0, 0, kWidth, kHeight, 0);
    }
    void TearDown() override {
        // GoogleTest destroys fixture members only after TearDown, so without this the sprite
        // would still exist when the base class takes its set-up down.
        sprite.reset();
        ResetDrawSwitches();
        SetDrawDepth(0);
        RenderTest::TearDown();
    }

    // A vector sprite read from the block the description makes.
    CSpriteTW* Load(const VectorSpec& spec) {
        block = BuildVectorBlock(spec);
        sprite.reset(new CSpriteTW);
        sprite->name = "spr_shapes";
        sprite->kind = kSpriteVector;
        // A raw pointer into `block`: the bytes are kept in a member, not a local, so that they
        // stay in place after Load returns.
        sprite->vectorData = block.data();
        sprite->vectorDataSize = int64_t(block.size());
        LoadSpriteVectorData(sprite.get());
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and Load has
        // to return a pointer. A failed load is reported here, but the test goes on.
        EXPECT_NE(sprite->vector, nullptr);
        return sprite.get();
    }

    std::vector<DumpedVertex> Draw(float subImage, float x = 0, float y = 0, float scale = 1, uint32_t colour = 0xFFFFFF,
                                   float alpha = 1) {
        // One scale serves both axes. The defaults, white at alpha 1, leave a fill's own colour
        // unchanged, so a test sees exactly what it put in the description.
        return DumpVertices([&] { sprite->Draw(subImage, x, y, scale, scale, 0, colour, alpha); });
    }

    // Clears the window target, runs `draw` on it and returns kWidth × kHeight pixels of four
    // bytes, row by row. The clear comes first, so every call starts from kBackground whatever an
    // earlier one drew.
    std::vector<uint8_t> Frame(const std::function<void()>& draw) {
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kWidth, kHeight);
        ClearTargets(kBackground, 1.0f, 0, 7);
        SetViewArea(0, 0, kWidth, kHeight, 0);
        draw();
        // Draws only collect vertices in the batch; they have to be flushed before the read below,
        // or the last ones would be missing from the pixels.
        FlushBatch(true);
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
        return pixels;
    }

    // Copies the four bytes instead of casting the pointer, which keeps clear of alignment and
    // aliasing rules. There is no bounds check: x must be below kWidth and y below kHeight.
    static uint32_t Pixel(const std::vector<uint8_t>& frame, int x, int y) {
        uint32_t p;
        std::memcpy(&p, frame.data() + (size_t(y) * kWidth + size_t(x)) * 4, 4);
        return p;
    }

    std::vector<uint8_t> block;
    std::unique_ptr<CSpriteTW> sprite;
};

// Pixels to twips.
constexpr float T(float pixels) { return pixels * 20; }

// A full-width band (rows y0..y1) of one colour at a depth.
VecObjectSpec Band(int32_t item, int32_t depth) {
    // `item` is the position in spec.items, not the item's id: with items {bitmap id 4, shape id
    // 1}, Band(1, 1) places the shape. The matrix and colour transform keep their defaults.
    VecObjectSpec o;
    o.item = item;
    o.depth = depth;
    return o;
}

// The number loses its fraction towards zero first and is then wrapped into 0..9. So -0.5 becomes
// 0 and not 9, as rounding down would give, while -11 leaves -1 and wraps to 9.
TEST_F(VectorDrawTest, FrameNumbersWrapAndTruncate) {
    VectorSpec spec;
    spec.items.push_back(SquareItem(1, 0, 0, 20, 20, 0xFFFFFFFF));
    for (int i = 0; i < 10; ++i) {
        VecFrameSpec f;
        f.objects.push_back(Band(0, 1));
        // matrix[2] is the x translation in twips. The square starts at x = 0, so the first vertex
        // of frame 7 comes out at 140 / 20 = 7 pixels and names the frame that was drawn.
        f.objects[0].matrix[2] = T(float(i));  // frame i sits i pixels right
        spec.frames.push_back(f);
    }
    Load(spec);
    EXPECT_EQ(sprite->frameCount, 10);
    const struct {
        float subImage;
        float x;
    } cases[] = {{0, 0}, {-1, 9}, {23, 3}, {-0.5f, 0}, {9.9f, 9}, {-11, 9}};
    for (const auto& c : cases) {
        const std::vector<DumpedVertex> v = Draw(c.subImage);
        // A square is two triangles of three vertices each. This is an ASSERT because v[0] below
        // must not be read from an empty dump.
        ASSERT_EQ(v.size(), 6u) << c.subImage;
        EXPECT_EQ(v[0].x, c.x) << c.subImage;
    }
}

TEST_F(VectorDrawTest, ATimelineWithoutFramesDrawsNothing) {
    VectorSpec spec;
    spec.items.push_back(SquareItem(1, 0, 0, 20, 20, 0xFFFFFFFF));
    Load(spec);
    EXPECT_EQ(sprite->frameCount, 0);
    // Goes past sprite->Draw straight to the vector data, so the empty timeline has to be handled
    // there: with no frames there is no range that 3 could be wrapped into.
    EXPECT_TRUE(DumpVertices([&] { sprite->vector->DrawFrame(3, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }).empty());
}

TEST_F(VectorDrawTest, SolidFillsSampleTheFirstPageEntryWhenItIsResident) {
    VectorSpec spec;
    spec.items.push_back(SquareItem(1, 0, 0, 20, 20, 0xFFFFFFFF));
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(VecObjectSpec{});
    Load(spec);
    const int32_t page = MakeTexture(32, 16, std::vector<uint32_t>(32 * 16, 0xFFFFFFFF));
    // The entry lies at (8, 4) on a page of 32 × 16, so its corner is u = 8 / 32 and v = 4 / 16,
    // both 0.25. Page sides that differ would show a division by the wrong one.
    TexturePageEntry entry{8, 4, 4, 4, 0, 0, 4, 4, 4, 4, page};
    sprite->frames = {&entry};
    std::vector<DumpedVertex> v = Draw(0);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].u, 0.25f);
    EXPECT_EQ(v[0].v, 0.25f);
    // The batch is still pending after the dump, which is what lets the test ask which texture the
    // vertices were written for.
    EXPECT_EQ(GetPendingBatch()->texture, page);
    // Without a page the white pixel, sampled anywhere.
    sprite->frames.clear();
    v = Draw(0);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(GetPendingBatch()->texture, white);
}

TEST_F(VectorDrawTest, PageFillsMapOntoTheirEntry) {
    // A bitmap stored at half size at (32, 16) of a 64 × 64 page (8 × 8 of an untrimmed 16 × 16):
    // u = (x + 32 / 0.5) × 0.5 / 64, v = (y + 16 / 0.5) × 0.5 / 64 in the bitmap's own pixels.
    // A gradient on the same entry: u = (g × 7 + 32) / 64 with g = x / 32768 + 0.5.
    VectorSpec spec;
    VecItemSpec bitmap;
    bitmap.kind = 2;
    bitmap.id = 4;
    // Counts into sprite->frames from 0, so this is the second entry. `first` below only fills
    // slot 0; a lookup that ignored the number would give u = 0 instead of 0.5.
    bitmap.pageEntry = 1;
    VecItemSpec shape = SquareItem(1, 0, 0, 16384, 16, 0);
    VecFillSpec onPage;
    onPage.kind = 3;
    onPage.bitmapId = 4;
    VecFillSpec gradient;
    gradient.kind = 2;
    gradient.pageEntry = 1;
    gradient.stops = {{0, 0xFF000000}};
    shape.subShapes[0].fills = {onPage, gradient};
    // The same square again with the other fill, so one draw writes six bitmap vertices, v[0] to
    // v[5], and then six gradient vertices, v[6] to v[11].
    VecMeshSpec second = shape.subShapes[0].meshes[0];
    second.fill = 1;
    shape.subShapes[0].meshes.push_back(second);
    spec.items = {bitmap, shape};
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(Band(1, 1));
    Load(spec);
    const int32_t page = MakeTexture(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFF));
    TexturePageEntry first{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, page};
    TexturePageEntry entry{32, 16, 8, 8, 0, 0, 8, 8, 16, 16, page};
    sprite->frames = {&first, &entry};
    const std::vector<DumpedVertex> v = Draw(0);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].u, 0.5f);     // (0, 0)
    EXPECT_EQ(v[0].v, 0.25f);
    EXPECT_EQ(v[2].v, 0.375f);  // (16384, 16): (16 + 32) × 0.5 / 64
    // The factor 7 is the entry's width of 8 less one, so g = 0.5 gives (3.5 + 32) / 64. At g = 1
    // the ramp ends on pixel 39, the last one of the entry, and does not reach its neighbour at
    // 40.
    EXPECT_EQ(v[6].u, 0.5f + 3.5f / 64);   // (0, 0): g = 0.5
    EXPECT_EQ(v[7].u, 1.0f * 7 / 64 + 0.5f);  // (16384, 0): g = 1
}

// A mesh of n triangles along a row, each its own three vertices.
VecItemSpec TriangleRow(int n, uint32_t colour) {
    VecMeshSpec mesh;
    mesh.fill = 0;
    for (int i = 0; i < n; ++i) {
        const float x = float(i) * 10;
        // Coordinates are twips. Triangle i runs from 10i to 10i + 10 and shares no vertex with
        // the next, so its indices are simply 3i to 3i + 2.
        mesh.fillVertices.insert(mesh.fillVertices.end(), {x, 0, x + 10, 0, x, 10});
        mesh.fillTriangles.insert(mesh.fillTriangles.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    VecSubShapeSpec sub;
    sub.fills.push_back(VecFillSpec{});
    sub.fills[0].colour = colour;
    sub.meshes.push_back(mesh);
    VecItemSpec item;
    item.subShapes.push_back(sub);
    return item;
}

TEST_F(VectorDrawTest, WithoutAntiAliasingEachTriangleIsThreeVertices) {
    VectorSpec spec;
    spec.items.push_back(TriangleRow(100, 0xFF336699));
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(Band(0, 1));
    Load(spec);
    sprite->xOrigin = 4;
    sprite->yOrigin = 2;
    // The draw depth is written into each vertex as its z, the third value of the expected
    // vertices below.
    SetDrawDepth(5);
    // Twips (x, y) at scale 2 from (10, 20) with origin (4, 2): ((x / 20 - 4) × 2 + 10, (y / 20 - 2) × 2 + 20).
    const std::vector<DumpedVertex> v = Draw(0, 10, 20, 2);
    ASSERT_EQ(v.size(), 300u);
    const std::vector<DumpedVertex> first(v.begin(), v.begin() + 3);
    EXPECT_EQ(first, (std::vector<DumpedVertex>{{2, 16, 5, 0, 0, 0xFF336699},
                                                 {3, 16, 5, 0, 0, 0xFF336699},
                                                 {2, 17, 5, 0, 0, 0xFF336699}}));
    // Triangle 99 starts at 990 twips: (990 / 20 - 4) × 2 + 10 = 101. Getting the last triangle
    // right shows that none of the 100 was dropped or moved on the way.
    EXPECT_EQ(v[297].x, 2 + 99);
}

// A 10-pixel square with its four outline edges and extrusions along the corner diagonals.
VecItemSpec OutlinedSquare(uint32_t colour) {
    VecItemSpec item = SquareItem(1, 0, 0, T(10), T(10), colour);
    VecMeshSpec& mesh = item.subShapes[0].meshes[0];
    // Pairs of vertex indices, one pair an edge, the last closing the loop from 3 back to 0. The
    // extrusions below hold one (x, y) direction a vertex, not an edge: vertex 0, the top left
    // corner, moves by (-1, -1).
    mesh.fillAAEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    mesh.fillExtrusions = {-1, -1, 1, -1, 1, 1, -1, 1};
    return item;
}

TEST_F(VectorDrawTest, AntiAliasingStripsGoFirstAndFadeOut) {
    VectorSpec spec;
    spec.items.push_back(OutlinedSquare(0xFF336699));
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(Band(0, 1));
    Load(spec);
    // Switched off, the strips are not drawn.
    const std::vector<DumpedVertex> plain = Draw(0, 20, 20);
    EXPECT_EQ(plain.size(), 6u);
    SetVectorAntiAliasEnabled(true);
    const std::vector<DumpedVertex> v = Draw(0, 20, 20);
    // Four edges of two triangles each make 24 strip vertices, followed by the 6 of the fill
    // itself.
    ASSERT_EQ(v.size(), 30u);
    // Edge (0, 1): inner 0, inner 1, strip 0, strip 0, inner 1, strip 1; the strip is one pixel
    // out along each extrusion and its alpha is 0.
    const uint32_t inner = 0xFF336699, outer = 0x00336699;
    const float corners[4][2] = {{20, 20}, {30, 20}, {30, 30}, {20, 30}};
    const float out[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int e = 0; e < 4; ++e) {
        const int a = e, b = (e + 1) % 4;
        // `order` says which corner each of the six vertices belongs to and `strip` whether it is
        // the moved copy. For edge 1 the third vertex is corner 1 moved out: (30, 20) + (1, -1) =
        // (31, 19).
        const int order[6] = {a, b, a, a, b, b};
        const bool strip[6] = {false, false, true, true, false, true};
        for (int k = 0; k < 6; ++k) {
            const DumpedVertex& got = v[size_t(e * 6 + k)];
            const int i = order[k];
            EXPECT_NEAR(got.x, corners[i][0] + (strip[k] ? out[i][0] : 0), 1e-4) << e << " " << k;
            EXPECT_NEAR(got.y, corners[i][1] + (strip[k] ? out[i][1] : 0), 1e-4) << e << " " << k;
            // Only alpha drops to 0 on the outside. The colour lanes stay the same, so the edge
            // fades without shifting towards black.
            EXPECT_EQ(got.colour, strip[k] ? outer : inner) << e << " " << k;
        }
    }
    // Then the triangles, as without the strips.
    EXPECT_EQ(std::vector<DumpedVertex>(v.begin() + 24, v.end()), plain);
}

// The level is measured on the screen, so the extrusion has to be divided by the scale before it
// is applied to the shape. At scale 4 and level 0.25 the strip is 0.0625 pixels, or 1.25 twips,
// wide in the shape's own space.
TEST_F(VectorDrawTest, TheStripIsTheLevelInPixelsAtAnyScale) {
    VectorSpec spec;
    spec.items.push_back(OutlinedSquare(0xFFFFFFFF));
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(Band(0, 1));
    Load(spec);
    SetVectorAntiAliasEnabled(true);
    const struct {
        float scale, level;
    } cases[] = {{1, 1}, {3, 1}, {0.5f, 1}, {1, 0.5f}, {4, 0.25f}, {2, 0}};
    for (const auto& c : cases) {
        SetVectorAntiAliasLevel(c.level);
        const std::vector<DumpedVertex> v = Draw(0, 20, 20, c.scale);
        // The count holds for level 0 too: the strips are still written, only with no width.
        ASSERT_EQ(v.size(), 30u);
        // Vertex 0 and its strip vertex (third of the first edge) lie `level` pixels apart in x and y.
        EXPECT_NEAR(v[0].x - v[2].x, c.level, 1e-4) << c.scale << " " << c.level;
        EXPECT_NEAR(v[0].y - v[2].y, c.level, 1e-4) << c.scale << " " << c.level;
        // With no width there is nothing to round, so the two vertices must agree exactly and not
        // just within the tolerance.
        if (c.level == 0) {
            EXPECT_EQ(v[0].x, v[2].x);
        }
    }
}

TEST_F(VectorDrawTest, ColourTransformsAndTheDrawColourShadeFills) {
    VectorSpec spec;
    spec.items.push_back(SquareItem(1, 0, 0, 20, 20, 0xFF8040C0));
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(Band(0, 1));
    const struct {
        // The lanes go red, green, blue, alpha, the reverse of how the hex colour reads. In the
        // third case mul[1] = 0x17F halves green, (0x40 × 128) >> 8 = 0x20, and add[0] = 300 takes
        // red from 0xC0 to 0xFF.
        int32_t mul[4], add[4];
        uint32_t colour;
        float alpha;
        uint32_t expected;
    } cases[] = {
        // Multipliers 255 and adds 0 leave the colour.
        {{255, 255, 255, 255}, {0, 0, 0, 0}, 0xFFFFFF, 1, 0xFF8040C0},
        // Alpha 0.5 is A = 127: (255 × 128) >> 8 = 127.
        {{255, 255, 255, 255}, {0, 0, 0, 0}, 0xFFFFFF, 0.5f, 0x7F8040C0},
        // An add of 300 saturates its lane; only the multiplier's low byte counts (0x17F is 127).
        {{255, 0x17F, 255, 255}, {300, 0, 0, 0}, 0xFFFFFF, 1, 0xFF8020FF},
        // The draw colour scales each lane: red only keeps red ((0xC0 × 256) >> 8).
        {{255, 255, 255, 255}, {0, 0, 0, 0}, 0x0000FF, 1, 0xFF0000C0},
    };
    for (const auto& c : cases) {
        for (int k = 0; k < 4; ++k) {
            spec.frames[0].objects[0].mul[k] = c.mul[k];
            spec.frames[0].objects[0].add[k] = c.add[k];
        }
        // The transform is part of the frame's object inside the block, so each case needs a new
        // block and a new sprite. The draw colour and alpha are only passed to Draw.
        Load(spec);
        const std::vector<DumpedVertex> v = Draw(0, 0, 0, 1, c.colour, c.alpha);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ(v[0].colour, c.expected) << std::hex << c.expected;
    }
}

TEST_F(VectorDrawTest, IndicesBeyondTheirArraysDrawNothing) {
    const struct {
        const char* name;
        int32_t fill, line, item, drawFlag;
        // The fill has two triangles and the line one, so 9 is both, 6 the fill alone and 3 the
        // line alone. A bad index in one must not take the other with it.
        size_t vertices;
    } cases[] = {
        {"fill and line", 0, 0, 0, 1, 9},
        {"fill past the fills", 1, 0, 0, 1, 3},
        {"line past the colours", 0, 1, 0, 1, 6},
        {"no fill, no line", -1, -1, 0, 1, 0},
        {"item past the table", 0, 0, 2, 1, 0},
        {"not drawn", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        VectorSpec spec;
        VecItemSpec item = SquareItem(1, 0, 0, 20, 20, 0xFFFFFFFF);
        VecMeshSpec& mesh = item.subShapes[0].meshes[0];
        // -1 stands for no fill or no line. The mesh has one fill and one line colour, so index 1
        // is the first one past the end.
        mesh.fill = c.fill;
        mesh.line = c.line;
        mesh.lineVertices = {0, 0, 20, 0, 0, 20};
        mesh.lineTriangles = {0, 1, 2};
        item.subShapes[0].lines = {0xFF0000FF};
        // Two items make 2 the first index past the table. The second is there so that the table's
        // size differs from that of the one-element fill and line lists.
        spec.items = {item, VecItemSpec{}};
        spec.items[1].kind = 9;  // an empty item
        spec.frames.resize(1);
        spec.frames[0].objects.push_back(Band(c.item, 1));
        spec.frames[0].objects[0].drawFlag = c.drawFlag;
        Load(spec);
        EXPECT_EQ(Draw(0).size(), c.vertices) << c.name;
    }
}

TEST_F(VectorDrawTest, AMeshOfTooManyVerticesIsSkippedWithItsLines) {
    VectorSpec spec;
    VecItemSpec item = SquareItem(1, 0, 0, 20, 20, 0xFFFFFFFF);
    VecMeshSpec big;
    big.fill = 0;
    big.line = 0;
    // Two floats a vertex give 65537 vertices, one more than 16-bit indices can tell apart. The
    // triangles only use 0 to 2, so the count alone is what rules the mesh out.
    big.fillVertices.assign(65537 * 2, 1.0f);
    big.fillTriangles = {0, 1, 2};
    big.lineVertices = {0, 0, 20, 0, 0, 20};
    big.lineTriangles = {0, 1, 2};
    item.subShapes[0].lines = {0xFF0000FF};
    // Goes in front of the ordinary square: a draw that gave up on the sub-shape, instead of on
    // this mesh, would write 0 vertices. If the mesh's valid line triangle were still drawn, there
    // would be 9.
    item.subShapes[0].meshes.insert(item.subShapes[0].meshes.begin(), big);
    spec.items.push_back(item);
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(Band(0, 1));
    Load(spec);
    // Created after Load, so it holds only what the draw logs. The exact comparison also fails if
    // the message comes twice.
    test::LogCapture log;
    EXPECT_EQ(Draw(0).size(), 6u);  // the square after it still draws
    EXPECT_EQ(log.Text(), "SWF subshape has too many verts!!\n");
}

// Gradient space: the 32768-twip square centred on 0 is 0..1.
TEST_F(VectorDrawTest, GradientAndBitmapFillsMapTheirSpaceOntoTheTexture) {
    VectorSpec spec;
    spec.version = 7;
    VecItemSpec bitmap;
    bitmap.kind = 2;
    bitmap.id = 4;
    bitmap.bitmapKind = 6;
    bitmap.width = 4;
    bitmap.height = 2;
    // Here the bitmap carries its own pixels, 4 × 2 of four bytes each, and needs no page entry.
    // The sprite has no page entries at all in this test.
    bitmap.data.assign(4 * 2 * 4, 0xFF);
    VecItemSpec shape = SquareItem(1, 0, 0, 16384, 16384, 0);
    VecFillSpec gradient;
    gradient.kind = 2;
    gradient.stops = {{0, 0xFF000000}, {255, 0xFFFFFFFF}};
    VecFillSpec tiled;
    tiled.kind = 3;
    tiled.bitmapId = 4;
    tiled.bitmapMode = 1;  // clamp
    shape.subShapes[0].fills = {gradient, tiled};
    VecMeshSpec second = shape.subShapes[0].meshes[0];
    second.fill = 1;
    shape.subShapes[0].meshes.push_back(second);
    spec.items = {bitmap, shape};
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(Band(1, 1));
    Load(spec);
    // A known starting point: an address mode that the fills change and the draw does not put back
    // shows in the last two checks.
    SetSamplerAddressU(0, 0);
    SetSamplerAddressV(0, 0);
    const std::vector<DumpedVertex> v = Draw(0, 0, 0, 1, 0xFFFFFF, 0.5f);
    ASSERT_EQ(v.size(), 12u);
    // Vertex 1 is (16384, 0): gradient (1, 0.5); the bitmap's texels are 4 × 2 twips.
    EXPECT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(v[1].v, 0.5f);
    EXPECT_EQ(v[0].u, 0.5f);
    // v[7] is vertex 1 of the second mesh, so u = 16384 / 4. v[8] is the opposite corner, and v =
    // 16384 / 2. Values far above 1 are expected, since coordinates are not cut to the texture.
    EXPECT_EQ(v[7].u, 4096.0f);
    EXPECT_EQ(v[8].v, 8192.0f);
    // Textured fills take the draw colour: (255 × 256) >> 8 and alpha (127 × 256) >> 8.
    EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
    // The address modes come back after the draw.
    EXPECT_EQ(GetSamplerStage(0)->addressU, 0);
    EXPECT_EQ(GetSamplerStage(0)->addressV, 0);
}

TEST_F(VectorDrawTest, AFillOnAPageStillLoadingStopsItsSubShape) {
    VectorSpec spec;
    VecItemSpec bitmap;
    bitmap.kind = 2;
    bitmap.id = 4;
    bitmap.pageEntry = 0;  // version 8: on the sprite's first page entry
    VecItemSpec shape = SquareItem(1, 0, 0, 20, 20, 0xFFFFFFFF);
    VecFillSpec onPage;
    onPage.kind = 3;
    onPage.bitmapId = 4;
    shape.subShapes[0].fills.push_back(onPage);
    VecMeshSpec first = shape.subShapes[0].meshes[0];
    first.fill = 1;
    // The page fill comes before the white square of the same sub-shape. Skipping just this mesh
    // would still draw that square and give 12 vertices, so 6 shows that the rest of the sub-shape
    // was dropped.
    shape.subShapes[0].meshes.insert(shape.subShapes[0].meshes.begin(), first);
    // A second sub-shape in green, to tell it from the white square and to show that drawing
    // resumes after the one that stopped.
    shape.subShapes.push_back(SquareItem(2, 0, 0, 20, 20, 0xFF00FF00).subShapes[0]);
    spec.items = {bitmap, shape};
    spec.frames.resize(1);
    spec.frames[0].objects.push_back(Band(1, 1));
    Load(spec);
    // A page entry whose texture does not exist yet.
    TexturePageEntry entry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 123456};
    sprite->frames = {&entry};
    const std::vector<DumpedVertex> v = Draw(0);
    // Only the second sub-shape: the first stops at its page fill.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
}

TEST_F(VectorDrawTest, TheRenderStateIsLeftAsFound) {
    VectorSpec spec;
    spec.items.push_back(SquareItem(1, 0, 0, 200, 200, 0xFFFFFFFF));
    spec.frames.resize(1);
    VecObjectSpec clip = Band(0, 1);
    clip.clipDepth = 3;
    spec.frames[0].objects = {clip, Band(0, 2)};
    Load(spec);
    // From here the state gets values of the test's own, compared below in a list of the same
    // order. U and V differ, so restoring one into the other would show as well.
    SetStencilRef(9);
    SetStencilEnable(0);
    SetStencilFunc(4);
    SetStencilPassOp(2);
    SetColourWriteMask(7);
    SetZWriteEnable(0);
    SetSamplerAddressU(0, 1);
    SetSamplerAddressV(0, 0);
    // Clip (drawn, then taken back) and the clipped square.
    EXPECT_EQ(Draw(0).size(), 18u);
    const RenderState* rs = GetRenderState();
    EXPECT_EQ((std::vector<int32_t>{rs->stencilRef, rs->stencilEnable, rs->stencilFunc, rs->stencilPassOp,
                                    rs->colourWriteMask, rs->depthWriteEnable, GetSamplerStage(0)->addressU,
                                    GetSamplerStage(0)->addressV}),
              (std::vector<int32_t>{9, 0, 4, 2, 7, 0, 1, 0}));
}

// Full-width bands of rows y0..y1 (pixels) as shape items.
VecItemSpec Rows(int32_t id, float y0, float y1, uint32_t colour) {
    return SquareItem(id, 0, T(y0), T(64), T(y1), colour);
}

TEST_F(VectorDrawTest, AClipMasksTheDepthsItCovers) {
    VectorSpec spec;
    spec.items = {SquareItem(1, T(16), T(16), T(48), T(48), 0xFFFFFFFF), Rows(2, 20, 28, 0xFFFF0000),
                  Rows(3, 36, 44, 0xFF0000FF), Rows(4, 56, 60, 0xFF00FF00)};
    spec.frames.resize(1);
    VecObjectSpec clip = Band(0, 1);
    clip.clipDepth = 5;
    // The range includes its end: the band at depth 5 equals clipDepth and is masked, the one at 6
    // is not. Each band is as wide as the frame, so any narrowing comes from the clip, which
    // covers 16 to 48 both ways.
    spec.frames[0].objects = {clip, Band(1, 2), Band(2, 5), Band(3, 6)};
    Load(spec);
    // Samples each masked band once inside the clip and once beside it, and the free band in both
    // places. Row 30 lies between the first two bands, where only the clip's own square could have
    // left a colour.
    auto check = [&](const std::vector<uint8_t>& f, uint32_t blue, uint32_t red, uint32_t green) {
        EXPECT_EQ(Pixel(f, 30, 30), kBackground);  // the clip itself writes no colour
        EXPECT_EQ(Pixel(f, 4, 24), kBackground);
        EXPECT_EQ(Pixel(f, 30, 24), blue);
        EXPECT_EQ(Pixel(f, 60, 40), kBackground);
        EXPECT_EQ(Pixel(f, 30, 40), red);
        EXPECT_EQ(Pixel(f, 4, 58), green);  // depth 6 is past the clip
        EXPECT_EQ(Pixel(f, 30, 58), green);
    };
    check(Frame([&] { sprite->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }), 0xFFFF0000, 0xFF0000FF, 0xFF00FF00);
    // The clip takes its increments back: a second draw in black clips the same way.
    check(Frame([&] {
              sprite->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
              // Draw colour 0 gives (255 × 1) >> 8 = 0 in each lane while alpha stays 255. Black
              // therefore marks what the second draw reached, and the points beside the clip must
              // still show the background.
              sprite->Draw(0, 0, 0, 1, 1, 0, 0x000000, 1);
          }),
          0xFF000000, 0xFF000000, 0xFF000000);
}

TEST_F(VectorDrawTest, NestedClipsDrawWhereBothCover) {
    VectorSpec spec;
    spec.items = {SquareItem(1, 0, 0, T(32), T(64), 0xFFFFFFFF), SquareItem(2, 0, 0, T(64), T(32), 0xFFFFFFFF),
                  SquareItem(3, 0, 0, T(64), T(64), 0xFF00FFFF)};
    spec.frames.resize(1);
    VecObjectSpec left = Band(0, 1), top = Band(1, 2);
    // Both clips reach past depth 3, and the second one lies within the range of the first, so the
    // two are in force together when the yellow square is drawn.
    left.clipDepth = top.clipDepth = 10;
    spec.frames[0].objects = {left, top, Band(2, 3)};
    Load(spec);
    const std::vector<uint8_t> f = Frame([&] { sprite->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(Pixel(f, 10, 10), 0xFF00FFFFu);
    // Inside the top clip only. The next point is inside the left clip only and the last in
    // neither, so a mask that took either clip instead of both would fail here.
    EXPECT_EQ(Pixel(f, 50, 10), kBackground);
    EXPECT_EQ(Pixel(f, 10, 50), kBackground);
    EXPECT_EQ(Pixel(f, 50, 50), kBackground);
}

TEST_F(VectorDrawTest, AClippedGradientWithSmoothEdges) {
    VectorSpec spec;
    spec.version = 8;
    // An octagon filled with a red-to-blue ramp across it, clipped by a disc-like diamond, and a
    // yellow square outside the clip with anti-aliased edges.
    VecItemSpec octagon = SquareItem(1, 0, 0, 0, 0, 0);
    VecMeshSpec& mesh = octagon.subShapes[0].meshes[0];
    mesh.fillVertices.clear();
    mesh.fillTriangles.clear();
    mesh.fillVertices = {0, 0};
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265358979 / 4;
        mesh.fillVertices.push_back(float(T(24) * std::cos(a)));
        mesh.fillVertices.push_back(float(T(24) * std::sin(a)));
        // A fan around vertex 0, the centre. The remainder closes it: for i = 7 the triangle is
        // {0, 8, 1}, where 1 + i + 1 would name a vertex that does not exist.
        mesh.fillTriangles.insert(mesh.fillTriangles.end(), {0, 1 + i, 1 + (i + 1) % 8});
    }
    VecFillSpec ramp;
    ramp.kind = 2;
    // Scales twips into gradient space: the right end at 480 twips becomes 480 × 32768 / 960 =
    // 16384, which is 1 on the ramp, and the left end at -480 becomes 0.
    ramp.matrix[0] = 32768.0f / T(48);  // the ramp spans the octagon's width
    ramp.matrix[4] = 32768.0f / T(48);
    ramp.stops = {{0, 0xFF0000FF}, {128, 0xFF00FF00}, {255, 0xFFFF0000}};
    octagon.subShapes[0].fills[0] = ramp;
    VecItemSpec diamond = SquareItem(2, 0, 0, 0, 0, 0xFFFFFFFF);
    // Only the points are replaced and the square's triangle list stays, so the four have to
    // follow the outline in order or the two triangles would overlap.
    diamond.subShapes[0].meshes[0].fillVertices = {0, -T(20), T(20), 0, 0, T(20), -T(20), 0};
    VecItemSpec square = OutlinedSquare(0xFF00FFFF);
    spec.items = {octagon, diamond, square};
    spec.frames.resize(1);
    VecObjectSpec clip = Band(1, 1);
    clip.clipDepth = 2;
    // Entries 2 and 5 are the x and y translation. With the draw at (2, 2), the clip and the
    // octagon are both centred on pixel (30, 30).
    clip.matrix[2] = clip.matrix[5] = T(28);
    VecObjectSpec fill = Band(0, 2);
    fill.matrix[2] = fill.matrix[5] = T(28);
    VecObjectSpec corner = Band(2, 3);
    // 48.5 plus the draw's 2 puts the square's edges at 50.5 and 60.5, halfway across a pixel.
    corner.matrix[2] = T(48.5f);
    corner.matrix[5] = T(48.5f);
    spec.frames[0].objects = {clip, fill, corner};
    Load(spec);
    SetVectorAntiAliasEnabled(true);
    const std::vector<uint8_t> f = Frame([&] { sprite->Draw(0, 2, 2, 1, 1, 0, 0xFFFFFF, 1); });
    CheckGoldenPng("clipped_gradient", std::string(VECTOR_GOLDEN_DIR) + "/clipped_gradient.png", f, kWidth, kHeight);
}

}  // namespace
}  // namespace twtest

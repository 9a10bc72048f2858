/*
 * Checks the textured quads drawn from page entries and whole textures: trimming offsets, scaling,
 * rotation, corner colours, clipped parts, tiling and free corners. Each test builds an entry or
 * texture, captures the vertices of one call through DumpVertices and compares them with worked
 * positions and texture coordinates. Single quads come out as six vertices, two triangles, and
 * tiles as four each. The last test sends extreme numbers through a real frame and reads the
 * pixels back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RenderFixture.h"
#include "VertexDump.h"
#include "render/DrawColour.h"
#include "render/Quads.h"
#include "images/TexturePageEntry.h"

namespace twtest {
namespace {

using namespace tw;

// Gives each test a white 64 × 64 page and clears the corner id flag and draw colour state on both
// sides of it. The page is made after the base set-up, on which making a texture depends.
class QuadsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ResetDrawColourState();
        SetCornerIdFlag(false);
        page = MakeTexture(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFF));
    }
    void TearDown() override {
        SetCornerIdFlag(false);
        ResetDrawColourState();
        RenderTest::TearDown();
    }

    // A 16 × 16 frame trimmed to 10 × 12 pixels that sit at (3, 2) inside it, placed at (8, 4) on the page.
    TexturePageEntry Trimmed() const { return TexturePageEntry{8, 4, 10, 12, 3, 2, 10, 12, 16, 16, page}; }

    int32_t page = -1;
};

TEST_F(QuadsTest, TrimmedEntrySitsAtItsOffset) {
    TexturePageEntry e = Trimmed();
    auto v = DumpVertices([&] { DrawPageEntryExt(&e, 0, 0, 100, 50, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1.0); });
    ASSERT_EQ(v.size(), 6u);
    // The frame is placed at (100, 50) and the held pixels sit (3, 2) inside it. Adding their size
    // of 10 × 12 gives the bottom-right corner (113, 64).
    EXPECT_EQ(v[0].x, 103);  // top-left
    EXPECT_EQ(v[0].y, 52);
    EXPECT_EQ(v[2].x, 113);  // bottom-right
    EXPECT_EQ(v[2].y, 64);
    // Half-texel inset on the 64-wide page.
    EXPECT_EQ(v[0].u, 8.5f / 64);
    // The right column ends at 8 + 10 = 18 and the bottom row at 4 + 12 = 16; half a texel less
    // gives 17.5 and 15.5. Sampling thus stays off the neighbours on the page.
    EXPECT_EQ(v[2].u, 17.5f / 64);
    EXPECT_EQ(v[2].v, 15.5f / 64);
    // Scale 2 with origin (8, 8): offsets scale about the origin.
    v = DumpVertices([&] { DrawPageEntryExt(&e, 8, 8, 100, 50, 2, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1.0); });
    // The left edge lies 5 pixels left of the origin, doubled to 10, so x = 90. The bottom edge
    // lies 6 below it, so y = 50 + 12 = 62.
    EXPECT_EQ(v[0].x, 100 + (3 - 8) * 2);
    EXPECT_EQ(v[2].y, 50 + (2 - 8 + 12) * 2);
}

TEST_F(QuadsTest, RotationAboutTheOriginKeepsTheCentre) {
    TexturePageEntry e{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, page};
    // A quarter turn: angles are in radians.
    const float a = 3.14159265f / 2;
    auto v = DumpVertices([&] { DrawPageEntryExt(&e, 16, 16, 100, 100, 1, 1, a, 0xFF, 0xFF, 0xFF, 0xFF, 1.0); });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR((v[0].x + v[2].x) / 2, 100, 1e-4);
    EXPECT_NEAR((v[0].y + v[2].y) / 2, 100, 1e-4);
    // Counter-clockwise on screen: the top-left corner goes to the bottom-left.
    EXPECT_NEAR(v[0].x, 84, 1e-4);
    // Relative to the origin, the corner (-16, -16) turns to (-16, 16), which is (84, 116) on
    // screen with y pointing down.
    EXPECT_NEAR(v[0].y, 116, 1e-4);
}

TEST_F(QuadsTest, CornerColoursAndIds) {
    TexturePageEntry e = Trimmed();
    SetCornerIdFlag(true);
    auto v = DumpVertices([&] { DrawPageEntryExt(&e, 0, 0, 0, 0, 1, 1, 0, 0x10, 0x20, 0x30, 0x40, 0.5); });
    ASSERT_EQ(v.size(), 6u);
    // Vertex order top-left, top-right, bottom-right, bottom-right, bottom-left, top-left; c3 is the
    // bottom-left colour, c4 the bottom-right one. Marks: corner 0 (0, 0), 1 (1, 0), 2 (1, 1), 3 (0, 1).
    EXPECT_EQ(v[0].colour, 0x7F000010u);
    // The marks sit in bit 0 and bit 16 of the colour: 0x20 with bit 0 set is 0x21, and 0x30 with
    // both set is 0x010031. The test colours leave both bits clear so that the marks stand out.
    EXPECT_EQ(v[1].colour, 0x7F000021u);
    EXPECT_EQ(v[2].colour, 0x7F010040u);
    EXPECT_EQ(v[4].colour, 0x7F010031u);
    // DrawTextureExt takes c3 to the bottom-right.
    Texture* t = FindTexture(page);
    v = DumpVertices([&] { DrawTextureExt(t, 0, 0, 0, 0, 1, 1, 0, 0x10, 0x20, 0x30, 0x40, 1.0); });
    ASSERT_EQ(v.size(), 6u);
    // The marks follow the position and not the colour argument: bottom-right again has bit 16
    // alone and bottom-left has both, though c3 and c4 have changed places.
    EXPECT_EQ(v[2].colour, 0xFF010030u);
    EXPECT_EQ(v[4].colour, 0xFF010041u);
    EXPECT_EQ(v[2].x, 64);
}

TEST_F(QuadsTest, ZeroSizeTexturesBecomeEightByEight) {
    Texture* t = FindTexture(page);
    t->width = 0;
    auto v = DumpVertices([&] { DrawTextureColour(t, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1.0); });
    ASSERT_EQ(v.size(), 6u);
    // The width of 0 is replaced by 8, so the right edge is 10 + 8 = 18. The coordinate runs to a
    // full 1.0, without the half-texel inset of page entries.
    EXPECT_EQ(v[2].x, 18);
    EXPECT_EQ(v[2].u, 1.0f);
    // The new size is written back to the texture record, not just used for this draw.
    EXPECT_EQ(t->width, 8);
    EXPECT_FALSE(DrawTextureExt(nullptr, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0));
    // The entry itself is well formed, but its page id belongs to no texture, and the draw reports
    // failure as it does for a null entry.
    TexturePageEntry missing{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 123456};
    EXPECT_FALSE(DrawPageEntryExt(&missing, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0));
    EXPECT_FALSE(DrawPageEntryExt(nullptr, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1.0));
}

TEST_F(QuadsTest, GeneralPartIsClippedToTheTrimmedArea) {
    TexturePageEntry e = Trimmed();
    // Asking for the whole 16 × 16 frame from (0, 0): the held part starts 3 right and 2 down.
    auto v = DumpVertices([&] { DrawTextureGeneral(&e, 0, 0, 16, 16, 100, 50, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1.0); });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 103);
    EXPECT_EQ(v[0].y, 52);
    EXPECT_EQ(v[2].x, 113);  // min(crop 10, 16 - 3)
    EXPECT_EQ(v[2].y, 64);
    EXPECT_EQ(v[0].u, 8.5f / 64);
    // A part starting inside the held area reads from the matching page column.
    v = DumpVertices([&] { DrawTextureGeneral(&e, 5, 4, 4, 4, 0, 0, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1.0); });
    EXPECT_EQ(v[0].x, 0);
    EXPECT_EQ(v[2].x, 4);
    // Column 5 of the frame is 5 - 3 = 2 into the held area, and row 4 is 4 - 2 = 2 into it. No
    // trimmed margin is skipped here, so the quad starts exactly at the given position.
    EXPECT_EQ(v[0].u, (8 + 2 + 0.5f) / 64);
    EXPECT_EQ(v[0].v, (4 + 2 + 0.5f) / 64);
}

TEST_F(QuadsTest, PartOfATexture) {
    auto v = DumpVertices([&] { DrawTexturePart(page, 4, 8, 16, 8, 10, 20, 2, 1, 0, 0x00FF00, 1.0); });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 10);
    // 16 pixels at scale 2 are 32 wide, 10 + 32 = 42; the height keeps scale 1, 20 + 8 = 28.
    EXPECT_EQ(v[2].x, 42);
    EXPECT_EQ(v[2].y, 28);
    EXPECT_EQ(v[0].u, 4.5f / 64);
    EXPECT_EQ(v[2].v, 15.5f / 64);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
}

TEST_F(QuadsTest, TilingCoversTheRegion) {
    int32_t t = MakeTexture(100, 100, std::vector<uint32_t>(100 * 100, 0xFFFFFFFF));
    auto v = DumpVertices([&] { DrawTextureTiled(t, 0, 0, 30, 0, 1, 1, true, false, 0, 0, 640, 480, 0xFFFFFF, 1.0); });
    // From 30 the first tile steps back to -70. Eight tiles of 100 then reach 730, past the
    // region's 640; seven would stop at 630.
    ASSERT_EQ(v.size(), 8u * 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[size_t(i) * 4].x, -70 + 100 * i) << i;
    // Across and down: rows start above the region as well.
    v = DumpVertices([&] { DrawTextureTiled(t, 0, 0, 30, 30, 1, 1, true, true, 0, 0, 640, 480, 0xFFFFFF, 1.0); });
    // Rows run from -70 to 530 to cover 480, which takes six.
    EXPECT_EQ(v.size(), 8u * 6 * 4);
    EXPECT_EQ(v[0].y, -70);
    // A tile that truncates to 0 pixels draws nothing.
    EXPECT_TRUE(DumpVertices([&] { DrawTextureTiled(t, 0, 0, 0, 0, 0.005f, 1, true, true, 0, 0, 640, 480, 0, 1.0); })
                    .empty());
}

TEST_F(QuadsTest, TilingHasABound) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    int32_t t = MakeTexture(1, 1, {0xFFFFFFFF});
    // Non-finite positions or regions draw nothing.
    for (float bad : {inf, -inf, nan}) {
        EXPECT_TRUE(DumpVertices([&] { DrawTextureTiled(t, 0, 0, bad, 0, 1, 1, true, true, 0, 0, 64, 64, 0, 1.0); })
                        .empty());
        EXPECT_TRUE(DumpVertices([&] { DrawTextureTiled(t, 0, 0, 0, 0, 1, 1, true, true, 0, 0, bad, 64, 0, 1.0); })
                        .empty());
    }
    // A one-pixel tile over a huge region stops at the bound rather than looping for ever.
    uint64_t draws = GetRenderStats().draws;
    DrawTextureTiled(t, 0, 0, 0, 0, 1, 1, true, false, 0, 0, 1e30f, 1, 0, 1.0);
    // Sends what is still pending, so that the last batch is in the count too.
    FlushBatch(false);
    // 65536 one-pixel columns: a few batches, not an endless loop.
    EXPECT_GT(GetRenderStats().draws - draws, 0u);
    EXPECT_LT(GetRenderStats().draws - draws, 16u);
}

TEST_F(QuadsTest, FreeCorners) {
    TexturePageEntry e = Trimmed();
    // The corners go clockwise from the top-left and are used as they are: the entry's (3, 2)
    // offset is not added, so vertex 1 stays at x = 10. Only the texture coordinates come from the
    // entry.
    auto v = DumpVertices([&] { DrawPageEntryPos(&e, 0, 0, 10, 1, 12, 9, -2, 8, 0xFF, 1.0); });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x, 10);
    EXPECT_EQ(v[2].x, 12);
    EXPECT_EQ(v[4].x, -2);
    EXPECT_EQ(v[4].v, 15.5f / 64);
}

TEST_F(QuadsTest, BadNumbersDrawSafely) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    TexturePageEntry e = Trimmed();
    Texture* t = FindTexture(page);
    RendererBeginFrame();
    SetRenderTarget(0, kWindowTargetId, -1);
    SetViewArea(0, 0, kWidth, kHeight, 0);
    // The entry and textures stay valid throughout; only the call arguments go bad, including a
    // plain negative number. Position, scale, angle, alpha, part and size each get their turn.
    for (float a : {nan, inf, -inf, 1e30f, -1e30f, -4.0f}) {
        DrawPageEntryExt(&e, 0, 0, a, 10, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1.0);
        DrawPageEntryExt(&e, 0, 0, 10, 10, a, a, a, 0xFF, 0xFF, 0xFF, 0xFF, a);
        DrawTextureExt(t, a, 0, 10, 10, 1, a, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1.0);
        DrawTextureGeneral(&e, a, 0, a, 16, 0, 0, 1, 1, a, 0xFF, 0xFF, 0xFF, 0xFF, 1.0);
        DrawTexturePart(page, 0, 0, a, a, 0, 0, 1, 1, 0, 0xFF, 1.0);
        DrawTextureTiled(page, 0, 0, 0, 0, a, 1, true, true, 0, 0, 64, 64, 0xFF, 1.0);
        DrawPageEntryPos(&e, 0, 0, a, 0, a, a, 0, a, 0xFF, 1.0);
    }
    // Sends the remaining quads before the read. Nothing is expected of the pixels, only that the
    // draws and the read complete.
    FlushBatch(true);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
}

}  // namespace
}  // namespace twtest

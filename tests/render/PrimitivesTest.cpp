/*
 * Checks the vertices that the shape drawing calls produce: circles, rectangles, lines, arrows,
 * health bars, buttons and hand-built primitive lists. Most tests pass a lambda to DumpVertices
 * and compare the returned positions, colours and texture coordinates with worked values. The
 * batch joining test looks at the pending batch instead, and the last test draws a real frame and
 * reads its pixels back. Draw colour, alpha, depth and circle precision are shared state that
 * outlives a call, so the fixture restores them around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RenderFixture.h"
#include "VertexDump.h"
#include "render/DrawColour.h"
#include "render/Primitives.h"

namespace twtest {
namespace {

using namespace tw;

// Resets the shared drawing state both before and after a test, so neither an earlier suite nor a
// later one is affected. The base fixture is set up first and torn down last, which keeps it alive
// around these calls.
class PrimitivesTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ResetDrawColourState();
        SetCirclePrecision(24);
        SetDrawDepth(0.0f);
    }
    void TearDown() override {
        ResetDrawColourState();
        SetCirclePrecision(24);
        RenderTest::TearDown();
    }
};

// The precision is rounded down to a multiple of 4 and held within 4 to 64: 30 becomes 28, 7
// becomes 4, and 100 becomes 64. The negative and the huge request show that the limits hold far
// outside the range.
TEST_F(PrimitivesTest, CirclePrecision) {
    struct Case {
        int32_t asked, stored;
    } cases[] = {{2, 4}, {5, 4}, {7, 4}, {8, 8}, {30, 28}, {100, 64}, {-5, 4}, {1000000000, 64}, {64, 64}};
    for (const Case& c : cases) {
        SetCirclePrecision(c.asked);
        EXPECT_EQ(GetCirclePrecision(), c.stored) << c.asked;
    }
}

// A filled circle takes three vertices per segment, 24 × 3 = 72. An outline takes one per point
// plus one to close the strip, 24 + 1 = 25.
TEST_F(PrimitivesTest, CircleVertexCounts) {
    struct Case {
        int32_t precision;
        bool outline;
        size_t vertices;
    } cases[] = {{24, false, 72}, {24, true, 25}, {4, false, 12}, {64, true, 65}};
    for (const Case& c : cases) {
        SetCirclePrecision(c.precision);
        auto v = DumpVertices([&] { DrawCircle(white, 50, 40, 10, c.outline); });
        EXPECT_EQ(v.size(), c.vertices) << c.precision << (c.outline ? " outline" : " filled");
    }
}

TEST_F(PrimitivesTest, FilledCircleFansFromTheCentre) {
    // This colour must not show up below, because the call brings its own centre and edge colours;
    // only the alpha and depth are taken from the draw state.
    SetDrawColour(0x00FF00);
    SetDrawAlpha(0.5);
    SetDrawDepth(7);
    auto v = DumpVertices([&] { DrawCircleColour(white, 50, 40, 10, 0x0000FF, 0xFF0000, false); });
    ASSERT_EQ(v.size(), 72u);
    EXPECT_EQ(v[0].x, 50);
    EXPECT_EQ(v[0].y, 40);
    EXPECT_EQ(v[0].z, 7);
    // 0.5 × 255 = 127.5 is truncated to 127, hence 0x7F in the top byte.
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);  // centre colour with the draw alpha
    EXPECT_EQ(v[1].x, 60);                 // point 0 at angle 0
    EXPECT_EQ(v[1].colour, 0x7FFF0000u);
    // Vertex 2 is point 1, a 24th of a turn or 15 degrees on: 40 + 10 × 0.2588 is about 42.59.
    EXPECT_NEAR(v[2].y, 40 + 10 * std::sin(2 * 3.14159265 / 24), 1e-4);
    EXPECT_NEAR(v[71].x, 60, 1e-4);  // the last triangle closes at point n
    EXPECT_NEAR(v[71].y, 40, 1e-4);
}

TEST_F(PrimitivesTest, FilledRectangleReachesPastWholeEdges) {
    SetDrawColour(0x123456);
    // The corners are given bottom-right first, yet the vertices start at (10, 10), so the corners
    // are put in order before drawing.
    auto v = DumpVertices([&] { DrawRectanglePlain(white, 20, 20, 10, 10, false); });
    ASSERT_EQ(v.size(), 5u);
    // Whole right and bottom edges gain 0.01, while the left and top edges stay as given. The
    // fifth vertex repeats the first.
    const float expected[5][4] = {{10, 10, 0, 0}, {20.01f, 10, 1, 0}, {20.01f, 20.01f, 1, 1}, {10, 20.01f, 0, 1},
                                  {10, 10, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_EQ(v[i].v, expected[i][3]) << i;
        EXPECT_EQ(v[i].colour, 0xFF123456u);
    }
    v = DumpVertices([&] { DrawRectanglePlain(white, 10, 10, 20.5f, 20, false); });
    EXPECT_EQ(v[1].x, 20.5f);  // no nudge for a fractional edge
    EXPECT_EQ(v[2].y, 20.01f);
}

TEST_F(PrimitivesTest, OutlineRectangleLightsItsCorners) {
    auto v = DumpVertices([&] { DrawRectangle(white, 0, 0, 10, 5, 1, 2, 3, 4, true); });
    // Five vertices form the closed strip and four more follow, one per corner. Index 7 is thus
    // the third corner and index 8 the fourth. The colours 1 to 4 serve as labels telling the
    // corners apart.
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[4].colour, 0xFF000001u);  // the strip closes at the first corner
    EXPECT_EQ(v[7].x, 10.01f);
    EXPECT_EQ(v[8].colour, 0xFF000004u);
    EXPECT_EQ(v[8].y, 5.01f);
}

TEST_F(PrimitivesTest, RoundedRectangle) {
    auto v = DumpVertices([&] { DrawRoundRectExt(white, 0, 0, 40, 20, 10, 10, false); });
    ASSERT_EQ(v.size(), 30u);
    // The right edge 40 is first moved to 40.01, and half of that is 20.005. Vertex 0 is this
    // centre, followed by 28 rim vertices and the closing one.
    EXPECT_EQ(v[0].x, 20.005f);  // the centre of the normalised corners
    EXPECT_EQ(v[29].x, v[1].x);  // the last vertex repeats vertex 1
    EXPECT_EQ(v[29].y, v[1].y);
    // Radii beyond the size are cut to it: a 4 × 4 box with radius 100 stays within the box.
    v = DumpVertices([&] { DrawRoundRectGeneral(white, 0, 0, 4, 4, 100, 100, 1, 2, true); });
    ASSERT_EQ(v.size(), 30u);
    EXPECT_EQ(v[0].x, v[1].x);  // an outline starts on the edge
    for (const auto& p : v) {
        EXPECT_GE(p.x, -0.001f);
        // The limit lies below 4.01, so it would also catch an outline whose far edge had been
        // moved by 0.01.
        EXPECT_LE(p.x, 4.001f);
    }
}

TEST_F(PrimitivesTest, WideLines) {
    auto v = DumpVertices([&] { DrawLineWidth(white, 0, 0, 10, 0, 4); });
    ASSERT_EQ(v.size(), 4u);
    // The width is split evenly across the line: 4 / 2 = 2 to either side of y = 0.
    EXPECT_EQ(v[0].y, 2);
    EXPECT_EQ(v[2].x, 10);
    EXPECT_EQ(v[2].y, -2);
    EXPECT_TRUE(DumpVertices([&] { DrawLineWidth(white, 5, 5, 5, 5, 4); }).empty());
    // Unlike the plain form above, the two-colour form still emits its four vertices for a line of
    // zero length, and their coordinates are not finite.
    v = DumpVertices([&] { DrawLineWidthColour(white, 5, 5, 5, 5, 4, 1, 2); });
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FALSE(std::isfinite(v[0].x));
}

TEST_F(PrimitivesTest, ArrowHeadIsCutToTheLine) {
    // The size of 100 is cut to the line's length of 30. The head then reaches a third of that,
    // 10, to either side. Two vertices make the shaft and three the head.
    auto v = DumpVertices([&] { DrawArrow(white, 0, 0, 30, 0, 100); });
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[2].x, 0);  // the head's base is at the start
    EXPECT_EQ(v[2].y, 10);
    EXPECT_EQ(v[3].x, 30);
    EXPECT_EQ(v[4].y, -10);
    EXPECT_TRUE(DumpVertices([&] { DrawArrow(white, 3, 3, 3, 3, 10); }).empty());
}

TEST_F(PrimitivesTest, Healthbar) {
    // Amount 0 with the back shown: the back and its border only.
    auto v = DumpVertices([&] { DrawHealthbar(white, 0, 0, 100, 10, 0, 0x111111, 0xFF, 0x7F7F, 0xFF00, 0, true, true); });
    // A filled rectangle of 5 vertices plus an outlined one of 9.
    EXPECT_EQ(v.size(), 14u);
    // 150 is a full bar in the max colour.
    v = DumpVertices([&] { DrawHealthbar(white, 0, 0, 100, 10, 150, 0, 0xFF, 0x7F7F, 0xFF00, 0, false, false); });
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    EXPECT_EQ(v[1].x, 100.01f);
    // Direction 1 fills from the right.
    v = DumpVertices([&] { DrawHealthbar(white, 0, 0, 100, 10, 25, 0, 0xFF, 0x7F7F, 0xFF00, 1, false, false); });
    // A quarter of the 100 wide bar is filled, so its left edge is at 100 - 25 = 75.
    EXPECT_EQ(v[0].x, 75);
    // An amount that is not a number draws nothing, even though the bar itself has a valid size.
    v = DumpVertices([&] { DrawHealthbar(white, 0, 0, 100, 10, std::nan(""), 0, 0, 0, 0, 0, false, false); });
    EXPECT_TRUE(v.empty());
}

TEST_F(PrimitivesTest, PrimitiveList) {
    PrimitiveBegin(white, kPrimLineStrip, 0, 0, 1, 1);
    for (int i = 0; i < 1002; ++i) AddPrimitiveVertexColour(float(i), 0, 0xFF, 1.0);
    // The list holds at most 1001 vertices. Further ones are dropped without ending the list, so
    // the strip is still drawn up to x = 1000.
    EXPECT_EQ(GetPrimitiveVertexCount(), 1001);  // the 1002nd is ignored
    auto v = DumpVertices([&] { PrimitiveEnd(); });
    ASSERT_EQ(v.size(), 1001u);
    EXPECT_EQ(v[1000].x, 1000);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);

    PrimitiveBegin(white, kPrimTriangleList, 0, 0, 1, 1);
    AddPrimitiveVertexColour(0, 0, 0, 1.0);
    AddPrimitiveVertexColour(1, 0, 0, 1.0);
    // Two vertices cannot make a triangle, so nothing is emitted.
    EXPECT_TRUE(DumpVertices([&] { PrimitiveEnd(); }).empty());
    // An unknown kind draws nothing, though three vertices would be enough for a triangle.
    PrimitiveBegin(white, 99, 0, 0, 1, 1);
    for (int i = 0; i < 3; ++i) AddPrimitiveVertexColour(0, 0, 0, 1.0);
    EXPECT_TRUE(DumpVertices([&] { PrimitiveEnd(); }).empty());
}

TEST_F(PrimitivesTest, AListEndingPartWayIsNotJoined) {
    PrimitiveBegin(white, kPrimTriangleList, 0, 0, 1, 1);
    // Four vertices leave one over after the first triangle. If the next triangle were appended,
    // its vertices would be grouped one place off.
    for (int i = 0; i < 4; ++i) AddPrimitiveVertexColour(float(i), 0, 0xFF, 1.0);
    PrimitiveEnd();
    DrawTriangle(white, 0, 0, 10, 0, 0, 10, false);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 3u);  // the triangle starts a batch of its own
    PrimitiveBegin(white, kPrimTriangleList, 0, 0, 1, 1);
    for (int i = 0; i < 6; ++i) AddPrimitiveVertexColour(float(i), 0, 0xFF, 1.0);
    PrimitiveEnd();
    DrawTriangle(white, 0, 0, 10, 0, 0, 10, false);
    // The 3 vertices still pending from the first half, 6 from the list and 3 from the last
    // triangle.
    EXPECT_EQ(GetPendingBatch()->vertexCount, 12u);  // whole triangles join as usual
}

TEST_F(PrimitivesTest, PrimitiveListTextureCoordinatesUseTexels) {
    // Width and height differ so that dividing by the wrong one shows: u would be 3 / 2 instead of
    // 3 / 4.
    int32_t t = MakeTexture(4, 2, std::vector<uint32_t>(8, 0xFFFFFFFF));
    PrimitiveBegin(t, kPrimTriangleList, 1, 1, 2, 2);
    AddPrimitiveVertexTextureColour(0, 0, 1, 0.5, 0xFFFFFF, 0.5);
    AddPrimitiveVertexTextureColour(1, 0, 0, 0, 0xFFFFFF, 0.5);
    AddPrimitiveVertexTextureColour(0, 1, 0, 0, 0xFFFFFF, 0.5);
    auto v = DumpVertices([&] { PrimitiveEnd(); });
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].u, 0.25f + 0.5f);  // (1 + 2 × 1) / 4
    EXPECT_EQ(v[0].v, 0.5f + 0.5f);   // (1 + 2 × 0.5) / 2
    EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
}

TEST_F(PrimitivesTest, ButtonAndTriangles) {
    SetDrawColour(0x0000FF);
    auto v = DumpVertices([&] { DrawButton(white, 0, 0, 20, 10, true); });
    ASSERT_EQ(v.size(), 11u);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[3].colour, 0xFF404040u);
    // From vertex 6 on comes the face, a filled rectangle inset by 2 on each side: 20 - 2 = 18,
    // moved to 18.01 as a whole edge. It takes the draw colour, while the vertices before it have
    // the fixed bevel colours.
    EXPECT_EQ(v[6].x, 2);
    EXPECT_EQ(v[7].x, 18.01f);
    EXPECT_EQ(v[6].colour, 0xFF0000FFu);
    v = DumpVertices([&] { DrawTriangleColour(white, 0, 0, 5, 0, 0, 5, 1, 2, 3, true); });
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[3].colour, 0xFF000001u);
    v = DumpVertices([&] {
        DrawPoint(white, 1, 2);
        DrawLineColour(white, 0, 0, 1, 1, 5, 6);
    });
    // One vertex for the point and two for the line, gathered by a single dump.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2].colour, 0xFF000006u);
}

// Unreasonable numbers are drawn (or not) without a fault anywhere down to the rasteriser.
TEST_F(PrimitivesTest, BadNumbersDrawSafely) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, -50.0f};
    // DumpVertices is not used here, so the test has to begin the frame and choose the target and
    // view itself.
    RendererBeginFrame();
    SetRenderTarget(0, kWindowTargetId, -1);
    SetViewArea(0, 0, kWidth, kHeight, 0);
    for (float a : values) {
        // Both extremes are stored as the limits, 4 and 64, so the circles stay small in vertex
        // count whatever is asked.
        for (int32_t precision : {-5, 1000000000}) {
            SetCirclePrecision(precision);
            DrawCircle(white, a, 10, 5, false);
            DrawCircle(white, 10, 10, a, true);
            DrawEllipse(white, 0, 0, a, 20, false);
        }
        DrawRectanglePlain(white, a, 0, 30, a, false);
        DrawRectanglePlain(white, 0, 0, a, 30, true);
        DrawRoundRectExt(white, 0, 0, 30, 30, a, a, false);
        DrawLine(white, a, 0, 30, 30);
        DrawLineWidth(white, 0, 0, 30, 30, a);
        DrawLineWidth(white, a, 0, 30, 30, 3);
        DrawTriangle(white, 0, 0, a, 10, 10, a, false);
        DrawPoint(white, a, a);
        DrawArrow(white, 0, 0, a, 10, a);
        DrawHealthbar(white, 0, 0, a, 10, a, 0, 0, 0, 0, 0, true, true);
        DrawButton(white, a, 0, 10, a, false);
        // Set last, so each bad value becomes the depth of all shapes in the next round; the first
        // round draws at depth 0.
        SetDrawDepth(a);
    }
    // The batch still pending has to be sent before the read, or the last shapes would never reach
    // the GPU. There is no expectation on the pixels: the test passes if everything runs to the
    // end.
    FlushBatch(true);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
}

}  // namespace
}  // namespace twtest

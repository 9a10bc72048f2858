// The device's solid-primitive path and pixel blocks against its per-pixel path: the same scenes of
// flat and vertex-coloured shapes and lines, drawn once each way, give the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "RenderFixture.h"
#include "render/DrawColour.h"
#include "render/Primitives.h"
#include "render/RenderState.h"
#include "webgpu/twgpu.h"

namespace twtest {
namespace {

using namespace tw;

class SolidTrianglesTest : public RenderTest {
protected:
    void SetUp() override {
        StartRenderCore(96, 80, 1 << 20);
        ResetDrawColourState();
        SetCirclePrecision(24);
    }
    void TearDown() override {
        twgpuUseSolidTriangles(1);
        twgpuUsePixelBlocks(1);
        twgpuUseWidePixelBlocks(1);
        twgpuUseWideKernels(1);
        ResetDrawColourState();
        RenderTest::TearDown();
    }

    // `wide`: runs eight pixels at a time where the processor can, else four.
    std::vector<uint8_t> Frame(bool solid, bool wide, const std::function<void()>& draw) {
        twgpuUseSolidTriangles(solid);
        twgpuUsePixelBlocks(solid);
        twgpuUseWidePixelBlocks(wide);
        twgpuUseWideKernels(wide);
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, 96, 80);
        ClearTargets(0xFF405060, 1.0f, 0, 7);
        SetViewArea(0, 0, 96, 80, 0);
        draw();
        FlushBatch(true);
        std::vector<uint8_t> pixels(96 * 80 * 4, 0);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, 96, 80);
        return pixels;
    }

    // The solid path's frames, its runs four and eight pixels at a time, against the per-pixel path's.
    void ExpectSameBytes(const std::function<void()>& draw) {
        std::vector<uint8_t> general = Frame(false, false, draw);
        for (bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "eight pixels at a time" : "four pixels at a time");
            std::vector<uint8_t> solid = Frame(true, wide, draw);
            ASSERT_EQ(general.size(), solid.size());
            size_t differing = 0, first = 0;
            for (size_t i = 0; i < general.size(); ++i)
                if (general[i] != solid[i] && differing++ == 0) first = i;
            EXPECT_EQ(differing, 0u) << "first at pixel " << first / 4 % 96 << ", " << first / 4 / 96;
        }
    }
};

// Random shapes in random colours, alphas, blend modes and alpha-test references.
void RandomShapes(uint32_t seed, int32_t texture, int count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(-10, 106), y(-10, 90), unit(0, 1);
    auto colour = [&] { return uint32_t(random()) & 0xFFFFFF; };
    for (int i = 0; i < count; ++i) {
        SetDrawColour(colour());
        SetDrawAlpha(unit(random) < 0.3f ? 1.0 : unit(random));
        SetBlendModePreset(int32_t(random() % 6));
        SetAlphaRef(uint32_t(random() % 3 == 0 ? random() % 256 : 0));
        SetDrawDepth(float(int(random() % 3)) * 10.5f);
        switch (random() % 9) {
            case 0: DrawTriangle(texture, x(random), y(random), x(random), y(random), x(random), y(random), false); break;
            case 1:
                DrawTriangleColour(texture, x(random), y(random), x(random), y(random), x(random), y(random), colour(),
                                   colour(), colour(), false);
                break;
            case 2: DrawCircle(texture, x(random), y(random), 3 + 20 * unit(random), false); break;
            case 3: DrawCircleColour(texture, x(random), y(random), 3 + 20 * unit(random), colour(), colour(), false); break;
            case 4:
                DrawRectangle(texture, x(random), y(random), x(random), y(random), colour(), colour(), colour(), colour(),
                              false);
                break;
            case 5: DrawRectanglePlain(texture, x(random), y(random), x(random), y(random), false); break;
            case 6: DrawLine(texture, x(random), y(random), x(random), y(random)); break;
            case 7: DrawLineColour(texture, x(random), y(random), x(random), y(random), colour(), colour()); break;
            default: DrawCircle(texture, x(random), y(random), 3 + 20 * unit(random), true); break;
        }
    }
    SetBlendModePreset(0);
    SetAlphaRef(0);
    SetDrawDepth(0);
}

TEST_F(SolidTrianglesTest, RandomShapesMatchThePerPixelPath) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        ExpectSameBytes([&] { RandomShapes(seed, white, 200); });
    }
}

TEST_F(SolidTrianglesTest, LinearSamplingAndNoAlphaTest) {
    ExpectSameBytes([&] {
        SetSamplerMagFilter(0, 1);
        SetSamplerMinFilter(0, 1);
        SetAlphaTestEnable(0);
        RandomShapes(4, white, 200);
        SetAlphaTestEnable(1);
        SetSamplerMagFilter(0, 0);
        SetSamplerMinFilter(0, 0);
    });
}

// Depths the solid path writes are met exactly by a later depth-tested draw at the same depth.
TEST_F(SolidTrianglesTest, WrittenDepthsMatch) {
    ExpectSameBytes([&] {
        SetDrawDepth(12.25f);
        SetDrawColour(0x00FF00);
        DrawCircle(white, 40, 40, 30, false);
        SetDrawColour(0x0000FF);
        DrawTriangleColour(white, 0, 0, 90, 10, 20, 75, 0xFF, 0xFF00, 0xFF0000, false);
        SetZTestEnable(1);
        SetZFunc(4);  // less or equal
        SetDrawColour(0xFF00FF);
        DrawRectanglePlain(white, 5, 5, 90, 75, false);
        SetZTestEnable(0);
        SetDrawDepth(0);
    });
}

// Shapes under depth tests that can fail (the per-pixel path in both) between shapes that write
// depth on the solid path: the tests see exactly the depths the solid path wrote.
TEST_F(SolidTrianglesTest, DepthTestedShapesMatch) {
    ExpectSameBytes([&] {
        std::mt19937 random(9);
        for (int round = 0; round < 6; ++round) {
            SetZTestEnable(int32_t(random() % 2));
            SetZFunc(int32_t(2 + random() % 6));
            SetZWriteEnable(int32_t(random() % 4 != 0));
            RandomShapes(uint32_t(20 + round), white, 40);
        }
        SetZTestEnable(0);
        SetZWriteEnable(1);
    });
}

// A larger texture is not one texel: those shapes keep the per-pixel path and still agree.
TEST_F(SolidTrianglesTest, TexturedShapesAreLeftAlone) {
    std::vector<uint32_t> px(16);
    for (int i = 0; i < 16; ++i) px[size_t(i)] = (i % 3) ? 0xFF0000FF : 0x80FFFFFF;
    int32_t checker = MakeTexture(4, 4, px);
    ExpectSameBytes([&] { RandomShapes(5, checker, 100); });
}

// Shapes whose corners all name one texel of a larger texture (an atlas's white pixel) take the
// solid path; coordinates on or near a texel edge, or differing between corners, do not. Triangles
// and lines of each kind, nearest-sampled, give the per-pixel path's bytes.
TEST_F(SolidTrianglesTest, ShapesFromOneTexelOfATextureMatch) {
    std::vector<uint32_t> px(16);
    for (int i = 0; i < 16; ++i) px[size_t(i)] = 0xFF000000u | uint32_t(i * 0x0F1D2B) | (i % 5 == 0 ? 0u : 0x30u);
    px[5] = 0x60FFFFFF;
    int32_t atlas = MakeTexture(4, 4, px);
    // Texel centres, a texel edge, just inside an edge, the far edge, beyond the texture (wrapping).
    const double coordinates[] = {0.375, 0.625, 0.5, 0.2501, 0.999, 1.0, 1.375, -0.125};
    ExpectSameBytes([&] {
        std::mt19937 random(17);
        std::uniform_real_distribution<float> x(-10, 106), y(-10, 90), unit(0, 1);
        for (int shape = 0; shape < 160; ++shape) {
            SetBlendModePreset(int32_t(random() % 6));
            const double u = coordinates[random() % 8], v = coordinates[random() % 8];
            const bool line = random() % 4 == 0, sameUv = random() % 5 != 0;
            const int corners = line ? 2 : 3;
            PrimitiveBegin(atlas, line ? kPrimLineList : kPrimTriangleList, 0, 0, 1, 1);
            for (int c = 0; c < corners; ++c) {
                const double shift = sameUv || c == 0 ? 0.0 : 0.25;
                const uint32_t colour = random() % 2 ? 0xFFFFFF : uint32_t(random()) & 0xFFFFFF;
                AddPrimitiveVertexTextureColour(x(random), y(random), u + shift, v, colour, unit(random));
            }
            PrimitiveEnd();
        }
        SetBlendModePreset(0);
    });
}

// Screen-aligned rectangles whose corners all name one texel of a larger texture (the overlay's
// window fills) are filled with that texel as one-texel quads are: the span path's bytes, for texel
// centres, edges and coordinates beyond the texture, under every blend preset and the alpha test.
TEST_F(SolidTrianglesTest, RectanglesFromOneTexelOfATextureMatch) {
    std::vector<uint32_t> px(16);
    for (int i = 0; i < 16; ++i) px[size_t(i)] = uint32_t(i * 0x0F1D2B) | (uint32_t(i * 17) << 24);
    int32_t atlas = MakeTexture(4, 4, px);
    const double coordinates[] = {0.375, 0.5, 0.999, 1.0, 1.375, -0.125};
    ExpectSameBytes([&] {
        std::mt19937 random(23);
        std::uniform_real_distribution<float> x(-10, 106), y(-10, 90), unit(0, 1);
        for (int shape = 0; shape < 120; ++shape) {
            SetBlendModePreset(int32_t(random() % 6));
            SetAlphaRef(uint32_t(random() % 3 == 0 ? random() % 256 : 0));
            const double u = coordinates[random() % 6], v = coordinates[random() % 6];
            const float x0 = x(random), y0 = y(random), x1 = x0 + 40 * unit(random), y1 = y0 + 30 * unit(random);
            const uint32_t colour = random() % 2 ? 0xFFFFFF : uint32_t(random()) & 0xFFFFFF;
            const double alpha = random() % 3 == 0 ? 1.0 : unit(random);
            PrimitiveBegin(atlas, kPrimTriangleList, 0, 0, 1, 1);
            const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
            for (const auto& c : corners) AddPrimitiveVertexTextureColour(c[0], c[1], u, v, colour, alpha);
            PrimitiveEnd();
        }
        SetBlendModePreset(0);
        SetAlphaRef(0);
    });
}

}  // namespace
}  // namespace twtest

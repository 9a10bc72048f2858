// A scene of the render core's shapes and textured quads drawn headless through the default camera
// into the window target, compared byte for byte with frames/shapes_and_quads.png
// (KORVEL_UPDATE_GOLDENS=1 writes it instead).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../RenderFixture.h"
#include "Png.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "render/Primitives.h"
#include "render/Quads.h"
#include "images/TexturePageEntry.h"

namespace twtest {
namespace {

using namespace tw;

constexpr int32_t kSceneWidth = 128;
constexpr int32_t kSceneHeight = 96;

// Keeps the draw colour, the camera manager and the circle precision at known values around each
// test, since they are shared by the whole process and outlast the render core of one test.
class ShapesGoldenTest : public RenderTest {
protected:
    void SetUp() override {
        StartRenderCore(kSceneWidth, kSceneHeight, 1 << 20);
        ResetDrawColourState();
        ResetCameraManager();
        SetCirclePrecision(24);
    }
    void TearDown() override {
        // The shared state is reset before the base class takes the render core down.
        ResetDrawColourState();
        ResetCameraManager();
        SetCirclePrecision(24);
        RenderTest::TearDown();
    }

    // Sets the view through the default camera, so the scene also covers the camera's matrices.
    // The flush before the read brings queued shapes into the pixels.
    std::vector<uint8_t> Frame(const std::function<void()>& draw) {
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kSceneWidth, kSceneHeight);
        ClearTargets(0xFF302010, 1.0f, 0, 7);
        SetDefaultCameraViewArea(0, 0, kSceneWidth, kSceneHeight, 0);
        draw();
        FlushBatch(true);
        std::vector<uint8_t> pixels(size_t(kSceneWidth) * kSceneHeight * 4, 0);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kSceneWidth, kSceneHeight);
        return pixels;
    }

    void Check(const char* name, const std::vector<uint8_t>& pixels) {
        CheckGoldenPng(name, std::string(GOLDEN_DIR) + "/" + name + ".png", pixels, kSceneWidth, kSceneHeight);
    }
};

TEST_F(ShapesGoldenTest, ShapesAndQuads) {
    // A 16 × 16 page: a red and white checker of 4-pixel squares with a blue frame trimmed out of it.
    std::vector<uint32_t> px(16 * 16);
    // Integer division groups the texels by four: x 0 to 3 and y 0 to 3 give 0, so the first
    // square is white, and the next one to the right is red.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px[size_t(y * 16 + x)] = ((x / 4 + y / 4) % 2) ? 0xFF0000FF : 0xFFFFFFFF;
    int32_t page = MakeTexture(16, 16, px);
    TexturePageEntry frame{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, page};
    // Covers 8 × 8 texels from (4, 4) on the page and sits 2 texels inside a 12 × 12 whole, so the
    // draw has to allow for the empty margin.
    TexturePageEntry trimmed{4, 4, 8, 8, 2, 2, 8, 8, 12, 12, page};
    Check("shapes_and_quads", Frame([&] {
              // The shapes without colour arguments use this colour until it is set again, so the
              // order of these calls is part of the picture.
              SetDrawColour(0x00C0FF);
              DrawCircle(white, 14, 14, 10, false);
              SetDrawAlpha(0.5);
              DrawCircleColour(white, 24, 18, 9, 0xFFFFFF, 0xFF0000, false);
              // The alpha must return to 1 here, or the shapes that follow would be half
              // transparent too.
              SetDrawAlpha(1.0);
              SetCirclePrecision(8);
              DrawCircle(white, 44, 14, 10, true);
              // Only the outlined circle uses 8 segments; the rounded corners below are drawn with
              // 24 again.
              SetCirclePrecision(24);
              DrawRectangle(white, 60, 4, 84, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
              SetDrawColour(0xFFFFFF);
              DrawRectanglePlain(white, 88, 4, 108, 24, true);
              DrawRoundRectExt(white, 110, 4, 126, 24, 8, 8, false);
              DrawLine(white, 2, 30, 60, 44);
              DrawLineWidthColour(white, 2, 50, 60, 40, 3, 0x00FF00, 0xFF00FF);
              DrawTriangleColour(white, 64, 30, 84, 46, 64, 46, 0x0000FF, 0x00FF00, 0xFF0000, false);
              DrawArrow(white, 88, 44, 124, 32, 8);
              DrawHealthbar(white, 4, 56, 60, 62, 70, 0x202020, 0x0000FF, 0x00FFFF, 0x00FF00, 0, true, true);
              // Four vertices form two triangles. The last vertex has half alpha, so only the
              // second triangle fades towards its corner.
              PrimitiveBegin(white, kPrimTriangleStrip, 0, 0, 1, 1);
              AddPrimitiveVertexColour(66, 52, 0xFF8000, 1.0);
              AddPrimitiveVertexColour(66, 62, 0x0080FF, 1.0);
              AddPrimitiveVertexColour(84, 52, 0x80FF00, 1.0);
              AddPrimitiveVertexColour(84, 62, 0xFF00FF, 0.5);
              PrimitiveEnd();
              DrawPageEntryExt(&frame, 8, 8, 100, 58, 1, 1, 0.5f, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0);
              DrawPageEntryExt(&trimmed, 0, 0, 4, 70, 2, 2, 0, 0xFFFFFF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1.0);
              DrawTextureGeneral(&frame, 4, 4, 8, 8, 36, 72, 2, 2, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0.75);
              DrawTextureTiled(page, 0, 0, 60, 70, 1, 1, true, false, 56, 70, 70, 20, 0xFFFFFF, 1.0);
              SetDrawColour(0xFFFF00);
              // Lies two pixels from the right and bottom edges of the 128 × 96 scene, so a shift
              // of the view near that corner would show.
              DrawPoint(white, 126, 94);
          }));
}

}  // namespace
}  // namespace twtest

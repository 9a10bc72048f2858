// Sprites of the tool-built spritepages game (frames compiled onto texture pages from PNG files)
// drawn headless into the window target and read back: every drawn pixel must be the frame's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixture.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "sprites/CSpriteTW.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace twtest {
namespace {

using namespace tw;

CSpriteTW* SpriteNamed(const char* name) {
    for (int32_t i = 0; i < int32_t(SpriteTable().items.size()); ++i)
        if (CSpriteTW* s = GetSprite(i); s && s->name == name) return s;
    return nullptr;
}

class SpriteDrawGameTest : public RenderTest {};

TEST_F(SpriteDrawGameTest, FramesFromTheirPagesLandPixelForPixel) {
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(SPRITEPAGES_GAME);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << output;
    UploadAllSpriteTextures();
    // spr_four: 8 × 8 frames with origin (4, 4), frame k a red square of k + 1 pixels at (1, 1).
    // spr_dots: 16 × 16 frames, frame 1 a single red pixel at (10, 12).
    CSpriteTW* four = SpriteNamed("spr_four");
    CSpriteTW* dots = SpriteNamed("spr_dots");
    ASSERT_NE(four, nullptr);
    ASSERT_NE(dots, nullptr);

    ResetDrawColourState();
    RendererBeginFrame();
    SetRenderTarget(0, kWindowTargetId, -1);
    SetViewport(0, 0, kWidth, kHeight);
    ClearTargets(0xFF000000, 1.0f, 0, 7);
    SetDefaultCameraViewArea(0, 0, kWidth, kHeight, 0);
    for (int k = 0; k < 4; ++k) four->Draw(float(k), float(8 + 12 * k), 10, 1, 1, 0, 0xFFFFFF, 1.0f);
    four->DrawSimple(8, 40, -1);
    four->Draw(1, 40, 40, 3, 3, 0, 0xFFFFFF, 1.0f);
    dots->Draw(-1, 20, 30, 1, 1, 0, 0xFFFFFF, 1.0f);
    FlushBatch(true);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);

    std::vector<uint8_t> expected(pixels.size());
    for (size_t p = 0; p < expected.size(); p += 4) expected[p + 3] = 255;
    auto red = [&](int x0, int y0, int size) {
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x) expected[size_t(y * kWidth + x) * 4] = 255;
    };
    // Frame k drawn at (x, y) covers x - 4 + 1 onwards.
    for (int k = 0; k < 4; ++k) red(8 + 12 * k - 3, 7, k + 1);
    red(8 - 3, 40 - 3, 4);         // the last frame, unscaled
    red(40 - 9, 40 - 9, 6);        // frame 1's 2 × 2 square, three times the size about the origin
    red(20 + 10, 30 + 12, 1);      // the trimmed single pixel keeps its place in the frame
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != expected[i]) {
            const size_t p = i / 4;
            FAIL() << "pixel (" << p % kWidth << ", " << p / kWidth << ") channel " << i % 4 << " is "
                   << int(pixels[i]) << ", expected " << int(expected[i]);
        }
    }
}

}  // namespace
}  // namespace twtest

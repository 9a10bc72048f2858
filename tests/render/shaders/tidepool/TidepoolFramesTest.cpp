// The tidepool game of tests/games/tidepool run in this process as korvel runs it (--headless,
// game speed 60): a vertex buffer of the game's own format drawn through a shader resource whose
// vertex stage moves a wave with a time uniform and whose fragment stage reads a second texture
// bound with texture_set_stage, over a layer drawn through its layer shader. Its transcript equals
// the one the game prints without rendering (norendering/expected.out), and the window target at
// frames 1, 30 and 59 equals the PNG files of golden/ byte for byte (KORVEL_UPDATE_GOLDENS=1 writes
// them instead).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameRun.h"
#include "Png.h"
#include "core/CoreHooks.h"
#include "framework/RenderFramework.h"
#include "render/Passes.h"
#include "render/ViewPorts.h"

namespace twtest {
namespace {

using namespace tw;

const uint32_t kFrames[] = {1, 30, 59};

struct Capture {
    std::string name;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};
std::vector<Capture> gCaptures;
bool gCapturing = false;

void CaptureFrame() {
    const uint32_t frame = FrameworkFrameCount;
    for (uint32_t wanted : kFrames)
        if (frame == wanted) {
            Capture c{"tidepool_" + std::to_string(frame), {}, uint32_t(GetWindowWidth()), uint32_t(GetWindowHeight())};
            c.pixels.assign(size_t(c.width) * c.height * 4, 0);
            ReadTexturePixels(kWindowTarget, c.pixels.data(), 0, 0, int32_t(c.width), int32_t(c.height));
            gCaptures.push_back(std::move(c));
        }
}

CoreHookNode gInstallCapture(FrameListeners, 0, [] {
    if (!gCapturing) return;
    gCapturing = false;
    StepCallbacks.push_back(CaptureFrame);
});

std::string GoldenPath(const std::string& name) { return std::string(SHADERS_DIR) + "/golden/" + name + ".png"; }

TEST(TidepoolFrames, TheShadedPoolAndTheGreyShoreDrawTheGoldenFrames) {
    gCapturing = true;
    const GameRun run = RunGameHeadless(TIDEPOOL_GAME);
    const std::string& output = run.output;
    ASSERT_EQ(run.code, 0) << run.error << output;
    EXPECT_EQ(output, ReadText(std::string(TIDEPOOL_DIR) + "/norendering/expected.out"));

    ASSERT_EQ(gCaptures.size(), std::size(kFrames));
    for (const Capture& c : gCaptures) CheckGoldenPng(c.name, GoldenPath(c.name), c.pixels, c.width, c.height);
}

}  // namespace
}  // namespace twtest

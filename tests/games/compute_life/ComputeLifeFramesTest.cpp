// The compute_life game of tests/games/compute_life run in this process as korvel runs it
// (--headless): Life by a compute shader over two compute buffers, a prefix sum through the raw GPU
// objects, and the board drawn by the script's own render pipeline. Its transcript equals
// transcript.out (whose kernel numbers dawn_life.mjs gets from Dawn running the same WGSL) and its
// second frame equals golden/compute_life_2.png byte for byte
// (KORVEL_UPDATE_GOLDENS=1 writes both instead).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

std::vector<uint8_t> gLifePixels;
uint32_t gLifeWidth = 0, gLifeHeight = 0;
bool gLifeCapturing = false;

void CaptureLifeFrame() {
    if (FrameworkFrameCount != 2) return;
    gLifeWidth = uint32_t(GetWindowWidth());
    gLifeHeight = uint32_t(GetWindowHeight());
    gLifePixels.assign(size_t(gLifeWidth) * gLifeHeight * 4, 0);
    ReadTexturePixels(kWindowTarget, gLifePixels.data(), 0, 0, int32_t(gLifeWidth), int32_t(gLifeHeight));
}

CoreHookNode gInstallLifeCapture(FrameListeners, 0, [] {
    if (!gLifeCapturing) return;
    gLifeCapturing = false;
    StepCallbacks.push_back(CaptureLifeFrame);
});

bool LifeUpdating() {
    const char* update = std::getenv("KORVEL_UPDATE_GOLDENS");
    return update && *update && std::string(update) != "0";
}

TEST(ComputeLifeFrames, LifeThePrefixSumAndTheBoardDrawnByTheScriptsPipeline) {
    gLifeCapturing = true;
    const GameRun run = RunGameHeadless(COMPUTE_LIFE_GAME);
    ASSERT_EQ(run.code, 0) << run.error << run.output;
    const std::string transcript = std::string(COMPUTE_LIFE_DIR) + "/transcript.out";
    if (LifeUpdating()) std::ofstream(transcript, std::ios::binary) << run.output;
    EXPECT_EQ(run.output, ReadText(transcript));
    ASSERT_FALSE(gLifePixels.empty());
    CheckGoldenPng("compute_life_2", std::string(COMPUTE_LIFE_DIR) + "/golden/compute_life_2.png", gLifePixels,
                   gLifeWidth, gLifeHeight);
}

}  // namespace
}  // namespace twtest

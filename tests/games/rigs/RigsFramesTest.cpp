// The rigs game of tests/games/rigs run in this process as korvel runs it (--headless, game speed
// 60): a skeleton arm waving and mixing into its rest pose, with its event, an attachment swap, a
// bone state, the slots under a point and a collision rectangle printed, a second arm drawn at a
// time, and a vector badge with a clip and a gradient. Its transcript equals transcript.out, and
// the window target at frames 1, 30 and 60 equals golden/ byte for byte (KORVEL_UPDATE_GOLDENS=1
// writes the frames and the transcript instead).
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

struct RigsCapture {
    std::string name;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};
std::vector<RigsCapture> gRigsCaptures;
bool gRigsCapturing = false;

void CaptureRigsFrame() {
    const uint32_t frame = FrameworkFrameCount;
    if (frame == 1 || frame == 30 || frame == 60) {
        RigsCapture c{"rigs_" + std::to_string(frame), {}, uint32_t(GetWindowWidth()), uint32_t(GetWindowHeight())};
        c.pixels.assign(size_t(c.width) * c.height * 4, 0);
        ReadTexturePixels(kWindowTarget, c.pixels.data(), 0, 0, int32_t(c.width), int32_t(c.height));
        gRigsCaptures.push_back(std::move(c));
    }
}

CoreHookNode gInstallRigsCapture(FrameListeners, 0, [] {
    if (!gRigsCapturing) return;
    gRigsCapturing = false;
    StepCallbacks.push_back(CaptureRigsFrame);
});

bool Updating() {
    const char* update = std::getenv("KORVEL_UPDATE_GOLDENS");
    return update && *update && std::string(update) != "0";
}

TEST(RigsFrames, TheRigAndTheBadgeDrawTheGoldenFrames) {
    gRigsCapturing = true;
    const GameRun run = RunGameHeadless(RIGS_GAME);
    ASSERT_EQ(run.code, 0) << run.error << run.output;
    const std::string transcript = std::string(RIGS_DIR) + "/transcript.out";
    if (Updating()) std::ofstream(transcript, std::ios::binary) << run.output;
    EXPECT_EQ(run.output, ReadText(transcript));

    std::vector<std::string> names;
    for (const RigsCapture& c : gRigsCaptures) names.push_back(c.name);
    ASSERT_EQ(names, (std::vector<std::string>{"rigs_1", "rigs_30", "rigs_60"}));
    for (const RigsCapture& c : gRigsCaptures)
        CheckGoldenPng(c.name, std::string(RIGS_DIR) + "/golden/" + c.name + ".png", c.pixels, c.width, c.height);
}

}  // namespace
}  // namespace twtest

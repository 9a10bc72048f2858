// The lookout game of tests/games/lookout run in this process as korvel runs it (--headless, game
// speed 60): view 0 follows the runner through a camera with borders and a speed limit, view 1 maps
// the whole ridge through a camera of its own, and the GUI layer draws a progress bar over both.
// Its transcript equals the game's transcript.out, and the window target at frames 1, 40 and 120
// equals the PNG files of golden/ byte for byte (KORVEL_UPDATE_GOLDENS=1 writes them instead).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameRun.h"
#include "Png.h"
#include "core/CoreHooks.h"
#include "framework/RenderFramework.h"
#include "os/Timer.h"
#include "render/Passes.h"
#include "render/TextureGroup.h"
#include "render/TextureLoadManager.h"
#include "render/ViewPorts.h"

namespace twtest {
namespace {

using namespace tw;

struct Capture {
    std::string name;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};
std::vector<Capture> gCaptures;
bool gCapturing = false;

// The pennants' group streams in on the job thread, so how many frames it takes depends on the
// machine: its loads are finished after the first frame, before any frame that is compared later
// is drawn, so frames 40 and 120 see it loaded whatever the load. It matters even for frames drawn
// long after the load: the room is never cleared (no background colour), and the strip between the
// sky and the second hill is drawn by nothing, so the application surface keeps there what earlier
// frames drew. At frame 40 that strip shows, at (3, 36), a pennant's pixel from the frames where the
// camera still stood at the room's corner: blue when the pennants were loaded then, sky otherwise.
void FinishStreamedGroup() {
    int32_t group = -1;
    ASSERT_NE(FindTextureGroupByName("Flags", &group), nullptr);
    TextureLoadManager& loads = TextureLoadManager::Get();
    for (int tries = 0; tries < 30000 && loads.GetGroupStatus(group) < kGroupStatusLoaded; tries++) {
        loads.Update();
        SleepMicroseconds(1000);
    }
    ASSERT_GE(loads.GetGroupStatus(group), kGroupStatusLoaded);
}

void CaptureFrame() {
    const uint32_t frame = FrameworkFrameCount;
    if (frame == 1) FinishStreamedGroup();
    if (frame == 1 || frame == 40 || frame == 120) {
        Capture c{"lookout_" + std::to_string(frame), {}, uint32_t(GetWindowWidth()), uint32_t(GetWindowHeight())};
        c.pixels.assign(size_t(c.width) * c.height * 4, 0);
        ReadTexturePixels(kWindowTarget, c.pixels.data(), 0, 0, int32_t(c.width), int32_t(c.height));
        gCaptures.push_back(std::move(c));
    }
    if (frame >= 120) GetRenderFramework().quit = true;
}

CoreHookNode gInstallCapture(FrameListeners, 0, [] {
    if (!gCapturing) return;
    gCapturing = false;
    StepCallbacks.push_back(CaptureFrame);
});

TEST(LookoutFrames, TheFollowCameraTheMapAndTheGuiDrawTheGoldenFrames) {
    gCapturing = true;
    const GameRun run = RunGameHeadless(LOOKOUT_GAME);
    const std::string& output = run.output;
    ASSERT_EQ(run.code, 0) << run.error << output;
    EXPECT_EQ(output, ReadText(std::string(LOOKOUT_DIR) + "/transcript.out"));

    std::vector<std::string> names;
    for (const Capture& c : gCaptures) names.push_back(c.name);
    ASSERT_EQ(names, (std::vector<std::string>{"lookout_1", "lookout_40", "lookout_120"}));
    for (const Capture& c : gCaptures)
        CheckGoldenPng(c.name, std::string(CAMERAS_DIR) + "/golden/" + c.name + ".png", c.pixels, c.width, c.height);
}

}  // namespace
}  // namespace twtest

// The two-view game of game/ run in this process as korvel runs it (--headless): its Create event
// reads and writes the view variables inside the room and binds view 1 to a camera of its own
// (view_camera[1] = cam). Its transcript equals game/expected.out, and the application surface
// after the first frame equals golden/two_views.png byte for byte (KORVEL_UPDATE_GOLDENS=1 writes
// it instead): view 0 shows the left half of the room, view 1 the room's middle magnified twice.
// In frame 2 view 1 destroys its camera while drawn through it; frame 3 draws it without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameRun.h"
#include "Png.h"
#include "core/CoreHooks.h"
#include "framework/RenderFramework.h"
#include "render/Passes.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"

namespace twtest {
namespace {

using namespace tw;

std::vector<uint8_t> gFrame;
uint32_t gWidth = 0, gHeight = 0;
bool gCapturing = false;

void CaptureFrame() {
    if (FrameworkFrameCount == 1) {
        const int32_t surface = GetApplicationSurfaceState().surfaceId;
        if (SurfaceExists(surface)) {
            gWidth = uint32_t(SurfaceGetWidth(surface));
            gHeight = uint32_t(SurfaceGetHeight(surface));
            gFrame.assign(size_t(gWidth) * gHeight * 4, 0);
            ReadTexturePixels(SurfaceGetTexture(surface), gFrame.data(), 0, 0, int32_t(gWidth), int32_t(gHeight));
        }
    }
    if (FrameworkFrameCount >= 3) GetRenderFramework().quit = true;
}

CoreHookNode gInstallCapture(FrameListeners, 0, [] {
    if (!gCapturing) return;
    gCapturing = false;
    StepCallbacks.push_back(CaptureFrame);
});

TEST(TwoViews, ViewOneDrawsThroughTheCameraItWasGiven) {
    gCapturing = true;
    const GameRun run = RunGameHeadless(TWO_VIEWS_GAME);
    const std::string& output = run.output;
    ASSERT_EQ(run.code, 0) << run.error << output;
    EXPECT_EQ(output, ReadText(std::string(CAMERAS_DIR) + "/game/expected.out"));
    ASSERT_FALSE(gFrame.empty()) << output;

    CheckGoldenPng("two_views", std::string(CAMERAS_DIR) + "/golden/two_views.png", gFrame, gWidth, gHeight);
}

}  // namespace
}  // namespace twtest

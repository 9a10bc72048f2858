// The graphics game of ../game run in this process as korvel runs it (--headless): the room's own
// drawing runs obj_drawer's Draw event, which uses every drawing family. The application surface
// after the first frame equals golden/room_frame.png byte for byte (KORVEL_UPDATE_GOLDENS=1 writes
// it instead).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GameRun.h"
#include "Png.h"
#include "core/CoreHooks.h"
#include "render/Passes.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"
#include "framework/RenderFramework.h"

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
    if (FrameworkFrameCount >= 1) GetRenderFramework().quit = true;
}

CoreHookNode gInstallCapture(FrameListeners, 0, [] {
    if (!gCapturing) return;
    gCapturing = false;
    StepCallbacks.push_back(CaptureFrame);
});

TEST(GraphicsRoomFrame, TheRoomsDrawEventDrawsTheGoldenFrame) {
    gCapturing = true;
    const GameRun run = RunGameHeadless(GRAPHICS_GAME);
    const std::string& output = run.output;
    ASSERT_EQ(run.code, 0) << run.error << output;
    ASSERT_FALSE(gFrame.empty()) << output;

    CheckGoldenPng("room_frame", std::string(GRAPHICS_GOLDEN_DIR) + "/room_frame.png", gFrame, gWidth, gHeight);
}

}  // namespace
}  // namespace twtest

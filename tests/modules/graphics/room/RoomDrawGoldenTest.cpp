// The graphics game of ../game run in this process as korvel runs it (--headless): the room's own
// drawing runs obj_drawer's Draw event, which uses every drawing family. The application surface
// after the first frame equals golden/room_frame.png byte for byte (KORVEL_UPDATE_GOLDENS=1 writes
// it instead).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Png.h"
#include "RunStep.h"
#include "RuntimeOptions.h"
#include "core/CoreHooks.h"
#include "framework/Render/Passes.h"
#include "framework/Render/Surfaces.h"
#include "framework/Render/ViewPorts.h"
#include "modules/RenderFramework.h"

namespace twtest {
namespace {

using namespace tw;

// Runs the graphics game in this process and compares its first frame with a stored picture. The
// test sets gCapturing and starts the runtime; a frame listener then adds CaptureFrame to the step
// callbacks, which copies the application surface into gFrame and asks the runtime to quit. Only
// after RunRuntime has returned does the test read gFrame and its size. If there was no surface,
// gFrame stays empty and the test stops before it compares or writes anything.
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
    // Cleared at once, so a later call of this listener does not add CaptureFrame a second time.
    gCapturing = false;
    StepCallbacks.push_back(CaptureFrame);
});

TEST(GraphicsRoomFrame, TheRoomsDrawEventDrawsTheGoldenFrame) {
    RuntimeOptions options;
    std::vector<std::string> programArguments;
    std::string error;
    ASSERT_TRUE(ParseRuntimeOptions(options, {"korvel", "--wad=" GRAPHICS_GAME, "--headless", "--noaudio"},
                                    programArguments, error))
        << error;
    gCapturing = true;
    testing::internal::CaptureStdout();
    const int32_t code = RunRuntime(options);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << output;
    ASSERT_FALSE(gFrame.empty()) << output;

    const std::string path = std::string(GRAPHICS_GOLDEN_DIR) + "/room_frame.png";
    const char* update = std::getenv("KORVEL_UPDATE_GOLDENS");
    // Unset, empty and "0" all mean compare; any other value writes the frame and ends the test
    // without a comparison.
    if (update && *update && std::string(update) != "0") {
        ASSERT_TRUE(WritePng(path, gFrame, gWidth, gHeight)) << path;
        return;
    }
    std::vector<uint8_t> expected;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(path, expected, w, h)) << path << " is missing: run with KORVEL_UPDATE_GOLDENS=1";
    ASSERT_EQ(w, gWidth);
    ASSERT_EQ(h, gHeight);
    ASSERT_EQ(expected.size(), gFrame.size());
    for (size_t i = 0; i < gFrame.size(); ++i) {
        if (gFrame[i] != expected[i]) {
            WritePng("room_frame.actual.png", gFrame, gWidth, gHeight);
            // Four bytes make a pixel: at width 100, byte 406 is pixel 101, that is (1, 1),
            // channel 2.
            const size_t p = i / 4;
            FAIL() << "pixel (" << p % gWidth << ", " << p / gWidth << ") channel " << i % 4 << " is "
                   << int(gFrame[i]) << ", expected " << int(expected[i]);
        }
    }
}

}  // namespace
}  // namespace twtest

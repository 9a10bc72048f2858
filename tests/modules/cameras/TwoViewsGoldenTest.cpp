// The two-view game of game/ run in this process as korvel runs it (--headless): its Create event
// reads and writes the view variables inside the room and binds view 1 to a camera of its own
// (view_camera[1] = cam). Its transcript equals game/expected.out, and the application surface
// after the first frame equals golden/two_views.png byte for byte (KORVEL_UPDATE_GOLDENS=1 writes
// it instead): view 0 shows the left half of the room, view 1 the room's middle magnified twice.
// In frame 2 view 1 destroys its camera while drawn through it; frame 3 draws it without one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Png.h"
#include "RunStep.h"
#include "RuntimeOptions.h"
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

// The transcript with the game file's path written as <game>, as the golden transcripts have it.
std::string WithoutGamePath(std::string text, const std::string& path) {
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at))
        text.replace(at, path.size(), "<game>");
    return text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TwoViews, ViewOneDrawsThroughTheCameraItWasGiven) {
    RuntimeOptions options;
    std::vector<std::string> programArguments;
    std::string error;
    ASSERT_TRUE(ParseRuntimeOptions(options, {"korvel", "--wad=" TWO_VIEWS_GAME, "--headless", "--noaudio"},
                                    programArguments, error))
        << error;
    gCapturing = true;
    testing::internal::CaptureStdout();
    const int32_t code = RunRuntime(options);
    const std::string output = WithoutGamePath(testing::internal::GetCapturedStdout(), TWO_VIEWS_GAME);
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(output, ReadText(std::string(CAMERAS_DIR) + "/game/expected.out"));
    ASSERT_FALSE(gFrame.empty()) << output;

    CheckGoldenPng("two_views", std::string(CAMERAS_DIR) + "/golden/two_views.png", gFrame, gWidth, gHeight);
}

}  // namespace
}  // namespace twtest

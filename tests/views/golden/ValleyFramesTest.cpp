// The valley sample game run in this process as korvel runs it (--headless, game speed 60): the
// window target and the application surface at frames 1, 30 and 90 and the picture the game saves
// with surface_save equal the PNG files of frames/ byte for byte. Animation follows the frame
// number only, so any run gives the same pictures. KORVEL_UPDATE_GOLDENS=1 writes the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GameRun.h"
#include "Png.h"
#include "base/LoadSave.h"
#include "core/CoreHooks.h"
#include "render/Passes.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"
#include "framework/RenderFramework.h"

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

void ReadTarget(const std::string& name, int32_t id, int32_t width, int32_t height) {
    Capture c{name, std::vector<uint8_t>(size_t(width) * size_t(height) * 4), uint32_t(width), uint32_t(height)};
    ReadTexturePixels(id, c.pixels.data(), 0, 0, width, height);
    gCaptures.push_back(std::move(c));
}

// After the frame's room step (which drew the room): both targets at the frames wanted.
void CaptureFrame() {
    const uint32_t frame = FrameworkFrameCount;
    if (frame == 1 || frame == 30 || frame == 90) {
        const std::string suffix = "_" + std::to_string(frame);
        ReadTarget("window" + suffix, kWindowTarget, GetWindowWidth(), GetWindowHeight());
        const int32_t surface = GetApplicationSurfaceState().surfaceId;
        if (SurfaceExists(surface))
            ReadTarget("surface" + suffix, SurfaceGetTexture(surface), SurfaceGetWidth(surface),
                       SurfaceGetHeight(surface));
    }
    if (frame >= 91) GetRenderFramework().quit = true;
}

// The first frame appends the capture behind the room step.
CoreHookNode gInstallCapture(FrameListeners, 0, [] {
    if (!gCapturing) return;
    gCapturing = false;
    StepCallbacks.push_back(CaptureFrame);
});

void Compare(const std::string& name, const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
    CheckGoldenPng(name, std::string(VALLEY_GOLDEN_DIR) + "/" + name + ".png", pixels, width, height);
}

TEST(ValleyFrames, TheGameDrawsTheGoldenFramesAndSavesTheGoldenPicture) {
    gCapturing = true;
    const GameRun run = RunGameHeadless(VALLEY_GAME);
    const std::string& output = run.output;
    ASSERT_EQ(run.code, 0) << run.error << output;

    std::vector<std::string> names;
    for (const Capture& c : gCaptures) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"window_1", "surface_1", "window_30", "surface_30", "window_90",
                                               "surface_90"}));
    for (const Capture& c : gCaptures) Compare(c.name, c.pixels, c.width, c.height);

    // The picture saved at frame 90 is the surface as frame 89 left it.
    const std::string saved = LoadSave_GetSavePrefix() + "valley.png";
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(saved, pixels, w, h)) << saved;
    std::remove(saved.c_str());
    Compare("saved", pixels, w, h);
}

}  // namespace
}  // namespace twtest

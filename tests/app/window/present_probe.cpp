// Draws a fixed scene through the render framework and writes what it drew, for the virtual X
// server test to compare with a screenshot of the window.
//
//   present_probe --headless --out <file>           one frame off screen; the file holds the window
//                                                   target read back
//   present_probe --out <file> --done <file>        a window: after the first presented frame the
//                 [--resize WxH] [--vsync]          file holds that frame and "ready <how it was
//                                                   shown>" is printed; once the done file exists a
//                                                   window-close event is pushed, and the loop must
//                                                   end and shut down. --resize gives the window a
//                                                   new size after its first frame and writes the
//                                                   first frame of the new size; --vsync turns
//                                                   vsync on first.
//
// Output files: width and height as two little-endian u32, then RGBA rows.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/LoadSave.h"
#include "core/GameExit.h"
#include "render/Batch.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "render/GpuTextures.h"
#include "render/Primitives.h"
#include "render/TextureTable.h"
#include "framework/FrameworkOptions.h"
#include "framework/RenderFramework.h"
#include "ui/Overlay.h"
#include "twvm/VM.h"
#include "webgpu/twgpu.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

std::string gOut;
std::string gDone;
bool gHeadless = false;
bool gVsync = false;
int32_t gResizeWidth = 0;
int32_t gResizeHeight = 0;
bool gResized = false;
bool gWritten = false;
int32_t gWhite = -1;
int gFrames = 0;

void DrawScene() {
    using namespace tw;
    if (gWhite < 0) {
        gWhite = CreateWhiteTexture();
        UploadTextureImage(gWhite, false);
    }
    SetDefaultCameraViewArea(0, 0, float(kWidth), float(kHeight), 0);
    // Quads, solid and shaded, one half transparent over the others; filled and outlined shapes,
    // lines and a primitive list.
    DrawTexturedQuad(gWhite, 10, 10, 110, 90, 0, 0, 1, 1, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF);
    DrawTexturedQuad(gWhite, 60, 40, 250, 200, 0, 0, 1, 1, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFFFFFF);
    DrawTexturedQuad(gWhite, 150, 20, 300, 120, 0, 0, 1, 1, 0x80FF00FF, 0x80FF00FF, 0x80FF00FF, 0x80FF00FF);
    SetDrawColour(0x00FFFF);
    SetDrawAlpha(0.75);
    DrawCircle(gWhite, 80, 160, 40.5f, false);
    DrawCircleColour(gWhite, 250, 170, 30, 0xFF0000, 0x00FF00, true);
    DrawRoundRectColourExt(gWhite, 180, 130, 230, 190, 8, 8, 0x2040FF, 0xFFFFFF, false);
    SetDrawAlpha(1.0);
    DrawLineWidthColour(gWhite, 5, 230, 315, 200, 3, 0x0000FF, 0xFFFF00);
    DrawLine(gWhite, 0.5f, 0.5f, 319.5f, 0.5f);
    DrawRectangle(gWhite, 120, 95, 170, 125, 0x00FF00, 0x00FF00, 0xFF00FF, 0xFF00FF, true);
    DrawTriangleColour(gWhite, 280, 130, 310, 230, 260, 230, 0xFF8000, 0x0080FF, 0x80FF00, false);
    DrawEllipse(gWhite, 20, 100, 60, 140, true);
}

bool WriteImage(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    FILE* f = std::fopen(gOut.c_str(), "wb");
    if (!f) return false;
    const uint8_t header[8] = {uint8_t(width), uint8_t(width >> 8), uint8_t(width >> 16), uint8_t(width >> 24),
                               uint8_t(height), uint8_t(height >> 8), uint8_t(height >> 16), uint8_t(height >> 24)};
    bool ok = std::fwrite(header, 1, 8, f) == 8 && std::fwrite(rgba.data(), 1, rgba.size(), f) == rgba.size();
    return std::fclose(f) == 0 && ok;
}

// After a frame: headless reads the target back; a window writes what it presented.
void AfterFrame() {
    using namespace tw;
    if (gWritten) return;
    if (gHeadless) {
        std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
        if (!CopyTextureToBuffer(kWindowTarget, rgba.data(), 0, 0, kWidth, kHeight)) return;
        gWritten = WriteImage(rgba, kWidth, kHeight);
        return;
    }
    const uint8_t* bgra = nullptr;
    uint32_t w = 0, h = 0;
    if (!twgpuSwapChainGetLastFrame(GetRenderFramework().window.swapChain, &bgra, &w, &h)) return;
    if (gResizeWidth > 0) {
        if (!gResized) {
            SDL_SetWindowSize(Framework_GetWindow(), gResizeWidth, gResizeHeight);
            gResized = true;
        }
        if (w != uint32_t(gResizeWidth) || h != uint32_t(gResizeHeight)) return;
    }
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    gWritten = WriteImage(rgba, w, h);
    if (gWritten) {
        std::printf("ready %s\n", FramePresentPath());
        std::fflush(stdout);
    }
}

void CoreFrame() {
    ++gFrames;
    DrawScene();
    if (gHeadless || !gWritten || gDone.empty()) return;
    FILE* done = std::fopen(gDone.c_str(), "rb");
    if (!done) return;
    std::fclose(done);
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(tw::Framework_GetWindow());
    SDL_PushEvent(&event);
    gDone.clear();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--headless") gHeadless = true;
        else if (a == "--out" && i + 1 < argc) gOut = argv[++i];
        else if (a == "--done" && i + 1 < argc) gDone = argv[++i];
        else if (a == "--vsync") gVsync = true;
        else if (a == "--resize" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &gResizeWidth, &gResizeHeight) != 2)
            gResizeWidth = 0;
    }
    if (gOut.empty()) {
        std::fprintf(stderr, "usage: present_probe [--headless] --out <file> [--done <file>]\n");
        return 2;
    }
    tw::VMInit(2, false);
    tw::LoadSave::GameDisplayName = "Korvel Present Probe";
    tw::SetBackgroundColour(0x203040, 1.0);
    tw::FrameworkInit(CoreFrame, AfterFrame, kWidth, kHeight, gHeadless, false, true, false, "", "");
    if (gVsync) tw::SetVSync(true);
    if (gHeadless) {
        tw::FrameworkLoop(true);
    } else {
        // The window stays until the test has photographed it; a minute at most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        tw::RenderFrameworkState& state = tw::GetRenderFramework();
        while (!tw::QuitRequested() && std::chrono::steady_clock::now() < deadline) {
            tw::FrameworkFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!tw::QuitRequested()) {
            std::fprintf(stderr, "present_probe: no window-close event within a minute\n");
            return 3;
        }
        // The close asked the game to end; with the quit flag set the loop only shuts down.
        state.quit = true;
        tw::FrameworkLoop(false);
        if (tw::Framework_GetWindow() || tw::OverlayStarted() || SDL_WasInit(0) != 0) {
            std::fprintf(stderr, "present_probe: the window, the overlay or SDL is still up after the loop\n");
            return 4;
        }
        std::printf("closed after %d frames\n", gFrames);
    }
    tw::ResetCameraManager();
    tw::ClearTextureTable();
    if (!gWritten) {
        std::fprintf(stderr, "present_probe: nothing was written\n");
        return 1;
    }
    return 0;
}

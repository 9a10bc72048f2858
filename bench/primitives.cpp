// Frames a second of the render core's primitives on the software device, 1280×720: an empty
// frame, then 2,000 each of filled circles, filled rectangles, lines and outlined circles in random
// colours with alpha, moving every frame. scripts/bench --love runs LÖVE's version of the same
// scenes (bench/love, scenes 4 to 8) beside it.
// Usage: primitives [--window | --headless] [count] [frames] [scene name]; prints
// "<scene> <frames a second>" per scene. Without a flag the render core draws into a window target
// of its own; --window runs the framework's whole frame in an SDL window and presents every frame
// (it needs a display), --headless runs the same frame on SDL's offscreen driver.
// TWGPU_THREADS sets the rasteriser's threads. In a window, how the frames were shown goes to stderr.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#define BENCH_RENDER_CORE
#include "BenchGpu.h"
#include "render/Batch.h"
#include "framework/RenderFramework.h"
#include "render/DrawColour.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/PipelineCache.h"
#include "render/Primitives.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/ShaderProgram.h"
#include "render/TextureTable.h"
#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kWidth = 1280, kHeight = 720;

struct Shape {
    float x, y, dx, dy, angle;
    uint32_t colour;
    float alpha;
};

enum Scene { kEmpty, kCircles, kRectangles, kLines, kOutlineCircles, kSceneCount };
const char* const kSceneNames[] = {"empty", "circles", "rectangles", "lines", "outline-circles"};

std::vector<Shape> MakeShapes(uint32_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> px(0, kWidth), py(0, kHeight), speed(-3, 3), unit(0, 1);
    std::vector<Shape> shapes(count);
    for (Shape& s : shapes) {
        uint32_t r = uint32_t(unit(random) * 255), g = uint32_t(unit(random) * 255), b = uint32_t(unit(random) * 255);
        s = {px(random), py(random), speed(random), speed(random), unit(random) * 6.2831853f,
             r | (g << 8) | (b << 16), 0.25f + 0.75f * unit(random)};
    }
    return shapes;
}

// Moves every shape and draws it.
void DrawScene(Scene scene, std::vector<Shape>& shapes, int32_t white) {
    if (scene == kEmpty) return;
    for (Shape& s : shapes) {
        s.x += s.dx;
        s.y += s.dy;
        if (s.x < 0 || s.x > kWidth) s.dx = -s.dx;
        if (s.y < 0 || s.y > kHeight) s.dy = -s.dy;
        tw::SetDrawColour(s.colour);
        tw::SetDrawAlpha(s.alpha);
        switch (scene) {
            case kCircles: tw::DrawCircle(white, s.x, s.y, 16, false); break;
            case kRectangles: tw::DrawRectanglePlain(white, s.x - 16, s.y - 16, s.x + 16, s.y + 16, false); break;
            case kLines: tw::DrawLine(white, s.x, s.y, s.x + 64 * std::cos(s.angle), s.y + 64 * std::sin(s.angle)); break;
            case kOutlineCircles: tw::DrawCircle(white, s.x, s.y, 16, true); break;
            default: break;
        }
    }
}

struct Device : BenchRenderCore {
    Device() : BenchRenderCore(kWidth, kHeight) { tw::SetCirclePrecision(24); }

    // Frames a second over `frames` frames after one to warm up, as the LÖVE program counts them.
    double Run(Scene scene, uint32_t count, int frames) {
        std::vector<Shape> shapes = MakeShapes(count);
        Clock::time_point start;
        for (int frame = 0; frame <= frames; ++frame) {
            if (frame == 1) start = Clock::now();
            tw::RendererBeginFrame();
            tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
            tw::SetViewport(0, 0, kWidth, kHeight);
            tw::ClearTargets(0xFF331A1A, 1.0f, 0, 7);
            tw::SetViewArea(0, 0, kWidth, kHeight, 0);
            DrawScene(scene, shapes, white);
            tw::FlushBatch(true);
            wgpuDeviceTick(device);
        }
        return frames / std::chrono::duration<double>(Clock::now() - start).count();
    }
};

// The framework's own frame (window size, events, clear, the scene, submit, present) around the
// scene, as a game's frame runs.
struct FrameworkScene {
    Scene scene = kEmpty;
    std::vector<Shape> shapes;
    int32_t white = -1;
};
FrameworkScene gFrameworkScene;

void DrawFrameworkScene() {
    tw::SetViewArea(0, 0, kWidth, kHeight, 0);
    DrawScene(gFrameworkScene.scene, gFrameworkScene.shapes, gFrameworkScene.white);
}

double RunFramework(Scene scene, uint32_t count, int frames) {
    gFrameworkScene.scene = scene;
    gFrameworkScene.shapes = MakeShapes(count);
    Clock::time_point start;
    for (int frame = 0; frame <= frames; ++frame) {
        if (frame == 1) start = Clock::now();
        tw::FrameworkFrame();
    }
    return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    enum { kRenderCore, kWindow, kHeadless } mode = kRenderCore;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0)
            mode = kWindow;
        else if (std::strcmp(argv[i], "--headless") == 0)
            mode = kHeadless;
        else
            args.push_back(argv[i]);
    }
    uint32_t count = args.size() > 0 ? uint32_t(std::strtoul(args[0], nullptr, 10)) : 2000;
    int frames = args.size() > 1 ? std::atoi(args[1]) : 100;
    const char* only = args.size() > 2 ? args[2] : nullptr;
    twgpuSetThreadCount(0);  // TWGPU_THREADS, else all cores
    if (mode == kRenderCore) {
        Device d;
        for (int s = 0; s < kSceneCount; ++s)
            if (!only || std::strcmp(only, kSceneNames[s]) == 0)
                std::printf("%s %.3f\n", kSceneNames[s], d.Run(Scene(s), count, frames));
        return 0;
    }
    tw::SetBackgroundColour(0x1A1A33, 1.0);
    tw::FrameworkInit(DrawFrameworkScene, nullptr, int32_t(kWidth), int32_t(kHeight), mode == kHeadless, false, true,
                      false, "", "");
    // Headless, the window starts fitted to the offscreen driver's desktop (1024 wide): give it the
    // scenes' size, which the frame follows from the next frame on (the untimed first one).
    if (mode == kHeadless) SDL_SetWindowSize(tw::Framework_GetWindow(), int(kWidth), int(kHeight));
    gFrameworkScene.white = tw::CreateWhiteTexture();
    tw::UploadTextureImage(gFrameworkScene.white, false);
    for (int s = 0; s < kSceneCount; ++s)
        if (!only || std::strcmp(only, kSceneNames[s]) == 0) {
            std::printf("%s %.3f\n", kSceneNames[s], RunFramework(Scene(s), count, frames));
            std::fflush(stdout);
        }
    if (mode == kWindow) std::fprintf(stderr, "presented by %s\n", tw::FramePresentPath());
    gFrameworkScene.scene = kEmpty;
    tw::FrameworkLoop(true);  // one more frame, then the window and SDL shut down
    return 0;
}

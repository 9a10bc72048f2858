// What blend-mode changes cost a frame, on the software device: a 1280 x 720 frame of 10,000 32 x 32
// sprites drawn through two views (each view draws them all into its half of the window), with
// gpu_set_blendmode called as scripts call it:
// - changes: bm_add and bm_normal in turn every 100 sprites, so each switch breaks the batch (100
//   batches a view);
// - grouped: the same sprites in the same modes, the bm_add runs first and the bm_normal runs after
//   them, so the same pixels are blended the same way with one switch a view;
// - none: every sprite in bm_normal, no state change.
// Additive blending costs the device more per pixel than normal blending, so changes / none mixes
// that cost with the switches'; changes / grouped is what the switches themselves cost.
// Target: changes under 1.10 times grouped.
// Usage: gpustate [frames]; exits 1 when the ratio of the median frames misses the target.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#define BENCH_RENDER_CORE
#include "BenchGame.h"
#include "BenchGpu.h"
#include "core/CoreChunks.h"
#include "render/Batch.h"
#include "render/Camera.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "webgpu/twgpu.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr float kViewWidth = 640, kViewHeight = 720;
constexpr int kSprites = 10000;
constexpr int kRun = 100;  // sprites between blend-mode changes

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

tw::CSpriteTW* SpriteNamed(const char* name) {
    for (int32_t i = 0; i < int32_t(tw::SpriteTable().items.size()); ++i)
        if (tw::CSpriteTW* s = tw::GetSprite(i); s && s->name == name) return s;
    return nullptr;
}

struct Scene {
    tw::CSpriteTW* sprite = nullptr;
    tw::twval setBlendMode = tw::kUndefined;
    tw::twval global = tw::kUndefined;
    std::vector<float> x, y;

    void SetBlendMode(int32_t mode) {
        tw::twval argument = tw::BoxInt32(mode);
        tw::InvokeFunction(global, setBlendMode, 1, &argument);
    }

    enum class Mode { kChanges, kGrouped, kNone };

    // The sprites of the runs of one parity (0 the bm_add runs, 1 the bm_normal runs).
    void DrawRuns(int parity) {
        for (int i = 0; i < kSprites; ++i)
            if ((i / kRun) % 2 == parity) sprite->Draw(0, x[size_t(i)], y[size_t(i)], 1, 1, 0, 0xFFFFFF, 0.8f);
    }

    // One frame, drawn and finished by the device.
    double Frame(WGPUDevice device, Mode mode) {
        const Clock::time_point start = Clock::now();
        tw::RendererBeginFrame();
        tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
        tw::SetViewport(0, 0, float(kWidth), float(kHeight));
        tw::ClearTargets(0xFF331A1A, 1.0f, 0, 7);
        for (int view = 0; view < 2; ++view) {
            tw::SetViewport(float(view) * kViewWidth, 0, kViewWidth, kViewHeight);
            tw::SetDefaultCameraViewArea(0, 0, kViewWidth, kViewHeight, 0);
            switch (mode) {
                case Mode::kChanges:
                    for (int i = 0; i < kSprites; ++i) {
                        if (i % kRun == 0) SetBlendMode((i / kRun) % 2 == 0 ? 1 : 0);
                        sprite->Draw(0, x[size_t(i)], y[size_t(i)], 1, 1, 0, 0xFFFFFF, 0.8f);
                    }
                    SetBlendMode(0);
                    break;
                case Mode::kGrouped:
                    SetBlendMode(1);
                    DrawRuns(0);
                    SetBlendMode(0);
                    DrawRuns(1);
                    break;
                case Mode::kNone:
                    for (int i = 0; i < kSprites; ++i) sprite->Draw(0, x[size_t(i)], y[size_t(i)], 1, 1, 0, 0xFFFFFF, 0.8f);
                    break;
            }
        }
        tw::FlushBatch(true);
        wgpuDeviceTick(device);
        return Seconds(Clock::now() - start);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    BenchRenderCore core(kWidth, kHeight);
    if (!StartBenchGame(DRAWCALLS_GAME)) return 2;
    tw::UploadAllSpriteTextures();
    Scene scene;
    scene.sprite = SpriteNamed("spr_ball");
    scene.global = tw::BoxObject(tw::CurrentThread().globalObject);
    scene.setBlendMode = tw::CurrentThread().globalObject->GetPropertyByName("gpu_set_blendmode");
    if (!scene.sprite || !tw::ValueToObjectOrNull(scene.setBlendMode)) return 2;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> px(0, kViewWidth - 32), py(0, kViewHeight - 32);
    for (int i = 0; i < kSprites; ++i) {
        scene.x.push_back(std::floor(px(random)));
        scene.y.push_back(std::floor(py(random)));
    }

    // Interleaved, so that a disturbance of the shared machine hits all three alike.
    using Mode = Scene::Mode;
    const Mode modes[3] = {Mode::kChanges, Mode::kGrouped, Mode::kNone};
    std::vector<double> times[3];
    for (Mode m : modes) scene.Frame(core.device, m);
    for (int f = 0; f < frames; ++f)
        for (int m = 0; m < 3; ++m) times[m].push_back(scene.Frame(core.device, modes[m]));
    const double changes = Median(times[0]), grouped = Median(times[1]), none = Median(times[2]);
    const std::string title = "gpustate (rasteriser threads: " + std::to_string(twgpuGetThreadCount()) + ")";
    std::printf("%-64s %10s\n", title.c_str(), "median");
    std::printf("%-64s %7.2f ms\n", "10,000 sprites x 2 views, bm_add/bm_normal every 100 sprites", changes * 1e3);
    std::printf("%-64s %7.2f ms\n", "the same sprites and modes, one switch a view", grouped * 1e3);
    std::printf("%-64s %7.2f ms\n", "10,000 sprites x 2 views, bm_normal, no state change", none * 1e3);
    std::printf("%-64s %7.2fx (target under 1.10x)\n", "changes / grouped", changes / grouped);
    std::printf("%-64s %7.2fx\n", "changes / none", changes / none);
    return changes / grouped < 1.10 ? 0 : 1;
}

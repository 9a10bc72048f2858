// Sprite drawing against the quad emitter it draws with, one run: CSpriteTW::Draw of 20,000
// trimmed frames, each scaled and turned, into the batch, against DrawPageEntryExt writing the same
// quads from the same page entries (target: at most 1.3 times as long). Nothing is submitted; the
// batch is drawn into the open pass whenever it fills, alike on both sides. Each figure is the best
// of several runs, the two sides taking turns. The allocations counted on each side show that a
// draw allocates nothing of its own. Exits with 1 when the target or that check fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#define BENCH_RENDER_CORE
#include "BenchGpu.h"
#include "CountingNew.h"
#include "render/Batch.h"
#include "render/Passes.h"
#include "render/Quads.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "webgpu/twgpu.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr uint32_t kDraws = 20000;
constexpr int kRuns = 40;
constexpr int kFrames = 4;
constexpr float kDegreesToRadians = 0.0174532924f;

struct DrawCall {
    float subImage, x, y, xscale, yscale, angle;
    uint32_t colour;
    float alpha;
};

struct Scene : BenchRenderCore {
    tw::TexturePageEntry entries[kFrames];
    tw::CSpriteTW* sprite = new tw::CSpriteTW;
    std::vector<DrawCall> calls;

    Scene() : BenchRenderCore(kWidth, kHeight) {
        const std::vector<uint8_t> texels = RoundSpriteTexels(256);
        const int32_t page = tw::NextDynamicTextureId();
        tw::CreateTextureFromData(page, 256, 256, texels.data(), int64_t(texels.size()), tw::kTextureFormatRGBA8);
        tw::UploadTextureImage(page, false);
        // 48 × 48 frames whose opaque parts were trimmed to 40 × 36 at (3, 5).
        for (int16_t i = 0; i < kFrames; ++i)
            entries[i] = tw::TexturePageEntry{int16_t(2 + 44 * i), 2, 40, 36, 3, 5, 40, 36, 48, 48, page};
        sprite->name = "spr_bench";
        sprite->width = sprite->height = 48;
        sprite->xOrigin = sprite->yOrigin = 24;
        sprite->frameCount = kFrames;
        for (const tw::TexturePageEntry& e : entries) sprite->frames.push_back(&e);

        std::mt19937 random(11);
        std::uniform_real_distribution<float> px(0, kWidth), py(0, kHeight), scale(0.5f, 2.0f), turn(0, 360),
            frame(0, 2 * kFrames), alpha(0.25f, 1.0f);
        calls.resize(kDraws);
        for (DrawCall& c : calls)
            c = {frame(random), px(random), py(random), scale(random), scale(random), turn(random),
                 uint32_t(random()) & 0xFFFFFFu, alpha(random)};
    }

    ~Scene() { delete sprite; }

    void BeginFrame() {
        tw::RendererBeginFrame();
        tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
        tw::SetViewport(0, 0, kWidth, kHeight);
        tw::SetViewArea(0, 0, kWidth, kHeight, 0);
    }

    template <class F>
    double Time(F&& draw, uint64_t& allocations) {
        BeginFrame();
        const long before = gAllocations.load();
        auto t0 = Clock::now();
        for (const DrawCall& c : calls) draw(c);
        const double s = Seconds(Clock::now() - t0);
        allocations = gAllocations.load() - before;
        tw::GetPendingBatch()->vertexCount = 0;  // what is pending is not the point here
        tw::FlushBatch(true);
        wgpuDeviceTick(device);
        return s;
    }

    double SpriteSeconds(uint64_t& allocations) {
        return Time([&](const DrawCall& c) { sprite->Draw(c.subImage, c.x, c.y, c.xscale, c.yscale, c.angle,
                                                          c.colour, c.alpha); },
                    allocations);
    }

    // What Draw does for these frames: the frame chosen as floor(sub-image) wrapped, then the emitter.
    double EmitterSeconds(uint64_t& allocations) {
        return Time(
            [&](const DrawCall& c) {
                const int32_t frame = int32_t(c.subImage) % kFrames;
                tw::DrawPageEntryExt(&entries[frame], 24, 24, c.x, c.y, c.xscale, c.yscale,
                                     c.angle * kDegreesToRadians, c.colour, c.colour, c.colour, c.colour, c.alpha);
            },
            allocations);
    }
};

}  // namespace

int main() {
    twgpuSetThreadCount(0);
    double sprite = 1e30, emitter = 1e30;
    uint64_t spriteAllocations = 0, emitterAllocations = 0;
    {
        Scene scene;
        for (int run = 0; run < kRuns; ++run) {
            emitter = std::min(emitter, scene.EmitterSeconds(emitterAllocations));
            sprite = std::min(sprite, scene.SpriteSeconds(spriteAllocations));
        }
    }
    std::printf("%-52s %12s %12s %8s %8s\n", "comparison (best run)", "sprite", "emitter", "ratio", "target");
    std::printf("%-52s %10.3f ms %10.3f ms %8.2f %8.2f\n", "Draw x 20,000 trimmed, scaled, turned frames", sprite * 1e3,
                emitter * 1e3, sprite / emitter, 1.3);
    // Both sides draw the batch twice as it fills; a draw itself allocates nothing.
    std::printf("allocations in the last run: sprite %llu, emitter %llu\n",
                static_cast<unsigned long long>(spriteAllocations),
                static_cast<unsigned long long>(emitterAllocations));
    return sprite / emitter <= 1.3 && spriteAllocations <= emitterAllocations ? 0 : 1;
}

// Drawing from scripts against drawing from C++, on the software device:
// - 100,000 draw_sprite_ext calls from a script loop against the same CSpriteTW::Draw calls made
//   from C++ (target: at most 4 times as long, and no allocation per call);
// - a repeat-mode nine-slice (32 x 32, insets 8) drawn at 256 x 256 from its cached mesh against
//   the same draw with the mesh rebuilt every time (target: the cache at least 5 times faster).
//   The vertices each nine-slice draw writes are given back to the batch (after a first draw that
//   stays, so that every timed draw joins the pending batch), so only building and emitting are
//   timed, not the device's drawing.
// The sprites are drawn above the target, so that the device clips them instead of filling pixels
// and the comparison is one of the calls, not of the device's raster.
// Usage: drawcalls [repetitions]; exits 1 when a ratio of the best times misses its target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define BENCH_RENDER_CORE
#include "BenchGame.h"
#include "BenchGpu.h"
#include "CountingNew.h"
#include "render/Batch.h"
#include "render/Camera.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "sprites/SpriteDraw.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "core/CoreChunks.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 100000;
constexpr int kNineSliceDraws = 2000;
constexpr uint32_t kWidth = 640, kHeight = 480;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

tw::CSpriteTW* SpriteNamed(const char* name) {
    for (int32_t i = 0; i < int32_t(tw::SpriteTable().items.size()); ++i)
        if (tw::CSpriteTW* s = tw::GetSprite(i); s && s->name == name) return s;
    return nullptr;
}

void BeginFrame() {
    tw::RendererBeginFrame();
    tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
    tw::SetViewport(0, 0, float(kWidth), float(kHeight));
    tw::SetDefaultCameraViewArea(0, 0, float(kWidth), float(kHeight), 0);
}

// The machine is shared: the best of the runs is the one least disturbed.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// One nine-slice draw whose vertices go back to the batch.
void DrawPanel(tw::CSpriteTW* panel) {
    const uint64_t before = tw::GetPendingBatch()->vertexCount;
    tw::DrawNineSlice(panel, 100, 100, 256, 256, 0, 0xFFFFFF, 1.0f, 0);
    const uint64_t after = tw::GetPendingBatch()->vertexCount;
    if (after > before) tw::ReturnUnusedVertices(uint32_t(after - before));
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    BenchRenderCore core(kWidth, kHeight);
    if (!StartBenchGame(DRAWCALLS_GAME)) return 2;
    tw::UploadAllSpriteTextures();
    tw::UploadTextureImage(tw::GetWhiteTextureId(), false);
    tw::CSpriteTW* ball = SpriteNamed("spr_ball");
    tw::CSpriteTW* panel = SpriteNamed("spr_panel");
    if (!ball || !panel || !panel->GetNineSlice()) return 2;
    const tw::twval drawMany = tw::CurrentThread().globalObject->GetPropertyByName("draw_many");
    const tw::twval global = tw::BoxObject(tw::CurrentThread().globalObject);

    std::vector<double> scriptTimes, nativeTimes;
    long newCalls = 0, nativeNew = 0;
    int64_t tracedObjects = 0;
    for (int r = 0; r < repetitions; ++r) {
        BeginFrame();
        const long newBefore = gAllocations.load();
        const int64_t tracedBefore = tw::gGCHeap ? tw::gGCHeap->AllocatedSinceCollection() : 0;
        Clock::time_point start = Clock::now();
        tw::InvokeFunction(global, drawMany, 0, nullptr);
        tw::FlushBatch(true);
        const double scriptTime = Seconds(Clock::now() - start);
        newCalls = std::max(newCalls, gAllocations.load() - newBefore);
        if (tw::gGCHeap) tracedObjects = std::max(tracedObjects, tw::gGCHeap->AllocatedSinceCollection() - tracedBefore);

        BeginFrame();
        start = Clock::now();
        const long nativeBefore = gAllocations.load();
        for (int i = 0; i < kCalls; ++i) ball->Draw(0, float(i % 640), -100, 1, 1, 0, 0xFFFFFF, 1.0f);
        tw::FlushBatch(true);
        const double nativeTime = Seconds(Clock::now() - start);
        nativeNew = std::max(nativeNew, gAllocations.load() - nativeBefore);
        scriptTimes.push_back(scriptTime);
        nativeTimes.push_back(nativeTime);
    }

    std::vector<double> cachedTimes, rebuiltTimes;
    tw::CNineSliceData* settings = panel->GetNineSlice();
    for (int r = 0; r < repetitions; ++r) {
        BeginFrame();
        tw::DrawNineSlice(panel, 100, 100, 256, 256, 0, 0xFFFFFF, 1.0f, 0);  // builds the mesh; stays pending
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kNineSliceDraws; ++i) DrawPanel(panel);
        const double cached = Seconds(Clock::now() - start);
        start = Clock::now();
        for (int i = 0; i < kNineSliceDraws; ++i) {
            settings->cacheStale = true;
            DrawPanel(panel);
        }
        const double rebuilt = Seconds(Clock::now() - start);
        tw::FlushBatch(true);
        cachedTimes.push_back(cached);
        rebuiltTimes.push_back(rebuilt);
    }

    const double callRatio = Best(scriptTimes) / Best(nativeTimes);
    const double sliceRatio = Best(rebuiltTimes) / Best(cachedTimes);
    // What the script path adds to the drawing's own allocations (the device's, at each batch).
    const bool noAllocation = newCalls - nativeNew < kCalls / 100 && tracedObjects < kCalls / 100;
    std::printf("%-46s %12s\n", "drawcalls", "best of runs");
    std::printf("%-46s %9.2f ms\n", "100,000 draw_sprite_ext from a script loop", Best(scriptTimes) * 1e3);
    std::printf("%-46s %9.2f ms\n", "100,000 CSpriteTW::Draw from C++", Best(nativeTimes) * 1e3);
    std::printf("%-46s %9.2fx (target at most 4.00x)\n", "script / C++", callRatio);
    std::printf("%-46s %6ld new, %lld traced objects (C++ run: %ld new)\n", "allocations in a script run",
                newCalls, static_cast<long long>(tracedObjects), nativeNew);
    std::printf("%-46s %9.3f ms\n", "2,000 nine-slice draws from the cache", Best(cachedTimes) * 1e3);
    std::printf("%-46s %9.3f ms\n", "2,000 nine-slice draws rebuilt each time", Best(rebuiltTimes) * 1e3);
    std::printf("%-46s %9.2fx (target at least 5.00x)\n", "rebuilt / cached", sliceRatio);
    return callRatio <= 4.0 && sliceRatio >= 5.0 && noAllocation ? 0 : 1;
}

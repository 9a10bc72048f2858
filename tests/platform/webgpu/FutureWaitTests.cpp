// Futures of maps and submitted-work notices: where their callbacks may run (wait-any only, or
// also in ProcessEvents and the device's tick), the statuses of refused, unmapped and destroyed
// maps, waits with and without a timeout on the device thread, and the buffers' map generations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Harness.h"

namespace future_wait_tests {

// Runs map and work-done futures through the C interface and checks when their callbacks fire and
// what they report. mapInfo ties a request to a result struct through a raw user pointer, the
// callback counts itself and copies status and message there, and waitOne drives a single future.
// Because calls are counted, a callback that comes too early or twice fails a test. The struct
// must stay alive until its callback has run. The last test switches on the process-wide queue
// thread and has to switch it off again for the tests after it.
struct MapResult {
    int calls = 0;
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Unknown;
    std::string message;
};

// The lambda captures nothing, since it must convert to a plain C function pointer. The result
// therefore travels in the first user pointer, and the second stays null.
WGPUBufferMapCallbackInfo2 mapInfo(WGPUCallbackMode mode, MapResult* result) {
    return {nullptr, mode,
            [](WGPUMapAsyncStatus status, const char* message, void* user, void*) {
                auto* r = static_cast<MapResult*>(user);
                ++r->calls;
                r->status = status;
                // Building a std::string from a null pointer is undefined, so null becomes empty
                // text. The copy lets tests read the message after the callback has returned.
                r->message = message ? message : "";
            },
            result, nullptr};
}

// Folds a timeout and the other failures into Error, so callers that must tell them apart call
// wgpuInstanceWaitAny directly. The completed flag is written in both cases.
WGPUStatus waitOne(WGPUInstance instance, WGPUFuture future, uint64_t timeout, WGPUBool* completed) {
    WGPUFutureWaitInfo info{future, 0};
    WGPUWaitStatus status = wgpuInstanceWaitAny(instance, 1, &info, timeout);
    *completed = info.completed;
    return status == WGPUWaitStatus_Success ? WGPUStatus_Success : WGPUStatus_Error;
}

TEST(WebGpuFutures, WaitAnyOnlyCallbacksRunOnlyInWaitAny) {
    twtest::Gpu gpu;
    const uint32_t words[4] = {1, 2, 3, 4};
    WGPUBuffer b = gpu.buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 16, words);
    MapResult result;
    WGPUFuture future = wgpuBufferMapAsync2(b, WGPUMapMode_Read, 0, 16, mapInfo(WGPUCallbackMode_WaitAnyOnly, &result));
    ASSERT_NE(future.id, 0u);
    EXPECT_EQ(wgpuBufferGetMapState(b), WGPUBufferMapState_Pending);
    // Neither of these two may run a wait-any-only callback, and the map has to stay pending as
    // well, not just silent.
    wgpuInstanceProcessEvents(gpu.instance);
    wgpuDeviceTick(gpu.device);
    EXPECT_EQ(result.calls, 0);
    EXPECT_EQ(wgpuBufferGetMapState(b), WGPUBufferMapState_Pending);
    WGPUBool completed = 0;
    // A zero timeout is a poll, so this passes only if the map can already be answered at this
    // point.
    EXPECT_EQ(waitOne(gpu.instance, future, 0, &completed), WGPUStatus_Success);
    EXPECT_TRUE(completed);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.status, WGPUMapAsyncStatus_Success);
    ASSERT_EQ(wgpuBufferGetMapState(b), WGPUBufferMapState_Mapped);
    EXPECT_EQ(std::memcmp(wgpuBufferGetConstMappedRange(b, 0, 16), words, 16), 0);
    // A future that has completed reads as completed again, and runs nothing more.
    EXPECT_EQ(waitOne(gpu.instance, future, 0, &completed), WGPUStatus_Success);
    EXPECT_TRUE(completed);
    EXPECT_EQ(result.calls, 1);
    wgpuBufferUnmap(b);
    wgpuBufferRelease(b);
}

TEST(WebGpuFutures, ProcessEventsCallbacksRunInTheTickAndProcessEvents) {
    twtest::Gpu gpu;
    for (bool tick : {true, false}) {
        WGPUBuffer b = gpu.buffer(WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc, 64);
        MapResult result;
        // The returned future is dropped: in this mode the callback needs no wait, just one of the
        // two calls below.
        wgpuBufferMapAsync2(b, WGPUMapMode_Write, 0, WGPU_WHOLE_MAP_SIZE,
                            mapInfo(WGPUCallbackMode_AllowProcessEvents, &result));
        int done = 0;
        WGPUQueueWorkDoneCallbackInfo2 doneInfo{nullptr, WGPUCallbackMode_AllowProcessEvents,
                                                [](WGPUQueueWorkDoneStatus status, void* user, void*) {
                                                    // Counting successes alone lets the single check of
                                                    // done cover both the number of calls and their
                                                    // status.
                                                    if (status == WGPUQueueWorkDoneStatus_Success)
                                                        ++*static_cast<int*>(user);
                                                },
                                                &done, nullptr};
        wgpuQueueOnSubmittedWorkDone2(gpu.queue, doneInfo);
        if (tick)
            wgpuDeviceTick(gpu.device);
        else
            wgpuInstanceProcessEvents(gpu.instance);
        EXPECT_EQ(result.calls, 1) << tick;
        EXPECT_EQ(result.status, WGPUMapAsyncStatus_Success) << tick;
        EXPECT_EQ(done, 1) << tick;
        EXPECT_NE(wgpuBufferGetMappedRange(b, 0, 64), nullptr);
        wgpuBufferUnmap(b);
        wgpuBufferRelease(b);
    }
}

TEST(WebGpuFutures, RefusedUnmappedAndDestroyedMapsSaySo) {
    twtest::Gpu gpu;
    // The expected status also tells the loop what to check: Error means the call itself is
    // refused, Aborted means a pending map is cut short by the between step.
    struct Case {
        const char* name;
        WGPUMapModeFlags mode;
        size_t offset, size;
        void (*between)(WGPUBuffer);
        WGPUMapAsyncStatus status;
        const char* message;
    };
    // The loop's buffer holds 16 bytes and is map-read. Offset 8 plus size 16 ends at 24, past the
    // end; offset 4 plus 8 ends at 12, inside, so alignment alone refuses it.
    const Case cases[] = {
        {"wrong mode", WGPUMapMode_Write, 0, 16, nullptr, WGPUMapAsyncStatus_Error, "map-write usage"},
        {"past the end", WGPUMapMode_Read, 8, 16, nullptr, WGPUMapAsyncStatus_Error, "outside the buffer"},
        {"unaligned", WGPUMapMode_Read, 4, 8, nullptr, WGPUMapAsyncStatus_Error, "multiple of 8"},
        {"unmapped first", WGPUMapMode_Read, 0, 16, [](WGPUBuffer b) { wgpuBufferUnmap(b); },
         WGPUMapAsyncStatus_Aborted, "unmapped"},
        {"destroyed first", WGPUMapMode_Read, 0, 16, [](WGPUBuffer b) { wgpuBufferDestroy(b); },
         WGPUMapAsyncStatus_Aborted, "destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One device serves all cases, so errors of an earlier case would spoil the count below.
        gpu.errors.clear();
        WGPUBuffer b = gpu.buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 16);
        MapResult result;
        WGPUFuture future =
            wgpuBufferMapAsync2(b, c.mode, c.offset, c.size, mapInfo(WGPUCallbackMode_WaitAnyOnly, &result));
        // A refused map reports an error at once and leaves the buffer unmapped, yet still gives a
        // future whose callback brings the Error status. An aborted map reports no device error.
        const bool refused = c.status == WGPUMapAsyncStatus_Error;
        EXPECT_EQ(gpu.errors.size(), refused ? 1u : 0u);
        EXPECT_EQ(wgpuBufferGetMapState(b), refused ? WGPUBufferMapState_Unmapped : WGPUBufferMapState_Pending);
        if (c.between) c.between(b);
        wgpuBufferRelease(b);  // the pending map keeps the buffer alive for its callback
        WGPUBool completed = 0;
        EXPECT_EQ(waitOne(gpu.instance, future, 0, &completed), WGPUStatus_Success);
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }
}

TEST(WebGpuFutures, MapGenerationsCountMapsAndUnmaps) {
    twtest::Gpu gpu;
    WGPUBuffer b = gpu.buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 16);
    EXPECT_EQ(twgpuBufferGetMapGeneration(nullptr), 0u);
    const uint64_t start = twgpuBufferGetMapGeneration(b);
    MapResult result;
    WGPUFutureWaitInfo info{
        wgpuBufferMapAsync2(b, WGPUMapMode_Read, 0, 16, mapInfo(WGPUCallbackMode_WaitAnyOnly, &result)), 0};
    const uint64_t mapped = twgpuBufferGetMapGeneration(b);
    // The generation rises when the map is requested, before it is answered.
    EXPECT_GT(mapped, start);
    wgpuInstanceWaitAny(gpu.instance, 1, &info, 0);
    EXPECT_EQ(twgpuBufferGetMapGeneration(b), mapped);  // answering the map leaves the range valid
    wgpuBufferUnmap(b);
    EXPECT_GT(twgpuBufferGetMapGeneration(b), mapped);
    // A refused map changes nothing.
    const uint64_t unmapped = twgpuBufferGetMapGeneration(b);
    wgpuBufferMapAsync2(b, WGPUMapMode_Write, 0, 16, mapInfo(WGPUCallbackMode_AllowProcessEvents, &result));
    EXPECT_EQ(twgpuBufferGetMapGeneration(b), unmapped);
    // The refused map still owes its callback, which writes to result, so it is run here while
    // result exists.
    wgpuInstanceProcessEvents(gpu.instance);
    wgpuBufferRelease(b);
}

// On the device thread, work takes time: a zero timeout polls, a positive one waits for it.
TEST(WebGpuFutures, WaitsForQueuedWorkUpToTheTimeout) {
    // Set before the device is made, and reset after the inner block has destroyed it, so no
    // device lives across the switch.
    twgpuUseQueueThread(1);
    {
        twtest::Gpu gpu;
        WGPUTexture target = gpu.texture(256, 256, WGPUTextureFormat_RGBA8Unorm);
        twtest::PipelineOptions o;
        WGPURenderPipeline p = gpu.pipeline(o);
        std::vector<twtest::Gpu::Draw> draws;
        for (int i = 0; i < 40; ++i)
            draws.push_back({p, nullptr, twtest::quad(-1, -1, 1, 1, 0x102030FFu), {}, nullptr});
        int done = 0;
        WGPUQueueWorkDoneCallbackInfo2 info{
            nullptr, WGPUCallbackMode_WaitAnyOnly,
            [](WGPUQueueWorkDoneStatus, void* user, void*) { ++*static_cast<int*>(user); }, &done, nullptr};
        gpu.pass(target, draws);
        WGPUFutureWaitInfo wait{wgpuQueueOnSubmittedWorkDone2(gpu.queue, info), 0};
        const WGPUWaitStatus polled = wgpuInstanceWaitAny(gpu.instance, 1, &wait, 0);
        // Whether forty quads are finished by now is a race. The test accepts both outcomes and
        // demands that status, callback count and completed flag agree.
        EXPECT_EQ(polled == WGPUWaitStatus_Success, done == 1);
        EXPECT_EQ(bool(wait.completed), done == 1);
        // The timeout is in nanoseconds, so this is ten seconds. If the poll already completed the
        // future, done must still be 1 afterwards.
        EXPECT_EQ(wgpuInstanceWaitAny(gpu.instance, 1, &wait, 10'000'000'000ull), WGPUWaitStatus_Success);
        EXPECT_TRUE(wait.completed);
        EXPECT_EQ(done, 1);
        // Nothing listed: nothing to wait for.
        EXPECT_EQ(wgpuInstanceWaitAny(gpu.instance, 0, nullptr, 0), WGPUWaitStatus_TimedOut);
        // Id 0 stands for no future, as the first test's check on a fresh future shows, so the
        // wait runs out with completed unset.
        WGPUFutureWaitInfo unknown{{0}, 0};
        EXPECT_EQ(wgpuInstanceWaitAny(gpu.instance, 1, &unknown, 1000), WGPUWaitStatus_TimedOut);
        EXPECT_FALSE(unknown.completed);
    }
    twgpuUseQueueThread(0);
}

}  // namespace future_wait_tests

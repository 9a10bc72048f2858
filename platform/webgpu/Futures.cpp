// Futures: maps and submitted-work notices whose callbacks run when the caller asks for them, in
// wgpuInstanceWaitAny (every mode) or in wgpuInstanceProcessEvents / wgpuDeviceTick (all but the
// wait-any-only ones). A future is ready once the queued work it waits for has run.
#include <algorithm>
#include <string>

#include "Internal.h"
#include "QueueThread.h"

namespace tw::gpu {
namespace {

struct FutureEntry {
    uint64_t id = 0;
    Ref<WGPUDeviceImpl> device;
    WGPUCallbackMode mode = WGPUCallbackMode_WaitAnyOnly;
    uint64_t ticket = 0;  // the queued job it waits for
    bool map = false;
    Ref<WGPUBufferImpl> buffer;  // a pending map keeps its buffer alive
    uint64_t generation = 0;     // the buffer's map generation when the map was asked for
    std::string refused;         // why the map was refused at the call
    WGPUBufferMapCallback2 mapCallback = nullptr;
    WGPUQueueWorkDoneCallback2 doneCallback = nullptr;
    void* userdata1 = nullptr;
    void* userdata2 = nullptr;
};

struct FutureTable {
    std::mutex lock;
    std::vector<FutureEntry> pending;  // in the order they were made
    uint64_t next = 1;                 // the id the next future gets
};

// Never destroyed: futures may still be waited on while the statics go at exit.
FutureTable& futureTable() {
    static FutureTable& table = *new FutureTable;
    return table;
}

uint64_t addFuture(FutureEntry&& f) {
    FutureTable& t = futureTable();
    std::lock_guard<std::mutex> hold(t.lock);
    f.id = t.next++;
    t.pending.push_back(std::move(f));
    return t.pending.back().id;
}

// Takes out the futures `pick` chooses, in the order they were made.
template <typename Pick>
std::vector<FutureEntry> takeFutures(Pick&& pick) {
    FutureTable& t = futureTable();
    std::lock_guard<std::mutex> hold(t.lock);
    std::vector<FutureEntry> taken;
    auto keep =
        std::stable_partition(t.pending.begin(), t.pending.end(), [&](const FutureEntry& f) { return !pick(f); });
    std::move(keep, t.pending.end(), std::back_inserter(taken));
    t.pending.erase(keep, t.pending.end());
    return taken;
}

// Answers a ready future on the calling thread: a map becomes mapped unless it was refused,
// unmapped or destroyed meanwhile; its callback runs (what it throws stays here).
void completeFuture(FutureEntry& f) {
    deliverDeferredErrors(f.device.get());  // what the work it waited for found comes first
    if (!f.map) {
        try {
            if (f.doneCallback) f.doneCallback(WGPUQueueWorkDoneStatus_Success, f.userdata1, f.userdata2);
        } catch (...) {
        }
        return;
    }
    WGPUBufferImpl* b = f.buffer.get();
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Success;
    std::string message;
    if (!f.refused.empty()) {
        status = WGPUMapAsyncStatus_Error;
        message = f.refused;
    } else if (b->destroyed) {
        status = WGPUMapAsyncStatus_Aborted;
        message = "the buffer was destroyed before the mapping finished";
    } else if (b->mapState != WGPUBufferMapState_Pending || b->mapGeneration != f.generation) {
        status = WGPUMapAsyncStatus_Aborted;
        message = "the buffer was unmapped before the mapping finished";
    } else {
        b->mapState = WGPUBufferMapState_Mapped;
    }
    try {
        if (f.mapCallback) f.mapCallback(status, message.empty() ? nullptr : message.c_str(), f.userdata1, f.userdata2);
    } catch (...) {
    }
}

bool knownMode(WGPUCallbackMode mode) {
    return mode == WGPUCallbackMode_WaitAnyOnly || mode == WGPUCallbackMode_AllowProcessEvents ||
           mode == WGPUCallbackMode_AllowSpontaneous;
}

WGPUFuture mapAsync2(WGPUBuffer buffer, WGPUMapModeFlags mode, size_t offset, size_t size,
                     const WGPUBufferMapCallbackInfo2& info) {
    if (!buffer) return WGPUFuture{0};
    WGPUDeviceImpl* device = buffer->device.get();
    FutureEntry f;
    f.device = Ref<WGPUDeviceImpl>(device);
    f.mode = knownMode(info.mode) ? info.mode : WGPUCallbackMode_WaitAnyOnly;
    f.map = true;
    f.buffer = Ref<WGPUBufferImpl>(buffer);
    f.mapCallback = info.callback;
    f.userdata1 = info.userdata1;
    f.userdata2 = info.userdata2;
    const char* problem = knownMode(info.mode) ? startMap(buffer, mode, offset, size) : "the callback mode is unknown";
    if (problem) {
        device->error("mapAsync on buffer \"%s\": %s", buffer->label.c_str(), problem);
        f.refused = problem;
    } else {
        f.generation = buffer->mapGeneration;
        f.ticket = buffer->queueTicket;  // submitted work that uses the buffer runs first
    }
    return WGPUFuture{addFuture(std::move(f))};
}

WGPUFuture workDone2(WGPUQueue queue, const WGPUQueueWorkDoneCallbackInfo2& info) {
    if (!queue) return WGPUFuture{0};
    FutureEntry f;
    f.device = Ref<WGPUDeviceImpl>(queue->device);
    f.mode = knownMode(info.mode) ? info.mode : WGPUCallbackMode_WaitAnyOnly;
    f.doneCallback = info.callback;
    f.userdata1 = info.userdata1;
    f.userdata2 = info.userdata2;
    f.ticket = queueThread().lastTicket();
    return WGPUFuture{addFuture(std::move(f))};
}

// Timeouts beyond this wait without a deadline (the clock would overflow).
constexpr uint64_t kEndlessNS = uint64_t(24) * 3600 * 1000000000;

WGPUWaitStatus waitAny(size_t count, WGPUFutureWaitInfo* infos, uint64_t timeoutNS) {
    if (count && !infos) return WGPUWaitStatus_Unknown;
    auto listed = [&](const FutureEntry& f) {
        for (size_t i = 0; i < count; ++i)
            if (infos[i].future.id == f.id) return true;
        return false;
    };
    // One look: the listed futures that are ready complete; those completed before count too.
    auto look = [&]() {
        std::vector<FutureEntry> ready =
            takeFutures([&](const FutureEntry& f) { return listed(f) && queueThread().done(f.ticket); });
        uint64_t issued;
        {
            FutureTable& t = futureTable();
            std::lock_guard<std::mutex> hold(t.lock);
            issued = t.next;
            for (size_t i = 0; i < count; ++i) {
                const uint64_t id = infos[i].future.id;
                const bool pending =
                    std::any_of(t.pending.begin(), t.pending.end(), [&](const FutureEntry& f) { return f.id == id; });
                if (id != 0 && id < issued && !pending) infos[i].completed = 1;
            }
        }
        for (FutureEntry& f : ready) completeFuture(f);
        for (size_t i = 0; i < count; ++i)
            if (infos[i].completed) return true;
        return false;
    };
    for (size_t i = 0; i < count; ++i) infos[i].completed = 0;
    const bool any = look();
    if (any || timeoutNS == 0) return any ? WGPUWaitStatus_Success : WGPUWaitStatus_TimedOut;
    // Queued work runs in order: the listed future waiting for the earliest job is the first ready.
    uint64_t first = UINT64_MAX;
    {
        FutureTable& t = futureTable();
        std::lock_guard<std::mutex> hold(t.lock);
        for (const FutureEntry& f : t.pending)
            if (listed(f)) first = std::min(first, f.ticket);
    }
    if (first == UINT64_MAX) return WGPUWaitStatus_TimedOut;  // nothing listed is pending
    if (timeoutNS >= kEndlessNS)
        queueThread().waitFor(first);
    else
        queueThread().waitFor(first, std::chrono::nanoseconds(timeoutNS));
    return look() ? WGPUWaitStatus_Success : WGPUWaitStatus_TimedOut;
}

}  // namespace

void processFutures(WGPUDeviceImpl* device, WGPUInstanceImpl* instance, bool wait) {
    auto mine = [&](const FutureEntry& f) {
        if (f.mode == WGPUCallbackMode_WaitAnyOnly) return false;
        if (device) return f.device.get() == device;
        return instance && f.device->adapter && f.device->adapter->instance.get() == instance;
    };
    if (wait) {
        uint64_t last = 0;
        {
            FutureTable& t = futureTable();
            std::lock_guard<std::mutex> hold(t.lock);
            for (const FutureEntry& f : t.pending)
                if (mine(f)) last = std::max(last, f.ticket);
        }
        if (last) queueThread().waitFor(last);
    }
    std::vector<FutureEntry> ready =
        takeFutures([&](const FutureEntry& f) { return mine(f) && queueThread().done(f.ticket); });
    for (FutureEntry& f : ready) completeFuture(f);
}

}  // namespace tw::gpu

using namespace tw::gpu;

extern "C" {

WGPUFuture wgpuBufferMapAsync2(WGPUBuffer buffer, WGPUMapModeFlags mode, size_t offset, size_t size,
                               WGPUBufferMapCallbackInfo2 callbackInfo) {
    return guarded(buffer ? buffer->device.get() : nullptr, "bufferMapAsync2",
                   [&] { return mapAsync2(buffer, mode, offset, size, callbackInfo); });
}

WGPUFuture wgpuQueueOnSubmittedWorkDone2(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo2 callbackInfo) {
    return guarded(queue ? queue->device : nullptr, "queueOnSubmittedWorkDone2",
                   [&] { return workDone2(queue, callbackInfo); });
}

WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance, size_t futureCount, WGPUFutureWaitInfo* futures, uint64_t timeoutNS) {
    WGPUWaitStatus status =
        guarded(nullptr, "instanceWaitAny", [&] { return waitAny(futureCount, futures, timeoutNS); });
    return status ? status : WGPUWaitStatus_Unknown;
}

}  // extern "C"

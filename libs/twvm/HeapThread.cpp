// The GC thread, to which sweeps may hand dead script objects to reset and free.
#include "twvm/Heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>

#include "twvm/HeapInternal.h"

namespace tw {

int64_t GCHeap::ThreadMain(void* record) {
    auto* thread = static_cast<OSThread*>(record);
    GCHeap* heap = static_cast<GCHeap*>(thread->argument);
    int64_t previous = -1, deadline = -1, pause = -1;
    constexpr int64_t kFramePeriod = 16666;
    while (!thread->StopRequested()) {
        int64_t now = heap->clock.ElapsedMicroseconds();
        bool work =
            heap->passesDone.load(std::memory_order_acquire) < heap->passesRequested.load(std::memory_order_acquire);
        if (previous != -1) deadline = now + (work ? std::min(now - previous, kFramePeriod) : kFramePeriod);
        if (work) heap->ThreadRunPass();
        if (deadline != -1) {
            int64_t t = heap->clock.ElapsedMicroseconds();
            heap->threadPassTime = static_cast<int32_t>(t - now);
            if (pause == -1) {
                pause = 0;
            } else {
                int64_t x = static_cast<int64_t>(static_cast<double>(deadline - t) * 0.7);
                if (pause > x)
                    pause = x;
                else
                    pause += static_cast<int64_t>(static_cast<double>(deadline - t - pause) * 0.02);
            }
            if (pause < 0) pause = 0;
            // A pass asked for ends the sleep at once: the sweep does not wait for a frame's nap.
            heap->ThreadSleep(pause);
        }
        previous = now;
    }
    return 0;
}

void GCHeap::WaitForThread() {
    auto idle = [this] {
        return passesDone.load(std::memory_order_acquire) >= passesRequested.load(std::memory_order_acquire);
    };
    for (;;) {
        if (!idle()) {
            if (!thread) {
                // No thread will come for them (it was stopped with a pass outstanding).
                for (int32_t i = 0; i < deferredCount; i++) {
                    handedFree[i]->Reset();
                    delete handedFree[i];
                }
                passesDone.store(passesRequested.load(std::memory_order_relaxed), std::memory_order_release);
            } else {
                std::unique_lock<std::mutex> lock(threadLock_);
                passDone_.wait(lock, idle);
            }
        }
        handedFree.clear();
        if (deferredFree.empty()) return;
        HandDeferredToThread();
    }
}

void GCHeap::SignalThread() {
    std::lock_guard<std::mutex> lock(threadLock_);
    threadWake_.notify_one();
}

void GCHeap::HandDeferredToThread() {
    if (deferredFree.empty()) {
        if (threadModeActive) threadPassTime = 0;
        return;
    }
    // A pass still running keeps its list: these wait for the next step rather than stall this one.
    if (passesDone.load(std::memory_order_acquire) < passesRequested.load(std::memory_order_acquire)) return;
    handedFree.clear();
    handedFree.swap(deferredFree);
    deferredCount = static_cast<int32_t>(handedFree.size());
    passesRequested.fetch_add(1, std::memory_order_release);
    if (thread) {
        SignalThread();
    } else {
        WaitForThread();  // frees them here
    }
}

void GCHeap::StartThread() {
    if (thread) return;
    thread = new OSThread;
    thread->passRecord = true;
    thread->lock.Create("TermMutex");
    thread->Start(ThreadMain, this, "GC Thread", kThreadPriorityNormal);
}

bool GCHeap::ThreadRunPass() {
    if (passesDone.load(std::memory_order_acquire) >= passesRequested.load(std::memory_order_acquire)) return false;
    for (int32_t i = 0; i < deferredCount; i++) {
        VXObjectBase* o = handedFree[i];
        o->Reset();
        delete o;
    }
    // This thread never makes objects: the blocks go back to the thread that does.
    DonateFreeCells();
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        passesDone.fetch_add(1, std::memory_order_release);
    }
    passDone_.notify_all();
    return true;
}

void GCHeap::ThreadSleep(int64_t microseconds) {
    std::unique_lock<std::mutex> lock(threadLock_);
    threadWake_.wait_for(lock, std::chrono::microseconds(microseconds), [this] {
        return thread->StopRequested() ||
               passesDone.load(std::memory_order_acquire) < passesRequested.load(std::memory_order_acquire);
    });
}

void GCHeap::StopThread() {
    if (!thread) return;
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        thread->RequestStop();
        threadWake_.notify_all();
    }
    thread->Join();
    delete thread;
    thread = nullptr;
}

}  // namespace tw

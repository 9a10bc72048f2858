// The rasteriser's threads: as many as the process may run on, fewer for a batch of little work,
// and never more in a batch than it asks for.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "WorkerPool.h"
#include "webgpu/twgpu.h"

using namespace tw::gpu;

TEST(WebGpuWorkerPool, ThreadsScaleWithTheWorkUpToTheLimit) {
    struct Case {
        uint32_t limit;
        uint64_t work, perThread;
        uint32_t threads;
    };
    const Case cases[] = {
        {8, 0, 1000, 1},          // nothing to do: the caller alone
        {8, 999, 1000, 1},        // less than one thread's worth
        {8, 1000, 1000, 2},       // one more thread's worth
        {8, 5500, 1000, 6},
        {8, 1u << 30, 1000, 8},   // capped at the limit
        {1, 1u << 30, 1000, 1},
        {0, 1u << 30, 1000, 1},   // never none
        {8, UINT64_MAX, 1, 8},    // no overflow
        {8, 5, 0, 8},             // no measure: the limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(threadsForWork(c.limit, c.work, c.perThread), c.threads)
            << c.limit << " " << c.work << " " << c.perThread;
}

// taskset and containers narrow the CPUs a process may use; the hardware count ignores that.
TEST(WebGpuWorkerPool, TheThreadCountFollowsTheAffinityMask) {
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(availableCores(), uint32_t(CPU_COUNT(&mask)));
    int first = 0;
    while (!CPU_ISSET(first, &mask)) ++first;
    const bool fromEnvironment = std::getenv("TWGPU_THREADS") != nullptr;
    uint32_t cores = 0, count = 0;
    std::thread narrowed([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return;
        twgpuSetThreadCount(0);
        cores = availableCores();
        count = twgpuGetThreadCount();
    });
    narrowed.join();
    EXPECT_EQ(cores, 1u);
    if (!fromEnvironment) {
        EXPECT_EQ(count, 1u);
    }
}

// Batches asking for fewer threads than the pool has run on no more than that, and every job of
// every batch runs once, as the count changes up and down.
TEST(WebGpuWorkerPool, ABatchRunsOnNoMoreThreadsThanItAsksFor) {
    WorkerPool workers;
    for (uint32_t threads : {6u, 2u, 1u, 4u, 2u, 6u}) {
        std::mutex lock;
        std::set<std::thread::id> seen;
        std::vector<int> runs(400, 0);
        workers.run(uint32_t(runs.size()), threads, [&](uint32_t i) {
            ++runs[i];  // each index is taken once, so no two threads write one element
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            std::lock_guard<std::mutex> hold(lock);
            seen.insert(std::this_thread::get_id());
        });
        EXPECT_LE(seen.size(), threads);
        EXPECT_EQ(runs, std::vector<int>(runs.size(), 1));
    }
}

// Batch after batch with nothing between them, as a frame's passes come: every job runs once and
// none after its batch has returned, however late a worker wakes for a batch already gone.
TEST(WebGpuWorkerPool, BackToBackBatchesRunEveryJobOnceAndNoneAfterReturning) {
    WorkerPool workers;
    std::atomic<int> late{0};
    for (uint32_t batch = 0; batch < 3000; ++batch) {
        const uint32_t count = 2 + batch % 37, threads = 2 + batch % 7;
        std::vector<std::atomic<int>> runs(count);
        std::atomic<bool> returned{false};
        workers.run(count, threads, [&](uint32_t i) {
            runs[i].fetch_add(1);
            if (returned.load()) late.fetch_add(1);
        });
        returned.store(true);
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << batch << " " << i;
    }
    EXPECT_EQ(late.load(), 0);
}

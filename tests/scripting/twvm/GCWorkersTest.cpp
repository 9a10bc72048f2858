/*
 * Checks the worker pool from inside its jobs: flags and counters captured by reference record
 * which worker ran, how often and on which thread, and the test thread reads them once the call
 * has returned. Run is held to full attendance and real concurrency, while RunWithThoseAwake may
 * leave helpers out but must have none still in the job when it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "twvm/GCWorkers.h"

namespace tw {
namespace {

TEST(GCWorkers, EveryWorkerRunsEachRoundOnceAndRunWaitsForAll) {
    for (int helpers : {0, 1, 3}) {
        GCWorkers workers(helpers);
        // The calling thread is a worker too, so 3 helpers make 4 workers and 0 helpers still make
        // 1.
        ASSERT_EQ(workers.Count(), helpers + 1);
        std::vector<std::atomic<int>> calls(static_cast<size_t>(workers.Count()));
        const std::thread::id caller = std::this_thread::get_id();
        bool zeroOnCaller = true;
        for (int round = 1; round <= 500; round++) {
            auto job = [&](int worker) {
                if (worker == 0 && std::this_thread::get_id() != caller) zeroOnCaller = false;
                // A slow worker must still be waited for.
                if (worker == workers.Count() - 1 && round % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                calls[static_cast<size_t>(worker)].fetch_add(1);
            };
            workers.Run(job);
            // Equality catches a skipped worker as well as a repeated one: after round 7 each
            // counter must be exactly 7.
            for (auto& c : calls) ASSERT_EQ(c.load(), round) << helpers << " helpers";
        }
        EXPECT_TRUE(zeroOnCaller);
    }
}

TEST(GCWorkers, WorkersRunAtTheSameTime) {
    // Each worker waits until all have arrived: run one after another, they never would.
    GCWorkers workers(3);
    std::atomic<int> arrived{0};
    std::atomic<bool> timedOut{false};
    auto job = [&](int) {
        arrived.fetch_add(1);
        // The deadline turns a pool that runs its workers one by one into a failed expectation
        // instead of a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived.load() < workers.Count())
            if (std::chrono::steady_clock::now() > until) {
                timedOut = true;
                return;
            }
    };
    workers.Run(job);
    EXPECT_FALSE(timedOut.load());
}

TEST(GCWorkers, HelpersLateForARoundSkipItAndNoneRunsAfterTheCallReturns) {
    GCWorkers workers(3);
    std::atomic<int> inside{0};
    std::atomic<bool> callerDone{false};
    std::atomic<int> afterReturn{0};
    std::atomic<int> helperCalls{0};
    for (int round = 0; round < 2000; round++) {
        callerDone = false;
        auto job = [&](int worker) {
            if (callerDone.load()) afterReturn++;
            inside++;
            if (worker != 0) helperCalls++;
            inside--;
        };
        workers.RunWithThoseAwake(job);
        callerDone = true;
        ASSERT_EQ(inside.load(), 0);
    }
    EXPECT_EQ(afterReturn.load(), 0);
    // Only an upper bound, since a helper may miss a round: 3 helpers in 2000 rounds give at most
    // 6000 calls.
    EXPECT_LE(helperCalls.load(), 3 * 2000);
}

}  // namespace
}  // namespace tw

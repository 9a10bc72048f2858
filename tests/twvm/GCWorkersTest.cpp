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
    EXPECT_LE(helperCalls.load(), 3 * 2000);
}

// Waits (without timing anything) until `done` holds; false if it never does.
template <class Done>
bool WaitUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done())
        if (std::chrono::steady_clock::now() > until) return false;
    return true;
}

TEST(GCWorkers, AHelperThatSteppedOutAndStallsDoesNotHoldTheCallerUp) {
    GCWorkers workers(2);
    std::atomic<int> outside{0};
    std::atomic<bool> callReturned{false};
    std::atomic<int> backIn{0};
    std::atomic<int> refused{0};
    std::atomic<bool> stalledForever{false};
    // Every helper that joins steps out and stays out until the caller's call has returned, as a
    // helper the system does not run for a while would: the round must end without it, and it
    // must not come back into the round.
    auto job = [&](int worker) {
        if (worker == 0) {
            if (!WaitUntil([&] { return outside.load() > 0; })) stalledForever = true;
            return;
        }
        GCWorkers& pool = workers;
        pool.Leave(worker);
        outside++;
        if (!WaitUntil([&] { return callReturned.load(); })) stalledForever = true;
        if (pool.Enter(worker)) {
            backIn++;
            return;
        }
        refused++;
    };
    workers.RunWithThoseAwake(job);
    callReturned = true;
    ASSERT_FALSE(stalledForever.load());
    // The next rounds, one of them every helper's, run normally once the stalled helpers return.
    ASSERT_TRUE(WaitUntil([&] { return refused.load() + backIn.load() == outside.load(); }));
    EXPECT_EQ(backIn.load(), 0);
    for (int round = 0; round < 50; round++) {
        std::atomic<int> calls{0};
        auto count = [&](int) { calls++; };
        if (round % 2) {
            workers.Run(count);
            ASSERT_EQ(calls.load(), workers.Count());
        } else {
            workers.RunWithThoseAwake(count);
            ASSERT_GE(calls.load(), 1);
        }
    }
}

TEST(GCWorkers, AHelperBackInBeforeTheCallerIsDoneIsWaitedFor) {
    GCWorkers workers(3);
    for (int round = 0; round < 200; round++) {
        std::atomic<int> entered{0};
        std::atomic<bool> callerDone{false};
        std::atomic<int> finished{0};
        std::atomic<int> lateWork{0};
        auto job = [&](int worker) {
            if (worker == 0) {
                // The helpers that join are all back in before the caller's part ends.
                WaitUntil([&] { return entered.load() > 0; });
                callerDone = true;
                return;
            }
            // Out of the round the captures may already belong to the next one: the pool's address
            // is kept on this thread's stack.
            GCWorkers* const pool = &workers;
            pool->Leave(worker);
            if (!pool->Enter(worker)) return;
            entered++;
            WaitUntil([&] { return callerDone.load(); });
            // Work after the caller's part: the call must not have returned yet.
            for (int i = 0; i < 1000; i++) std::this_thread::yield();
            lateWork++;
            finished++;
        };
        workers.RunWithThoseAwake(job);
        const int done = finished.load();
        ASSERT_EQ(done, entered.load());
        ASSERT_EQ(lateWork.load(), done);
    }
}

}  // namespace
}  // namespace tw

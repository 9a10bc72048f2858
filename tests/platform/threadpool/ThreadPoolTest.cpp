/*
 * Drives a thread pool through its public calls and judges it by futures and by atomic counters
 * that the tasks update. Push hands back a future that carries the task's value or its exception;
 * stop finishes the queue and joins the workers, after which push throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "threadpool/cxxpool.h"

namespace {

TEST(ThreadPool, FuturesCarryResultsAndExceptions) {
    cxxpool::thread_pool pool(4);
    EXPECT_EQ(pool.n_threads(), 4u);
    auto sum = pool.push([](int a, int b) { return a + b; }, 2, 40);
    auto failing = pool.push([]() -> int { throw std::runtime_error("group failed"); });
    EXPECT_EQ(sum.get(), 42);
    try {
        failing.get();
        FAIL() << "the task's exception was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "group failed");
    }
}

TEST(ThreadPool, TasksRunOnSeveralThreadsAtOnce) {
    cxxpool::thread_pool pool(4);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 4; ++i) {
        futures.push_back(pool.push([&] {
            int now = ++inside;
            int seen = most.load();
            // A failed exchange reloads seen with the current maximum, so the loop ends once this
            // task's count is stored or another task has already recorded one at least as high.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Wait (bounded) until all four are inside, so they must have run side by side.
            for (int spin = 0; spin < 2000 && most.load() < 4; ++spin) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --inside;
        }));
    }
    for (auto& f : futures) f.get();
    EXPECT_EQ(most.load(), 4);
}

TEST(ThreadPool, StopRunsWhatIsQueuedJoinsAndRefusesMore) {
    cxxpool::thread_pool pool(2);
    std::atomic<int> ran{0};
    // Fifty sleeps of at least 100 microseconds on two workers take 2.5 ms or more, so stop
    // normally finds tasks still queued, and a count of 50 shows they were run, not dropped.
    for (int i = 0; i < 50; ++i) {
        pool.push([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            ++ran;
        });
    }
    pool.stop();
    EXPECT_EQ(ran.load(), 50);
    EXPECT_EQ(pool.n_threads(), 0u);
    try {
        pool.push([] {});
        FAIL() << "a push after stop was accepted";
    } catch (const cxxpool::thread_pool_error& error) {
        EXPECT_STREQ(error.what(), "push called while pool is shutting down");
    }
    pool.stop();  // a second stop does nothing
}

TEST(ThreadPool, DefaultSizeIsAtLeastFour) {
    EXPECT_GE(cxxpool::default_thread_count(), 4u);
    EXPECT_GE(cxxpool::default_thread_count(), std::size_t(std::thread::hardware_concurrency()));
}

}  // namespace

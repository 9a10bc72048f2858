/*
 * Exercises CritSection as a recursive mutex: its owner may enter again, other threads stay out
 * until the last matching Leave, and a second Create leaves a held lock in place. Ownership is
 * probed from a short-lived second thread, because a try from the owning thread succeeds even
 * while the lock is held.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os/Lock.h"

namespace {

using namespace tw;

// The join comes before entered is read, so there is no race on it; a successful try is undone on
// the same thread.
bool OtherThreadCanEnter(CritSection& lock) {
    bool entered = false;
    std::thread other([&] {
        entered = lock.TryEnter();
        if (entered) lock.Leave();
    });
    other.join();
    return entered;
}

TEST(CritSection, OwnerEntersRecursivelyAndMustLeaveAsOften) {
    for (const char* name : {"TermMutex", "Buffer_Alloc"}) {
        SCOPED_TRACE(name);
        CritSection lock;
        lock.Create(name);
        ASSERT_TRUE(lock.IsCreated());
        EXPECT_TRUE(lock.Enter());
        EXPECT_TRUE(lock.Enter());
        EXPECT_TRUE(lock.TryEnter());
        EXPECT_FALSE(OtherThreadCanEnter(lock));
        lock.Leave();
        lock.Leave();
        // Three entries less two leaves: one is still outstanding.
        EXPECT_FALSE(OtherThreadCanEnter(lock));
        lock.Leave();
        EXPECT_TRUE(OtherThreadCanEnter(lock));
        lock.Destroy();
        EXPECT_FALSE(lock.IsCreated());
    }
}

TEST(CritSection, GuardsAnUnsynchronisedCounter) {
    CritSection lock;
    lock.Create("TextureLoadMutex");
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CritSectionGuard hold(lock);
                CritSectionGuard again(lock);  // nested, as callers of locked helpers do
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(CritSection, SecondCreateKeepsTheLiveLock) {
    CritSection lock;
    lock.Create("TermMutex");
    lock.Enter();
    lock.Create("TermMutex");  // must not replace the held mutex
    EXPECT_FALSE(OtherThreadCanEnter(lock));
    lock.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(lock));
}

}  // namespace

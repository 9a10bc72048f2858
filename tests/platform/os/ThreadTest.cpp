#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "os/Thread.h"
#include "os/Timer.h"

namespace {

using namespace tw;

int64_t ReturnArgumentPlusOne(void* argument) {
    auto* value = static_cast<std::atomic<int>*>(argument);
    return value->fetch_add(1) + 1;
}

std::atomic<int> gPollersEnded{0};

int64_t PollStopFlag(void* record) {
    auto* thread = static_cast<OSThread*>(record);
    while (!thread->StopRequested()) SleepMicroseconds(100);
    ++gPollersEnded;
    return 42;
}

int64_t ReadOwnName(void* argument) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    *static_cast<std::string*>(argument) = name;
    return 0;
}

void WaitUntilStopped(const OSThread& thread) {
    while (thread.running.load()) SleepMicroseconds(100);
}

TEST(OSThread, ThreadClearsItsRunningFlagWhenTheFunctionReturns) {
    std::atomic<int> value{41};
    OSThread thread;
    ASSERT_TRUE(thread.Start(ReturnArgumentPlusOne, &value, "Job Worker Thread", kThreadPriorityNormal));
    WaitUntilStopped(thread);  // no Join: the flag alone must drop
    thread.Join();
    EXPECT_EQ(value.load(), 42);
    EXPECT_EQ(thread.exitCode, 42);
    EXPECT_EQ(thread.error, 0u);
}

TEST(OSThread, PassedRecordLetsTheThreadPollItsStopFlag) {
    OSThread thread;
    thread.passRecord = true;
    ASSERT_TRUE(thread.Start(PollStopFlag, nullptr, "GC Thread", kThreadPriorityBelowNormal));
    EXPECT_TRUE(thread.running.load());  // it cannot end before the stop request
    thread.RequestStop();
    thread.Join();
    EXPECT_FALSE(thread.running.load());
    EXPECT_EQ(thread.exitCode, 42);
}

TEST(OSThread, EveryPriorityKindStarts) {
    // Raising the priority usually needs privileges; that must not fail the start.
    for (int kind : {0, 1, 2, 7, -1}) {
        SCOPED_TRACE(kind);
        std::atomic<int> value{0};
        OSThread thread;
        EXPECT_TRUE(thread.Start(ReturnArgumentPlusOne, &value, "Priority", kind));
        thread.Join();
        EXPECT_EQ(value.load(), 1);
        EXPECT_FALSE(thread.running.load());
    }
}

TEST(OSThread, NameIsGivenToTheSystemCutToFifteenCharacters) {
    std::string seen;
    OSThread thread;
    ASSERT_TRUE(thread.Start(ReadOwnName, &seen, "Job Worker Thread", kThreadPriorityNormal));
    thread.Join();
    EXPECT_EQ(seen, "Job Worker Thre");
}

TEST(OSThread, SecondStartBeforeJoinIsRefused) {
    std::atomic<int> value{0};
    OSThread thread;
    ASSERT_TRUE(thread.Start(ReturnArgumentPlusOne, &value, nullptr, 1));
    EXPECT_FALSE(thread.Start(ReturnArgumentPlusOne, &value, nullptr, 1));
    EXPECT_EQ(thread.error, static_cast<uint32_t>(EBUSY));
    thread.Join();
    ASSERT_TRUE(thread.Start(ReturnArgumentPlusOne, &value, nullptr, 1));
    thread.Join();
    EXPECT_EQ(value.load(), 2);
}

TEST(OSThread, DestroyingTheRecordStopsAndJoinsItsThread) {
    const int ended = gPollersEnded.load();
    {
        OSThread thread;
        thread.passRecord = true;
        ASSERT_TRUE(thread.Start(PollStopFlag, nullptr, "Polling", 1));
    }  // without stop and join the thread would go on polling a freed record
    EXPECT_EQ(gPollersEnded.load(), ended + 1);
}

// A pacer yields at the first poll after its interval has run, and not before; each yield starts the
// interval again.
TEST(CorePacer, GivesTheCoreAwayOnlyOnceItsIntervalHasRun) {
    struct Case {
        int64_t interval;
        uint64_t sleep;  // microseconds before each poll
        int32_t yields;  // after three polls
    };
    const Case cases[] = {{0, 0, 3}, {10'000'000, 0, 0}, {1000, 2000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        CorePacer pacer(c.interval);
        for (int i = 0; i < 3; ++i) {
            if (c.sleep) SleepMicroseconds(c.sleep);
            pacer.Poll();
        }
        EXPECT_EQ(pacer.yields, c.yields);
    }
    // A yield restarts the interval: the poll right after one does not yield again.
    CorePacer pacer(50'000);
    SleepMicroseconds(60'000);
    pacer.Poll();
    pacer.Poll();
    EXPECT_EQ(pacer.yields, 1);
}

}  // namespace

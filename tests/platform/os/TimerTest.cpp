/*
 * Checks that sleeps last at least as long as asked, that elapsed time holds up over ten days, and
 * how SleepPrecise splits a duration into one millisecond sleep and a spin. Short waits use the
 * real clock; the longer cases pass a fake sleep that logs to gSleeps and shifts the start of the
 * timer behind gTimer. Both globals must be set up before such a call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "os/Timer.h"

namespace {

using namespace tw;

// Stand-ins for the system sleep: they record the request and move the timer's
// clock instead of waiting, so long sleeps take no time.
HiResTimer* gTimer = nullptr;
std::vector<uint32_t> gSleeps;

void FakeSleep(uint32_t milliseconds) {
    gSleeps.push_back(milliseconds);
    // An earlier start means more elapsed time: at 1,000,000 ticks a second, 16 ms takes 16,000
    // ticks off start.
    gTimer->start -= static_cast<int64_t>(milliseconds) * gTimer->frequency / 1000;
}

void ClockGoesBack(uint32_t milliseconds) {
    gSleeps.push_back(milliseconds);
    gTimer->start += 3600 * gTimer->frequency;  // the clock now reads an hour earlier
}

TEST(Timer, SleepsLastAtLeastTheirTime) {
    HiResTimer timer;
    timer.Start();
    SleepMicroseconds(2500);
    EXPECT_GE(timer.ElapsedMicroseconds(), 2500);

    const int64_t before = MonotonicMicroseconds();
    SleepMilliseconds(3);
    EXPECT_GE(MonotonicMicroseconds() - before, 3000);

    timer.Start();
    timer.SleepPrecise(2500);
    EXPECT_GE(timer.ElapsedMicroseconds(), 2500);
}

TEST(Timer, ElapsedTimeDoesNotOverflowAfterDays) {
    constexpr int64_t kTenDays = 10LL * 24 * 3600 * 1'000'000;
    HiResTimer timer;
    const int64_t before = MonotonicMicroseconds();
    timer.Start();
    // Ten days are 864,000 s. On a nanosecond clock that is 8.64e14 ticks, and multiplying those
    // by 1,000,000 before dividing would pass the int64_t range.
    timer.start -= kTenDays / 1'000'000 * timer.frequency;
    const int64_t elapsed = timer.ElapsedMicroseconds();
    const int64_t spent = MonotonicMicroseconds() - before;
    EXPECT_GE(elapsed, kTenDays);
    // The span from before to spent encloses the timer's own, so it bounds the real time added;
    // the 1 allows for rounding.
    EXPECT_LE(elapsed, kTenDays + spent + 1);
}

TEST(Timer, SleepPreciseSleepsWholeMillisecondsAndSpinsTheRest) {
    const struct {
        int64_t duration;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {-5, {}},
        {0, {}},
        {1, {}},
        {999, {}},
        {1000, {1}},
        {1999, {1}},
        {16'666, {16}},
        {3'000'000, {3000}},
        {5'000'000, {3000}},  // capped at three seconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        HiResTimer timer;
        timer.Start();
        gTimer = &timer;
        gSleeps.clear();
        timer.SleepPrecise(c.duration, FakeSleep);
        EXPECT_EQ(gSleeps, c.sleeps);
        EXPECT_GE(timer.ElapsedMicroseconds(), std::min(c.duration, kMaxPreciseSleepMicroseconds));
    }
    gTimer = nullptr;
}

TEST(Timer, SleepPreciseEndsWhenTheClockGoesBack) {
    HiResTimer timer;
    timer.Start();
    gTimer = &timer;
    gSleeps.clear();
    timer.SleepPrecise(2'000'000, ClockGoesBack);  // would spin for an hour otherwise
    EXPECT_EQ(gSleeps, std::vector<uint32_t>{2000});
    EXPECT_LT(timer.ElapsedMicroseconds(), 0);
    gTimer = nullptr;
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/FrameTimer.h"

namespace {

using tw::FrameTimer;

// A clock that moves only when told to; a wait moves it by the time asked for.
class FakeClock final : public tw::FrameTimerClock {
public:
    explicit FakeClock(int64_t start = 0) : now(start) {}

    void Start() override {}
    int64_t ElapsedMicroseconds() const override { return now; }
    void SleepPrecise(int64_t microseconds) override {
        waits.push_back(microseconds);
        if (microseconds > 0) now += microseconds;
    }

    int64_t now;
    std::vector<int64_t> waits;
};

TEST(FrameTimer, WaitFillsTheFramePeriod) {
    const struct {
        double target;
        int64_t work;
        int64_t wait;
    } cases[] = {
        {60.0, 5'000, 11'666},                                        // 16,666.67 - 5,000, truncated
        {60.0, 0, 16'666},     {60.0, 16'666, 0}, {60.0, 40'000, 0},  // work longer than the period
        {59.94, 0, 16'949},                                           // paces at whole frames per second
        {30.0, 1'000, 32'333}, {144.0, 0, 6'944}, {1.0, 0, 1'000'000},
        {0.5, 0, 0},  // below 1 there is no period
        {0.0, 0, 0},           {-30.0, 0, 0},     {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {1.0e300, 0, 0},
    };
    for (const auto& c : cases) {
        FakeClock clock(123'456);
        FrameTimer timer(clock);
        timer.SetSpeed(c.target);
        timer.BeginFrame();
        clock.now += c.work;
        timer.EndFrame();
        EXPECT_EQ(timer.GetLastWait(), static_cast<double>(c.wait)) << c.target << " fps, work " << c.work;
        ASSERT_EQ(clock.waits.size(), 1u);
        EXPECT_EQ(clock.waits[0], c.wait) << c.target << " fps, work " << c.work;
    }
}

TEST(FrameTimer, FramesArePacedFromTheEndOfTheLastWait) {
    FakeClock clock;
    FrameTimer timer(clock);
    const int64_t work[] = {5'000, 1'000, 20'000, 3'000};
    std::vector<int64_t> deltas;
    for (int64_t w : work) {
        timer.BeginFrame();
        deltas.push_back(timer.GetDelta());
        clock.now += w;
        timer.EndFrame();
    }
    timer.BeginFrame();
    deltas.push_back(timer.GetDelta());

    EXPECT_EQ(clock.waits, (std::vector<int64_t>{11'666, 15'666, 0, 13'666}));
    // The overlong frame is followed by one that starts at once.
    EXPECT_EQ(deltas, (std::vector<int64_t>{0, 16'666, 16'666, 20'000, 16'666}));
}

TEST(FrameTimer, ClockGoingBackCountsNoWork) {
    FakeClock clock(50'000);
    FrameTimer timer(clock);
    clock.now = 10'000;
    timer.EndFrame();
    EXPECT_EQ(clock.waits.back(), 16'666);

    // Back across whole seconds: frames are still counted when the clock next crosses one.
    FakeClock back(2'500'000);
    FrameTimer backTimer(back);
    back.now = 100'000;
    for (int i = 0; i < 60; ++i) {
        backTimer.BeginFrame();
        backTimer.EndFrame();
    }
    EXPECT_GT(backTimer.GetFramesLastSecond(), 0);
}

TEST(FrameTimer, CountsFramesPerWallClockSecond) {
    FakeClock clock;
    FrameTimer timer(clock);
    auto runFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            timer.BeginFrame();
            timer.EndFrame();
        }
    };
    runFrames(60);  // ends at 999,960 us
    EXPECT_EQ(timer.GetFramesLastSecond(), 0);
    runFrames(1);  // crosses the first second
    EXPECT_EQ(timer.GetFramesLastSecond(), 60);
    runFrames(60);  // crosses the second one
    EXPECT_EQ(timer.GetFramesLastSecond(), 60);

    // Counting starts at whole seconds, so the first count after a late start is short.
    FakeClock late(900'000);
    FrameTimer lateTimer(late);
    for (int i = 0; i < 7; ++i) {
        lateTimer.BeginFrame();
        lateTimer.EndFrame();
    }
    EXPECT_EQ(lateTimer.GetFramesLastSecond(), 6);
}

TEST(FrameTimer, SpeedIsTheTargetOrTheMeasuredRate) {
    const struct {
        double target;
        int64_t frameTime;  // between the speed change and the next BeginFrame
        double speed;
    } cases[] = {
        {60.0, 20'000, 60.0}, {59.94, 20'000, 59.94}, {0.0, 20'000, 50.0}, {-1.0, 40'000, 25.0}, {0.0, 0, 30.0},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        FrameTimer timer(clock);
        clock.now = 5'000'000;  // long after the clock started
        timer.SetSpeed(c.target);
        EXPECT_EQ(timer.GetDelta(), 0);
        clock.now += c.frameTime;
        timer.BeginFrame();
        // The first delta after a change runs from the change, also for an unpaced target.
        EXPECT_EQ(timer.GetDelta(), c.frameTime) << c.target;
        EXPECT_DOUBLE_EQ(timer.GetSpeed(), c.speed) << c.target;
    }
}

TEST(FrameTimer, SpeedChangeRestartsTheCount) {
    FakeClock clock;
    FrameTimer timer(clock);
    for (int i = 0; i < 61; ++i) {
        timer.BeginFrame();
        timer.EndFrame();
    }
    ASSERT_EQ(timer.GetFramesLastSecond(), 60);
    timer.SetSpeed(30.0);
    EXPECT_EQ(timer.GetFramesLastSecond(), 0);
    timer.BeginFrame();
    timer.EndFrame();
    EXPECT_EQ(clock.waits.back(), 33'333);
}

TEST(FrameTimer, TimingInitMakesATimerAt60FramesASecond) {
    tw::TimingInit();
    ASSERT_NE(tw::GetFrameTimer(), nullptr);
    EXPECT_EQ(tw::FrameTimer_GetSpeed(), 60.0);
    EXPECT_EQ(tw::FrameTimer_GetDelta(), 0);
    tw::FrameTimer_SetSpeed(25.0);
    EXPECT_EQ(tw::FrameTimer_GetSpeed(), 25.0);

    tw::TimingInit();
    EXPECT_EQ(tw::FrameTimer_GetSpeed(), 60.0);
    EXPECT_GE(tw::GetTimeMicros(), 0);
}

}  // namespace

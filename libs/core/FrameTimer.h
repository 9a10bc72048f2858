// Frame pacing at the game speed, the frame delta, frames per second and the process clock.
#pragma once

#include <cstdint>

#include "os/Timer.h"

namespace tw {

// What the frame timer reads and waits on. The real one is a HiResTimer; tests drive a fake.
class FrameTimerClock {
public:
    virtual ~FrameTimerClock() = default;
    virtual void Start() = 0;
    virtual int64_t ElapsedMicroseconds() const = 0;
    // Waits the whole milliseconds on the system, then spins out the rest.
    virtual void SleepPrecise(int64_t microseconds) = 0;
};

class HiResFrameTimerClock final : public FrameTimerClock {
public:
    void Start() override { timer_.Start(); }
    int64_t ElapsedMicroseconds() const override { return timer_.ElapsedMicroseconds(); }
    void SleepPrecise(int64_t microseconds) override { timer_.SleepPrecise(microseconds); }

private:
    HiResTimer timer_;
};

class FrameTimer {
public:
    // Starts the clock; the target is 60 frames a second.
    explicit FrameTimer(FrameTimerClock& clock);

    // Measures the previous frame: the delta is the time since the last BeginFrame.
    void BeginFrame();
    // Waits out the rest of the frame period (from the end of the last wait) and counts the frame.
    void EndFrame();

    int64_t GetDelta() const { return delta_; }
    // The target speed, or with an unpaced target the speed that the last delta gives.
    double GetSpeed() const;
    // The target speed as set: 0 or less when unpaced.
    double GetTargetSpeed() const { return targetSpeed_; }
    // Restarts the counters and the frame measurement from now; 0 or less runs unpaced.
    void SetSpeed(double framesPerSecond);
    int32_t GetFramesLastSecond() const { return framesLastSecond_; }
    // Microseconds of the wait that the last EndFrame asked for.
    double GetLastWait() const { return lastWait_; }

private:
    FrameTimerClock& clock_;
    int64_t lastFrameStart_ = 0;
    double targetSpeed_ = 60.0;
    int64_t delta_ = 0;
    int64_t workStart_ = 0;
    int64_t secondStart_ = 0;
    int32_t frameCount_ = 0;
    int32_t framesLastSecond_ = 0;
    double lastWait_ = 0.0;
};

// Starts the process clock and makes a new frame timer on the high-resolution clock.
void TimingInit();
// Null before TimingInit.
FrameTimer* GetFrameTimer();

// The process clock: microseconds since TimingInit, and its raw start count.
int64_t GetTimeMicros();
int64_t GetProcessClockStart();

// The game's sleep margin in milliseconds. It belongs to the process clock, so it does not
// shorten the frame wait.
void SetSleepMargin(int32_t milliseconds);
int32_t GetSleepMargin();

// The frame timer queries of the built-ins; they need TimingInit.
int64_t FrameTimer_GetDelta();
double FrameTimer_GetSpeed();
void FrameTimer_SetSpeed(double framesPerSecond);

}  // namespace tw

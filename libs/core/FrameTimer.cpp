#include "core/FrameTimer.h"

#include <algorithm>
#include <cmath>

#include "core/Profiler.h"

namespace tw {

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1'000'000;
// A frame never waits longer than a second, however slow the target.
constexpr double kMaxFrameWait = 1'000'000.0;

HiResTimer gProcessClock;
int32_t gSleepMargin = 0;
HiResFrameTimerClock gFrameClock;
FrameTimer* gFrameTimer = nullptr;

// The wait that fills the frame period after `work` microseconds of work. The period uses whole
// frames per second (59.94 paces at 59) in single precision; a target below 1 has no period.
int64_t FrameWait(double targetSpeed, double work) {
    if (!(targetSpeed > 0.0)) return 0;
    const double wholeSpeed = std::trunc(std::min(targetSpeed, 1.0e9));
    if (wholeSpeed < 1.0) return 0;
    const float period = 1'000'000.0f / static_cast<float>(wholeSpeed);
    const double wait = static_cast<double>(period) - work;
    if (wait <= 0.0) return 0;
    if (wait > kMaxFrameWait) return static_cast<int64_t>(kMaxFrameWait);
    return static_cast<int64_t>(wait);
}

}  // namespace

FrameTimer::FrameTimer(FrameTimerClock& clock) : clock_(clock) {
    clock_.Start();
    const int64_t now = clock_.ElapsedMicroseconds();
    lastFrameStart_ = now;
    workStart_ = now;
    secondStart_ = now;
}

void FrameTimer::BeginFrame() {
    const int64_t now = clock_.ElapsedMicroseconds();
    delta_ = now - lastFrameStart_;
    lastFrameStart_ = now;
    const int64_t work = delta_ - static_cast<int64_t>(lastWait_);
    GetProfiler().RecordFrame(static_cast<float>(work) / 1000.0f, static_cast<float>(delta_) / 1000.0f);
}

void FrameTimer::EndFrame() {
    int64_t now = clock_.ElapsedMicroseconds();
    if (now < workStart_) workStart_ = now;  // the clock went back

    const int64_t wait = FrameWait(targetSpeed_, static_cast<double>(now) - static_cast<double>(workStart_));
    lastWait_ = static_cast<double>(wait);
    clock_.SleepPrecise(wait);

    now = clock_.ElapsedMicroseconds();
    workStart_ = now;
    if (now < secondStart_) secondStart_ = now;
    // Counted whenever the clock crosses a whole second, so the first count can cover less.
    if (now / kMicrosecondsPerSecond > secondStart_ / kMicrosecondsPerSecond) {
        framesLastSecond_ = frameCount_;
        frameCount_ = 0;
        secondStart_ = now;
        GetProfiler().RecordFps(static_cast<float>(framesLastSecond_));
    }
    ++frameCount_;
}

double FrameTimer::GetSpeed() const {
    if (targetSpeed_ > 0.0) return targetSpeed_;
    if (delta_ <= 0) return 30.0;
    return 1'000'000.0 / static_cast<double>(delta_);
}

void FrameTimer::SetSpeed(double framesPerSecond) {
    const int64_t now = clock_.ElapsedMicroseconds();
    targetSpeed_ = framesPerSecond;
    delta_ = 0;
    workStart_ = now;
    frameCount_ = 0;
    framesLastSecond_ = 0;
    secondStart_ = now;
    // The next delta runs from the change, paced or not: measuring from the clock's start would
    // hand the time sources the whole run so far as one frame.
    lastFrameStart_ = now;
}

void TimingInit() {
    gProcessClock.Start();
    // The timer is never freed: built-ins may ask for the speed until the process ends.
    delete gFrameTimer;
    gFrameTimer = new FrameTimer(gFrameClock);
}

FrameTimer* GetFrameTimer() { return gFrameTimer; }

int64_t GetTimeMicros() { return gProcessClock.ElapsedMicroseconds(); }

int64_t GetProcessClockStart() { return gProcessClock.start; }

void SetSleepMargin(int32_t milliseconds) { gSleepMargin = milliseconds; }

int32_t GetSleepMargin() { return gSleepMargin; }

int64_t FrameTimer_GetDelta() { return GetFrameTimer()->GetDelta(); }

double FrameTimer_GetSpeed() { return GetFrameTimer()->GetSpeed(); }

void FrameTimer_SetSpeed(double framesPerSecond) { GetFrameTimer()->SetSpeed(framesPerSecond); }

}  // namespace tw

#pragma once

#include <cstdint>

// Clocks and sleeps over the monotonic system clock.

namespace tw {

// Microseconds on the monotonic clock (arbitrary origin, never goes back).
int64_t MonotonicMicroseconds();

// Sleeps at least the given time; a signal does not cut the sleep short.
void SleepMicroseconds(uint64_t microseconds);
void SleepMilliseconds(uint32_t milliseconds);

// Whole-millisecond sleep used by HiResTimer::SleepPrecise; replaceable so that
// callers (and tests) can observe or stand in for the system sleep.
using MillisecondSleep = void (*)(uint32_t milliseconds);

// At most this much is slept by one SleepPrecise call.
constexpr int64_t kMaxPreciseSleepMicroseconds = 3'000'000;

struct HiResTimer {
    int64_t start = 0;                  // clock ticks at Start
    int64_t frequency = 1'000'000'000;  // clock ticks per second

    void Start();
    int64_t ElapsedMicroseconds() const;

    // Sleeps the whole milliseconds of the duration through `sleep`, then spins on
    // this timer until the duration has passed (or the clock reads earlier than when
    // the call began). Nothing for durations <= 0; capped at 3 seconds.
    void SleepPrecise(int64_t microseconds, MillisecondSleep sleep = SleepMilliseconds) const;
};

}  // namespace tw

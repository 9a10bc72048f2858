#include "os/Timer.h"

#include <cerrno>
#include <ctime>

namespace tw {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

int64_t MonotonicTicks() {
    const timespec now = Now();
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

// Relative sleep; an interrupted sleep goes on with the time that remains.
void SleepFor(timespec request) {
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace

int64_t MonotonicMicroseconds() {
    const timespec now = Now();
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void SleepMicroseconds(uint64_t microseconds) {
    timespec request{};
    request.tv_sec = static_cast<time_t>(microseconds / 1'000'000);
    request.tv_nsec = static_cast<long>(microseconds % 1'000'000 * 1000);
    SleepFor(request);
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec request{};
    request.tv_sec = static_cast<time_t>(milliseconds / 1000);
    request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
    SleepFor(request);
}

void HiResTimer::Start() {
    frequency = kNanosecondsPerSecond;
    start = MonotonicTicks();
}

int64_t HiResTimer::ElapsedMicroseconds() const {
    const int64_t ticks = MonotonicTicks() - start;
    if (frequency <= 0) return 0;
    // Whole seconds and the remainder apart: ticks * 10^6 would overflow after
    // 2.5 hours of nanosecond ticks.
    const int64_t seconds = ticks / frequency;
    const int64_t rest = ticks % frequency;
    return seconds * 1'000'000 + rest * 1'000'000 / frequency;
}

void HiResTimer::SleepPrecise(int64_t microseconds, MillisecondSleep sleep) const {
    if (microseconds <= 0) return;
    if (microseconds > kMaxPreciseSleepMicroseconds) microseconds = kMaxPreciseSleepMicroseconds;

    const int64_t t0 = ElapsedMicroseconds();
    if (microseconds >= 1000) sleep(static_cast<uint32_t>(microseconds / 1000));

    // The system sleep is only as fine as the scheduler; the rest is spun out.
    for (;;) {
        const int64_t now = ElapsedMicroseconds();
        if (now >= t0 + microseconds || now < t0) break;
    }
}

}  // namespace tw

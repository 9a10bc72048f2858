#include "kelcore/KelRandom.h"

#include "base/Well512.h"
#include "core/FrameTimer.h"

namespace tw {

namespace {

// Two steps make a value in [0, 2^63), as Well512RandomInt64 does.
uint64_t Draw63() {
    const uint64_t w1 = Well512Random(ScriptRandom);
    const uint64_t w2 = Well512Random(ScriptRandom);
    return ((w2 & 0x7FFFFFFFu) << 32) | w1;
}

// |v| + 1 as an unsigned count: the limits of the widest inclusive ranges do not fit an int64.
uint64_t MagnitudePlusOne(int64_t v) {
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return magnitude + 1;
}

}  // namespace

double RandomRealBetween(double a, double b) {
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    return RandomReal(hi - lo) + lo;
}

int64_t RandomIntUpTo(int64_t val) {
    // The limit is val + 1 away from zero; the draw stays below 2^63, so its remainder and that
    // remainder's negation fit an int64.
    const uint64_t r = Draw63() % MagnitudePlusOne(val);
    return val < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

int64_t RandomIntBetween(int64_t a, int64_t b) {
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // The span hi - lo + 1 wraps to 0 only for the full int64 range, where every draw fits.
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    const uint64_t v = Draw63();
    const uint64_t offset = span == 0 ? v : v % span;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}

uint32_t SeedFromClock(int64_t t) {
    const uint64_t u = static_cast<uint64_t>(t);
    const uint32_t high = static_cast<uint32_t>(u >> 32);
    const uint32_t low = static_cast<uint32_t>(u);
    const uint32_t rotated = (low << 16) | (low >> 16);
    return (high + low) ^ rotated;
}

uint32_t RandomiseScriptSeed() {
    const int64_t t = static_cast<int64_t>(static_cast<uint64_t>(GetTimeMicros()) +
                                           static_cast<uint64_t>(GetProcessClockStart()));
    const uint32_t seed = SeedFromClock(t);
    Well512Seed(ScriptRandom, seed);
    return seed;
}

int32_t RandomChoice(int32_t count) {
    const uint32_t k = RandomIntBelow(count);
    // The position passes through a single-precision float, which rounds from 2^24 choices on.
    const int64_t rounded = static_cast<int64_t>(static_cast<float>(k));
    return rounded >= count ? count - 1 : static_cast<int32_t>(rounded);
}

}  // namespace tw

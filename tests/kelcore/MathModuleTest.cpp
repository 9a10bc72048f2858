/*
 * Checks the script random draws, the clock seed, and rounding, sign and median at the edges of
 * their input. The exact draw tests copy the global ScriptRandom after seeding and step the copy
 * alongside it, so expected values come from the same generator words. Tests that reseed the
 * global hold a ScriptRandomScope first, which keeps them independent of each other's order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/Well512.h"
#include "kelcore/KelMath.h"
#include "kelcore/KelRandom.h"

using namespace tw;

namespace {

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Puts the script generator back after a test that draws on it.
class ScriptRandomScope {
public:
    // Copies the whole state, as the seed alone would not restore the position in the sequence.
    ScriptRandomScope() : saved_(ScriptRandom) {}
    // A destructor also runs when a failed ASSERT leaves the test early.
    ~ScriptRandomScope() { ScriptRandom = saved_; }

private:
    Well512State saved_;
};

// The two-step value in [0, 2^63) that the integer draws start from, taken on a copy.
uint64_t Next63(Well512State& mirror) {
    // The first word is the low half, so the order of the two calls matters. Dropping the top bit
    // of w2 keeps the result non-negative as an int64: w1 = 5 and w2 = 0x80000001 give 4294967301.
    const uint64_t w1 = Well512Random(mirror);
    const uint64_t w2 = Well512Random(mirror);
    return ((w2 & 0x7FFFFFFFu) << 32) | w1;
}

// The widest limits are where the inclusive ranges' "+ 1" no longer fits an int64.
TEST(KelRandom, IntegerDrawsAtTheInt64Extremes) {
    struct Case {
        const char* name;
        int64_t (*draw)();
        int64_t (*expected)(uint64_t v);
    };
    // Limits are inclusive, so up to 10 takes the remainder by 11: v = 25 gives 3, and -3 for a
    // limit of -10. Up to the largest int64 there are 2^63 results, more than any v reaches, so v
    // is used as it is.
    const Case cases[] = {
        {"up to the largest", [] { return RandomIntUpTo(kMax64); }, [](uint64_t v) { return int64_t(v); }},
        {"down to the smallest", [] { return RandomIntUpTo(kMin64); }, [](uint64_t v) { return -int64_t(v); }},
        {"the full range", [] { return RandomIntBetween(kMin64, kMax64); },
         [](uint64_t v) { return kMin64 + int64_t(v); }},
        {"the full range reversed", [] { return RandomIntBetween(kMax64, kMin64); },
         [](uint64_t v) { return kMin64 + int64_t(v); }},
        {"from -1 to the largest", [] { return RandomIntBetween(-1, kMax64); },
         [](uint64_t v) { return int64_t(v) - 1; }},
        {"the largest alone", [] { return RandomIntBetween(kMax64, kMax64); }, [](uint64_t) { return kMax64; }},
        {"the smallest alone", [] { return RandomIntBetween(kMin64, kMin64); }, [](uint64_t) { return kMin64; }},
        {"up to 10", [] { return RandomIntUpTo(10); }, [](uint64_t v) { return int64_t(v % 11); }},
        {"down to -10", [] { return RandomIntUpTo(-10); }, [](uint64_t v) { return -int64_t(v % 11); }},
    };
    ScriptRandomScope scope;
    for (const Case& c : cases) {
        for (uint32_t seed : {0u, 3u, 0xDEADBEEFu}) {
            Well512Seed(ScriptRandom, seed);
            // Must be copied after seeding and before the first draw, or the two sequences would
            // be out of step.
            Well512State mirror = ScriptRandom;
            for (int i = 0; i < 16; i++) {
                const int64_t expected = c.expected(Next63(mirror));
                ASSERT_EQ(c.draw(), expected) << c.name << ", seed " << seed << ", draw " << i;
            }
            EXPECT_EQ(ScriptRandom.index, mirror.index) << c.name;
        }
    }
}

TEST(KelRandom, ClockSeed) {
    struct Case {
        int64_t t;
        uint32_t seed;
    };
    // (high + low) XOR (low rotated left by 16).
    const Case cases[] = {
        {0, 0},
        {0x0000000100000002, 0x00020003},
        {0x00000001FFFF0001, 0xFFFEFFFD},
        {-1, 0x00000001},
    };
    // In the third row high is 1 and low 0xFFFF0001: the sum 0xFFFF0002 XOR the rotated 0x0001FFFF
    // gives 0xFFFEFFFD. For -1 the sum wraps to 0xFFFFFFFE.
    for (const Case& c : cases) EXPECT_EQ(SeedFromClock(c.t), c.seed) << std::hex << c.t;

    ScriptRandomScope scope;
    const uint32_t seed = RandomiseScriptSeed();
    EXPECT_EQ(ScriptRandom.seed, seed);
    // The clock makes the seed unpredictable, so the test checks instead that the returned seed
    // reproduces the sequence.
    Well512State fresh;
    Well512Seed(fresh, seed);
    EXPECT_EQ(Well512Random(ScriptRandom), Well512Random(fresh));
}

// Positions pass through a float, which rounds up to the count itself for counts near 2^31.
TEST(KelRandom, ChoicesStayBelowTheirCount) {
    ScriptRandomScope scope;
    Well512Seed(ScriptRandom, 11);
    // 2^24 + 1 is the first whole number a float cannot hold, and the largest int32 becomes 2^31
    // as a float.
    for (int32_t count : {1, 2, 7, (1 << 24) + 1, std::numeric_limits<int32_t>::max()}) {
        for (int i = 0; i < 500; i++) {
            const int32_t k = RandomChoice(count);
            ASSERT_GE(k, 0) << count;
            ASSERT_LT(k, count) << count;
        }
    }
}

TEST(KelMath, RoundAtTheInt64Edges) {
    constexpr double kTwo63 = 9223372036854775808.0;
    struct Case {
        double x, rounded;
    };
    // 2^63 and anything below -2^63 do not fit an int64 and give 0. For 4503599627370497, which is
    // 2^52 + 1, adding a half first would land on the next even number. -2.5 goes to -2, so halves
    // do not move away from zero.
    const Case cases[] = {
        {-kTwo63, -kTwo63},
        {std::nextafter(kTwo63, 0.0), std::nextafter(kTwo63, 0.0)},
        {kTwo63, 0.0},
        {std::nextafter(-kTwo63, -1e300), 0.0},
        {4503599627370497.0, 4503599627370497.0},
        {-2.5, -2.0},
        {-0.0, 0.0},
        {std::numeric_limits<double>::max(), 0.0},
    };
    for (const Case& c : cases) {
        const double r = KelRound(c.x);
        EXPECT_EQ(r, c.rounded) << c.x;
        // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign of a zero needs its own check.
        EXPECT_FALSE(std::signbit(r) && c.rounded == 0.0) << c.x;
    }
}

TEST(KelMath, SignOfNaNFollowsItsSignBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(KelSign(nan), 1.0);
    EXPECT_EQ(KelSign(std::copysign(nan, -1.0)), -1.0);
}

// NaNs order after every number, so the middle is still an element and nothing is read outside.
TEST(KelMath, MedianWithNaNs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;
        double median;
    };
    // The median is the element at index size / 2 after ordering: {nan, 4} orders as 4, nan and
    // gives nan. The last row has 20 numbers and 8 NaNs, so index 14 holds 15.
    const Case cases[] = {
        {{3, nan, 1}, 3},
        {{nan, 2, 1, nan, 5}, 5},
        {{nan, 4}, nan},
        {{nan, nan, nan, nan, nan, nan, nan, nan, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         15},
    };
    for (Case c : cases) {
        const double m = KelMedian(c.values);
        // NaN is unequal even to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(c.median))
            EXPECT_TRUE(std::isnan(m));
        else
            EXPECT_EQ(m, c.median);
    }
}

}  // namespace

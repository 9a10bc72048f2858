/*
 * Fixes the exact output of a seeded random generator and the rules of the draws built on it. A
 * state holds sixteen words, an index and the seed it came from, so copying it gives a second
 * generator that continues identically. The tests use such copies to count how many steps a call
 * consumes. The script-level functions work on one process-wide state, which is saved and put back
 * around them.
 */
#include <gtest/gtest.h>

#include "base/Well512.h"

using namespace tw;

namespace {

TEST(Well512, SeedZeroFillAndFirstDraws) {
    Well512State s;
    Well512Seed(s, 0);
    const uint32_t words[16] = {38,   162,   567,   1890,  6210, 20317, 849, 2811,
                                9218, 30140, 32927, 42028, 6212, 20324, 872, 2886};
    for (int i = 0; i < 16; i++) EXPECT_EQ(s.state[i], words[i]) << i;
    EXPECT_EQ(s.index, 0u);
    const uint32_t draws[] = {3473694700u, 3873705934u, 1301109006u, 3997463045u};
    // Each draw changes the state, so the values match only in this order and straight after
    // seeding.
    for (uint32_t d : draws) EXPECT_EQ(Well512Random(s), d);
}

TEST(Well512, ScriptGeneratorStartsAtSeedZero) {
    // The process-wide generator is constant-initialised; no test in this binary reseeds it before this runs,
    // so compare its seed and words rather than its position.
    EXPECT_EQ(ScriptRandom.seed, 0u);
    Well512State fresh;
    Well512Seed(fresh, 0);
    Well512State copy = ScriptRandom;
    // Reseeding works from the seed kept in the copy, which discards any draws already made and
    // leaves the shared generator untouched.
    Well512Reseed(copy);
    for (int i = 0; i < 16; i++) EXPECT_EQ(copy.state[i], fresh.state[i]);
}

TEST(Well512, FillWordsStayBelow65536) {
    // A seed whose first LCG product has bit 31 set: a full-width shift would leak high bits.
    Well512State s;
    Well512Seed(s, 0x9000000u);
    for (uint32_t w : s.state) EXPECT_LT(w, 65536u);
}

TEST(Well512, ReseedReproducesTheSequence) {
    Well512State s;
    Well512Seed(s, 12345);
    uint32_t first[8];
    for (uint32_t& w : first) w = Well512Random(s);
    // Seeding again from the stored seed must rebuild the index as well as the words, or the
    // replay would start elsewhere.
    Well512Reseed(s);
    EXPECT_EQ(s.seed, 12345u);
    for (uint32_t w : first) EXPECT_EQ(Well512Random(s), w);
}

TEST(Well512, RangesAndLimits) {
    Well512State s;
    Well512Seed(s, 7);
    for (int i = 0; i < 2000; i++) {
        // The bounds may come in either order. The lower is included and the upper is not, so both
        // calls give 3 to 9.
        uint32_t a = Well512RandomRange(s, 10, 3), b = Well512RandomRange(s, 3, 10);
        EXPECT_GE(a, 3u);
        EXPECT_LE(a, 9u);
        EXPECT_GE(b, 3u);
        EXPECT_LE(b, 9u);
        // A negative limit mirrors the range around zero: -5 gives -4 to 0, with the limit itself
        // left out.
        int64_t n = Well512RandomInt64(s, -5);
        EXPECT_GE(n, -4);
        EXPECT_LE(n, 0);
        double r = Well512RandomReal(s);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        double neg = Well512RandomScaled(s, -3.0);
        EXPECT_LE(neg, 0.0);
        EXPECT_GT(neg, -3.0);
    }
}

TEST(Well512, DrawsAdvanceTheStateEvenWhenTheResultIsFixed) {
    struct Case {
        const char* name;
        // The number of plain draws the call must use up.
        int steps;
        void (*draw)(Well512State&);
    };
    const Case cases[] = {
        {"Int64 limit 1", 2, [](Well512State& s) { EXPECT_EQ(Well512RandomInt64(s, 1), 0); }},
        {"Int64 limit 0", 2, [](Well512State& s) { EXPECT_EQ(Well512RandomInt64(s, 0), 0); }},
        {"Int64 most negative", 2, [](Well512State& s) { EXPECT_LE(Well512RandomInt64(s, INT64_MIN), 0); }},
        {"Range equal bounds", 1, [](Well512State& s) { EXPECT_EQ(Well512RandomRange(s, 4, 4), 4u); }},
        {"Scaled by 0", 1, [](Well512State& s) { EXPECT_EQ(Well512RandomScaled(s, 0.0), 0.0); }},
    };
    for (const Case& c : cases) {
        Well512State a, b;
        Well512Seed(a, 99);
        Well512Seed(b, 99);
        c.draw(a);
        for (int i = 0; i < c.steps; i++) Well512Random(b);
        // Both generators began alike, so their next values agree when the call took exactly the
        // stated number of steps. Scripts that replay a seed depend on this even where the result
        // is fixed.
        EXPECT_EQ(Well512Random(a), Well512Random(b)) << c.name;
    }
}

TEST(Well512, ScriptDraws) {
    Well512State saved = ScriptRandom;
    Well512Seed(ScriptRandom, 5);
    Well512State mirror = ScriptRandom;
    EXPECT_EQ(RandomIntBelow(-7), Well512Random(mirror) % 7);
    // The magnitude of the lowest 32-bit integer is 2147483648, which fits only an unsigned type.
    EXPECT_EQ(RandomIntBelow(INT32_MIN), Well512Random(mirror) % 2147483648u);
    EXPECT_EQ(RandomIntBelow(0), 0u);
    // A limit of zero returns zero but still consumes a draw, so the mirror has to take one too.
    Well512Random(mirror);
    EXPECT_EQ(RandomReal(1.0), Well512RandomReal(mirror));
    EXPECT_EQ(RandomReal(0.0), 0.0);
    Well512Random(mirror);
    // Equal indexes confirm that the fixed results above also advanced the shared state.
    EXPECT_EQ(ScriptRandom.index, mirror.index);
    ScriptRandom = saved;
}

TEST(Well512, MakeRandomSeedVaries) {
    uint32_t a = MakeRandomSeed();
    bool differs = false;
    // One repeat can happen by chance, so up to eight more seeds are tried before the test fails.
    for (int i = 0; i < 8 && !differs; i++) differs = MakeRandomSeed() != a;
    EXPECT_TRUE(differs);
}

}  // namespace

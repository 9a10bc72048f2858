// The WELL512 random generator behind all script-visible randomness.
#pragma once

#include <cstdint>

namespace tw {

struct Well512State {
    uint32_t seed = 0;
    uint32_t index = 0;
    uint32_t state[16] = {};
};

void Well512Seed(Well512State& s, uint32_t seed);
// Refills from the stored seed, reproducing the sequence that followed the seeding.
void Well512Reseed(Well512State& s);
uint32_t Well512Random(Well512State& s);
double Well512RandomReal(Well512State& s);                             // [0, 1)
double Well512RandomScaled(Well512State& s, double x);                 // [0, x) or (x, 0]
uint32_t Well512RandomRange(Well512State& s, uint32_t a, uint32_t b);  // [min, max)
int64_t Well512RandomInt64(Well512State& s, int64_t n);                // [0, n) or (n, 0]

// A seed that differs from run to run and call to call.
uint32_t MakeRandomSeed();

// The process-wide script generator, seeded with 0 before main.
extern Well512State ScriptRandom;
uint32_t RandomIntBelow(int32_t n);
double RandomReal(double x);

}  // namespace tw

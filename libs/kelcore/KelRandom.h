// The script draws on the process-wide generator (base/Well512.h): reals over a range, integers
// with both ends included, seeding from the clock and picking one of a count of choices.
#pragma once

#include <cstdint>

namespace tw {

// A real in [min, max) of the two bounds; equal bounds give that bound (after one draw).
double RandomRealBetween(double a, double b);
// An integer from 0 to val, both ends included (val may be negative); two draws.
int64_t RandomIntUpTo(int64_t val);
// An integer from the smaller to the larger bound, both included; two draws.
int64_t RandomIntBetween(int64_t a, int64_t b);
// Seeds the script generator from the process clock and returns the seed.
uint32_t RandomiseScriptSeed();
// The seed a clock reading gives.
uint32_t SeedFromClock(int64_t t);
// The position of one of `count` choices (count > 0), one draw.
int32_t RandomChoice(int32_t count);

}  // namespace tw

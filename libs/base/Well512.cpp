#include "base/Well512.h"

#include <chrono>
#include <random>

namespace tw {

namespace {
constexpr double kTwoToMinus32 = 2.3283064365386963e-10;

// Each word comes from the previous word, not from a hidden full-width state, so all lie in 0..65535.
constexpr void Fill(Well512State& s) {
    uint32_t p = s.seed;
    for (uint32_t& word : s.state) {
        p = (p * 214013u + 2531011u) >> 16;
        word = p;
    }
    s.index = 0;
}

constexpr Well512State SeedZeroState() {
    Well512State s;
    Fill(s);
    return s;
}
}  // namespace

// Constant-initialised, so draws from other static initialisers already see the seed-0 sequence.
constinit Well512State ScriptRandom = SeedZeroState();

void Well512Seed(Well512State& s, uint32_t seed) {
    s.seed = seed;
    Well512Reseed(s);
}

void Well512Reseed(Well512State& s) { Fill(s); }

uint32_t Well512Random(Well512State& s) {
    uint32_t i = s.index;
    uint32_t a = s.state[i];
    uint32_t c = s.state[(i + 13) & 15];
    uint32_t b = a ^ (a << 16) ^ c ^ (c << 15);
    c = s.state[(i + 9) & 15];
    c ^= c >> 11;
    a = s.state[i] = b ^ c;
    // 0xDA442D20, not the published 0xDA442D24: stored sequences depend on it.
    uint32_t d = a ^ ((a << 5) & 0xDA442D20u);
    i = (i + 15) & 15;
    s.index = i;
    a = s.state[i];
    s.state[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s.state[i];
}

double Well512RandomReal(Well512State& s) { return static_cast<double>(Well512Random(s)) * kTwoToMinus32; }

double Well512RandomScaled(Well512State& s, double x) { return Well512RandomReal(s) * x; }

uint32_t Well512RandomRange(Well512State& s, uint32_t a, uint32_t b) {
    uint32_t w = Well512Random(s);
    uint32_t lo = a < b ? a : b;
    uint32_t span = a < b ? b - a : a - b;
    return span == 0 ? lo : (w % span) + lo;  // an empty span gives its bound
}

int64_t Well512RandomInt64(Well512State& s, int64_t n) {
    uint64_t w1 = Well512Random(s);
    uint64_t w2 = Well512Random(s);
    uint64_t v = ((w2 & 0x7FFFFFFFu) << 32) | w1;
    if (n == 0) return 0;
    // |n| taken unsigned so the most negative limit does not overflow.
    uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t r = v % m;
    return n < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

uint32_t MakeRandomSeed() {
    std::random_device device;
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return device() ^ static_cast<uint32_t>(micros);
}

uint32_t RandomIntBelow(int32_t n) {
    uint32_t w = Well512Random(ScriptRandom);
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return m == 0 ? 0 : w % m;
}

double RandomReal(double x) {
    return x == 1.0 ? Well512RandomReal(ScriptRandom) : Well512RandomScaled(ScriptRandom, x);
}

}  // namespace tw

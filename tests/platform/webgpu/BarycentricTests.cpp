// Barycentric weights by multiplication must round to the same floats as the quotient the
// per-pixel path divides out, including quotients that lie exactly halfway between two floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Barycentric.h"

namespace {

using tw::gpu::barycentric4;
using tw::gpu::BarycentricScale;

struct Case {
    int64_t e;
    int64_t area;
};

float quotient(const Case& c) { return float(double(c.e) / double(c.area)); }

// The weights of four cases sharing one area, through the block helper.
void weigh(const Case* c, float out[4]) {
    const BarycentricScale scale(double(c[0].area));
    const __m128 w = barycentric4(_mm_setr_pd(double(c[0].e), double(c[1].e)),
                                  _mm_setr_pd(double(c[2].e), double(c[3].e)), scale);
    _mm_storeu_ps(out, w);
}

// Quotients exactly on a float's rounding midpoint: e / area = k / 2^25 with k odd, for areas
// whose inverse is not exact, and random edge values with random areas of every size.
std::vector<Case> cases() {
    std::vector<Case> out;
    std::mt19937_64 random(23);
    for (int64_t odd : {3, 5, 7, 11, 13, 101, 255, 1023, 4097, 65537, 999999}) {
        for (int i = 0; i < 400; ++i) {
            // k / 2^25 in [0.5, 1) with 25 significant bits: halfway between two floats.
            const int64_t k = (int64_t(1) << 24) + int64_t((random() % (uint64_t(1) << 24)) | 1);
            const int64_t area = (int64_t(1) << 25) * odd;
            out.push_back({k * odd, area});
            out.push_back({-k * odd, area});
            out.push_back({k * odd, -area});
        }
    }
    for (int i = 0; i < 20000; ++i) {
        const int64_t area = int64_t(random() % (int64_t(1) << (1 + random() % 46))) + 1;
        const int64_t e = int64_t(random() % uint64_t(area + 1));
        out.push_back({e, (i & 1) ? area : -area});
    }
    out.push_back({0, 12345});
    out.push_back({7, 7});
    return out;
}

TEST(WebGpuBarycentric, ProductsRoundToTheQuotientsFloat) {
    const std::vector<Case> all = cases();
    size_t naiveDiffers = 0;
    for (const Case& c : all) {
        Case four[4] = {c, {c.e / 2, c.area}, {c.e / 3, c.area}, {0, c.area}};
        float got[4];
        weigh(four, got);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(quotient(four[i])))
                << "e " << four[i].e << " area " << four[i].area;
        }
        if (float(double(c.e) * (1.0 / double(c.area))) != quotient(c)) ++naiveDiffers;
    }
    // The table holds quotients a plain product gets wrong, so the guard is what makes them right.
    EXPECT_GT(naiveDiffers, 0u);
}

TEST(WebGpuBarycentric, DegenerateAreasDivide) {
    for (int64_t e : {int64_t(0), int64_t(5), int64_t(-5)}) {
        Case four[4] = {{e, 0}, {e, 0}, {e, 0}, {e, 0}};
        float got[4];
        weigh(four, got);
        const float want = quotient(four[0]);
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got[0])) << e;
        else
            EXPECT_EQ(got[0], want) << e;
    }
}

}  // namespace

namespace {

// Edge values stepped in doubles are the int64 values converted, up to the range where doubles stop
// holding every whole number, and beyond it (where each value is converted on its own).
TEST(WebGpuBarycentric, SteppedEdgeValuesAreTheConvertedOnes) {
    constexpr int64_t kTop = int64_t(1) << 52;
    const int64_t values[][2] = {
        {0, 0},
        {5, -3},
        {-123456789, 256},
        {kTop - 1, kTop / 4 - 1},  // the largest stepped in doubles
        {-(kTop - 1), -(kTop / 4) + 1},
        {kTop, 1},  // converted one by one from here on
        {-kTop - 7, 9},
        {1, kTop / 4},
        {(int64_t(1) << 58) + 1, -(int64_t(1) << 40) - 1},
    };
    for (const auto& v : values) {
        __m128d lo, hi;
        tw::gpu::edgeValues4(v[0], v[1], lo, hi);
        double got[4];
        _mm_storeu_pd(got, lo);
        _mm_storeu_pd(got + 2, hi);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], double(v[0] + i * v[1])) << "e " << v[0] << " d " << v[1] << " pixel " << i;
    }
}

}  // namespace

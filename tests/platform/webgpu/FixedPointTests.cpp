// Screen positions are placed in fixed point without a library call: the steps must be exactly
// the ones nearbyint gives, ties and large values included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Pass.h"

TEST(WebGpuFixedPoint, StepsAreThoseOfNearbyint) {
    auto reference = [](float v) { return int64_t(std::nearbyint(double(v) * double(tw::gpu::kSub))); };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> screen(-3000.0f, 3000.0f);
    for (int i = 0; i < 200000; ++i) {
        const float v = screen(random);
        ASSERT_EQ(tw::gpu::toFixed(v), reference(v)) << v;
        // Exactly halfway between two steps, both parities.
        const float tie = (std::floor(v * 256.0f) + 0.5f) / 256.0f;
        ASSERT_EQ(tw::gpu::toFixed(tie), reference(tie)) << tie;
    }
    // Random bit patterns over the whole finite range, and the edges of the short path.
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = uint32_t(random());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v) || std::fabs(double(v) * 256.0) >= 0x1p62) continue;
        ASSERT_EQ(tw::gpu::toFixed(v), reference(v)) << v;
    }
    for (float v : {0.0f, -0.0f, 0.5f / 256, 1.5f / 256, -0.5f / 256, -1.5f / 256, 0x1p43f, -0x1p43f,
                    std::nextafter(0x1p43f, 0.0f), 1e6f, -1e6f, 0x1p50f, -0x1p50f})
        EXPECT_EQ(tw::gpu::toFixed(v), reference(v)) << v;
}

// Parameters are set on the host's thread without a lock while the mixing thread processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "EffectTestSupport.h"

namespace vxal {
namespace {

TEST(EffectThreads, ParametersAndBandsChangeWhileBlocksAreProcessed) {
    std::vector<std::shared_ptr<AudioEffect>> chain;
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        // Effects are added in the order of their type codes, so a code is also its index in the
        // chain. The lookups of the EQ and LPF2 below depend on this.
        chain.push_back(fxtest::MakeEffect(static_cast<EffectType>(type), {0.5, 0.5, 0.5, 0.01, 0.1, 1}));
    }
    auto& eq = dynamic_cast<EQEffect&>(*chain[static_cast<int32_t>(EffectType::EQ)]);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // A plain bool is enough: the mixer thread alone uses it until join, and the test reads it
    // after that.
    bool finite = true;
    std::thread mixer([&] {
        auto block = fxtest::NoiseBlock(256, 2, 77);
        while (!stop.load()) {
            for (auto& effect : chain) fxtest::ProcessAll(*effect, block, 2);
            for (float& sample : block) {
                finite = finite && std::isfinite(sample);
                // The output is the next round's input, so it is brought back to [-1, 1] to keep
                // that input bounded.
                sample = std::clamp(sample, -1.0f, 1.0f);
            }
            blocks.fetch_add(1);
        }
    });
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1, 2);
    // Runs on past 20000 changes until 50 blocks are done, so changes and processing really
    // overlap.
    for (int i = 0; i < 20000 || blocks.load() < 50; ++i) {
        AudioEffect& effect = *chain[random() % chain.size()];
        effect.SetParam(random() % kEffectMaxParams, value(random));
        if (i % 100 == 0) {
            const auto band = static_cast<int32_t>(random() % EQEffect::kBands);
            // Alternates between setting and clearing: i = 100 sets LPF2, i = 200 clears a band.
            eq.SetBand(band, i % 200 ? chain[static_cast<int32_t>(EffectType::LPF2)] : nullptr);
        }
    }
    stop.store(true);
    mixer.join();
    EXPECT_TRUE(finite);
}

}  // namespace
}  // namespace vxal

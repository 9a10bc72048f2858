// Effect ids in a fresh process: this binary holds one test, so nothing took an id before it.
#include <gtest/gtest.h>

#include <vector>

#include "audio/vxal/AudioEffect.h"

namespace vxal {
namespace {

TEST(EffectIds, TheMainBusGainStageTakesZeroAndTheFirstEffectOne) {
    EXPECT_EQ(NextEffectId(), 0);  // as the mixer's main bus does when it is made
    const std::vector<double> params(kEffectMaxParams, 0.0);
    const AudioDeviceFormat format{48000, 2};
    auto first = AudioEffectFactory(static_cast<int32_t>(EffectType::LPF2), params.data(), format);
    EXPECT_EQ(first->Id(), 1);
    first.reset();
    EXPECT_EQ(AudioEffectFactory(static_cast<int32_t>(EffectType::Gain), params.data(), format)->Id(), 2);
}

}  // namespace
}  // namespace vxal

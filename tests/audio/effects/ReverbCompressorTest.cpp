// The reverb and the compressor.
#include <gtest/gtest.h>

#include <cmath>

#include "EffectTestSupport.h"
#include "audio/vxal/CompressorEffect.h"
#include "audio/vxal/ReverbEffect.h"

namespace vxal {
namespace {

using fxtest::MakeEffect;
using fxtest::ProcessAll;

// Feeds known blocks to the reverb and the compressor and compares the output, or the state
// inside, with worked figures or a second instance. ProcessAll overwrites an interleaved block in
// place, so a copy is taken first where the input is the reference. The list given to MakeEffect
// starts at parameter 1; index 0 is the bypass flag, which SetParam reaches but the list does not.
TEST(Reverb1Effect, FullyWetIsSilentUntilTheShortestCombComesRound) {
    auto reverb = MakeEffect(EffectType::Reverb1, {0.5, 0.5, 1});
    auto block = fxtest::NoiseBlock(1200, 2, 31);
    ProcessAll(*reverb, block, 2);
    for (int f = 0; f < 1116; ++f) ASSERT_EQ(block[2 * f], 0.0f) << f;
    EXPECT_NE(block[2 * 1116], 0.0f);
    // Odd channels have lengths 23 frames longer.
    for (int f = 0; f < 1139; ++f) ASSERT_EQ(block[2 * f + 1], 0.0f) << f;
    EXPECT_NE(block[2 * 1139 + 1], 0.0f);
}

TEST(Reverb1Effect, DryMixReturnsTheInputExactly) {
    auto reverb = MakeEffect(EffectType::Reverb1, {1, 0, 0});
    auto block = fxtest::NoiseBlock(3000, 2, 32);
    const auto input = block;
    ProcessAll(*reverb, block, 2);
    EXPECT_EQ(block, input);
}

// Feedback runs from 0.7 to 0.98 as size goes from 0 to 1, so 0.5 gives 0.7 + 0.28 * 0.5 = 0.84.
// Damp is scaled by 0.4, and the -1 in the last case counts as 0.
TEST(Reverb1Effect, SizeAndDampSetTheCombs) {
    const struct {
        double size, damp;
        float feedback, damp1;
    } cases[] = {{0, 0, 0.7f, 0}, {1, 1, 0.98f, 0.4f}, {0.5, -1, 0.84f, 0}};
    for (const auto& c : cases) {
        auto made = MakeEffect(EffectType::Reverb1, {c.size, c.damp, 0.5});
        auto set = MakeEffect(EffectType::Reverb1, {0.3, 0.3, 0.5});
        set->SetParam(1, c.size);
        set->SetParam(2, c.damp);
        // No block is processed in this test, so the values from SetParam must be applied here
        // before the combs are read.
        set->ApplyPendingParams();
        for (auto* effect : {made.get(), set.get()}) {
            const auto& comb = dynamic_cast<Reverb1Effect&>(*effect).comb(1, 7);
            EXPECT_FLOAT_EQ(comb.feedback, c.feedback) << c.size;
            EXPECT_FLOAT_EQ(comb.damp1, c.damp1) << c.damp;
            EXPECT_FLOAT_EQ(comb.damp2, 1 - c.damp1) << c.damp;
            EXPECT_EQ(comb.size, 1640);
        }
    }
}

TEST(Reverb1Effect, MoreChannelsKeepTheRunningTailsAndFewerFreeTheRest) {
    auto grown = MakeEffect(EffectType::Reverb1, {0.8, 0.2, 1});
    auto kept = MakeEffect(EffectType::Reverb1, {0.8, 0.2, 1});
    auto sound = fxtest::NoiseBlock(2000, 2, 33);
    auto same = sound;
    ProcessAll(*grown, sound, 2);
    ProcessAll(*kept, same, 2);

    // The rate stays the same and two channels become six; kept gets no reset and is the reference
    // for channels 0 and 1. With silent input from here on, what comes out is the tail of the
    // noise.
    grown->DeviceReset({48000, 6});
    std::vector<float> six(6 * 3000, 0.0f);
    std::vector<float> two(2 * 3000, 0.0f);
    ProcessAll(*grown, six, 6);
    ProcessAll(*kept, two, 2);
    bool tail = false;
    for (int f = 0; f < 3000; ++f) {
        ASSERT_EQ(six[6 * f], two[2 * f]) << f;
        ASSERT_EQ(six[6 * f + 1], two[2 * f + 1]) << f;
        tail = tail || two[2 * f] != 0;
        for (int c = 2; c < 6; ++c) ASSERT_EQ(six[6 * f + c], 0.0f) << f << " " << c;
    }
    // Without this, two reverbs that had both gone silent would pass the comparison.
    EXPECT_TRUE(tail);

    auto& reverb = fxtest::As<Reverb1Effect>(grown);
    EXPECT_EQ(reverb.channelCount(), 6);
    grown->DeviceReset({48000, 2});
    EXPECT_EQ(reverb.channelCount(), 2);
    EXPECT_EQ(reverb.comb(2, 0).buffer, nullptr);
    EXPECT_NE(reverb.comb(1, 0).buffer, nullptr);
}

TEST(Reverb1Effect, ABlockWithFewerChannelsThanTheResetGaveStaysInTheBlock) {
    // An effect that missed a device change back to stereo still sees stereo blocks.
    auto stale = MakeEffect(EffectType::Reverb1, {0.5, 0.5, 0.5}, AudioDeviceFormat{48000, 6});
    auto stereo = MakeEffect(EffectType::Reverb1, {0.5, 0.5, 0.5});
    auto block = fxtest::NoiseBlock(3000, 2, 34);
    auto expected = block;
    ProcessAll(*stale, block, 2);
    ProcessAll(*stereo, expected, 2);
    EXPECT_EQ(block, expected);
}

// At full wet a running reverb would turn these 500 frames into silence, as its first comb comes
// round at 1116, so equality shows that the block was left untouched.
TEST(Reverb1Effect, WithoutADeviceItLeavesBlocksAlone) {
    auto reverb = MakeEffect(EffectType::Reverb1, {0.5, 0.5, 1}, AudioDeviceFormat{});
    auto block = fxtest::NoiseBlock(500, 2, 35);
    const auto input = block;
    ProcessAll(*reverb, block, 2);
    EXPECT_EQ(block, input);
}

// Compressor parameters: ingain, threshold, ratio, attack, release, outgain.
TEST(CompressorEffect, RatioFourOverASteadyTwelveDecibelsSettlesAtMinusNine) {
    auto compressor = MakeEffect(EffectType::Compressor, {1, 0.25, 4, 0.01, 0.1, 1});
    const float level = static_cast<float>(0.25 * std::pow(10.0, 12.0 / 20));
    // One second is a hundred times the 0.01 s attack, enough for the envelope to settle.
    std::vector<float> block(2 * 48000, level);
    ProcessAll(*compressor, block, 2);
    const double over = 20 * std::log10(level / 0.25);
    EXPECT_NEAR(fxtest::As<CompressorEffect>(compressor).envelope(), over, 1e-6);
    // Ratio 4 lets a quarter of the excess through, so the gain is -(1 - 1/4) * 12 = -9 dB.
    EXPECT_NEAR(20 * std::log10(block.back() / level), -0.75 * over, 1e-5);
    EXPECT_NEAR(-0.75 * over, -9.0, 1e-6);
}

// The first two cases have a very low threshold, but ratio 1 takes nothing off. In the third, the
// input gain comes before the detector, so peaks of 0.5 stay under 1 and ratio 50 has no effect.
TEST(CompressorEffect, RatioOneAndPeaksUnderTheThresholdApplyOnlyTheGains) {
    const struct {
        double ingain, threshold, ratio, outgain;
    } cases[] = {{1, 0.01, 1, 1}, {2, 0.01, 1, 0.5}, {0.5, 1, 50, 3}};
    for (const auto& c : cases) {
        auto compressor = MakeEffect(EffectType::Compressor, {c.ingain, c.threshold, c.ratio, 0.001, 0.01, c.outgain});
        auto block = fxtest::NoiseBlock(4000, 2, 36);  // peaks at most 1, so 0.5 after an ingain of 0.5
        const auto input = block;
        ProcessAll(*compressor, block, 2);
        for (size_t i = 0; i < block.size(); ++i) {
            ASSERT_NEAR(block[i], input[i] * c.ingain * c.outgain, 1e-6) << i;
        }
    }
}

TEST(CompressorEffect, BypassedPassesTheInputWhileTheDetectorFollowsIt) {
    auto compressor = MakeEffect(EffectType::Compressor, {4, 0.5, 4, 0.001, 0.01, 1});
    compressor->SetParam(0, 1);
    std::vector<float> block(2 * 24000, 0.5f);
    const auto input = block;
    ProcessAll(*compressor, block, 2);
    EXPECT_EQ(block, input);
    // The detector works after the input gain: 0.5 * 4 = 2, which is 12.04 dB over the threshold
    // of 0.5, although the output skips the gain as well.
    EXPECT_NEAR(fxtest::As<CompressorEffect>(compressor).envelope(), 20 * std::log10(2.0 / 0.5), 1e-6);
}

TEST(CompressorEffect, ANewAttackActsOnTheNextFrameAtTheRateItWasMadeWith) {
    auto compressor = MakeEffect(EffectType::Compressor, {1, 0.1, 2, 0.05, 0.25, 1});
    compressor->DeviceReset({22050, 2});  // the compressor keeps 48 kHz
    compressor->SetParam(4, 0.01);
    // The louder channel drives the detector, so the 0.2 beside the 1 must not lower the 20 dB.
    std::vector<float> frame = {1.0f, 0.2f};
    ProcessAll(*compressor, frame, 2);
    const double over = 20;  // 1 over a threshold of 0.1
    // One frame covers 1 - exp(-1/480) of the way, about 0.0416 dB. At 22050 Hz it would be about
    // 0.09, and with the former attack of 0.05 s about 0.008.
    EXPECT_NEAR(fxtest::As<CompressorEffect>(compressor).envelope(), over * (1 - std::exp(-1 / (0.01 * 48000))),
                1e-9);
}

}  // namespace
}  // namespace vxal

// Gain, bitcrusher, delay and tremolo.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "EffectTestSupport.h"
#include "audio/vxal/SampleEffects.h"

namespace vxal {
namespace {

using fxtest::MakeEffect;
using fxtest::ProcessAll;

// Runs gain, bitcrusher, delay and tremolo over ramps, impulses, constants and noise whose exact
// output can be worked out by hand. Blocks are interleaved and processed in place, with the
// channel count passed beside them. Unless a test names a format, the effect is made for 48 kHz
// stereo, which is where the frame counts come from. Parameter lists start at index 1, so the
// fourth entry is changed with SetParam(4, ...).
TEST(GainEffect, ScalesAtOnceWithoutARamp) {
    auto gain = MakeEffect(EffectType::Gain, {2});
    auto block = fxtest::NoiseBlock(64, 3, 1);
    const auto input = block;
    ProcessAll(*gain, block, 3);
    for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i], input[i] * 2);
    // The very first sample after the change must already be 0; a ramp would let some of the block
    // through.
    gain->SetParam(1, 0);
    ProcessAll(*gain, block, 3);
    for (float sample : block) EXPECT_EQ(sample, 0.0f);
}

TEST(BitcrusherEffect, ResolutionTwoGivesFourLevels) {
    auto crusher = MakeEffect(EffectType::Bitcrusher, {1, 1, 2, 1});
    std::vector<float> ramp(401);
    // Steps of 1/200 from -1 to 1, so both ends and 0 are hit.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = -1.0f + static_cast<float>(i) / 200;
    ProcessAll(*crusher, ramp, 1);
    const std::set<float> levels(ramp.begin(), ramp.end());
    // The levels are uneven like a signed two-bit number, -2 to 1: steps of 0.5 below zero and a
    // single step of 1 above it.
    EXPECT_EQ(levels, (std::set<float>{-1.0f, -0.5f, 0.0f, 1.0f}));
}

TEST(BitcrusherEffect, FactorHoldsOneSampleForThatManyFrames) {
    auto crusher = MakeEffect(EffectType::Bitcrusher, {1, 4, 16, 1});
    std::vector<float> ramp(16);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 32;
    ProcessAll(*crusher, ramp, 1);
    for (size_t i = 0; i < ramp.size(); ++i) {
        // The integer division picks the first sample of each group of four: i = 6 gives 4, so
        // 4/32 = 0.125 is held and then rounded to the 16-bit step 4096/32767.
        const double held = (i / 4 * 4) / 32.0;
        EXPECT_NEAR(ramp[i], std::round(held * 32767) / 32767, 1e-7) << i;
    }
}

TEST(BitcrusherEffect, MixGlidesOver720Frames) {
    // Gain 0 holds silence, so the output is the dry share alone: 1 - mix.
    auto crusher = MakeEffect(EffectType::Bitcrusher, {0, 1, 16, 0});
    crusher->SetParam(4, 1);
    std::vector<float> ones(800, 1.0f);
    ProcessAll(*crusher, ones, 1);
    // The mix moves before a frame is written: frame 0 is already at 1/720 and frame 719 at 1.
    // After that the output has to be exactly 0, with no rounding left over from the glide.
    for (int i = 0; i < 720; ++i) EXPECT_NEAR(ones[i], 1 - (i + 1) / 720.0, 1e-5) << i;
    for (int i = 720; i < 800; ++i) EXPECT_EQ(ones[i], 0.0f) << i;
}

TEST(BitcrusherEffect, MixZeroPassesTheInput) {
    auto crusher = MakeEffect(EffectType::Bitcrusher, {3, 7, 3, 0});
    auto block = fxtest::NoiseBlock(300, 2, 2);
    const auto input = block;
    ProcessAll(*crusher, block, 2);
    EXPECT_EQ(block, input);
}

TEST(DelayEffect, AnImpulseEchoesAfterTheDelayTimesMix) {
    // 0.0625 s is 3000 frames exactly at 48 kHz.
    auto delay = MakeEffect(EffectType::Delay, {0.0625, 0.5, 0.25}, fxtest::kMono48k);
    std::vector<float> block(7000, 0.0f);
    block[0] = 1;
    ProcessAll(*delay, block, 1);
    for (size_t i = 0; i < block.size(); ++i) {
        // The line adds one frame to the 3000, so echoes come at 3001 and 6002. The dry share is 1
        // - 0.25, the first echo 0.25, and the second 0.25 * 0.5 through the feedback. The values
        // are binary fractions, so exact comparison works.
        const float expected = i == 0 ? 0.75f : i == 3001 ? 0.25f : i == 6002 ? 0.125f : 0.0f;
        ASSERT_EQ(block[i], expected) << i;
    }
}

TEST(DelayEffect, TimeZeroDelaysTheWetSignalByOneFrame) {
    auto delay = MakeEffect(EffectType::Delay, {0, 0, 1});
    auto block = fxtest::NoiseBlock(100, 2, 6);
    const auto input = block;
    ProcessAll(*delay, block, 2);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(block[1], 0.0f);
    // Two samples back is the same channel one frame earlier.
    for (size_t i = 2; i < block.size(); ++i) EXPECT_EQ(block[i], input[i - 2]);
}

TEST(DelayEffect, TheLineHoldsFiveSecondsAndAFrameAndADeviceChangeSilencesIt) {
    auto delay = MakeEffect(EffectType::Delay, {0.001, 0, 1});
    // A reference, so the checks after the reset see the line's new size: 5 * 44100 + 1 = 220501.
    const DelayLine& line = fxtest::As<DelayEffect>(delay).line();
    EXPECT_EQ(line.frames, 240001);
    EXPECT_EQ(line.channels, 2);
    std::vector<float> block(20, 1.0f);
    // Ten frames of ones go in with a delay of 48 frames, so they are still in the line when the
    // device changes. The 200 silent frames afterwards would bring them out if they had survived.
    ProcessAll(*delay, block, 2);
    delay->DeviceReset({44100, 2});
    EXPECT_EQ(line.frames, 220501);
    std::vector<float> after(400, 0.0f);
    ProcessAll(*delay, after, 2);
    for (float sample : after) EXPECT_EQ(sample, 0.0f);
}

TEST(DelayEffect, ChannelsPastTheLineReadSilence) {
    // Made without a device: a line of one channel and one frame; a stereo block still works.
    auto delay = MakeEffect(EffectType::Delay, {1, 0.5, 0.5}, AudioDeviceFormat{});
    EXPECT_EQ(fxtest::As<DelayEffect>(delay).line().channels, 1);
    auto block = fxtest::NoiseBlock(50, 2, 3);
    const auto input = block;
    ProcessAll(*delay, block, 2);
    // Channel 1 has no place in the line, which leaves it the dry half alone.
    for (size_t i = 1; i < block.size(); i += 2) EXPECT_EQ(block[i], input[i] * 0.5f);
}

TEST(TremoloEffect, IntensityZeroPassesAndSquareAtFullIntensityGates) {
    auto still = MakeEffect(EffectType::Tremolo, {5, 0, 0, 2});
    auto block = fxtest::NoiseBlock(1000, 2, 12);
    const auto input = block;
    ProcessAll(*still, block, 2);
    EXPECT_EQ(block, input);

    // 20 Hz: a period of 2400 frames, silent in the first half, whole in the second.
    auto gate = MakeEffect(EffectType::Tremolo, {20, 1, 0, 3}, fxtest::kMono48k);
    std::vector<float> ones(4800, 1.0f);
    ProcessAll(*gate, ones, 1);
    for (int i = 0; i < 4800; ++i) {
        const int inPeriod = i % 2400;
        // The frames around the edges at 1200 and 2400 are skipped: one of the 512 table entries
        // spans 2400 / 512, about 4.7 frames, so the switch is not sharp to the frame.
        if (inPeriod < 1195) {
            EXPECT_NEAR(ones[i], 0.0f, 1e-9) << i;
        } else if (inPeriod > 1205 && inPeriod < 2395) {
            EXPECT_NEAR(ones[i], 1.0f, 1e-6) << i;
        }
    }
}

TEST(TremoloEffect, OffsetPutsOddChannelsThatFarOfAPeriodAway) {
    auto tremolo = MakeEffect(EffectType::Tremolo, {10, 1, 0.5, 2});
    std::vector<float> ones(2 * 9600, 1.0f);
    ProcessAll(*tremolo, ones, 2);
    // 10 Hz: 4800 frames a period; channel 1 runs 2400 frames apart from channel 0.
    for (int f = 0; f < 4800; f += 37) EXPECT_NEAR(ones[2 * f + 1], ones[2 * (f + 2400)], 1e-6) << f;
    EXPECT_NEAR(ones[0], 0.0f, 1e-9);
    EXPECT_NEAR(ones[1], 1.0f, 1e-6);
}

TEST(TremoloEffect, MadeWithoutADeviceStandsStillUntilOneComes) {
    auto tremolo = MakeEffect(EffectType::Tremolo, {20, 1, 0, 3}, AudioDeviceFormat{});
    std::vector<float> ones(2 * 100, 1.0f);
    ProcessAll(*tremolo, ones, 2);  // used to spin on an infinite phase step
    // The phase stays at 0, where the square wave is 0, and full intensity turns that into
    // silence.
    for (float sample : ones) EXPECT_EQ(sample, 0.0f);
    tremolo->DeviceReset(fxtest::kStereo48k);
    EXPECT_DOUBLE_EQ(fxtest::As<TremoloEffect>(tremolo).oscillator(1).increment, 20.0 / 48000);
    std::vector<float> period(2 * 2400, 1.0f);
    ProcessAll(*tremolo, period, 2);
    EXPECT_NEAR(period[2 * 2000], 1.0f, 1e-6);
}

// Shape 0 falls from 1, shape 1 rises towards 1, shape 2 goes from 0 to a peak at entry 256, shape
// 3 switches from 0 to 1 there, and shape 4 is a triangle: 128/256 = 0.5 on the way up, (512 -
// 511)/256 at the end.
TEST(TremoloEffect, WaveTablesHaveTheirShapes) {
    const struct {
        int32_t shape;
        int32_t index;
        double value;
    } cases[] = {{0, 0, 1}, {0, 511, 1.0 / 512}, {1, 511, 511.0 / 512}, {2, 0, 0}, {2, 256, 1},
                 {3, 255, 0}, {3, 256, 1}, {4, 256, 1}, {4, 511, 1.0 / 256}, {4, 128, 0.5}};
    for (const auto& c : cases) {
        EXPECT_NEAR(TremoloEffect::WaveTable(c.shape)[c.index], c.value, 1e-15) << c.shape << " " << c.index;
    }
}

}  // namespace
}  // namespace vxal

// The effect base, the factory and the EQ: what every effect type shares.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EffectTestSupport.h"
#include "audio/vxal/AudioEffect.h"

namespace vxal {
namespace {

using fxtest::MakeEffect;
using fxtest::NoiseBlock;
using fxtest::ProcessAll;

// Parameters that make every type audibly change a block.
std::vector<double> AudibleParams(EffectType type) {
    // Each list starts at parameter index 1, because MakeEffect puts the bypass flag in front.
    // {0.5} for Gain therefore sets index 1, and MakeEffect fills the indices after a short list
    // with zeros.
    switch (type) {
        case EffectType::Bitcrusher: return {1, 4, 3, 1};
        case EffectType::Delay: return {0.001, 0.5, 0.5};
        case EffectType::Gain: return {0.5};
        case EffectType::HPF2: return {2000, 2};
        case EffectType::LPF2: return {500, 2};
        case EffectType::Reverb1: return {0.5, 0.5, 0.5};
        case EffectType::Tremolo: return {20, 1, 0.5, 2};
        case EffectType::PeakEQ:
        case EffectType::HiShelf:
        case EffectType::LoShelf: return {1000, 2, 4};
        case EffectType::EQ: return {};
        case EffectType::Compressor: return {4, 0.1, 8, 0.001, 0.01, 1};
    }
    return {};
}

// The loop relies on the type codes running from 0 to kEffectTypeCount - 1 without gaps. A new
// type needs a case in AudibleParams as well, or it is tested with all parameters zero.
TEST(AudioEffectFactory, BuildsEachTypeCodeAndNothingElse) {
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        auto effect = MakeEffect(static_cast<EffectType>(type), AudibleParams(static_cast<EffectType>(type)));
        ASSERT_TRUE(effect) << type;
        EXPECT_EQ(static_cast<int32_t>(effect->Type()), type);
    }
    // A full array of valid zeros, so the type code is the only reason for the factory to return
    // null. The two codes tried lie just outside each end of the range.
    const double params[kEffectMaxParams] = {};
    EXPECT_FALSE(AudioEffectFactory(-1, params, fxtest::kStereo48k));
    EXPECT_FALSE(AudioEffectFactory(kEffectTypeCount, params, fxtest::kStereo48k));
}

// Ids are compared with firstId and not with fixed numbers, because other tests in the same
// process also take ids.
TEST(AudioEffectFactory, IdsRiseByOneAndAreNeverReused) {
    auto first = MakeEffect(EffectType::Gain, {1});
    const int32_t firstId = first->Id();
    // Frees the first effect before the next is made, so a scheme that handed out freed ids again
    // would show up as second->Id() == firstId.
    first.reset();
    auto second = MakeEffect(EffectType::Reverb1, {0, 0, 0});
    auto third = MakeEffect(EffectType::EQ, {});
    EXPECT_EQ(second->Id(), firstId + 1);
    EXPECT_EQ(third->Id(), firstId + 2);
    EXPECT_EQ(NextEffectId(), firstId + 3);  // a bus gain stage takes the next
}

TEST(AudioEffect, BypassIsOnForAnyValueAboveZero) {
    // NaN is off because every ordered comparison with it is false, so it is not above zero.
    // 1e-300 must be on, which needs the test made in double: as a float it would round to zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        bool on;
    } cases[] = {{0.5, true}, {nan, false}, {1, true}, {0, false}, {-3, false}, {inf, true}, {-inf, false}, {1e-300, true}};
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        auto effect = MakeEffect(static_cast<EffectType>(type), AudibleParams(static_cast<EffectType>(type)));
        for (const auto& c : cases) {
            // One effect takes all the cases in turn. Their results mostly alternate between on
            // and off, so a call that did nothing would leave the flag of the case before and
            // fail.
            effect->SetParam(0, c.value);
            EXPECT_EQ(effect->Bypassed(), c.on) << "type " << type << " value " << c.value;
            EXPECT_EQ(effect->GetParam(0), c.on ? 1.0 : 0.0);
        }
        // Construction clamps the flag the same way.
        std::vector<double> params(kEffectMaxParams, 0.0);
        // This array goes straight to the factory, where element 0 is the bypass flag. MakeEffect
        // can't be used here, since it sets that flag to 0.
        params[0] = 0.5;
        EXPECT_TRUE(AudioEffectFactory(type, params.data(), fxtest::kStereo48k)->Bypassed());
        params[0] = nan;
        EXPECT_FALSE(AudioEffectFactory(type, params.data(), fxtest::kStereo48k)->Bypassed());
    }
}

TEST(AudioEffect, ParametersAreClampedAsTheTypeBoundsThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cutoff bound follows the device rate: 0.45 * 48000 = 21600, so 30000 is stored as 21600.
    // A NaN cutoff ends at the lower bound, 10, as a cutoff of 5 does. Whole-number parameters
    // drop their fraction, so 3.9 becomes 3 and 2.9 becomes 2. An infinite gain becomes the
    // largest finite double.
    const struct {
        EffectType type;
        uint32_t index;
        double value;
        double stored;
    } cases[] = {
        {EffectType::LPF2, 1, 30000, 21600},  {EffectType::HPF2, 1, 5, 10},
        {EffectType::LPF2, 2, 0.7, 1},        {EffectType::HPF2, 2, 250, 100},
        {EffectType::LPF2, 1, nan, 10},       {EffectType::PeakEQ, 1, 30000, 21600},
        {EffectType::PeakEQ, 3, 0, 0.000001}, {EffectType::LoShelf, 3, -2, 0.000001},
        {EffectType::HiShelf, 3, nan, 0.000001},
        {EffectType::Gain, 1, -1, 0},         {EffectType::Gain, 1, inf, std::numeric_limits<double>::max()},
        {EffectType::Bitcrusher, 2, 0, 1},    {EffectType::Bitcrusher, 2, 3.9, 3},
        {EffectType::Bitcrusher, 2, 1000, 100}, {EffectType::Bitcrusher, 3, 1, 2},
        {EffectType::Bitcrusher, 3, 16.5, 16}, {EffectType::Bitcrusher, 4, 2, 1},
        {EffectType::Delay, 1, 7, 5},         {EffectType::Delay, 2, -1, 0},
        {EffectType::Delay, 3, nan, 0},       {EffectType::Tremolo, 1, 50, 20},
        {EffectType::Tremolo, 4, 2.9, 2},     {EffectType::Tremolo, 4, -3, 0},
        {EffectType::Tremolo, 4, 7, 4},       {EffectType::Tremolo, 4, 0.5, 0},
        {EffectType::Tremolo, 4, nan, 0},     {EffectType::Reverb1, 1, 2, 1},
        {EffectType::Compressor, 4, 0.0005, 0.001}, {EffectType::Compressor, 5, 5, 1},
        {EffectType::Compressor, 2, 0, 0.001}, {EffectType::Compressor, 3, 0.5, 1},
        {EffectType::Compressor, 1, nan, 0},
    };
    for (const auto& c : cases) {
        // A new effect for each row, so no row depends on a value stored by an earlier one.
        auto set = MakeEffect(c.type, AudibleParams(c.type));
        set->SetParam(c.index, c.value);
        EXPECT_DOUBLE_EQ(set->GetParam(c.index), c.stored)
            << "type " << static_cast<int>(c.type) << " index " << c.index << " value " << c.value;
        // Construction clamps as SetParam does.
        std::vector<double> params = AudibleParams(c.type);
        // The list has no bypass flag, so parameter 3 is params[2]. A row's index must lie between
        // 1 and the length of the type's list, or this writes outside the vector.
        params[c.index - 1] = c.value;
        EXPECT_DOUBLE_EQ(MakeEffect(c.type, params)->GetParam(c.index), c.stored);
    }
}

// Two effects made alike must give the same samples unless something changed one of them.
void ExpectTwinsAgree(AudioEffect& a, AudioEffect& b, const char* what) {
    // Both effects get a copy of the same noise, since Process overwrites its block. The
    // comparison is exact, so a difference in filter state, ramp or oscillator phase that alters
    // one sample is enough to fail. The call also moves both effects on by 2000 frames.
    auto left = NoiseBlock(2000, 2, 7);
    auto right = left;
    ProcessAll(a, left, 2);
    ProcessAll(b, right, 2);
    EXPECT_EQ(left, right) << what << ", type " << static_cast<int>(a.Type());
}

TEST(AudioEffect, AnIndexTheTypeLacksChangesNothing) {
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        const auto kind = static_cast<EffectType>(type);
        auto changed = MakeEffect(kind, AudibleParams(kind));
        auto plain = MakeEffect(kind, AudibleParams(kind));
        changed->SetParam(9, 123);
        // The count includes the bypass flag, so the count itself is the first index past the end:
        // a type with count 3 has indices 0 to 2.
        changed->SetParam(static_cast<uint32_t>(EffectParamCount(type)), 0.25);
        EXPECT_EQ(changed->GetParam(9), 0.0);
        ExpectTwinsAgree(*changed, *plain, "index 9");
    }
}

TEST(AudioEffect, AnEmptyBlockAdvancesNoRampSmootherOrOscillator) {
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        const auto kind = static_cast<EffectType>(type);
        auto idle = MakeEffect(kind, AudibleParams(kind));
        auto plain = MakeEffect(kind, AudibleParams(kind));
        // Ramps and smoothers under way in both.
        for (uint32_t index = 1; index < static_cast<uint32_t>(EffectParamCount(type)); ++index) {
            // Halves what GetParam returns, on both effects alike. Whatever clamping applies is
            // the same for the two, so they still agree before the empty blocks.
            idle->SetParam(index, idle->GetParam(index) * 0.5);
            plain->SetParam(index, plain->GetParam(index) * 0.5);
        }
        // Two real samples give Process a valid pointer for one stereo frame, although a frame
        // count of 0 means none is to be processed.
        std::vector<float> nothing(2);
        // A hundred calls, so that even a small step per call would add up to a visible
        // difference.
        for (int i = 0; i < 100; ++i) idle->Process(nothing.data(), 2, 0);
        ExpectTwinsAgree(*idle, *plain, "after empty blocks");
    }
}

TEST(AudioEffect, ASecondResetWithTheSameFormatChangesNothing) {
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        const auto kind = static_cast<EffectType>(type);
        auto twice = MakeEffect(kind, AudibleParams(kind));
        auto once = MakeEffect(kind, AudibleParams(kind));
        // Fills delay lines and filter states first, so the resets act on effects that have
        // already run and not on new ones.
        auto warmUp = NoiseBlock(3000, 2, 13);
        auto same = warmUp;
        ProcessAll(*twice, warmUp, 2);
        ProcessAll(*once, same, 2);
        // The rate differs from the 48000 the effects were made with. The first reset is thus a
        // real change, and only the second one repeats the format.
        const AudioDeviceFormat format{44100, 2};
        twice->DeviceReset(format);
        twice->DeviceReset(format);
        once->DeviceReset(format);
        ExpectTwinsAgree(*twice, *once, "reset twice");
    }
}

TEST(EQEffect, WithoutBandsTheBlockIsUnchanged) {
    auto eq = MakeEffect(EffectType::EQ, {});
    auto block = NoiseBlock(512, 2, 3);
    const auto input = block;
    ProcessAll(*eq, block, 2);
    EXPECT_EQ(block, input);
}

TEST(EQEffect, RunsItsBandsInOrderAndSkipsFreedOnes) {
    auto eq = MakeEffect(EffectType::EQ, {});
    auto low = MakeEffect(EffectType::LPF2, {3000, 1});
    auto peak = MakeEffect(EffectType::PeakEQ, {1000, 2, 4});
    auto freed = MakeEffect(EffectType::HiShelf, {5000, 1, 8});
    auto& bands = fxtest::As<EQEffect>(eq);
    bands.SetBand(2, low);
    bands.SetBand(5, peak);
    bands.SetBand(7, freed);
    bands.SetBand(8, freed);  // no such band
    // Drops the last owner the test holds. The EQ must not keep a band alive or run it after this,
    // so whoever sets a band has to hold on to it for as long as it should sound.
    freed.reset();

    // Separate twins are needed because low and peak advance their own state inside the EQ. The
    // twins run in the order of the band indices, 2 before 5.
    auto lowTwin = MakeEffect(EffectType::LPF2, {3000, 1});
    auto peakTwin = MakeEffect(EffectType::PeakEQ, {1000, 2, 4});
    auto block = NoiseBlock(1024, 2, 5);
    auto expected = block;
    ProcessAll(*eq, block, 2);
    ProcessAll(*lowTwin, expected, 2);
    ProcessAll(*peakTwin, expected, 2);
    EXPECT_EQ(block, expected);
}

TEST(EQEffect, BypassedKeepsTheBlockButMovesItsBands) {
    auto eq = MakeEffect(EffectType::EQ, {});
    auto band = MakeEffect(EffectType::LPF2, {800, 3});
    auto twin = MakeEffect(EffectType::LPF2, {800, 3});
    fxtest::As<EQEffect>(eq).SetBand(0, band);
    eq->SetParam(0, 1);

    auto first = NoiseBlock(700, 2, 11);
    const auto input = first;
    ProcessAll(*eq, first, 2);
    EXPECT_EQ(first, input);

    // The band's state moved with the bypassed block: it continues as its twin does.
    auto twinFirst = input;
    // The twin gets the same 700 frames without an EQ around it. With a single band set, that
    // band's input is the EQ's input, so the states match only if the bypassed EQ still ran it.
    ProcessAll(*twin, twinFirst, 2);
    ExpectTwinsAgree(*band, *twin, "band of a bypassed EQ");
}

TEST(EQEffect, RefusesAnEqAsItsOwnBand) {
    auto eq = MakeEffect(EffectType::EQ, {});
    auto& bands = fxtest::As<EQEffect>(eq);
    // The refused call leaves band 0 empty, so the EQ behaves as one without bands and returns the
    // block unchanged.
    bands.SetBand(0, eq);
    auto block = NoiseBlock(64, 2, 1);
    const auto input = block;
    ProcessAll(*eq, block, 2);  // would recurse without end
    EXPECT_EQ(block, input);
}

TEST(AudioBuffer, ResizeRaisesCountsGrowsOnlyPastCapacityAndClears) {
    AudioBuffer buffer;
    buffer.Resize(0, -4);
    EXPECT_EQ(buffer.channels, 1);
    EXPECT_EQ(buffer.frames, 1);
    buffer.Resize(2, 100);
    // Marks the last of the 2 * 100 samples, to be looked for after the buffer has shrunk and
    // grown again.
    buffer.data[199] = 5;
    float* const data = buffer.data;
    // A smaller size keeps the allocation and its capacity of 100 frames. Only the counts change:
    // 2 * 50 gives 100 samples.
    buffer.Resize(2, 50);
    EXPECT_EQ(buffer.data, data);
    EXPECT_EQ(buffer.capacityFrames, 100);
    EXPECT_EQ(buffer.SampleCount(), 100);
    // Growing back within the capacity doesn't reallocate, so the 5 written earlier would still be
    // there if Resize did not clear the samples.
    buffer.Resize(2, 100);
    EXPECT_EQ(buffer.data[199], 0.0f);
    // The frame count fits, but four channels exceed the capacity of two, which alone forces
    // growth. Samples are interleaved, so frame 3 starts at 3 * 4 = 12.
    buffer.Resize(4, 100);
    EXPECT_EQ(buffer.capacityChannels, 4);
    EXPECT_EQ(buffer.Frame(3), buffer.data + 12);
}

}  // namespace
}  // namespace vxal

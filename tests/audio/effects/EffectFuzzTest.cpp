// Random parameter changes and device changes, extreme values included: whatever the
// parameters, a bounded input gives finite samples.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "EffectTestSupport.h"

namespace vxal {
namespace {

// A quarter of the draws come from the extremes and the rest from three ranges: 0 to 1, -10 to
// 100, and 0 to 25000, which reaches past the cutoff bound of 21600 at 48000 Hz. The last extreme,
// 43200, is that bound at 96000 Hz, the highest rate used below.
double RandomParamValue(std::mt19937& random) {
    static const double kExtremes[] = {std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       DBL_MAX,
                                       -DBL_MAX,
                                       DBL_MIN,
                                       0,
                                       -1,
                                       1,
                                       1e6,
                                       0.45 * 96000};
    switch (random() % 4) {
        case 0: return kExtremes[random() % std::size(kExtremes)];
        case 1: return std::uniform_real_distribution<double>(0, 1)(random);
        case 2: return std::uniform_real_distribution<double>(-10, 100)(random);
        default: return std::uniform_real_distribution<double>(0, 25000)(random);
    }
}

TEST(EffectFuzz, RandomParametersAndDevicesKeepEverySampleFinite) {
    const AudioDeviceFormat formats[] = {{48000, 2}, {44100, 1}, {96000, 8}, {8000, 6}, {22050, 4}, {48000, 7}};
    // The fixed seed makes a failure repeatable. All types draw from this one generator, so adding
    // or reordering types changes the values the later ones get.
    std::mt19937 random(20261216);
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        AudioDeviceFormat format = formats[0];
        std::vector<double> params(kEffectMaxParams);
        // Index 0 is drawn too, so an effect may start bypassed and be switched on in a later
        // round.
        for (double& value : params) value = RandomParamValue(random);
        auto effect = AudioEffectFactory(type, params.data(), format);
        // The EQ gets three fuzzed bands.
        std::vector<std::shared_ptr<AudioEffect>> bands;
        if (type == static_cast<int32_t>(EffectType::EQ)) {
            for (EffectType kind : {EffectType::HPF2, EffectType::PeakEQ, EffectType::HiShelf}) {
                bands.push_back(AudioEffectFactory(static_cast<int32_t>(kind), params.data(), format));
                // The size is read after push_back, so the bands take slots 1, 2 and 3. The vector
                // must keep them alive, because an EQ skips a band that has been freed.
                dynamic_cast<EQEffect&>(*effect).SetBand(static_cast<int32_t>(bands.size()), bands.back());
            }
        }
        for (int round = 0; round < 300; ++round) {
            // The condition groups as (empty or odd) ? effect : band. Without bands the effect
            // itself is always chosen; with bands, about half the changes go to the EQ and half to
            // one of its bands.
            AudioEffect& target = bands.empty() || random() % 2 ? *effect : *bands[random() % bands.size()];
            // Indices run up to kEffectMaxParams + 1, so some lie past the last parameter of every
            // type.
            target.SetParam(random() % (kEffectMaxParams + 2), RandomParamValue(random));
            if (random() % 40 == 0) {
                format = formats[random() % std::size(formats)];
                // Happens in about one round of 40. The bands are reset with the same format, and
                // the next block takes its channel count from it, so effect, bands and block stay
                // in step.
                effect->DeviceReset(format);
                for (auto& band : bands) band->DeviceReset(format);
            }
            // Between 0 and 299 frames, so empty blocks are covered too.
            const int32_t frames = static_cast<int32_t>(random() % 300);
            auto block = fxtest::NoiseBlock(frames, format.channels, static_cast<uint32_t>(random()));
            fxtest::ProcessAll(*effect, block, format.channels);
            for (size_t i = 0; i < block.size(); ++i) {
                ASSERT_TRUE(std::isfinite(block[i])) << "type " << type << " round " << round << " sample " << i;
            }
        }
    }
}

}  // namespace
}  // namespace vxal

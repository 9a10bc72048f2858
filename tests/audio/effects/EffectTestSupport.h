/*
 * Builds effects and test signals for the effect tests. MakeEffect goes through
 * AudioEffectFactory, so it also takes an effect id. The blocks are interleaved floats that
 * ProcessAll passes to one effect, which overwrites them in place; a test that needs its input
 * afterwards must copy it first.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audio/vxal/AudioEffect.h"

namespace vxal::fxtest {

constexpr AudioDeviceFormat kStereo48k{48000, 2};
constexpr AudioDeviceFormat kMono48k{48000, 1};

// An effect of the type with the given parameters after the bypass flag (bypass off).
inline std::shared_ptr<AudioEffect> MakeEffect(EffectType type, std::vector<double> params,
                                               const AudioDeviceFormat& format = kStereo48k) {
    // Puts the bypass flag at index 0, then pads or cuts the list to kEffectMaxParams values, so
    // the factory always gets a full array.
    params.insert(params.begin(), 0.0);
    params.resize(kEffectMaxParams, 0.0);
    return AudioEffectFactory(static_cast<int32_t>(type), params.data(), format);
}

// Throws std::bad_cast if the effect is of another type. The reference does not keep the effect
// alive.
template <class Effect>
Effect& As(const std::shared_ptr<AudioEffect>& effect) {
    return dynamic_cast<Effect&>(*effect);
}

// Interleaved frames of one sine on every channel.
inline std::vector<float> SineBlock(double hertz, double amplitude, int32_t frames, int32_t channels,
                                    int32_t rate = 48000) {
    std::vector<float> block(static_cast<size_t>(frames) * channels);
    for (int32_t f = 0; f < frames; ++f) {
        const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hertz * f / rate));
        for (int32_t c = 0; c < channels; ++c) block[static_cast<size_t>(f) * channels + c] = v;
    }
    return block;
}

// Uniform noise in [-1, 1], the same for a given seed.
inline std::vector<float> NoiseBlock(int32_t frames, int32_t channels, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> block(static_cast<size_t>(frames) * channels);
    for (float& sample : block) sample = value(random);
    return block;
}

// The block must hold whole frames: the division drops a remainder, and those samples would stay
// unprocessed.
inline void ProcessAll(AudioEffect& effect, std::vector<float>& block, int32_t channels) {
    effect.Process(block.data(), channels, static_cast<int32_t>(block.size() / channels));
}

}  // namespace vxal::fxtest

/*
 * Adds reverberation to interleaved float samples, with separate delay lines for each channel. The
 * input feeds a bank of parallel combs whose sum then runs through all-passes in series, and the
 * result is mixed with the dry signal. The constructor sets the parameters and then lets
 * DeviceReset build the lines, which copy them; later changes through ApplyParam reach the live
 * combs directly. DeviceReset must have run for a channel before ProcessBlock has any effect on
 * it.
 */
#include "audio/vxal/ReverbEffect.h"

#include <algorithm>
#include <cstring>

#include "audio/vxal/AudioMemory.h"

namespace vxal {

namespace {

// Zero and subnormal values become 0: a decaying tail would otherwise crawl through the slow
// subnormal range for seconds.
inline float FlushSubnormal(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Tests the exponent bits, which are all zero just for zero and subnormals; infinities and NaN
    // pass through unchanged.
    return (bits & 0x7F800000u) ? value : 0.0f;
}

float* NewSilentLine(int32_t frames) {
    auto* line = static_cast<float*>(AudioAllocate(sizeof(float) * static_cast<size_t>(frames)));
    // A failed allocation gives null, and ProcessBlock skips such a line instead of failing.
    if (line) std::fill_n(line, frames, 0.0f);
    return line;
}

// Sizes 0 to 1 map to 0.7 to 0.98, so 0.5 gives 0.84. Staying below 1 is what makes the tail die
// away.
float RoomFeedback(double size) { return static_cast<float>(size) * 0.28f + 0.7f; }
float Damping(double damp) { return damp > 0 ? static_cast<float>(damp) * 0.4f : 0.0f; }

}  // namespace

Reverb1Effect::Reverb1Effect(const double* params, const AudioDeviceFormat& format)
    : AudioEffect(EffectType::Reverb1, params) {
    roomFeedback_ = RoomFeedback(InitParam(1, params));
    damping_ = Damping(InitParam(2, params));
    mix_.Set(static_cast<float>(InitParam(3, params)));
    DeviceReset(format);
}

Reverb1Effect::~Reverb1Effect() {
    for (int32_t c = 0; c < kEffectMaxChannels; ++c) FreeChannel(c);
}

double Reverb1Effect::ClampParam(uint32_t, double value) const { return ClampParamValue(value, 0, 1); }

void Reverb1Effect::ApplyParam(uint32_t index, double value) {
    if (index == 1) {
        roomFeedback_ = RoomFeedback(value);
        // The member keeps the value for channels added later, while combs that exist now get it
        // at once.
        const float feedback = std::clamp(roomFeedback_, 0.0f, 1.0f);
        for (int32_t i = 0; i < channelCount_ * kCombs; ++i) combs_[i].feedback = feedback;
    } else if (index == 2) {
        damping_ = Damping(value);
        const float damp1 = std::clamp(damping_, 0.0f, 1.0f);
        for (int32_t i = 0; i < channelCount_ * kCombs; ++i) {
            combs_[i].damp1 = damp1;
            combs_[i].damp2 = 1 - damp1;
        }
    } else {
        mix_.Start(static_cast<float>(value));
    }
}

void Reverb1Effect::FreeChannel(int32_t channel) {
    for (int32_t k = 0; k < kCombs; ++k) {
        AudioRelease(combs_[channel * kCombs + k].buffer);
        // The fresh entry drops the released pointer, so freeing the channel again cannot release
        // the same buffer twice.
        combs_[channel * kCombs + k] = Comb{};
    }
    for (int32_t k = 0; k < kAllPasses; ++k) {
        AudioRelease(allPasses_[channel * kAllPasses + k].buffer);
        allPasses_[channel * kAllPasses + k] = AllPass{};
    }
}

void Reverb1Effect::DeviceReset(const AudioDeviceFormat& format) {
    // Pending changes go in first, so new combs start with current values.
    ApplyPendingParams();
    const int32_t old = channelCount_;
    const int32_t n = std::clamp(format.channels, 0, kEffectMaxChannels);
    const float feedback = std::clamp(roomFeedback_, 0.0f, 1.0f);
    const float damp1 = std::clamp(damping_, 0.0f, 1.0f);
    // Only the difference is built or freed, so channels that stay keep their tails: going from 2
    // to 6 builds channels 2 to 5.
    for (int32_t c = old; c < n; ++c) {
        FreeChannel(c);
        // Odd channels get longer lines, so neighbouring channels do not echo in step.
        const int32_t spread = (c & 1) ? kOddSpread : 0;
        for (int32_t k = 0; k < kCombs; ++k) {
            Comb& comb = combs_[c * kCombs + k];
            comb.size = kCombLengths[k] + spread;
            comb.buffer = NewSilentLine(comb.size);
            comb.feedback = feedback;
            comb.damp1 = damp1;
            comb.damp2 = 1 - damp1;
        }
        for (int32_t k = 0; k < kAllPasses; ++k) {
            AllPass& allPass = allPasses_[c * kAllPasses + k];
            allPass.size = kAllPassLengths[k] + spread;
            allPass.buffer = NewSilentLine(allPass.size);
            allPass.feedback = 0.5f;
        }
    }
    for (int32_t c = n; c < old; ++c) FreeChannel(c);
    channelCount_ = n;
}

void Reverb1Effect::ProcessBlock(float* samples, int32_t channels, int32_t frames) {
    const bool bypass = Bypassed();
    // The block's own stride: a block with other channels than the last device reset gave (an
    // effect that missed a reset) gets the channels both have, and nothing past it is touched.
    const int32_t n = std::min(channelCount_, channels);
    for (int32_t f = 0; f < frames; ++f) {
        // Advanced once per frame rather than per channel, and also during bypass, so the mix
        // keeps its pace.
        const float ramp = mix_.Advance();
        const float m = bypass ? 0.0f : ramp;
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            const float x = frame[c];
            // Scaled down because feedback builds level up: at 0.84 a steady signal settles at 1 /
            // (1 - 0.84) = 6.25 times its input in one comb.
            const float in = x * 0.015f;
            float sum = 0;
            for (int32_t k = 0; k < kCombs; ++k) {
                Comb& comb = combs_[c * kCombs + k];
                if (!comb.buffer) continue;
                const float o = FlushSubnormal(comb.buffer[comb.index]);
                // A low-pass in the feedback path makes high tones fade sooner. With damp1 0.2, an
                // empty store and o = 1, store becomes 0.8 and 0.8 * 0.84 = 0.672 goes back in,
                // plus the input.
                comb.store = FlushSubnormal(comb.store * comb.damp1 + o * comb.damp2);
                comb.buffer[comb.index] = comb.store * comb.feedback + in;
                if (++comb.index >= comb.size) comb.index = 0;
                sum += o;
            }
            float a = sum;
            for (int32_t k = 0; k < kAllPasses; ++k) {
                AllPass& allPass = allPasses_[c * kAllPasses + k];
                if (!allPass.buffer) continue;
                const float o = FlushSubnormal(allPass.buffer[allPass.index]);
                // The line must take the incoming a before a is replaced by the output below. An
                // impulse of 1 into an empty line gives -1 now and 1 when it comes back out.
                allPass.buffer[allPass.index] = o * allPass.feedback + a;
                if (++allPass.index >= allPass.size) allPass.index = 0;
                a = o - a;
            }
            frame[c] = a * m + x * (1 - m);
        }
    }
}

}  // namespace vxal

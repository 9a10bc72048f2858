/*
 * Turns interleaved float blocks into their processed form in place, as a gain, a bitcrusher, a
 * feedback delay or a tremolo. Constructors read their starting values through InitParam, and
 * later changes come in through ApplyParam. The sample loops lean on the ranges ClampParam gives,
 * since some values serve as a divisor or a table index without another check. What must outlast a
 * block, such as held samples, write positions and oscillator phases, lives in the effect. Gain
 * stops at once when bypassed, while the other three keep that state moving and leave out only the
 * audible part.
 */
#include "audio/vxal/SampleEffects.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "audio/vxal/AudioMemory.h"

namespace vxal {

// --- Gain ---

GainEffect::GainEffect(const double* params) : AudioEffect(EffectType::Gain, params) { gain_ = InitParam(1, params); }

double GainEffect::ClampParam(uint32_t, double value) const { return ClampParamValue(value, 0, DBL_MAX); }

void GainEffect::ProcessBlock(float* samples, int32_t channels, int32_t frames) {
    // Nothing here has to run on during bypass, so the whole block can be skipped.
    if (Bypassed()) return;
    const double gain = gain_;
    const int64_t count = static_cast<int64_t>(channels) * frames;
    for (int64_t i = 0; i < count; ++i) samples[i] = ToSample(samples[i] * gain);
}

// --- Bitcrusher ---

BitcrusherEffect::BitcrusherEffect(const double* params) : AudioEffect(EffectType::Bitcrusher, params) {
    gain_.Set(InitParam(1, params));
    factor_ = static_cast<int32_t>(InitParam(2, params));
    resolution_ = static_cast<int32_t>(InitParam(3, params));
    mix_.Set(static_cast<float>(InitParam(4, params)));
}

// ProcessBlock depends on these limits: factor_ divides the hold counter and so must be at least
// 1, and a resolution_ of at least 2 keeps the divisor for positive samples, levels - 1, from
// reaching zero.
double BitcrusherEffect::ClampParam(uint32_t index, double value) const {
    switch (index) {
        case 1: return ClampParamValue(value, 0, DBL_MAX);
        case 2: return ClampParamInt(value, 1, 100);
        case 3: return ClampParamInt(value, 2, 16);
        default: return ClampParamValue(value, 0, 1);
    }
}

void BitcrusherEffect::ApplyParam(uint32_t index, double value) {
    switch (index) {
        case 1: gain_.target = value; break;
        case 2: factor_ = static_cast<int32_t>(value); break;
        case 3: resolution_ = static_cast<int32_t>(value); break;
        default: mix_.Start(static_cast<float>(value)); break;
    }
}

void BitcrusherEffect::ProcessBlock(float* samples, int32_t channels, int32_t frames) {
    const bool bypass = Bypassed();
    const int32_t n = std::min(channels, kEffectMaxChannels);
    // Steps on each side of zero. A resolution of 8 gives 2^7 = 128, so 127 steps above zero and
    // 128 below: a held 0.5 becomes round(63.5) / 127 = 64 / 127, about 0.504, while -0.5 stays
    // -64 / 128.
    const double levels = std::ldexp(1.0, resolution_ - 1);
    for (int32_t f = 0; f < frames; ++f) {
        // Both values advance once per frame, ahead of the bypass test, so that all channels of a
        // frame share them and a change does not stall during bypass.
        const double g = gain_.Advance();
        const float m = mix_.Advance();
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            const float x = frame[c];
            // The counter belongs to the frame, not the channel, so all channels take their new
            // sample together. With a factor of 4, frames 0, 4 and 8 are taken and the rest repeat
            // them.
            if (holdCounter_ == 0) held_[c] = std::clamp(x * g, -1.0, 1.0);
            if (bypass) continue;
            // One level fewer above zero, so that +1 is reachable and nothing exceeds it.
            const double q = held_[c] > 0 ? levels - 1 : levels;
            // Quantising a value that is already quantised gives it back, so this may run in every
            // frame of a hold. It also catches a sample that was taken raw during bypass.
            held_[c] = std::round(held_[c] * q) / q;
            frame[c] = static_cast<float>(held_[c] * m + x * (1 - m));
        }
        // The modulo also copes with a factor that shrinks during a hold: a counter of 50 and a
        // new factor of 4 give 51 % 4 = 3, and the next frame samples again.
        holdCounter_ = (holdCounter_ + 1) % factor_;
    }
}

// --- Delay ---

DelayLine::~DelayLine() { AudioRelease(positions); }

DelayEffect::DelayEffect(const double* params, const AudioDeviceFormat& format) : AudioEffect(EffectType::Delay, params) {
    time_.Set(static_cast<float>(InitParam(1, params)));
    feedback_.Set(static_cast<float>(InitParam(2, params)));
    mix_.Set(static_cast<float>(InitParam(3, params)));
    DeviceReset(format);
}

double DelayEffect::ClampParam(uint32_t index, double value) const {
    // The limit of 5 seconds for the time matches the line that DeviceReset sizes, so the taps
    // never ask for more than the line holds.
    return ClampParamValue(value, 0, index == 1 ? 5 : 1);
}

void DelayEffect::ApplyParam(uint32_t index, double value) {
    LinearRamp& ramp = index == 1 ? time_ : index == 2 ? feedback_ : mix_;
    ramp.Start(static_cast<float>(value));
}

void DelayEffect::DeviceReset(const AudioDeviceFormat& format) {
    ApplyPendingParams();
    const int32_t channels = std::max(format.channels, 1);
    const float seconds = static_cast<float>(format.sampleRate) * 5.0f;
    // The extra frame gives the longest delay a slot of its own: 48000 Hz makes 240001 frames. A
    // rate of 0 still leaves a line of one frame, so the modulo by the length has a divisor.
    const int32_t frames = (seconds < 1 ? 0 : static_cast<int32_t>(seconds)) + 1;
    // Tested before Resize, while the line still describes the old layout. If the allocation
    // fails, positionCount becomes 0 and ProcessBlock treats every channel as having no line.
    if (line_.capacityChannels < channels) {
        AudioRelease(line_.positions);
        line_.positions = static_cast<int32_t*>(AudioAllocate(sizeof(int32_t) * static_cast<size_t>(channels)));
        line_.positionCount = line_.positions ? channels : 0;
        std::fill_n(line_.positions, line_.positionCount, 0);
    }
    line_.Resize(channels, frames);
    sampleRate_ = format.sampleRate;
}

void DelayEffect::ProcessBlock(float* samples, int32_t channels, int32_t frames) {
    const bool bypass = Bypassed();
    const int64_t length = line_.frames;
    // Channels the line has no room for read silence and are not written.
    const int32_t lineChannels = std::min(line_.channels, line_.positionCount);
    for (int32_t f = 0; f < frames; ++f) {
        const float t = time_.Advance();
        const float fb = feedback_.Advance();
        // The mix ramp advances in both cases. With m at 0 the output is the dry input, but the
        // line below is still written.
        const float m = bypass ? (mix_.Advance(), 0.0f) : mix_.Advance();
        // The delay in frames, split for interpolation. At 44100 Hz, 1/16 second is 2756.25
        // frames, so the output is 0.75 of the tap 2756 back plus 0.25 of the tap 2757 back.
        const double d = static_cast<double>(sampleRate_) * t;
        const int64_t whole = static_cast<int64_t>(d);
        const double fraction = d - static_cast<double>(whole);
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < channels; ++c) {
            const float x = frame[c];
            float out = 0;
            if (c < lineChannels && length > 0) {
                int32_t& position = line_.positions[c];
                auto tap = [&](int64_t index) -> float {
                    // The remainder of a negative index is negative in C++, hence the added
                    // length: in a line of 240001 frames, position 10 less 100 gives -90 and then
                    // 239911. The modulo also folds in a position kept from a longer line.
                    index %= length;
                    if (index < 0) index += length;
                    return index < length ? line_.data[index * line_.channels + c] : 0.0f;
                };
                const float s0 = tap(position - whole);
                const float s1 = tap(position - whole - 1);
                out = static_cast<float>(s0 + (s1 - s0) * fraction);
                // The position names the newest stored frame, so it moves on before the write.
                // Both taps were read earlier, because at 5 seconds the first one is the very slot
                // that is overwritten here.
                position = static_cast<int32_t>((position + 1) % length);
                line_.data[position * line_.channels + c] = ToSample(static_cast<double>(out) * fb + x);
            }
            frame[c] = ToSample(out * m + x * (1 - m));
        }
    }
}

// --- Tremolo ---

const double* TremoloEffect::WaveTable(int32_t shape) {
    // A function-local static is built on the first call, and C++ lets only one thread build it.
    static const auto tables = [] {
        std::array<std::array<double, kTableSize>, kShapes> t{};
        for (int32_t i = 0; i < kTableSize; ++i) {
            const double u = static_cast<double>(i) / kTableSize;
            t[0][i] = 1 - u;
            t[1][i] = u;
            // The quarter-period shift starts the sine at its lowest point: entry 0 is 0, entry
            // 128 is 0.5 and entry 256 is 1.
            t[2][i] = (std::sin(2 * std::numbers::pi * u - std::numbers::pi / 2) + 1) / 2;
            t[3][i] = u < 0.5 ? 0 : 1;
            t[4][i] = u < 0.5 ? 2 * u : 2 - 2 * u;
        }
        return t;
    }();
    return tables[shape].data();
}

void TremoloOscillator::SetRate(double hertz) {
    rate = hertz;
    // Without a device the rate is 0: the oscillator stands still until a device comes.
    increment = sampleRate > 0 ? rate / sampleRate : 0;
}

TremoloEffect::TremoloEffect(const double* params, const AudioDeviceFormat& format)
    : AudioEffect(EffectType::Tremolo, params) {
    // Builds the tables now, so that the first block does not have to.
    WaveTable(0);
    DeviceReset(format);
    const double rate = InitParam(1, params);
    for (auto& oscillator : oscillators_) oscillator.SetRate(rate);
    ApplyParam(3, InitParam(3, params));
    ApplyParam(4, InitParam(4, params));
    intensity_.Set(InitParam(2, params));
}

double TremoloEffect::ClampParam(uint32_t index, double value) const {
    switch (index) {
        case 1: return ClampParamValue(value, 0, 20);
        case 2:
        case 3: return ClampParamValue(value, 0, 1);
        default: {
            // The result is one of 0 to 4, which WaveTable uses as an index without a check; 2.9
            // becomes 2.
            const double shape = std::trunc(value);
            return shape >= 1 ? std::min(shape, 4.0) : 0;  // NaN too becomes 0
        }
    }
}

void TremoloEffect::ApplyParam(uint32_t index, double value) {
    switch (index) {
        case 1:
            for (auto& oscillator : oscillators_) oscillator.SetRate(value);
            break;
        case 2: intensity_.target = value; break;
        case 3:
            // Only the odd (right-hand) channels move against the even ones.
            for (int32_t k = 1; k < kEffectMaxChannels; k += 2) {
                TremoloOscillator& oscillator = oscillators_[k];
                // Swaps the old offset for the new one and keeps the running phase: phase 0.9 with
                // the offset going from 0 to 0.25 gives 1.15, wrapped to 0.15.
                double phase = oscillator.phase + value - oscillator.offset;
                while (phase >= 1) phase -= 1;
                while (phase < 0) phase += 1;
                oscillator.phase = phase;
                oscillator.offset = value;
            }
            break;
        default:
            for (auto& oscillator : oscillators_) oscillator.shape = static_cast<int32_t>(value);
            break;
    }
}

void TremoloEffect::DeviceReset(const AudioDeviceFormat& format) {
    // Comes first because the loops below work from the rates and offsets.
    ApplyPendingParams();
    for (auto& oscillator : oscillators_) {
        oscillator.sampleRate = format.sampleRate;
        oscillator.SetRate(oscillator.rate);
    }
    // ProcessBlock advances only the oscillators of channels it is given, so those of unused
    // channels fall behind. Starting all of them from oscillator 0 brings them back in step when
    // the channel count grows.
    const double first = oscillators_[0].phase;
    for (auto& oscillator : oscillators_) {
        double phase = std::fmod(first + oscillator.offset, 1.0);
        if (phase < 0) phase += 1;
        oscillator.phase = phase;
    }
}

void TremoloEffect::ProcessBlock(float* samples, int32_t channels, int32_t frames) {
    const bool bypass = Bypassed();
    const int32_t n = std::min(channels, kEffectMaxChannels);
    for (int32_t f = 0; f < frames; ++f) {
        const double b = intensity_.Advance();
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            TremoloOscillator& oscillator = oscillators_[c];
            const double* table = WaveTable(oscillator.shape);
            const double p = oscillator.phase * kTableSize;
            const int32_t i = static_cast<int32_t>(p);
            // Interpolates between neighbouring entries, and the modulo joins entry 511 to entry
            // 0. The phase stays below 1, so i stays below 512.
            const double v = table[i] + (table[(i + 1) % kTableSize] - table[i]) * (p - i);
            oscillator.phase += oscillator.increment;
            while (oscillator.phase >= 1) oscillator.phase -= 1;
            if (!bypass) {
                const float x = frame[c];
                // The intensity b blends the plain sample with the modulated one. With x = 0.8, v
                // = 0.5 and b = 0.5 the result is 0.4 + 0.2 = 0.6.
                frame[c] = static_cast<float>(static_cast<float>(x * (1 - b)) + v * x * b);
            }
        }
    }
}

}  // namespace vxal

/*
 * Turns frequency, q and gain into the coefficients of a two-pole filter and runs interleaved
 * float samples through it in place. A parameter change or device reset ends in Recompute, which
 * passes the stored values to the concrete kind's Compute and keeps the result for ProcessBlock.
 * Each channel has its own two-sample history of inputs and outputs, carried from block to block,
 * so consecutive blocks join without a break.
 */
#include "audio/vxal/FilterEffects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/vxal/EffectMath.h"

namespace vxal {

namespace {

// 2 pi rounded to single precision.
constexpr double kTwoPiSingle = 6.2831854820251465;
// The gain's upper bound: a larger one gives nothing a float sample can carry, and from about
// 1e300 on the shelves' coefficients overflow to infinity, so even silence came out as NaN.
constexpr double kMaxFilterGain = FLT_MAX;

}  // namespace

SecondOrderFilter::SecondOrderFilter(EffectType type, const double* params, const AudioDeviceFormat& format)
    : AudioEffect(type, params), sampleRate_(format.sampleRate) {
    freq_ = InitParam(1, params);
    q_ = InitParam(2, params);
    // Kinds with three parameters or fewer have no gain slot to read, so gain_ keeps its default
    // of 1.
    if (EffectParamCount(static_cast<int32_t>(type)) > 3) gain_ = InitParam(3, params);
}

// The frequency ceiling stays below half the sample rate: at 48000 Hz it is 21600, so w is at most
// 0.9 pi, its sine stays positive and a0 cannot reach zero. The gain floor keeps A at 0.001 or
// more, which PeakEQ divides by.
double SecondOrderFilter::ClampParam(uint32_t index, double value) const {
    switch (index) {
        case 1: return ClampParamValue(value, 10, 0.45 * sampleRate_);
        case 2: return ClampParamValue(value, 1, 100);
        default: return ClampParamValue(value, 0.000001, kMaxFilterGain);
    }
}

void SecondOrderFilter::ApplyParam(uint32_t index, double value) {
    switch (index) {
        case 1: freq_ = value; break;
        case 2: q_ = value; break;
        default: gain_ = value; break;
    }
    Recompute();
}

void SecondOrderFilter::DeviceReset(const AudioDeviceFormat& format) {
    ApplyPendingParams();
    sampleRate_ = format.sampleRate;
    // Must follow the new rate: coefficients computed before it belong to the old one.
    Recompute();
}

void SecondOrderFilter::Recompute() { k_ = Compute(freq_ * kTwoPiSingle / sampleRate_, q_, gain_); }

void SecondOrderFilter::ProcessBlock(float* samples, int32_t channels, int32_t frames) {
    const bool bypass = Bypassed();
    const int32_t n = std::min(channels, kEffectMaxChannels);
    const Coefficients k = k_;
    for (int32_t f = 0; f < frames; ++f) {
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            const double x = frame[c];
            const double y = k.b0 * x + k.b1 * x1_[c] + k.b2 * x2_[c] - k.a1 * y1_[c] - k.a2 * y2_[c];
            x2_[c] = x1_[c];
            x1_[c] = static_cast<float>(x);
            y2_[c] = y1_[c];
            // The rounded sample, not the double, is fed back, so the history matches what is
            // written out. It is updated during bypass too, so switching the effect back on
            // continues from current audio.
            y1_[c] = ToSample(y);
            if (!bypass) frame[c] = y1_[c];
        }
    }
}

HPF2Effect::HPF2Effect(const double* params, const AudioDeviceFormat& format)
    : SecondOrderFilter(EffectType::HPF2, params, format) {
    Recompute();
}

// The three b terms sum to zero, so a constant input settles to silence.
SecondOrderFilter::Coefficients HPF2Effect::Compute(double w, double q, double) const {
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

LPF2Effect::LPF2Effect(const double* params, const AudioDeviceFormat& format)
    : SecondOrderFilter(EffectType::LPF2, params, format) {
    Recompute();
}

SecondOrderFilter::Coefficients LPF2Effect::Compute(double w, double q, double) const {
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

PeakEQEffect::PeakEQEffect(const double* params, const AudioDeviceFormat& format)
    : SecondOrderFilter(EffectType::PeakEQ, params, format) {
    Recompute();
}

// A is the square root because it acts twice, in numerator and denominator: gain 4 gives A = 2 and
// a centre amplitude of 4. With gain 1 the b and a terms match and the input passes unchanged.
SecondOrderFilter::Coefficients PeakEQEffect::Compute(double w, double q, double gain) const {
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q), A = std::sqrt(gain);
    const double a0 = 1 + alpha / A;
    return {(1 + alpha * A) / a0, -2 * c / a0, (1 - alpha * A) / a0, -2 * c / a0, (1 - alpha / A) / a0};
}

HiShelfEffect::HiShelfEffect(const double* params, const AudioDeviceFormat& format)
    : SecondOrderFilter(EffectType::HiShelf, params, format) {
    Recompute();
}

// At zero frequency both coefficient sums equal 4A(1 - c) before normalising, so lows keep their
// level; at half the sample rate the ratio is A squared, the full gain.
SecondOrderFilter::Coefficients HiShelfEffect::Compute(double w, double q, double gain) const {
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q), A = std::sqrt(gain);
    const double root = 2 * std::sqrt(A) * alpha;
    const double a0 = (A + 1) - (A - 1) * c + root;
    return {A * ((A + 1) + (A - 1) * c + root) / a0, -2 * A * ((A - 1) + (A + 1) * c) / a0,
            A * ((A + 1) + (A - 1) * c - root) / a0, 2 * ((A - 1) - (A + 1) * c) / a0,
            ((A + 1) - (A - 1) * c - root) / a0};
}

LoShelfEffect::LoShelfEffect(const double* params, const AudioDeviceFormat& format)
    : SecondOrderFilter(EffectType::LoShelf, params, format) {
    Recompute();
}

// The mirror of the high shelf: the signs of the c terms swap, so the full gain lands at zero
// frequency and the top is left alone.
SecondOrderFilter::Coefficients LoShelfEffect::Compute(double w, double q, double gain) const {
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q), A = std::sqrt(gain);
    const double root = 2 * std::sqrt(A) * alpha;
    const double a0 = (A + 1) + (A - 1) * c + root;
    return {A * ((A + 1) - (A - 1) * c + root) / a0, 2 * A * ((A - 1) - (A + 1) * c) / a0,
            A * ((A + 1) - (A - 1) * c - root) / a0, -2 * ((A - 1) + (A + 1) * c) / a0,
            ((A + 1) + (A - 1) * c - root) / a0};
}

}  // namespace vxal

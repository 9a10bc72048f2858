/*
 * Works on interleaved float blocks in place. New parameter values arrive through ApplyParam and
 * take effect in ProcessBlock, which refreshes a smoothing coefficient when its time has changed.
 * The envelope, in decibels above the threshold, carries over from frame to frame and from block
 * to block.
 */
#include "audio/vxal/CompressorEffect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vxal {

CompressorEffect::CompressorEffect(const double* params, const AudioDeviceFormat& format)
    : AudioEffect(EffectType::Compressor, params),
      attackCoefficient_(std::exp(-1 / (0.05 * format.sampleRate))),
      attackRate_(format.sampleRate),
      releaseCoefficient_(std::exp(-1 / (0.25 * format.sampleRate))),
      releaseRate_(format.sampleRate) {
    threshold_ = InitParam(2, params);
    ratio_ = InitParam(3, params);
    attack_ = InitParam(4, params);
    release_ = InitParam(5, params);
    ingain_.Set(InitParam(1, params));
    outgain_.Set(InitParam(6, params));
}

double CompressorEffect::ClampParam(uint32_t index, double value) const {
    switch (index) {
        case 2: return ClampParamValue(value, 0.001, 1);
        case 3: return ClampParamValue(value, 1, DBL_MAX);
        case 4: return ClampParamValue(value, 0.001, 0.1);
        case 5: return ClampParamValue(value, 0.01, 1);
        default: return ClampParamValue(value, 0, DBL_MAX);  // ingain, outgain
    }
}

void CompressorEffect::ApplyParam(uint32_t index, double value) {
    switch (index) {
        case 1: ingain_.target = value; break;
        case 2: threshold_ = value; break;
        case 3: ratio_ = value; break;
        case 4: attack_ = value; break;
        case 5: release_ = value; break;
        default: outgain_.target = value; break;
    }
}

void CompressorEffect::ProcessBlock(float* samples, int32_t channels, int32_t frames) {
    const bool bypass = Bypassed();
    const int32_t n = std::min(channels, kEffectMaxChannels);
    // Parameters change only between blocks, so the coefficients are checked once a block.
    if (!(attack_ == attackTime_)) {
        attackCoefficient_ = std::exp(-1 / (attack_ * attackRate_));
        attackTime_ = attack_;
    }
    if (!(release_ == releaseTime_)) {
        releaseCoefficient_ = std::exp(-1 / (release_ * releaseRate_));
        releaseTime_ = release_;
    }
    const double thresholdDb = 20 * std::log10(threshold_);
    double s[kEffectMaxChannels];
    for (int32_t f = 0; f < frames; ++f) {
        const double g = ingain_.Advance();
        float* frame = samples + static_cast<int64_t>(f) * channels;
        double peak = 0;
        for (int32_t c = 0; c < n; ++c) {
            s[c] = frame[c] * g;
            peak = std::max(peak, std::fabs(s[c]));
        }
        // A silent frame has peak 0 and a logarithm of minus infinity; the negated test below
        // turns that, and NaN, into 0, which keeps the envelope finite.
        double over = 20 * std::log10(peak) - thresholdDb;
        if (!(over > 0)) over = 0;
        const double k = envelope_ < over ? attackCoefficient_ : releaseCoefficient_;
        envelope_ = over + (envelope_ - over) * k;
        // While bypassed the samples stay untouched, but the input gain and envelope have already
        // advanced, so the detector is current when bypass ends; outgain_ stands still.
        if (bypass) continue;
        // An envelope of 12 dB at ratio 4 gives 3 - 12 = -9 dB, a factor of about 0.355; ratio 1
        // gives factor 1.
        const double gain = std::pow(10.0, (envelope_ / ratio_ - envelope_) / 20);
        const double out = outgain_.Advance();
        for (int32_t c = 0; c < n; ++c) frame[c] = ToSample(s[c] * gain * out);
    }
}

}  // namespace vxal

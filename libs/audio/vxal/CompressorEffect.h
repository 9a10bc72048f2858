#pragma once

#include "audio/vxal/AudioEffect.h"
#include "audio/vxal/EffectMath.h"

// A feed-forward peak compressor with a hard knee: the loudest channel's overshoot above the
// threshold, in decibels, is smoothed with attack and release and divided by the ratio, and the
// resulting gain applies to every channel. The input gain acts on the detector and the output.

namespace vxal {

class CompressorEffect final : public AudioEffect {
public:
    CompressorEffect(const double* params, const AudioDeviceFormat& format);
    // The rate taken at construction stays for the effect's life.
    void DeviceReset(const AudioDeviceFormat& format) override { ApplyPendingParams(); (void)format; }

    double envelope() const { return envelope_; }

protected:
    double ClampParam(uint32_t index, double value) const override;
    void ApplyParam(uint32_t index, double value) override;
    void ProcessBlock(float* samples, int32_t channels, int32_t frames) override;

private:
    SmoothedValue ingain_;
    double threshold_;
    double ratio_;
    double attack_;
    double release_;
    SmoothedValue outgain_;
    double envelope_ = 0;
    double attackCoefficient_;
    int32_t attackRate_;
    double releaseCoefficient_;
    int32_t releaseRate_;
    double attackTime_ = 0.05;
    double releaseTime_ = 0.25;
};

}  // namespace vxal

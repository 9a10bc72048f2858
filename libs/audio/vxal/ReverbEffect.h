#pragma once

#include "audio/vxal/AudioEffect.h"
#include "audio/vxal/EffectMath.h"

// An independent mono reverberator per channel: eight damped comb filters in parallel feeding
// four all-pass filters in series. Odd channels use delay lengths 23 frames longer than the even
// ones, so that stereo pairs decorrelate. The lengths are fixed frames, whatever the rate.

namespace vxal {

class Reverb1Effect final : public AudioEffect {
public:
    static constexpr int32_t kCombs = 8;
    static constexpr int32_t kAllPasses = 4;
    static constexpr int32_t kOddSpread = 23;
    static constexpr int32_t kCombLengths[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr int32_t kAllPassLengths[kAllPasses] = {556, 441, 341, 225};

    struct Comb {
        float* buffer = nullptr;
        int32_t size = 0;
        int32_t index = 0;
        float damp1 = 0;
        float damp2 = 0;
        float feedback = 0;
        float store = 0;
    };
    struct AllPass {
        float* buffer = nullptr;
        int32_t size = 0;
        int32_t index = 0;
        float feedback = 0;
    };

    Reverb1Effect(const double* params, const AudioDeviceFormat& format);
    ~Reverb1Effect() override;

    // Gives new channels silent filters, frees those of channels that went and leaves the
    // running ones, tails included, as they are. The rate is not used.
    void DeviceReset(const AudioDeviceFormat& format) override;

    int32_t channelCount() const { return channelCount_; }
    const Comb& comb(int32_t channel, int32_t k) const { return combs_[channel * kCombs + k]; }

protected:
    double ClampParam(uint32_t index, double value) const override;
    void ApplyParam(uint32_t index, double value) override;
    void ProcessBlock(float* samples, int32_t channels, int32_t frames) override;

private:
    void FreeChannel(int32_t channel);

    Comb combs_[kEffectMaxChannels * kCombs];
    AllPass allPasses_[kEffectMaxChannels * kAllPasses];
    LinearRamp mix_;
    float roomFeedback_;
    float damping_;
    int32_t channelCount_ = 0;
};

}  // namespace vxal

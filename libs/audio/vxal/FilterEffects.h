#pragma once

#include "audio/vxal/AudioEffect.h"

// Second-order recursive filters (direct form I), one processing routine for the five kinds;
// they differ only in how frequency, q and gain become coefficients (the EQ cookbook's
// formulas, with q used for the shelves too). Coefficients change at once on a parameter change
// or device reset; the filter state is never cleared after construction.

namespace vxal {

class SecondOrderFilter : public AudioEffect {
public:
    // Keeps the stored frequency even when it now lies above 0.45 x the new rate.
    void DeviceReset(const AudioDeviceFormat& format) override;

    // Normalised by a0, in the order of the difference equation.
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };
    const Coefficients& coefficients() const { return k_; }

protected:
    SecondOrderFilter(EffectType type, const double* params, const AudioDeviceFormat& format);

    double ClampParam(uint32_t index, double value) const override;
    void ApplyParam(uint32_t index, double value) override;
    void ProcessBlock(float* samples, int32_t channels, int32_t frames) override;

    virtual Coefficients Compute(double w, double q, double gain) const = 0;
    // Each kind runs it once its Compute can be called.
    void Recompute();

private:

    int32_t sampleRate_;
    double freq_ = 0;
    double q_ = 0;
    double gain_ = 1;
    Coefficients k_{};
    float x1_[kEffectMaxChannels] = {};
    float x2_[kEffectMaxChannels] = {};
    float y1_[kEffectMaxChannels] = {};
    float y2_[kEffectMaxChannels] = {};
};

class HPF2Effect final : public SecondOrderFilter {
public:
    HPF2Effect(const double* params, const AudioDeviceFormat& format);
    Coefficients Compute(double w, double q, double gain) const override;
};

class LPF2Effect final : public SecondOrderFilter {
public:
    LPF2Effect(const double* params, const AudioDeviceFormat& format);
    Coefficients Compute(double w, double q, double gain) const override;
};

class PeakEQEffect final : public SecondOrderFilter {
public:
    PeakEQEffect(const double* params, const AudioDeviceFormat& format);
    Coefficients Compute(double w, double q, double gain) const override;
};

class HiShelfEffect final : public SecondOrderFilter {
public:
    HiShelfEffect(const double* params, const AudioDeviceFormat& format);
    Coefficients Compute(double w, double q, double gain) const override;
};

class LoShelfEffect final : public SecondOrderFilter {
public:
    LoShelfEffect(const double* params, const AudioDeviceFormat& format);
    Coefficients Compute(double w, double q, double gain) const override;
};

}  // namespace vxal

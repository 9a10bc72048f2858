#pragma once

#include "audio/vxal/AudioBuffer.h"
#include "audio/vxal/AudioEffect.h"
#include "audio/vxal/EffectMath.h"

// Effects that work sample by sample in the time domain: gain, bitcrusher, a feedback delay of up
// to 5 seconds and a tremolo with one oscillator per channel.

namespace vxal {

// Scales every sample; a new gain applies from the next block, without smoothing.
class GainEffect final : public AudioEffect {
public:
    explicit GainEffect(const double* params);
    void DeviceReset(const AudioDeviceFormat&) override {}

protected:
    double ClampParam(uint32_t index, double value) const override;
    void ApplyParam(uint32_t, double value) override { gain_ = value; }
    void ProcessBlock(float* samples, int32_t channels, int32_t frames) override;

private:
    double gain_;
};

// Holds the gained input for `factor` frames and quantises it to `resolution` bits, mixed with
// the dry input. A bypassed bitcrusher keeps sampling and holding.
class BitcrusherEffect final : public AudioEffect {
public:
    explicit BitcrusherEffect(const double* params);
    void DeviceReset(const AudioDeviceFormat&) override {}

protected:
    double ClampParam(uint32_t index, double value) const override;
    void ApplyParam(uint32_t index, double value) override;
    void ProcessBlock(float* samples, int32_t channels, int32_t frames) override;

private:
    SmoothedValue gain_;
    int32_t factor_;
    int32_t resolution_;
    LinearRamp mix_;
    double held_[kEffectMaxChannels] = {};
    int32_t holdCounter_ = 0;
};

// The delay effect's line: 5 seconds and one frame at the device rate, with a write position
// per channel.
class DelayLine final : public AudioBuffer {
public:
    ~DelayLine() override;
    int32_t* positions = nullptr;
    int32_t positionCount = 0;
};

// A feedback echo read between two taps of the line, so that a gliding time bends the pitch
// instead of clicking. A bypassed delay keeps filling its line.
class DelayEffect final : public AudioEffect {
public:
    DelayEffect(const double* params, const AudioDeviceFormat& format);
    // Silences the line (the echo tail); keeps the write positions unless the channels grew.
    void DeviceReset(const AudioDeviceFormat& format) override;
    const DelayLine& line() const { return line_; }

protected:
    double ClampParam(uint32_t index, double value) const override;
    void ApplyParam(uint32_t index, double value) override;
    void ProcessBlock(float* samples, int32_t channels, int32_t frames) override;

private:
    LinearRamp time_;
    LinearRamp feedback_;
    LinearRamp mix_;
    DelayLine line_;
    int32_t sampleRate_ = 0;
};

struct TremoloOscillator {
    int32_t sampleRate = 48000;
    int32_t shape = 0;
    double rate = 1;
    double phase = 0;      // [0, 1)
    double increment = 0;  // rate / sample rate
    double offset = 0;

    void SetRate(double hertz);
};

// Modulates the level with a low-frequency oscillator per channel read from five shared wave
// tables (falling and rising saw, sine, square, triangle). Odd channels can run `offset` of a
// period behind the even ones. The oscillators run on while bypassed.
class TremoloEffect final : public AudioEffect {
public:
    static constexpr int32_t kTableSize = 512;
    static constexpr int32_t kShapes = 5;
    // The table of a shape, 512 values over one period; made once for the process.
    static const double* WaveTable(int32_t shape);

    TremoloEffect(const double* params, const AudioDeviceFormat& format);
    // Takes the rate and realigns every oscillator to oscillator 0 plus its offset.
    void DeviceReset(const AudioDeviceFormat& format) override;
    const TremoloOscillator& oscillator(int32_t channel) const { return oscillators_[channel]; }

protected:
    double ClampParam(uint32_t index, double value) const override;
    void ApplyParam(uint32_t index, double value) override;
    void ProcessBlock(float* samples, int32_t channels, int32_t frames) override;

private:
    SmoothedValue intensity_;
    TremoloOscillator oscillators_[kEffectMaxChannels];
};

}  // namespace vxal

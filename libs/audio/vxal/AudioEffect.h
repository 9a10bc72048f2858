#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/vxal/AudioBuffer.h"

// The effects that run in a bus's eight slots. Each works in place on one block of interleaved
// float frames. Parameters are set by index from the host's thread without a lock; the block
// that the mixing thread processes next sees them. Index 0 of every type is the bypass flag.
// Effects whose gain has no useful bound (gain, filters, compressor, the delay's feedback) store
// their samples saturated to the float range: an infinite sample would stay in every filter
// state, delay line and reverb tail after it.

namespace vxal {

// The open output device as effects see it; both 0 while no device is open.
struct AudioDeviceFormat {
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

// The type code fixes the class and the meaning of each parameter index.
enum class EffectType : int32_t {
    Bitcrusher = 0,  // bypass, gain, factor, resolution, mix
    Delay = 1,       // bypass, time, feedback, mix
    Gain = 2,        // bypass, gain
    HPF2 = 3,        // bypass, cutoff, q
    LPF2 = 4,        // bypass, cutoff, q
    Reverb1 = 5,     // bypass, size, damp, mix
    Tremolo = 6,     // bypass, rate, intensity, offset, shape
    PeakEQ = 7,      // bypass, freq, q, gain
    HiShelf = 8,     // bypass, freq, q, gain
    LoShelf = 9,     // bypass, freq, q, gain
    EQ = 10,         // bypass
    Compressor = 11  // bypass, ingain, threshold, ratio, attack, release, outgain
};
constexpr int32_t kEffectTypeCount = 12;

// Parameters of a type code (0 for a code outside 0 to 11).
int32_t EffectParamCount(int32_t type);

// Effects with state per channel keep it for this many channels; further channels of a block
// pass through them untouched.
constexpr int32_t kEffectMaxChannels = 8;
constexpr uint32_t kEffectMaxParams = 8;

// Ids come from one process-wide counter that starts at 0 and is never reset. The bus gain
// stages take theirs from it too (the main bus's, made with the mixer, holds 0).
int32_t NextEffectId();

// What reacts to a change of output device.
class DeviceDependent {
public:
    virtual ~DeviceDependent() = default;
    // Under the mixer lock, never during Process. A second reset with the same format changes
    // nothing more, so an effect reached twice (through the effect table and a slot) may get two.
    virtual void DeviceReset(const AudioDeviceFormat& format) = 0;
};

class AudioEffect : public DeviceDependent {
public:
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;
    ~AudioEffect() override = default;

    EffectType Type() const { return type_; }
    int32_t Id() const { return id_; }
    bool Bypassed() const { return bypass_.load(std::memory_order_relaxed); }

    // Host thread, no lock. The value is clamped to the parameter's bounds (a NaN becomes the
    // lower bound); an index the type does not have is ignored.
    void SetParam(uint32_t index, double value);
    // The last value set for the index, as clamped; 0 for an index the type does not have.
    double GetParam(uint32_t index) const;

    // Mixing thread: transforms `frames` frames of `channels` interleaved samples in place.
    // Parameter changes made since the last block take effect first. 0 frames change nothing.
    void Process(float* samples, int32_t channels, int32_t frames);

    // Picks up parameter changes that no block has taken yet (DeviceReset does it first too).
    void ApplyPendingParams();

protected:
    AudioEffect(EffectType type, const double* params);

    // The clamped value of one parameter (index 1 and up; bypass is handled here).
    virtual double ClampParam(uint32_t index, double value) const = 0;
    // Takes a clamped value into the processing state; runs on the thread that owns it.
    virtual void ApplyParam(uint32_t index, double value) = 0;
    virtual void ProcessBlock(float* samples, int32_t channels, int32_t frames) = 0;

    // Construction: clamps every parameter of the array as SetParam would and records it.
    // Returns the clamped value for the class to take into its state.
    double InitParam(uint32_t index, const double* params);

private:
    EffectType type_;
    int32_t id_;
    uint32_t paramCount_;
    std::atomic<bool> bypass_{false};
    std::atomic<uint32_t> pending_{0};  // bit i: value[i] changed since the last block
    std::atomic<double> value_[kEffectMaxParams] = {};
};

// A new effect of the type code, made from one value per parameter of the type (in index order)
// and prepared for the device format; empty for a code outside 0 to 11.
std::shared_ptr<AudioEffect> AudioEffectFactory(int32_t type, const double* params, const AudioDeviceFormat& format);

// Runs up to eight band effects in a row over the block. The bands stay owned by whoever made
// them (the mixer's effect table): a band whose effect has gone is skipped. With bypass on the
// bands still run (their states keep moving) but the block is put back as it was.
class EQEffect final : public AudioEffect {
public:
    static constexpr int32_t kBands = 8;
    explicit EQEffect(const double* params);

    // Band 0 to 7 (another index is ignored); an empty pointer clears the band. An EQ is
    // refused as a band: bands could otherwise run in a circle. Host thread.
    void SetBand(int32_t band, const std::shared_ptr<AudioEffect>& effect);

    void DeviceReset(const AudioDeviceFormat&) override {}

protected:
    double ClampParam(uint32_t, double) const override { return 0; }
    void ApplyParam(uint32_t, double) override {}
    void ProcessBlock(float* samples, int32_t channels, int32_t frames) override;

private:
    // The host stages band changes under the lock; the mixing thread takes them when it can get
    // the lock without waiting, and otherwise runs the bands it took before.
    std::mutex stageLock_;
    std::weak_ptr<AudioEffect> staged_[kBands];
    std::atomic<uint32_t> stagedVersion_{0};
    uint32_t runningVersion_ = 0;
    std::weak_ptr<AudioEffect> running_[kBands];
    AudioBuffer saved_;
};

}  // namespace vxal

/*
 * Provides the sample memory hooks, the growable block buffer, the common base of the effects, the
 * EQ container and the factory from type codes to classes. The host thread stores clamped values
 * and raises one bit per changed index; the mixing thread takes the bits before a block and passes
 * the values to the concrete effect, without a lock on either side. The bypass flag skips that
 * route and is read straight from its own atomic. EQ bands travel as a staged copy with a version
 * number, under a lock that the mixing thread merely tries.
 */
#include "audio/vxal/AudioEffect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/vxal/AudioMemory.h"
#include "audio/vxal/CompressorEffect.h"
#include "audio/vxal/EffectMath.h"
#include "audio/vxal/FilterEffects.h"
#include "audio/vxal/ReverbEffect.h"
#include "audio/vxal/SampleEffects.h"

namespace vxal {

namespace {

AudioMemoryFunctions g_memory = {&std::malloc, &std::free};
std::atomic<int32_t> g_nextEffectId{0};

}  // namespace

void SetAudioMemoryFunctions(const AudioMemoryFunctions* functions) {
    g_memory = functions ? *functions : AudioMemoryFunctions{&std::malloc, &std::free};
}

void* AudioAllocate(size_t bytes) { return g_memory.allocate(bytes); }

// Null is filtered out here, so a host's release function is not called with it.
void AudioRelease(void* block) {
    if (block) g_memory.release(block);
}

AudioBuffer::~AudioBuffer() { AudioRelease(data); }

// Old samples are not kept: the block is released before the new one is allocated. The new
// capacity is exactly the requested pair, so from 8 x 512 a Resize(2, 1024) leaves 2 x 1024. If
// allocation fails, data is null and the counts are 0, which callers must test.
void AudioBuffer::Resize(int32_t newChannels, int32_t newFrames) {
    newChannels = std::max(newChannels, 1);
    newFrames = std::max(newFrames, 1);
    if (capacityChannels < newChannels || capacityFrames < newFrames) {
        AudioRelease(data);
        data = static_cast<float*>(
            AudioAllocate(sizeof(float) * static_cast<size_t>(newChannels) * static_cast<size_t>(newFrames)));
        if (!data) {
            capacityChannels = capacityFrames = channels = frames = 0;
            return;
        }
        capacityChannels = newChannels;
        capacityFrames = newFrames;
    }
    channels = newChannels;
    frames = newFrames;
    std::memset(data, 0, sizeof(float) * static_cast<size_t>(SampleCount()));
}

int32_t EffectParamCount(int32_t type) {
    // Listed in type code order with bypass counted, so code 11 has 7. No count may exceed
    // kEffectMaxParams, the size of value_.
    static constexpr int32_t kCounts[kEffectTypeCount] = {5, 4, 2, 3, 3, 4, 5, 4, 4, 4, 1, 7};
    return type >= 0 && type < kEffectTypeCount ? kCounts[type] : 0;
}

int32_t NextEffectId() { return g_nextEffectId.fetch_add(1, std::memory_order_relaxed); }

// ClampParam is pure virtual and out of reach while the base is constructed, so only bypass is
// read here; the other values come through InitParam.
AudioEffect::AudioEffect(EffectType type, const double* params)
    : type_(type), id_(NextEffectId()), paramCount_(static_cast<uint32_t>(EffectParamCount(static_cast<int32_t>(type)))) {
    const bool on = ClampParamValue(params[0], 0, 1) > 0;
    bypass_.store(on, std::memory_order_relaxed);
    value_[0].store(on ? 1 : 0, std::memory_order_relaxed);
}

// Raises no pending bit, because the caller puts the returned value into its state itself.
double AudioEffect::InitParam(uint32_t index, const double* params) {
    const double value = ClampParam(index, params[index]);
    value_[index].store(value, std::memory_order_relaxed);
    return value;
}

void AudioEffect::SetParam(uint32_t index, double value) {
    if (index >= paramCount_) return;
    if (index == 0) {
        const bool on = ClampParamValue(value, 0, 1) > 0;
        value_[0].store(on ? 1 : 0, std::memory_order_relaxed);
        bypass_.store(on, std::memory_order_relaxed);
        return;
    }
    value_[index].store(ClampParam(index, value), std::memory_order_relaxed);
    // The release comes after the value is stored, so a block that sees the bit also sees this
    // value or a later one. Two sets between blocks leave one bit and the last value.
    pending_.fetch_or(1u << index, std::memory_order_release);
}

double AudioEffect::GetParam(uint32_t index) const {
    return index < paramCount_ ? value_[index].load(std::memory_order_relaxed) : 0;
}

// The exchange takes the whole set at once, and a change that arrives during the loop raises its
// bit for the next call. Bits 0b1010 apply index 1, skip 2, apply 3 and end at 4.
void AudioEffect::ApplyPendingParams() {
    uint32_t bits = pending_.exchange(0, std::memory_order_acquire);
    for (uint32_t index = 1; bits >> index; ++index) {
        if (bits & (1u << index)) ApplyParam(index, value_[index].load(std::memory_order_relaxed));
    }
}

void AudioEffect::Process(float* samples, int32_t channels, int32_t frames) {
    ApplyPendingParams();
    if (frames <= 0) return;
    ProcessBlock(samples, std::max(channels, 0), frames);
}

EQEffect::EQEffect(const double* params) : AudioEffect(EffectType::EQ, params) {}

void EQEffect::SetBand(int32_t band, const std::shared_ptr<AudioEffect>& effect) {
    if (band < 0 || band >= kBands) return;
    // An EQ as a band could make the bands run in a circle.
    if (effect && effect->Type() == EffectType::EQ) return;
    std::lock_guard<std::mutex> hold(stageLock_);
    staged_[band] = effect;
    stagedVersion_.fetch_add(1, std::memory_order_release);
}

void EQEffect::ProcessBlock(float* samples, int32_t channels, int32_t frames) {
    const bool bypass = Bypassed();
    const size_t count = static_cast<size_t>(channels) * static_cast<size_t>(frames);
    // If the copy cannot be allocated, the block stays as it was and the bands miss this turn.
    if (bypass && count) {
        saved_.Resize(channels, frames);
        if (!saved_.data) return;
        std::memcpy(saved_.data, samples, count * sizeof(float));
    }
    // Read before the lock: a change that slips in between is copied now but recorded under the
    // older number, so the next block just copies again. A failed try_lock leaves the versions
    // unequal, which brings a retry.
    const uint32_t version = stagedVersion_.load(std::memory_order_acquire);
    if (version != runningVersion_ && stageLock_.try_lock()) {
        std::copy(std::begin(staged_), std::end(staged_), std::begin(running_));
        runningVersion_ = version;
        stageLock_.unlock();
    }
    for (auto& band : running_) {
        // The locked share keeps the band alive through Process even if the effect table drops it
        // meanwhile.
        if (std::shared_ptr<AudioEffect> effect = band.lock()) effect->Process(samples, channels, frames);
    }
    if (bypass && count) std::memcpy(samples, saved_.data, count * sizeof(float));
}

std::shared_ptr<AudioEffect> AudioEffectFactory(int32_t type, const double* params, const AudioDeviceFormat& format) {
    switch (static_cast<EffectType>(type)) {
        case EffectType::Bitcrusher: return std::make_shared<BitcrusherEffect>(params);
        case EffectType::Delay: return std::make_shared<DelayEffect>(params, format);
        case EffectType::Gain: return std::make_shared<GainEffect>(params);
        case EffectType::HPF2: return std::make_shared<HPF2Effect>(params, format);
        case EffectType::LPF2: return std::make_shared<LPF2Effect>(params, format);
        case EffectType::Reverb1: return std::make_shared<Reverb1Effect>(params, format);
        case EffectType::Tremolo: return std::make_shared<TremoloEffect>(params, format);
        case EffectType::PeakEQ: return std::make_shared<PeakEQEffect>(params, format);
        case EffectType::HiShelf: return std::make_shared<HiShelfEffect>(params, format);
        case EffectType::LoShelf: return std::make_shared<LoShelfEffect>(params, format);
        case EffectType::EQ: return std::make_shared<EQEffect>(params);
        case EffectType::Compressor: return std::make_shared<CompressorEffect>(params, format);
    }
    return nullptr;
}

}  // namespace vxal

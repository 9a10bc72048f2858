// The mixer graph: every source plays into one bus; a bus runs the effects of its eight slots in
// order and then its gain, and is added into the main bus, whose effects and gain make the output.
// Also the spatialisation of a source into per-output-channel gains and a Doppler factor, and the
// per-device panning table it reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/vxal/AudioBuffer.h"
#include "audio/vxal/AudioEffect.h"

namespace vxal {

struct ALsource;
struct ALCcontext;
class ALCdevice_struct;

// The gain stage built into every bus: a one-pole smoother with a 200 Hz corner at 48 kHz.
struct BusGain {
    static constexpr double kK = 0.02584021599565367;
    static constexpr double kOneMinusK = 0.9741597840043463;
    int32_t id = 0;
    std::atomic<bool> bypass{false};
    std::atomic<double> target{1.0};
    std::atomic<double> current{1.0};
};

class AudioBus {
public:
    explicit AudioBus(int32_t id);
    AudioBus(const AudioBus&) = delete;
    AudioBus& operator=(const AudioBus&) = delete;

    // Runs the slots in order, then the gain, over the block (mixer lock held).
    void Process(int32_t channels, int32_t frames, bool main);

    int32_t id;
    std::atomic<bool> bypass{false};
    BusGain gain;
    std::shared_ptr<AudioEffect> slots[8];
    AudioBuffer block;
    std::vector<const void*> emitters;  // the emitters routed here
};

class AudioMixer {
public:
    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    AudioBus* FindBus(int32_t id);
    // Routes the bus's emitters to the main bus, then drops the bus (mixer lock taken).
    void FreeBus(AudioBus* bus);
    // Moves an emitter to a bus and points the device sources of its voices at it. The mixer
    // keeps which bus each emitter is on.
    void RouteEmitter(const void* emitter, AudioBus* bus, const int32_t* source_ids, int32_t count);
    AudioBus* EmitterBus(const void* emitter) const;
    int32_t CreateEffect(int32_t type, const double* params);
    std::shared_ptr<AudioEffect> FindEffect(int32_t id) const;
    // Resets every effect in the map and every effect a slot holds (one freed by handle keeps
    // running there) for the new format (mixer lock taken).
    void DeviceChanged(const AudioDeviceFormat& format);
    // Processes the buses into the main bus and the main bus into the output (mixer lock held).
    void ProcessBuses(float* output, int32_t channels, int32_t frames);

    void* lock = nullptr;
    AudioBus main_bus;
    std::vector<std::unique_ptr<AudioBus>> buses;
    AudioBuffer scratch;
    std::unordered_map<int32_t, std::shared_ptr<AudioEffect>> effects;
    std::unordered_map<const void*, AudioBus*> emitter_buses;
    AudioDeviceFormat format;
};

void MixerCreate();
void MixerDestroy();
AudioMixer* GetMixer();

// The bus, effect and routing entry points (results as for every VXAL_ entry point).
int32_t VXAL_BusCreate(int32_t* out_bus);
int32_t VXAL_BusFree(int32_t bus);
int32_t VXAL_BusGetParam(int32_t bus, int32_t parameter, double* out);
int32_t VXAL_BusSetParam(int32_t bus, int32_t parameter, double value);
int32_t VXAL_BusSetEffect(int32_t bus, int32_t slot, int32_t effect);
int32_t VXAL_BusClearEffect(int32_t bus, int32_t slot, int32_t* out_effect);
int32_t VXAL_EffectCreate(int32_t type, const double* params, int32_t* out_effect);
int32_t VXAL_EffectFree(int32_t effect);
int32_t VXAL_EffectSetParam(int32_t effect, int32_t parameter, double value);
int32_t VXAL_EQEffectSetBand(int32_t eq, int32_t band, int32_t band_effect);
int32_t VXAL_BusGetEmitterCount(int32_t bus, int32_t* out_count);
int32_t VXAL_DeviceGetSampleRate(int32_t* out_rate);

// Per-output-channel gains G[0..8] and the Doppler pitch factor G[9] of a source for a block.
void SpatialiseSource(const ALsource& source, const ALCcontext& context, const ALCdevice_struct& device, float gain,
                      float* gains, bool pan);
// Sets the device's channel count from its format, builds its panning table and channel map.
void InitialisePanning(ALCdevice_struct& device);

}  // namespace vxal

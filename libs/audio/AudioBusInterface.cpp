// The interface operations over buses, their emitters and effects: each calls one engine entry
// point (or makes a struct), checks its result and gives its default with audio disabled.
#include <vector>

#include "audio/AudioBusStruct.h"
#include "audio/AudioEffectStruct.h"
#include "audio/AudioInterface.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Emitters.h"

namespace tw {

// Null while audio is disabled, so callers must handle a missing struct.
AudioBusStruct* AudioBusCreate() { return AudioIsDisabled() ? nullptr : NewAudioBusStruct(); }

AudioBusStruct* AudioEmitterGetBus(int32_t emitter) {
    if (AudioIsDisabled()) return nullptr;
    int32_t bus = -1;
    // The handle is only looked up if the engine call succeeded; otherwise bus may still hold its
    // initial -1.
    if (AudioCheckError(vxal::VXAL_EmitterGetBus(emitter, &bus)) != 0) return nullptr;
    return AudioBusStruct_LookUp(bus);
}

// The bus must not be null when audio is enabled, because its handle is read without a check. The
// same holds for the other functions here that take a bus.
void AudioEmitterSetBus(int32_t emitter, AudioBusStruct* bus) {
    if (AudioIsDisabled()) return;
    AudioCheckError(vxal::VXAL_EmitterSetBus(emitter, bus->handle));
}

std::vector<int32_t> AudioBusGetEmitters(AudioBusStruct* bus) {
    std::vector<int32_t> emitters;
    if (AudioIsDisabled()) return emitters;
    int32_t count = 0;
    // Stops on an error or an empty bus, so the second engine call always gets a buffer with at
    // least one slot.
    if (AudioCheckError(vxal::VXAL_BusGetEmitterCount(bus->handle, &count)) != 0 || count <= 0) return emitters;
    emitters.resize(static_cast<size_t>(count));
    // The engine call is given no length, so the vector must already have count slots. On failure
    // it is emptied, so that the zeros from resize aren't returned as emitter ids.
    if (AudioCheckError(vxal::VXAL_BusGetEmitters(bus->handle, emitters.data())) != 0) emitters.clear();
    return emitters;
}

void AudioBusClearEmitters(AudioBusStruct* bus) {
    if (AudioIsDisabled()) return;
    AudioCheckError(vxal::VXAL_BusClearEmitters(bus->handle));
}

// A result of 0 can be the real value, but also means disabled audio or a failed call.
double AudioBusGetParam(AudioBusStruct* bus, int32_t parameter) {
    if (AudioIsDisabled()) return 0;
    double value = 0;
    if (AudioCheckError(vxal::VXAL_BusGetParam(bus->handle, parameter, &value)) != 0) return 0;
    return value;
}

void AudioBusSetParam(AudioBusStruct* bus, int32_t parameter, double value) {
    if (AudioIsDisabled()) return;
    AudioCheckError(vxal::VXAL_BusSetParam(bus->handle, parameter, value));
}

AudioEffectStruct* AudioEffectCreate(int32_t type, VXObjectBase* params) {
    return AudioIsDisabled() ? nullptr : NewAudioEffectStruct(type, params);
}

}  // namespace tw

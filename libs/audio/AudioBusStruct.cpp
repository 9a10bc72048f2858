#include "audio/AudioBusStruct.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "audio/AudioEffectStruct.h"
#include "audio/AudioInterface.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Vxal.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"

namespace tw {

namespace {

constexpr int32_t kNoIndex = INT32_MIN;

AudioBusStruct* gMainBus = nullptr;  // rooted while set

// The live bus structs by handle. The map does not keep them alive: a struct leaves it when it is
// destroyed, and the collector keeps those whose bus an emitter still feeds (MarkFedBuses).
std::unordered_map<int32_t, AudioBusStruct*>& BusMap() {
    static auto* map = new std::unordered_map<int32_t, AudioBusStruct*>(8);
    return *map;
}

// An emitter routed to a bus makes the bus reachable through audio_emitter_get_bus, and its sound
// goes through the bus's effects: such a bus stays while the emitter is on it.
void MarkFedBuses() {
    for (const auto& [handle, bus] : BusMap()) {
        int32_t count = 0;
        if (vxal::VXAL_BusGetEmitterCount(handle, &count) == 0 && count > 0) GCMarkRootValue(BoxLeaf(bus));
    }
}

void EnsureScanner() {
    static const bool kScannerAdded = (GCAddRootScanner(MarkFedBuses), true);
    (void)kScannerAdded;
}

[[noreturn]] void RaiseBadIndex(int32_t index) {
    RaiseErrorF("Invalid index %d for array of size %d.", index, AudioBusStruct::kSlotCount);
}

twval EffectValue(AudioEffectStruct* effect) { return effect ? BoxObject(effect->GetWrapper()) : kUndefined; }

}  // namespace

const EffectParamInfo AudioBusStruct::kParamTable[kParamCount] = {
    {"bypass", 0, 1, 0, true},
    {"gain", 0, DBL_MAX, 1.0, false},
};

AudioBusStruct::AudioBusStruct(int32_t h)
    : handle(h), params{kParamTable[0].defaultValue, kParamTable[1].defaultValue} {}

AudioBusStruct::~AudioBusStruct() { AudioBusFree(this); }

VXObjectBase* AudioBusStruct::CreateWrapper() {
    VXObjectBase* object = OwnedData::CreateWrapper();
    if (VXObjectBase* prototype = AudioBusStructPrototype()) object->SetPrototypeRaw(BoxObject(prototype));
    return object;
}

void AudioBusStruct::TraceChildren() {
    for (AudioEffectStruct* effect : effects)
        if (effect) GCMarkObject(effect);
}

AudioEffectStruct* AudioBusStruct::GetEffect(int32_t slot) const {
    return static_cast<uint32_t>(slot) < kSlotCount ? effects[slot] : nullptr;
}

void AudioBusStruct::SetEffect(int32_t slot, AudioEffectStruct* effect) {
    if (static_cast<uint32_t>(slot) >= kSlotCount) return;
    int32_t old = -1;
    if (AudioCheckError(vxal::VXAL_BusClearEffect(handle, slot, &old)) == 0 && effects[slot])
        effects[slot]->ReleaseInstance(old);
    if (!effect) {
        effects[slot] = nullptr;
        return;
    }
    GCWriteBarrier(this, effect);
    effects[slot] = effect;
    vxal::VXAL_BusSetEffect(handle, slot, effect->CreateInstance());
}

void AudioBusStruct::SetParam(int32_t index, double value) {
    if (index < 0 || index >= kParamCount) return;
    const EffectParamInfo& row = kParamTable[index];
    value = std::isnan(value) ? 0.0 : std::max(std::min(value, row.maximum), 0.0);
    if (row.integer) value = std::floor(value);
    params[static_cast<size_t>(index)] = value;
    AudioBusSetParam(this, index, value);
}

bool AudioBusStruct::GetBypass(const twval& self) { return AudioBusGetParam(ExpectAudioBusStruct(self), 0) != 0; }

void AudioBusStruct::SetBypass(const twval& self, bool bypass) {
    ExpectAudioBusStruct(self)->SetParam(0, bypass ? 1 : 0);
}

double AudioBusStruct::GetGain(const twval& self) { return AudioBusGetParam(ExpectAudioBusStruct(self), 1); }

void AudioBusStruct::SetGain(const twval& self, double gain) { ExpectAudioBusStruct(self)->SetParam(1, gain); }

twval AudioBusStruct::GetEffects(const twval& self, int32_t argc, const twval* argv) {
    AudioBusStruct* bus = ExpectAudioBusStruct(self);
    const int32_t index = argc >= 1 ? ArgToInt32(argv[0]) : kNoIndex;
    if (index != kNoIndex) {
        if (static_cast<uint32_t>(index) >= kSlotCount) RaiseBadIndex(index);
        return EffectValue(bus->effects[index]);
    }
    VXArray* array = VXArray::Create(kSlotCount);
    for (int32_t i = 0; i < kSlotCount; ++i) array->SetElement(static_cast<uint64_t>(i), EffectValue(bus->effects[i]));
    return BoxObject(array->GetWrapper());
}

void AudioBusStruct::SetEffects(const twval& self, int32_t argc, const twval* argv) {
    AudioBusStruct* bus = ExpectAudioBusStruct(self);
    const int32_t index = argc >= 1 ? ArgToInt32(argv[0]) : kNoIndex;
    if (index == kNoIndex) RaiseErrorF("Cannot overwrite Struct.AudioBus.effects - access elements by index.");
    if (static_cast<uint32_t>(index) >= kSlotCount) RaiseBadIndex(index);
    const twval value = argc >= 2 ? argv[1] : kUndefined;
    if (AudioEffectStruct* effect = AsAudioEffectStruct(value)) {
        bus->SetEffect(index, effect);
        return;
    }
    if (value != kUndefined)
        RaiseErrorF("Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");
    int32_t old = -1;
    if (AudioCheckError(vxal::VXAL_BusClearEffect(bus->handle, index, &old)) == 0 && bus->effects[index])
        bus->effects[index]->ReleaseInstance(old);
    bus->effects[index] = nullptr;
}

AudioBusStruct* NewAudioBusStruct() {
    int32_t handle = -1;
    if (AudioCheckError(vxal::VXAL_BusCreate(&handle)) != 0) return nullptr;
    EnsureScanner();
    auto* bus = new AudioBusStruct(handle);
    // A struct still mapped under a reused handle stops standing for the bus.
    BusMap()[handle] = bus;
    return bus;
}

void CreateMainAudioBusStruct() {
    auto* bus = new AudioBusStruct(0);
    GCAddRoot(bus);
    ReleaseMainAudioBusStruct();
    gMainBus = bus;
}

AudioBusStruct* GetMainAudioBusStruct() { return gMainBus; }

void ReleaseMainAudioBusStruct() {
    if (!gMainBus) return;
    GCReleaseRoot(gMainBus);
    gMainBus = nullptr;
}

AudioBusStruct* AudioBusStruct_LookUp(int32_t handle) {
    if (gMainBus && gMainBus->handle == handle) return gMainBus;
    auto it = BusMap().find(handle);
    return it == BusMap().end() ? nullptr : it->second;
}

void AudioBusStruct_Forget(int32_t handle) { BusMap().erase(handle); }

void AudioBusFree(AudioBusStruct* bus) {
    auto it = BusMap().find(bus->handle);
    if (it != BusMap().end() && it->second == bus) BusMap().erase(it);
    if (AudioIsDisabled() || bus->handle == 0 || !vxal::GetMixer()) return;
    // The effect structs in the slots may die in the same collection, so the instances are freed
    // through the mixer alone; a surviving struct's stale handle names nothing from then on.
    for (int32_t slot = 0; slot < AudioBusStruct::kSlotCount; ++slot) {
        int32_t old = -1;
        if (bus->effects[slot] && vxal::VXAL_BusClearEffect(bus->handle, slot, &old) == 0) vxal::VXAL_EffectFree(old);
        bus->effects[slot] = nullptr;
    }
    // Runs inside a collection, where nothing may raise: a bus the engine no longer knows (it was
    // restarted since) is simply gone.
    const int32_t result = vxal::VXAL_BusFree(bus->handle);
    if (result != vxal::kVxalNoSuchObject) AudioCheckError(result);
}

std::vector<double>* EmbeddedFieldAddress(AudioBusStruct* bus) { return &bus->params; }

AudioBusStruct* AsAudioBusStruct(const twval& value) { return ValueAs<AudioBusStruct>(value); }

AudioBusStruct* ExpectAudioBusStruct(const twval& value) {
    AudioBusStruct* bus = AsAudioBusStruct(value);
    if (!bus) RaiseScriptError(kTypeError, "type error");
    return bus;
}

}  // namespace tw

/*
 * Keeps a table of heap-allocated emitters, addressed by index, and a single listener at index 0.
 * Calls look the emitter up with FindEmitter and store the new value in the record. Falloff, gain,
 * pitch and listener mask are also pushed at once to the sources of live voices, while position
 * and velocity wait for the tick, when EmittersUpdateVoices copies them to the sources. Bus
 * changes go through RouteTo, which needs a mixer. Listener vectors likewise wait for
 * AudioListener::Update, but the listener gain reaches the context immediately.
 */
#include "audio/vxal/Emitters.h"

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Voices.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

// Owns its records. Freed emitters stay here as inactive entries, so an entry is never null and
// the other indices do not shift; only EmittersShutdown removes them.
std::vector<AudioEmitter*> g_emitters;
AudioListener* g_listener = nullptr;
// Copied into an emitter when it is created, so a later change leaves existing emitters as they
// are.
int32_t g_listener_mask = 1;

int32_t EmitterMissing() { return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio emitter\n"); }
int32_t MixerMissing() { return VxalFail(kVxalNotInitialised, "Audio mixer has not been initialised\n"); }
int32_t BusMissing() { return VxalFail(kVxalNoSuchObject, "Handle did not map to an existing audio bus\n"); }

// The listener rule: none yet gives 2, any index but 0 gives 5.
int32_t CheckListener(int32_t listener) {
    if (!g_listener) return VxalFail(kVxalNotInitialised, "Audio listener has not been initialised\n");
    if (listener != 0) return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio listener\n");
    return kVxalOk;
}

// Written so that NaN lands on 0 too.
float NotNegative(double value) { return value > 0 ? float(value) : 0.0f; }

// The voices of an emitter whose source hears changes at once: active, not stopping, on a source.
template <typename Action>
void ForEachLiveVoice(AudioEmitter* emitter, Action action) {
    for (Noise* voice : emitter->voices) {
        // A null entry is a slot emptied by EmitterForgetVoice, and a nonzero stop_countdown marks
        // a voice already on its way out, which keeps its current settings.
        if (!voice || !voice->active || voice->stop_countdown != 0) continue;
        int32_t source = VoiceSourceId(voice);
        if (source != 0) action(voice, source);
    }
}

// Points the emitter, and the sources of the voices it lists, at a bus.
void RouteTo(AudioEmitter* emitter, AudioBus* bus) {
    // Wider than ForEachLiveVoice: an inactive or stopping voice that still has a source is moved
    // too, so its sound does not stay behind on the old bus.
    std::vector<int32_t> sources;
    for (Noise* voice : emitter->voices) {
        if (voice && VoiceSourceId(voice) != 0) sources.push_back(VoiceSourceId(voice));
    }
    // GetMixer() is used without a test, so callers must have made sure that a mixer exists.
    GetMixer()->RouteEmitter(emitter, bus, sources.data(), int32_t(sources.size()));
}

// Does nothing while there is no mixer, so an emitter created then has no bus and
// VXAL_EmitterGetBus fails for it until it is routed.
void RouteToMainBus(AudioEmitter* emitter) {
    if (AudioMixer* mixer = GetMixer()) RouteTo(emitter, &mixer->main_bus);
}

// Besides restoring the default values this empties the voice list and sets active to 1, which is
// what brings a reused record back to life.
void ResetEmitter(AudioEmitter* emitter) {
    *emitter = AudioEmitter{};
    emitter->listener_mask = g_listener_mask;
}

void SetVector(float* target, double x, double y, double z) {
    target[0] = float(x);
    target[1] = float(y);
    target[2] = float(z);
}

void CopyVector(float* out, const float* source) {
    out[0] = source[0];
    out[1] = source[1];
    out[2] = source[2];
}

}  // namespace

std::vector<AudioEmitter*>& EmitterTable() { return g_emitters; }

AudioEmitter* FindEmitter(int32_t index) {
    if (index == -1) return nullptr;
    // The unsigned cast catches the remaining negative indices with the same test: -2 becomes
    // 4294967294, which is past the end of the table.
    if (uint32_t(index) >= g_emitters.size()) {
        VxalLog(kVxalLogWarning, "Warning: Invalid audio emitter index (%d)\n", index);
        return nullptr;
    }
    AudioEmitter* emitter = g_emitters[size_t(index)];
    return emitter->active ? emitter : nullptr;
}

AudioListener* GetListener() { return g_listener; }

void ListenerCreate() {
    // An existing listener is kept with its settings, so a repeated call neither leaks it nor
    // resets it.
    if (!g_listener) g_listener = new AudioListener;
}

void ListenerDestroy() {
    delete g_listener;
    // The null is what makes CheckListener report "not initialised" afterwards instead of letting
    // calls reach freed memory.
    g_listener = nullptr;
}

int32_t GlobalListenerMask() { return g_listener_mask; }

// Runs on each tick whether or not changed is set. The four vectors are copied under one hold of
// the context lock, so code that takes the same lock cannot see a new position with an old
// orientation. Without a context the values stay in the listener, and changed is cleared all the
// same.
void AudioListener::Update() {
    ALCcontext* context = vxalGetContext();
    if (context) {
        VxalLock hold(context->lock);
        CopyVector(context->listener_position, position);
        CopyVector(context->listener_velocity, velocity);
        CopyVector(context->listener_at, look_at);
        CopyVector(context->listener_up, up);
    }
    changed = 0;
}

// Takes the value as given; VXAL_ListenerSetGain has already turned negatives and NaN into 0. With
// no context the gain is only remembered here, and Update does not copy it later.
void AudioListener::SetGain(float value) {
    gain = value;
    if (ALCcontext* context = vxalGetContext()) {
        VxalLock hold(context->lock);
        context->listener_gain = value;
    }
    VXAL_CHECK("Setting listener gain");
}

// Must run while the mixer still exists, as VXAL_Shutdown arranges by destroying the mixer
// afterwards; otherwise the buses could not be told which emitters are gone.
void EmittersShutdown() {
    AudioMixer* mixer = GetMixer();
    for (AudioEmitter* emitter : g_emitters) {
        // The mixer must not keep the address of a freed emitter.
        if (mixer) {
            VxalLock hold(mixer->lock);
            // EmitterBus looks up the emitter's bus, so the bus list has to be cleaned before the
            // emitter's entry in emitter_buses is erased on the next line.
            if (AudioBus* bus = mixer->EmitterBus(emitter)) std::erase(bus->emitters, static_cast<const void*>(emitter));
            mixer->emitter_buses.erase(emitter);
        }
        delete emitter;
    }
    g_emitters.clear();
}

void EmittersResetForTests() {
    EmittersShutdown();
    // EmittersShutdown leaves the global mask alone, so a mask set by one test would otherwise
    // carry over into emitters made by the next.
    g_listener_mask = 1;
}

// Copies straight into the source records under the context lock. Unlike ForEachLiveVoice it does
// not skip stopping voices, so a sound that is ending still follows its emitter.
void EmittersUpdateVoices() {
    ALCcontext* context = vxalGetContext();
    if (!context) return;
    for (AudioEmitter* emitter : g_emitters) {
        if (!emitter->active) continue;
        for (Noise* voice : emitter->voices) {
            if (!voice) continue;
            int32_t source_id = VoiceSourceId(voice);
            {
                VxalLock hold(context->lock);
                // The source is looked up again for the velocity below, because the lock is
                // released in between and a pointer found earlier may no longer be valid.
                if (ALsource* source = FindSource(context, source_id)) {
                    CopyVector(source->position, emitter->position);
                } else {
                    // An id without a source is recorded as an AL error, which the check after the
                    // block then picks up, and the walk goes on with the next voice.
                    vxalSetError(context, AL_INVALID_NAME);
                }
            }
            VXAL_CHECK("Setting source position");
            {
                VxalLock hold(context->lock);
                if (ALsource* source = FindSource(context, source_id)) {
                    CopyVector(source->velocity, emitter->velocity);
                } else {
                    vxalSetError(context, AL_INVALID_NAME);
                }
            }
            VXAL_CHECK("Setting source velocity");
        }
    }
}

// The slot is set to null rather than erased, so the list keeps its length and a loop over it
// stays valid. The whole list is searched, which also clears a voice listed twice.
void EmitterForgetVoice(AudioEmitter* emitter, const Noise* voice) {
    if (!emitter) return;
    for (Noise*& slot : emitter->voices) {
        if (slot == voice) slot = nullptr;
    }
}

void EmittersForgetVoices() {
    for (AudioEmitter* emitter : g_emitters) {
        for (Noise*& slot : emitter->voices) slot = nullptr;
    }
}

// Reuses the lowest inactive entry before growing the table. With emitters 0, 1 and 2, freeing 1
// makes the next call return 1, and the call after that returns 3. An old index can therefore come
// to mean a new emitter.
int32_t VXAL_EmitterCreate(int32_t* out_index) {
    if (!out_index) return VxalNullArgument();
    for (size_t i = 0; i < g_emitters.size(); ++i) {
        AudioEmitter* emitter = g_emitters[i];
        if (emitter->active) continue;
        ResetEmitter(emitter);
        // ResetEmitter has just emptied the voice list, so only the emitter itself is routed here
        // and no sources are moved.
        RouteToMainBus(emitter);
        *out_index = int32_t(i);
        return kVxalOk;
    }
    auto* emitter = new AudioEmitter;
    ResetEmitter(emitter);
    RouteToMainBus(emitter);
    g_emitters.push_back(emitter);
    *out_index = int32_t(g_emitters.size() - 1);
    return kVxalOk;
}

// The record is not deleted, only marked inactive; its old values remain until VXAL_EmitterCreate
// resets it.
int32_t VXAL_EmitterFree(int32_t index) {
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    // Instance ids are gathered first so that the walk over the voice list is finished before
    // VXAL_AudioStop starts changing voices.
    std::vector<int32_t> instances;
    ForEachLiveVoice(emitter, [&](Noise* voice, int32_t) { instances.push_back(voice->instance_id); });
    for (int32_t instance : instances) VXAL_AudioStop(instance);
    // Going back to the main bus means an inactive emitter does not linger on another bus. Voices
    // left out of the stop above move along with it if they have a source.
    RouteToMainBus(emitter);
    emitter->active = 0;
    return kVxalOk;
}

// A bad index is an answer here, not a failure: the result is 0 with kVxalOk, though FindEmitter
// still logs its warning for an index past the end.
int32_t VXAL_EmitterExists(int32_t index, uint8_t* out) {
    if (!out) return VxalNullArgument();
    *out = FindEmitter(index) ? 1 : 0;
    return kVxalOk;
}

// Only the record changes; playing voices move at the next EmittersUpdateVoices, so several calls
// within one frame take effect as the last one.
int32_t VXAL_EmitterSetPosition(int32_t index, double x, double y, double z) {
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    SetVector(emitter->position, x, y, z);
    return kVxalOk;
}

int32_t VXAL_EmitterGetPosition(int32_t index, float* out_xyz) {
    if (!out_xyz) return VxalNullArgument();
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    CopyVector(out_xyz, emitter->position);
    return kVxalOk;
}

int32_t VXAL_EmitterSetVelocity(int32_t index, double x, double y, double z) {
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    SetVector(emitter->velocity, x, y, z);
    return kVxalOk;
}

int32_t VXAL_EmitterGetVelocity(int32_t index, float* out_xyz) {
    if (!out_xyz) return VxalNullArgument();
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    CopyVector(out_xyz, emitter->velocity);
    return kVxalOk;
}

// The three values are narrowed to float and kept without clamping, unlike gain and pitch, which
// pass through NotNegative.
int32_t VXAL_EmitterSetFalloff(int32_t index, double reference, double max, double factor) {
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    emitter->falloff_reference = float(reference);
    emitter->falloff_max = float(max);
    emitter->falloff_factor = float(factor);
    ForEachLiveVoice(emitter, [&](Noise*, int32_t source) {
        vxalSourcef(source, AL_REFERENCE_DISTANCE, emitter->falloff_reference);
        VXAL_CHECK("Setting source reference distance");
        vxalSourcef(source, AL_MAX_DISTANCE, emitter->falloff_max);
        VXAL_CHECK("Setting source max distance");
        vxalSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloff_factor);
        VXAL_CHECK("Setting source rolloff factor");
    });
    return kVxalOk;
}

// Stored gain is never negative: -0.5 and NaN both become 0. The sources receive
// EffectiveGain(voice), not the emitter's gain itself.
int32_t VXAL_EmitterSetGain(int32_t index, double gain) {
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    emitter->gain = NotNegative(gain);
    ForEachLiveVoice(emitter, [](Noise* voice, int32_t source) {
        vxalSourcef(source, AL_GAIN, EffectiveGain(voice));
        VXAL_CHECK("Setting source gain");
    });
    return kVxalOk;
}

int32_t VXAL_EmitterGetGain(int32_t index, float* out) {
    if (!out) return VxalNullArgument();
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    *out = emitter->gain;
    return kVxalOk;
}

int32_t VXAL_EmitterSetPitch(int32_t index, double pitch) {
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    emitter->pitch = NotNegative(pitch);
    ForEachLiveVoice(emitter, [](Noise* voice, int32_t source) {
        vxalSourcef(source, AL_PITCH, EffectivePitch(voice));
        VXAL_CHECK("Setting source pitch");
    });
    return kVxalOk;
}

int32_t VXAL_EmitterGetPitch(int32_t index, float* out) {
    if (!out) return VxalNullArgument();
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    *out = emitter->pitch;
    return kVxalOk;
}

int32_t VXAL_EmitterSetListenerMask(int32_t index, int32_t mask) {
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    emitter->listener_mask = mask;
    ForEachLiveVoice(emitter, [mask](Noise* voice, int32_t source) {
        // The voice keeps its own copy of the mask, which has to change together with the source's
        // or the two would disagree.
        voice->listener_mask = mask;
        vxalSourceListenerMask(source, mask);
        VXAL_CHECK("Setting source listener mask");
    });
    return kVxalOk;
}

int32_t VXAL_EmitterGetListenerMask(int32_t index, int32_t* out) {
    if (!out) return VxalNullArgument();
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    *out = emitter->listener_mask;
    return kVxalOk;
}

// Checks mixer, bus and emitter in that order, so with both a bad bus and a bad emitter the caller
// is told about the bus.
int32_t VXAL_EmitterSetBus(int32_t index, int32_t bus_id) {
    AudioMixer* mixer = GetMixer();
    if (!mixer) return MixerMissing();
    AudioBus* bus = mixer->FindBus(bus_id);
    if (!bus) return BusMissing();
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    RouteTo(emitter, bus);
    return kVxalOk;
}

int32_t VXAL_EmitterGetBus(int32_t index, int32_t* out_bus) {
    if (!out_bus) return VxalNullArgument();
    AudioEmitter* emitter = FindEmitter(index);
    if (!emitter) return EmitterMissing();
    AudioMixer* mixer = GetMixer();
    // A missing mixer is treated like an emitter without a bus, so both cases return the "no such
    // bus" result.
    AudioBus* bus = mixer ? mixer->EmitterBus(emitter) : nullptr;
    if (!bus) return BusMissing();
    *out_bus = bus->id;
    return kVxalOk;
}

// Writes neither a count nor an end marker, so the caller must know how many active emitters are
// on the bus and provide room for them.
int32_t VXAL_BusGetEmitters(int32_t bus_id, int32_t* out) {
    if (!out) return VxalNullArgument();
    AudioMixer* mixer = GetMixer();
    if (!mixer) return MixerMissing();
    AudioBus* bus = mixer->FindBus(bus_id);
    if (!bus) return BusMissing();
    for (size_t i = 0; i < g_emitters.size(); ++i) {
        if (g_emitters[i]->active && mixer->EmitterBus(g_emitters[i]) == bus) *out++ = int32_t(i);
    }
    return kVxalOk;
}

int32_t VXAL_BusClearEmitters(int32_t bus_id) {
    AudioMixer* mixer = GetMixer();
    if (!mixer) return MixerMissing();
    AudioBus* bus = mixer->FindBus(bus_id);
    if (!bus) return BusMissing();
    // The main bus is where cleared emitters are sent, so clearing it would have nowhere to move
    // them.
    if (bus == &mixer->main_bus) {
        return VxalFail(kVxalWrongState, "Cannot clear emitters on the main audio bus\n");
    }
    // Walks the emitter table rather than the bus's own list, since RouteTo moves emitters between
    // buses during the loop.
    for (AudioEmitter* emitter : g_emitters) {
        if (emitter->active && mixer->EmitterBus(emitter) == bus) RouteTo(emitter, &mixer->main_bus);
    }
    return kVxalOk;
}

int32_t VXAL_ListenerSetPosition(int32_t listener, double x, double y, double z) {
    // This form, used by the listener calls below as well, relies on kVxalOk being 0: any other
    // result is returned at once.
    if (int32_t result = CheckListener(listener)) return result;
    SetVector(g_listener->position, x, y, z);
    g_listener->changed = 1;
    return kVxalOk;
}

int32_t VXAL_ListenerSetVelocity(int32_t listener, double x, double y, double z) {
    if (int32_t result = CheckListener(listener)) return result;
    SetVector(g_listener->velocity, x, y, z);
    g_listener->changed = 1;
    return kVxalOk;
}

int32_t VXAL_ListenerSetOrientation(int32_t listener, double at_x, double at_y, double at_z, double up_x, double up_y,
                                    double up_z) {
    if (int32_t result = CheckListener(listener)) return result;
    SetVector(g_listener->look_at, at_x, at_y, at_z);
    SetVector(g_listener->up, up_x, up_y, up_z);
    g_listener->changed = 1;
    return kVxalOk;
}

// Fills 12 floats: position at 0 to 2, velocity at 3 to 5, look-at at 6 to 8 and up at 9 to 11.
// These are the stored values, which the context may not have received yet.
int32_t VXAL_ListenerGetData(int32_t listener, float* out_12) {
    if (!out_12) return VxalNullArgument();
    if (int32_t result = CheckListener(listener)) return result;
    CopyVector(out_12, g_listener->position);
    CopyVector(out_12 + 3, g_listener->velocity);
    CopyVector(out_12 + 6, g_listener->look_at);
    CopyVector(out_12 + 9, g_listener->up);
    return kVxalOk;
}

int32_t VXAL_ListenerSetGain(int32_t listener, float gain) {
    if (int32_t result = CheckListener(listener)) return result;
    g_listener->SetGain(NotNegative(gain));
    g_listener->changed = 1;
    return kVxalOk;
}

int32_t VXAL_ListenerGetGain(int32_t listener, float* out) {
    if (!out) return VxalNullArgument();
    if (int32_t result = CheckListener(listener)) return result;
    *out = g_listener->gain;
    return kVxalOk;
}

int32_t VXAL_ListenerGetMask(int32_t* out) {
    if (!out) return VxalNullArgument();
    *out = g_listener_mask;
    return kVxalOk;
}

int32_t VXAL_ListenerSetMask(int32_t mask) {
    g_listener_mask = mask;
    return kVxalOk;
}

// Answers from constants without CheckListener, so it works even before the listener has been
// created. The name is a string literal and must not be freed.
int32_t VXAL_ListenerGetInfo(int32_t listener, ListenerInfo* out) {
    if (!out) return VxalNullArgument();
    if (listener != 0) return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio listener\n");
    out->name = "default";
    out->mask = 1;
    out->index = 0;
    return kVxalOk;
}

int32_t VXAL_ListenerGetCount(int32_t* out) {
    if (!out) return VxalNullArgument();
    *out = 1;
    return kVxalOk;
}

}  // namespace vxal

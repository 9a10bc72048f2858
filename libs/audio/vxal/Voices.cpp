/*
 * Keeps the table of playback voices and carries a sound from a play request to its release. A
 * play is checked, given a voice (its own, a free one, a taken one or a new one), set up on the
 * device source and started; short sounds run from a device buffer, streamed and compressed ones
 * through a decoder channel with the same index. Ends come back on two lists that other threads
 * may fill: source ids for the ended tracker and voice records for pending release. The tick-side
 * functions turn these into game events and inactive voices, advance soft stops and refresh source
 * gains. Voice records are reused and get a new instance id per playback, so a late report about
 * an earlier playback can be told apart.
 */
#include "audio/vxal/Voices.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AssetLinks.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/BufferSounds.h"
#include "audio/vxal/Emitters.h"
#include "audio/vxal/Engine.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

// A voice's position here equals its source_index. Records are reused in place and leave the table
// only in FreeAllVoices.
std::vector<Noise*> g_voices;
int32_t g_next_instance = kFirstInstanceId;

// Which playbacks each source has had, oldest first, and which of them have ended or been stopped
// since the last tick. The mix pass adds from the device thread, hence the lock.
struct TrackedPlay {
    // The id the caller got from the play; it lets an event find its voice again, or find none
    // once that voice has moved on.
    int32_t instance_id;
    int32_t asset_id;
    uint8_t was_stopped;
};
struct SoundEndedTracker {
    // Guards plays and pending against the device thread; made in TrackerCreate and given back in
    // TrackerDestroy.
    void* mutex = nullptr;
    std::map<int32_t, std::deque<TrackedPlay>> plays;  // by device source id
    std::deque<int32_t> pending;                       // sources whose oldest open play has ended
    std::deque<SoundEndedEvent> events;
};
// Null while no tracker exists; the functions that use it load the pointer once and do nothing on
// null.
std::atomic<SoundEndedTracker*> g_tracker{nullptr};

// Voices whose decoder channel closed, with the playback that closed; decoder threads add, the
// tick releases.
struct PendingRelease {
    Noise* voice;
    // Copied when the channel closed, because the voice may carry another playback by the time the
    // tick reads the entry.
    int32_t instance_id;
};
std::mutex g_pending_release_mutex;
std::vector<PendingRelease> g_pending_release;

// Half-open range: 200000 and 299999 are queue ids, 300000 is not.
bool VoiceIsQueueId(int32_t id) { return id >= 200000 && id < 300000; }
bool VoicePlaysThroughChannel(const SoundAsset* asset) { return asset && (asset->streamed || asset->compressed); }
// max(x, 0) that also turns NaN into 0.
double VoiceNotBelowZero(double x) { return x > 0 ? x : 0; }

bool VoiceHasSource(const Noise* voice) { return VoiceSourceId(voice) != 0; }
// A soft stop is under way from the moment the countdown becomes 1 until it returns to 0.
bool VoiceStopping(const Noise* voice) { return voice->stop_countdown != 0; }

// Whole frames of a time on a buffer, kept within int32 (NaN gives 0).
int32_t VoiceFramesOf(double seconds, int32_t frequency) {
    double frames = seconds * frequency;
    // Written as a negated test so that NaN lands here along with zero and negative times. The
    // upper bound is tested before the cast, since converting a double outside int32 is undefined.
    // Example: 0.5 s at 44100 gives 22050 frames; a fraction of a frame is dropped.
    if (!(frames > 0)) return 0;
    return frames >= 2147483647.0 ? 2147483647 : int32_t(frames);
}

// The loop points of a device buffer, from seconds, on the source's current buffer.
void VoiceWriteLoopStart(int32_t source_id, double seconds) {
    ALCcontext* context = vxalGetContext();
    if (!context) return;
    VxalLock lock(context->lock);
    ALsource* source = FindSource(context, source_id);
    ALbuffer* buffer = source ? source->current_buffer : nullptr;
    if (!buffer) return;
    // A loop_end of 0 means the end of the buffer. The start is held at least one frame before the
    // end, so the loop is not empty: with loop_end 0 and 1000 frames, a start asked for at frame
    // 96000 becomes 999.
    int32_t end = buffer->loop_end != 0 ? buffer->loop_end : buffer->frame_count;
    int32_t last = end < 2 ? 0 : end - 1;
    buffer->loop_start = std::min(last, VoiceFramesOf(seconds, buffer->frequency));
}

void VoiceWriteLoopEnd(int32_t source_id, double seconds) {
    ALCcontext* context = vxalGetContext();
    if (!context) return;
    VxalLock lock(context->lock);
    ALsource* source = FindSource(context, source_id);
    ALbuffer* buffer = source ? source->current_buffer : nullptr;
    if (!buffer) return;
    int32_t frames = buffer->frame_count;
    int32_t end = VoiceFramesOf(seconds, buffer->frequency);
    // Zero, negative and NaN times all arrive as 0 and select the whole buffer.
    if (end == 0) end = frames;
    // The smallest end allowed is one frame past the start already on the buffer, so the start has
    // to be written first. With 1000 frames and loop_start 400, an end asked for at frame 300
    // becomes 401. The comparison with frames also keeps the + 1 from overflowing.
    int32_t after_start = buffer->loop_start >= frames ? frames : buffer->loop_start + 1;
    buffer->loop_end = std::min(frames, std::max(end, after_start));
}

// Position, velocity and bus are written into the source record under the context lock.
void VoiceSetSourceVectors(int32_t source_id, const float* position, const float* velocity) {
    ALCcontext* context = vxalGetContext();
    if (!context) return;
    VxalLock lock(context->lock);
    if (ALsource* source = FindSource(context, source_id)) {
        for (int i = 0; i < 3; ++i) {
            source->position[i] = position[i];
            source->velocity[i] = velocity[i];
        }
    }
}

void VoiceSetSourceBus(int32_t source_id, AudioEmitter* emitter) {
    ALCcontext* context = vxalGetContext();
    AudioMixer* mixer = GetMixer();
    if (!context) return;
    // Without an emitter or a mixer the bus is null, and writing that null clears the bus an
    // earlier sound left on a reused source.
    AudioBus* bus = emitter && mixer ? mixer->EmitterBus(emitter) : nullptr;
    VxalLock lock(context->lock);
    if (ALsource* source = FindSource(context, source_id)) source->bus = bus;
}

int32_t VoiceSourceState(const Noise* voice) {
    // Starts at 0, so a query that writes nothing reads as neither playing nor paused.
    int32_t state = 0;
    vxalGetSourcei(VoiceSourceId(voice), AL_SOURCE_STATE, &state);
    VXAL_CHECK("Getting source state");
    return state;
}

// How often a source already stands in the pending list: a source may end no more playbacks than
// it has open, so a stop and an end of the same playback before a tick give one event.
bool VoiceMayEndAnother(const SoundEndedTracker& tracker, int32_t source_id) {
    // Reads both lists without locking, so the caller must hold the tracker's mutex.
    auto it = tracker.plays.find(source_id);
    if (it == tracker.plays.end()) return false;
    size_t pending = size_t(std::count(tracker.pending.begin(), tracker.pending.end(), source_id));
    return pending < it->second.size();
}

void VoiceTrackerOnPlay(int32_t source_id, int32_t instance_id, int32_t asset_id) {
    SoundEndedTracker* tracker = g_tracker.load();
    if (!tracker) return;
    VxalLock lock(tracker->mutex);
    tracker->plays[source_id].push_back({instance_id, asset_id, 0});
}

void VoiceTrackerOnStop(int32_t source_id) {
    SoundEndedTracker* tracker = g_tracker.load();
    if (!tracker) return;
    VxalLock lock(tracker->mutex);
    if (!VoiceMayEndAnother(*tracker, source_id)) return;
    // The stop belongs to the newest playback on the source; older ones still listed are those
    // whose end is already pending. Example: 7 has ended and 8 is then stopped, so 8 is marked at
    // the back, and the tick takes 7 from the front as ended and 8 as stopped.
    tracker->plays[source_id].back().was_stopped = 1;
    tracker->pending.push_back(source_id);
}

void VoiceTrackerCollect() {
    SoundEndedTracker* tracker = g_tracker.load();
    if (!tracker) return;
    VxalLock lock(tracker->mutex);
    for (int32_t source_id : tracker->pending) {
        // One pending entry consumes one playback from the front, so a source listed twice reports
        // its two oldest plays in order.
        auto& plays = tracker->plays[source_id];
        if (plays.empty()) continue;
        const TrackedPlay& play = plays.front();
        tracker->events.push_back({play.instance_id, play.asset_id, play.was_stopped});
        plays.pop_front();
    }
    tracker->pending.clear();
}

}  // namespace

std::vector<Noise*>& VoiceTable() { return g_voices; }

int32_t NextInstanceId() { return g_next_instance++; }

// 0 stands for no source, which is what VoiceHasSource tests.
int32_t VoiceSourceId(const Noise* voice) { return voice ? EngineSourceId(voice->source_index) : 0; }

PlayRequest MakePlayRequest(const AudioPlayParams& params) {
    auto finite_or = [](double value, double fallback) { return std::isfinite(value) ? value : fallback; };
    PlayRequest request;
    request.kind = params.kind;
    for (int i = 0; i < 3; ++i) request.position[i] = float(finite_or(params.position[i], 0));
    request.falloff_reference = float(finite_or(params.falloff_reference, 0));
    request.falloff_max = float(finite_or(params.falloff_max, 0));
    request.falloff_factor = float(finite_or(params.falloff_factor, 0));
    // The asset and the emitter are looked up here once and either may be null; VXAL_AudioPlay
    // decides whether that matters for the kind of play.
    request.asset = FindSoundAsset(params.sound);
    request.asset_id = params.sound;
    request.emitter_index = params.emitter;
    request.emitter = FindEmitter(params.emitter);
    // Narrowed to floats; a value that is no number plays as the neutral one.
    request.priority = float(finite_or(params.priority, 0));
    request.gain = float(finite_or(params.gain, 0));
    request.offset = float(finite_or(params.offset, 0));
    request.pitch = float(finite_or(params.pitch, 1));
    request.loop = params.loop;
    request.listener_mask = params.listener_mask;
    return request;
}

int32_t VXAL_AudioPlay(const AudioPlayParams* params, int32_t* out_instance) {
    // Only null arguments are returned as an error. A play that could not be made still returns
    // kVxalOk and leaves -1 in out_instance, so callers must look at the id.
    if (!params || !out_instance) return VxalNullArgument();
    *out_instance = -1;
    PlayRequest request = MakePlayRequest(*params);
    SoundAsset* asset = request.asset;
    if (!asset) {
        VxalLog(kVxalLogError, "Error: No sound found for asset index %d\n", params->sound);
        return kVxalOk;
    }
    // Group id 0 skips this test, so such an asset does not depend on a loaded audio group.
    if (asset->group_id != 0 && !AudioGroupIsPlayable(asset->group_id)) {
        const char* name = nullptr;
        VXAL_AudioGetName(params->sound, &name);
        VxalLog(kVxalLogError, "Error: Audio group for %s (%d) is not loaded\n", name ? name : "", asset->group_id);
        return kVxalOk;
    }
    if (request.kind == 2 && !request.emitter) {
        VxalLog(kVxalLogError, "Error: No emitter found for index %d\n", params->emitter);
        return kVxalOk;
    }
    // Null means that a queue is already playing or that no voice could be taken at this priority;
    // the play is then dropped without an error code.
    Noise* voice = Audio_GetSoundSourceToPlay(request.asset_id, request.priority);
    if (!voice) return kVxalOk;
    SetupVoice(voice, request);
    if (!Audio_StartSoundNoise(asset, voice)) return kVxalOk;
    // Queue voices are kept out of the tracker, so they give no ended events. The stop paths make
    // the same exception and must stay in step with this one.
    if (!VoiceIsQueueId(request.asset_id)) VoiceTrackerOnPlay(VoiceSourceId(voice), voice->instance_id, request.asset_id);
    *out_instance = voice->instance_id;
    return kVxalOk;
}

Noise* Audio_GetSoundSourceToPlay(int32_t asset_id, float priority) {
    SoundAsset* asset = FindSoundAsset(asset_id);
    if (!asset) return nullptr;
    // A play queue looks for the voice that last carried it, because its waiting blocks sit on
    // that voice's source. The first such voice that is not stopping settles the matter: busy
    // refuses the play, idle is returned. If there is none, the queue gets a voice like other
    // sounds.
    if (asset->play_queue) {
        for (Noise* voice : g_voices) {
            if (voice->asset_id != asset_id || VoiceStopping(voice)) continue;
            if (Audio_NoiseIsPlaying(voice)) {
                VxalLog(kVxalLogWarning, "Warning: Can only play one instance of each audio queue.\n");
                return nullptr;
            }
            return voice;
        }
    }
    for (Noise* voice : g_voices) {
        if (!VoiceIsFree(*voice)) continue;
        if (VoiceIsQueueId(voice->asset_id)) {
            // A queue's voice keeps its blocks between plays; it is not free while they wait.
            int32_t queued = 0;
            vxalGetSourcei(VoiceSourceId(voice), AL_BUFFERS_QUEUED, &queued);
            VXAL_CHECK("Getting buffers queued");
            if (queued > 0) continue;
        }
        return voice;
    }
    int32_t count = int32_t(g_voices.size());
    // Voices are taken over only once the table has reached the limit; below it a new record is
    // added.
    if (count >= EngineVoiceLimit()) {
        // The first voice of the lowest priority below the new sound's; a decoder channel's voice
        // only for another sound that needs one.
        bool needs_channel = VoicePlaysThroughChannel(asset);
        // Starting from the new sound's priority with a strict comparison means an equal priority
        // is not displaced. For a new sound of 5 against voices of 3, 1 and 1, best falls to 3 and
        // then 1, and the first voice with 1 is chosen.
        float best = priority;
        Noise* candidate = nullptr;
        for (Noise* voice : g_voices) {
            if (!(voice->priority < best)) continue;
            if (voice->uses_channel && !needs_channel) continue;
            best = voice->priority;
            candidate = voice;
        }
        if (!candidate) return nullptr;
        // For a decoder voice the release comes later, when its channel closes. SetupVoice has
        // given the record a new instance id by then, so ReleasePendingVoices leaves the new
        // playback alone.
        Audio_StopSoundNoise(candidate, true);
        return candidate;
    }
    auto* voice = new Noise;
    // The index of the record about to be appended; it picks both the device source and the
    // decoder channel, so it must match the table position.
    voice->source_index = count;
    voice->listener_mask = GlobalListenerMask();
    g_voices.push_back(voice);
    return voice;
}

void SetupVoice(Noise* voice, const PlayRequest& request) {
    SoundAsset* asset = request.asset;
    voice->stop_countdown = 0;
    // A fresh id cuts the record off from its previous playback: entries still pending under the
    // old id no longer match it.
    voice->instance_id = NextInstanceId();
    voice->asset_id = request.asset_id;
    voice->priority = request.priority;
    GainFaderSet(&voice->gain, request.gain, 0);
    voice->offset = request.offset;
    voice->pitch = request.pitch;
    voice->listener_mask = request.listener_mask;
    voice->emitter = request.kind == 2 ? request.emitter : nullptr;
    // A play queue ignores the loop flag of the request.
    voice->loop = asset && asset->play_queue ? 0 : request.loop;
    voice->loop_start = asset ? asset->loop_start : 0;
    voice->loop_end = asset ? asset->loop_end : 0;
    if (voice->emitter) {
        auto& list = voice->emitter->voices;
        // A slot can be reused when it is null, already holds this voice, or holds a voice that is
        // no longer active; the list grows only when there is no such slot.
        auto slot = std::find_if(list.begin(), list.end(), [voice](Noise* other) {
            return other == nullptr || other == voice || !other->active;
        });
        if (slot != list.end()) {
            *slot = voice;
        } else {
            list.push_back(voice);
        }
    }
    // Comes last because the effective gain and pitch are computed from the fields and the emitter
    // link set above.
    ConfigureSource(voice, request);
}

void ConfigureSource(Noise* voice, const PlayRequest& request) {
    SoundAsset* asset = request.asset;
    int32_t source = VoiceSourceId(voice);
    // The channel supplies the samples and does the looping itself, so the source's own loop flag
    // is turned off and its buffer detached. A play queue outside this case matches neither
    // branch, which leaves its waiting blocks and their source settings alone.
    if (VoicePlaysThroughChannel(asset)) {
        vxalSourcei(source, AL_LOOPING, 0);
        VXAL_CHECK("Setting source loop state");
        vxalSourcei(source, AL_BUFFER, 0);
        VXAL_CHECK("Setting source buffer");
    } else if (!asset || !asset->play_queue) {
        vxalSourcei(source, AL_BUFFER, asset ? asset->device_buffer : 0);
        VXAL_CHECK("Setting source buffer");
        // Exactly -1 means no offset was given and selects the asset's own start position.
        float offset = voice->offset == -1.0f ? (asset ? asset->start_position : 0.0f) : voice->offset;
        vxalSourcef(source, AL_SEC_OFFSET, offset);
        VXAL_CHECK("Setting source offset");
        vxalSourcei(source, AL_LOOPING, request.loop ? 1 : 0);
        VXAL_CHECK("Setting source loop state");
        // The loop points go to the source's current buffer, so they follow the AL_BUFFER call,
        // and the start goes before the end, which is limited by it.
        VoiceWriteLoopStart(source, voice->loop_start);
        VXAL_CHECK("Setting source loop start");
        VoiceWriteLoopEnd(source, voice->loop_end);
        VXAL_CHECK("Setting source loop end");
    }
    vxalSourcef(source, AL_GAIN, EffectiveGain(voice));
    VXAL_CHECK("Setting source gain");
    vxalSourcef(source, AL_PITCH, EffectivePitch(voice));
    VXAL_CHECK("Setting source pitch");
    VoiceSetSourceBus(source, voice->emitter);
    VXAL_CHECK("Setting source bus");
    // The listener mask goes with the play itself (Audio_StartSoundNoise), in one locked step.
    static const float kZero[3] = {0, 0, 0};
    switch (request.kind) {
        // Not positioned: relative to the listener at distance zero, so it does not move or fade
        // with the listener.
        case 0:
            vxalSourcef(source, AL_MAX_DISTANCE, 100000.0f);
            VXAL_CHECK("Setting source max distance");
            vxalSourcei(source, AL_SOURCE_RELATIVE, 1);
            VXAL_CHECK("Setting source relativity");
            VoiceSetSourceVectors(source, kZero, kZero);
            VXAL_CHECK("Setting source position");
            break;
        case 1:
        case 2: {
            // Kind 2 takes its place, speed and falloff from the emitter. Kind 1 takes place and
            // falloff from the request and stands still.
            const AudioEmitter* emitter = request.kind == 2 ? request.emitter : nullptr;
            const float* position = emitter ? emitter->position : request.position;
            const float* velocity = emitter ? emitter->velocity : kZero;
            vxalSourcef(source, AL_MAX_DISTANCE, emitter ? emitter->falloff_max : request.falloff_max);
            VXAL_CHECK("Setting source max distance");
            vxalSourcei(source, AL_SOURCE_RELATIVE, 0);
            VXAL_CHECK("Setting source relativity");
            VoiceSetSourceVectors(source, position, velocity);
            VXAL_CHECK("Setting source position");
            vxalSourcef(source, AL_REFERENCE_DISTANCE,
                        emitter ? emitter->falloff_reference : request.falloff_reference);
            VXAL_CHECK("Setting source reference distance");
            vxalSourcef(source, AL_ROLLOFF_FACTOR, emitter ? emitter->falloff_factor : request.falloff_factor);
            VXAL_CHECK("Setting source rolloff factor");
            // Positioned sounds fade by the falloff model the game chose for the context, so that
            // their falloff values take effect.
            vxalSourcei(source, AL_DISTANCE_MODEL, EngineDistanceModel());
            VXAL_CHECK("Setting source distance model");
            break;
        }
        default: break;
    }
}

bool Audio_StartSoundNoise(SoundAsset* asset, Noise* voice) {
    bool started = false;
    if (asset && asset->play_queue) {
        vxalSourcePlayWithMask(VoiceSourceId(voice), voice->listener_mask);
        VXAL_CHECK("Playing source");
        started = true;
    } else if (VoicePlaysThroughChannel(asset)) {
        // PlaySound reports a failed start with -1. An asset that is no queue, needs no channel
        // and has no positive device buffer falls through all three cases and also counts as not
        // started.
        started = OggAudio().PlaySound(asset, voice, -1) != -1;
    } else if (asset && asset->device_buffer > 0) {
        vxalBufferName(asset->device_buffer, asset->name.c_str());
        VXAL_CHECK("Setting source buffer name");
        vxalSourcePlayWithMask(VoiceSourceId(voice), voice->listener_mask);
        VXAL_CHECK("Playing source");
        started = true;
    }
    if (started) {
        voice->stopped = 0;
        voice->uses_channel = VoicePlaysThroughChannel(asset) ? 1 : 0;
        voice->active = 1;
    } else if (voice->emitter) {
        // Undoes the link SetupVoice made, so the emitter does not keep a voice that never
        // started.
        EmitterForgetVoice(voice->emitter, voice);
        voice->emitter = nullptr;
    }
    return started;
}

void Audio_StopSoundNoise(Noise* voice, bool immediate) {
    // Queue voices pass even when inactive, since their source can still hold blocks.
    if (!voice || (!voice->active && !VoiceIsQueueId(voice->asset_id))) return;
    int32_t source = VoiceSourceId(voice);
    if (immediate) {
        // A soft stop reported itself when it began, so the hard stop that completes it must not
        // report the same playback again.
        if (!VoiceIsQueueId(voice->asset_id) && !VoiceStopping(voice)) VoiceTrackerOnStop(source);
        voice->stopped = 1;
        SoundAsset* asset = FindSoundAsset(voice->asset_id);
        if (!asset) return;
        if (VoicePlaysThroughChannel(asset)) {
            OggAudio().StopSound(voice->source_index);  // released when the channel reports its end
            return;
        }
        vxalSourceStop(source);
        VXAL_CHECK("Stopping source");
        Audio_SetNoiseInactive(voice);
        return;
    }
    if (VoiceStopping(voice)) return;
    // Begins the soft stop: the source is silenced at once and TickVoices makes the hard stop on
    // its second pass from here. The low-level order matters: the fader is set to 0 first, because
    // EffectiveGain reads it for the source gain below.
    voice->stop_countdown = 1;
    GainFaderSet(&voice->gain, 0, 0);
    voice->priority = kSoftStopPriority;
    vxalSourcef(source, AL_GAIN, EffectiveGain(voice));
    VXAL_CHECK("Setting source gain");
    if (!VoiceIsQueueId(voice->asset_id)) VoiceTrackerOnStop(source);
}

// Common end of a playback, reached from a hard stop of a sound without a channel, an ended event
// or a pending release. It also clears the countdown, which finishes a soft stop.
void Audio_SetNoiseInactive(Noise* voice) {
    if (!voice) return;
    voice->active = 0;
    voice->stop_countdown = 0;
    voice->stopped = 0;
    if (voice->emitter) {
        EmitterForgetVoice(voice->emitter, voice);
        voice->emitter = nullptr;
    }
    // Processed blocks are taken off the queue before the source's buffer is detached.
    Audio_Unqueue_Processed_Buffers(voice, voice->asset_id, 1);
    vxalSourcei(VoiceSourceId(voice), AL_BUFFER, 0);
    VXAL_CHECK("Detaching source buffer");
}

void Audio_PauseSoundNoise(Noise* voice) {
    if (!voice || !voice->active) return;
    SoundAsset* asset = FindSoundAsset(voice->asset_id);
    if (!asset) return;
    if (VoicePlaysThroughChannel(asset)) {
        OggAudio().Pause_Sound(voice->source_index);
        return;
    }
    if (VoiceSourceState(voice) == AL_PLAYING) {
        vxalSourcePause(VoiceSourceId(voice));
        VXAL_CHECK("Pausing source");
    }
}

void Audio_ResumeSoundNoise(Noise* voice) {
    if (!voice || !voice->active) return;
    SoundAsset* asset = FindSoundAsset(voice->asset_id);
    if (!asset) return;
    if (VoicePlaysThroughChannel(asset)) {
        OggAudio().Resume_Sound(voice->source_index, uint32_t(voice->listener_mask));
        return;
    }
    // Only a paused source is resumed; playing a stopped one would start it again from the
    // beginning.
    if (VoiceSourceState(voice) == AL_PAUSED) {
        vxalSourcePlayWithMask(VoiceSourceId(voice), voice->listener_mask);
        VXAL_CHECK("Playing source");
    }
}

bool Audio_NoiseIsPlaying(const Noise* voice) {
    if (!voice || !voice->active) return false;
    SoundAsset* asset = FindSoundAsset(voice->asset_id);
    if (!asset) return false;
    // A decoder voice counts as playing for as long as it is active, even if its source has
    // briefly run out of blocks. Paused sounds count as playing too, here and below.
    if (VoicePlaysThroughChannel(asset)) return true;
    int32_t state = VoiceSourceState(voice);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_NoiseIsPaused(const Noise* voice) {
    if (!voice || !voice->active) return false;
    if (voice->uses_channel && OggAudio().GetSoundState(voice->source_index) == 2) return true;
    return VoiceSourceState(voice) == AL_PAUSED;
}

Noise* FindVoiceByInstance(int32_t instance_id) {
    for (Noise* voice : g_voices) {
        // A voice in a soft stop is skipped, so its instance id stops working as soon as the stop
        // is asked for. ReleaseEndedVoices relies on this too: the event of a soft stop does not
        // cut its countdown short.
        if (voice->active && !VoiceStopping(voice) && voice->instance_id == instance_id) return voice;
    }
    return nullptr;
}

namespace {
bool VoiceLoopPointsApply(const Noise* voice) { return voice && voice->active && !VoiceStopping(voice) && VoiceHasSource(voice); }
}  // namespace

void SetLoopState(Noise* voice, bool on) {
    if (!VoiceLoopPointsApply(voice)) return;
    voice->loop = on ? 1 : 0;
    if (voice->uses_channel) {
        OggAudio().SetLooping(voice->source_index, on);
        return;
    }
    vxalSourcei(VoiceSourceId(voice), AL_LOOPING, on ? 1 : 0);
    VXAL_CHECK("Setting source loop state");
}

void SetLoopStart(Noise* voice, double seconds) {
    if (!VoiceLoopPointsApply(voice)) return;
    SoundAsset* asset = FindSoundAsset(voice->asset_id);
    // The start may not pass the loop end or, when that is 0, the sound's length. With loop_end
    // 4.0 a start of 6.0 becomes 4.0; with neither an end nor a known asset it becomes 0.
    double limit = voice->loop_end > 0 ? voice->loop_end : (asset ? VoiceNotBelowZero(asset->length) : 0);
    voice->loop_start = std::min(limit, VoiceNotBelowZero(seconds));
    if (voice->uses_channel) {
        OggAudio().SetLoopStart(voice->source_index, voice->loop_start);
        return;
    }
    VoiceWriteLoopStart(VoiceSourceId(voice), voice->loop_start);
    VXAL_CHECK("Setting source loop start");
}

void SetLoopEnd(Noise* voice, double seconds) {
    if (!VoiceLoopPointsApply(voice)) return;
    SoundAsset* asset = FindSoundAsset(voice->asset_id);
    double length = asset ? VoiceNotBelowZero(asset->length) : 0;
    // A positive end is raised to the loop start, while zero, negative or NaN stays 0 and means
    // the end of the sound. With a length of 10 and a start of 3, asking for 2 gives 3, 12 gives
    // 10 and 0 gives 0.
    double floor = seconds > 0 ? voice->loop_start : 0;
    voice->loop_end = std::min(length, std::max(VoiceNotBelowZero(seconds), floor));
    if (voice->uses_channel) {
        OggAudio().SetLoopEnd(voice->source_index, voice->loop_end);
        return;
    }
    VoiceWriteLoopEnd(VoiceSourceId(voice), voice->loop_end);
    VXAL_CHECK("Setting source loop end");
}

// The three getters answer false or 0 for a voice that is null, inactive, stopping or without a
// source, the same condition the setters use.
bool VoiceGetLoop(const Noise* voice) { return VoiceLoopPointsApply(voice) && voice->loop; }
double VoiceGetLoopStart(const Noise* voice) { return VoiceLoopPointsApply(voice) ? voice->loop_start : 0; }
double VoiceGetLoopEnd(const Noise* voice) { return VoiceLoopPointsApply(voice) ? voice->loop_end : 0; }

float EffectiveGain(const Noise* voice) {
    const SoundAsset* asset = FindSoundAsset(voice->asset_id);
    float emitter = voice->emitter ? voice->emitter->gain : 1.0f;
    float asset_gain = asset ? asset->gain.current : 1.0f;
    float group = asset ? AudioGroupCurrentGain(asset->group_id) : 1.0f;
    // A plain product in which a missing emitter or asset counts as 1. Emitter 0.5, asset 0.8,
    // voice 1 and group 0.5 give 0.2; a zero anywhere silences the voice.
    return emitter * (asset_gain * voice->gain.current) * group;
}

float EffectivePitch(const Noise* voice) {
    const SoundAsset* asset = FindSoundAsset(voice->asset_id);
    float asset_pitch = asset ? asset->pitch : 1.0f;
    float emitter = voice->emitter ? voice->emitter->pitch : 1.0f;
    return asset_pitch * voice->pitch * emitter;
}

void PendingReleaseAdd(Noise* voice) {
    if (!voice) return;
    // Notes which playback has closed; ReleasePendingVoices compares this value with the voice's
    // id at the tick.
    int32_t instance_id = std::atomic_ref<int32_t>(voice->instance_id).load(std::memory_order_relaxed);
    std::lock_guard lock(g_pending_release_mutex);
    g_pending_release.push_back({voice, instance_id});
}

void TrackerOnSourcesFinished(const int32_t* source_ids, int32_t count) {
    SoundEndedTracker* tracker = g_tracker.load();
    if (!tracker) return;
    VxalLock lock(tracker->mutex);
    for (int32_t i = 0; i < count; ++i) {
        // Entries added earlier in this loop count in the next test, so an id repeated in the list
        // cannot end more plays than are open. Sources without tracked plays, such as those of
        // queues, add nothing.
        if (VoiceMayEndAnother(*tracker, source_ids[i])) tracker->pending.push_back(source_ids[i]);
    }
}

int32_t VXAL_PopSoundEndedEvent(SoundEndedEvent* out) {
    if (!out) return VxalNullArgument();
    SoundEndedTracker* tracker = g_tracker.load();
    // No tracker and no waiting event look the same to the caller, and out is left unwritten in
    // both cases.
    if (!tracker || tracker->events.empty()) return kVxalEmpty;
    *out = tracker->events.front();
    tracker->events.pop_front();
    return kVxalOk;
}

int32_t VXAL_AudioStopAll(uint8_t immediate) {
    for (Noise* voice : g_voices) Audio_StopSoundNoise(voice, immediate != 0);
    return kVxalOk;
}

int32_t VXAL_AudioPauseAll() {
    for (Noise* voice : g_voices) {
        if (voice->active) Audio_PauseSoundNoise(voice);
    }
    return kVxalOk;
}

int32_t VXAL_AudioResumeAll() {
    for (Noise* voice : g_voices) {
        if (voice->active) Audio_ResumeSoundNoise(voice);
    }
    return kVxalOk;
}

void TrackerCreate() {
    if (g_tracker.load()) return;
    auto* tracker = new SoundEndedTracker;
    // The mutex is in place before the pointer is published, so a thread that sees the tracker
    // also sees its lock.
    tracker->mutex = VxalMutexes().create();
    g_tracker.store(tracker);
}

void TrackerDestroy() {
    // The pointer is swapped out before anything is destroyed, so later calls find null and
    // return; a second destroy does the same.
    SoundEndedTracker* tracker = g_tracker.exchange(nullptr);
    if (!tracker) return;
    VxalMutexes().destroy(tracker->mutex);
    delete tracker;
}

void TrackerResetAll() {
    SoundEndedTracker* tracker = g_tracker.load();
    if (!tracker) return;
    VxalLock lock(tracker->mutex);
    for (auto& [source_id, plays] : tracker->plays) {
        // Open plays are reported as stopped, including those whose end was pending but not yet
        // collected. Pending is cleared with them, as its entries refer to plays that are gone.
        for (const TrackedPlay& play : plays) tracker->events.push_back({play.instance_id, play.asset_id, 1});
    }
    tracker->plays.clear();
    tracker->pending.clear();
}

void ReleaseEndedVoices() {
    VoiceTrackerCollect();
    SoundEndedTracker* tracker = g_tracker.load();
    if (!tracker) return;
    // The events are read but stay queued for VXAL_PopSoundEndedEvent. One seen again on a later
    // tick finds no voice, because its instance has been made inactive or replaced.
    for (const SoundEndedEvent& event : tracker->events) {
        if (Noise* voice = FindVoiceByInstance(event.instance_id)) Audio_SetNoiseInactive(voice);
    }
}

void ReleasePendingVoices() {
    std::vector<PendingRelease> finished;
    {
        std::lock_guard lock(g_pending_release_mutex);
        // The list is swapped out under the lock and worked through outside it, so decoder threads
        // wait for the swap and not for the source calls.
        finished.swap(g_pending_release);
    }
    for (const PendingRelease& entry : finished) {
        Noise* voice = entry.voice;
        // A voice taken for another playback since its channel closed is not this playback's to
        // release; nor is one whose channel already plays its next sound.
        if (voice->instance_id != entry.instance_id) continue;
        if (voice->uses_channel && voice->active && OggAudio().GetSoundState(voice->source_index) != 0) continue;
        Audio_SetNoiseInactive(voice);
    }
}

void TickVoices() {
    for (Noise* voice : g_voices) {
        if (voice->stop_countdown != 0) {
            // Traced from a soft stop: the first tick turns 1 into 2, the second turns 2 into 3
            // and makes the hard stop. A buffer voice is reset to 0 by that stop; a decoder voice
            // still waiting for its channel to close is reset on the third tick.
            int32_t old = voice->stop_countdown++;
            if (old == 2) Audio_StopSoundNoise(voice, true);
            if (old >= 3) voice->stop_countdown = 0;
        }
        // Rewriting the gain on every tick carries asset, emitter, group and fader changes to the
        // source. A stopping voice is passed over and keeps the zero gain set when its stop began.
        if (voice->stop_countdown == 0 && voice->active && VoiceHasSource(voice)) {
            vxalSourcef(VoiceSourceId(voice), AL_GAIN, EffectiveGain(voice));
            VXAL_CHECK("Setting source gain");
        }
    }
}

void FreeAllVoices() {
    {
        // Nothing may release a voice record after it is gone.
        std::lock_guard lock(g_pending_release_mutex);
        g_pending_release.clear();
    }
    // Emitters and queues hold plain pointers to voices, so these are dropped before the records
    // are deleted.
    for (AudioEmitter* emitter : EmitterTable()) {
        if (emitter) emitter->voices.clear();
    }
    for (SoundAsset* queue : QueueTable()) {
        if (queue) queue->queue_voice = nullptr;
    }
    for (Noise* voice : g_voices) {
        // The fader is a member of the voice, so it has to leave the fade list before its memory
        // goes.
        FadeListRemove(&voice->gain);
        delete voice;
    }
    g_voices.clear();
}

}  // namespace vxal

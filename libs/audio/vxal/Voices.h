// Voices and sound instances: a voice is one device source and the playback that occupies it; each
// playback has its own instance id (400,001 up, never reused). Here are the voice record, the play
// request, choosing and stealing voices, starting, stopping, pausing and releasing them, loop
// points, and the sound-ended events. The entry points that query and change sounds by id (asset
// or instance) are declared here too.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/vxal/SoundAssets.h"  // GainFader and the fade list

namespace vxal {

struct AudioEmitter;  // Emitters.h

// One voice. Voice i of the voice table plays on device source i.
struct Noise {
    uint8_t active = 0;          // holds a started playback
    int32_t stop_countdown = 0;  // 1 to 3 while a soft stop runs out (one step a tick)
    uint8_t uses_channel = 0;    // plays through a decoder channel (streamed or compressed asset)
    uint8_t stopped = 0;         // an immediate stop has been issued
    int32_t source_index = 0;    // index into the engine's source ids; the voice's own index
    int32_t instance_id = 0;
    int32_t asset_id = 0;
    float priority = 1;
    uint8_t loop = 0;
    GainFader gain;
    float offset = 0;  // seconds; -1: the asset's start position
    float pitch = 1;
    int32_t listener_mask = 1;
    AudioEmitter* emitter = nullptr;
    double loop_start = 0;  // seconds
    double loop_end = 0;    // seconds; 0: the end of the sound
};

// Free: neither active nor stopping.
inline bool VoiceIsFree(const Noise& voice) { return !voice.active && voice.stop_countdown == 0; }

// What a caller asks to play.
struct AudioPlayParams {
    int32_t kind = 0;  // 0 plain, 1 at a position, 2 on an emitter
    int32_t sound = 0;
    double priority = 0;
    uint8_t loop = 0;
    double gain = 1;
    double offset = 0;  // seconds; -1: the asset's start position
    double pitch = 1;
    int32_t listener_mask = 1;
    float position[3] = {};
    float falloff_reference = 0;
    float falloff_max = 0;
    float falloff_factor = 0;
    int32_t emitter = -1;
};

// A play as the voice layer sets it up (from AudioPlayParams, or for a play queue).
struct PlayRequest {
    int32_t kind = 0;
    float position[3] = {};
    float falloff_reference = 0;
    float falloff_max = 0;
    float falloff_factor = 0;
    SoundAsset* asset = nullptr;
    int32_t asset_id = 0;
    AudioEmitter* emitter = nullptr;
    int32_t emitter_index = -1;
    float priority = 0;
    float gain = 1;
    float offset = 0;
    float pitch = 1;
    uint8_t loop = 0;
    int32_t listener_mask = 1;
};

struct SoundEndedEvent {
    int32_t instance_id = 0;
    int32_t asset_id = 0;
    uint8_t was_stopped = 0;
};

constexpr float kSoftStopPriority = -1000000000.0f;

// Entry points (results as for every VXAL_ entry point).
int32_t VXAL_AudioPlay(const AudioPlayParams* params, int32_t* out_instance);
int32_t VXAL_PopSoundEndedEvent(SoundEndedEvent* out);
int32_t VXAL_AudioStopAll(uint8_t immediate);
int32_t VXAL_AudioPauseAll();
int32_t VXAL_AudioResumeAll();

// By id: an asset (below 400,000: sound asset, buffer sound, queue or stream) or an instance.
int32_t VXAL_AudioStop(int32_t id);
int32_t VXAL_AudioPause(int32_t id);
int32_t VXAL_AudioResume(int32_t id);
int32_t VXAL_AudioExists(int32_t id, uint8_t* out);
int32_t VXAL_AudioIsPlaying(int32_t id, uint8_t* out);
int32_t VXAL_AudioIsPaused(int32_t id, uint8_t* out);
int32_t VXAL_AudioGetGain(int32_t id, float* out);
int32_t VXAL_AudioSetGain(int32_t id, float level, int32_t time_ms);
int32_t VXAL_AudioGetPitch(int32_t id, float* out);
int32_t VXAL_AudioSetPitch(int32_t id, float pitch);
int32_t VXAL_AudioGetLoop(int32_t id, uint8_t* out);
int32_t VXAL_AudioSetLoop(int32_t id, uint8_t loop);
int32_t VXAL_AudioGetLoopStart(int32_t id, double* out);
int32_t VXAL_AudioSetLoopStart(int32_t id, double seconds);
int32_t VXAL_AudioGetLoopEnd(int32_t id, double* out);
int32_t VXAL_AudioSetLoopEnd(int32_t id, double seconds);
int32_t VXAL_AudioSetPlaybackPosition(int32_t id, float seconds);
int32_t VXAL_AudioGetPlaybackPosition(int32_t id, float* out);
int32_t VXAL_AudioGetListenerMask(int32_t id, int32_t* out);
int32_t VXAL_AudioSetListenerMask(int32_t id, int32_t mask);
int32_t VXAL_AudioGetLength(int32_t id, float* out);
int32_t VXAL_AudioGetType(int32_t id, int32_t* out);
int32_t VXAL_AudioGetName(int32_t id, const char** out);
int32_t VXAL_AudioGetStreamPath(int32_t id, const char** out);

// The voice table (main thread only).
std::vector<Noise*>& VoiceTable();
// The next instance id (400,001 first; never reset, never reused).
int32_t NextInstanceId();
// The device source a voice plays on; 0 when it has none.
int32_t VoiceSourceId(const Noise* voice);

// Builds a request from the caller's record: the asset by FindSoundAsset, the emitter by
// FindEmitter (logging a too-large index).
PlayRequest MakePlayRequest(const AudioPlayParams& params);
// A free voice for the asset, a new one below the voice limit, or a stolen one (stopped at once);
// null when none may be had. A play queue gets its own voice back, or null while it plays.
Noise* Audio_GetSoundSourceToPlay(int32_t asset_id, float priority);
// Gives the voice a new instance id and the request's values, joins the emitter, configures the
// source.
void SetupVoice(Noise* voice, const PlayRequest& request);
void ConfigureSource(Noise* voice, const PlayRequest& request);
// Starts the playback on the source or a decoder channel; false when it could not start.
bool Audio_StartSoundNoise(SoundAsset* asset, Noise* voice);
// Immediate: stops now (a decoder channel's voice is released when the channel ends). Otherwise a
// soft stop: silent at once, stopped two ticks later.
void Audio_StopSoundNoise(Noise* voice, bool immediate);
void Audio_PauseSoundNoise(Noise* voice);
void Audio_ResumeSoundNoise(Noise* voice);
// Releases a voice: free again, off its emitter, processed buffers unqueued, buffer detached.
void Audio_SetNoiseInactive(Noise* voice);
bool Audio_NoiseIsPlaying(const Noise* voice);
bool Audio_NoiseIsPaused(const Noise* voice);
// The active, not stopping voice with that instance id, or null.
Noise* FindVoiceByInstance(int32_t instance_id);

void SetLoopState(Noise* voice, bool on);
void SetLoopStart(Noise* voice, double seconds);
void SetLoopEnd(Noise* voice, double seconds);
// 0 unless the voice is active, not stopping and has a source.
bool VoiceGetLoop(const Noise* voice);
double VoiceGetLoopStart(const Noise* voice);
double VoiceGetLoopEnd(const Noise* voice);

// Emitter gain x asset fader x voice fader x group gain; asset pitch x voice pitch x emitter pitch.
float EffectiveGain(const Noise* voice);
float EffectivePitch(const Noise* voice);

// Voices whose decoder channel has finished; the next tick releases them, unless the voice has
// begun another playback since. Decoder threads add.
void PendingReleaseAdd(Noise* voice);

// The sound-ended tracker. The mix pass reports ended sources through its ended handler, which
// the engine start installs.
void TrackerOnSourcesFinished(const int32_t* source_ids, int32_t count);

// Engine-internal steps (Engine.cpp): tracker set-up and tear-down, the tick's release of ended
// and finished voices, the soft-stop countdown and gain pass, the voice-count reset, and freeing
// every voice.
void TrackerCreate();
void TrackerDestroy();
void TrackerResetAll();
void ReleaseEndedVoices();
void ReleasePendingVoices();
void TickVoices();
void FreeAllVoices();

}  // namespace vxal

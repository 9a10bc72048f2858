// The audio interface: the flat set of Audio* operations between the runtime and the audio engine.
// Each operation calls one engine entry point, passes its result code through AudioCheckError and
// hands the out-value back (its default after a failure). While audio is disabled (--noaudio) every
// operation returns its default at once and calls nothing in the engine.
//
// Besides the thin operations it starts and stops the engine with the runtime's hooks, turns the
// engine's queued events into asynchronous events once a frame, plays AudioPlayParams requests and
// checks the script buffers behind buffer sounds and play queues, counting their users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

class CDS_Map;
class VXObjectBase;
// The script-visible bus and effect structs (defined with the bus structs).
struct AudioBusStruct;
struct AudioEffectStruct;

// --- Life cycle ---------------------------------------------------------------------------------

// Set once by the framework at its start from --noaudio; read by every operation.
void AudioSetDisabled(bool disabled);
bool AudioIsDisabled();

// Installs the runtime's hooks, starts the engine and makes the main bus struct.
void AudioStartup();
void AudioShutdown();
// Once a frame: ticks the engine and posts its events (80 sound ended, 74 play queue, 72 group
// loaded, 73 recorded data) as asynchronous events.
void AudioFrameEvents();
// Posts the pending play-queue events (74), lowering their buffers' use counts.
void AudioQueueEvents();
// 0 and 8 return at once; 5 raises the engine's last-error text as a script error; 1-4, 6 and 7
// log that text at level 2; any other code logs the unknown-error line. Returns the code.
int32_t AudioCheckError(int32_t code);

// The engine's hooks, exposed for tests.
void AudioLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void* AudioMutexCreate();
void AudioMutexDestroy(void* mutex);
int AudioThreadCreate(void** outRecord, void (*function)(void* argument), void* argument);
void AudioThreadDestroy(void* record);
void AudioSleep(uint32_t milliseconds);
int AudioThreadStopRequested(void* record);

// --- Play requests ------------------------------------------------------------------------------

// One play request, field for field the engine's record, with the interface's defaults.
struct AudioPlayParams {
    int32_t kind = 0;  // 0 plain, 1 at a position, 2 on an emitter
    int32_t sound = -1;
    double priority = 0;
    uint8_t loop = 0;
    double gain = 1.0;
    double offset = -1.0;  // -1: the asset's start position
    double pitch = 1.0;
    int32_t listener_mask = 1;
    float position[3] = {0, 0, 0};
    float falloff_reference = 0;
    float falloff_max = 0;
    float falloff_factor = 1.0f;
    int32_t emitter = -1;

    // Plays the request; the new sound instance id, or -1.
    int32_t Play() const;
};

void AudioPlayParams_Init(AudioPlayParams* params);
// The defaults, then the struct's members ("sound", "priority", "loop", "gain", "offset", "pitch",
// "emitter", "position" with "x", "y", "z", "falloff_ref", "falloff_max", "falloff_fac", and
// "listener_mask").
void AudioPlayParams_FromStruct(AudioPlayParams* params, VXObjectBase* object);

// --- Listener -----------------------------------------------------------------------------------

float AudioGetMasterGain(int32_t listener);
void AudioSetMasterGain(int32_t listener, float gain);
void AudioListenerSetPosition(int32_t listener, double x, double y, double z);
void AudioListenerSetVelocity(int32_t listener, double x, double y, double z);
void AudioListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                 double upZ);
// A new ds_map of the twelve listener values, or null.
CDS_Map* AudioListenerGetData(int32_t listener);
int32_t AudioGetListenerMask();
void AudioSetListenerMask(int32_t mask);
// A new ds_map {"name", "mask", "index"}, or null.
CDS_Map* AudioGetListenerInfo(int32_t listener);
int32_t AudioGetListenerCount();

// --- Emitters -----------------------------------------------------------------------------------

int32_t AudioEmitterCreate();
void AudioEmitterFree(int32_t emitter);
bool AudioEmitterExists(int32_t emitter);
void AudioEmitterGetPosition(int32_t emitter, float out[3]);
void AudioEmitterSetPosition(int32_t emitter, double x, double y, double z);
void AudioEmitterGetVelocity(int32_t emitter, float out[3]);
void AudioEmitterSetVelocity(int32_t emitter, double x, double y, double z);
void AudioEmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor);
float AudioEmitterGetGain(int32_t emitter);
void AudioEmitterSetGain(int32_t emitter, double gain);
float AudioEmitterGetPitch(int32_t emitter);
void AudioEmitterSetPitch(int32_t emitter, double pitch);
int32_t AudioEmitterGetListenerMask(int32_t emitter);
void AudioEmitterSetListenerMask(int32_t emitter, int32_t mask);
// Defined with the bus structs.
AudioBusStruct* AudioEmitterGetBus(int32_t emitter);
void AudioEmitterSetBus(int32_t emitter, AudioBusStruct* bus);

// --- Sounds -------------------------------------------------------------------------------------

bool AudioExists(int32_t sound);
std::string AudioGetName(int32_t sound);
int32_t AudioGetType(int32_t sound);
float AudioSoundLength(int32_t sound);
int32_t AudioSoundGetGroup(int32_t sound);
int32_t AudioSoundGetAsset(int32_t instance);
float AudioSoundGetGain(int32_t sound);
void AudioSoundSetGain(int32_t sound, float level, int32_t milliseconds);
float AudioSoundGetPitch(int32_t sound);
void AudioSoundSetPitch(int32_t sound, float pitch);
float AudioSoundGetTrackPosition(int32_t sound);
void AudioSoundSetTrackPosition(int32_t sound, float seconds);
int32_t AudioSoundGetListenerMask(int32_t instance);
void AudioSoundSetListenerMask(int32_t instance, int32_t mask);
bool AudioSoundGetLoop(int32_t instance);
void AudioSoundSetLoop(int32_t instance, bool loop);
double AudioSoundGetLoopStart(int32_t sound);
void AudioSoundSetLoopStart(int32_t sound, double seconds);
double AudioSoundGetLoopEnd(int32_t sound);
void AudioSoundSetLoopEnd(int32_t sound, double seconds);
void AudioSetChannelCount(int32_t voices);
void AudioSetFalloffModel(int32_t model);
void AudioStopSound(int32_t sound);
void AudioPauseSound(int32_t sound);
void AudioResumeSound(int32_t sound);
bool AudioIsPlaying(int32_t sound);
bool AudioIsPaused(int32_t sound);
void AudioStopAll(bool immediate);
void AudioPauseAll();
void AudioResumeAll();

// --- Audio groups -------------------------------------------------------------------------------

// Loading a group file and handing read files to the engine live with the sound resources.
bool AudioGroupLoad(int32_t group);
void AudioProcessGroupLoads();
bool AudioGroupUnload(int32_t group);
bool AudioGroupIsLoaded(int32_t group);
double AudioGroupLoadProgress(int32_t group);
std::string AudioGroupName(int32_t group);
void AudioGroupStopAll(int32_t group);
float AudioGroupGetGain(int32_t group);
void AudioGroupSetGain(int32_t group, float level, int32_t milliseconds);
std::vector<int32_t> AudioGroupGetAssets(int32_t group);

// --- Sync groups --------------------------------------------------------------------------------

int32_t AudioCreateSyncGroup(bool looping);
void AudioDestroySyncGroup(int32_t group);
int32_t AudioPlayInSyncGroup(int32_t group, int32_t sound);
void AudioStartSyncGroup(int32_t group);
void AudioStopSyncGroup(int32_t group);
void AudioPauseSyncGroup(int32_t group);
void AudioResumeSyncGroup(int32_t group);
float AudioSyncGroupGetTrackPos(int32_t group);
bool AudioSyncGroupIsPlaying(int32_t group);
bool AudioSyncGroupIsPaused(int32_t group);
void AudioSyncGroupDebug(int32_t on);

// --- Buffer sounds, play queues, streams and recording ------------------------------------------

int32_t AudioCreateBufferSound(int32_t buffer, int32_t dataType, int32_t sampleRate, int32_t offset, int32_t length,
                               int32_t channels);
bool AudioFreeBufferSound(int32_t bufferSound);
int32_t AudioCreatePlayQueue(int32_t dataType, int32_t sampleRate, int32_t channels, bool events);
bool AudioFreePlayQueue(int32_t queue);
int32_t AudioQueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t AudioCreateStream(const char* fileName);
int32_t AudioDestroyStream(int32_t stream);
int32_t AudioStartRecording(int32_t device);
int32_t AudioStopRecording(int32_t handle);
int32_t AudioGetRecorderCount();
// A new ds_map {"name", "index", "data_format", "sample_rate", "channels"}, or null.
CDS_Map* AudioGetRecorderInfo(int32_t device);

// --- Buses and effects (defined with the bus structs) -------------------------------------------

AudioBusStruct* AudioBusCreate();
void AudioBusFree(AudioBusStruct* bus);
std::vector<int32_t> AudioBusGetEmitters(AudioBusStruct* bus);
void AudioBusClearEmitters(AudioBusStruct* bus);
double AudioBusGetParam(AudioBusStruct* bus, int32_t parameter);
void AudioBusSetParam(AudioBusStruct* bus, int32_t parameter, double value);
AudioEffectStruct* AudioEffectCreate(int32_t type, VXObjectBase* params);
// Makes the main bus struct at start (with the bus structs).
void CreateMainAudioBusStruct();

// --- Misc ---------------------------------------------------------------------------------------

double AudioDbToLinear(double decibels);

}  // namespace tw

// Placeholder bodies while the interface is being built.
#include "audio/AudioInterface.h"

#include <cstdarg>

namespace tw {

#pragma GCC diagnostic ignored "-Wunused-parameter"

void AudioLog(int, const char*, ...) {}
int32_t AudioPlayParams::Play() const { return -1; }
void AudioSetDisabled(bool disabled) {}
bool AudioIsDisabled() { return false; }
void AudioStartup() {}
void AudioShutdown() {}
void AudioFrameEvents() {}
void AudioQueueEvents() {}
int32_t AudioCheckError(int32_t code) { return 0; }
void* AudioMutexCreate() { return nullptr; }
void AudioMutexDestroy(void* mutex) {}
int AudioThreadCreate(void** outRecord, void (*function)(void* argument), void* argument) { return 0; }
void AudioThreadDestroy(void* record) {}
void AudioSleep(uint32_t milliseconds) {}
int AudioThreadStopRequested(void* record) { return 0; }
void AudioPlayParams_Init(AudioPlayParams* params) {}
void AudioPlayParams_FromStruct(AudioPlayParams* params, VXObjectBase* object) {}
float AudioGetMasterGain(int32_t listener) { return 0; }
void AudioSetMasterGain(int32_t listener, float gain) {}
void AudioListenerSetPosition(int32_t listener, double x, double y, double z) {}
void AudioListenerSetVelocity(int32_t listener, double x, double y, double z) {}
void AudioListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY, double upZ) {}
CDS_Map* AudioListenerGetData(int32_t listener) { return nullptr; }
int32_t AudioGetListenerMask() { return 0; }
void AudioSetListenerMask(int32_t mask) {}
CDS_Map* AudioGetListenerInfo(int32_t listener) { return nullptr; }
int32_t AudioGetListenerCount() { return 0; }
int32_t AudioEmitterCreate() { return 0; }
void AudioEmitterFree(int32_t emitter) {}
bool AudioEmitterExists(int32_t emitter) { return false; }
void AudioEmitterGetPosition(int32_t emitter, float out[3]) {}
void AudioEmitterSetPosition(int32_t emitter, double x, double y, double z) {}
void AudioEmitterGetVelocity(int32_t emitter, float out[3]) {}
void AudioEmitterSetVelocity(int32_t emitter, double x, double y, double z) {}
void AudioEmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor) {}
float AudioEmitterGetGain(int32_t emitter) { return 0; }
void AudioEmitterSetGain(int32_t emitter, double gain) {}
float AudioEmitterGetPitch(int32_t emitter) { return 0; }
void AudioEmitterSetPitch(int32_t emitter, double pitch) {}
int32_t AudioEmitterGetListenerMask(int32_t emitter) { return 0; }
void AudioEmitterSetListenerMask(int32_t emitter, int32_t mask) {}
bool AudioExists(int32_t sound) { return false; }
std::string AudioGetName(int32_t sound) { return "<undefined>"; }
int32_t AudioGetType(int32_t sound) { return 0; }
float AudioSoundLength(int32_t sound) { return 0; }
int32_t AudioSoundGetGroup(int32_t sound) { return 0; }
int32_t AudioSoundGetAsset(int32_t instance) { return 0; }
float AudioSoundGetGain(int32_t sound) { return 0; }
void AudioSoundSetGain(int32_t sound, float level, int32_t milliseconds) {}
float AudioSoundGetPitch(int32_t sound) { return 0; }
void AudioSoundSetPitch(int32_t sound, float pitch) {}
float AudioSoundGetTrackPosition(int32_t sound) { return 0; }
void AudioSoundSetTrackPosition(int32_t sound, float seconds) {}
int32_t AudioSoundGetListenerMask(int32_t instance) { return 0; }
void AudioSoundSetListenerMask(int32_t instance, int32_t mask) {}
bool AudioSoundGetLoop(int32_t instance) { return false; }
void AudioSoundSetLoop(int32_t instance, bool loop) {}
double AudioSoundGetLoopStart(int32_t sound) { return 0; }
void AudioSoundSetLoopStart(int32_t sound, double seconds) {}
double AudioSoundGetLoopEnd(int32_t sound) { return 0; }
void AudioSoundSetLoopEnd(int32_t sound, double seconds) {}
void AudioSetChannelCount(int32_t voices) {}
void AudioSetFalloffModel(int32_t model) {}
void AudioStopSound(int32_t sound) {}
void AudioPauseSound(int32_t sound) {}
void AudioResumeSound(int32_t sound) {}
bool AudioIsPlaying(int32_t sound) { return false; }
bool AudioIsPaused(int32_t sound) { return false; }
void AudioStopAll(bool immediate) {}
void AudioPauseAll() {}
void AudioResumeAll() {}
bool AudioGroupUnload(int32_t group) { return false; }
bool AudioGroupIsLoaded(int32_t group) { return false; }
double AudioGroupLoadProgress(int32_t group) { return 0; }
std::string AudioGroupName(int32_t group) { return "<undefined>"; }
void AudioGroupStopAll(int32_t group) {}
float AudioGroupGetGain(int32_t group) { return 0; }
void AudioGroupSetGain(int32_t group, float level, int32_t milliseconds) {}
std::vector<int32_t> AudioGroupGetAssets(int32_t group) { return {}; }
int32_t AudioCreateSyncGroup(bool looping) { return 0; }
void AudioDestroySyncGroup(int32_t group) {}
int32_t AudioPlayInSyncGroup(int32_t group, int32_t sound) { return 0; }
void AudioStartSyncGroup(int32_t group) {}
void AudioStopSyncGroup(int32_t group) {}
void AudioPauseSyncGroup(int32_t group) {}
void AudioResumeSyncGroup(int32_t group) {}
float AudioSyncGroupGetTrackPos(int32_t group) { return 0; }
bool AudioSyncGroupIsPlaying(int32_t group) { return false; }
bool AudioSyncGroupIsPaused(int32_t group) { return false; }
void AudioSyncGroupDebug(int32_t on) {}
int32_t AudioCreateBufferSound(int32_t buffer, int32_t dataType, int32_t sampleRate, int32_t offset, int32_t length, int32_t channels) { return 0; }
bool AudioFreeBufferSound(int32_t bufferSound) { return false; }
int32_t AudioCreatePlayQueue(int32_t dataType, int32_t sampleRate, int32_t channels, bool events) { return 0; }
bool AudioFreePlayQueue(int32_t queue) { return false; }
int32_t AudioQueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length) { return 0; }
int32_t AudioCreateStream(const char* fileName) { return 0; }
int32_t AudioDestroyStream(int32_t stream) { return 0; }
int32_t AudioStartRecording(int32_t device) { return 0; }
int32_t AudioStopRecording(int32_t handle) { return 0; }
int32_t AudioGetRecorderCount() { return 0; }
CDS_Map* AudioGetRecorderInfo(int32_t device) { return nullptr; }
double AudioDbToLinear(double decibels) { return 0; }

}  // namespace tw

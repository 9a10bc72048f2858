// The engine as a whole: start (device, context, mixer, listener, voice sources), the per-frame
// tick (device reopen, ended sounds, fades, gains, emitter positions, play queues), shutdown, the
// voice count and the context's falloff model.
#pragma once

#include <cstdint>

namespace vxal {

struct SoundAsset;  // the sound-asset record (SoundAssets.h)

// The most voices the engine makes: more is refused down to this, so the count and the decoder
// channel rows (a quarter of it per decoder thread, rounded up) stay small and never overflow.
constexpr int32_t kMaxVoiceCount = 1024;
// Decoder threads the voices are spread over: voice slot s plays on thread s % 4, row s / 4.
constexpr int32_t kDecoderThreadCount = 4;

int32_t VXAL_Init();
int32_t VXAL_Tick();
int32_t VXAL_Shutdown();
// Counts below 3 become 2, then every count c becomes c + c % 4 (7 gives 10), at most
// kMaxVoiceCount. Logs "Audio setting channel count to %d\n" (level 4) when the count changes.
int32_t VXAL_EngineSetNumVoices(int32_t count);
// 0 none, 1 to 8 the distance models 0xD001 to 0xD008; above 8: 7.
int32_t VXAL_EngineSetFalloffModel(uint32_t model);

// Makes count device sources (voice i plays on source i) and the decoder channels for them.
void Audio_CreateSources(int32_t count);
// Makes a sound asset playable from memory: a WAVE image or an Ogg decoded whole gets a device
// buffer; a compressed one keeps its Ogg bytes for the decoder channels; a streamed one nothing.
void Prepare(SoundAsset* asset);

// True between VXAL_Init and VXAL_Shutdown.
bool EngineRunning();
// Device sources made by the last Audio_CreateSources (128 before the first).
int32_t EngineSourceCount();
// How many voices may exist (127 before the first sources, then the source count).
int32_t EngineVoiceLimit();
// The device source of voice slot index; 0 when there is none.
int32_t EngineSourceId(int32_t index);
// The context's distance model as the falloff model last chosen maps it (0xD001 after start).
int32_t EngineDistanceModel();

// Tests only, with the engine stopped: the counts of program start (128 sources, 127 voices), so
// that the next VXAL_Init makes 128 again. The instance-id counter is never set back.
void EngineResetForTests();

}  // namespace vxal

#include "audio/vxal/Emitters.h"

#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

std::vector<AudioEmitter*> g_emitters;
AudioListener* g_listener = nullptr;
int32_t g_listener_mask = 1;

}  // namespace

std::vector<AudioEmitter*>& EmitterTable() { return g_emitters; }
AudioEmitter* FindEmitter(int32_t) { return nullptr; }
AudioListener* GetListener() { return g_listener; }
void ListenerCreate() {}
void ListenerDestroy() {}
int32_t GlobalListenerMask() { return g_listener_mask; }
void EmittersShutdown() {}
void EmittersUpdateVoices() {}
void EmitterForgetVoice(AudioEmitter*, const Noise*) {}
void AudioListener::Update() {}
void AudioListener::SetGain(float) {}
void EmittersResetForTests() {}

}  // namespace vxal

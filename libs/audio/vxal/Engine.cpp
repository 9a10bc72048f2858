/*
 * Starts, ticks, resizes and stops the audio engine by calling its subsystems in a fixed order.
 * VXAL_Init opens the device and context before anything that creates sources or buffers, and
 * VXAL_Shutdown takes things down while the objects they depend on still exist. Source ids, the
 * voice limit and the distance model are shared by these calls and exposed through the small
 * getters. Changing the voice count silences everything and rebuilds the sources and decoder
 * channels.
 */
#include "audio/vxal/Engine.h"

#include <cstring>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/BufferSounds.h"
#include "audio/vxal/Capture.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Emitters.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Voices.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

int32_t g_source_count = 128;
// One below the source count, so the first VXAL_Init, which asks for the limit plus one, makes 128
// sources.
int32_t g_voice_limit = 127;
std::vector<int32_t> g_source_ids;
int32_t g_distance_model = AL_INVERSE_DISTANCE;
bool g_running = false;

// Indexed by the public model number, so the order is part of the interface and the bound of 8 in
// VXAL_EngineSetFalloffModel must match the last entry.
constexpr int32_t kFalloffModels[] = {AL_NONE,
                                      AL_INVERSE_DISTANCE,
                                      AL_INVERSE_DISTANCE_CLAMPED,
                                      AL_LINEAR_DISTANCE,
                                      AL_LINEAR_DISTANCE_CLAMPED,
                                      AL_EXPONENT_DISTANCE,
                                      AL_EXPONENT_DISTANCE_CLAMPED,
                                      AL_INVERSE_DISTANCE_FADE,
                                      AL_EXPONENT_DISTANCE_FADE};

// Takes 64 bits so that callers can add to a count before capping it: 2147483647 + 3 would
// overflow an int32_t but simply becomes kMaxVoiceCount here.
int32_t EngineCappedCount(int64_t count) {
    if (count < 1) return 1;
    return count > kMaxVoiceCount ? kMaxVoiceCount : int32_t(count);
}

void EngineSetDistanceModel(int32_t model) {
    g_distance_model = model;
    vxalDistanceModel(model);
}

void EngineDeleteSources() {
    if (g_source_ids.empty()) return;
    vxalDeleteSources(int32_t(g_source_ids.size()), g_source_ids.data());
    VXAL_CHECK("Deleting sources");
    // With the ids gone EngineSourceId returns 0 for any slot, and a second call returns early.
    g_source_ids.clear();
}

}  // namespace

bool EngineRunning() { return g_running; }
int32_t EngineSourceCount() { return g_source_count; }
int32_t EngineVoiceLimit() { return g_voice_limit; }
int32_t EngineSourceId(int32_t index) {
    return index >= 0 && size_t(index) < g_source_ids.size() ? g_source_ids[size_t(index)] : 0;
}
int32_t EngineDistanceModel() { return g_distance_model; }

void EngineResetForTests() {
    g_source_count = 128;
    g_voice_limit = 127;
    g_distance_model = AL_INVERSE_DISTANCE;
}

// Overwrites the id list without deleting what it held, so existing sources must go through
// EngineDeleteSources first.
void Audio_CreateSources(int32_t count) {
    count = EngineCappedCount(count);
    g_source_count = count;
    g_voice_limit = count - 1;
    g_source_ids.assign(size_t(count), 0);
    vxalGenSources(count, g_source_ids.data());
    VXAL_CHECK("Generating sources");
    OggAudio().Setup(kDecoderThreadCount, g_source_ids.data(), count);
    g_voice_limit = count;
}

void Prepare(SoundAsset* asset) {
    if (!asset || !asset->data || asset->streamed) return;
    // The data is an entry of the group's file: a 32-bit length, then the bytes.
    uint32_t size = 0;
    // Copied bytewise because an entry in the file need not be aligned for a 32-bit read.
    std::memcpy(&size, asset->data, 4);
    const uint8_t* bytes = asset->data + 4;
    // Tested before compressed, so an asset with both flags is decoded whole. The compressed
    // fields are set first because DecompressOgg is handed nothing but the asset.
    if (asset->decoded_on_load) {
        asset->compressed_data = bytes;
        asset->compressed_size = int32_t(size);
        int32_t buffer = DecompressOgg(asset);
        asset->device_buffer = buffer;
        vxalBufferOwnsData(buffer);
        VXAL_CHECK("Flagging buffer");
        return;
    }
    if (asset->compressed) {
        // Points into the group's data without copying it, so that memory must outlive playback of
        // the asset.
        asset->compressed_data = bytes;
        asset->compressed_size = int32_t(size);
        return;
    }
    int32_t buffer = LoadWaveBuffer(bytes, size);
    if (VXAL_CHECK("Creating buffer from image") != 0 || buffer == 0) {
        VxalLog(kVxalLogError, "Error: Failed to create AL buffer from file image\n");
        return;
    }
    asset->device_buffer = buffer;
}

int32_t VXAL_Init() {
    ALCdevice_struct* device = vxalcOpenDevice();
    vxalCreateContext(device);
    if (!GetMixer()) MixerCreate();
    if (!GetListener()) ListenerCreate();
    SetSourcesEndedHandler(TrackerOnSourcesFinished);
    // A second start makes one source more than the last count (the limit plus one), capped.
    Audio_CreateSources(EngineCappedCount(int64_t(g_voice_limit) + 1));
    EngineSetDistanceModel(AL_INVERSE_DISTANCE);
    VXAL_CHECK("Setting distance model");
    // Needs the listener created above; without it this call and the next would fail in
    // CheckListener.
    VXAL_ListenerSetPosition(0, 0, 0, 0);
    VXAL_ListenerSetOrientation(0, 0, 0, 1, 0, 1, 0);
    // Loading buffers needs the context, so group 0 is prepared only now.
    if (AudioGroup* group = FindAudioGroup(0)) {
        for (SoundAsset* asset : group->assets) Prepare(asset);
    }
    TrackerCreate();
    g_running = true;
    return kVxalOk;
}

int32_t VXAL_Tick() {
    VxalReopenOutputDeviceIfChanged();
    ReleaseEndedVoices();
    ReleasePendingVoices();
    int64_t now = VxalNow();
    // Zero means no mix time has been recorded yet; starting from now avoids measuring a huge gap
    // since time 0.
    if (VxalLastMixTime() == 0) VxalSetLastMixTime(now);
    VxalSetFrameTime(now);
    AudioGroupManager_Update();
    if (AudioListener* listener = GetListener()) listener->Update();
    OggAudio().Update();
    // Fades advance before TickVoices, and emitter positions follow, all after ended voices have
    // been released so that those are not updated again.
    FadeListAdvance(now);
    TickVoices();
    EmittersUpdateVoices();
    QueuesUpdate();
    return kVxalOk;
}

// Voices and decoders stop before their sources are deleted, sources go before the context that
// holds them, and emitters go before the mixer whose buses list them.
int32_t VXAL_Shutdown() {
    VXAL_AudioStopAll(1);
    OggAudio().Shutdown();
    ALCcontext* context = vxalGetContext();
    if (context && context->device) {
        vxalcCloseDevice(context->device);
        context->device = nullptr;
    }
    VxalInputShutdown();
    EngineDeleteSources();
    ListenerDestroy();
    AudioGroupsShutdown();
    EmittersShutdown();
    SoundAssetsShutdown();
    FreeAllVoices();
    vxalDestroyContext();
    MixerDestroy();
    SetSourcesEndedHandler(nullptr);
    TrackerDestroy();
    g_running = false;
    return kVxalOk;
}

int32_t VXAL_EngineSetNumVoices(int32_t count) {
    // The result need not be a multiple of 4: 5 gives 6, 6 gives 8, and 1 becomes 2 and then 4.
    int64_t c = count < 3 ? 2 : count;
    c = EngineCappedCount(c + c % 4);
    // Compares the adjusted count, so asking for 7 when 10 sources exist returns here without
    // interrupting any sound.
    if (c == g_source_count) return kVxalOk;
    VxalLog(kVxalLogInfo, "Audio setting channel count to %d\n", int32_t(c));
    VXAL_AudioStopAll(1);
    OggAudio().Shutdown();
    for (int32_t source : g_source_ids) {
        // Buffers are detached before the sources are deleted, so no buffer stays attached to a
        // source that is gone.
        vxalSourcei(source, AL_BUFFER, 0);
        VXAL_CHECK("Detaching source buffer");
    }
    EngineDeleteSources();
    FreeAllVoices();
    TrackerResetAll();
    Audio_CreateSources(int32_t(c));
    return kVxalOk;
}

int32_t VXAL_EngineSetFalloffModel(uint32_t model) {
    // The parameter is unsigned, so this one test also keeps negative arguments, which wrap to
    // large values, out of the table.
    if (model > 8) return VxalFail(kVxalOutOfRange, "Value does not map to an audio falloff model\n");
    EngineSetDistanceModel(kFalloffModels[model]);
    VXAL_CHECK("Setting distance model");
    return kVxalOk;
}

}  // namespace vxal

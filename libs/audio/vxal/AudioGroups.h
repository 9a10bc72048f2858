// Audio groups: the sounds whose data arrives as one file image from the host. A loading thread
// prepares a group's sounds; the tick moves the group through its states, reports finished loads
// and hands file images back once nothing plays from them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/vxal/SoundAssets.h"

namespace vxal {

enum AudioGroupState : int32_t {
    kGroupUnloaded = 0,
    kGroupLoading = 1,
    kGroupLoaded = 2,
    kGroupUnloading = 3,
};

struct AudioGroup {
    int32_t state = kGroupUnloaded;
    int32_t id = 0;
    std::atomic<int32_t> load_progress{0};
    std::atomic<uint8_t> loaded{0};  // set by the loading thread when every sound is prepared
    void* image = nullptr;           // the host's file image while loading or loaded
    std::string name;
    void* loader = nullptr;  // thread handle from the thread hook
    std::vector<SoundAsset*> assets;
    GainFader gain;
};

// The group with an id, or null.
AudioGroup* FindAudioGroup(int32_t id);
// The current gain of a group; 1 when there is no such group.
float AudioGroupCurrentGain(int32_t id);
// Whether sounds of the group may play: group 0 always, others once Loaded.
bool AudioGroupIsPlayable(int32_t id);
// Puts a new asset into its group's list (preparing it when the group is loading or loaded).
void AudioGroupAttachAsset(SoundAsset* asset);

// The body of a group's loading thread: prepares the group's assets, then marks it loaded.
void AudioGroupLoaderThread(void* group);

// Once per tick: group gains, finished loads, finished unloads.
void AudioGroupManager_Update();
// Destroys every group (their buffers freed, images queued for the host); the id counter stays.
void AudioGroupsShutdown();

int32_t VXAL_AudioGroupCreate(const char* name, int32_t* out_id);
int32_t VXAL_AudioGroupDestroy(int32_t id);
int32_t VXAL_AudioGroupLoad(int32_t id, void* image);
int32_t VXAL_AudioGroupUnload(int32_t id);
int32_t VXAL_AudioGroupIsLoaded(int32_t id, uint8_t* out);
int32_t VXAL_AudioGroupIsUnloaded(int32_t id, uint8_t* out);
int32_t VXAL_AudioGroupGetLoadProgress(int32_t id, double* out);
int32_t VXAL_AudioGroupGetName(int32_t id, const char** out);
int32_t VXAL_AudioGroupGetCount(int32_t* out);
int32_t VXAL_AudioGroupGetAssetCount(int32_t id, int32_t* out);
int32_t VXAL_AudioGroupGetAssets(int32_t id, int32_t* out);
int32_t VXAL_AudioGroupStopAll(int32_t id);
int32_t VXAL_AudioGroupSetGain(int32_t id, float level, int32_t milliseconds);
int32_t VXAL_AudioGroupGetGain(int32_t id, float* out);
int32_t VXAL_AudioGroupPopLoadedEvent(int32_t* out_id);
int32_t VXAL_PopDeferredFree(void** out_image);

// Tests only: forgets every group, both queues and the id counter.
void AudioGroupsResetForTests();

}  // namespace vxal

/*
 * Keeps the table of audio groups and moves them between unloaded, loading, loaded and unloading.
 * Load stores the host's image and starts a thread that prepares the assets and raises an atomic
 * flag; the tick sees the flag, marks the group loaded and queues an event. Unload soft-stops the
 * voices, and a later tick frees the buffers and queues the image once no voice is active. The
 * host drains both queues through the two Pop calls.
 */
#include "audio/vxal/AudioGroups.h"

#include <deque>
#include <mutex>
#include <unordered_map>

#include "audio/vxal/AssetLinks.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

std::unordered_map<int32_t, AudioGroup*> g_groups(8);
// Held where the main thread adds or removes a group and where a loading thread looks its group
// up, the one place another thread reads the table.
std::mutex g_groups_lock;
// Advances only after a successful create, so the first group gets id 0; destroying groups does
// not give ids back.
int32_t g_next_group_id = 0;
std::deque<int32_t> g_loaded_events;
std::deque<void*> g_deferred_free;

int32_t GroupMissing() { return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio group\n"); }

void LogState(int32_t id, const char* state) { VxalLog(kVxalLogDebug, "Audio group %d -> %s\n", id, state); }

// Clears the handle, so a second call for the same thread finds nothing to do.
void JoinLoader(AudioGroup* group) {
    if (group->loader) {
        VxalThreads().destroy(group->loader);
        group->loader = nullptr;
    }
}

void FreeBuffersAndQueueImage(AudioGroup* group) {
    if (!group->image) return;
    // The buffers are made over the image, so they go before the image is queued for the host.
    for (SoundAsset* asset : group->assets) FreeALBuffer(asset);
    g_deferred_free.push_back(group->image);
    group->image = nullptr;
}

void DestroyGroup(AudioGroup* group) {
    // The loader first: it may still be making buffers over the image that goes back to the host.
    JoinLoader(group);
    FreeBuffersAndQueueImage(group);
    // The fader lives inside the group and must leave the fade list before the memory goes.
    FadeListRemove(&group->gain);
    delete group;
}

}  // namespace

void AudioGroupLoaderThread(void* argument) {
    auto* group = static_cast<AudioGroup*>(argument);
    bool present;
    {
        std::lock_guard<std::mutex> hold(g_groups_lock);
        auto it = g_groups.find(group->id);
        // The address is compared as well as the id. A group already taken out of the table has
        // nothing prepared, but its pointer still holds here because DestroyGroup deals with the
        // loader before the delete.
        present = it != g_groups.end() && it->second == group;
    }
    if (present) {
        for (SoundAsset* asset : SoundAssetTable()) {
            if (asset && asset->group_id == group->id) PrepareAsset(asset);
        }
    }
    // Raised last, so a tick that reads 1 also sees the buffers made above.
    group->loaded.exchange(1);
}

AudioGroup* FindAudioGroup(int32_t id) {
    auto it = g_groups.find(id);
    return it == g_groups.end() ? nullptr : it->second;
}

float AudioGroupCurrentGain(int32_t id) {
    AudioGroup* group = FindAudioGroup(id);
    return group ? group->gain.current : 1.0f;
}

// A group that is loading or unloading is not playable, nor is an id without a group.
bool AudioGroupIsPlayable(int32_t id) {
    if (id == 0) return true;
    AudioGroup* group = FindAudioGroup(id);
    return group && group->state == kGroupLoaded;
}

void AudioGroupAttachAsset(SoundAsset* asset) {
    AudioGroup* group = FindAudioGroup(asset->group_id);
    if (!group) return;
    // In the other two states the asset joins the list unprepared, and a later Load prepares it.
    if (group->state == kGroupLoading || group->state == kGroupLoaded) PrepareAsset(asset);
    group->assets.push_back(asset);
}

void AudioGroupManager_Update() {
    int64_t now = VxalNow();
    for (auto& [id, group] : g_groups) {
        group->gain.current = GainFaderValueAt(group->gain, now);
        // Group 0 counts as loaded throughout, so the tick updates just its gain.
        if (id == 0) continue;
        if (group->state == kGroupLoading && group->loaded.load()) {
            group->state = kGroupLoaded;
            LogState(id, "Loaded");
            JoinLoader(group);
            g_loaded_events.push_back(id);
        } else if (group->state == kGroupUnloading && !GroupHasActiveVoice(id)) {
            for (SoundAsset* asset : group->assets) FreeALBuffer(asset);
            if (group->image) g_deferred_free.push_back(group->image);
            group->image = nullptr;
            group->state = kGroupUnloaded;
            LogState(id, "Unloaded");
        }
    }
}

// Empties the table under the lock but destroys the groups after releasing it: a loader needs the
// same lock for its lookup, and waiting for that loader with the lock held would never end.
void AudioGroupsShutdown() {
    std::unordered_map<int32_t, AudioGroup*> groups;
    {
        std::lock_guard<std::mutex> hold(g_groups_lock);
        groups.swap(g_groups);
    }
    for (auto& [id, group] : groups) DestroyGroup(group);
}

void AudioGroupsResetForTests() {
    // Shutdown goes first because it queues images, which the clear below then forgets without
    // releasing them.
    AudioGroupsShutdown();
    g_next_group_id = 0;
    g_loaded_events.clear();
    g_deferred_free.clear();
}

int32_t VXAL_AudioGroupCreate(const char* name, int32_t* out_id) {
    if (!out_id) return VxalNullArgument();
    auto* group = new AudioGroup;
    group->id = g_next_group_id;
    group->name = name ? name : "";
    {
        std::lock_guard<std::mutex> hold(g_groups_lock);
        // The insert fails when the id is taken; the counter then stays where it was.
        if (!g_groups.emplace(group->id, group).second) {
            delete group;
            return VxalFail(kVxalFailed, "Failed to create audio group\n");
        }
    }
    ++g_next_group_id;
    // Assets may come before their group: they join it now, unprepared (the group is unloaded).
    for (SoundAsset* asset : SoundAssetTable()) {
        if (asset && asset->group_id == group->id) group->assets.push_back(asset);
    }
    *out_id = group->id;
    return kVxalOk;
}

int32_t VXAL_AudioGroupDestroy(int32_t id) {
    AudioGroup* group;
    {
        std::lock_guard<std::mutex> hold(g_groups_lock);
        auto it = g_groups.find(id);
        if (it == g_groups.end()) return GroupMissing();
        group = it->second;
        g_groups.erase(it);
    }
    // Outside the lock for the same reason as in AudioGroupsShutdown: the loader may be waiting
    // for it.
    DestroyGroup(group);
    return kVxalOk;
}

// Needs an unloaded group with at least one asset, so a second Load before an Unload is refused.
// On refusal the image is not stored and stays with the host; on success it comes back through
// VXAL_PopDeferredFree.
int32_t VXAL_AudioGroupLoad(int32_t id, void* image) {
    AudioGroup* group = FindAudioGroup(id);
    if (!group || group->assets.empty() || group->state != kGroupUnloaded) {
        return VxalFail(kVxalWrongState, "Failed to load audio group\n");
    }
    group->state = kGroupLoading;
    LogState(id, "Loading...");
    group->image = image;
    group->load_progress.store(0);
    // Must be cleared before the thread starts, or the tick could take the flag of the previous
    // load for this one.
    group->loaded.store(0);
    JoinLoader(group);
    VxalThreads().create(&group->loader, AudioGroupLoaderThread, group);
    return kVxalOk;
}

int32_t VXAL_AudioGroupUnload(int32_t id) {
    AudioGroup* group = id == 0 ? nullptr : FindAudioGroup(id);
    if (!group || group->state != kGroupLoaded) return VxalFail(kVxalWrongState, "Failed to unload audio group\n");
    // Set before the voices are stopped, so AudioGroupIsPlayable already answers false while they
    // fade out.
    group->state = kGroupUnloading;
    LogState(id, "Unloading...");
    VXAL_AudioGroupStopAll(id);
    return kVxalOk;
}

int32_t VXAL_AudioGroupIsLoaded(int32_t id, uint8_t* out) {
    if (!out) return VxalNullArgument();
    AudioGroup* group = FindAudioGroup(id);
    *out = id == 0 || (group && group->state == kGroupLoaded) ? 1 : 0;
    return kVxalOk;
}

// While a group is loading or unloading, both this and IsLoaded answer 0.
int32_t VXAL_AudioGroupIsUnloaded(int32_t id, uint8_t* out) {
    if (!out) return VxalNullArgument();
    AudioGroup* group = FindAudioGroup(id);
    *out = id != 0 && group && group->state == kGroupUnloaded ? 1 : 0;
    return kVxalOk;
}

// Group 0 and loaded groups give 100 without a look at the counter; unloading, unloaded and
// missing ones give 0.
int32_t VXAL_AudioGroupGetLoadProgress(int32_t id, double* out) {
    if (!out) return VxalNullArgument();
    AudioGroup* group = FindAudioGroup(id);
    if (id == 0 || (group && group->state == kGroupLoaded)) {
        *out = 100;
    } else if (group && group->state == kGroupLoading) {
        *out = group->load_progress.load();
    } else {
        *out = 0;
    }
    return kVxalOk;
}

// The pointer leads into the group's own string and ends with the group. A missing group yields a
// placeholder text, not an error.
int32_t VXAL_AudioGroupGetName(int32_t id, const char** out) {
    if (!out) return VxalNullArgument();
    AudioGroup* group = FindAudioGroup(id);
    *out = group ? group->name.c_str() : "<undefined>";
    return kVxalOk;
}

int32_t VXAL_AudioGroupGetCount(int32_t* out) {
    if (!out) return VxalNullArgument();
    *out = int32_t(g_groups.size());
    return kVxalOk;
}

int32_t VXAL_AudioGroupGetAssetCount(int32_t id, int32_t* out) {
    if (!out) return VxalNullArgument();
    AudioGroup* group = FindAudioGroup(id);
    if (!group) return GroupMissing();
    *out = int32_t(group->assets.size());
    return kVxalOk;
}

// Writes table positions in ascending order, with no end mark. The caller's array must have room
// for every asset with this group id.
int32_t VXAL_AudioGroupGetAssets(int32_t id, int32_t* out) {
    if (!out) return VxalNullArgument();
    const std::vector<SoundAsset*>& assets = SoundAssetTable();
    for (size_t i = 0; i < assets.size(); ++i) {
        if (assets[i] && assets[i]->group_id == id) *out++ = int32_t(i);
    }
    return kVxalOk;
}

int32_t VXAL_AudioGroupStopAll(int32_t id) {
    StopVoicesOfGroup(id);
    return kVxalOk;
}

int32_t VXAL_AudioGroupSetGain(int32_t id, float level, int32_t milliseconds) {
    AudioGroup* group = FindAudioGroup(id);
    if (!group) return GroupMissing();
    // Written so that a NaN level lands on 0 too.
    GainFaderSet(&group->gain, level > 0 ? level : 0.0f, milliseconds > 0 ? milliseconds : 0);
    return kVxalOk;
}

int32_t VXAL_AudioGroupGetGain(int32_t id, float* out) {
    if (!out) return VxalNullArgument();
    AudioGroup* group = FindAudioGroup(id);
    if (!group) return GroupMissing();
    *out = group->gain.current;
    return kVxalOk;
}

// When the queue is empty the output is left untouched. An id may belong to a group destroyed
// since its load finished.
int32_t VXAL_AudioGroupPopLoadedEvent(int32_t* out_id) {
    if (!out_id) return VxalNullArgument();
    if (g_loaded_events.empty()) return kVxalEmpty;
    *out_id = g_loaded_events.front();
    g_loaded_events.pop_front();
    return kVxalOk;
}

// Hands over one image per call, oldest first; the library keeps no pointer to it in the queue or
// the group.
int32_t VXAL_PopDeferredFree(void** out_image) {
    if (!out_image) return VxalNullArgument();
    if (g_deferred_free.empty()) return kVxalEmpty;
    *out_image = g_deferred_free.front();
    g_deferred_free.pop_front();
    return kVxalOk;
}

}  // namespace vxal

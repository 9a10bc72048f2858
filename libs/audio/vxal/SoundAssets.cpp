/*
 * Keeps the library's sound records in four tables and ramps their gains. An id is first resolved
 * to a table and a slot, and the slot yields the record or null. Creating an asset fills the first
 * free slot or appends one, then enters the name and joins the audio group; destroying it undoes
 * these steps and leaves the slot empty, so that other ids keep their meaning. Records are owned
 * by the tables, while the fade list and the audio groups hold plain pointers that must be taken
 * out before a record is deleted.
 */
#include "audio/vxal/SoundAssets.h"

#include <algorithm>
#include <unordered_map>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AssetLinks.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

std::vector<SoundAsset*> g_assets;
std::vector<std::string> g_names;
std::vector<SoundAsset*> g_buffer_sounds;
std::vector<SoundAsset*> g_queues;
std::vector<SoundAsset*> g_streams;
std::unordered_map<std::string, int32_t> g_name_map(8);
// The list does not own its faders. Each one must leave through FadeListRemove before its memory
// goes, or the next FadeListAdvance would write to freed memory.
std::vector<GainFader*> g_fades;  // the faders that are ramping, newest first

// The flags a descriptor's kind gives: {streamed, compressed, decoded on load}.
void ApplyKind(SoundAsset* asset, int32_t kind) {
    // Clears all three first, so a kind that matches no branch below, such as 101, leaves them at
    // 0, as kind 0 does.
    asset->streamed = asset->compressed = asset->decoded_on_load = 0;
    if (kind < 100) {
        asset->streamed = asset->compressed = kind > 0 ? 1 : 0;
    } else if (kind == 100) {
        asset->streamed = asset->compressed = 1;
    } else if (kind == 102) {
        asset->compressed = 1;
    } else if (kind == 103) {
        asset->decoded_on_load = 1;
    }
}

SoundAsset* SlotOrWarn(const std::vector<SoundAsset*>& table, int32_t slot) {
    // The cast turns a negative slot into a huge number, so one comparison covers both ends. A
    // free slot within the table returns null without a warning.
    if (size_t(slot) >= table.size()) {
        VxalLog(kVxalLogWarning, "%s\n", "invalid vector subscript");
        return nullptr;
    }
    return table[size_t(slot)];
}

int32_t AssetMissing() { return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio asset\n"); }

}  // namespace

void GainFaderSet(GainFader* fader, float target, int32_t milliseconds) {
    // Removing the fader first keeps it on the list at most once when a new ramp replaces a
    // running one. It also means an immediate change cannot be overwritten by the old ramp.
    FadeListRemove(fader);
    int64_t now = VxalNow();
    if (milliseconds < 1) {
        fader->current = target;
        fader->target = target;
        fader->end_time = now;
        return;
    }
    double duration = double(milliseconds) * 1000000.0;
    // A ramp starts from the present gain, so interrupting a fade causes no jump.
    fader->start_value = fader->current;
    fader->target = target;
    fader->delta = target - fader->current;
    fader->start_time = now;
    fader->end_time = now + int64_t(milliseconds) * 1000000;
    // Kept as a reciprocal so that each evaluation multiplies. A fade from 1 to 0.5 over 200 ms
    // has delta -0.5, and 100 ms in, t is 0.5 and the gain 0.75.
    fader->inverse_duration = float(1.0 / duration);
    g_fades.insert(g_fades.begin(), fader);
}

float GainFaderValueAt(const GainFader& fader, int64_t now) {
    // Returning the target itself avoids the rounding of the float arithmetic below, so a finished
    // ramp ends exactly there.
    if (now >= fader.end_time) return fader.target;
    float t = std::clamp(float(double(now - fader.start_time) * fader.inverse_duration), 0.0f, 1.0f);
    return fader.start_value + fader.delta * t;
}

void FadeListAdvance(int64_t now) {
    // The predicate does the update as well as the test: every fader gets its value for now, and
    // the finished ones are dropped after receiving their target.
    std::erase_if(g_fades, [now](GainFader* fader) {
        fader->current = GainFaderValueAt(*fader, now);
        return now >= fader->end_time;
    });
}

void FadeListRemove(const GainFader* fader) { std::erase(g_fades, fader); }

bool FadeListContains(const GainFader* fader) {
    return std::find(g_fades.begin(), g_fades.end(), fader) != g_fades.end();
}

double EffectiveLoopEnd(const SoundAsset& asset) {
    // Written as a negation so that a NaN length counts as unknown, like 0 and -1.
    if (!(asset.length > 0)) return 0;
    return asset.loop_end > 0 ? asset.loop_end : asset.length;
}

std::vector<SoundAsset*>& SoundAssetTable() { return g_assets; }
std::vector<std::string>& SoundAssetNames() { return g_names; }
std::vector<SoundAsset*>& BufferSoundTable() { return g_buffer_sounds; }
std::vector<SoundAsset*>& QueueTable() { return g_queues; }
std::vector<SoundAsset*>& StreamTable() { return g_streams; }

SoundAsset* FindSoundAsset(int32_t id) {
    SoundSlot slot;
    if (!SoundSlotOf(id, &slot)) return nullptr;
    switch (slot.table) {
        case SoundTable::BufferSound: return SlotOrWarn(g_buffer_sounds, slot.slot);
        case SoundTable::Queue: return SlotOrWarn(g_queues, slot.slot);
        case SoundTable::Stream: {
            // Streams are looked up without a warning when the slot is out of range, unlike the
            // other tables. A stream marked destroyed may still sit in its slot but is reported as
            // absent.
            if (size_t(slot.slot) >= g_streams.size()) return nullptr;
            SoundAsset* stream = g_streams[size_t(slot.slot)];
            return stream && !stream->destroyed ? stream : nullptr;
        }
        case SoundTable::Asset: break;
    }
    return SlotOrWarn(g_assets, slot.slot);
}

int32_t FindSoundAssetByName(const char* name) {
    if (!name) return -1;
    auto it = g_name_map.find(name);
    return it == g_name_map.end() ? -1 : it->second;
}

void FreeALBuffer(SoundAsset* asset) {
    // Both 0 and -1 mean no buffer, and vxalIsBuffer keeps an id that is no longer live from being
    // deleted again.
    if (asset->device_buffer > 0 && vxalIsBuffer(asset->device_buffer)) {
        vxalDeleteBuffers(1, &asset->device_buffer);
        VXAL_CHECK("Deleting buffer");
        asset->device_buffer = -1;
    }
}

void DestroySoundAsset(SoundAsset* asset) {
    if (!asset) return;
    FreeALBuffer(asset);
    asset->queue_voice = nullptr;
    // The fader is a member of the record, so it has to be off the list before the delete.
    FadeListRemove(&asset->gain);
    delete asset;
}

int32_t GetSampleRate(SoundAsset* asset) {
    // Only a positive rate counts as cached, so a lookup that found 0 is tried again on the next
    // call.
    if (asset->sample_rate > 0) return asset->sample_rate;
    if (asset->streamed || asset->compressed) {
        ReadSoundInfo(asset);
        return asset->sample_rate;
    }
    // Without encoded data to read, the device buffer is the only source, so the rate is 0 until
    // there is one.
    if (asset->device_buffer <= 0) return 0;
    int32_t rate = 0;
    vxalGetBufferi(asset->device_buffer, AL_FREQUENCY, &rate);
    VXAL_CHECK("Getting buffer frequency");
    asset->sample_rate = rate;
    return rate;
}

int32_t GetNumChannels(SoundAsset* asset) {
    if (asset->channels > 0) return asset->channels;
    if (asset->streamed || asset->compressed) {
        ReadSoundInfo(asset);
        return asset->channels;
    }
    if (asset->device_buffer <= 0) return asset->channels;
    int32_t channels = 0;
    vxalGetBufferi(asset->device_buffer, AL_CHANNELS, &channels);
    VXAL_CHECK("Getting buffer channels");
    asset->channels = channels;
    return channels;
}

void SoundAssetsShutdown() {
    for (auto* table : {&g_assets, &g_buffer_sounds, &g_queues, &g_streams}) {
        for (SoundAsset*& asset : *table) {
            DestroySoundAsset(asset);
            // Empties the slot at once, so the table holds no pointer to a deleted record while
            // the rest are being destroyed.
            asset = nullptr;
        }
        table->clear();
    }
    g_names.clear();
    g_name_map.clear();
}

int32_t VXAL_AudioCreate(const AudioAssetDesc* desc, int32_t* out_id) {
    if (!desc || !out_id) return VxalNullArgument();
    auto* asset = new SoundAsset;
    asset->name = desc->name ? desc->name : "";
    if (desc->file_path) asset->stream_path = desc->file_path;
    // All three get the same volume, so the record starts at rest and needs no place on the fade
    // list.
    asset->gain.current = asset->gain.start_value = asset->gain.target = desc->volume;
    asset->group_index = desc->group_index;
    asset->length = desc->length;
    asset->group_id = desc->group_id;
    asset->device_buffer = 0;
    ApplyKind(asset, desc->kind);

    // The lowest free slot is reused before the table grows: with slots 0 and 2 in use, the new
    // asset gets id 1.
    auto free_slot = std::find(g_assets.begin(), g_assets.end(), nullptr);
    int32_t index = int32_t(free_slot - g_assets.begin());
    if (free_slot != g_assets.end()) {
        // An empty slot must have an empty name, as VXAL_AudioDestroy leaves it. Otherwise the two
        // tables disagree, and the new record is deleted before anything points to it.
        if (!g_names[size_t(index)].empty()) {
            delete asset;
            return VxalFail(kVxalFailed, "Audio index already contains asset data\n");
        }
        *free_slot = asset;
        g_names[size_t(index)] = asset->name;
    } else {
        g_assets.push_back(asset);
        g_names.push_back(asset->name);
    }
    // emplace does not replace an existing entry. If assets 3 and 7 share a name, a lookup by that
    // name gives 3.
    g_name_map.emplace(asset->name, index);
    AudioGroupAttachAsset(asset);
    *out_id = index;
    return kVxalOk;
}

int32_t VXAL_AudioDestroy(int32_t id) {
    // The same index is used in both tables below, which is valid only while their lengths match.
    if (g_assets.size() != g_names.size()) {
        return VxalFail(kVxalFailed, "Number of audio assets was not as expected\n");
    }
    if (id < 0 || size_t(id) >= g_assets.size() || !g_assets[size_t(id)]) return AssetMissing();
    SoundAsset* asset = g_assets[size_t(id)];
    // Voices are stopped before the record and its device buffer are freed, since they play from
    // them.
    StopVoicesOfAsset(id, true);
    AudioGroup* group = FindAudioGroup(asset->group_id);
    // On this failure the voices are already stopped, but the asset keeps its slot, name and
    // buffer.
    if (!group) return VxalFail(kVxalFailed, "Audio asset's audio group could not be found\n");
    auto it = std::find(group->assets.begin(), group->assets.end(), asset);
    if (it != group->assets.end()) group->assets.erase(it);
    // Only this asset's own entry goes: an older asset of the same name keeps answering to it.
    auto named = g_name_map.find(asset->name);
    // Has to come before DestroySoundAsset, because the lookup reads the name from the record.
    if (named != g_name_map.end() && named->second == id) g_name_map.erase(named);
    DestroySoundAsset(asset);
    // The slot is emptied rather than erased, so later ids do not shift. Clearing the name is what
    // lets VXAL_AudioCreate use the slot again.
    g_names[size_t(id)].clear();
    g_assets[size_t(id)] = nullptr;
    return kVxalOk;
}

int32_t VXAL_AudioGroupSetAssetData(int32_t group_id, int32_t group_index, const void* data) {
    for (SoundAsset* asset : g_assets) {
        if (asset && asset->group_id == group_id && asset->group_index == group_index) {
            // A device buffer made from the earlier data would no longer match, so it goes before
            // the pointer changes.
            FreeALBuffer(asset);
            // Only the pointer is stored, so the caller must keep the bytes alive for as long as
            // the asset may read them.
            asset->data = static_cast<const uint8_t*>(data);
            return kVxalOk;
        }
    }
    return VxalFail(kVxalNoSuchObject,
                    "An audio asset from the given audio group with the given index could not be found\n");
}

int32_t VXAL_AudioGetGroup(int32_t id, int32_t* out_group) {
    if (!out_group) return VxalNullArgument();
    SoundAsset* asset = nullptr;
    // An instance id takes two steps, from instance to asset id to record, while an asset id is
    // looked up directly. The error codes differ, so a caller can tell an unknown instance from an
    // instance whose asset has gone.
    if (!IsInstanceId(id)) {
        asset = FindSoundAsset(id);
        if (!asset) return AssetMissing();
    } else {
        int32_t asset_id = 0;
        if (!AssetOfInstance(id, &asset_id)) {
            return VxalFail(kVxalNoSuchInstance, "Index did not map to an existing sound instance\n");
        }
        asset = FindSoundAsset(asset_id);
        if (!asset) return VxalFail(kVxalFailed, "Sound instance did not map to a valid audio asset\n");
    }
    *out_group = asset->group_id;
    return kVxalOk;
}

int32_t VXAL_AudioGetAsset(int32_t instance_id, int32_t* out_asset) {
    if (!out_asset) return VxalNullArgument();
    if (!AssetOfInstance(instance_id, out_asset)) {
        return VxalFail(kVxalNoSuchInstance, "Index did not map to an existing sound instance\n");
    }
    return kVxalOk;
}

}  // namespace vxal

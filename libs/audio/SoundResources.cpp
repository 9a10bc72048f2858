#include "audio/SoundResources.h"

#include <cstdio>
#include <cstring>

#include "audio/AudioInterface.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Vxal.h"
#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "core/CoreChunks.h"
#include "core/CoreHooks.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace tw {

using vxal::AudioAssetDesc;
using vxal::kVxalOk;

namespace {

constexpr int32_t kKindStreamedFromFile = 100;

// A group file read by audio_group_load and not yet handed to the library; newest first.
struct AudioGroupFileLoad {
    AudioGroupFileLoad* next = nullptr;
    std::string fileName;
    int32_t state = 0;  // 2 once the file has been read
    uint8_t* image = nullptr;
    int32_t size = 0;
    int32_t group = -1;
};
AudioGroupFileLoad* gPendingLoads = nullptr;

uint32_t ReadWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// The wrapper of a sound or group: a plain object with the members of its hidden prototype.
VXObjectBase* WrapperWithMembersOf(const char* prototypeName) {
    VXObjectBase* object = NewEmptyObject();
    if (VXObjectBase* global = GetGlobalObject()) {
        if (VXObjectBase* proto = ValueToObjectOrNull(global->GetPropertyByName(prototypeName)))
            object->CopyOwnProperties(proto);
    }
    return object;
}

// A resource that took no table slot is still named by its global, whose wrapper does not hold it.
void KeepUnlisted(TWResource* resource) {
    if (resource->tableIndex == -1) GCAddRoot(resource);
}

// The library's refusal, logged: inside the frame's group loads a raise would reach no script.
void LogRefusal(int32_t code) {
    if (code != kVxalOk) log::Write(log::kError, "{}", vxal::VXAL_GetLastError());
}

// Checks the layout of a group file: "AUDO" at byte 8 with a size that is not 0, the count and
// its offset table inside the file, and every entry's length word and bytes inside it too.
bool GroupFileFits(const uint8_t* image, int32_t size, uint32_t* tag, uint32_t* chunkSize) {
    const int64_t length = size;
    *tag = length >= 12 ? ReadWord(image + 8) : 0;
    *chunkSize = length >= 16 ? ReadWord(image + 12) : 0;
    if (*tag != ChunkTag("AUDO") || *chunkSize == 0 || length < 20) return false;
    const uint32_t count = ReadWord(image + 16);
    if (20 + 4 * int64_t{count} > length) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t offset = ReadWord(image + 20 + 4 * int64_t{i});
        if (offset == 0) continue;
        if (offset + 4 > length || offset + 4 + int64_t{ReadWord(image + offset)} > length) return false;
    }
    return true;
}

void HandleGroupFile(AudioGroupFileLoad* load) {
    uint32_t tag, chunkSize;
    if (!GroupFileFits(load->image, load->size, &tag, &chunkSize)) {
        std::printf("Format error loading %s, id=%08x, size=%08x\n", load->fileName.c_str(), tag, chunkSize);
        std::fflush(stdout);
        TW_FREE(load->image);
        return;
    }
    // Only an unloaded group takes new data: its sounds may still read the image of another load.
    uint8_t unloaded = 0;
    if (vxal::VXAL_AudioGroupIsUnloaded(load->group, &unloaded) != kVxalOk || !unloaded) {
        log::Write(log::kError, "Failed to load audio group\n");
        TW_FREE(load->image);
        return;
    }
    // Sounds that this file has no entry for must not keep pointers into an image handed back before.
    if (vxal::AudioGroup* group = vxal::FindAudioGroup(load->group)) {
        for (vxal::SoundAsset* asset : group->assets) asset->data = nullptr;
    }
    const uint32_t count = ReadWord(load->image + 16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = ReadWord(load->image + 20 + 4 * size_t{i});
        LogRefusal(vxal::VXAL_AudioGroupSetAssetData(load->group, static_cast<int32_t>(i),
                                                     offset ? load->image + offset : nullptr));
    }
    const int32_t code = vxal::VXAL_AudioGroupLoad(load->group, load->image);
    if (code != kVxalOk) {
        LogRefusal(code);
        if (vxal::AudioGroup* group = vxal::FindAudioGroup(load->group)) {
            for (vxal::SoundAsset* asset : group->assets) asset->data = nullptr;
        }
        TW_FREE(load->image);
    }
    // Otherwise the image is the library's until it hands it back after the unload.
}

// ---- chunk readers ----

bool SoundChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        auto* sound = new CAudioTW;
        if (!sound->LoadFromChunk(refs, records.Offset(wad, i), wad)) return false;
        KeepUnlisted(sound);
    }
    return true;
}

bool AudioGroupChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        if (record == 0) continue;
        auto* group = new CAudioGroupTW;
        if (!group->LoadFromChunk(refs, record, wad)) return false;
        KeepUnlisted(group);
    }
    return true;
}

// Group 0's waveforms: the library reads each {u32 length, bytes} in place, so each must lie
// inside the file.
bool WaveformChunkHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        uint32_t length = 0;
        if (record != 0 && (!WadReadU32(wad, record, &length) || !WadRangeOk(wad, record + 4, length))) return false;
        AudioSetGroupAssetData(0, static_cast<int32_t>(i), record ? wad->data + record : nullptr);
    }
    return true;
}

// At exit, after the VM and the library have shut down. The resources register their sounds and
// groups while the game loads, before --noaudio is known; with audio off the library never shuts
// down, so its registry is released here. Group-file images it still holds come back last.
void ReleaseRegistryAtExit() {
    if (AudioIsDisabled()) {
        vxal::SoundAssetsShutdown();
        vxal::AudioGroupsShutdown();
    }
    void* image = nullptr;
    while (vxal::VXAL_PopDeferredFree(&image) == kVxalOk) TW_FREE(image);
}
CoreHookNode gReleaseRegistry(ShutdownHooks, 0, ReleaseRegistryAtExit);

}  // namespace

// ---- resources ----

ResourceTable& SoundResourceTable() {
    static ResourceTable table;
    return table;
}

ResourceTable& AudioGroupResourceTable() {
    static ResourceTable table;
    return table;
}

namespace {

// The native object behind a wrapper, or the object itself, when it is of type T (or a subtype).
template <class T>
T* ResourceOf(VXObjectBase* object) {
    if (!object) return nullptr;
    TaggedBase* native = NativeSlotObject(object->nativeSlot);
    TaggedBase* candidate = native ? native : object;
    return TypeIdIsA(candidate->typeId, T::StaticTypeId()) ? static_cast<T*>(candidate) : nullptr;
}

}  // namespace

CAudioTW* SoundResourceOf(VXObjectBase* object) { return ResourceOf<CAudioTW>(object); }
CAudioGroupTW* AudioGroupResourceOf(VXObjectBase* object) { return ResourceOf<CAudioGroupTW>(object); }

CAudioTW* GetSoundResource(int32_t index) {
    const ResourceTable& table = SoundResourceTable();
    if (index < 0 || static_cast<size_t>(index) >= table.items.size()) return nullptr;
    return static_cast<CAudioTW*>(table.items[static_cast<size_t>(index)]);
}

CAudioGroupTW* GetAudioGroupResource(int32_t index) {
    const ResourceTable& table = AudioGroupResourceTable();
    if (index < 0 || static_cast<size_t>(index) >= table.items.size()) return nullptr;
    return static_cast<CAudioGroupTW*>(table.items[static_cast<size_t>(index)]);
}

CAudioTW::~CAudioTW() {
    if (assetId != -1) AudioDestroyAsset(assetId);
}

VXObjectBase* CAudioTW::CreateWrapper() { return WrapperWithMembersOf("[[AudioResource]]"); }

void CAudioTW::RegisterName(ResourceRefs* refs, const char* text) {
    if (tableIndex == -1) name = text;
    AddResourceByName(SoundResourceTable(), refs, this, text);
}

bool CAudioTW::LoadFromChunk(ResourceRefs* refs, int64_t record, LoadedWad* wad) {
    if (record == 0) {
        RegisterName(refs, "unused");
        AudioAssetDesc placeholder;
        placeholder.name = "unused";
        placeholder.kind = 102;
        placeholder.volume = 1.0f;
        placeholder.group_id = -1;
        placeholder.group_index = -1;
        placeholder.length = -1.0f;
        assetId = AudioCreateAsset(placeholder);
        return true;
    }
    const char* text = nullptr;
    int32_t kind, group, groupIndex;
    float volume, length;
    if (!WadRangeOk(wad, record, 40) || !WadStringAt(wad, record, &text)) return false;
    std::memcpy(&kind, wad->data + record + 4, 4);
    std::memcpy(&volume, wad->data + record + 20, 4);
    std::memcpy(&group, wad->data + record + 28, 4);
    std::memcpy(&groupIndex, wad->data + record + 32, 4);
    std::memcpy(&length, wad->data + record + 36, 4);
    RegisterName(refs, text ? text : "");

    // The name comes from the file: resolved through the bundle's sandbox, a name that leaves the
    // game's folder gets no path, and the library reports the sound as having none.
    std::string path;
    if (kind == kKindStreamedFromFile) {
        LoadSave_ResolveBundlePath(path, (name + ".ogg").c_str());
        if (path.empty()) log::Write(log::kError, "Error: No path found for asset '{}'\n", name);
    }
    AudioAssetDesc description;
    description.name = name.c_str();
    description.file_path = path.empty() ? nullptr : path.c_str();
    description.kind = kind;
    description.volume = volume;
    description.group_id = group;
    description.group_index = groupIndex;
    description.length = length;
    assetId = AudioCreateAsset(description);
    return true;
}

CAudioGroupTW::~CAudioGroupTW() {
    if (groupId != -1) AudioGroupDestroy(groupId);
}

VXObjectBase* CAudioGroupTW::CreateWrapper() { return WrapperWithMembersOf("[[AudioGroupResource]]"); }

void CAudioGroupTW::RegisterName(ResourceRefs* refs, const char* text) {
    if (tableIndex == -1) name = text;
    AddResourceByName(AudioGroupResourceTable(), refs, this, text);
}

bool CAudioGroupTW::LoadFromChunk(ResourceRefs* refs, int64_t record, LoadedWad* wad) {
    if (record == 0) return true;
    const char* text = nullptr;
    if (!WadRangeOk(wad, record, 4) || !WadStringAt(wad, record, &text)) return false;
    RegisterName(refs, text ? text : "");
    groupId = AudioGroupCreate(name.c_str());
    return true;
}

// ---- the library's registry ----

int32_t AudioCreateAsset(const AudioAssetDesc& description) {
    if (AudioIsDisabled()) return -1;
    int32_t id = -1;
    AudioCheckError(vxal::VXAL_AudioCreate(&description, &id));
    return id;
}

int32_t AudioDestroyAsset(int32_t assetId) {
    if (AudioIsDisabled()) return kVxalOk;
    return vxal::VXAL_AudioDestroy(assetId);
}

void AudioSetGroupAssetData(int32_t group, int32_t index, const void* record) {
    if (AudioIsDisabled()) return;
    AudioCheckError(vxal::VXAL_AudioGroupSetAssetData(group, index, record));
}

int32_t AudioGroupCreate(const char* groupName) {
    if (AudioIsDisabled()) return -1;
    int32_t id = -1;
    AudioCheckError(vxal::VXAL_AudioGroupCreate(groupName, &id));
    return id;
}

int32_t AudioGroupDestroy(int32_t group) {
    if (AudioIsDisabled()) return kVxalOk;
    return vxal::VXAL_AudioGroupDestroy(group);
}

// ---- group files ----

bool AudioGroupLoad(int32_t group) {
    if (AudioIsDisabled()) return false;
    int32_t count = 0;
    vxal::VXAL_AudioGroupGetCount(&count);
    if (group == 0 || group >= count) return false;
    uint8_t unloaded = 0;
    vxal::VXAL_AudioGroupIsUnloaded(group, &unloaded);
    if (!unloaded) {
        const char* groupName = "<undefined>";
        vxal::VXAL_AudioGroupGetName(group, &groupName);
        log::Write(log::kDetail, "audio_group_load() -> Group '{}' is not unloaded\n", groupName ? groupName : "");
        return false;
    }
    char fileName[128];
    std::snprintf(fileName, sizeof fileName, "audiogroup%d.dat", group);
    int32_t size = 0;
    uint8_t* image = LoadSave_ReadBundleFile(fileName, &size);
    if (!image) {
        std::printf("Failed to load %s\n", fileName);
        std::fflush(stdout);
        return false;
    }
    auto* load = new AudioGroupFileLoad;
    load->fileName = fileName;
    load->group = group;
    load->image = image;
    load->size = size;
    load->state = 2;
    load->next = gPendingLoads;
    gPendingLoads = load;
    AudioProcessGroupLoads();
    return true;
}

void AudioProcessGroupLoads() {
    AudioGroupFileLoad** link = &gPendingLoads;
    while (AudioGroupFileLoad* load = *link) {
        if (load->state != 2) {
            link = &load->next;
            continue;
        }
        // Unlinked before it is handled: whatever happens to it, it is handled once.
        *link = load->next;
        HandleGroupFile(load);
        delete load;
    }
}

int32_t PendingAudioGroupLoads() {
    int32_t count = 0;
    for (AudioGroupFileLoad* load = gPendingLoads; load; load = load->next) ++count;
    return count;
}

void RegisterAudioChunkHandlers() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("AGRP"), AudioGroupChunkHandler);
    RegisterChunkHandler(ChunkTag("SOND"), SoundChunkHandler);
    RegisterChunkHandler(ChunkTag("AUDO"), WaveformChunkHandler);
}

void ResetSoundResourcesForTests() {
    for (ResourceTable* table : {&SoundResourceTable(), &AudioGroupResourceTable()}) {
        for (TWResource* resource : table->items) {
            if (!resource) continue;
            if (table == &SoundResourceTable()) static_cast<CAudioTW*>(resource)->assetId = -1;
            else static_cast<CAudioGroupTW*>(resource)->groupId = -1;
            resource->tableIndex = -1;
        }
        table->items.clear();
        table->count = 0;
    }
}

}  // namespace tw

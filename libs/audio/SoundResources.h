// Sounds and audio groups as game resources: the "SOND", "AGRP" and "AUDO" chunk readers, the two
// resource kinds and their tables, the operations that register them with the audio library, and
// the audio-group files "audiogroup<id>.dat" that audio_group_load reads beside the game.
#pragma once

#include <cstdint>
#include <string>

#include "twvm/OwnedData.h"

namespace vxal {
struct AudioAssetDesc;
}

namespace tw {

class ResourceRefs;
struct LoadedWad;
struct ResourceTable;

// A sound of the game file; its script object copies the members of "[[AudioResource]]".
class CAudioTW : public TaggedInherit<CAudioTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWAudio";
    CAudioTW() = default;
    ~CAudioTW() override;
    CAudioTW(const CAudioTW&) = delete;
    CAudioTW& operator=(const CAudioTW&) = delete;

    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override {}

    // Reads one 40-byte "SOND" record at an absolute offset (0: an empty slot, which becomes the
    // placeholder "unused"), names the resource and creates its asset. False when the record or
    // its name lies outside the file.
    bool LoadFromChunk(ResourceRefs* refs, int64_t record, LoadedWad* wad);
    void RegisterName(ResourceRefs* refs, const char* name);

    std::string name;
    int32_t assetId = -1;  // in the audio library
};

// An audio group of the game file; its script object copies the members of "[[AudioGroupResource]]".
class CAudioGroupTW : public TaggedInherit<CAudioGroupTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWAudioGroup";
    CAudioGroupTW() = default;
    ~CAudioGroupTW() override;
    CAudioGroupTW(const CAudioGroupTW&) = delete;
    CAudioGroupTW& operator=(const CAudioGroupTW&) = delete;

    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override {}

    // Reads one "AGRP" record (a name reference) and creates the library's group; an empty slot
    // (record 0) does nothing.
    bool LoadFromChunk(ResourceRefs* refs, int64_t record, LoadedWad* wad);
    void RegisterName(ResourceRefs* refs, const char* name);

    std::string name;
    int32_t groupId = -1;  // in the audio library
};

ResourceTable& SoundResourceTable();
ResourceTable& AudioGroupResourceTable();
// The resource at a table index, or null.
CAudioTW* GetSoundResource(int32_t index);
CAudioGroupTW* GetAudioGroupResource(int32_t index);
// The sound or group resource an object stands for (its wrapper's native value), or null.
CAudioTW* SoundResourceOf(VXObjectBase* object);
CAudioGroupTW* AudioGroupResourceOf(VXObjectBase* object);

// The library's registry, through the audio-disabled flag and AudioCheckError.
int32_t AudioCreateAsset(const vxal::AudioAssetDesc& description);  // the asset id, -1 when none
int32_t AudioDestroyAsset(int32_t assetId);
void AudioSetGroupAssetData(int32_t group, int32_t index, const void* record);
int32_t AudioGroupCreate(const char* name);  // the group id, -1 when none
int32_t AudioGroupDestroy(int32_t group);

// AudioGroupLoad and AudioProcessGroupLoads (audio/AudioInterface.h) are defined here: the group
// files are read from the bundle, checked, and handed to the library.
// How many group files wait (tests).
int32_t PendingAudioGroupLoads();

// Registers the "SOND", "AGRP" and "AUDO" readers (once, however often it is called).
void RegisterAudioChunkHandlers();

// Tests: empties both tables; their resources forget their library ids (the test resets the
// library itself) and stay rooted, since their globals still name them.
void ResetSoundResourcesForTests();

}  // namespace tw

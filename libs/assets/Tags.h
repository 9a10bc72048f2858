// Asset tags: the TAGS chunk's tag texts and per-asset tag lists, and the small operations that
// turn resources into asset keys and back.
//
// An asset key is high << 48 | (type & 0xFFFF) << 32 | index as u32; an index of -15 marks an
// invalid asset, on which every tag operation answers false or nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Hash.h"

namespace tw {

struct LoadedWad;
class ResourceRefs;
class TWResource;
class ResourceGC;

constexpr int32_t kAssetUnknown = -1;
constexpr int32_t kAssetObject = 0;
constexpr int32_t kAssetSprite = 1;
constexpr int32_t kAssetSound = 2;
constexpr int32_t kAssetRoom = 3;
constexpr int32_t kAssetBackground = 4;
constexpr int32_t kAssetPath = 5;
constexpr int32_t kAssetScript = 6;
constexpr int32_t kAssetFont = 7;
constexpr int32_t kAssetTimeline = 8;
constexpr int32_t kAssetShader = 10;
constexpr int32_t kAssetSequence = 11;
constexpr int32_t kAssetAnimationCurve = 12;
constexpr int32_t kAssetParticleSystem = 13;
constexpr int32_t kInvalidAssetIndex = -15;

constexpr uint64_t MakeAssetKey(uint32_t high, int32_t type, int32_t index) {
    return uint64_t{high} << 48 | (static_cast<uint64_t>(static_cast<uint32_t>(type)) & 0xFFFF) << 32 |
           static_cast<uint32_t>(index);
}

// The asset type of a resource; -1 for null or a kind without one.
int32_t GetAssetType(const ResourceGC* resource);
// The resource at that index of the kind's table, or null.
TWResource* GetAssetByTypeAndIndex(int32_t type, int32_t index);
TWResource* GetAssetByKey(uint64_t key);
// The resource that the global variable of that name holds, or null.
TWResource* FindAssetByName(const char* name);

// An asset's tags as canonical pointers, in order.
struct TagList {
    std::vector<const char*> tags;
};

struct AssetKeyTraits {
    using Type = uint64_t;
    static uint32_t Hash(uint64_t key);
    static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};

class TagManager {
public:
    static TagManager& Instance();

    // Replaces both tables with the chunk's; false (after logging) for a version other than 1 or
    // a record outside the file.
    bool LoadChunk(const int32_t* payload, uint32_t size, LoadedWad* wad);

    // Replaces each text by its canonical pointer, packed to the front; returns how many.
    int32_t ResolveTags(const char** texts, int32_t count, bool create);
    std::vector<TWResource*> GetAssetsWithTags(const char** texts, int32_t type, int32_t count);
    const TagList* FindAssetTags(uint64_t key) const;
    bool AssetHasTags(uint64_t key, const char** texts, int32_t count, bool all);
    bool AddTags(uint64_t key, const char** texts, int32_t count);
    bool RemoveTags(uint64_t key, const char** texts, int32_t count);
    bool ClearTags(uint64_t key);

private:
    void DropTables();

    HashTable<StringKey, const char*, 128> names_;
    HashTable<AssetKeyTraits, TagList*, 128> assets_;
    // Texts created for scripts' tags; kept for the life of the program, as tag lists may hold them.
    std::vector<const char*> created_;
};

bool TagsChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
void RegisterTagsChunkHandler();

}  // namespace tw

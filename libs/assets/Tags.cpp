/*
 * Keeps one canonical pointer per known tag text and, for each asset key, a list of such pointers.
 * LoadChunk fills both tables from the wad; the operations that take texts first swap them for
 * canonical pointers with ResolveTags and from then on compare addresses, not characters. The
 * asset lookups turn a resource into its type number and a key back into a resource through the
 * table readers. The lists are owned by the asset table as plain pointers, so code that drops or
 * replaces an entry must delete its list.
 */
#include "assets/Tags.h"

#include <cstdio>
#include <cstring>

#include "assets/AssetTables.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/VM.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

constexpr uint32_t kTagsVersion = 1;

// Looks at the low 32 bits alone: 0xFFFFFFF1 reads as -15, whatever the type and high parts hold.
bool IsInvalidKey(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)) == kInvalidAssetIndex; }

// Climbs from the type to its ancestors until a name matches. With exact set it stops after the
// first entry, so a derived type does not count.
bool TypeNamed(uint16_t id, const char* name, bool exact) {
    for (const TypeEntry* entry = TypeEntryOf(id); entry; entry = entry->parent) {
        if (entry->name && std::strcmp(entry->name, name) == 0) return true;
        if (exact) return false;
    }
    return false;
}

// Compares addresses, so the tag must already be canonical; an equal text at another address is
// not found.
bool Contains(const TagList& list, const char* tag) {
    for (const char* t : list.tags)
        if (t == tag) return true;
    return false;
}

char* CopyText(const char* text) {
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(TW_ALLOC(length + 1, false));
    std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

uint32_t AssetKeyTraits::Hash(uint64_t key) {
    const uint32_t low = static_cast<uint32_t>(key);
    const uint32_t high = static_cast<uint32_t>(key >> 32);
    uint32_t h = ((low * 0x9E3779B1u) + 1) ^ ((high * 0x3C6EF362u) + 2);
    if (h == 0) h = 1;
    // The mask can itself produce 0, from 0x80000000, which is why zero is tested again after it.
    // Key 0 hashes to 1 ^ 2 = 3.
    h &= 0x7FFFFFFF;
    // The table keeps 0 for an empty slot.
    return h == 0 ? 1 : h;
}

// ---- asset lookup ----

int32_t GetAssetType(const ResourceGC* resource) {
    if (!resource) return kAssetUnknown;
    const uint16_t id = resource->typeId;
    // Objects, scripts and rooms must match exactly, while the other kinds also accept derived
    // types. The first match wins.
    if (TypeNamed(id, "TWObject", true)) return kAssetObject;
    if (TypeNamed(id, "TWSprite", false)) return kAssetSprite;
    if (TypeNamed(id, "TWAudio", false)) return kAssetSound;
    if (TypeNamed(id, "TWBackground", false)) return kAssetBackground;
    if (TypeNamed(id, "TWPath", false)) return kAssetPath;
    if (TypeNamed(id, "TWFont", false)) return kAssetFont;
    if (TypeNamed(id, "TWTimeline", false)) return kAssetTimeline;
    if (TypeNamed(id, "TWScript", true)) return kAssetScript;
    if (TypeNamed(id, "TWRoom", true)) return kAssetRoom;
    if (TypeNamed(id, "TWShader", false)) return kAssetShader;
    if (TypeNamed(id, "Sequence", false)) return kAssetSequence;
    if (TypeNamed(id, "AnimationCurve", false)) return kAssetAnimationCurve;
    if (TypeNamed(id, "ParticleSystem", false)) return kAssetParticleSystem;
    return kAssetUnknown;
}

TWResource* GetAssetByTypeAndIndex(int32_t type, int32_t index) {
    const AssetTableReader* reader = GetAssetTableReader(type);
    return reader ? reader->at(index) : nullptr;
}

TWResource* GetAssetByKey(uint64_t key) {
    // The narrowing drops the high part, and the signed cast turns a stored 0xFFFF back into -1,
    // for which no reader exists, so the result is null.
    const auto type = static_cast<int16_t>(static_cast<uint16_t>(key >> 32));
    return GetAssetByTypeAndIndex(type, static_cast<int32_t>(static_cast<uint32_t>(key)));
}

TWResource* FindAssetByName(const char* name) {
    VXObjectBase* global = GetGlobalObject();
    if (!name || !global) return nullptr;
    const twval value = global->GetPropertyByName(name);
    if (TWResource* resource = ValueToResource(value)) return resource;
    // A script's global is its function.
    return FindScriptByFunction(ValueToFunction(value));
}

// ---- the tag manager ----

// Lives until the process ends, as do the texts created for scripts.
TagManager& TagManager::Instance() {
    static auto* manager = new TagManager;
    return *manager;
}

// Deletes the lists before the table is reset, as the table would not free them. The texts in
// created_ stay allocated, but with names_ emptied they are no longer found, so using such a tag
// again makes a new copy.
void TagManager::DropTables() {
    for (int32_t i = 0; i < assets_.Capacity(); ++i)
        if (assets_.SlotAt(i).hash != 0) delete assets_.SlotAt(i).value;
    names_ = {};
    assets_ = {};
}

bool TagManager::LoadChunk(const int32_t* payload, uint32_t size, LoadedWad* wad) {
    // The old tables go before the chunk is checked, so a failed load leaves them empty or partly
    // filled.
    DropTables();
    const int64_t base = WadOffsetOf(wad, payload);
    uint32_t version = 0, tagCount, assetCount;
    if (size < 4 || !WadReadU32(wad, base, &version)) return false;
    if (version != kTagsVersion) {
        log::Write(log::kInfo, "unknown TAGS_VERSION:{} expected:{}\n", version, kTagsVersion);
        return false;
    }
    // Both tables must fit the payload.
    const int64_t end = base + size;
    // The payload is version, tag count, one string reference per tag, asset count, one record
    // offset per asset, all 4 bytes wide: 3 tags and 2 assets need 4 + 4 + 12 + 4 + 8 = 32 bytes.
    // The sums are 64-bit so that a huge count cannot wrap past the check.
    if (!WadReadU32(wad, base + 4, &tagCount) || base + 8 + int64_t{tagCount} * 4 + 4 > end ||
        !WadReadU32(wad, base + 8 + int64_t{tagCount} * 4, &assetCount) ||
        base + 12 + int64_t{tagCount} * 4 + int64_t{assetCount} * 4 > end)
        return false;
    for (uint32_t i = 0; i < tagCount; ++i) {
        const char* tag;
        if (!WadStringAt(wad, base + 8 + int64_t{i} * 4, &tag)) return false;
        if (tag) names_.Insert(tag, tag);
    }
    const int64_t records = base + 12 + int64_t{tagCount} * 4;
    for (uint32_t i = 0; i < assetCount; ++i) {
        int32_t record;
        uint8_t high, type;
        int32_t index;
        uint32_t tags;
        // A record is placed by file offset, not relative to the payload: high byte, type byte,
        // index at +2, tag count at +6, tag offsets from +10. The whole range is checked before
        // the count is used to reserve memory.
        if (!WadReadI32(wad, records + int64_t{i} * 4, &record) || record <= 0 || !WadReadU8(wad, record, &high) ||
            !WadReadU8(wad, int64_t{record} + 1, &type) || !WadReadI32(wad, int64_t{record} + 2, &index) ||
            !WadReadU32(wad, int64_t{record} + 6, &tags) || !WadRangeOk(wad, int64_t{record} + 10, int64_t{tags} * 4))
            return false;
        if (tags == 0) continue;
        auto* list = new TagList;
        list->tags.reserve(tags);
        for (uint32_t t = 0; t < tags; ++t) {
            int32_t at;
            const char* tag = nullptr;
            if (!WadReadI32(wad, int64_t{record} + 10 + int64_t{t} * 4, &at) || !WadStringAt(wad, at, &tag) || !tag) {
                delete list;
                return false;
            }
            list->tags.push_back(tag);
        }
        const uint64_t key = MakeAssetKey(high, type, index);
        // Two records may share a key; the earlier list is freed here and the later one counts.
        if (TagList** old = assets_.Find(key)) delete *old;
        assets_.Insert(key, list);
    }
    return true;
}

// Works in place on the caller's array and drops null and unknown texts. Without create, {"a",
// unknown, "b"} returns 2 with a and b in front; entries past the count are leftovers. With
// create, unknown texts are copied and added, except empty ones.
int32_t TagManager::ResolveTags(const char** texts, int32_t count, bool create) {
    int32_t packed = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (!text) continue;
        if (const char** canonical = names_.Find(text)) {
            texts[packed++] = *canonical;
        } else if (create && *text) {
            char* copy = CopyText(text);
            created_.push_back(copy);
            names_.Insert(copy, copy);
            texts[packed++] = copy;
        }
    }
    return packed;
}

// An asset needs only one of the tags. Results follow the hash slots, not the asset tables, and
// keys that lead to no resource are left out. Type -1 takes every kind.
std::vector<TWResource*> TagManager::GetAssetsWithTags(const char** texts, int32_t type, int32_t count) {
    std::vector<TWResource*> found;
    const int32_t resolved = texts && count > 0 ? ResolveTags(texts, count, false) : 0;
    if (resolved == 0) return found;
    for (int32_t i = 0; i < assets_.Capacity(); ++i) {
        const auto& slot = assets_.SlotAt(i);
        if (slot.hash == 0) continue;
        const auto keyType = static_cast<int16_t>(static_cast<uint16_t>(slot.key >> 32));
        if (type != -1 && keyType != type) continue;
        bool carries = false;
        for (const char* tag : slot.value->tags)
            for (int32_t r = 0; r < resolved && !carries; ++r) carries = tag == texts[r];
        if (!carries) continue;
        if (TWResource* asset = GetAssetByKey(slot.key)) found.push_back(asset);
    }
    return found;
}

const TagList* TagManager::FindAssetTags(uint64_t key) const {
    if (IsInvalidKey(key)) return nullptr;
    TagList* const* list = assets_.Find(key);
    return list ? *list : nullptr;
}

bool TagManager::AssetHasTags(uint64_t key, const char** texts, int32_t count, bool all) {
    const TagList* list = FindAssetTags(key);
    if (!list) return false;
    if (count <= 0 || !texts) return all;
    const int32_t resolved = ResolveTags(texts, count, false);
    // A text that is not a known tag, or is null, cannot be carried by the asset, so asking for
    // all of them fails at once.
    if (all && resolved < count) return false;
    if (resolved == 0) return all;
    for (int32_t i = 0; i < resolved; ++i) {
        const bool has = Contains(*list, texts[i]);
        if (!all && has) return true;
        if (all && !has) return false;
    }
    return all;
}

bool TagManager::AddTags(uint64_t key, const char** texts, int32_t count) {
    if (IsInvalidKey(key)) return false;
    TagList** slot = assets_.Find(key);
    TagList* list = slot ? *slot : nullptr;
    // The entry is made before the texts are looked at, so a call without tags still leaves an
    // empty list behind.
    if (!list) {
        list = new TagList;
        assets_.Insert(key, list);
    }
    if (!texts || count <= 0) return false;
    const int32_t resolved = ResolveTags(texts, count, true);
    const size_t before = list->tags.size();
    if (before + static_cast<size_t>(resolved) > list->tags.capacity())
        list->tags.reserve(before + static_cast<size_t>(resolved));
    for (int32_t i = 0; i < resolved; ++i)
        if (texts[i] && !Contains(*list, texts[i])) list->tags.push_back(texts[i]);
    return list->tags.size() > before;
}

// Takes out one occurrence per text and does not keep the order: removing a from {a, b, c} leaves
// {c, b}.
bool TagManager::RemoveTags(uint64_t key, const char** texts, int32_t count) {
    if (IsInvalidKey(key) || !texts || count <= 0) return false;
    const int32_t resolved = ResolveTags(texts, count, false);
    if (resolved == 0) return false;
    TagList** slot = assets_.Find(key);
    if (!slot) return false;
    std::vector<const char*>& tags = (*slot)->tags;
    bool removed = false;
    for (int32_t i = 0; i < resolved; ++i) {
        for (size_t t = 0; t < tags.size(); ++t) {
            if (tags[t] != texts[i]) continue;
            // The last tag takes the removed one's place.
            tags[t] = tags.back();
            tags.pop_back();
            removed = true;
            break;
        }
    }
    return removed;
}

// The entry stays with an empty list, so clearing it again still answers true.
bool TagManager::ClearTags(uint64_t key) {
    if (IsInvalidKey(key)) return false;
    TagList** slot = assets_.Find(key);
    if (!slot) return false;
    (*slot)->tags.clear();
    return true;
}

bool TagsChunkHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    return TagManager::Instance().LoadChunk(payload, size, wad);
}

void RegisterTagsChunkHandler() {
    // The registries are the process's: a module init that runs again, for a VM restarted in the
    // same process, finds its handlers in place.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("TAGS"), TagsChunkHandler);
}

}  // namespace tw

/*
 * Keeps one table reader per asset type in a fixed array and answers listing, naming and key
 * queries through its function pointers. Queries go through GetAssetTableReader, which turns away
 * types out of range and slots that are not filled. Kinds other than scripts list as empty until
 * SetAssetTableReader has given them a reader.
 */
#include "assets/AssetTables.h"

#include "assets/Tags.h"
#include "core/CoreChunks.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/OwnedData.h"

namespace tw {

namespace {

int32_t ScriptSlots() { return ScriptTableLength(); }
TWResource* ScriptAt(int32_t index) { return GetScript(index); }
const char* ScriptName(const TWResource* resource) { return static_cast<const CScriptTW*>(resource)->name.c_str(); }

AssetTableReader* Readers() {
    static AssetTableReader readers[kLastAssetType + 1] = {};
    // The initialiser of this static runs once, on the first call, so the script slot is filled
    // before a caller can touch the array, and a later replacement stays.
    static const bool kScriptsKnown = (readers[kAssetScript] = {ScriptSlots, ScriptAt, ScriptName}, true);
    (void)kScriptsKnown;
    return readers;
}

bool IsAssetType(int32_t type) { return type >= 0 && type <= kLastAssetType; }

}  // namespace

void SetAssetTableReader(int32_t type, const AssetTableReader& reader) {
    if (IsAssetType(type)) Readers()[type] = reader;
}

const AssetTableReader* GetAssetTableReader(int32_t type) {
    if (!IsAssetType(type)) return nullptr;
    const AssetTableReader& reader = Readers()[KeyAssetType(type)];
    // The name function is optional: without it AssetName gives an empty text.
    return reader.length && reader.at ? &reader : nullptr;
}

std::vector<TWResource*> ListAssets(int32_t type) {
    std::vector<TWResource*> assets;
    // Timelines live in the sequence table.
    const AssetTableReader* reader = GetAssetTableReader(type == kAssetTimeline ? kAssetSequence : type);
    if (!reader) return assets;
    const int32_t length = reader->length();
    for (int32_t i = 0; i < length; ++i) {
        TWResource* resource = reader->at(i);
        if (!resource) continue;
        if (type == kAssetTimeline && GetAssetType(resource) != kAssetTimeline) continue;
        assets.push_back(resource);
    }
    return assets;
}

const char* AssetName(const TWResource* resource) {
    const AssetTableReader* reader = GetAssetTableReader(GetAssetType(resource));
    return reader && reader->name ? reader->name(resource) : "";
}

TWResource* AssetOfValue(const twval& value) {
    if (TWResource* resource = ValueToResource(value)) return resource;
    return FindScriptByFunction(ValueToFunction(value));
}

// Needs a non-null resource, as tableIndex is read from it. A background at table index 5 gives
// 0x400000005.
uint64_t AssetKeyOf(const TWResource* resource) {
    return MakeAssetKey(0, KeyAssetType(GetAssetType(resource)), resource->tableIndex);
}

uint64_t InvalidAssetKey() { return MakeAssetKey(0, kAssetUnknown, kInvalidAssetIndex); }

}  // namespace tw

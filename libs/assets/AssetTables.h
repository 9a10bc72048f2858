// The resource tables of every asset kind as the asset and tag queries read them. Each kind's owner
// keeps its own table (most of them sit above this folder); the asset built-ins' init tells this
// registry how to read each one. Scripts, whose table is below, are known from the start.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class TWResource;

constexpr int32_t kAssetTiles = 9;
constexpr int32_t kLastAssetType = 13;

struct AssetTableReader {
    int32_t (*length)() = nullptr;                       // slots, empty ones included
    TWResource* (*at)(int32_t index) = nullptr;          // null for an empty slot or an index outside
    const char* (*name)(const TWResource*) = nullptr;  // the resource's name
};

// Replaces the reader of a kind (0 to 13).
void SetAssetTableReader(int32_t type, const AssetTableReader& reader);
// The reader of a kind; tiles (9) read the background table (4). Null for a kind without a table.
const AssetTableReader* GetAssetTableReader(int32_t type);

// The type number that keys and filters use: tiles are backgrounds inside the runtime.
constexpr int32_t KeyAssetType(int32_t type) { return type == kAssetTiles ? 4 : type; }

// The resources of a kind in table order, empty slots left out: none for a type outside 0 to 13;
// timelines (8) are the sequence table's entries of the timeline type.
std::vector<TWResource*> ListAssets(int32_t type);
// The name of a resource, "" when its kind has no reader.
const char* AssetName(const TWResource* resource);

// The resource a script value refers to: an asset reference (a script's is its function), else null.
TWResource* AssetOfValue(const twval& value);
// The tag manager's key of a resource: its type number and table index.
uint64_t AssetKeyOf(const TWResource* resource);
// The key that names no asset: every tag operation answers false or nothing on it.
uint64_t InvalidAssetKey();

}  // namespace tw

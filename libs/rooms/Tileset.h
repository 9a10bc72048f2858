// The tileset table (by resource index) and the BGND chunk. Their textures are the view renderer's
// (views/TilesetTextures.h).
#pragma once

#include <cstdint>

namespace tw {

class CBackgroundTW;
class ResourceRefs;
struct LoadedWad;
struct TexturePageEntry;
struct ResourceTable;

// The BGND record's fixed part; the frame table follows.
constexpr int64_t kTilesetRecordHeaderSize = 64;

ResourceTable& TilesetTable();
// The tileset at that index, or null (negative, beyond the table, or an empty slot).
CBackgroundTW* GetTileset(int32_t index);

// Fills the tileset from the record at that absolute offset of the file. False when the record, its
// frame table or its page entry lies outside the file or a count is negative: the chunk is refused.
bool ParseTilesetEntry(CBackgroundTW* tileset, ResourceRefs* refs, int64_t record, LoadedWad* wad);
// Names the tileset: its index from the load's names (entering it in the table, rooted) and its
// global, as for every resource.
void RegisterTilesetResource(ResourceRefs* refs, const char* name, CBackgroundTW* tileset);
bool BackgroundChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
// Registers the BGND handler (once per process).
void RegisterBackgroundChunkHandler();

}  // namespace tw

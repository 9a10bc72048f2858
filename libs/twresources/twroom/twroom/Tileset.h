// The tileset table (by resource index), the BGND chunk, the texture uploads of tilesets, the
// index of tilesets per texture group and the texture coordinates the tile drawers use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Uploads the texture of every tileset's page entry and drops the CPU copies (room start).
void UploadTilesetTextures();

// Texture-group name -> the tilesets its "tileset" list names, in list order.
using TilesetGroupIndex = std::map<std::string, std::vector<CBackgroundTW*>>;
TilesetGroupIndex& TilesetsByGroup();
// Rebuilds TilesetsByGroup from the texture-group list (after each game file loads).
void BuildTilesetIndex();
bool TilesetsByGroup_Contains(const char* group);

// Where a tileset's tiles are on its texture, for the tile drawers.
struct TilesetUVInfo {
    const TexturePageEntry* entry = nullptr;
    bool untrimmed = false;
    float scaleX = 1, scaleY = 1;
    // Untrimmed only: the first tile's corner, a tile's size and the step between tiles in texture
    // coordinates.
    float u0 = 0, v0 = 0;
    float tileU = 0, tileV = 0;
    float strideU = 0, strideV = 0;
};
// False, drawing nothing this time, when the tileset has no page entry or its texture is not
// resident yet (its load is then requested).
bool GetTilesetUVInfo(const CBackgroundTW* tileset, TilesetUVInfo& out);

}  // namespace tw

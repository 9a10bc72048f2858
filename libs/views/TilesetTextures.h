// The tilesets' textures: their uploads, the index of tilesets per texture group and the texture
// coordinates the tile drawers use.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tw {

class CBackgroundTW;
struct TexturePageEntry;

// Uploads the texture of every tileset's page entry and drops the CPU copies (room start).
void UploadTilesetTextures();

// Texture-group name -> the tilesets its "tileset" list names, in list order.
using TilesetGroupIndex = std::map<std::string, std::vector<CBackgroundTW*>>;
TilesetGroupIndex& TilesetsByGroup();
// Rebuilds TilesetsByGroup from the texture-group list (after each game file loads, from the
// post-load callback RegisterTilesetTextures installs).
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

// Installs the post-load rebuild of the group index (once per process).
void RegisterTilesetTextures();

}  // namespace tw

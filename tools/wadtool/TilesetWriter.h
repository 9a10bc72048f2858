// wadtool's tilesets: the description's "tilesets", written as the BGND chunk.
//
// A tileset's first "imagePaths" file goes onto a texture page untrimmed (tiles are cut from it by
// position) in the groups its "textureGroups" names, where it is listed under the kind "tileset".
// "frameData" holds tileCount x frames words, tile by tile; left out, every tile shows itself on
// every frame.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SpriteWriter.h"

namespace tw {
class VexaImage;
class WAD;
}  // namespace tw

namespace wadtool {

struct TilesetDescription {
    std::string name;
    bool transparent = false, smooth = false, preload = false;
    std::vector<GroupReference> textureGroups;
    std::shared_ptr<tw::VexaImage> image;  // the first of "imagePaths", or none
    int32_t tileWidth = 16, tileHeight = 16;
    int32_t tileHSep = 0, tileVSep = 0;
    int32_t columns = 1, frames = 1, tileCount = 1;
    int32_t spriteIndex = -1;
    int64_t frameLength = 0;
    std::vector<int32_t> frameData;
    // Filled when pages are compiled: the image's texture-page entry (a key of the writer's
    // references), or null.
    const void* pageEntry = nullptr;
};

// Reads the "tilesets" array; files are relative to `base`; "spriteIndex" may name a sprite.
std::vector<TilesetDescription> ReadTilesets(const rapidjson::Value& list, const std::filesystem::path& base,
                                             const std::map<std::string, int32_t>& sprites, const FaultReporter& fault,
                                             const FileFaultReporter& fileFault);

// The BGND chunk, one record per tileset in description order.
void WriteTilesets(tw::WAD& wad, const std::vector<TilesetDescription>& tilesets);

}  // namespace wadtool

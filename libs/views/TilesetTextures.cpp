/*
 * Finds where tiles lie on their textures and keeps the tilesets of each texture group in one
 * static index. RegisterTilesetTextures hooks the index rebuild into game-file loading, so the
 * index holds plain pointers to tilesets of the current tables and is cleared and refilled after a
 * load. The tile drawers call GetTilesetUVInfo, which needs the page texture resident before it
 * can read texel sizes, while UploadTilesetTextures pushes the same page textures up ahead of
 * drawing.
 */
#include "views/TilesetTextures.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/CoreChunks.h"
#include "images/TexturePageEntry.h"
#include "render/TextureGroup.h"
#include "render/TextureTable.h"
#include "rooms/Background.h"
#include "rooms/Tileset.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

void RebuildIndexAfterLoad(LoadedWad*) { BuildTilesetIndex(); }

}  // namespace

void UploadTilesetTextures() {
    for (TWResource* item : TilesetTable().items) {
        if (!item) continue;
        for (const TexturePageEntry* entry : static_cast<CBackgroundTW*>(item)->pageEntries)
            UploadTextureImage(entry->texture, true);
    }
}

// ---- the group index ----

TilesetGroupIndex& TilesetsByGroup() {
    static TilesetGroupIndex index;
    return index;
}

// Tilesets are matched to groups by name. emplace keeps the first tileset of a name, so a later
// one with the same name is not reachable through the index. The map's keys are views into the
// tilesets' own names and live only for this call.
void BuildTilesetIndex() {
    TilesetGroupIndex& index = TilesetsByGroup();
    index.clear();
    std::unordered_map<std::string_view, CBackgroundTW*> firstByName;
    const ResourceTable& table = TilesetTable();
    for (TWResource* item : table.items)
        if (auto* tileset = static_cast<CBackgroundTW*>(item)) firstByName.emplace(tileset->name, tileset);
    for (int32_t g = 0; g < TextureGroupCount(); ++g) {
        const TextureGroupInfo* group = GetTextureGroup(g);
        // Indexing creates the list, so a group that names no tileset still has an entry and
        // TilesetsByGroup_Contains answers true for it.
        std::vector<CBackgroundTW*>& list = index[group->name ? group->name : ""];
        for (const TextureGroupResources& resources : group->resources) {
            if (!resources.kind || std::strcmp(resources.kind, "tileset") != 0) continue;
            for (const char* name : resources.names) {
                if (!name) continue;
                auto found = firstByName.find(name);
                if (found != firstByName.end()) list.push_back(found->second);
            }
        }
    }
}

bool TilesetsByGroup_Contains(const char* group) { return group && TilesetsByGroup().count(group) != 0; }

// ---- texture coordinates ----

bool GetTilesetUVInfo(const CBackgroundTW* tileset, TilesetUVInfo& out) {
    // Reset first, so that a false return leaves the defaults and no entry from an earlier
    // tileset.
    out = TilesetUVInfo{};
    const TexturePageEntry* entry = tileset ? tileset->GetTexturePageEntry() : nullptr;
    if (!entry) return false;
    Texture* texture = nullptr;
    if (!EnsureTextureResident(entry->texture, false, true, false, true, &texture)) return false;
    texture = GetTexture(entry->texture);
    if (!texture) return false;
    out.entry = entry;
    out.untrimmed = entry->x_offset == 0 && entry->y_offset == 0 && entry->crop_width == entry->original_width &&
                    entry->crop_height == entry->original_height;
    // Sizes of 0 in a damaged entry would divide by zero: such an entry draws at scale 1.
    auto ratio = [](float a, float b) { return b != 0 ? a / b : 1.0f; };
    if (out.untrimmed) {
        out.scaleX = ratio(entry->w, entry->crop_width);
        out.scaleY = ratio(entry->h, entry->original_height);
        const float tw = texture->texelWidth, th = texture->texelHeight;
        // Each tile has its separation on both sides, so the first tile starts one separation in
        // and the step adds two. With the entry at x 64, separation 2, tiles 16 wide and scale 1,
        // the first tile starts at texel 66 and the next at 66 + 16 + 4 = 86.
        out.u0 = entry->x * tw + tileset->tileHSep * tw * out.scaleX;
        out.v0 = entry->y * th + tileset->tileVSep * th * out.scaleY;
        out.tileU = tileset->tileWidth * tw * out.scaleX;
        out.tileV = tileset->tileHeight * th * out.scaleY;
        out.strideU = out.tileU + 2 * tileset->tileHSep * tw * out.scaleX;
        out.strideV = out.tileV + 2 * tileset->tileVSep * th * out.scaleY;
    } else {
        // The page's own scale (stored over cropped size): a trimmed image stored at full size
        // draws at scale 1; its size untrimmed would shrink every tile by the trimmed margin.
        out.scaleX = ratio(entry->w, entry->crop_width);
        out.scaleY = ratio(entry->h, entry->crop_height);
    }
    return true;
}

void RegisterTilesetTextures() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterWadPostLoadCallback(RebuildIndexAfterLoad);
}

}  // namespace tw

// Tilesets (backgrounds): the resource kind that tilemaps draw their tiles from. One texture-page
// image cut into a grid of equally sized tiles, each with a border, and an animation table that
// says which tile image each tile shows on each animation frame. The table of tilesets and the
// BGND reader are in twroom/Tileset.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

struct TexturePageEntry;

class CBackgroundTW : public TaggedInherit<CBackgroundTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWBackground";

    void TraceChildren() override {}

    // The tileset image's page entry, or null when it has none.
    const TexturePageEntry* GetTexturePageEntry() const { return pageEntries.empty() ? nullptr : pageEntries[0]; }

    // Whether the geometry and the animation table can be used: sizes, columns and frames of at
    // least 1 and a frame table. A tileset that fails this draws nothing, maps no cell and does not
    // animate.
    bool IsUsable() const;
    // The animation entry of a tile on a frame (the frame wrapped into 0..frames-1); 0, showing
    // nothing, for an index outside 1..tileCount-1 or an unusable tileset.
    uint32_t FrameEntry(uint32_t tile, int64_t frame) const;
    // Whether a tile's entries, up to the first 0, hold a value other than the tile itself.
    bool IsTileAnimated(int32_t tile) const;

    std::string name;
    bool transparent = false, smooth = false, preload = false;
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t tileHSep = 0, tileVSep = 0;  // border on each side of every tile
    int32_t columns = 0;
    int32_t frames = 0;
    int32_t tileCount = 0;
    int32_t spriteIndex = -1;
    int64_t frameLength = 0;                           // microseconds per animation frame
    const uint32_t* frameData = nullptr;               // tileCount × frames entries, in the game file
    std::vector<const TexturePageEntry*> pageEntries;  // zero or one, in the game file
};

// The tileset a script value stands for: an object whose native record is a tileset, or a tileset
// itself; null for anything else.
CBackgroundTW* ValueToBackground(const twval& value);

// Registers the room's and then the tileset's runtime type (once; also done at static start-up).
void RegisterRoomTypes();

}  // namespace tw

// Tilemaps: the tile data word, the global tile mask, cell access within a tilemap's cell array,
// the mapping from room pixels to cells and the animation frame's advance.
#pragma once

#include <cstdint>

namespace tw {

class CBackgroundTW;
class CLayer;
class CLayerTilemapElement;
class CRoomTW;

// The tile data word: bits 0-18 the tile index (0 is the empty tile), 28 mirror, 29 flip, 30
// rotate (a quarter turn clockwise after mirroring and flipping); other bits are kept as given.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 0x10000000;
constexpr uint32_t kTileFlip = 0x20000000;
constexpr uint32_t kTileRotate = 0x40000000;
constexpr int32_t kDefaultTileMask = 0x7FFFFFFF;

// One mask for the whole program, ANDed with each tilemap's own mask when tiles are drawn and
// tested.
int32_t& GlobalTileMask();

// A new tilemap element of width × height zeroed cells (its own array); null when the size is
// negative or too large to allocate.
CLayerTilemapElement* NewTilemapElement(int32_t tileset, float x, float y, int32_t width, int32_t height);

// The cell word at (column, row) read at c + r × width within the cell array; null outside the
// width and height or the array.
uint32_t* TilemapCell(CLayerTilemapElement* tilemap, int32_t column, int32_t row);
// Sets the size in cells. The array keeps its words where they are (cell (c, r) reads entry
// c + r × width) and grows, zero-filled, when width × height exceeds it. False, leaving the size,
// for a negative size or one that cannot be allocated.
bool SetTilemapSize(CLayerTilemapElement* tilemap, int32_t width, int32_t height);

// The cell under a room point: the tilemap is placed at its layer's offsets plus its own position.
// False when the point lies outside the map or the tileset's geometry is unusable.
bool TilemapPixelToCell(const CLayerTilemapElement* tilemap, const CLayer* layer, const CBackgroundTW* tileset,
                        double x, double y, int32_t& column, int32_t& row);

// One step of the animation frame at the game speed (frames per second): frame advances by
// (1e6 / frameLength) / speed and wraps at the tileset's frame count. Tilemaps whose tileset is
// missing or unusable, or has no positive frame length, keep their frame.
void AdvanceTilemapFrame(CLayerTilemapElement* tilemap, double gameSpeed);
// The same for every tilemap of every layer of the room.
void AdvanceRoomTilemapFrames(CRoomTW* room, double gameSpeed);

}  // namespace tw

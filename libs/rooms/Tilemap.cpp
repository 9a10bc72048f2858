// Tilemap cells, sizes, the pixel-to-cell mapping and the animation frame.
#include "rooms/Tilemap.h"

#include <cmath>
#include <cstring>

#include "base/MemoryManager.h"
#include "rooms/Background.h"
#include "rooms/Layer.h"
#include "rooms/Room.h"
#include "rooms/Tileset.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// The most cells one tilemap may hold (1 GiB of words would already be no game's tilemap).
constexpr int64_t kMaxTilemapCells = int64_t{1} << 26;

// Both sides are tested for a negative value before they are multiplied, and the product is taken
// in 64 bits, so two large int32 sizes cannot wrap round to a small count. Zero is allowed. 8192
// by 8192 is exactly 2^26 cells and still passes.
bool SizeAllowed(int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && int64_t{width} * height <= kMaxTilemapCells;
}

}  // namespace

// The mask is created at the first call and handed out by reference, so a write through the result
// is seen by every later reader.
int32_t& GlobalTileMask() {
    static int32_t mask = kDefaultTileMask;
    return mask;
}

// Cells are requested only when there are some: a 0 by 5 tilemap is a valid element with capacity
// 0 and no allocation, which callers tell apart by testing data.
CLayerTilemapElement* NewTilemapElement(int32_t tileset, float x, float y, int32_t width, int32_t height) {
    if (!SizeAllowed(width, height)) return nullptr;
    auto* tilemap = new CLayerTilemapElement;
    tilemap->backgroundIndex = tileset;
    tilemap->x = x;
    tilemap->y = y;
    tilemap->width = width;
    tilemap->height = height;
    // Capacity is the length of the array in words, kept apart from width and height because a
    // later shrink changes only those two.
    tilemap->capacity = int64_t{width} * height;
    if (tilemap->capacity > 0)
        tilemap->data = static_cast<uint32_t*>(TW_ALLOC(static_cast<size_t>(tilemap->capacity) * 4, true));
    return tilemap;
}

uint32_t* TilemapCell(CLayerTilemapElement* tilemap, int32_t column, int32_t row) {
    if (!tilemap || !tilemap->data) return nullptr;
    if (column < 0 || row < 0 || column >= tilemap->width || row >= tilemap->height) return nullptr;
    // Rows lie one after another: with a width of 10, column 3 of row 2 is entry 23. The product
    // is 64-bit, and the entry is also checked against the array's own length.
    const int64_t at = int64_t{column} + int64_t{row} * tilemap->width;
    return at < tilemap->capacity ? tilemap->data + at : nullptr;
}

bool SetTilemapSize(CLayerTilemapElement* tilemap, int32_t width, int32_t height) {
    if (!tilemap || !SizeAllowed(width, height)) return false;
    const int64_t needed = int64_t{width} * height;
    // A smaller size keeps the array, so going from 4 by 4 to 2 by 2 and back allocates nothing
    // and the 16 words survive.
    if (needed > tilemap->capacity) {
        auto* grown = static_cast<uint32_t*>(TW_ALLOC(static_cast<size_t>(needed) * 4, true));
        if (tilemap->data && tilemap->capacity > 0)
            std::memcpy(grown, tilemap->data, static_cast<size_t>(tilemap->capacity) * 4);
        // Words of a room's tilemap lie in the game file and stay there.
        if (tilemap->data && !IsInLoadedWadData(tilemap->data)) TW_FREE(tilemap->data);
        tilemap->data = grown;
        tilemap->capacity = needed;
    }
    tilemap->width = width;
    tilemap->height = height;
    return true;
}

bool TilemapPixelToCell(const CLayerTilemapElement* tilemap, const CLayer* layer, const CBackgroundTW* tileset,
                        double x, double y, int32_t& column, int32_t& row) {
    // Set before any test, so each false return leaves -1 in both outputs.
    column = row = -1;
    if (!tilemap || !tileset || !tileset->IsUsable()) return false;
    const float left = tilemap->x + (layer ? layer->xOffset : 0.0f);
    const float top = tilemap->y + (layer ? layer->yOffset : 0.0f);
    const double px = x - static_cast<double>(left);
    const double py = y - static_cast<double>(top);
    const double mapWidth = static_cast<double>(int64_t{tileset->tileWidth} * tilemap->width);
    const double mapHeight = static_cast<double>(int64_t{tileset->tileHeight} * tilemap->height);
    // NaN fails every comparison below, so it is tested first.
    if (std::isnan(px) || std::isnan(py)) return false;
    if (px < 0 || px >= mapWidth || py < 0 || py >= mapHeight) return false;
    // With 16-pixel tiles, px 40 becomes 2.5 and so column 2.
    const float cx = static_cast<float>(px * static_cast<double>(1.0f / static_cast<float>(tileset->tileWidth)));
    const float cy = static_cast<float>(py * static_cast<double>(1.0f / static_cast<float>(tileset->tileHeight)));
    // Within the map the products stay below width and height; rounding may reach them exactly.
    column = std::min(static_cast<int32_t>(std::floor(cx)), tilemap->width - 1);
    row = std::min(static_cast<int32_t>(std::floor(cy)), tilemap->height - 1);
    return true;
}

void AdvanceTilemapFrame(CLayerTilemapElement* tilemap, double gameSpeed) {
    if (!tilemap) return;
    const CBackgroundTW* tileset = GetTileset(tilemap->backgroundIndex);
    if (!tileset || !tileset->IsUsable() || tileset->frameLength <= 0) return;
    // Written as a negated comparison so that NaN is rejected along with zero and negative speeds.
    if (!(gameSpeed > 0) || !std::isfinite(gameSpeed)) return;
    // A frame length of 100000 at speed 60 gives 10 / 60, about 0.167, so six steps advance one
    // frame.
    const auto step = static_cast<float>((1000000.0 / static_cast<double>(tileset->frameLength)) / gameSpeed);
    float frame = std::fmod(tilemap->frame + step, static_cast<float>(tileset->frames));
    // A frame count of zero makes fmod return NaN, which would otherwise stay in the frame for
    // good.
    if (!std::isfinite(frame) || frame < 0) frame = 0;
    tilemap->frame = frame;
}

// The element type is tested before the cast, since a layer's list can hold other kinds of
// element.
void AdvanceRoomTilemapFrames(CRoomTW* room, double gameSpeed) {
    if (!room) return;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        for (CLayerElement* e = layer->first; e; e = e->next)
            if (e->elementType == kElementTilemap)
                AdvanceTilemapFrame(static_cast<CLayerTilemapElement*>(e), gameSpeed);
}

}  // namespace tw

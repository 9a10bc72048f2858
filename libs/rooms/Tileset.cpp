// The tileset table and the BGND chunk.
#include "rooms/Tileset.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "images/TexturePageEntry.h"
#include "rooms/Background.h"
#include "core/CoreChunks.h"
#include "wad/ResourceRefs.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// [start, end) of the file's first chunk with that tag; empty when there is none.
struct Span {
    int64_t start = 0;
    int64_t end = 0;
    // Comparing length with end - offset avoids the overflow that offset + length could cause. An
    // empty span, 0 to 0, still holds a zero-length range at offset 0, so callers pass a real
    // length.
    bool Holds(int64_t offset, int64_t length) const {
        return offset >= start && length >= 0 && offset <= end && length <= end - offset;
    }
};

// Walks the chunks from byte 8, after skipping zero bytes. Each has a 4-byte tag, a 4-byte size
// and its payload, so a chunk at 8 with size 100 puts the next one at 116.
Span FindChunk(const LoadedWad* wad, uint32_t tag) {
    int64_t at = 8;
    while (at < wad->size && wad->data[at] == 0) ++at;
    uint32_t chunkTag, size;
    while (WadReadU32(wad, at, &chunkTag) && WadReadU32(wad, at + 4, &size)) {
        // A size that runs past the end of the file stops the walk, so a returned span lies wholly
        // inside the file. ParseTilesetEntry relies on this when it points into the data.
        if (!WadRangeOk(wad, at + 8, size)) break;
        if (chunkTag == tag) return Span{at + 8, at + 8 + size};
        at += 8 + int64_t{size};
    }
    return Span{};
}

int32_t I32At(const LoadedWad* wad, int64_t offset) {
    int32_t v = 0;
    WadReadI32(wad, offset, &v);
    return v;
}

}  // namespace

// ---- the tileset itself ----

bool CBackgroundTW::IsUsable() const {
    // FrameEntry takes a remainder by frames and both lookups read through frameData, so they test
    // this first.
    return tileWidth > 0 && tileHeight > 0 && columns > 0 && frames > 0 && tileCount > 0 && frameData != nullptr;
}

// The table holds one row of `frames` words per tile. With 4 frames, tile 5 at frame 6 wraps to
// frame 2 and reads word 22. Tile 0 and tiles outside the table give 0.
uint32_t CBackgroundTW::FrameEntry(uint32_t tile, int64_t frame) const {
    if (!IsUsable() || tile == 0 || tile >= static_cast<uint32_t>(tileCount)) return 0;
    int64_t f = frame % frames;
    // The remainder keeps the sign of the frame: with 4 frames, -1 stays -1 and becomes 3 here.
    if (f < 0) f += frames;
    return frameData[int64_t{tile} * frames + f];
}

// A tile is animated when its row names another tile before the first 0, which ends the row. For
// tile 5, the row 5, 6 is animated, while 5, 0, 9 is not.
bool CBackgroundTW::IsTileAnimated(int32_t tile) const {
    if (!IsUsable() || tile < 0 || tile >= tileCount) return false;
    const uint32_t* row = frameData + int64_t{tile} * frames;
    for (int32_t f = 0; f < frames && row[f] != 0; ++f)
        if (row[f] != static_cast<uint32_t>(tile)) return true;
    return false;
}

// ---- the table ----

ResourceTable& TilesetTable() {
    // Built on the first call, so the table exists for whichever caller comes first.
    static ResourceTable table;
    return table;
}

CBackgroundTW* GetTileset(int32_t index) {
    const auto& items = TilesetTable().items;
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
    return static_cast<CBackgroundTW*>(items[static_cast<size_t>(index)]);
}

void RegisterTilesetResource(ResourceRefs* refs, const char* name, CBackgroundTW* tileset) {
    // A tileset that already has a table index keeps the name it has.
    if (tileset->tableIndex == -1) tileset->name = name;
    AddResourceByName(TilesetTable(), refs, tileset, name);
}

// Every check comes before the registration, so a refused record leaves both the tileset and the
// table untouched.
bool ParseTilesetEntry(CBackgroundTW* tileset, ResourceRefs* refs, int64_t record, LoadedWad* wad) {
    if (!WadRangeOk(wad, record, kTilesetRecordHeaderSize)) return false;
    const char* name = nullptr;
    if (!WadStringAt(wad, record, &name)) return false;
    const int32_t entry = I32At(wad, record + 16);
    const int32_t tileCount = I32At(wad, record + 48);
    const int32_t frames = I32At(wad, record + 44);
    if (tileCount < 0 || frames < 0) return false;
    // The frame table and the page entry are read in place: whole words inside the file.
    const int64_t tableBytes = int64_t{tileCount} * int64_t{frames} * 4;
    if (record % 4 != 0 || !WadRangeOk(wad, record + kTilesetRecordHeaderSize, tableBytes)) return false;
    const TexturePageEntry* page = nullptr;
    // An entry of -1 means the tileset has no page and pageEntries stays empty. Another value must
    // be a positive, 4-aligned file offset whose whole record lies in TPAG, because it is used as
    // a pointer below.
    if (entry != -1) {
        const Span pages = FindChunk(wad, ChunkTag("TPAG"));
        if (entry <= 0 || entry % 4 != 0 || !pages.Holds(entry, sizeof(TexturePageEntry))) return false;
        page = reinterpret_cast<const TexturePageEntry*>(wad->data + entry);
    }

    RegisterTilesetResource(refs, name ? name : "", tileset);
    tileset->transparent = I32At(wad, record + 4) != 0;
    tileset->smooth = I32At(wad, record + 8) != 0;
    tileset->preload = I32At(wad, record + 12) != 0;
    tileset->pageEntries.clear();
    if (page) tileset->pageEntries.push_back(page);
    tileset->tileWidth = I32At(wad, record + 24);
    tileset->tileHeight = I32At(wad, record + 28);
    tileset->tileHSep = I32At(wad, record + 32);
    tileset->tileVSep = I32At(wad, record + 36);
    tileset->columns = I32At(wad, record + 40);
    tileset->frames = frames;
    tileset->tileCount = tileCount;
    tileset->spriteIndex = I32At(wad, record + 52);
    // The low word goes through uint32_t so that its top bit is not sign-extended over the high
    // word: low 0xFFFFFFFF with high 0 gives 4294967295, not -1.
    const auto low = static_cast<uint32_t>(I32At(wad, record + 56));
    const auto high = static_cast<uint32_t>(I32At(wad, record + 60));
    tileset->frameLength = static_cast<int64_t>(uint64_t{high} << 32 | low);
    // The table is not copied, so the file's data must stay in memory as long as the tileset is
    // used.
    tileset->frameData = reinterpret_cast<const uint32_t*>(wad->data + record + kTilesetRecordHeaderSize);
    return true;
}

// One refused record fails the whole chunk, but tilesets registered from earlier records stay in
// the table.
bool BackgroundChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        // A zero offset marks an empty slot: no tileset is created and nothing is registered for
        // it.
        if (record == 0) continue;
        auto* tileset = new CBackgroundTW;
        // A refused record is checked before it is named: nothing refers to its tileset, which
        // the collector frees.
        if (!ParseTilesetEntry(tileset, refs, record, wad)) return false;
    }
    return true;
}

void RegisterBackgroundChunkHandler() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("BGND"), BackgroundChunkHandler);
}

}  // namespace tw

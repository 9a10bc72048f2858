// The tileset table, the BGND chunk, the tilesets' texture uploads, the per-group index and the
// texture coordinates of tiles.
#include "twroom/Tileset.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "framework/Texture/TextureGroup.h"
#include "framework/Texture/TexturePageEntry.h"
#include "framework/Texture/TextureTable.h"
#include "twroom/Background.h"
#include "wad/CoreChunks.h"
#include "wad/ResourceRefs.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// [start, end) of the file's first chunk with that tag; empty when there is none.
struct Span {
    int64_t start = 0;
    int64_t end = 0;
    bool Holds(int64_t offset, int64_t length) const {
        // Testing offset <= end first keeps end - offset from going negative, and comparing length
        // with the space left avoids adding offset and length. With a span of 100 to 200, offset
        // 190 and length 16 fail because only 10 bytes remain.
        return offset >= start && length >= 0 && offset <= end && length <= end - offset;
    }
};

Span FindChunk(const LoadedWad* wad, uint32_t tag) {
    // Starts past the first 8 bytes and skips zero bytes, so that padding before the first chunk
    // is not read as a tag.
    int64_t at = 8;
    while (at < wad->size && wad->data[at] == 0) ++at;
    uint32_t chunkTag, size;
    while (WadReadU32(wad, at, &chunkTag) && WadReadU32(wad, at + 4, &size)) {
        // A chunk whose size runs past the file ends the walk, and the caller gets the empty span
        // as if the tag were absent.
        if (!WadRangeOk(wad, at + 8, size)) break;
        if (chunkTag == tag) return Span{at + 8, at + 8 + size};
        // Widened before the addition: in 32 bits, 8 plus a size close to the maximum would wrap
        // to a small step.
        at += 8 + int64_t{size};
    }
    return Span{};
}

int32_t I32At(const LoadedWad* wad, int64_t offset) {
    // Starts at 0, so a read that stores nothing yields 0 rather than an undefined value.
    int32_t v = 0;
    WadReadI32(wad, offset, &v);
    return v;
}

}  // namespace

// ---- the tileset itself ----

bool CBackgroundTW::IsUsable() const {
    // FrameEntry and IsTileAnimated rely on this: a positive frames makes the modulo valid, and a
    // positive tileCount makes the cast to unsigned harmless.
    return tileWidth > 0 && tileHeight > 0 && columns > 0 && frames > 0 && tileCount > 0 && frameData != nullptr;
}

uint32_t CBackgroundTW::FrameEntry(uint32_t tile, int64_t frame) const {
    if (!IsUsable() || tile == 0 || tile >= static_cast<uint32_t>(tileCount)) return 0;
    // Wraps the frame in both directions, since % keeps the sign of a negative frame. With 4
    // frames, frame -1 gives -1 and then 3; for tile 5 the entry read is 5 * 4 + 3 = 23.
    int64_t f = frame % frames;
    if (f < 0) f += frames;
    return frameData[int64_t{tile} * frames + f];
}

bool CBackgroundTW::IsTileAnimated(int32_t tile) const {
    if (!IsUsable() || tile < 0 || tile >= tileCount) return false;
    const uint32_t* row = frameData + int64_t{tile} * frames;
    // A zero entry ends the row early. For tile 7, the row 7, 7, 0, 0 is not animated, while 7, 8,
    // 7, 8 is, at its second entry.
    for (int32_t f = 0; f < frames && row[f] != 0; ++f)
        if (row[f] != static_cast<uint32_t>(tile)) return true;
    return false;
}

// ---- the table ----

ResourceTable& TilesetTable() {
    // Built on first use, so code that runs during static start-up can already reach the table.
    static ResourceTable table;
    return table;
}

CBackgroundTW* GetTileset(int32_t index) {
    const auto& items = TilesetTable().items;
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
    return static_cast<CBackgroundTW*>(items[static_cast<size_t>(index)]);
}

void RegisterTilesetResource(ResourceRefs* refs, const char* name, CBackgroundTW* tileset) {
    // Only a tileset whose tableIndex is still -1 takes the name; one that already has an index
    // keeps its own, although the table call below gets the new one.
    if (tileset->tableIndex == -1) tileset->name = name;
    AddResourceByName(TilesetTable(), refs, tileset, name);
}

// Every refusal comes before RegisterTilesetResource, so a new check belongs above that call. The
// page entry and frame table stay pointers into wad->data, so those bytes must outlive the
// tileset.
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
    // An entry of -1 means no texture page, and the tileset is kept with an empty pageEntries. Any
    // other value must be a word-aligned offset inside the TPAG chunk; without that chunk the span
    // is empty and the record is refused.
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
    // Both halves become unsigned before they are joined, so a low word with its top bit set does
    // not sign-extend over the high one. High 1 and low 0 give 4294967296.
    const auto low = static_cast<uint32_t>(I32At(wad, record + 56));
    const auto high = static_cast<uint32_t>(I32At(wad, record + 60));
    tileset->frameLength = static_cast<int64_t>(uint64_t{high} << 32 | low);
    tileset->frameData = reinterpret_cast<const uint32_t*>(wad->data + record + kTilesetRecordHeaderSize);
    return true;
}

bool BackgroundChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        // A zero offset is an empty slot and is skipped, whereas a refused record stops the load;
        // tilesets registered from earlier records are not taken out again.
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

void BuildTilesetIndex() {
    TilesetGroupIndex& index = TilesetsByGroup();
    index.clear();
    // The keys borrow the tilesets' name storage, so names must not change while this map is in
    // use. emplace leaves an existing key alone, so of two tilesets with the same name the one
    // earlier in the table wins.
    std::unordered_map<std::string_view, CBackgroundTW*> firstByName;
    const ResourceTable& table = TilesetTable();
    for (TWResource* item : table.items)
        if (auto* tileset = static_cast<CBackgroundTW*>(item)) firstByName.emplace(tileset->name, tileset);
    for (int32_t g = 0; g < TextureGroupCount(); ++g) {
        const TextureGroupInfo* group = GetTextureGroup(g);
        // The lookup creates the list, so a group without tilesets still counts as present for
        // TilesetsByGroup_Contains. Groups with the same name, or with none, share one list.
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
    // Cleared first, so a failed call leaves the defaults and no values from an earlier tileset.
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
        // Each tile has its separation on both sides, hence one here and two in the stride. With x
        // 100, scale 1, tileWidth 32 and tileHSep 2, the first tile starts at texel 102 and the
        // stride is 36, so the next starts at 138.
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
        // Only the scales are set for a trimmed image; the origin, tile size and strides keep
        // their defaults, so check untrimmed before using them. A 64-pixel image cropped to 60 and
        // stored at 60 gives 60 / 60 = 1, where 60 / 64 would give 0.9375.
        out.scaleY = ratio(entry->h, entry->crop_height);
    }
    return true;
}

}  // namespace tw

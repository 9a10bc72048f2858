#include "sprites/CSpriteTW.h"

#include "render/TextureTable.h"
#include "images/VexaImage.h"
#include "sprites/NineSlice.h"
#include "sprites/SkeletonAnimation.h"
#include "sprites/SWFData.h"
#include "core/CoreChunks.h"
#include "wad/ResourceRefs.h"
#include "twvm/Value.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

ResourceTable& Table() {
    static ResourceTable table;
    return table;
}

// Truncation toward zero that saturates; NaN gives 0.
int32_t SaturatingTrunc(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

int32_t WrapFrame(int32_t frame, int32_t count) {
    const int32_t r = frame % count;
    return r < 0 ? r + count : r;
}

// A span of the chunk: [offset, offset + length) inside [start, end).
struct ChunkSpan {
    int64_t start;
    int64_t end;
    bool Holds(int64_t offset, int64_t length) const {
        return offset >= start && length >= 0 && offset <= end && length <= end - offset;
    }
};

bool ReadWordIn(const LoadedWad* wad, const ChunkSpan& chunk, int64_t offset, int32_t* out) {
    return chunk.Holds(offset, 4) && WadReadI32(wad, offset, out);
}

// The payload of the file's first chunk of that tag, or an empty span.
ChunkSpan FindChunk(const LoadedWad* wad, uint32_t tag) {
    int64_t at = 8;
    while (at < wad->size && wad->data[at] == 0) ++at;
    uint32_t chunkTag, size;
    while (WadReadU32(wad, at, &chunkTag) && WadReadU32(wad, at + 4, &size)) {
        if (!WadRangeOk(wad, at + 8, size)) break;
        if (chunkTag == tag) return ChunkSpan{at + 8, at + 8 + size};
        at += 8 + int64_t{size};
    }
    return ChunkSpan{0, 0};
}

// N frame references from `refs` on, each naming a cell that names the frame's texture-page entry
// (0 for none). Entries are read in place, so they must lie inside the page-entry chunk, on a
// word boundary.
bool ReadFrameEntries(CSpriteTW* sprite, const LoadedWad* wad, const ChunkSpan& chunk, int64_t refs, int32_t count) {
    if (count < 0 || !chunk.Holds(refs, int64_t{count} * 8)) return false;
    sprite->frames.clear();
    sprite->frames.reserve(static_cast<size_t>(count));
    ChunkSpan pages{0, 0};
    bool pagesFound = false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t cellOffset, entryOffset;
        if (!ReadWordIn(wad, chunk, refs + int64_t{i} * 4, &cellOffset)) return false;
        if (!ReadWordIn(wad, chunk, cellOffset, &entryOffset)) return false;
        if (entryOffset == 0) {
            sprite->frames.push_back(nullptr);
            continue;
        }
        if (!pagesFound) {
            pages = FindChunk(wad, ChunkTag("TPAG"));
            pagesFound = true;
        }
        if (!pages.Holds(entryOffset, sizeof(TexturePageEntry)) || entryOffset % 4 != 0) return false;
        sprite->frames.push_back(reinterpret_cast<const TexturePageEntry*>(wad->data + entryOffset));
    }
    sprite->frameCount = count;
    return true;
}

// A bitmap sprite's frames and masks, from record offset 84 on.
bool ReadBitmapPayload(CSpriteTW* sprite, const LoadedWad* wad, const ChunkSpan& chunk, int64_t record) {
    int32_t count;
    if (!ReadWordIn(wad, chunk, record + 84, &count) || count < 0) return false;
    // The references, then as many cells, then the mask count: all inside the chunk.
    const int64_t refs = record + 88;
    if (!chunk.Holds(refs, int64_t{count} * 8 + 4)) return false;
    if (!ReadFrameEntries(sprite, wad, chunk, refs, count)) return false;

    const int64_t maskAt = refs + int64_t{count} * 8;
    int32_t masks;
    if (!ReadWordIn(wad, chunk, maskAt, &masks) || masks < 0) return false;
    sprite->maskCount = masks;
    sprite->packedMasks = nullptr;
    sprite->separateMasks = false;
    if (masks == 0) return true;
    if (sprite->width < 0 || sprite->height < 0) return false;
    const int64_t maskBytes = int64_t{sprite->height} * ((int64_t{sprite->width} + 7) / 8);
    const int64_t room = chunk.end - (maskAt + 4);
    if (maskBytes > 0 && masks > room / maskBytes) return false;
    sprite->packedMasks = wad->data + maskAt + 4;
    sprite->separateMasks = masks == count;
    return true;
}

// A vector sprite: the format version, from version 8 on the frames, then the vector data, which
// runs to the end of the chunk at most and is kept in place for its reader.
bool ReadVectorPayload(CSpriteTW* sprite, const LoadedWad* wad, const ChunkSpan& chunk, int64_t record) {
    int32_t version;
    if (!ReadWordIn(wad, chunk, record + 84, &version)) return false;
    sprite->vectorVersion = version;
    int64_t data = record + 88;
    if (version >= 8) {
        int32_t count;
        if (!ReadWordIn(wad, chunk, record + 88, &count) || count < 0) return false;
        if (!ReadFrameEntries(sprite, wad, chunk, record + 92, count)) return false;
        data = record + 92 + int64_t{count} * 8;
    }
    if (!chunk.Holds(data, 0)) return false;
    sprite->vectorData = wad->data + data;
    sprite->vectorDataSize = chunk.end - data;
    return true;
}

// A skeleton sprite: the block starts at the first word boundary of the file at or after record
// offset 84. Its header's lengths (JSON, atlas and, for versions 0 and 1, the one texture image)
// must fit in the chunk; the block is kept in place for the skeleton loader.
bool ReadSkeletonPayload(CSpriteTW* sprite, const LoadedWad* wad, const ChunkSpan& chunk, int64_t record) {
    const int64_t block = (record + 84 + 3) / 4 * 4;
    int32_t version, json, atlas;
    if (!ReadWordIn(wad, chunk, block, &version) || !ReadWordIn(wad, chunk, block + 8, &json) ||
        !ReadWordIn(wad, chunk, block + 12, &atlas) || json < 0 || atlas < 0)
        return false;
    sprite->skeletonVersion = version;
    sprite->frameCount = kSkeletonFrameCount;
    int64_t needed;
    if (version <= 1) {
        int32_t imageSize, textureWidth, textureHeight;
        if (!ReadWordIn(wad, chunk, block + 16, &imageSize) || !ReadWordIn(wad, chunk, block + 20, &textureWidth) ||
            !ReadWordIn(wad, chunk, block + 24, &textureHeight) || imageSize < 0)
            return false;
        needed = 28 + int64_t{json} + atlas + imageSize;
    } else {
        int32_t textures;
        if (!ReadWordIn(wad, chunk, block + 16, &textures) || textures < 0) return false;
        needed = 20 + int64_t{json} + atlas;
    }
    if (!chunk.Holds(block, needed)) return false;
    sprite->skeletonBlock = wad->data + block;
    sprite->skeletonBlockSize = chunk.end - block;
    return true;
}

// The 40-byte nine-slice block: insets left, top, right, bottom, the enabled word, five modes;
// it becomes the sprite's nine-slice object.
bool ReadNineSlice(CSpriteTW* sprite, const LoadedWad* wad, const ChunkSpan& chunk, int64_t at) {
    if (!chunk.Holds(at, 40)) return false;
    int32_t w[10];
    for (int i = 0; i < 10; ++i)
        if (!WadReadI32(wad, at + 4 * i, &w[i])) return false;
    auto* data = new CNineSliceData;
    data->left = w[0];
    data->top = w[1];
    data->right = w[2];
    data->bottom = w[3];
    data->enabled = w[4] != 0;
    for (int i = 0; i < kNineSliceSlotCount; ++i) data->tileModes[i] = w[5 + i];
    data->cacheStale = true;
    sprite->SetNineSlice(data);
    return true;
}

}  // namespace

CSpriteTW::CSpriteTW() = default;
CSpriteTW::~CSpriteTW() {
    FreeSpriteVectorData(this);
    FreeSpriteSkeletonData(this);
    ReleaseRuntimeFrames();
    ClearFrameImages();
}

const TexturePageEntry* CSpriteTW::GetFrameEntry(int32_t frame) const {
    if (kind == kSpriteVector || frameCount <= 0 || frames.empty()) return nullptr;
    const int32_t count = static_cast<int32_t>(frames.size());
    return frames[static_cast<size_t>(WrapFrame(frame, count))];
}

int32_t CSpriteTW::GetFrameTexture(int32_t frame) const {
    if (kind != kSpriteVector && frameCount > 0 && !frames.empty()) {
        if (const TexturePageEntry* entry = GetFrameEntry(frame)) return entry->texture;
    }
    if (frame < 0 || static_cast<size_t>(frame) >= ownTextures.size()) return -1;
    return ownTextures[static_cast<size_t>(frame)];
}

void CSpriteTW::GetFrameBounds(int32_t frame, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const {
    left = top = right = bottom = 0;
    if (frame < 0 || frame >= frameCount) return;
    if (kind == kSpriteVector) {
        // The frame's bounds as the vector data holds them (left, right, top, bottom).
        if (vector && static_cast<size_t>(frame) < vector->timeline.frames.size()) {
            const float* b = vector->timeline.frames[static_cast<size_t>(frame)].bounds;
            left = SaturatingTrunc(b[0]);
            top = SaturatingTrunc(b[2]);
            right = SaturatingTrunc(b[1]);
            bottom = SaturatingTrunc(b[3]);
        }
        return;
    }
    const auto index = static_cast<size_t>(frame);
    if (index < frames.size() && frames[index]) {
        const TexturePageEntry& e = *frames[index];
        left = e.x_offset;
        top = e.y_offset;
        right = e.x_offset + e.w;
        bottom = e.y_offset + e.h;
        return;
    }
    if (index < frameImages.size() && frameImages[index]) frameImages[index]->GetOpaqueBounds(left, top, right, bottom);
}

float CSpriteTW::GetAnimationDuration(int32_t animation) const {
    const SkeletonAnimation* s = GetSpriteSkeletonAnimation(this);
    if (!s || animation < 0 || size_t(animation) >= s->skeletonData->animations.size()) return -1.0f;
    return s->skeletonData->animations[size_t(animation)]->duration;
}

int32_t CSpriteTW::MaskBytes() const {
    if (width <= 0 || height <= 0) return 0;
    return height * ((width + 7) / 8);
}

const uint8_t* CSpriteTW::GetPackedMask(int32_t frame) const {
    if (!packedMasks || maskCount <= 0) return nullptr;
    // A record with more masks than frames is read as shared masks: only mask 0 is used.
    int32_t index = 0;
    if (separateMasks && frameCount > 0) index = WrapFrame(frame, frameCount);
    return packedMasks + static_cast<int64_t>(index) * MaskBytes();
}

ResourceTable& SpriteTable() { return Table(); }

CSpriteTW* ValueToSprite(const twval& value) {
    return ValueToObjectOrNull(value) ? ValueAs<CSpriteTW>(value) : nullptr;
}

CSpriteTW* GetSprite(int32_t index) {
    const ResourceTable& table = Table();
    if (index < 0 || static_cast<size_t>(index) >= table.items.size()) return nullptr;
    return static_cast<CSpriteTW*>(table.items[static_cast<size_t>(index)]);
}

bool SpriteExists(int32_t index) { return GetSprite(index) != nullptr; }

void UploadAllSpriteTextures() {
    for (TWResource* item : Table().items) {
        if (!item) continue;
        auto* sprite = static_cast<CSpriteTW*>(item);
        for (const TexturePageEntry* entry : sprite->frames)
            if (entry) UploadTextureImage(entry->texture, true);
        // A skeleton sprite's atlas pages (pages sharing a texture upload it once: the image goes).
        if (sprite->kind == kSpriteSkeleton && sprite->skeleton) {
            for (int32_t i = 0, n = sprite->skeleton->GetPageCount(); i < n; ++i) {
                const int32_t id = sprite->skeleton->GetPageTextureId(i);
                if (id != -1) UploadTextureImage(id, true);
            }
        }
    }
}

void RegisterResourceName(ResourceRefs* refs, const char* name, CSpriteTW* sprite) {
    if (sprite->tableIndex == -1) sprite->name = name;
    AddResourceByName(Table(), refs, sprite, name);
}

bool LoadSpriteRecord(CSpriteTW* sprite, ResourceRefs* refs, int64_t record, int64_t chunkStart, int64_t chunkEnd,
                      LoadedWad* wad) {
    const ChunkSpan chunk{chunkStart, chunkEnd};
    if (!chunk.Holds(record, kSpriteRecordHeaderSize)) return false;
    const char* name = nullptr;
    if (!WadStringAt(wad, record, &name)) return false;

    int32_t w[21];
    for (int i = 1; i < 21; ++i)
        if (!WadReadI32(wad, record + i * 4, &w[i])) return false;
    RegisterResourceName(refs, name ? name : "", sprite);

    sprite->width = w[1];
    sprite->height = w[2];
    sprite->bboxLeft = w[3];
    sprite->bboxRight = w[4];
    sprite->bboxBottom = w[5];
    sprite->bboxTop = w[6];
    sprite->transparent = w[7];
    sprite->smooth = w[8];
    sprite->preload = w[9];
    sprite->bboxMode = w[10];
    sprite->precise = w[11] == 1;
    sprite->rotatedBox = w[11] == 2;
    sprite->xOrigin = w[12];
    sprite->yOrigin = w[13];
    sprite->kind = w[16];
    static_assert(sizeof(float) == sizeof(int32_t));
    __builtin_memcpy(&sprite->playbackSpeed, &w[17], sizeof(float));
    sprite->playbackSpeedType = w[18];
    sprite->sequenceOffset = w[19];
    sprite->nineSliceOffset = w[20];

    switch (sprite->kind) {
        case kSpriteBitmap:
            if (!ReadBitmapPayload(sprite, wad, chunk, record)) return false;
            return sprite->nineSliceOffset == 0 || ReadNineSlice(sprite, wad, chunk, sprite->nineSliceOffset);
        case kSpriteVector:
            if (!ReadVectorPayload(sprite, wad, chunk, record)) return false;
            LoadSpriteVectorData(sprite);
            return true;
        case kSpriteSkeleton:
            if (!ReadSkeletonPayload(sprite, wad, chunk, record)) return false;
            LoadSpriteSkeletonData(sprite);
            return true;
        default:
            // Unknown kinds carry the common part only.
            return true;
    }
}

bool SpriteChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    const int64_t start = WadOffsetOf(wad, payload);
    const int64_t end = start + size;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        if (record == 0) continue;
        auto* sprite = new CSpriteTW;
        // A refused record's sprite stays where the names put it: its global may already name it.
        if (!LoadSpriteRecord(sprite, refs, record, start, end, wad)) return false;
    }
    return true;
}

void RegisterSpriteChunkHandler() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("SPRT"), SpriteChunkHandler);
}

}  // namespace tw

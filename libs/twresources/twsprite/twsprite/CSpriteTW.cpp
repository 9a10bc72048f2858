/*
 * Turns the records of the SPRT chunk into sprites and answers lookups of sprites, frames and
 * masks. SpriteChunkHandler walks the record table and hands each used record to LoadSpriteRecord,
 * which registers the name, copies the common fields and, for a bitmap sprite, goes on to
 * ReadBitmapPayload. Frame entries and packed masks are not copied: they point into the loaded
 * file's data, which must stay in place as long as the sprites are used. Offsets are 64-bit and
 * are checked against the chunk or the file before anything is read through them.
 */
#include "twsprite/CSpriteTW.h"

#include "framework/Texture/VexaImage.h"

#include "wad/CoreChunks.h"
#include "wad/ResourceRefs.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// Built on first use, so registration does not depend on the order in which static objects are
// initialised.
ResourceTable& Table() {
    static ResourceTable table;
    return table;
}

// The remainder takes the sign of the frame, so a negative one is moved up: of 4 frames, 5 gives 1
// and -1 gives 3. The count must be above zero.
int32_t WrapFrame(int32_t frame, int32_t count) {
    const int32_t r = frame % count;
    return r < 0 ? r + count : r;
}

// A span of the chunk: [offset, offset + length) inside [start, end).
struct ChunkSpan {
    int64_t start;
    int64_t end;
    bool Holds(int64_t offset, int64_t length) const {
        // The offset is compared with the end before the subtraction, and offset + length is never
        // formed, so a huge length cannot overflow its way past the test.
        return offset >= start && length >= 0 && offset <= end && length <= end - offset;
    }
};

bool ReadWordIn(const LoadedWad* wad, const ChunkSpan& chunk, int64_t offset, int32_t* out) {
    return chunk.Holds(offset, 4) && WadReadI32(wad, offset, out);
}

// A bitmap sprite's frames and masks, from record offset 84 on.
bool ReadBitmapPayload(CSpriteTW* sprite, const LoadedWad* wad, const ChunkSpan& chunk, int64_t record) {
    int32_t count;
    if (!ReadWordIn(wad, chunk, record + 84, &count) || count < 0) return false;
    // The references, then as many cells, then the mask count: all inside the chunk.
    const int64_t refs = record + 88;
    // Checked before the reserve, so a false count cannot ask for a huge block. For 3 frames this
    // is 12 bytes of references, 12 of cells and 4 for the mask count, 28 in all.
    if (!chunk.Holds(refs, int64_t{count} * 8 + 4)) return false;
    sprite->frames.clear();
    sprite->frames.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t cellOffset, entryOffset;
        // Two steps lead to a frame: the reference gives the file offset of a cell, and the cell
        // gives the file offset of the page entry. The cell must lie in this chunk, the entry
        // anywhere in the file.
        if (!ReadWordIn(wad, chunk, refs + int64_t{i} * 4, &cellOffset)) return false;
        if (!ReadWordIn(wad, chunk, cellOffset, &entryOffset)) return false;
        if (entryOffset == 0) {
            // An empty frame keeps its place, so the frames after it keep their numbers.
            sprite->frames.push_back(nullptr);
            continue;
        }
        // Entries are read in place: they must lie in the file, word-aligned.
        if (!WadRangeOk(wad, entryOffset, sizeof(TexturePageEntry)) || entryOffset % 4 != 0) return false;
        sprite->frames.push_back(reinterpret_cast<const TexturePageEntry*>(wad->data + entryOffset));
    }
    sprite->frameCount = count;

    const int64_t maskAt = refs + int64_t{count} * 8;
    int32_t masks;
    if (!ReadWordIn(wad, chunk, maskAt, &masks) || masks < 0) return false;
    sprite->maskCount = masks;
    sprite->packedMasks = nullptr;
    sprite->separateMasks = false;
    if (masks == 0) return true;
    if (sprite->width < 0 || sprite->height < 0) return false;
    // Rows are padded to whole bytes: a mask 17 wide and 10 high takes 3 bytes a row, 30 in all.
    const int64_t maskBytes = int64_t{sprite->height} * ((int64_t{sprite->width} + 7) / 8);
    const int64_t room = chunk.end - (maskAt + 4);
    // Dividing the room avoids a product that could overflow: 100 bytes left hold at most 3 masks
    // of 30. Masks of no size skip the test, which would divide by zero.
    if (maskBytes > 0 && masks > room / maskBytes) return false;
    sprite->packedMasks = wad->data + maskAt + 4;
    sprite->separateMasks = masks == count;
    return true;
}

}  // namespace

CSpriteTW::CSpriteTW() = default;
CSpriteTW::~CSpriteTW() {
    ReleaseRuntimeFrames();
    for (VexaImage* image : frameImages) VexaImage::Destroy(image);
}

const TexturePageEntry* CSpriteTW::GetFrameEntry(int32_t frame) const {
    // A skeleton sprite reports a frame count but has no entries, so the list is tested too and
    // its size is what the frame wraps by.
    if (kind == kSpriteVector || frameCount <= 0 || frames.empty()) return nullptr;
    const int32_t count = static_cast<int32_t>(frames.size());
    return frames[static_cast<size_t>(WrapFrame(frame, count))];
}

int32_t CSpriteTW::MaskBytes() const {
    if (width <= 0 || height <= 0) return 0;
    return height * ((width + 7) / 8);
}

const uint8_t* CSpriteTW::GetPackedMask(int32_t frame) const {
    if (!packedMasks || maskCount <= 0) return nullptr;
    // A record with more masks than frames is read as shared masks: only mask 0 is used.
    int32_t index = 0;
    // With 8 separate masks, frame 9 takes mask 1, which starts one MaskBytes() into the block.
    if (separateMasks && frameCount > 0) index = WrapFrame(frame, frameCount);
    return packedMasks + static_cast<int64_t>(index) * MaskBytes();
}

ResourceTable& SpriteTable() { return Table(); }

CSpriteTW* GetSprite(int32_t index) {
    const ResourceTable& table = Table();
    if (index < 0 || static_cast<size_t>(index) >= table.items.size()) return nullptr;
    return static_cast<CSpriteTW*>(table.items[static_cast<size_t>(index)]);
}

bool SpriteExists(int32_t index) { return GetSprite(index) != nullptr; }

void RegisterResourceName(ResourceRefs* refs, const char* name, CSpriteTW* sprite) {
    // Only a sprite not yet in the table takes the name; one that already has an index keeps its
    // own.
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
    // Word 0 is the name, read above. Word i lies at record + 4 * i, so the last one, at 80, ends
    // where a bitmap's frame count begins.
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
    // One word sets both flags: 1 means precise, 2 a rotated box, and any other value leaves both
    // false.
    sprite->precise = w[11] == 1;
    sprite->rotatedBox = w[11] == 2;
    sprite->xOrigin = w[12];
    sprite->yOrigin = w[13];
    sprite->kind = w[16];
    static_assert(sizeof(float) == sizeof(int32_t));
    // The word holds the bits of a float. Assigning it as an integer would turn 1.0, stored as
    // 0x3F800000, into 1065353216.
    __builtin_memcpy(&sprite->playbackSpeed, &w[17], sizeof(float));
    sprite->playbackSpeedType = w[18];
    sprite->sequenceOffset = w[19];
    sprite->nineSliceOffset = w[20];

    switch (sprite->kind) {
        case kSpriteBitmap:
            return ReadBitmapPayload(sprite, wad, chunk, record);
        case kSpriteSkeleton:
            // The skeleton block is not read: the sprite reports its frame count and has no frames.
            sprite->frameCount = kSkeletonFrameCount;
            return true;
        default:
            // Vector data and unknown kinds: the common part only.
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
        // A zero offset marks an unused slot: no sprite is made and no name is registered for it.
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

// Sprite records: tests/wad/games/sprites, built by wadtool, read into the sprite table; and SPRT
// records damaged in the ways the reader must refuse (offsets, frame references and mask sizes
// outside the chunk), written byte by byte since the tool never makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileEnvironment.h"
#include "ScriptCalls.h"
#include "WadTestSupport.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Converters.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

class SpriteGameEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(SPRITES_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        game = GetLoadedWad(LoadedWadCount() - 1);
    }
    static inline LoadedWad* game = nullptr;
};
[[maybe_unused]] ::testing::Environment* const gSprites =
    twtest::AddFileEnvironment(__FILE__, new SpriteGameEnvironment);

// The absolute offset of SPRT record `i` of the sprites game.
int64_t RecordOffset(uint32_t i) {
    const LoadedWad* wad = SpriteGameEnvironment::game;
    int64_t at = 8;
    while (at + 8 <= wad->size) {
        uint32_t tag, size;
        std::memcpy(&tag, wad->data + at, 4);
        std::memcpy(&size, wad->data + at + 4, 4);
        if (tag == ChunkTag("SPRT")) {
            int32_t offset;
            std::memcpy(&offset, wad->data + at + 12 + 4 * i, 4);
            return offset;
        }
        at += 8 + size;
    }
    ADD_FAILURE() << "no SPRT chunk";
    return 0;
}

std::vector<uint8_t> Bytes(const uint8_t* at, size_t n) { return {at, at + n}; }

TEST(SpriteTable, TheToolsSpritesReadBackAsDescribed) {
    const CSpriteTW* shared = GetSprite(0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->name, "spr_shared");
    EXPECT_EQ(shared->kind, kSpriteBitmap);
    EXPECT_EQ(shared->width, 10);
    EXPECT_EQ(shared->height, 3);
    EXPECT_EQ(shared->xOrigin, 4);
    EXPECT_EQ(shared->yOrigin, 1);
    EXPECT_EQ((std::vector<int32_t>{shared->bboxLeft, shared->bboxTop, shared->bboxRight, shared->bboxBottom}),
              (std::vector<int32_t>{0, 0, 9, 2}));
    EXPECT_EQ(shared->bboxMode, 2);
    EXPECT_TRUE(shared->precise);
    EXPECT_FALSE(shared->rotatedBox);
    EXPECT_EQ((std::vector<int32_t>{shared->transparent, shared->smooth, shared->preload}),
              (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(shared->playbackSpeed, 12.5f);
    EXPECT_EQ(shared->playbackSpeedType, kSpeedFramesPerSecond);
    // Frames without a texture page have null entries.
    EXPECT_EQ(shared->frameCount, 3);
    EXPECT_EQ(shared->frames, (std::vector<const TexturePageEntry*>(3, nullptr)));
    EXPECT_EQ(shared->GetFrameEntry(-1), nullptr);

    const CSpriteTW* separate = GetSprite(1);
    ASSERT_NE(separate, nullptr);
    EXPECT_EQ(separate->name, "spr_separate");
    EXPECT_TRUE(separate->rotatedBox);
    EXPECT_FALSE(separate->precise);
    EXPECT_EQ(separate->playbackSpeedType, kSpeedFramesPerGameFrame);

    const CSpriteTW* skeleton = GetSprite(3);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->kind, kSpriteSkeleton);
    EXPECT_EQ(skeleton->frameCount, kSkeletonFrameCount);
    EXPECT_TRUE(skeleton->frames.empty());

    const CSpriteTW* empty = GetSprite(4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->frameCount, 0);
    EXPECT_EQ(empty->maskCount, 0);
    EXPECT_EQ(empty->GetFrameEntry(0), nullptr);
    EXPECT_EQ(empty->GetPackedMask(0), nullptr);
}

TEST(SpriteTable, OneMaskForThreeFramesIsReadAtRecordOffset112AndShared) {
    const CSpriteTW* shared = GetSprite(0);
    ASSERT_NE(shared, nullptr);
    const int64_t record = RecordOffset(0);
    int32_t count;
    std::memcpy(&count, SpriteGameEnvironment::game->data + record + 112, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(shared->maskCount, 1);
    EXPECT_FALSE(shared->separateMasks);
    ASSERT_EQ(shared->packedMasks, SpriteGameEnvironment::game->data + record + 116);
    // Rows of two bytes, the leftmost pixel in bit 7: "#........#", ".########.", "#........x".
    const std::vector<uint8_t> rows = {0x80, 0x40, 0x7F, 0x80, 0x80, 0x40};
    EXPECT_EQ(shared->MaskBytes(), 6);
    for (int32_t frame : {0, 2, 5, -1}) EXPECT_EQ(Bytes(shared->GetPackedMask(frame), 6), rows) << frame;
}

TEST(SpriteTable, OneMaskPerFrameMakesThemSeparate) {
    const CSpriteTW* separate = GetSprite(1);
    ASSERT_NE(separate, nullptr);
    EXPECT_EQ(separate->maskCount, 3);
    EXPECT_TRUE(separate->separateMasks);
    EXPECT_EQ(Bytes(separate->GetPackedMask(0), 2), (std::vector<uint8_t>{0x80, 0x00}));
    EXPECT_EQ(Bytes(separate->GetPackedMask(1), 2), (std::vector<uint8_t>{0x40, 0x00}));
    // Frame indices wrap: -1 is the last frame.
    EXPECT_EQ(Bytes(separate->GetPackedMask(-1), 2), (std::vector<uint8_t>{0x00, 0xC0}));
}

TEST(SpriteTable, ASpriteTheNamesLackHasNoSlotButAGlobal) {
    EXPECT_EQ(GetSprite(2), nullptr);
    EXPECT_FALSE(SpriteExists(2));
    const twval global = GetGlobalObject()->GetPropertyByName("spr_hidden");
    ASSERT_TRUE(ValueIsObjectTag(global));
    EXPECT_EQ(ToAssetIndex<CSpriteTW>(global), -1);
    EXPECT_EQ(ToAssetIndex<CSpriteTW>(GetGlobalObject()->GetPropertyByName("spr_separate")), 1);
    EXPECT_EQ(SpriteTable().count, 4);
}

TEST(SpriteTable, ASpriteTheNamesLackLivesAsLongAsItsGlobal) {
    // No slot roots it: its global alone keeps it, through full collections too (the second
    // marks what the first left).
    tw::test::CollectionsOn collections;
    GCCollectFull();
    GCCollectFull();
    const CSpriteTW* hidden = ValueToSprite(GetGlobalObject()->GetPropertyByName("spr_hidden"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->name, "spr_hidden");
    EXPECT_EQ(hidden->tableIndex, -1);
}

// ---- refused records ----

struct RecordShape {
    int32_t declaredFrames = 2;
    int32_t writtenFrames = 2;
    int32_t width = 8, height = 2;
    int32_t maskCount = 1;
    int32_t maskBytes = 2;       // bytes written after the mask count
    int32_t reference = 0;       // replaces frame reference 0 when not 0
    int32_t entry = 0;           // cell 0's texture-page entry
    int32_t recordOffset = 0;    // replaces the record's offset in the table when not 0
    bool pages = false;          // every cell names a 24-byte block after the masks, inside SPRT
    int32_t nineSlice = 0;       // the nine-slice offset (relative to the record when positive)
    int32_t kind = 0;            // 1 and 2 replace the frames and masks by their payloads
    int32_t vectorFrames = 1;    // kind 1: the frame count after version 8
    int32_t skeletonJson = 4;    // kind 2: the JSON length of a version-1 block
    const char* name = "spr_case";
};

std::vector<uint8_t> SpriteFile(const RecordShape& s) {
    test::WadBytes w;
    const size_t chunk = w.BeginChunk("SPRT");
    w.U32(1);
    const size_t table = w.Ref();
    w.Mark(table);
    const size_t record = w.Size();
    w.Str(s.name);
    for (int32_t word : {s.width, s.height, 0, s.width - 1, s.height - 1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 3, s.kind})
        w.I32(word);
    const float speed = 1;
    w.Raw(&speed, 4);
    w.I32(1);
    w.I32(0);
    w.U32(static_cast<uint32_t>(s.nineSlice > 0 ? static_cast<int64_t>(record) + s.nineSlice : s.nineSlice));
    if (s.kind == 1) {
        // Version 8, the frame count, then as many words of vector data.
        w.I32(8);
        w.I32(s.vectorFrames);
        for (int i = 0; i < 4; ++i) w.I32(0);
    } else if (s.kind == 2) {
        for (int32_t word : {1, 0, s.skeletonJson, 4, 4, 1, 1}) w.I32(word);
        for (int i = 0; i < 12; ++i) w.U8(0x20);
    } else {
        w.I32(s.declaredFrames);
        std::vector<size_t> refs;
        for (int32_t i = 0; i < s.writtenFrames; ++i) refs.push_back(w.Ref());
        std::vector<size_t> cells;
        for (int32_t i = 0; i < s.writtenFrames; ++i) {
            w.Mark(refs[static_cast<size_t>(i)]);
            cells.push_back(w.Ref());
            if (i == 0 && s.entry != 0) w.PatchU32(cells.back(), static_cast<uint32_t>(s.entry));
        }
        if (s.reference != 0) w.PatchU32(refs[0], static_cast<uint32_t>(s.reference));
        w.I32(s.maskCount);
        for (int32_t i = 0; i < s.maskBytes; ++i) w.U8(0xA5);
        for (int32_t i = 0; s.pages && i < s.writtenFrames; ++i) {
            while (w.Size() % 4 != 0) w.U8(0);
            w.Mark(cells[static_cast<size_t>(i)]);
            for (int k = 0; k < 10; ++k) w.U8(0), w.U8(0);
            w.U32(static_cast<uint32_t>(10 + i));
        }
    }
    w.EndChunk(chunk);
    if (s.recordOffset != 0) w.PatchU32(table, static_cast<uint32_t>(s.recordOffset));
    return w.Finish();
}

struct Refusal {
    const char* what;
    RecordShape shape;
};

TEST(SpriteRecord, RecordsReachingOutsideTheirChunkAreRefused) {
    // SpriteFile puts its record at 24; STRG follows the chunk, so the file reaches past it.
    const Refusal kCases[] = {
        {"a negative frame count", {.declaredFrames = -1}},
        {"more frames than the chunk holds", {.declaredFrames = 100000}},
        {"the largest frame count", {.declaredFrames = 0x7FFFFFFF}},
        {"a frame reference before the chunk", {.reference = 4}},
        {"a frame reference past the file", {.reference = 0x7FFFFFF0}},
        {"a texture-page entry past the file", {.entry = 0x7FFFFFF0}},
        {"a texture-page entry off a word boundary", {.entry = 9}},
        {"a negative mask count", {.maskCount = -1}},
        {"more masks than the chunk holds", {.maskCount = 2}},
        {"the largest mask count", {.maskCount = 0x7FFFFFFF}},
        {"masks of a negative width", {.width = -9, .maskCount = 1}},
        {"a record before the chunk", {.recordOffset = 4}},
        {"a record running past the chunk", {.declaredFrames = 0, .writtenFrames = 0, .maskBytes = 0,
                                              .recordOffset = 40}},
        // Entries are read in place from the page-entry chunk only.
        {"texture-page entries outside TPAG", {.pages = true}},
        {"a nine-slice block past the file", {.nineSlice = 0x7FFFFF00}},
        {"a nine-slice block running past the chunk", {.nineSlice = 96}},
        {"a nine-slice block before the chunk", {.nineSlice = -24}},
        {"a vector sprite of more frames than the chunk holds", {.kind = 1, .vectorFrames = 1000}},
        {"a vector sprite of a negative frame count", {.kind = 1, .vectorFrames = -1}},
        {"a skeleton JSON longer than the chunk", {.kind = 2, .skeletonJson = 1000}},
        {"a negative skeleton JSON length", {.kind = 2, .skeletonJson = -8}},
    };
    for (const Refusal& c : kCases) {
        testing::internal::CaptureStdout();
        const bool loaded = test::LoadBytes(SpriteFile(c.shape));
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(output.find("Handler failed to parse chunk with ID: SPRT\n"), std::string::npos) << c.what << output;
    }
}

TEST(SpriteRecord, AWellFormedRecordLoadsWithNullEntriesAndItsMask) {
    // More masks than frames read as one shared mask.
    for (const RecordShape& shape : {RecordShape{}, RecordShape{.maskCount = 0, .maskBytes = 0},
                                     RecordShape{.declaredFrames = 0, .writtenFrames = 0},
                                     RecordShape{.declaredFrames = 1, .writtenFrames = 1, .maskCount = 3, .maskBytes = 6},
                                     RecordShape{.kind = 1, .vectorFrames = 0}, RecordShape{.kind = 2}}) {
        testing::internal::CaptureStdout();
        const bool loaded = test::LoadBytes(SpriteFile(shape));
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(loaded) << output;
    }
}

}  // namespace
}  // namespace tw

// Tilesets read from the tool-built tilesets game and from BGND records the reader refuses, and the
// tilemap helpers: cells within the array as sizes change, room copies, pixels to cells and the
// animation frame.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GameFileFixture.h"
#include "images/TexturePageEntry.h"
#include "rooms/Background.h"
#include "rooms/Layer.h"
#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "rooms/Tilemap.h"
#include "rooms/Tileset.h"
#include "views/TilesetTextures.h"
#include "core/CoreChunks.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

// Loads small game files to check what becomes of their BGND records, then drives the tilemap
// helpers on elements made in memory. Damaged records go through LoadTileset, which writes one
// record from a TilesetShape and loads it, so a case needs to state only the fields it changes.
// The tilemap tests share a fixture that deletes the elements made through Make. Where they need a
// tileset, HandTileset supplies one without a file, and the frame test lends it to the global
// table and takes it out again.
const char* const kRefused = "Handler failed to parse chunk with ID: BGND\n";

TEST(TilesetGameTest, RecordsBecomeTilesetsWithTheirPagesAndGroups) {
    const std::string path = std::string(WAD_TEST_GAMES) + "/tilesets.wad";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadWad(path.c_str()));
    testing::internal::GetCapturedStdout();

    CBackgroundTW* ground = GetTileset(0);
    CBackgroundTW* blank = GetTileset(1);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(GetTileset(-1), nullptr);
    EXPECT_EQ(GetTileset(2), nullptr);
    EXPECT_EQ(ground->name, "ts_ground");
    EXPECT_TRUE(ground->transparent);
    EXPECT_FALSE(ground->smooth);
    EXPECT_TRUE(ground->preload);
    EXPECT_EQ(ground->tileWidth, 4);
    EXPECT_EQ(ground->tileHSep, 1);
    EXPECT_EQ(ground->columns, 2);
    EXPECT_EQ(ground->frames, 2);
    EXPECT_EQ(ground->tileCount, 4);
    EXPECT_EQ(ground->spriteIndex, -1);
    // 5000000000 is 1 x 2^32 + 705032704, so a reader that took the low word alone would give
    // 705032704.
    EXPECT_EQ(ground->frameLength, 5000000000);  // both halves of the 64-bit word
    ASSERT_NE(ground->GetTexturePageEntry(), nullptr);
    EXPECT_TRUE(IsInLoadedWadData(ground->GetTexturePageEntry()));
    EXPECT_EQ(ground->GetTexturePageEntry()->w, 12);  // untrimmed, borders and all
    EXPECT_EQ(ground->GetTexturePageEntry()->crop_width, 12);
    EXPECT_EQ(blank->GetTexturePageEntry(), nullptr);

    // Tile 1 shows 1 then 2; entries wrap by the frame count both ways; tile 0 and tiles past the
    // count show nothing.
    EXPECT_EQ(ground->FrameEntry(1, 0), 1u);
    EXPECT_EQ(ground->FrameEntry(1, 1), 2u);
    // 5 mod 2 is 1, and -1 has to wrap up to 1 as well; the plain C++ remainder would leave it at
    // -1.
    EXPECT_EQ(ground->FrameEntry(1, 5), 2u);
    EXPECT_EQ(ground->FrameEntry(1, -1), 2u);
    EXPECT_EQ(ground->FrameEntry(0, 0), 0u);
    EXPECT_EQ(ground->FrameEntry(4, 0), 0u);
    EXPECT_TRUE(ground->IsTileAnimated(1));
    EXPECT_FALSE(ground->IsTileAnimated(3));

    // The group index, rebuilt after the load: names without a tileset are left out.
    ASSERT_TRUE(TilesetsByGroup_Contains("Tiles"));
    // Tileset 1 is expected before tileset 0, so the list does not follow the order of the table.
    EXPECT_EQ(TilesetsByGroup()["Tiles"], (std::vector<CBackgroundTW*>{blank, ground}));
    EXPECT_TRUE(TilesetsByGroup_Contains("Empty"));
    EXPECT_TRUE(TilesetsByGroup()["Empty"].empty());
    EXPECT_FALSE(TilesetsByGroup_Contains("Default"));

    // The room's tilemap reads its cells in place, all of them.
    CRoomTW* room = GetRoom(0);
    ASSERT_NE(room, nullptr);
    // The cast checks nothing; the assertion on elementType has to pass before the tilemap fields
    // are read.
    auto* map = static_cast<CLayerTilemapElement*>(room->firstLayer->first);
    ASSERT_EQ(map->elementType, kElementTilemap);
    EXPECT_EQ(map->capacity, 3);
    EXPECT_EQ(map->data[1], 0x10000002u);
}

// One BGND record written with the game's writer: the fields in record order, then the entries.
struct TilesetShape {
    int32_t pageEntry = -1;  // -1 none; -2 the TPAG entry written below; any other value as it is
    int32_t frames = 1;
    int32_t tileCount = 2;
    // Two entries fit the default 1 frame x 2 tiles. Changing frames or tileCount does not change
    // this, so a valid larger shape must set it too.
    int32_t entriesWritten = 2;
};

test::LoadOutcome LoadTileset(const TilesetShape& shape) {
    // Only the address matters: it ties the reference in BGND to the mark in TPAG. Being static,
    // it needs no capture in the lambdas.
    static const int kEntry = 0;
    return test::LoadGame(test::WriteGame("tileset", [&](WAD& wad) {
        wad.BeginChunk("BGND");
        WriteRecordList(wad, 1, [&](size_t) {
            wad.WriteStringRef("ts_shape");
            for (int i = 0; i < 3; ++i) wad.WriteUInt32(0);
            if (shape.pageEntry == -2)
                wad.WritePointerRef(&kEntry);
            else
                wad.WriteUInt32(static_cast<uint32_t>(shape.pageEntry));
            wad.WriteUInt32(0);
            // Counts are written unchecked, so the reader meets them as they are: -1 goes out as
            // 0xFFFFFFFF.
            for (int32_t word : {8, 8, 0, 0, 1, shape.frames, shape.tileCount, -1, 100000, 0})
                wad.WriteUInt32(static_cast<uint32_t>(word));
            for (int32_t i = 0; i < shape.entriesWritten; ++i) wad.WriteUInt32(static_cast<uint32_t>(i));
        });
        wad.BeginChunk("TPAG");
        wad.WriteUInt32(1);
        wad.WriteUInt32(0);
        // Must stay directly before the entry's bytes, since the reference written earlier in BGND
        // resolves to this position.
        wad.MarkPointer(&kEntry);
        for (int i = 0; i < 6; ++i) wad.WriteUInt32(0);
    }));
}

// Both shapes must load; otherwise the refusals in the next test could come from the way the
// record is written and not from the changed field.
TEST(TilesetRecordTest, AWholeRecordLoads) {
    const test::LoadOutcome plain = LoadTileset(TilesetShape{});
    EXPECT_TRUE(plain.ok) << plain.output;
    const test::LoadOutcome paged = LoadTileset(TilesetShape{.pageEntry = -2});
    EXPECT_TRUE(paged.ok) << paged.output;
}

TEST(TilesetRecordTest, DamagedRecordsAreRefused) {
    struct Case {
        const char* what;
        TilesetShape shape;
    };
    // The two counts of 0x40000000 multiply to 2^60, which is 0 in 32 bits, so a size check done
    // in 32 bits would take the table for an empty one. The page entries 8 and 0x7FFFFFF0 differ
    // in kind: the first is an offset within the file but not at a page entry, the second lies
    // beyond its end.
    const Case cases[] = {
        {"a negative tile count", {.tileCount = -1}},
        {"a negative frame count", {.frames = -3}},
        {"a frame table longer than the file", {.frames = 0x40000000, .tileCount = 0x40000000}},
        {"a page entry of 0", {.pageEntry = 0}},
        {"a page entry outside the page entries", {.pageEntry = 8}},
        {"a page entry past the file", {.pageEntry = 0x7FFFFFF0}},
    };
    for (const Case& c : cases) {
        const test::LoadOutcome outcome = LoadTileset(c.shape);
        EXPECT_FALSE(outcome.ok) << c.what;
        // The whole output is compared, so a refusal may print this one line and nothing more.
        EXPECT_EQ(outcome.output, kRefused) << c.what;
    }
}

// ---- tilemaps ----

class TilemapTest : public ::testing::Test {
protected:
    // The tile mask is global and would carry over into later tests, so it goes back to its
    // default here.
    void TearDown() override {
        GlobalTileMask() = kDefaultTileMask;
        for (CLayerTilemapElement* t : made) delete t;
    }
    // Elements made here belong to the fixture and must not also be given to a layer. A refused
    // size gives null, which is returned but not kept.
    CLayerTilemapElement* Make(int32_t tileset, int32_t width, int32_t height) {
        CLayerTilemapElement* t = NewTilemapElement(tileset, 0, 0, width, height);
        if (t) made.push_back(t);
        return t;
    }
    std::vector<CLayerTilemapElement*> made;
};

TEST_F(TilemapTest, SizesChangeTheReadingOfOneArrayWhichGrowsZeroed) {
    CLayerTilemapElement* t = Make(-1, 4, 2);
    ASSERT_NE(t, nullptr);
    for (uint32_t i = 0; i < 8; ++i) t->data[i] = i + 1;
    ASSERT_TRUE(SetTilemapSize(t, 2, 2));
    EXPECT_EQ(*TilemapCell(t, 0, 1), 3u);  // entry 0 + 1 x 2 of the unchanged array
    // Column 2 is outside the new width although the array still holds an entry for it: bounds
    // come from the size, not from the capacity.
    EXPECT_EQ(TilemapCell(t, 2, 0), nullptr);
    EXPECT_EQ(t->capacity, 8);
    ASSERT_TRUE(SetTilemapSize(t, 5, 3));
    EXPECT_EQ(t->capacity, 15);
    // With a width of 5, row 1 starts at entry 5, which still holds 6. Entry 14, the last of the
    // 15, is new and reads 0.
    EXPECT_EQ(*TilemapCell(t, 0, 1), 6u);
    EXPECT_EQ(*TilemapCell(t, 4, 2), 0u);
    EXPECT_FALSE(SetTilemapSize(t, -1, 3));
    EXPECT_FALSE(SetTilemapSize(t, 0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_EQ(t->width, 5);
    EXPECT_EQ(NewTilemapElement(0, 0, 0, -2, 4), nullptr);
    // 0x10000 x 0x10000 is 2^32, which wraps to 0 in 32 bits and would pass for an empty map.
    EXPECT_EQ(NewTilemapElement(0, 0, 0, 0x10000, 0x10000), nullptr);
}

TEST_F(TilemapTest, ARoomCopyTakesTheWholeArray) {
    CRoomTW* room = AddNewRoom();
    CLayer* layer = LayerManager::CreateLayer(room, 0, "Tiles");
    // Not made through Make: the layer receives this element, and TearDown would delete it as
    // well.
    CLayerTilemapElement* t = NewTilemapElement(-1, 0, 0, 3, 3);
    for (uint32_t i = 0; i < 9; ++i) t->data[i] = i;
    SetTilemapSize(t, 1, 1);
    t->frame = 2.5f;
    LayerManager::AddElement(room, layer, t, false);
    CRoomTW* copy = AddNewRoom();
    LayerManager::CopyRoomLayers(copy, room);
    auto* copied = static_cast<CLayerTilemapElement*>(copy->firstLayer->first);
    // Growing the copy back shows what was copied. Had it taken just the one cell of the 1 x 1
    // size, the regrown cell (2, 2) would read 0 instead of 8.
    ASSERT_TRUE(SetTilemapSize(copied, 3, 3));
    EXPECT_EQ(*TilemapCell(copied, 2, 2), 8u);
    EXPECT_EQ(copied->frame, 2.5f);
    LayerManager::ClearRoomLayers(copy);
    LayerManager::ClearRoomLayers(room);
}

// A usable tileset of `frames` frames over static entries.
struct HandTileset {
    explicit HandTileset(int32_t frames, int64_t frameLength) {
        tileset.tileWidth = tileset.tileHeight = 16;
        tileset.columns = 4;
        tileset.frames = frames;
        tileset.tileCount = 4;
        tileset.frameLength = frameLength;
        // At least one frame's worth of entries is kept, so frameData points at real storage even
        // for a frame count of 0.
        entries.assign(static_cast<size_t>(4 * std::max(frames, 1)), 1);
        // Points into this object's own vector, so a HandTileset must not be copied or outlived by
        // its tileset.
        tileset.frameData = entries.data();
    }
    CBackgroundTW tileset;
    std::vector<uint32_t> entries;
};

TEST_F(TilemapTest, PixelsMapToCellsFromTheLayerOffsetOn) {
    HandTileset hand(1, 0);
    CLayerTilemapElement* t = Make(-1, 3, 2);
    t->x = 10;
    CLayer layer;
    layer.xOffset = 6;
    layer.yOffset = -4;
    int32_t c, r;
    struct Case {
        double x, y;
        bool inside;
        int32_t column, row;
    };
    // The map starts at x 10 + 6 = 16 and y -4. Three columns and two rows of 16 end at 64 and 28,
    // and both ends are outside. 15.99 lies 0.01 left of the map, which truncation towards zero
    // would place in column 0. A miss must write -1 to both outputs, which start uninitialised.
    const Case cases[] = {
        {16, -4, true, 0, 0},    {63.99, 27.99, true, 2, 1}, {64, 0, false, -1, -1},       {15.99, 0, false, -1, -1},
        {20, 28, false, -1, -1}, {NAN, 0, false, -1, -1},    {INFINITY, 0, false, -1, -1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(TilemapPixelToCell(t, &layer, &hand.tileset, k.x, k.y, c, r), k.inside) << k.x << "," << k.y;
        EXPECT_EQ(c, k.column) << k.x;
        EXPECT_EQ(r, k.row) << k.y;
    }
    hand.tileset.columns = 0;  // unusable geometry maps no cell
    EXPECT_FALSE(TilemapPixelToCell(t, &layer, &hand.tileset, 16, -4, c, r));
}

TEST_F(TilemapTest, TheFrameAdvancesByTheTilesetsRateAtTheGameSpeed) {
    // The table holds no tilesets here: the advance is given one through its index.
    HandTileset hand(4, 250000);
    ResourceTable& table = TilesetTable();
    const size_t saved = table.items.size();
    // Lands at index `saved`, the tileset number given to the element below.
    table.items.push_back(&hand.tileset);
    CLayerTilemapElement* t = Make(static_cast<int32_t>(saved), 1, 1);
    // A frame length of 250000 gives 4 frames a second, so one step at speed 60 adds 4/60.
    AdvanceTilemapFrame(t, 60);
    EXPECT_FLOAT_EQ(t->frame, 4.0f / 60.0f);
    for (int i = 0; i < 14; ++i) AdvanceTilemapFrame(t, 60);
    EXPECT_NEAR(t->frame, 1.0f, 1e-5);  // a quarter of a second
    t->frame = 3.99f;
    AdvanceTilemapFrame(t, 60);
    EXPECT_NEAR(t->frame, 3.99f + 4.0f / 60.0f - 4.0f, 1e-5);  // wrapped at 4
    // No frame length, no frames, or no speed: the frame stays.
    t->frame = 1.5f;
    hand.tileset.frameLength = 0;
    AdvanceTilemapFrame(t, 60);
    // Restored so that each of the following calls has a single reason to leave the frame alone.
    hand.tileset.frameLength = 250000;
    AdvanceTilemapFrame(t, 0);
    AdvanceTilemapFrame(t, NAN);
    hand.tileset.frames = 0;
    AdvanceTilemapFrame(t, 60);
    EXPECT_EQ(t->frame, 1.5f);
    // Has to run before `hand` goes out of scope, or the table keeps a pointer to a dead object.
    // An ASSERT added above would return early and skip it.
    table.items.resize(saved);
}

}  // namespace
}  // namespace tw

// Tilemaps, tiles and backgrounds drawn headless into the window target over hand-made tilesets and
// read back pixel for pixel; the batch reservations of large and partly empty tilemaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "render/Batch.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "images/TexturePageEntry.h"
#include "views/TileDraw.h"
#include "rooms/Background.h"
#include "rooms/Layer.h"
#include "rooms/Tilemap.h"
#include "rooms/Tileset.h"
#include "views/TilesetTextures.h"
#include "core/CoreChunks.h"

namespace twtest {
namespace {

using namespace tw;

constexpr uint32_t kBlack = 0xFF000000;

// The first pixel that differs, as text; empty when none does.
std::string FirstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int32_t width) {
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "(%d, %d) is %08X, expected %08X", int(i % size_t(width)),
                          int(i / size_t(width)), got[i], want[i]);
            return text;
        }
    return got.size() == want.size() ? "" : "sizes differ";
}

// A tileset of `count` tiles of w x h pixels with a border of `border` on every side, `columns`
// to a row, tile i's pixel (x, y) coloured by Colour(i, x, y), on a texture of its own.
struct Tiles {
    // Red from the tile, green and blue from the pixel's place: unique for 16 tiles of up to 256
    // pixels a side.
    static uint32_t Colour(uint32_t i, int32_t x, int32_t y) {
        return 0xFF000000u | uint32_t(y & 255) << 16 | uint32_t(x & 255) << 8 | ((i * 16) & 255);
    }

    CBackgroundTW* Make(int32_t w, int32_t h, int32_t border, int32_t columns, int32_t count, int32_t frameCount) {
        const int32_t cellW = w + 2 * border, cellH = h + 2 * border;
        width = cellW * columns;
        height = cellH * ((count + columns - 1) / columns);
        pixels.assign(size_t(width) * height, 0);
        for (int32_t i = 0; i < count; ++i)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    pixels[size_t((i / columns) * cellH + border + y) * width + (i % columns) * cellW + border + x] =
                        Colour(uint32_t(i), x, y);
        entry = TexturePageEntry{0,
                                 0,
                                 int16_t(width),
                                 int16_t(height),
                                 0,
                                 0,
                                 int16_t(width),
                                 int16_t(height),
                                 int16_t(width),
                                 int16_t(height),
                                 -1};
        tileset.tileWidth = w;
        tileset.tileHeight = h;
        tileset.tileHSep = tileset.tileVSep = border;
        tileset.columns = columns;
        tileset.tileCount = count;
        tileset.frames = frameCount;
        frames.clear();
        for (int32_t i = 0; i < count; ++i)
            for (int32_t f = 0; f < frameCount; ++f) frames.push_back(uint32_t(i));
        tileset.frameData = frames.data();
        tileset.pageEntries = {&entry};
        return &tileset;
    }

    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> frames;
    TexturePageEntry entry{};
    CBackgroundTW tileset;
};

class TileDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The tilesets are table entries 0 and 1 for the tilemaps that name them by index.
        TilesetTable().items.assign(2, nullptr);
    }
    void TearDown() override {
        TilesetTable().items.clear();
        for (CLayerTilemapElement* t : maps) delete t;
        GlobalTileMask() = kDefaultTileMask;
        RenderTest::TearDown();
    }

    CBackgroundTW* Register(Tiles& tiles, int32_t slot) {
        tiles.entry.texture = MakeTexture(tiles.width, tiles.height, tiles.pixels);
        TilesetTable().items[size_t(slot)] = &tiles.tileset;
        return &tiles.tileset;
    }

    CLayerTilemapElement* Map(int32_t tileset, int32_t w, int32_t h, std::vector<uint32_t> cells) {
        CLayerTilemapElement* t = NewTilemapElement(tileset, 0, 0, w, h);
        if (!cells.empty()) std::memcpy(t->data, cells.data(), cells.size() * 4);
        maps.push_back(t);
        return t;
    }

    void BeginFrame() {
        ResetDrawColourState();
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kWidth, kHeight);
        ClearTargets(kBlack, 1.0f, 0, 7);
        SetDefaultCameraViewArea(0, 0, kWidth, kHeight, 0);
    }

    std::vector<uint32_t> EndFrame() {
        FlushBatch(true);
        std::vector<uint32_t> out(size_t(kWidth) * kHeight);
        ReadTexturePixels(kWindowTargetId, out.data(), 0, 0, kWidth, kHeight);
        return out;
    }

    static constexpr VisibleRect kWhole{0, 0, float(kWidth), float(kHeight)};
    std::vector<CLayerTilemapElement*> maps;
};

// What tile i looks like at (x, y) of its cell drawn with the word's bits: mirrored left to right,
// flipped top to bottom, then turned a quarter clockwise.
uint32_t Transformed(uint32_t i, uint32_t word, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (word & kTileRotate) {
        const int32_t rx = y, ry = w - 1 - x;  // square tiles: the turned picture fills the cell
        x = rx;
        y = ry;
    }
    if (word & kTileMirror) x = w - 1 - x;
    if (word & kTileFlip) y = h - 1 - y;
    return Tiles::Colour(i, x, y);
}

TEST_F(TileDrawTest, EveryMirrorFlipAndTurnOfTheCornerTableAndTheTrimmedPathDrawTheSamePixels) {
    Tiles tiles;
    CBackgroundTW* tileset = tiles.Make(4, 4, 1, 4, 16, 1);
    Register(tiles, 0);
    // Cell k of row 0 holds tile 5 with the bits k << 28; row 1 repeats it with tile 10.
    std::vector<uint32_t> cells;
    for (uint32_t tile : {5u, 10u})
        for (uint32_t k = 0; k < 8; ++k) cells.push_back(k << 28 | tile);
    CLayerTilemapElement* map = Map(0, 8, 2, cells);

    std::vector<uint32_t> expected(size_t(kWidth) * kHeight, kBlack);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 8; ++c)
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 4; ++x)
                    expected[size_t(8 + r * 4 + y) * kWidth + 4 + c * 4 + x] =
                        Transformed(r == 0 ? 5 : 10, uint32_t(c) << 28, x, y, 4, 4);

    BeginFrame();
    DrawTilemap(kWhole, nullptr, map, 4, 8, 0);
    EXPECT_EQ(FirstDifference(EndFrame(), expected, kWidth), "") << "untrimmed";

    // The same image stored trimmed by its transparent top-left border: the page holds it from
    // (1, 1) on and the frame keeps its untrimmed size.
    tiles.entry = TexturePageEntry{1,
                                   1,
                                   int16_t(tiles.width - 1),
                                   int16_t(tiles.height - 1),
                                   1,
                                   1,
                                   int16_t(tiles.width - 1),
                                   int16_t(tiles.height - 1),
                                   int16_t(tiles.width),
                                   int16_t(tiles.height),
                                   tiles.entry.texture};
    TilesetUVInfo uv;
    ASSERT_TRUE(GetTilesetUVInfo(tileset, uv));
    ASSERT_FALSE(uv.untrimmed);
    BeginFrame();
    DrawTilemap(kWhole, nullptr, map, 4, 8, 0);
    EXPECT_EQ(FirstDifference(EndFrame(), expected, kWidth), "") << "trimmed";
}

TEST_F(TileDrawTest, ATrimmedTilemapInALayerSkipsOnlyCellsTheViewCannotSee) {
    // A 16 x 16 map of 4 x 4 tiles, every corner-table row somewhere, stored trimmed.
    Tiles tiles;
    tiles.Make(4, 4, 1, 4, 16, 1);
    Register(tiles, 0);
    tiles.entry = TexturePageEntry{1,
                                   1,
                                   int16_t(tiles.width - 1),
                                   int16_t(tiles.height - 1),
                                   1,
                                   1,
                                   int16_t(tiles.width - 1),
                                   int16_t(tiles.height - 1),
                                   int16_t(tiles.width),
                                   int16_t(tiles.height),
                                   tiles.entry.texture};
    std::vector<uint32_t> cells;
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t c = 0; c < 16; ++c) cells.push_back(((r + c) % 8) << 28 | (1 + (r * 3 + c) % 15));
    CLayerTilemapElement* map = Map(0, 16, 16, cells);

    BeginFrame();
    uint64_t before = GetPendingBatch()->vertexCount;
    DrawTilemap(kWhole, nullptr, map, 0, 0, 0);
    const uint64_t allVertices = GetPendingBatch()->vertexCount - before;
    const std::vector<uint32_t> whole = EndFrame();
    EXPECT_EQ(allVertices, 16u * 16u * 6u);

    CLayer layer;
    const VisibleRect view{20, 24, 36, 40};
    BeginFrame();
    before = GetPendingBatch()->vertexCount;
    DrawTilemap(view, &layer, map, 0, 0, 0);
    const uint64_t viewVertices = GetPendingBatch()->vertexCount - before;
    const std::vector<uint32_t> seen = EndFrame();
    EXPECT_LT(viewVertices, allVertices);
    for (int32_t y = 24; y < 40; ++y)
        for (int32_t x = 20; x < 36; ++x)
            ASSERT_EQ(seen[size_t(y) * kWidth + x], whole[size_t(y) * kWidth + x]) << "(" << x << ", " << y << ")";
}

TEST_F(TileDrawTest, ATurnedTallTileOfATrimmedPageLiesAcrossTwiceItsWidth) {
    // Tiles of 16 x 32: tile 0 is empty and trimmed away, tile 1 is stored alone.
    Tiles tiles;
    tiles.Make(16, 32, 0, 2, 2, 1);
    Register(tiles, 0);
    tiles.entry = TexturePageEntry{16, 0, 16, 32, 16, 0, 16, 32, 32, 32, tiles.entry.texture};
    // The page holds only tile 1: the texture starts at its pixels.
    CLayerTilemapElement* map = Map(0, 1, 1, {kTileRotate | 1});
    BeginFrame();
    DrawTilemap(kWhole, nullptr, map, 8, 4, 0);
    const std::vector<uint32_t> pixels = EndFrame();
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool inside = x >= 8 && x < 8 + 32 && y >= 4 && y < 4 + 16;
            // Turned clockwise: the tile's left column becomes the top row, read right to left.
            const uint32_t want = inside ? Tiles::Colour(1, y - 4, 31 - (x - 8)) : kBlack;
            ASSERT_EQ(pixels[size_t(y) * kWidth + x], want) << "(" << x << ", " << y << ")";
        }
}

TEST_F(TileDrawTest, TilesAreReservedInBatchesOfAtMost10922Quads) {
    Tiles tiles;
    tiles.Make(1, 1, 0, 4, 4, 1);
    Register(tiles, 0);
    CLayerTilemapElement* big = Map(0, 200, 100, std::vector<uint32_t>(20000, 1));
    BeginFrame();
    DrawTilemap(VisibleRect{0, 0, 200, 100}, nullptr, big, 0, 0, 0);
    const TilemapDrawStats& stats = LastTilemapDrawStats();
    ASSERT_EQ(stats.reservationCount, 2);
    EXPECT_EQ(stats.reservations[0], 10922);
    EXPECT_EQ(stats.reservations[1], 9078);
    EXPECT_EQ(stats.returnedVertices, 0);

    struct Case {
        const char* what;
        std::vector<uint32_t> cells;
        VisibleRect rect;
        int32_t reservations, firstReservation, returned;
    };
    const Case cases[] = {
        {"the last of four empty", {1, 2, 3, 0}, VisibleRect{0, 0, 3, 0}, 1, 4, 6},
        {"the first of four empty", {0, 1, 2, 3}, VisibleRect{0, 0, 3, 0}, 1, 3, 0},
        {"nothing visible", {1, 1, 1, 1}, VisibleRect{100, 100, 120, 120}, 0, 0, 0},
        {"indices at and past the tile count", {4, 0x7FFFF, 4 | kTileMirror, 0x10}, VisibleRect{0, 0, 3, 0}, 0, 0, 0},
        {"flags without an index", {kTileMirror, kTileFlip, kTileRotate, 0x80000}, VisibleRect{0, 0, 3, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CLayerTilemapElement* map = Map(0, 4, 1, c.cells);
        DrawTilemap(c.rect, nullptr, map, 0, 0, 0);
        EXPECT_EQ(stats.reservationCount, c.reservations) << c.what;
        EXPECT_EQ(stats.reservations[0], c.firstReservation) << c.what;
        EXPECT_EQ(stats.returnedVertices, c.returned) << c.what;
    }
    EndFrame();
}

TEST_F(TileDrawTest, MasksAndUnusableTilesetsLeaveCellsUndrawn) {
    Tiles tiles;
    tiles.Make(1, 1, 0, 4, 4, 1);
    Register(tiles, 0);
    CLayerTilemapElement* map = Map(0, 4, 1, {1, 2 | kTileMirror, 3, 300});
    const TilemapDrawStats& stats = LastTilemapDrawStats();
    // 300 masked by 0x7FFF00FF is 44, still past the 4 tiles; 2 loses its index to the map's mask.
    GlobalTileMask() = 0x7FFF00FF;
    map->dataMask = 0x7FFFFFFD;
    BeginFrame();
    DrawTilemap(kWhole, nullptr, map, 0, 0, 0);
    // Four cells visible, two of them drawn.
    EXPECT_EQ(stats.reservations[0], 4);
    EXPECT_EQ(stats.returnedVertices, 6 * 2);
    for (int32_t* field : {&tiles.tileset.columns, &tiles.tileset.frames, &tiles.tileset.tileWidth}) {
        const int32_t saved = *field;
        *field = 0;
        DrawTilemap(kWhole, nullptr, map, 0, 0, 0);
        EXPECT_EQ(stats.reservationCount, 0);
        *field = saved;
    }
    EndFrame();
}

TEST_F(TileDrawTest, TheGlobalMaskPicksTheTileItLeaves) {
    // 300 with bits 8 to 15 of the global mask cleared is tile 44 of 50.
    Tiles tiles;
    tiles.Make(2, 2, 0, 10, 50, 1);
    Register(tiles, 0);
    CLayerTilemapElement* map = Map(0, 1, 1, {300});
    GlobalTileMask() = 0x7FFF00FF;
    BeginFrame();
    DrawTilemap(kWhole, nullptr, map, 0, 0, 0);
    const std::vector<uint32_t> pixels = EndFrame();
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(pixels[size_t(y) * kWidth + x], Tiles::Colour(44, x, y));
    EXPECT_EQ(pixels[2], kBlack);
}

TEST_F(TileDrawTest, DrawTileWrapsItsFrameAndTakesTheDrawColour) {
    Tiles tiles;
    CBackgroundTW* tileset = tiles.Make(4, 4, 0, 4, 8, 4);
    Register(tiles, 0);
    // Tile 1 shows 1, 2, 3, 4 on its four frames.
    for (uint32_t f = 0; f < 4; ++f) tiles.frames[4 + f] = 1 + f;
    BeginFrame();
    DrawTile(kWhole, tileset, 1, 5, 0, 0, 0);    // frame 5 of 4: entry 1, image 2
    DrawTile(kWhole, tileset, 1, -1, 8, 0, 0);   // frame -1: entry 3, image 4
    DrawTile(kWhole, tileset, 1, -6, 16, 0, 0);  // frame -6: entry 2, image 3
    const std::vector<uint32_t> pixels = EndFrame();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(pixels[size_t(y) * kWidth + x], Tiles::Colour(2, x, y));
            EXPECT_EQ(pixels[size_t(y) * kWidth + 8 + x], Tiles::Colour(4, x, y));
            EXPECT_EQ(pixels[size_t(y) * kWidth + 16 + x], Tiles::Colour(3, x, y));
        }
}

TEST_F(TileDrawTest, ASpritelessBackgroundFillsTheTargetAndRestoresTheState) {
    CLayerBackgroundElement element;
    element.background = new LayerBackground;
    element.background->blend = 0x00FF00;  // green
    element.background->alpha = 1.0f;
    BeginFrame();
    SetDrawDepth(12.75f);
    float view[16];
    GetMatrix(kMatrixView, view);
    DrawBackgroundElement(nullptr, VisibleRect{5, 5, 6, 6}, nullptr, &element);
    EXPECT_EQ(GetDrawDepth(), 12.0f);
    float after[16];
    GetMatrix(kMatrixView, after);
    EXPECT_EQ(std::memcmp(view, after, sizeof view), 0);
    const std::vector<uint32_t> pixels = EndFrame();
    EXPECT_EQ(pixels, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xFF00FF00));

    element.background->visible = 0;
    BeginFrame();
    DrawBackgroundElement(nullptr, kWhole, nullptr, &element);
    EXPECT_EQ(EndFrame(), std::vector<uint32_t>(size_t(kWidth) * kHeight, kBlack));
}

}  // namespace
}  // namespace twtest

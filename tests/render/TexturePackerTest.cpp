/*
 * Checks how pictures are packed onto texture pages: where each lands, which free rectangles
 * remain and which pixels the composed page holds. A page is sized with Reset, Place then finds a
 * position and cuts the free list, and Compose copies in the pictures listed in the page's
 * entries, which the tests fill themselves after placing. Expected results come from worked
 * numbers, from a plain second packer run in step with the real one, and from rules checked after
 * each random placement. Positions are those of the picture itself, inside its gap.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "images/TexturePacker.h"
#include "images/VexaImage.h"

namespace tw {
namespace {

// Signed 64-bit fields hold areas without overflow, and also cells that start left of the page, at
// x - 2 = -2.
struct Rect {
    int64_t x, y, w, h;
};

// Edges are half-open, so neighbours that only touch do not overlap: with one ending at 104 and
// the other starting there, 104 < 104 is false.
bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::vector<Rect> FreeRects(const CompiledPage& page) {
    std::vector<Rect> out;
    for (const FreeRect& r : page.freeList.rects) out.push_back({r.x, r.y, r.width, r.height});
    return out;
}

// Crop and untrimmed sizes equal the picture's, meaning nothing was cut away. No pixels are
// attached, so a test that composes sets image first.
PackedImage Picture(int32_t w, int32_t h) {
    PackedImage p;
    p.width = p.cropWidth = p.untrimmedWidth = w;
    p.height = p.cropHeight = p.untrimmedHeight = h;
    return p;
}

// A picture whose pixel (x, y) is the word (y << 16 | x << 8 | 0xFF) with the alpha byte set.
std::shared_ptr<VexaImage> CountingImage(int32_t w, int32_t h) {
    auto image = std::make_shared<VexaImage>(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image->pixels + (y * w + x) * 4;
            // The bytes are x + 1, y + 1, 7 and 255, so pixel (3, 2) holds 4, 3, 7, 255. Up to 255
            // a side no two pixels are alike, and a copy from the wrong place shows.
            p[0] = uint8_t(x + 1);
            p[1] = uint8_t(y + 1);
            p[2] = 7;
            p[3] = 0xFF;
        }
    }
    return image;
}

// On a little-endian machine the alpha byte becomes the top byte of the word, which the extrusion
// test's shifts by 24 count on. Coordinates are not checked.
uint32_t PixelAt(const VexaImage& image, int32_t x, int32_t y) {
    uint32_t word;
    std::memcpy(&word, image.pixels + (int64_t(y) * image.width + x) * 4, 4);
    return word;
}

TEST(TexturePackerTest, FirstPictureSitsInsideItsGapAndSplitsThePage) {
    CompiledPage page;
    page.Reset(2048, 2048);
    PackedImage picture = Picture(100, 50);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(page.Place(picture, x, y));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    std::vector<Rect> rects = FreeRects(page);
    // The cell is 104 by 54. What remains is a strip to its right, 2048 - 104 = 1944 wide, and one
    // below, 2048 - 54 = 1994 high. They share the bottom right area, so adding up the rectangles
    // would not give the free area.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].x, 104);
    EXPECT_EQ(rects[0].y, 0);
    EXPECT_EQ(rects[0].w, 1944);
    EXPECT_EQ(rects[0].h, 2048);
    EXPECT_EQ(rects[1].x, 0);
    EXPECT_EQ(rects[1].y, 54);
    EXPECT_EQ(rects[1].w, 2048);
    EXPECT_EQ(rects[1].h, 1994);
    // The free area falls by the cell, gaps included.
    EXPECT_EQ(page.freeArea, 2048 * 2048 - 104 * 54);
}

// A gap cannot fit along a side as long as the page, as 2048 + 4 is more than 2048. It is dropped
// on that axis alone, so 2048 by 10 lands at (0, 2).
TEST(TexturePackerTest, GapsAreDroppedAlongAPageWideOrPageHighSide) {
    struct Case {
        int32_t pageW, pageH, w, h, x, y;
    } cases[] = {
        {2048, 2048, 2048, 10, 0, 2},   // as wide as the page: no horizontal gap
        {2048, 2048, 10, 2048, 2, 0},   // as high as the page
        {300, 200, 300, 200, 0, 0},     // a page of its own size: filled whole
    };
    for (const Case& c : cases) {
        CompiledPage page;
        page.Reset(c.pageW, c.pageH);
        int32_t x = 0, y = 0;
        ASSERT_TRUE(page.Place(Picture(c.w, c.h), x, y)) << c.w << "x" << c.h;
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h;
    }
    CompiledPage own;
    own.Reset(300, 200);
    int32_t x, y;
    ASSERT_TRUE(own.Place(Picture(300, 200), x, y));
    EXPECT_TRUE(own.freeList.rects.empty());
    EXPECT_EQ(own.freeArea, 0);
}

TEST(TexturePackerTest, APictureLargerThanEveryFreeRectangleIsNotPlaced) {
    CompiledPage page;
    page.Reset(128, 128);
    int32_t x = 0, y = 0;
    EXPECT_FALSE(page.Place(Picture(125, 10), x, y));  // 129 wide with its gaps
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    ASSERT_TRUE(page.Place(Picture(100, 100), x, y));
    // The 104 by 104 cell leaves strips 128 - 104 = 24 across, too thin for a 34 by 34 cell. The
    // refusal overwrites the earlier position with -1.
    EXPECT_FALSE(page.Place(Picture(30, 30), x, y));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(page.freeArea, 128 * 128 - 104 * 104);
}

TEST(TexturePackerTest, TheFirstBestPairWinsUnlessARectangleFitsExactly) {
    // Placing a cell at the corner of the second rectangle keeps the whole first one free, which
    // beats every split of the first; a rectangle of exactly the cell's size overrides that.
    FreeRectList list;
    list.rects = {FreeRect::Make(0, 0, 100, 100), FreeRect::Make(0, 200, 50, 50), FreeRect::Make(200, 0, 10, 10)};
    // At the first rectangle's corner the best piece left is 91 * 100 = 9100. At the second's
    // corner the first stays whole for 10000; the third corner scores 10000 too, but a tie does
    // not replace the earlier choice.
    EXPECT_EQ(list.FindBest(9, 9), 1);
    EXPECT_EQ(list.FindBest(10, 10), 2);
    EXPECT_EQ(list.FindBest(101, 1), -1);
    int32_t x = 0, y = 0;
    EXPECT_FALSE(list.Insert(-1, 10, 10, x, y));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

TEST(TexturePackerTest, PruningKeepsTheOutermostRectanglesInTheirOrder) {
    FreeRectList list;
    list.rects = {FreeRect::Make(2, 2, 3, 3), FreeRect::Make(0, 0, 10, 10), FreeRect::Make(20, 0, 5, 5)};
    const FreeRect pieces[] = {FreeRect::Make(0, 0, 10, 10), FreeRect::Make(0, 0, 10, 5), FreeRect::Make(20, 0, 6, 5),
                               FreeRect::Make(20, 0, 6, 5)};
    list.AddUnique(pieces, 4);  // the duplicates of listed rectangles are dropped
    // Two of the four pieces go in: the first is already listed and the last repeats the one
    // before it, so 3 + 2 = 5.
    ASSERT_EQ(list.rects.size(), 5u);
    list.Prune();
    ASSERT_EQ(list.rects.size(), 2u);
    EXPECT_EQ(list.rects[0].key, FreeRect::Make(0, 0, 10, 10).key);
    EXPECT_EQ(list.rects[1].key, FreeRect::Make(20, 0, 6, 5).key);
}

// The packer's choice written out plainly, pair by pair and piece by piece, with the pruning
// done by pairwise comparison: the packer skips work it can prove useless, and must still choose
// and keep exactly what this does.
struct PlainPacker {
    // The order is part of the result: FindBest returns an index into this list, and the test
    // compares it entry by entry.
    std::vector<Rect> rects;

    static bool Holds(const Rect& r, int64_t w, int64_t h) { return r.w * r.h >= w * h && r.w >= w && r.h >= h; }
    static bool Inside(const Rect& a, const Rect& b) {
        return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
    }
    static bool Equal(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
    // The pieces of f that the cell leaves; exact when the cell is f.
    static std::vector<Rect> Split(const Rect& f, const Rect& c, bool& exact, bool& overlaps) {
        exact = false;
        overlaps = Overlap(f, c);
        // The pieces are also empty for an exact fit or a cell that covers f, so callers need the
        // flags to tell these cases apart.
        if (!overlaps) return {};
        if (Equal(f, c)) {
            exact = true;
            return {};
        }
        std::vector<Rect> out;
        // Each strip runs the full height or width of f, so strips can overlap at the corners. For
        // f (0, 0, 100, 100) and cell (0, 0, 9, 9) they are (9, 0, 91, 100) and (0, 9, 100, 91).
        if (c.x > f.x) out.push_back({f.x, f.y, c.x - f.x, f.h});
        if (c.x + c.w < f.x + f.w) out.push_back({c.x + c.w, f.y, f.x + f.w - c.x - c.w, f.h});
        if (c.y > f.y) out.push_back({f.x, f.y, f.w, c.y - f.y});
        if (c.y + c.h < f.y + f.h) out.push_back({f.x, c.y + c.h, f.w, f.y + f.h - c.y - c.h});
        return out;
    }
    // Scores each pair by the largest free area left in a when the cell lies at b's corner, and
    // returns the b of the best pair. A rectangle that holds the cell scores above 0 when paired
    // with itself, so -1 means none holds it.
    int FindBest(int64_t w, int64_t h) const {
        int64_t bestScore = 0;
        int best = -1;
        for (const Rect& a : rects) {
            if (!Holds(a, w, h)) continue;
            for (size_t bi = 0; bi < rects.size(); ++bi) {
                const Rect& b = rects[bi];
                if (!Holds(b, w, h)) continue;
                bool exact, overlaps;
                std::vector<Rect> pieces = Split(a, {b.x, b.y, w, h}, exact, overlaps);
                if (exact) {
                    // Taken without comparing, even when it lowers the score. The search goes on
                    // from there, so a later pair that leaves more than this area can still
                    // replace it.
                    bestScore = a.w * a.h;
                    best = int(bi);
                } else if (!overlaps) {
                    if (a.w * a.h > bestScore) {
                        bestScore = a.w * a.h;
                        best = int(bi);
                    }
                } else {
                    for (const Rect& p : pieces) {
                        if (p.w * p.h > bestScore) {
                            bestScore = p.w * p.h;
                            best = int(bi);
                        }
                    }
                }
            }
        }
        return best;
    }
    void Insert(int best, int64_t w, int64_t h) {
        const Rect cell{rects[size_t(best)].x, rects[size_t(best)].y, w, h};
        std::vector<Rect> kept, first, later;
        for (size_t i = 0; i < rects.size(); ++i) {
            bool exact, overlaps;
            std::vector<Rect> pieces = Split(rects[i], cell, exact, overlaps);
            // Untouched rectangles stay in front, followed by the pieces of the chosen rectangle
            // and then those of the others. Another order would change later indices and the
            // outcome of ties.
            if (!overlaps) kept.push_back(rects[i]);
            std::vector<Rect>& into = int(i) == best ? first : later;
            into.insert(into.end(), pieces.begin(), pieces.end());
        }
        first.insert(first.end(), later.begin(), later.end());
        for (const Rect& p : first) {
            bool listed = false;
            for (const Rect& r : kept) listed = listed || Equal(r, p);
            if (!listed) kept.push_back(p);
        }
        for (size_t i = 0; i < kept.size();) {
            bool removed = false;
            for (size_t j = i + 1; j < kept.size();) {
                if (Inside(kept[j], kept[i])) {
                    kept.erase(kept.begin() + long(j));
                } else if (Inside(kept[i], kept[j])) {
                    // The next entry moves into place i, so i must not advance; its comparisons
                    // start afresh from the entry after it.
                    kept.erase(kept.begin() + long(i));
                    removed = true;
                    break;
                } else {
                    ++j;
                }
            }
            if (!removed) ++i;
        }
        rects = kept;
    }
};

TEST(TexturePackerTest, ChoosesAndKeepsWhatThePlainPairwiseSearchDoes) {
    std::mt19937 random(77);
    std::uniform_int_distribution<int32_t> side(1, 160);
    FreeRectList list;
    list.Reset(512, 512);
    PlainPacker plain{{{0, 0, 512, 512}}};
    int placed = 0;
    for (int step = 0; step < 600; ++step) {
        // Sides are 2 to 161 when undivided and 1 to 41 when divided by 4, never 0, so large and
        // small cells mix.
        const int32_t w = side(random) / (step % 4 == 0 ? 1 : 4) + 1;
        const int32_t h = side(random) / (step % 3 == 0 ? 1 : 4) + 1;
        const int expected = plain.FindBest(w, h);
        ASSERT_EQ(list.FindBest(uint32_t(w), uint32_t(h)), expected) << "step " << step;
        if (expected < 0) {
            list.Reset(512, 512);
            plain.rects = {{0, 0, 512, 512}};
            continue;
        }
        int32_t x, y;
        ASSERT_TRUE(list.Insert(expected, uint32_t(w), uint32_t(h), x, y));
        plain.Insert(expected, w, h);
        ++placed;
        std::vector<Rect> ours;
        for (const FreeRect& r : list.rects) ours.push_back({r.x, r.y, r.width, r.height});
        ASSERT_EQ(ours.size(), plain.rects.size()) << "step " << step;
        // Order counts as well as content, since the same rectangles listed differently could lead
        // to other choices in later steps.
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_TRUE(PlainPacker::Equal(ours[i], plain.rects[i])) << step;
    }
    EXPECT_GT(placed, 400);
}

TEST(TexturePackerTest, ComposingCopiesPicturesAndLeavesGapsTransparent) {
    CompiledPage page;
    page.Reset(16, 16);
    PackedImage a = Picture(3, 2);
    a.image = CountingImage(3, 2);
    ASSERT_TRUE(page.Place(a, a.x, a.y));
    page.entries.push_back(&a);
    // A picture that found no room stays at (-1, -1) on its page and is not drawn.
    PackedImage lost = Picture(40, 40);
    lost.image = CountingImage(40, 40);
    EXPECT_FALSE(page.Place(lost, lost.x, lost.y));
    page.entries.push_back(&lost);
    ASSERT_TRUE(page.Compose());
    ASSERT_NE(page.image, nullptr);
    ASSERT_EQ(page.image->width, 16);
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            bool inside = x >= 2 && x < 5 && y >= 2 && y < 4;
            uint32_t expected = inside ? PixelAt(*a.image, x - 2, y - 2) : 0;
            EXPECT_EQ(PixelAt(*page.image, x, y), expected) << x << "," << y;
        }
    }
}

TEST(TexturePackerTest, HorizontalExtrusionRepeatsTheEdgeColumns) {
    struct Case {
        const char* name;
        int32_t cropX;         // where the picture lay in the picture as added
        // The picture is 4 wide, so 3 + 4 = 7 means it still reaches its right border, while 0 + 4
        // against 9 means transparent columns were cut off there.
        int32_t untrimmedW;
        uint32_t leftAlpha;    // of the extruded columns on the left
        uint32_t rightAlpha;
    } cases[] = {
        {"uncropped", 0, 4, 0xFF, 0xFF},
        {"cropped on the left", 3, 7, 0, 0xFF},
        {"cropped on the right", 0, 9, 0xFF, 0},
    };
    for (const Case& c : cases) {
        CompiledPage page;
        page.Reset(32, 32);
        PackedImage picture = Picture(4, 3);
        picture.image = CountingImage(4, 3);
        picture.cropX = c.cropX;
        picture.untrimmedWidth = c.untrimmedW;
        picture.extrude = 1;
        picture.horizontalExtrusion = 2;
        ASSERT_TRUE(page.Place(picture, picture.x, picture.y));
        // The cell is 2 wider on each side: the gap grows from 2 to 4.
        EXPECT_EQ(picture.x, 4) << c.name;
        EXPECT_EQ(picture.y, 2) << c.name;
        EXPECT_EQ(page.freeArea, 32 * 32 - (4 + 8) * (3 + 4)) << c.name;
        page.entries.push_back(&picture);
        ASSERT_TRUE(page.Compose());
        for (int32_t row = 0; row < 3; ++row) {
            uint32_t first = PixelAt(*picture.image, 0, row);
            uint32_t last = PixelAt(*picture.image, 3, row);
            for (int32_t x : {2, 3}) {
                // The repeated column keeps its colour even where its alpha is 0. Beyond a cropped
                // side the picture went on transparent, so an opaque edge there would be wrong.
                EXPECT_EQ(PixelAt(*page.image, x, 2 + row), (first & 0xFFFFFF) | c.leftAlpha << 24) << c.name;
            }
            for (int32_t x : {8, 9}) {
                EXPECT_EQ(PixelAt(*page.image, x, 2 + row), (last & 0xFFFFFF) | c.rightAlpha << 24) << c.name;
            }
            EXPECT_EQ(PixelAt(*page.image, 1, 2 + row), 0u) << c.name;
            EXPECT_EQ(PixelAt(*page.image, 10, 2 + row), 0u) << c.name;
        }
        // No vertical extrusion: the rows above and below stay empty.
        EXPECT_EQ(PixelAt(*page.image, 4, 1), 0u) << c.name;
        EXPECT_EQ(PixelAt(*page.image, 4, 5), 0u) << c.name;
    }
}

// A horizontal extrusion of -3 leaves that gap at 2, while the vertical extrusion of 1 widens its
// gap to 3.
TEST(TexturePackerTest, NegativeExtrusionNeverShrinksTheGap) {
    CompiledPage page;
    page.Reset(32, 32);
    PackedImage picture = Picture(4, 3);
    picture.image = CountingImage(4, 3);
    picture.extrude = 1;
    picture.horizontalExtrusion = -3;
    picture.verticalExtrusion = 1;
    ASSERT_TRUE(page.Place(picture, picture.x, picture.y));
    EXPECT_EQ(picture.x, 2);
    EXPECT_EQ(picture.y, 3);
    page.entries.push_back(&picture);
    ASSERT_TRUE(page.Compose());
    // The rows above and below repeat the picture's edge rows, and nothing lies beside them.
    EXPECT_EQ(PixelAt(*page.image, 2, 2), PixelAt(*picture.image, 0, 0));
    EXPECT_EQ(PixelAt(*page.image, 5, 6), PixelAt(*picture.image, 3, 2));
    EXPECT_EQ(PixelAt(*page.image, 1, 3), 0u);
    EXPECT_EQ(PixelAt(*page.image, 6, 3), 0u);
}

TEST(TexturePackerTest, WrappedExtrusionTakesTheOppositeEdge) {
    // A tiling picture repeats across its edges: left of column 0 comes the last column.
    CompiledPage page;
    page.Reset(32, 32);
    PackedImage picture = Picture(4, 3);
    picture.image = CountingImage(4, 3);
    picture.extrude = 1;
    picture.wrapX = picture.wrapY = 1;
    picture.horizontalExtrusion = picture.verticalExtrusion = 1;
    ASSERT_TRUE(page.Place(picture, picture.x, picture.y));
    EXPECT_EQ(picture.x, 3);
    EXPECT_EQ(picture.y, 3);
    page.entries.push_back(&picture);
    ASSERT_TRUE(page.Compose());
    const VexaImage& source = *picture.image;
    // The picture covers (3, 3) to (6, 5). Page column 2 is source column -1, which wraps to 3,
    // and column 7 is source column 4, which wraps to 0. Rows wrap likewise over a height of 3.
    EXPECT_EQ(PixelAt(*page.image, 2, 3), PixelAt(source, 3, 0));
    EXPECT_EQ(PixelAt(*page.image, 7, 4), PixelAt(source, 0, 1));
    EXPECT_EQ(PixelAt(*page.image, 3, 2), PixelAt(source, 0, 2));
    EXPECT_EQ(PixelAt(*page.image, 2, 2), PixelAt(source, 3, 2));
    EXPECT_EQ(PixelAt(*page.image, 7, 6), PixelAt(source, 0, 0));
}

TEST(TexturePackerTest, FreeListAndCellsKeepTheirInvariantsForRandomSizes) {
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int32_t> side(0, 3000);
    std::vector<std::unique_ptr<CompiledPage>> pages;
    std::vector<std::vector<Rect>> cells;  // per page, the pictures placed with their gaps
    for (int n = 0; n < 400; ++n) {
        PackedImage picture = Picture(side(random), side(random));
        if (n % 3 == 0) {
            picture.width /= 12;  // plenty of small ones too
            picture.height /= 12;
        }
        int32_t x = -1, y = -1;
        size_t placedOn = pages.size();
        for (size_t p = 0; p < pages.size() && placedOn == pages.size(); ++p) {
            if (pages[p]->Place(picture, x, y)) placedOn = p;
        }
        if (placedOn == pages.size()) {
            pages.push_back(std::make_unique<CompiledPage>());
            pages.back()->Reset(2048, 2048);
            cells.emplace_back();
            // Both sides are halved until the cell fits: 3000 by 3000 goes in at 1500 by 1500. A
            // side below 2 ends the halving, so 3000 by 1 finds no place and is skipped below.
            while (!pages.back()->Place(picture, x, y) && picture.width >= 2 && picture.height >= 2) {
                picture.width /= 2;
                picture.height /= 2;
            }
        }
        if (x < 0) continue;
        const CompiledPage& page = *pages[placedOn];
        Rect placed{x, y, picture.width, picture.height};
        ASSERT_GE(placed.x, 0);
        ASSERT_GE(placed.y, 0);
        ASSERT_LE(placed.x + placed.w, page.width);
        ASSERT_LE(placed.y + placed.h, page.height);
        for (const Rect& other : cells[placedOn]) ASSERT_FALSE(Overlap(placed, other)) << n;
        Rect cell{x - 2, y - 2, placed.w + 4, placed.h + 4};
        cells[placedOn].push_back(placed);
        std::vector<Rect> rects = FreeRects(page);
        for (size_t i = 0; i < rects.size(); ++i) {
            const Rect& r = rects[i];
            ASSERT_GT(r.w, 0);
            ASSERT_GT(r.h, 0);
            ASSERT_LE(r.x + r.w, page.width);
            ASSERT_LE(r.y + r.h, page.height);
            ASSERT_FALSE(Overlap(r, placed)) << n;
            // A picture as wide or as high as the page has no gap on that axis, so the cell with
            // two pixels all round holds only for smaller ones.
            if (placed.w < page.width && placed.h < page.height) {
                ASSERT_FALSE(Overlap(r, cell)) << n;
            }
            for (size_t j = 0; j < rects.size(); ++j) {
                if (i == j) continue;
                const Rect& o = rects[j];
                bool inside = r.x >= o.x && r.y >= o.y && r.x + r.w <= o.x + o.w && r.y + r.h <= o.y + o.h;
                ASSERT_FALSE(inside) << n << ": free rectangle " << i << " lies inside " << j;
            }
        }
    }
    EXPECT_GT(pages.size(), 1u);
}

}  // namespace
}  // namespace tw

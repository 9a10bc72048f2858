// The pixel test of a sprite against one tile: samples of the overlap land in the tile's source
// area through its corners as the tile's mirror, flip and turn reorder them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sprites/CSpriteTW.h"

namespace tw {
namespace {

std::vector<uint8_t> Pack(const std::vector<std::string>& rows) {
    const size_t stride = (rows[0].size() + 7) / 8;
    std::vector<uint8_t> packed(stride * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') packed[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return packed;
}

TEST(SpriteTileCollideTest, SamplesMeetTheTilesSolidPixelsThroughItsTurnedCorners) {
    // The instance: a solid 4 x 4 sprite without masks, origin (0, 0).
    CSpriteTW sprite;
    sprite.width = sprite.height = 4;
    sprite.frameCount = 1;
    sprite.frames.assign(1, nullptr);
    sprite.bboxRight = sprite.bboxBottom = 3;
    sprite.precise = true;
    // The tileset image: tile image 1 at x 4..7 is solid in its left half only.
    const std::vector<uint8_t> tiles = Pack({"....##..", "....##..", "....##..", "....##.."});
    const float rect[4] = {10, 10, 14, 14};
    // Source corners for the room corners top-left, top-right, bottom-right, bottom-left.
    const float plain[8] = {4, 0, 7, 0, 7, 3, 4, 3};
    const float mirrored[8] = {7, 0, 4, 0, 4, 3, 7, 3};
    const float turned[8] = {4, 3, 4, 0, 7, 0, 7, 3};  // a quarter turn: (c3, c0, c1, c2)

    struct Case {
        const char* what;
        float x, y;
        const float* corners;
        const uint8_t* mask;
        bool meets;
    };
    const Case cases[] = {
        {"over the tile's empty right half", 12, 10, plain, tiles.data(), false},
        {"over its solid left half", 8, 10, plain, tiles.data(), true},
        {"the right half, mirrored solid", 12, 10, mirrored, tiles.data(), true},
        {"the left half, mirrored empty", 8, 10, mirrored, tiles.data(), false},
        {"turned: the top rows are the solid left columns", 10, 8, turned, tiles.data(), true},
        {"turned: the bottom rows are the empty right columns", 10, 12, turned, tiles.data(), false},
        {"no tileset mask: the tile is solid", 12, 10, plain, nullptr, true},
        {"beside the tile", 20, 10, plain, nullptr, false},
    };
    for (const Case& c : cases) {
        const int32_t box[4] = {int32_t(c.x), int32_t(c.y), int32_t(c.x) + 3, int32_t(c.y) + 3};
        EXPECT_EQ(sprite.CollideTile(0, box, c.x, c.y, 1, 1, 0, rect, c.corners, c.mask, 8, 4), c.meets) << c.what;
    }

    // The instance's own mask counts too: only its pixel (2, 2) is solid, which lands on the tile's
    // solid column 1 from (9, 10) and on its empty column 3 from (11, 10).
    const std::vector<uint8_t> dot = Pack({"....", "....", "..#.", "...."});
    sprite.packedMasks = dot.data();
    sprite.maskCount = 1;
    const int32_t near[4] = {9, 10, 12, 13};
    EXPECT_TRUE(sprite.CollideTile(0, near, 9, 10, 1, 1, 0, rect, plain, tiles.data(), 8, 4));
    EXPECT_FALSE(sprite.CollideTile(0, near, 9, 10, 1, 1, 0, rect, mirrored, tiles.data(), 8, 4));
    const int32_t far[4] = {11, 10, 14, 13};
    EXPECT_FALSE(sprite.CollideTile(0, far, 11, 10, 1, 1, 0, rect, plain, tiles.data(), 8, 4));
}

}  // namespace
}  // namespace tw

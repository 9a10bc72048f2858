// Collision masks: the expansion of the tool-built sprites' packed masks, and the pixel tests over
// small sprites made here with masks drawn as text rows, checked against a brute-force list of
// the room pixels each placed mask covers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sprites/CSpriteTW.h"

namespace tw {
namespace {

// A sprite with one packed mask drawn as rows of '#' (solid) and '.'.
struct MaskSprite {
    std::unique_ptr<CSpriteTW> sprite{new CSpriteTW};
    std::vector<uint8_t> packed;

    MaskSprite(const std::vector<std::string>& rows, int32_t xOrigin, int32_t yOrigin, int32_t frames = 1) {
        CSpriteTW& s = *sprite;
        s.width = static_cast<int32_t>(rows[0].size());
        s.height = static_cast<int32_t>(rows.size());
        s.xOrigin = xOrigin;
        s.yOrigin = yOrigin;
        s.frameCount = frames;
        s.frames.assign(static_cast<size_t>(frames), nullptr);
        s.precise = true;
        const int32_t stride = (s.width + 7) / 8;
        packed.assign(static_cast<size_t>(stride * s.height), 0);
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#')
                    packed[static_cast<size_t>(y * stride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        s.packedMasks = packed.data();
        s.maskCount = 1;
        s.separateMasks = frames == 1;
    }
    CSpriteTW* operator->() const { return sprite.get(); }

    // The placed box of an unscaled, unturned instance at (x, y): the whole frame.
    void Box(int32_t x, int32_t y, int32_t out[4]) const {
        out[0] = x - sprite->xOrigin;
        out[1] = y - sprite->yOrigin;
        out[2] = out[0] + sprite->width - 1;
        out[3] = out[1] + sprite->height - 1;
    }
    // Brute force: the mask pixel that lands on room pixel (px, py), placed at (x, y).
    bool Covers(int32_t x, int32_t y, int32_t px, int32_t py) const {
        const int32_t u = px - x + sprite->xOrigin;
        const int32_t v = py - y + sprite->yOrigin;
        if (u < 0 || v < 0 || u >= sprite->width || v >= sprite->height) return false;
        const int32_t stride = (sprite->width + 7) / 8;
        return (packed[static_cast<size_t>(v * stride + u / 8)] >> (7 - u % 8)) & 1;
    }
};

TEST(SpriteMasks, PackedMasksExpandOncePerReachableMask) {
    CSpriteTW* shared = GetSprite(0);  // 10 x 3, 3 frames, one mask
    ASSERT_NE(shared, nullptr);
    shared->ExpandMasks();
    ASSERT_TRUE(shared->masksExpanded);
    const uint8_t* mask = shared->GetByteMask(0);
    ASSERT_NE(mask, nullptr);
    const std::vector<uint8_t> bytes(mask, mask + 30);
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1,  //
                                           0, 1, 1, 1, 1, 1, 1, 1, 1, 0,  //
                                           1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(bytes, expected);
    // Every frame reads mask 0.
    EXPECT_EQ(shared->GetByteMask(2), mask);
    EXPECT_EQ(shared->GetByteMask(-1), mask);
    EXPECT_EQ(shared->GetPackedFrameMask(2), shared->packedMasks);

    CSpriteTW* separate = GetSprite(1);  // 2 x 2, 3 frames, 3 masks
    ASSERT_NE(separate, nullptr);
    separate->ExpandMasks();
    EXPECT_EQ(separate->GetByteMask(4)[1], 1);  // frame 4 wraps to mask 1: ".#", ".."
    EXPECT_EQ(separate->GetByteMask(4)[0], 0);
    EXPECT_EQ(separate->GetByteMask(2)[2], 1);
    EXPECT_EQ(separate->GetPackedFrameMask(4), separate->packedMasks + separate->MaskBytes());

    separate->RebuildMasks();
    EXPECT_FALSE(separate->masksExpanded);
    EXPECT_EQ(separate->GetByteMask(0), nullptr);
    // The next test unpacks again: frame 0's pixel (0, 0) is solid.
    const int32_t box[4] = {0, 0, 1, 1};
    EXPECT_TRUE(separate->CollideRectangle(0, box, 0, 0, 1, 1, 0, box));
    EXPECT_TRUE(separate->masksExpanded);
}

TEST(SpriteMasks, ARecordWithMoreMasksThanFramesReadsMaskZero) {
    // Three packed masks for one frame are shared masks: only mask 0 is unpacked and read.
    MaskSprite s({"#.", ".."}, 0, 0);
    s.packed = {0x80, 0x00, 0x40, 0x00, 0x00, 0xC0};
    s->packedMasks = s.packed.data();
    s->maskCount = 3;
    s->separateMasks = false;
    s->ExpandMasks();
    ASSERT_EQ(s->byteMasks.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(s->GetByteMask(0), s->GetByteMask(0) + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(s->GetByteMask(2), s->GetByteMask(0));
}

TEST(SpriteMasks, SpritesWithoutMasksOrFrames) {
    MaskSprite s({"#."}, 0, 0);
    s.packed.clear();
    s->packedMasks = nullptr;
    s->maskCount = 0;
    // No masks: solid wherever the caller's box says.
    EXPECT_TRUE(s->CollidePoint(0, 0, 0, 1, 1, 0, 1, 0));
    s->frameCount = 0;
    EXPECT_FALSE(s->CollidePoint(0, 0, 0, 1, 1, 0, 0, 0));
    const int32_t box[4] = {0, 0, 1, 0};
    EXPECT_FALSE(s->CollideRectangle(0, box, 0, 0, 1, 1, 0, box));
    MaskSprite other({"#"}, 0, 0);
    EXPECT_FALSE(other->CollideSprite(0, box, 0, 0, 1, 1, 0, s.sprite.get(), 0, box, 0, 0, 1, 1, 0));
    // A zero scale never collides.
    s->frameCount = 1;
    EXPECT_FALSE(other->CollideSprite(0, box, 0, 0, 0, 1, 0, s.sprite.get(), 0, box, 0, 0, 1, 1, 0));
}

TEST(SpriteMasks, TheCollisionMaskKindSetsPreciseAndDropsTheByteMasks) {
    MaskSprite s({"#.", ".."}, 0, 0);
    s->ExpandMasks();
    ASSERT_TRUE(s->masksExpanded);
    EXPECT_TRUE(s->SetCollisionMaskKind(1));
    EXPECT_FALSE(s->precise);
    EXPECT_FALSE(s->masksExpanded);
    EXPECT_TRUE(s->byteMasks.empty());
    // The packed masks stay: the next test unpacks them again.
    EXPECT_FALSE(s->CollidePoint(0, 0, 0, 1, 1, 0, 1, 0));
    EXPECT_TRUE(s->SetCollisionMaskKind(2));
    EXPECT_TRUE(s->precise);
    s->kind = kSpriteVector;
    EXPECT_FALSE(s->SetCollisionMaskKind(1));
    EXPECT_TRUE(s->precise);
}

TEST(SpriteMasks, PointsMapThroughPositionScaleAndAngle) {
    // A 10 x 4 sprite at (100, 50): room (109, 53) is mask (9, 3).
    MaskSprite s({"..........", "..........", "..........", ".........#"}, 0, 0);
    EXPECT_TRUE(s->CollidePoint(0, 100, 50, 1, 1, 0, 109, 53));
    EXPECT_FALSE(s->CollidePoint(0, 100, 50, 1, 1, 0, 108, 53));
    EXPECT_FALSE(s->CollidePoint(0, 100, 50, 1, 1, 0, 110, 53));
    // Mirrored: the solid column lands left of the position.
    EXPECT_TRUE(s->CollidePoint(0, 100, 50, -1, 1, 0, 90, 53));
    EXPECT_FALSE(s->CollidePoint(0, 100, 50, -1, 1, 0, 91, 53));
    // Doubled: mask (9, 3) covers room columns 118..119, rows 56..57.
    EXPECT_TRUE(s->CollidePoint(0, 100, 50, 2, 2, 0, 118, 57));
    EXPECT_FALSE(s->CollidePoint(0, 100, 50, 2, 2, 0, 117, 57));
    // Turned 90 degrees counter-clockwise: mask x runs up the screen, mask y to the right.
    EXPECT_TRUE(s->CollidePoint(0, 100, 50, 1, 1, 90, 103, 40));
    EXPECT_FALSE(s->CollidePoint(0, 100, 50, 1, 1, 90, 103, 41));
}

TEST(SpriteMasks, LinesWalkTheLongerAxis) {
    MaskSprite s({"....", "....", "...#", "...."}, 0, 0);
    int32_t box[4];
    s.Box(10, 10, box);
    // Steep and shallow segments through (13, 12), and ones that pass beside it.
    EXPECT_TRUE(s->CollideLine(0, box, 10, 10, 1, 1, 0, 11, 8, 13, 12));
    EXPECT_TRUE(s->CollideLine(0, box, 10, 10, 1, 1, 0, 17, 14, 9, 10));
    EXPECT_FALSE(s->CollideLine(0, box, 10, 10, 1, 1, 0, 11, 8, 12, 12));
    // Horizontal and vertical segments are rectangles, whichever end comes first.
    EXPECT_TRUE(s->CollideLine(0, box, 10, 10, 1, 1, 0, 20, 12, 0, 12));
    EXPECT_TRUE(s->CollideLine(0, box, 10, 10, 1, 1, 0, 13, 20, 13, 0));
    EXPECT_FALSE(s->CollideLine(0, box, 10, 10, 1, 1, 0, 20, 11, 0, 11));
}

// Random masks, placements and shapes, unscaled and unturned, against the brute-force list of
// covered room pixels.
TEST(SpriteMasks, RandomMasksMeetTheBruteForceAnswer) {
    std::mt19937 random(1234);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    auto randomRows = [&](int32_t w, int32_t h) {
        std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
        const int32_t density = pick(1, 9);
        for (std::string& row : rows)
            for (char& c : row)
                if (pick(0, 9) < density) c = '#';
        return rows;
    };
    for (int round = 0; round < 400; ++round) {
        MaskSprite a(randomRows(pick(1, 12), pick(1, 12)), pick(0, 4), pick(0, 4));
        MaskSprite b(randomRows(pick(1, 12), pick(1, 12)), pick(0, 4), pick(0, 4));
        const int32_t ax = pick(-5, 5), ay = pick(-5, 5), bx = pick(-5, 5), by = pick(-5, 5);
        int32_t boxA[4], boxB[4];
        a.Box(ax, ay, boxA);
        b.Box(bx, by, boxB);
        const int32_t rect[4] = {pick(-12, 8), pick(-12, 8), pick(-12, 16), pick(-12, 16)};

        bool inRect = false, inEllipse = false, shared = false;
        const int64_t cx = (rect[0] + rect[2]) / 2, cy = (rect[1] + rect[3]) / 2;
        const auto rx = static_cast<float>((rect[2] - rect[0]) / 2), ry = static_cast<float>((rect[3] - rect[1]) / 2);
        for (int32_t px = -20; px <= 25; ++px) {
            for (int32_t py = -20; py <= 25; ++py) {
                const bool covered = a.Covers(ax, ay, px, py);
                const bool r = px >= rect[0] && px <= rect[2] && py >= rect[1] && py <= rect[3];
                const float ex = static_cast<float>(px - cx) / rx, ey = static_cast<float>(py - cy) / ry;
                inRect = inRect || (covered && r);
                inEllipse = inEllipse || (covered && r && ex * ex + ey * ey <= 1.0f);
                shared = shared || (covered && b.Covers(bx, by, px, py));
                if (px >= boxA[0] && px <= boxA[2] && py >= boxA[1] && py <= boxA[3]) {
                    ASSERT_EQ(a->CollidePoint(0, ax, ay, 1, 1, 0, px, py), covered) << round << " " << px << "," << py;
                }
            }
        }
        EXPECT_EQ(a->CollideRectangle(0, boxA, ax, ay, 1, 1, 0, rect), inRect) << round;
        EXPECT_EQ(a->CollideEllipse(0, boxA, ax, ay, 1, 1, 0, rect), inEllipse) << round;
        EXPECT_EQ(a->CollideSprite(0, boxA, ax, ay, 1, 1, 0, b.sprite.get(), 0, boxB, bx, by, 1, 1, 0), shared)
            << round;
        EXPECT_EQ(b->CollideSprite(0, boxB, bx, by, 1, 1, 0, a.sprite.get(), 0, boxA, ax, ay, 1, 1, 0), shared)
            << round;
    }
}

// Scaled and turned, the area tests must agree with the point test over the pixels they cover.
TEST(SpriteMasks, AreaTestsAgreeWithPointsUnderScaleAndAngle) {
    std::mt19937 random(99);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    const float scales[] = {1.0f, -1.0f, 2.0f, 0.5f, -1.5f};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> rows(static_cast<size_t>(pick(2, 9)), std::string(static_cast<size_t>(pick(2, 9)), '.'));
        for (std::string& row : rows)
            for (char& c : row)
                if (pick(0, 3) == 0) c = '#';
        MaskSprite s(rows, pick(0, 2), pick(0, 2));
        const float sx = scales[pick(0, 4)], sy = scales[pick(0, 4)];
        const auto angle = static_cast<float>(pick(0, 7) * 45);
        const int32_t box[4] = {-20, -20, 20, 20};
        const int32_t rect[4] = {pick(-20, 10), pick(-20, 10), pick(-10, 20), pick(-10, 20)};
        bool any = false;
        for (int32_t px = rect[0]; px <= rect[2]; ++px)
            for (int32_t py = rect[1]; py <= rect[3]; ++py) any = any || s->CollidePoint(0, 0, 0, sx, sy, angle, px, py);
        EXPECT_EQ(s->CollideRectangle(0, box, 0, 0, sx, sy, angle, rect), any)
            << round << " " << sx << " " << sy << " " << angle;
    }
}

// An overlap much larger than the mask is answered from the mask's pixels. The room walk over one
// room pixel at a time (a one-pixel box) is the oracle: every answer must match it.
TEST(SpriteMasks, WideOverlapsMatchTheRoomWalk) {
    std::mt19937 random(7);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    auto randomRows = [&]() {
        std::vector<std::string> rows(static_cast<size_t>(pick(1, 5)),
                                      std::string(static_cast<size_t>(pick(1, 5)), '.'));
        for (std::string& row : rows)
            for (char& c : row)
                if (pick(0, 3) == 0) c = '#';
        return rows;
    };
    const float scales[] = {1.0f, -1.0f, 3.0f, 0.5f, -2.5f, 7.25f, 0.3f};
    for (int round = 0; round < 150; ++round) {
        MaskSprite a(randomRows(), pick(0, 3), pick(0, 3));
        MaskSprite b(randomRows(), pick(0, 3), pick(0, 3));
        const float ax = scales[pick(0, 6)], ay = scales[pick(0, 6)];
        const float bx = scales[pick(0, 6)], by = scales[pick(0, 6)];
        const int32_t x = pick(-8, 8), y = pick(-8, 8), ox = pick(-8, 8), oy = pick(-8, 8);
        const int32_t box[4] = {-24, -24, 24, 24};
        const int32_t otherBox[4] = {pick(-24, 0), pick(-24, 0), pick(0, 24), pick(0, 24)};
        const int32_t rect[4] = {pick(-24, 4), pick(-24, 4), pick(-4, 24), pick(-4, 24)};
        bool inRect = false, inEllipse = false, shared = false;
        for (int32_t px = box[0]; px <= box[2]; ++px) {
            for (int32_t py = box[1]; py <= box[3]; ++py) {
                const int32_t pixel[4] = {px, py, px, py};
                inRect = inRect || a->CollideRectangle(0, pixel, x, y, ax, ay, 0, rect);
                inEllipse = inEllipse || a->CollideEllipse(0, pixel, x, y, ax, ay, 0, rect);
                shared = shared ||
                         a->CollideSprite(0, pixel, x, y, ax, ay, 0, b.sprite.get(), 0, otherBox, ox, oy, bx, by, 0);
            }
        }
        const std::string where = std::to_string(round) + " scales " + std::to_string(ax) + "," + std::to_string(ay) +
                                  " / " + std::to_string(bx) + "," + std::to_string(by);
        EXPECT_EQ(a->CollideRectangle(0, box, x, y, ax, ay, 0, rect), inRect) << where;
        EXPECT_EQ(a->CollideEllipse(0, box, x, y, ax, ay, 0, rect), inEllipse) << where;
        EXPECT_EQ(a->CollideSprite(0, box, x, y, ax, ay, 0, b.sprite.get(), 0, otherBox, ox, oy, bx, by, 0), shared)
            << where;
    }
}

// A frame stretched across the room: the tests finish and read the mask pixel each room pixel
// lands in. Mask "#." over ".#" at (0, 0), x scale -2^31: column 0 covers room columns
// -2^30..-1 (nearest rule) or -2^31+1..-1 (area tests), column 1 the columns before.
TEST(SpriteMasks, HugeScalesAreAnsweredFromTheMask) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr float kHuge = -2147483648.0f;
    MaskSprite s({"#.", ".#"}, 0, 0);
    const int32_t box[4] = {kMin, kMin, kMax, kMax};
    struct Case {
        const char* name;
        int32_t rect[4];
        bool rectangle, ellipse;
    };
    const Case cases[] = {
        {"column 0, row 0", {-2000000000, -5, -1000000000, 0}, true, true},
        {"right of the mirrored frame", {0, 0, 2000000000, 1}, false, false},
        {"column 0, row 1", {-2000000000, 1, -1000000000, 1}, false, false},
        {"column 1, row 1 only at the curve's corner", {kMin, 1, -1000000000, 2000000001}, true, false},
        {"below the frame", {kMin, 2, kMax, kMax}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s->CollideRectangle(0, box, 0, 0, kHuge, 1, 0, c.rect), c.rectangle) << c.name;
        EXPECT_EQ(s->CollideEllipse(0, box, 0, 0, kHuge, 1, 0, c.rect), c.ellipse) << c.name;
    }

    // Instance against instance: a one-pixel mask stretched by 2^30 from (-2147483000, row)
    // covers columns up to about -1.61e9: over column 1 of the frame, left of column 0.
    MaskSprite dot({"#"}, 0, 0);
    const int32_t dotRows[][4] = {{-2147483000, 0, kMax, 0}, {-2147483000, 1, kMax, 1}};
    EXPECT_FALSE(s->CollideSprite(0, box, 0, 0, kHuge, 1, 0, dot.sprite.get(), 0, dotRows[0], -2147483000, 0,
                                  1073741824.0f, 1, 0));
    EXPECT_TRUE(s->CollideSprite(0, box, 0, 0, kHuge, 1, 0, dot.sprite.get(), 0, dotRows[1], -2147483000, 1,
                                 1073741824.0f, 1, 0));
    EXPECT_TRUE(dot->CollideSprite(0, dotRows[1], -2147483000, 1, 1073741824.0f, 1, 0, s.sprite.get(), 0, box, 0, 0,
                                   kHuge, 1, 0));
}

}  // namespace
}  // namespace tw

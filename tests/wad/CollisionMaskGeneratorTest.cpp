// The collision masks the game-file writer computes from frame images: shapes, bound modes,
// clamps, the alpha tolerance and shared or separate masks, each mask shown as text rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "images/VexaImage.h"
#include "images/CollisionMaskGenerator.h"

namespace tw {
namespace {

// Coordinates count from the image's top left, and MakeImage uses them unchecked, so they must lie
// inside the frame. Leaving out the alpha gives a fully opaque pixel.
struct Pixel {
    int32_t x, y;
    uint8_t alpha = 255;
};

struct Frame {
    int32_t width, height;
    std::vector<Pixel> pixels;  // every other pixel is transparent
};

std::shared_ptr<VexaImage> MakeImage(const Frame& f) {
    auto image = std::make_shared<VexaImage>(f.width, f.height);
    // Four bytes are stored per pixel and the last is the alpha; the other three are left as the
    // image was created. For pixel (4, 2) of an 8-wide image the index is (2 * 8 + 4) * 4 + 3 =
    // 83.
    for (const Pixel& p : f.pixels) image->pixels[(p.y * f.width + p.x) * 4 + 3] = p.alpha;
    return image;
}

std::vector<std::string> Rows(const std::vector<uint8_t>& mask, int32_t width, int32_t height) {
    // Each row starts on a new byte, so the width is rounded up: 10 pixels take (10 + 7) / 8 = 2
    // bytes.
    const int32_t stride = (width + 7) / 8;
    EXPECT_EQ(mask.size(), static_cast<size_t>(stride * height));
    std::vector<std::string> rows;
    for (int32_t y = 0; y < height; ++y) {
        std::string row;
        // The leftmost pixel is the highest bit of its byte: x = 9 tests byte 1 of the row with
        // 0x80 >> 1 = 0x40. Unused bits at the end of a row are not compared.
        for (int32_t x = 0; x < width; ++x) row += mask[static_cast<size_t>(y * stride + x / 8)] & (0x80 >> (x % 8)) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The rows below fill these fields by position, so a new or moved field must be matched in each of
// them.
struct Case {
    const char* what;
    // As the rows use them, kinds 0 and 4 are precise, 1 and 5 rectangles, 2 an ellipse and 3 a
    // diamond. Mode 0 takes the box from the opaque pixels, 1 the whole sprite and 2 the box given
    // here.
    int32_t width, height, kind, mode;
    // Both edges belong to the box: left 2 and right 5 set four pixels.
    int32_t left, top, right, bottom;  // the description's box
    int32_t tolerance;
    bool separate;
    std::vector<Frame> frames;
    std::vector<std::vector<std::string>> masks;
};

TEST(CollisionMaskGenerator, ShapesBoundsAndClampsAsRows) {
    const Frame blank8x2{8, 2, {}};
    const Case kCases[] = {
        {"a rectangle over the whole of a 10 x 3 sprite: two bytes a row", 10, 3, 1, 1, 0, 0, 9, 2, 0, false,
         {{10, 3, {}}}, {{"##########", "##########", "##########"}}},
        {"a manual rectangle from 2 to 5 on row 1", 8, 2, 1, 2, 2, 1, 5, 1, 0, false, {blank8x2},
         {{"........", "..####.."}}},
        {"a manual box past both sides is clamped", 8, 1, 1, 2, -3, 0, 20, 0, 0, false, {{8, 1, {}}},
         {{"########"}}},
        {"a one-pixel ellipse has radii 0.5 and sets that pixel", 8, 3, 2, 2, 3, 1, 3, 1, 0, false, {{8, 3, {}}},
         {{"........", "...#....", "........"}}},
        {"a diamond in a 5 x 5 box", 5, 5, 3, 2, 0, 0, 4, 4, 0, false, {{5, 5, {}}},
         {{"..#..", ".###.", "#####", ".###.", "..#.."}}},
        {"kind 7 leaves the mask empty", 8, 2, 7, 1, 0, 0, 7, 1, 0, false, {blank8x2}, {{"........", "........"}}},
        {"kind -1 leaves the mask empty", 8, 2, -1, 1, 0, 0, 7, 1, 0, false, {blank8x2},
         {{"........", "........"}}},
        {"precise: alpha above the tolerance only", 4, 1, 0, 1, 0, 0, 3, 0, 100, false,
         {{4, 1, {{0, 0, 100}, {1, 0, 101}, {3, 0, 255}}}}, {{".#.#"}}},
        {"kind 4 is precise, 5 a rectangle", 4, 1, 4, 1, 0, 0, 3, 0, 0, false, {{4, 1, {{2, 0}}}}, {{"..#."}}},
        {"an automatic rectangle covers the opaque pixels' bounds", 6, 4, 5, 0, 0, 0, 5, 3, 0, false,
         {{6, 4, {{1, 1}, {4, 2}}}}, {{"......", ".####.", ".####.", "......"}}},
        {"an image without opaque pixels fills nothing", 4, 2, 1, 0, 0, 0, 3, 1, 0, false, {{4, 2, {}}},
         {{"....", "...."}}},
        {"except in a 1 x 1 sprite", 1, 1, 1, 0, 0, 0, 0, 0, 0, false, {{1, 1, {}}}, {{"#"}}},
        {"an image smaller than the sprite bounds the fill", 6, 3, 1, 1, 0, 0, 5, 2, 0, false, {{3, 2, {}}},
         {{"###...", "###...", "......"}}},
        {"one mask for three frames is their union", 4, 1, 0, 0, 0, 0, 3, 0, 0, false,
         {{4, 1, {{0, 0}}}, {4, 1, {{2, 0}}}, {4, 1, {{3, 0}}}}, {{"#.##"}}},
        {"separate masks, one per frame", 4, 1, 0, 0, 0, 0, 3, 0, 0, true, {{4, 1, {{0, 0}}}, {4, 1, {{2, 0}}}},
         {{"#..."}, {"..#."}}},
        {"no frames, no mask", 4, 1, 0, 0, 0, 0, 3, 0, 0, false, {}, {}},
    };
    for (const Case& c : kCases) {
        // The generator holds plain pointers to the images, so this vector must keep them alive
        // through both calls of Generate.
        std::vector<std::shared_ptr<VexaImage>> images;
        CollisionMaskGenerator g;
        for (const Frame& f : c.frames) {
            images.push_back(MakeImage(f));
            g.images.push_back(images.back().get());
        }
        g.width = c.width;
        g.height = c.height;
        g.kind = c.kind;
        g.bboxMode = c.mode;
        g.bboxLeft = c.left;
        g.bboxTop = c.top;
        g.bboxRight = c.right;
        g.bboxBottom = c.bottom;
        g.tolerance = c.tolerance;
        g.separateMasks = c.separate;
        const std::vector<std::vector<uint8_t>> masks = g.Generate();
        // The loop below indexes the expected masks by m, so a different count has to stop the
        // test here.
        ASSERT_EQ(masks.size(), c.masks.size()) << c.what;
        for (size_t m = 0; m < masks.size(); ++m) EXPECT_EQ(Rows(masks[m], c.width, c.height), c.masks[m]) << c.what;
        // A second run hands back the same masks.
        EXPECT_EQ(g.Generate(), masks) << c.what;
    }
}

TEST(CollisionMaskGenerator, AutomaticBoundsOfOneOpaquePixel) {
    CollisionMaskGenerator g;
    g.width = 8;
    g.height = 8;
    const auto image = MakeImage({8, 8, {{4, 2}}});
    const MaskBounds b = g.ComputeBounds(*image, 0, 0);
    // The edges are inclusive, so a single pixel at (4, 2) gives equal left and right and equal
    // top and bottom. The vectors list top first, then left, right and bottom.
    EXPECT_EQ((std::vector<int32_t>{b.top, b.left, b.right, b.bottom}), (std::vector<int32_t>{2, 4, 4, 2}));
}

}  // namespace
}  // namespace tw

// Reading vector blocks written by VectorBlock.h: the layouts of the format versions, bitmaps and
// gradients made into textures, masks, and what the sprite takes from the timeline.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RenderFixture.h"
#include "VectorBlock.h"
#include "images/VexaImage.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"

namespace twtest {
namespace {

using namespace tw;

class VectorDataTest : public RenderTest {
protected:
    void TearDown() override {
        data.reset();
        sprite.reset();
        RenderTest::TearDown();
    }

    // Parses the block the description makes, for a fresh sprite; the bytes stay alive with the test.
    bool Parse(const VectorSpec& spec, bool precise = false) {
        block = BuildVectorBlock(spec);
        sprite.reset(new CSpriteTW);
        sprite->kind = kSpriteVector;
        sprite->precise = precise;
        sprite->bboxLeft = 1, sprite->bboxTop = 2, sprite->bboxRight = 3, sprite->bboxBottom = 4;
        sprite->xOrigin = 10, sprite->yOrigin = 20;
        data.reset(new SWFData(sprite.get()));
        return data->Parse(block.data(), int64_t(block.size()), 10, 20);
    }

    // The RGBA words of a texture's CPU image.
    static std::vector<uint32_t> Texels(int32_t id) {
        const Texture* t = FindTexture(id);
        if (!t || !t->data || !t->data->image) return {};
        const VexaImage* image = t->data->image;
        std::vector<uint32_t> out(size_t(image->width) * size_t(image->height));
        std::memcpy(out.data(), image->pixels, out.size() * 4);
        return out;
    }

    std::vector<uint8_t> block;
    std::unique_ptr<CSpriteTW> sprite;
    std::unique_ptr<SWFData> data;
};

// A mesh with every array filled, so each version's layout shows in what is read back.
VecMeshSpec FullMesh() {
    VecMeshSpec m;
    m.tag = 77;
    m.fill = 0;
    m.line = 0;
    m.fillVertices = {0, 0, 100, 0, 100, 100};
    m.fillEdges = {0, 1};
    m.fillTriangles = {0, 1, 2};
    m.lineVertices = {5, 5, 6, 6, 7, 7};
    m.lineTriangles = {2, 1, 0};
    m.fillAAEdges = {0, 1, 1, 2};
    m.fillExtrusions = {-1, 0, 1, 0, 0, 1};
    m.lineAAEdges = {1, 2};
    m.lineExtrusions = {0, -1, 0, 1, 1, 1};
    return m;
}

VectorSpec OneMeshSpec(int32_t version, bool plainHeader) {
    VectorSpec spec;
    spec.version = version;
    spec.plainHeader = plainHeader;
    VecSubShapeSpec sub;
    VecFillSpec gradient;
    gradient.kind = 2;
    gradient.pageEntry = 3;
    gradient.matrix[2] = 40;
    gradient.stops = {{0, 0xFF0000FF}, {255, 0xFFFF0000}};
    sub.fills.push_back(gradient);
    sub.lines.push_back(0xFF00FF00);
    sub.meshes.push_back(FullMesh());
    VecItemSpec shape;
    shape.id = 5;
    shape.subShapes.push_back(sub);
    spec.items.push_back(shape);
    spec.frames.resize(1);
    return spec;
}

TEST_F(VectorDataTest, EachVersionReadsItsOwnMeshLayout) {
    struct Case {
        int32_t version;
        bool plainHeader;
        size_t fillAA, lineAA;  // words kept of each kind of anti-aliasing array
        int32_t pageEntry;
    } cases[] = {
        {4, true, 0, 0, -1},  // word 0 non-negative: 8-word meshes, no page index in gradients
        {5, false, 4, 0, -1},  // fill anti-aliasing arrays only
        {6, false, 4, 2, -1},
        {8, false, 4, 2, 3},
    };
    for (const Case& c : cases) {
        VectorSpec spec = OneMeshSpec(c.version, c.plainHeader);
        // Odd-sized tables must be padded to a word before the item count.
        spec.jpegTables = {1, 2, 3, 4, 5, 6};
        ASSERT_TRUE(Parse(spec)) << c.version << ": " << (data->error ? data->error : "");
        EXPECT_EQ(data->version, c.version);
        ASSERT_EQ(data->items.size(), 1u);
        const SWFSubShape& sub = data->items[0].subShapes.at(0);
        const SWFMesh& m = sub.meshes.at(0);
        EXPECT_EQ(m.tag, 77);
        EXPECT_EQ(m.fillVertices, (std::vector<float>{0, 0, 100, 0, 100, 100})) << c.version;
        EXPECT_EQ(m.fillTriangles, (std::vector<uint16_t>{0, 1, 2})) << c.version;
        EXPECT_EQ(m.lineVertices, (std::vector<float>{5, 5, 6, 6, 7, 7})) << c.version;
        EXPECT_EQ(m.lineTriangles, (std::vector<uint16_t>{2, 1, 0})) << c.version;
        EXPECT_EQ(m.fillAAEdges.size(), c.fillAA) << c.version;
        EXPECT_EQ(m.fillExtrusions.size(), c.fillAA ? 6u : 0u) << c.version;
        EXPECT_EQ(m.lineAAEdges.size(), c.lineAA) << c.version;
        EXPECT_EQ(m.lineExtrusions.size(), c.lineAA ? 6u : 0u) << c.version;
        EXPECT_EQ(sub.lineColours, (std::vector<uint32_t>{0xFF00FF00})) << c.version;
        const SWFFill& f = sub.fills.at(0);
        EXPECT_EQ(f.kind, kSWFFillGradient);
        EXPECT_EQ(f.pageEntry, c.pageEntry) << c.version;
        EXPECT_EQ(f.matrix.m[12], 40) << c.version;
        EXPECT_EQ(f.stops.size(), 2u) << c.version;
        EXPECT_EQ(data->timeline.frames.size(), 1u) << c.version;
    }
}

TEST_F(VectorDataTest, GradientRampsMixTheirStops) {
    VectorSpec spec = OneMeshSpec(8, false);
    VecFillSpec& gradient = spec.items[0].subShapes[0].fills[0];
    gradient.stops = {{0, 0xFF0000FF}, {255, 0xFFFF0000}};  // red to blue
    VecFillSpec radial = gradient;
    radial.gradientKind = 1;
    VecFillSpec unknown = gradient;
    unknown.gradientKind = 2;
    spec.items[0].subShapes[0].fills = {gradient, radial, unknown};
    ASSERT_TRUE(Parse(spec));
    const std::vector<SWFFill>& fills = data->items[0].subShapes[0].fills;
    const std::vector<uint32_t> ramp = Texels(fills[0].textureId);
    ASSERT_EQ(ramp.size(), 256u);
    EXPECT_EQ(ramp[0], 0xFF0000FFu);
    EXPECT_EQ(ramp[255], 0xFFFF0000u);
    // t = 128 * 256 / 255 = 128: red (128 * 255) >> 8 = 127, blue (129 * 255) >> 8 = 128.
    EXPECT_EQ(ramp[128], 0xFF80007Fu);
    const std::vector<uint32_t> disc = Texels(fills[1].textureId);
    ASSERT_EQ(disc.size(), 64u * 64u);
    EXPECT_EQ(disc[31 * 64 + 31], 0xFF0000FFu);  // the centre is ratio 0
    for (size_t corner : {size_t(0), size_t(63), size_t(63 * 64), size_t(64 * 64 - 1)})
        EXPECT_EQ(disc[corner], 0xFFFF0000u) << corner;
    EXPECT_EQ(fills[2].textureId, -1);

    // Colours at a ratio, by hand from the rule: before the first stop its colour, after the last
    // the last colour, and equal ratios (t = 0) take (1 × next >> 8) + (256 × previous >> 8).
    const std::vector<SWFGradientStop> stops = {{64, 0x00000010}, {64, 0x00000020}, {128, 0x000000FF}};
    EXPECT_EQ(SWFGradientColour(stops, 10), 0x10u);
    EXPECT_EQ(SWFGradientColour(stops, 64), 0x10u);
    EXPECT_EQ(SWFGradientColour(stops, 200), 0xFFu);
    EXPECT_EQ(SWFGradientColour({}, 10), 0u);
}

TEST_F(VectorDataTest, BitmapsBecomeTexturesOfTheirKind) {
    VectorSpec spec;
    spec.version = 7;
    // Colour-mapped, 3 wide and 2 high: rows 4 bytes apart; the pad byte names entry 3, which a
    // reader stepping 3 bytes per row would show.
    VecItemSpec mapped;
    mapped.kind = 2;
    mapped.id = 10;
    mapped.bitmapKind = 5;
    mapped.width = 3;
    mapped.height = 2;
    mapped.data = {0, 1, 2, 3, 2, 1, 0, 3};
    mapped.palette = {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0x80, 0x77, 0x88, 0x99, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
    // 32-bit pixels, 2 × 1: bytes b0 b1 b2 b3 become b2 b1 b0 b3.
    VecItemSpec direct;
    direct.kind = 2;
    direct.id = 11;
    direct.bitmapKind = 6;
    direct.width = 2;
    direct.height = 1;
    direct.data = {1, 2, 3, 4, 5, 6, 7, 8};
    VecItemSpec broken = direct;
    broken.id = 12;
    broken.bitmapKind = 3;  // a PNG that is not one
    VecItemSpec other = direct;
    other.id = 13;
    other.bitmapKind = 42;
    spec.items = {mapped, direct, broken, other};
    spec.frames.resize(1);
    ASSERT_TRUE(Parse(spec)) << data->error;
    const std::vector<SWFItem>& items = data->items;
    EXPECT_EQ(Texels(items[0].textureId), (std::vector<uint32_t>{0xFF112233, 0x80445566, 0x00778899, 0x00778899,
                                                                   0x80445566, 0xFF112233}));
    EXPECT_EQ(items[0].width, 3);
    EXPECT_EQ(items[0].height, 2);
    EXPECT_EQ(Texels(items[1].textureId), (std::vector<uint32_t>{0x04010203, 0x08050607}));
    EXPECT_EQ(items[2].textureId, -1);
    EXPECT_EQ(items[3].textureId, -1);
    // Each texture takes the next run-time id.
    EXPECT_EQ(items[1].textureId, items[0].textureId + 1);
}

TEST_F(VectorDataTest, BitmapFillsFindTheFirstEarlierBitmapWithTheirId) {
    VectorSpec spec;
    spec.version = 8;
    VecItemSpec bitmapA, bitmapB;
    bitmapA.kind = bitmapB.kind = 2;
    bitmapA.id = bitmapB.id = 7;
    VecItemSpec shape;
    shape.id = 9;
    VecSubShapeSpec sub;
    for (int32_t id : {7, 9, 8}) {
        VecFillSpec f;
        f.kind = 3;
        f.bitmapId = id;
        sub.fills.push_back(f);
    }
    VecFillSpec unknown;
    unknown.kind = 17;
    sub.fills.push_back(unknown);
    shape.subShapes.push_back(sub);
    spec.items = {bitmapA, bitmapB, shape};
    spec.frames.resize(1);
    ASSERT_TRUE(Parse(spec));
    const std::vector<SWFFill>& fills = data->items[2].subShapes[0].fills;
    EXPECT_EQ(fills[0].bitmapItem, 0);
    EXPECT_EQ(fills[1].bitmapItem, -1);  // the shape's own id: only earlier items count
    EXPECT_EQ(fills[2].bitmapItem, -1);
    EXPECT_EQ(fills[3].kind, 0);
}

TEST_F(VectorDataTest, TheSpriteTakesItsSizeBoxAndRadiusFromTheTimeline) {
    VectorSpec spec;
    spec.frames.resize(3);
    // Twips: left -34, right 208, top 50, bottom 409.8 -> pixels -1.7, 10.4, 2.5, 20.49.
    spec.bounds[0] = -34, spec.bounds[1] = 208, spec.bounds[2] = 50, spec.bounds[3] = 409.8f;
    ASSERT_TRUE(Parse(spec, true));
    EXPECT_EQ(sprite->width, 10);
    EXPECT_EQ(sprite->height, 20);
    EXPECT_EQ((std::vector<int32_t>{sprite->bboxLeft, sprite->bboxTop, sprite->bboxRight, sprite->bboxBottom}),
              (std::vector<int32_t>{-1, 2, 10, 20}));
    EXPECT_EQ(sprite->frameCount, 3);
    EXPECT_EQ(sprite->transparent, 1);
    // Origin (10, 20): the farthest corner is (-1, 2), sqrt(11² + 18²) = 21.09.
    EXPECT_EQ(sprite->radius, 21);

    // Without precise collision the record's box stays; the radius is measured on it.
    ASSERT_TRUE(Parse(spec, false));
    EXPECT_EQ((std::vector<int32_t>{sprite->bboxLeft, sprite->bboxTop, sprite->bboxRight, sprite->bboxBottom}),
              (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(sprite->radius, 20);  // (1, 2) from (10, 20): sqrt(81 + 324) = 20.12
}

TEST_F(VectorDataTest, FrameBoundsComeFromTheFrames) {
    VectorSpec spec;
    spec.frames.resize(2);
    // Twips: left 30, right 250, top -15, bottom 99 -> pixels 1.5, 12.5, -0.75, 4.95.
    spec.frames[1].bounds[0] = 30, spec.frames[1].bounds[1] = 250;
    spec.frames[1].bounds[2] = -15, spec.frames[1].bounds[3] = 99;
    ASSERT_TRUE(Parse(spec));
    sprite->vector = data.release();
    int32_t l, t, r, b;
    sprite->GetFrameBounds(1, l, t, r, b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{1, 0, 12, 4}));
    for (int32_t frame : {-1, 2}) {
        sprite->GetFrameBounds(frame, l, t, r, b);
        EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>(4, 0))) << frame;
    }
    // Made a bitmap sprite by assignment, it keeps none of its shapes.
    CSpriteTW bitmap;
    bitmap.width = 2;
    sprite->Assign(&bitmap);
    EXPECT_EQ(sprite->vector, nullptr);
    EXPECT_EQ(sprite->kind, kSpriteBitmap);
}

TEST_F(VectorDataTest, MasksExpandTheirRunsWithinTheSprite) {
    VectorSpec spec;
    spec.frames.resize(2);
    spec.maskWidth = 4;
    spec.maskHeight = 2;
    // 0x85: six 1s; 0x00: one 0; 0x81 would give two more but the mask holds 8 bytes.
    spec.masks = {{0x85, 0x00, 0x81}, {0x07}};
    ASSERT_TRUE(Parse(spec, true));
    EXPECT_EQ(sprite->width, 4);
    EXPECT_EQ(sprite->height, 2);
    ASSERT_TRUE(sprite->masksExpanded);
    ASSERT_EQ(sprite->byteMasks.size(), 2u);
    EXPECT_EQ(sprite->byteMasks[0], (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(sprite->byteMasks[1], (std::vector<uint8_t>(8, 0)));
    // Point tests read them: frame 0's first row is solid, frame 1 is empty.
    sprite->xOrigin = sprite->yOrigin = 0;
    EXPECT_TRUE(sprite->CollidePoint(0, 100, 100, 1, 1, 0, 101, 100));
    EXPECT_FALSE(sprite->CollidePoint(0, 100, 100, 1, 1, 0, 102, 101));
    EXPECT_FALSE(sprite->CollidePoint(1, 100, 100, 1, 1, 0, 101, 100));
    // Masks are only built for precise collision, but the size is the masks'.
    ASSERT_TRUE(Parse(spec, false));
    EXPECT_TRUE(sprite->byteMasks.empty());
    EXPECT_EQ(sprite->width, 4);
}

}  // namespace
}  // namespace twtest

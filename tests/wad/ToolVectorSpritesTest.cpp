// The vector blocks wadtool writes (tests/wad/games/vectors) read back by the sprite loader: every
// sprite gets its vector data, and what the descriptions say arrives where the loader keeps it
// (the colour-transform lanes, the bitmaps' decoded textures, the anti-aliasing arrays by format,
// the run-length masks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WadTestSupport.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

const CSpriteTW* ToolSprite(const char* name) {
    // The last sprite of that name: other tests of this binary load games of their own.
    const CSpriteTW* found = nullptr;
    for (TWResource* item : SpriteTable().items)
        if (item && static_cast<CSpriteTW*>(item)->name == name) found = static_cast<CSpriteTW*>(item);
    return found;
}

TEST(ToolVectorSprites, EveryFormatReadsBackAsDescribed) {
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(WAD_TEST_GAMES "/vectors.wad");
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << output;
    EXPECT_EQ(output.find("no vector data"), std::string::npos) << output;

    struct Expected {
        const char* name;
        int32_t version;
        size_t items, frames;
    };
    for (const Expected& e : {Expected{"spr_v6", 6, 7, 2}, Expected{"spr_v4", 4, 1, 1}, Expected{"spr_v5", 5, 1, 2},
                              Expected{"spr_v8", 8, 2, 1}}) {
        SCOPED_TRACE(e.name);
        const CSpriteTW* sprite = ToolSprite(e.name);
        ASSERT_NE(sprite, nullptr);
        ASSERT_NE(sprite->vector, nullptr);
        EXPECT_EQ(sprite->vectorVersion, e.version);
        EXPECT_EQ(sprite->vector->version, e.version);
        EXPECT_EQ(sprite->vector->items.size(), e.items);
        EXPECT_EQ(sprite->vector->timeline.frames.size(), e.frames);
        EXPECT_EQ(sprite->frameCount, static_cast<int32_t>(e.frames));
    }

    const SWFData& v6 = *ToolSprite("spr_v6")->vector;
    // Bitmaps: 32-bit pixels, a palette, a PNG file and a JPEG with an alpha plane, each decoded.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v6.items[i].kind, kSWFItemBitmap) << i;
        EXPECT_GE(v6.items[i].textureId, 0) << i;
    }
    EXPECT_EQ((std::vector<int32_t>{v6.items[1].width, v6.items[1].height}), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(v6.items[6].kind, 9);
    // The square: one mesh with fill and line anti-aliasing (format 6 carries both).
    const SWFMesh& square = v6.items[4].subShapes.at(0).meshes.at(0);
    EXPECT_EQ(square.FillVertexCount(), 4u);
    EXPECT_EQ(square.fillAAEdges.size(), 8u);
    EXPECT_EQ(square.fillExtrusions.size(), 8u);
    EXPECT_EQ(square.lineAAEdges.size(), 2u);
    EXPECT_EQ(v6.items[4].subShapes[0].lineColours, (std::vector<uint32_t>{0x80000000u}));
    // The ramp's fills: a bitmap fill by name finds the bitmap item 0, by id the palette item 1.
    const std::vector<SWFFill>& fills = v6.items[5].subShapes.at(0).fills;
    ASSERT_EQ(fills.size(), 5u);
    EXPECT_EQ(fills[0].kind, kSWFFillGradient);
    EXPECT_EQ(fills[1].gradientKind, 1);
    EXPECT_EQ(fills[2].bitmapItem, 0);
    EXPECT_EQ(fills[2].bitmapMode, 1);
    EXPECT_EQ(fills[3].bitmapItem, 1);
    EXPECT_EQ(fills[4].kind, 0);
    // A clip over depths up to 5, and a colour transform given red, green, blue, alpha.
    const SWFFrame& frame0 = v6.timeline.frames[0];
    ASSERT_EQ(frame0.objects.size(), 3u);
    EXPECT_EQ(frame0.objects[0].clipDepth, 5);
    const SWFColourTransform& c = frame0.objects[1].colour;
    EXPECT_EQ((std::vector<int32_t>(c.mul, c.mul + 4)), (std::vector<int32_t>{255, 128, 255, 255}));
    EXPECT_EQ((std::vector<int32_t>(c.add, c.add + 4)), (std::vector<int32_t>{0, 10, 20, 0}));
    EXPECT_EQ(v6.timeline.frames[1].objects[0].drawFlag, 0);
    // Masks 8 x 3 become the sprite's size; the timeline's right bound is 600 twips.
    const CSpriteTW* sprite6 = ToolSprite("spr_v6");
    EXPECT_EQ((std::vector<int32_t>{sprite6->width, sprite6->height}), (std::vector<int32_t>{8, 3}));
    EXPECT_FLOAT_EQ(v6.timeline.right, 30.0f);

    // Format 5: fill anti-aliasing only; format 4: none, and its gradient has no page entry.
    const SWFMesh& tri = ToolSprite("spr_v5")->vector->items[0].subShapes.at(0).meshes.at(0);
    EXPECT_EQ(tri.fillAAEdges.size(), 2u);
    EXPECT_TRUE(tri.lineAAEdges.empty());
    EXPECT_EQ(ToolSprite("spr_v4")->vector->items[0].subShapes.at(0).fills.at(1).pageEntry, -1);
    // Format 8: the bitmap and the gradient are page entries of the sprite's frames.
    const SWFData& v8 = *ToolSprite("spr_v8")->vector;
    EXPECT_EQ(v8.items[0].pageEntry, 0);
    EXPECT_EQ(v8.items[1].subShapes.at(0).fills.at(1).pageEntry, 0);
    EXPECT_EQ(ToolSprite("spr_v8")->frames.size(), 1u);
}

}  // namespace
}  // namespace tw

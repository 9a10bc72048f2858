// Sprite elements drawn by the layer walk's drawer, read back as the vertices they write into the
// pending batch: the element's frame, scale, angle, blend and alpha at its position plus the
// layer's offset, and nothing for a sprite index that names no sprite.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "RenderFixture.h"
#include "VertexDump.h"
#include "render/DrawColour.h"
#include "images/TexturePageEntry.h"
#include "rooms/LayerSprites.h"
#include "rooms/Layer.h"
#include "sprites/CSpriteTW.h"

namespace twtest {

namespace {

using namespace tw;

class LayerSpriteDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ResetDrawColourState();
        SetDrawDepth(0);
        page = MakeTexture(128, 128, std::vector<uint32_t>(128 * 128, 0xFFFFFFFF));
        // Two 20 x 10 frames side by side.
        for (int16_t i = 0; i < 2; ++i)
            entries[i] = TexturePageEntry{int16_t(32 * i), 0, 20, 10, 0, 0, 20, 10, 20, 10, page};
        sprite = CreateSprite();
        sprite->width = 20;
        sprite->height = 10;
        sprite->frameCount = 2;
        for (const TexturePageEntry& e : entries) sprite->frames.push_back(&e);
        layer.xOffset = 100;
        layer.yOffset = -20;
        element.spriteIndex = sprite->tableIndex;
        element.x = 5;
        element.y = 40;
    }
    void TearDown() override {
        DeleteSprite(sprite);
        ResetDrawColourState();
        RenderTest::TearDown();
    }

    int32_t page = -1;
    TexturePageEntry entries[2];
    CSpriteTW* sprite = nullptr;
    CLayer layer;
    CLayerSpriteElement element;
};

TEST_F(LayerSpriteDrawTest, TheElementDrawsItsFrameAtItsPositionPlusTheLayerOffset) {
    const float u0 = 32.5f / 128, u1 = 51.5f / 128, v0 = 0.5f / 128, v1 = 9.5f / 128;
    element.imageIndex = 1.7f;
    element.xscale = 2;
    element.blend = 0x0000FF;
    element.alpha = 0.5f;
    const uint32_t c = 0x7F0000FFu;
    const std::vector<DumpedVertex> quad = {{105, 20, 0, u0, v0, c}, {145, 20, 0, u1, v0, c}, {145, 30, 0, u1, v1, c},
                                            {145, 30, 0, u1, v1, c}, {105, 30, 0, u0, v1, c}, {105, 20, 0, u0, v0, c}};
    EXPECT_EQ(DumpVertices([&] { DrawSpriteElement(&layer, &element); }), quad);

    // Turned, it is the sprite's own turned draw from the same point.
    element.angle = 30;
    const auto turned = DumpVertices([&] { sprite->Draw(1.7f, 105, 20, 2, 1, 30, 0x0000FF, 0.5f); });
    EXPECT_EQ(DumpVertices([&] { DrawSpriteElement(&layer, &element); }), turned);
}

TEST_F(LayerSpriteDrawTest, AnIndexThatNamesNoSpriteDrawsNothing) {
    for (int32_t index : {-1, sprite->tableIndex + 1000}) {
        element.spriteIndex = index;
        EXPECT_TRUE(DumpVertices([&] { DrawSpriteElement(&layer, &element); }).empty()) << index;
    }
}

}  // namespace
}  // namespace twtest

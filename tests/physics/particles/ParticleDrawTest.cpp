// Particles drawn as sprite quads into the batch (read back from staging memory), over the
// graphics game's three-frame sprite on the software GPU device.
#include <gtest/gtest.h>

#include <cmath>

#include "GraphicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "render/DrawColour.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"

namespace tw {
namespace {

// Each test makes particles in its own world, captures with Drawn the vertices that one draw call
// emits, and compares them with values worked out from the sprite's texture page entry. A particle
// gives six vertices, so sizes and indices below are multiples of six.
class ParticleDrawTest : public twtest::GraphicsTest {
protected:
    // The first value is metres per pixel. Because it is not 1, a draw that forgot to turn metres
    // back into pixels would fail: a particle made at (20, 10) would come out at (10, 5).
    CPhysicsWorld world{0.5f, 60};
    CSpriteTW* sprite = nullptr;

    // The base fixture goes first because the sprite belongs to the game it sets up. The
    // assertions stop a test from running with a null sprite.
    void SetUp() override {
        GraphicsTest::SetUp();
        sprite = Sprite("spr_frames");
        ASSERT_NE(sprite, nullptr);
        // The tests index frames 1 and 2 directly and expect image -1 to mean the last frame, so
        // the count has to be exactly three.
        ASSERT_EQ(sprite->frames.size(), 3u);
    }
};

TEST_F(ParticleDrawTest, ATypeMaskOfZeroDrawsPlainParticlesWithALastFrameForMinusOne) {
    // The wall particle sits between the two plain ones, so leaving it out must also close the
    // gap: vertices 0 to 5 belong to the first particle and 6 to 11 to the third.
    world.CreateParticle(0, 20, 10, 0, 0, 0x0000FF, 1, 0);
    world.CreateParticle(kParticleWall, 40, 30, 0, 0, 0x00FF00, 1, 0);
    world.CreateParticle(0, 30, 50, 0, 0, 0xFF0000, 0.5f, 0);
    const auto drawn = Drawn([&] { world.DrawParticles(0, 0, sprite->tableIndex, -1); });
    ASSERT_EQ(drawn.size(), 12u);  // the wall particle is left out

    const TexturePageEntry& e = *sprite->frames[2];
    Texture* t = GetTexture(e.texture);
    ASSERT_NE(t, nullptr);
    // Texture coordinates come from the entry's rectangle on the page, in texels, times the size
    // of one texel.
    const float u0 = e.x * t->texelWidth, v0 = e.y * t->texelHeight;
    const float u1 = (e.x + e.w) * t->texelWidth, v1 = (e.y + e.h) * t->texelHeight;
    // The quad covers only the cropped part of the frame: the crop offset is added to the
    // particle's position, the sprite's origin is taken off, and the size is the cropped one.
    const float left = 20.0f + e.x_offset - sprite->xOrigin, top = 10.0f + e.y_offset - sprite->yOrigin;
    const float right = left + e.crop_width, bottom = top + e.crop_height;
    // Corner order of the two triangles: top left, top right, bottom right, then bottom right,
    // bottom left, top left.
    const float xs[6] = {left, right, right, right, left, left};
    const float ys[6] = {top, top, bottom, bottom, bottom, top};
    const float us[6] = {u0, u1, u1, u1, u0, u0};
    const float vs[6] = {v0, v0, v1, v1, v1, v0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(drawn[k].x, xs[k], 1e-4f) << k;
        EXPECT_NEAR(drawn[k].y, ys[k], 1e-4f) << k;
        EXPECT_FLOAT_EQ(drawn[k].u, us[k]) << k;
        EXPECT_FLOAT_EQ(drawn[k].v, vs[k]) << k;
        EXPECT_EQ(drawn[k].colour, 0xFF0000FFu) << k;
    }
    // The third particle's own colour and alpha (127).
    EXPECT_EQ(drawn[6].colour, 0x7FFF0000u);
    // Vertex 6 starts the second quad. Its x is based on 30, the third particle, and not on 40,
    // the wall particle.
    EXPECT_NEAR(drawn[6].x, 30.0f + e.x_offset - sprite->xOrigin, 1e-4f);
}

TEST_F(ParticleDrawTest, SelectionByFlagsAndCategoryAndNothingForAMissingSprite) {
    world.CreateParticle(kParticleViscous, 0, 0, 0, 0, 0, 1, 4);
    world.CreateParticle(kParticleWall | kParticleSpring, 0, 0, 0, 0, 0, 1, 5);
    world.CreateParticle(0, 0, 0, 0, 0, 0, 1, 5);
    // Category 0 selects every category; `quads` is the number of particles expected to be drawn.
    struct Case {
        uint32_t mask;
        int32_t category;
        size_t quads;
    };
    // A particle is drawn if it shares a bit with the mask or has no flags at all, and its
    // category fits. So the spring mask gives two: the wall and spring particle, and the plain
    // one. The viscous mask with category 5 gives only the plain one, since the viscous particle
    // is in category 4.
    for (const Case& c : {Case{kParticleSpring, 0, 2}, Case{kParticleViscous, 5, 1}, Case{0xFFFF, 4, 1},
                          Case{kParticleTensile, 0, 1}, Case{0xFFFF, 9, 0}}) {
        EXPECT_EQ(Drawn([&] { world.DrawParticles(c.mask, c.category, sprite->tableIndex, 0); }).size(),
                  6 * c.quads)
            << c.mask << " " << c.category;
    }
    // Mask and category would select all three particles in both calls, so an empty result can
    // only come from the sprite index.
    EXPECT_TRUE(Drawn([&] { world.DrawParticles(0xFFFF, 0, 9999, 0); }).empty());
    EXPECT_TRUE(Drawn([&] { world.DrawParticles(0xFFFF, 0, -1, 0); }).empty());
}

// The particle is blue with alpha 1 while the call passes green with alpha 0.5, so the last check
// shows that the call's colour is used and not the particle's.
TEST_F(ParticleDrawTest, TheExtendedDrawScalesAndTurnsCornersAboutTheParticle) {
    world.CreateParticle(0, 30, 30, 0, 0, 0x0000FF, 1, 0);
    // The angle is in radians. At a quarter turn the rotation below takes (ox, oy) to about (oy,
    // -ox), so swapped axes or a wrong sign would show.
    const float a = static_cast<float>(M_PI / 2);
    const auto drawn = Drawn([&] { world.DrawParticlesExt(0, 0, sprite->tableIndex, 1, 2, 3, a, 0x00FF00, 0.5); });
    ASSERT_EQ(drawn.size(), 6u);
    const TexturePageEntry& e = *sprite->frames[1];
    // Offsets scaled by (2, 3), then (ox, oy) -> (ox cos a + oy sin a, -ox sin a + oy cos a).
    const float ox = (e.x_offset - sprite->xOrigin) * 2.0f, oy = (e.y_offset - sprite->yOrigin) * 3.0f;
    EXPECT_NEAR(drawn[0].x, 30.0f + (ox * std::cos(a) + oy * std::sin(a)), 1e-4f);
    EXPECT_NEAR(drawn[0].y, 30.0f + (-ox * std::sin(a) + oy * std::cos(a)), 1e-4f);
    // The opposite corner, vertex 2, is the scaled offset plus the scaled crop size. It is turned
    // about the particle as well, not about the quad's own corner.
    const float bx = ox + e.crop_width * 2.0f, by = oy + e.crop_height * 3.0f;
    EXPECT_NEAR(drawn[2].x, 30.0f + (bx * std::cos(a) + by * std::sin(a)), 1e-4f);
    EXPECT_NEAR(drawn[2].y, 30.0f + (-bx * std::sin(a) + by * std::cos(a)), 1e-4f);
    for (const auto& v : drawn) EXPECT_EQ(v.colour, GetQuadColours(0x00FF00, 0.5)[0]);
}

}  // namespace
}  // namespace tw

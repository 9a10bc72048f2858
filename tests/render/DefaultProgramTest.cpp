/*
 * Checks the built-in WGSL program twice over: its text goes through the WGSL checker, and its
 * output is drawn into small RGBA8 surfaces and compared pixel by pixel. The drawing tests write
 * uniforms by member name, call the fixture's Draw and read the surface back. Uniform values stay
 * in the program between draws of one test, so a later draw sees what an earlier step set.
 * Blending is off in the fixture, so the pixels are the shader's own output.
 */
#include <gtest/gtest.h>

#include "DrawFixture.h"
#include <cstring>

#include "render/DefaultProgram.h"
#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace tw {
namespace {

class DefaultProgram : public twtest::DrawTest {};

// Only the text is examined, so this is a plain TEST. GoogleTest does not allow TEST and TEST_F in
// one suite, which is why the suite has a name of its own.
TEST(DefaultProgramText, PassesTheWgslCheckerWithItsDocumentedInterface) {
    wgsl::CheckResult vs = wgsl::Check(DefaultVertexShaderText());
    ASSERT_TRUE(vs.ok()) << vs.FirstError();
    const wgsl::EntryPoint* v = vs.program->FindEntryPoint("main");
    // These checks are ASSERTs because the pointer is dereferenced right after.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->inputs.size(), 4u);
    ASSERT_EQ(v->resources.size(), 1u);
    EXPECT_EQ(v->resources[0].binding, 2);
    EXPECT_EQ(v->resources[0].var->type->size, 736u);  // the uniform block's documented size
    wgsl::CheckResult fs = wgsl::Check(DefaultFragmentShaderText());
    ASSERT_TRUE(fs.ok()) << fs.FirstError();
    const wgsl::EntryPoint* f = fs.program->FindEntryPoint("main");
    ASSERT_NE(f, nullptr);
    // With the vertex stage's uniform block this makes the four entries that the fixture's Draw
    // puts into its bind group.
    EXPECT_EQ(f->resources.size(), 3u);
}

TEST_F(DefaultProgram, SamplesTheTextureTimesTheVertexColour) {
    // The first row, at v = 0, is red and green; the second is blue and white with alpha 128.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    CreateTextureFromData(400, 2, 2, texels, 16, kTextureFormatRGBA8);
    UploadTextureImage(400, true);
    int32_t target = MakeSurface(2, 2, kTextureFormatRGBA8);
    Draw(target, twtest::Quad(-1, -1, 1, 1, 0xFF80FFFFu), 400);  // r 255, g 255, b 128, a 255
    std::vector<uint8_t> image = Read(target, 0, 0, 2, 2);
    // v = 0 is at the bottom (clip y -1), which is the framebuffer's last row.
    EXPECT_EQ(twtest::Pixel(image, 2, 0, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(twtest::Pixel(image, 2, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    // Blue 255 times the vertex colour's 128 / 255 gives 128. Red and green of the vertex colour
    // are full and change nothing.
    EXPECT_EQ(twtest::Pixel(image, 2, 0, 0), (std::vector<uint8_t>{0, 0, 128, 255}));
    EXPECT_EQ(twtest::Pixel(image, 2, 1, 0), (std::vector<uint8_t>{255, 255, 128, 128}));
}

TEST_F(DefaultProgram, AlphaTestDiscardsAtOrBelowTheReference) {
    struct Case {
        uint32_t alpha, ref;
        bool enabled, drawn;
    } cases[] = {{0, 0, true, false}, {1, 0, true, true}, {128, 128, true, false},
                 {129, 128, true, true}, {0, 0, false, true}, {128, 128, false, true}};
    int32_t target = MakeSurface(2, 2, kTextureFormatRGBA8);
    for (const Case& c : cases) {
        Float("tw_AlphaTestEnabled", c.enabled ? 1.0f : 0.0f);
        // A vertex colour byte reaches the shader as byte / 255, so the reference is put on the
        // same scale and equal bytes can compare as equal.
        Float("tw_AlphaRefValue", float(c.ref) / 255.0f);
        Draw(target, twtest::Quad(-1, -1, 1, 1, 0x00FFFFFFu | c.alpha << 24));
        // A discarded quad leaves the transparent black to which Draw clears the target.
        std::vector<uint8_t> want = c.drawn ? std::vector<uint8_t>{255, 255, 255, uint8_t(c.alpha)}
                                            : std::vector<uint8_t>{0, 0, 0, 0};
        EXPECT_EQ(twtest::Pixel(Read(target, 0, 0, 2, 2), 2, 1, 1), want) << c.alpha << " " << c.ref;
    }
}

TEST_F(DefaultProgram, FogMixesAllFourComponents) {
    int32_t target = MakeSurface(2, 2, kTextureFormatRGBA8);
    Float("tw_VS_FogEnabled", 1.0f);
    Float("tw_PS_FogEnabled", 1.0f);
    Float("tw_FogStart", 0.0f);
    Float("tw_RcpFogRange", 1.0f);
    Floats("tw_FogColour", {0.0f, 0.0f, 1.0f, 0.0f});
    // With start 0 and a reciprocal range of 1, the depth 0.25 is the fog amount. White keeps
    // 0.75, which is 191, in red, green and alpha; blue gets 0.75 + 0.25 = 1. Alpha drops too
    // because the fog colour's alpha is 0.
    Draw(target, twtest::Quad(-1, -1, 1, 1, 0xFFFFFFFFu, 0.25f));
    EXPECT_EQ(twtest::Pixel(Read(target, 0, 0, 2, 2), 2, 0, 0), (std::vector<uint8_t>{191, 191, 255, 191}));
    // Past the fog end the fog colour is all there is.
    Draw(target, twtest::Quad(-1, -1, 1, 1, 0xFFFFFFFFu, 0.75f));
    // The start moves back instead of the quad moving away, since a depth above 1 would be
    // clipped. The distance is now 0.75 + 2 = 2.75 on a fog range of 1.
    Float("tw_FogStart", -2.0f);
    Draw(target, twtest::Quad(-1, -1, 1, 1, 0xFFFFFFFFu, 0.75f));
    EXPECT_EQ(twtest::Pixel(Read(target, 0, 0, 2, 2), 2, 0, 0), (std::vector<uint8_t>{0, 0, 255, 0}));
}

TEST_F(DefaultProgram, PositionsUseRowMajorMatrices) {
    // A translation by +0.5 in x sits in the fourth row: the left-half quad moves to the middle.
    float wvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // The offset of four matrices reaches the fifth one, the matrix that places the vertices. The
    // fixture has set all five to identity.
    SetUniformByName(program, kGlobalBlockName, "tw_Matrices", wvp, 64, 4 * 64);
    int32_t target = MakeSurface(4, 1, kTextureFormatRGBA8);
    Draw(target, twtest::Quad(-1, -1, 0, 1, 0xFFFFFFFFu));
    std::vector<uint8_t> row = Read(target, 0, 0, 4, 1);
    // Bytes 3, 7, 11 and 15 are the alphas of the four pixels. The quad now spans -0.5 to 0.5 in
    // clip space, which is exactly the two middle pixels.
    EXPECT_EQ(row[3], 0);
    EXPECT_EQ(row[7], 255);
    EXPECT_EQ(row[11], 255);
    EXPECT_EQ(row[15], 0);
}

TEST_F(DefaultProgram, LightsFormatsThatHaveANormal) {
    VertexFormat format;
    // The elements are added in the field order of LitVertex below; another order would make the
    // shader read the wrong bytes.
    format.AddElement(kVertexTypeFloat3, kVertexUsagePosition, 1);
    format.AddElement(kVertexTypeFloat3, kVertexUsageNormal, 2);
    format.AddElement(kVertexTypeColour, kVertexUsageColour, 4);
    format.AddElement(kVertexTypeFloat2, kVertexUsageTexcoord, 8);
    // The state keeps a pointer to this local format, so the format has to outlive both draws.
    state.vertexFormat = &format;
    struct LitVertex {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
        float u, v;
    };
    // Every vertex lies at the same distance from the point light, so the quad is lit evenly.
    std::vector<LitVertex> quad;
    const float corners[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f},
                                 {0.5f, 0.5f},   {-0.5f, 0.5f}, {-0.5f, -0.5f}};
    for (const auto& c : corners) quad.push_back({c[0], c[1], 0, 0, 0, 1, 0xFFFFFFFFu, 0, 0});
    Float("tw_LightingEnabled", 1.0f);
    Floats("tw_AmbientColour", {0.2f, 0.0f, 0.0f, 0.0f});
    Floats("tw_Lights_Direction", {0, 0, -1, 1});                       // light 0: directional
    Floats("tw_Lights_PosRange", {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 5, 1});  // light 1: point; 2: out of range
    // Each channel adds up to 0.4, which is 102. Red is ambient 0.2 plus 0.2 from light 0, and
    // green is 0.4 from light 0, which falls straight onto the surface. Blue is light 1 at
    // distance √1.5: 0.3 × cosine 1/√1.5 × range over distance 2/√1.5 = 0.3 × 4/3. Light 2 is
    // bright white, so any leak from it would show at once.
    Floats("tw_Lights_Colour", {0.2f, 0.4f, 0, 1, 0, 0, 0.3f, 0, 1, 1, 1, 1});
    int32_t target = MakeSurface(4, 4, kTextureFormatRGBA8);
    Draw(target, quad.data(), quad.size() * sizeof(LitVertex), uint32_t(quad.size()));
    std::vector<uint8_t> image = Read(target, 0, 0, 4, 4);
    EXPECT_EQ(twtest::Pixel(image, 4, 1, 1), (std::vector<uint8_t>{102, 102, 102, 255}));
    // The quad covers only the inner 2 × 2 pixels, so the corner keeps the clear colour.
    EXPECT_EQ(twtest::Pixel(image, 4, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Lighting off leaves the vertex colour.
    Float("tw_LightingEnabled", 0.0f);
    Draw(target, quad.data(), quad.size() * sizeof(LitVertex), uint32_t(quad.size()));
    EXPECT_EQ(twtest::Pixel(Read(target, 0, 0, 4, 4), 4, 1, 1), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST_F(DefaultProgram, CodeSizesCountTheTextAndItsNul) {
    ShaderProgram* p = GetDefaultShader();
    EXPECT_STREQ(p->vertex->name, "render_vert");
    EXPECT_STREQ(p->fragment->name, "render_frag");
    EXPECT_EQ(p->vertex->codeSize, std::strlen(DefaultVertexShaderText()) + 1);
    EXPECT_EQ(p->fragment->codeSize, std::strlen(DefaultFragmentShaderText()) + 1);
    const VertexFormat* f = GetDefaultVertexFormat();
    // Three position floats, two texture coordinates and one packed colour: 12 + 8 + 4 bytes.
    EXPECT_EQ(f->stride, 24);
    // Looking the format up by its id has to return the same object, not an equal copy.
    EXPECT_EQ(FindVertexFormat(f->id), f);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

TEST_F(DefaultProgram, DepthTexturesAreSampledThroughTheirDepthView) {
    // A surface's depth texture, known to the texture table as depth-stencil, bound as the base texture.
    int32_t surface = MakeSurface(2, 2, kTextureFormatRGBA8);
    int32_t depthId = surface | kDepthIdBit;
    CreateSurfaceTexture(2, 2, true, kTextureFormatDepthStencil, depthId);
    // WebGPU rejects a filtering sampler on a depth texture, so this request cannot be passed on
    // as it is.
    stages[0].magFilter = 1;  // linear asked for; depth is sampled nearest
    int32_t target = MakeSurface(2, 2, kTextureFormatRGBA8);
    Draw(target, twtest::Quad(-1, -1, 1, 1, 0xFFFFFFFFu), depthId);
    std::vector<uint8_t> p = twtest::Pixel(Read(target, 0, 0, 2, 2), 2, 0, 0);
    EXPECT_EQ(p[0], 255);  // depth 1.0 of a fresh depth texture
}

}  // namespace
}  // namespace tw

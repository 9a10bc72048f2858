#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderFixture.h"

namespace twtest {
namespace {

using namespace tw;

class DrawStateTest : public RenderTest {
protected:
    // Offsets in the default program's uniform data (vertex block at 0, fragment block at 768).
    static constexpr uint64_t kLightingEnabled = 320;
    static constexpr uint64_t kRcpFogRange = 332;
    static constexpr uint64_t kLightsColour = 608;
    static constexpr uint64_t kAlphaRef = 768 + 36;
    static constexpr uint64_t kAlphaTest = 768 + 32;
};

TEST_F(DrawStateTest, TextureChangeKeepsThePipeline) {
    const int32_t other = MakeTexture(1, 1, {0xFF0000FF});
    AllocVertices(kPrimTriangleList, white, 6);
    AllocVertices(kPrimTriangleList, other, 6);
    FlushBatch(true);
    EXPECT_EQ(GetRenderStats().draws, 2u);
    EXPECT_EQ(GetRenderStats().pipelinesMade, 1u);
    EXPECT_EQ(GetRenderStats().pipelineSets, 1u);
    EXPECT_EQ(GetRenderStats().bindGroupsMade, 2u);

    // The alpha reference only feeds uniforms: the pipeline stays; a blend change makes a second one.
    AllocVertices(kPrimTriangleList, white, 6);
    SetAlphaRef(128);
    AllocVertices(kPrimTriangleList, white, 6);
    EXPECT_EQ(GetRenderStats().pipelinesMade, 1u);
    SetDestBlend(1);
    AllocVertices(kPrimTriangleList, white, 6);
    FlushBatch(true);
    EXPECT_EQ(GetRenderStats().pipelinesMade, 2u);
}

// Batches that differ only in their texture stage the uniform bytes once and bind that block
// again, so the bind group of a texture is found again at the same place in the next frame.
TEST_F(DrawStateTest, ATextureChangeAloneBindsTheUniformBlockBefore) {
    const int32_t red = MakeTexture(1, 1, {0xFF0000FF});
    const int32_t green = MakeTexture(1, 1, {0xFF00FF00});
    Matrix4 identity;
    Matrix_Identity(identity);
    SetMatrices(identity.m, identity.m, identity.m);
    const uint64_t block = GetDefaultShader()->uniformSize;
    auto quad = [](int32_t texture, float x0) {
        DrawTexturedQuad(texture, -1 + x0 / 32, -1, -1 + (x0 + 16) / 32, 1, 0, 0, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF,
                         0xFFFFFFFF, 0xFFFFFFFF);
    };
    for (int frame = 0; frame < 2; ++frame) {
        SetAlphaRef(0);
        quad(red, 0);
        quad(green, 16);
        quad(red, 32);
        FlushBatch(false);
        EXPECT_EQ(GetChunkSet(kChunkUniform).chunks[0].used, block);
        // A uniform that changes stages a second block.
        SetAlphaRef(1);
        quad(green, 48);
        FlushBatch(false);
        EXPECT_EQ(GetChunkSet(kChunkUniform).chunks[0].used, 2 * block);
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
        const uint32_t expected[] = {0xFF0000FF, 0xFF00FF00, 0xFF0000FF, 0xFF00FF00};
        for (int i = 0; i < 4; ++i) {
            uint32_t pixel;
            std::memcpy(&pixel, pixels.data() + 4 * (8 * kWidth + 16 * i + 8), 4);
            EXPECT_EQ(pixel, expected[i]) << "frame " << frame << " quad " << i;
        }
        EXPECT_EQ(GetRenderStats().draws, 4u * (frame + 1));
        EXPECT_EQ(GetRenderStats().bindGroupsMade, 3u);  // red and green at the first block, green at the second
    }
}

TEST_F(DrawStateTest, BuiltInUniformValues) {
    SetFogStart(5.0f);
    SetFogEnd(5.0f);
    SetAlphaRef(128);
    AllocVertices(kPrimTriangleList, white, 6);
    EXPECT_EQ(UniformFloat(kRcpFogRange), 1.0f);
    EXPECT_EQ(UniformFloat(kAlphaRef), 128.0f / 255.0f);
    EXPECT_EQ(UniformFloat(kAlphaTest), 1.0f);
    float wvp[16];
    std::memcpy(wvp, GetDefaultShader()->uniformData + 256, 64);
    EXPECT_EQ(std::memcmp(wvp, GetMatrices()[kMatrixWorldViewProjection].m, 64), 0);

    SetFogEnd(7.0f);
    AllocVertices(kPrimTriangleList, white, 6);
    EXPECT_EQ(UniformFloat(kRcpFogRange), 0.5f);
    FlushBatch(true);
}

TEST_F(DrawStateTest, LightState) {
    LightState& lights = *GetLightState();
    lights.lightingEnable = 1.0f;
    lights.colour[2][0] = 1.0f;
    lights.colour[2][1] = 0.5f;
    lights.colour[2][3] = 1.0f;
    lights.enable[2] = 0.0f;
    lights.changed = 1;
    EXPECT_FALSE(LightingUniformsChanged());  // nothing uploaded yet
    AllocVertices(kPrimTriangleList, white, 6);
    // No normal in the default format: lighting reaches the program as off.
    EXPECT_EQ(UniformFloat(kLightingEnabled), 0.0f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(UniformFloat(kLightsColour + 32 + 4 * c), 0.0f);
    EXPECT_TRUE(LightingUniformsChanged());
    EXPECT_TRUE(LightingUniformsChanged());
    AllocVertices(kPrimTriangleList, white, 6);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 6u);  // so every request starts a batch

    lights.enable[2] = 1.0f;
    lights.changed = 1;
    EXPECT_EQ(GetLightColours()[2][1], 0.5f);
    lights.lightingEnable = 0.0f;
    lights.changed = 1;
    EXPECT_EQ(GetLightColours()[2][0], 0.0f);
    FlushBatch(true);
}

TEST_F(DrawStateTest, NewPassGetsPipelineStencilReferenceAndViewport) {
    const int32_t surface = CreateSurfaceTexture(16, 16, true, kTextureFormatRGBA8, -1);
    CreateRenderTarget(surface, 16, 16, 16, 16, 1, kTextureFormatRGBA8);
    AllocVertices(kPrimTriangleList, white, 6);
    RenderStats first = GetRenderStats();
    EXPECT_EQ(first.passes, 1u);
    SetRenderTarget(0, surface, -1);
    AllocVertices(kPrimTriangleList, white, 6);
    const RenderStats& now = GetRenderStats();
    EXPECT_EQ(now.passes, 2u);
    EXPECT_EQ(now.pipelineSets, first.pipelineSets + 1);
    EXPECT_EQ(now.stencilRefSets, first.stencilRefSets + 1);
    EXPECT_EQ(now.viewportSets, first.viewportSets + 1);
    EXPECT_EQ(now.draws, 1u);

    // A pass opened after a submission with nothing changed gets its pipeline too.
    FlushBatch(true);
    AllocVertices(kPrimTriangleList, white, 6);
    EXPECT_EQ(GetRenderStats().pipelineSets, first.pipelineSets + 2);
    FlushBatch(true);
}

TEST_F(DrawStateTest, BatchTextureWinsTheBaseSlot) {
    const int32_t staged = MakeTexture(1, 1, {0xFF00FF00});
    const int32_t batch = MakeTexture(1, 1, {0xFFFF0000});
    SetStageTexture(0, staged);
    SetStageTexture(1, staged);
    AllocVertices(kPrimTriangleList, batch, 6);
    EXPECT_EQ(GetSamplerSlots()[0].texture, batch);
    EXPECT_EQ(GetSamplerSlots()[1].texture, staged);

    // A stage change alone rewrites the slots from the stages; the batch texture still wins slot 0.
    SetSamplerAddressU(0, 1);
    AllocVertices(kPrimTriangleList, batch, 6);
    EXPECT_EQ(GetSamplerSlots()[0].texture, batch);
    FlushBatch(true);
}

// A texture id naming nothing draws with the white texture.
TEST_F(DrawStateTest, UnknownTextureIdsBindWhite) {
    AllocVertices(kPrimTriangleList, 123456, 6);
    AllocVertices(kPrimTriangleList, -1, 6);
    FlushBatch(true);
    EXPECT_EQ(GetRenderStats().draws, 2u);
}

}  // namespace
}  // namespace twtest

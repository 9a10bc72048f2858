#include <gtest/gtest.h>

#include <cstring>

#include "RenderFixture.h"
#include "render/VertexBuffer.h"

namespace twtest {
namespace {

using namespace tw;

class PassesTest : public RenderTest {};

TEST_F(PassesTest, FlushWithNothingPendingStillSubmits) {
    FlushBatch(false);
    EXPECT_EQ(GetRenderStats().submissions, 0u);
    EnsureRenderPass();
    ASSERT_TRUE(IsRenderPassOpen());
    FlushBatch(true);
    EXPECT_FALSE(IsRenderPassOpen());
    EXPECT_EQ(GetRenderStats().submissions, 1u);
    EXPECT_EQ(GetRenderStats().draws, 0u);
}

// More draws may follow the frame's own in its open pass only when that pass is over exactly the
// views asked for; the pending batch is drawn into it first.
TEST_F(PassesTest, AnOpenPassIsLentOnlyOverTheViewsAskedFor) {
    RenderTarget* window = FindRenderTarget(kWindowTargetId);
    ASSERT_NE(window, nullptr);
    const WGPUTextureView colour = window->colourView, depth = window->depthView;
    EXPECT_EQ(FlushIntoOpenPass(colour, depth), nullptr);  // no pass open
    AllocVertices(kPrimTriangleList, white, 6);
    const WGPURenderPassEncoder pass = FlushIntoOpenPass(colour, depth);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass, GetRenderPass());
    EXPECT_EQ(GetPendingBatch()->vertexCount, 0u);
    EXPECT_EQ(GetRenderStats().draws, 1u);
    const struct {
        WGPUTextureView colour, depth;
    } others[] = {{colour, depth ? nullptr : colour}, {depth, depth}, {nullptr, depth}};
    for (const auto& c : others) EXPECT_EQ(FlushIntoOpenPass(c.colour, c.depth), nullptr);
    FlushBatch(true);
    // A pass over another target.
    CreateRenderTarget(5, kWidth, kHeight, kWidth, kHeight, 1, kTextureFormatRGBA8);
    SetRenderTarget(0, 5, -1);
    AllocVertices(kPrimTriangleList, white, 3);
    FlushBatch(false);
    EXPECT_TRUE(IsRenderPassOpen());
    EXPECT_EQ(FlushIntoOpenPass(colour, depth), nullptr);
    FlushBatch(true);
    SetRenderTarget(0, kWindowTargetId, -1);
    EraseRenderTarget(5);
}

TEST_F(PassesTest, BatchesUseConsecutiveChunkRegionsUntilSubmission) {
    AllocVertices(kPrimTriangleList, white, 6);
    FlushBatch(false);
    EXPECT_EQ(GetChunkSet(kChunkVertex).chunks[0].used, 144u);
    SetCullMode(0);
    SetDestBlend(1);
    SetAlphaRef(1);  // a uniform: the second batch stages a block of its own
    AllocVertices(kPrimTriangleList, white, 3);
    FlushBatch(false);
    EXPECT_EQ(GetChunkSet(kChunkVertex).chunks[0].used, 144u + 72u);
    EXPECT_EQ(GetChunkSet(kChunkUniform).chunks[0].used, 2 * GetDefaultShader()->uniformSize);
    FlushBatch(true);
    EXPECT_EQ(GetChunkSet(kChunkVertex).chunks[0].used, 0u);
    EXPECT_EQ(GetPendingBatch()->vertexStaging, nullptr);
    void* p = AllocVertices(kPrimTriangleList, white, 6);
    EXPECT_EQ(VertexOffset(p), 0u);
    FlushBatch(true);
}

TEST_F(PassesTest, RenderTargetsAndTheirStack) {
    SetRenderTarget(1, 5, -1);
    EXPECT_EQ(GetRequestedTargets()[1], 5);
    EXPECT_EQ(GetRequestedTargets()[4], kWindowTargetId);  // requested depth unchanged
    EXPECT_EQ(GetPassTargets().depth, 5);
    EXPECT_EQ(GetPassTargets().colour[0], kWindowTargetId);
    EXPECT_EQ(GetPassTargets().colour[1], 5);

    EXPECT_TRUE(PushRenderTargets());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetRequestedTargets()[i], -1);
    SetRenderTarget(0, 77, 78);
    EXPECT_TRUE(PopRenderTargets());
    EXPECT_EQ(GetRequestedTargets()[0], kWindowTargetId);
    EXPECT_EQ(GetRequestedTargets()[1], 5);
    EXPECT_EQ(GetRequestedTargets()[4], kWindowTargetId);
    EXPECT_FALSE(PopRenderTargets());
    EXPECT_EQ(GetRequestedTargets()[0], kWindowTargetId);
}

TEST_F(PassesTest, ClearLeavesTheStateAsItWas) {
    SetViewport(0, 0, float(kWidth - 1), float(kHeight));  // short of the target: the quad is drawn
    SetStencilRef(3);
    SetSrcBlend(2);
    Matrix4 world;
    Matrix_Build(world, 4, 5, 6, 0, 0, 0, 1, 1, 1);
    SetMatrix(kMatrixWorld, world.m);
    RenderState before = *GetRenderState();
    Matrix4 matrices[5];
    std::memcpy(matrices, GetMatrices(), sizeof(matrices));

    ClearTargets(0xFF00FF00, 1.0f, 0, 0);  // no flags: nothing
    EXPECT_EQ(GetPendingBatch()->vertexCount, 0u);

    ClearTargets(0xFF00FF00, 1.0f, 0, 1);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 6u);
    // The quad was applied with colour writes only.
    const RenderState& applied = GetAppliedState()->state;
    EXPECT_EQ(applied.colourWriteMask, 15);
    EXPECT_EQ(applied.depthWriteEnable, 0);
    EXPECT_EQ(applied.depthTestEnable, 0);
    EXPECT_EQ(applied.stencilEnable, 0);
    EXPECT_EQ(applied.blendEnable, 0);
    EXPECT_EQ(std::memcmp(&before, GetRenderState(), sizeof(RenderState)), 0);
    EXPECT_EQ(std::memcmp(matrices, GetMatrices(), sizeof(matrices)), 0);
    EXPECT_EQ(GetDrawDepth(), 0.0f);
    FlushBatch(true);
}

// A clear of the whole target before anything is drawn begins the pass with clear load operations:
// nothing is pending, the state is as it was, and the attachments hold what the quad would write.
TEST_F(PassesTest, ClearOfAWholeUntouchedTargetBecomesThePassLoadOperations) {
    SetStencilRef(3);
    SetZFunc(4);  // less or equal
    RenderState before = *GetRenderState();
    ClearTargets(0x80402010, 0.5f, 7, 7);
    EXPECT_TRUE(IsRenderPassOpen());
    EXPECT_EQ(GetPendingBatch()->vertexCount, 0u);
    EXPECT_EQ(GetRenderState()->vertexFormat, GetDefaultVertexFormat());
    before.vertexFormat = GetRenderState()->vertexFormat;
    std::memcpy(before.changed, GetRenderState()->changed, sizeof(before.changed));
    EXPECT_EQ(std::memcmp(&before, GetRenderState(), sizeof(RenderState)), 0);

    // Depth 0.5 and stencil 7 were written: of two quads tested against them only the nearer one
    // whose reference matches lands.
    Matrix4 identity;
    Matrix_Identity(identity);
    SetMatrices(identity.m, identity.m, identity.m);
    SetZTestEnable(1);
    SetStencilEnable(1);
    SetStencilFunc(3);  // equal
    struct Case {
        float z;
        int32_t ref;
        float x0;
    };
    const Case cases[] = {{0.75f, 7, 0}, {0.25f, 6, 16}, {0.25f, 7, 32}};
    for (const Case& c : cases) {
        SetStencilRef(c.ref);
        SetDrawDepth(c.z);
        DrawTexturedQuad(white, -1 + c.x0 / 32, -1, -1 + (c.x0 + 16) / 32, 1, 0, 0, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF,
                         0xFFFFFFFF, 0xFFFFFFFF);
    }
    FlushBatch(true);
    EXPECT_EQ(GetRenderStats().draws, 3u);  // the clear drew nothing
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
    auto at = [&](int x) {
        const uint8_t* p = pixels.data() + 4 * (8 * kWidth + x);
        return std::vector<uint8_t>(p, p + 4);
    };
    const std::vector<uint8_t> cleared{0x10, 0x20, 0x40, 0x80}, drawn{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(at(8), cleared);
    EXPECT_EQ(at(24), cleared);
    EXPECT_EQ(at(40), drawn);
    EXPECT_EQ(at(56), cleared);
}

TEST_F(PassesTest, ScissorOpensAPassAndDrawsWhatIsPendingFirst) {
    AllocVertices(kPrimTriangleList, white, 6);  // the first application opens a pass of its own
    FlushBatch(true);
    ResetRenderStats();
    ASSERT_FALSE(IsRenderPassOpen());
    SetScissor(-4, 2, 30, 20);
    EXPECT_TRUE(IsRenderPassOpen());
    EXPECT_EQ(GetRenderStats().passes, 1u);
    EXPECT_EQ(GetViewport()->scissor[0], -4.0f);
    EXPECT_EQ(GetViewport()->scissor[3], 20.0f);
    AllocVertices(kPrimTriangleList, white, 6);
    // The pending vertices are drawn under the rectangle they were made under, then a pass of the
    // chosen targets takes the new one.
    SetScissor(0, 0, 8, 8);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 0u);
    EXPECT_EQ(GetRenderStats().draws, 1u);
    EXPECT_EQ(GetRenderStats().passes, 2u);
    FlushBatch(true);
    EXPECT_EQ(GetRenderStats().draws, 1u);
}

TEST_F(PassesTest, DisabledRenderingLeavesEntryPointsInert) {
    AllocVertices(kPrimTriangleList, white, 6);
    SetRenderingDisabled(true);
    uint32_t pixel = 0x12345678;
    ReadTexturePixels(kWindowTargetId, &pixel, 0, 0, 1, 1);
    EXPECT_EQ(pixel, 0x12345678u);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 6u);  // not flushed
    EXPECT_EQ(UploadTextureRegion(white, &pixel, 0, 0, 1, 1), 0);
    RequestRenderTarget(900, 8, 8, 8, 8, 1, kTextureFormatRGBA8);
    EXPECT_EQ(FindRenderTarget(900), nullptr);
    CreateTexture(901, &pixel, 1, 1);
    EXPECT_EQ(FindGpuTexture(901), nullptr);
    FreeTexture(white);
    EXPECT_NE(FindGpuTexture(white), nullptr);
    SetRenderingDisabled(false);

    ReadTexturePixels(kWindowTargetId, &pixel, 0, 0, 1, 1);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 0u);  // flushed and submitted first
    EXPECT_EQ(GetRenderStats().submissions, 1u);
}

}  // namespace
}  // namespace twtest

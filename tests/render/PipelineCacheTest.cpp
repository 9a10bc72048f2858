/*
 * Checks how integer state codes become WebGPU enum values, and how bind group layouts and render
 * pipelines are cached by the state that made them. The translation checks are plain calls on
 * tables of codes. The others go through the draw fixture: a surface is made, a layout is fetched
 * for the program and its stages, and a pipeline is fetched for the draw state and that layout.
 * Cache hits are proved by pointer equality and entry counts, colour target formats by drawing a
 * quad and reading back its bytes.
 */
#include <gtest/gtest.h>

#include "DrawFixture.h"
#include "render/PipelineCache.h"

namespace tw {
namespace {

TEST(StateTranslation, CodesAndTheirFallbacks) {
    struct Topology {
        int32_t code;
        WGPUPrimitiveTopology topology;
        // WebGPU wants a strip index format for indexed strip draws and Undefined for list
        // topologies, so only codes 3 and 5 carry Uint16.
        WGPUIndexFormat strip;
    } topologies[] = {{1, WGPUPrimitiveTopology_PointList, WGPUIndexFormat_Undefined},
                      {2, WGPUPrimitiveTopology_LineList, WGPUIndexFormat_Undefined},
                      {3, WGPUPrimitiveTopology_LineStrip, WGPUIndexFormat_Uint16},
                      {4, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined},
                      {5, WGPUPrimitiveTopology_TriangleStrip, WGPUIndexFormat_Uint16},
                      {6, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined},
                      {-7, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined}};
    for (const Topology& t : topologies) {
        WGPUPrimitiveState p = ToPrimitiveState(t.code, 2);
        EXPECT_EQ(p.topology, t.topology) << t.code;
        EXPECT_EQ(p.stripIndexFormat, t.strip) << t.code;
        // The cull argument of 2 never turns culling on; the loop below shows that it only picks
        // the winding.
        EXPECT_EQ(p.cullMode, WGPUCullMode_None);
    }
    // Only 1 gives clockwise. The out-of-range 99 lands on counter-clockwise, as 0 and 2 do.
    struct Face {
        int32_t cull;
        WGPUFrontFace face;
    } faces[] = {{0, WGPUFrontFace_CCW}, {1, WGPUFrontFace_CW}, {2, WGPUFrontFace_CCW}, {99, WGPUFrontFace_CCW}};
    for (const Face& f : faces) EXPECT_EQ(ToPrimitiveState(4, f.cull).frontFace, f.face) << f.cull;

    // Holding the expected value as a plain integer lets one struct serve every enum type below.
    struct Pair {
        int32_t code;
        int32_t value;
    };
    for (Pair p : {Pair{0, WGPUBlendOperation_Add}, Pair{2, WGPUBlendOperation_ReverseSubtract},
                   Pair{4, WGPUBlendOperation_Max}, Pair{5, WGPUBlendOperation_Add}, Pair{-1, WGPUBlendOperation_Add}})
        EXPECT_EQ(ToBlendOperation(p.code), p.value) << p.code;
    // 13 is one past the last factor listed and -1 is below the first; both fall back to Zero.
    for (Pair p : {Pair{0, WGPUBlendFactor_Zero}, Pair{4, WGPUBlendFactor_SrcAlpha},
                   Pair{5, WGPUBlendFactor_OneMinusSrcAlpha}, Pair{10, WGPUBlendFactor_SrcAlphaSaturated},
                   Pair{12, WGPUBlendFactor_OneMinusConstant}, Pair{13, WGPUBlendFactor_Zero},
                   Pair{-1, WGPUBlendFactor_Zero}})
        EXPECT_EQ(ToBlendFactor(p.code), p.value) << p.code;
    // 4 and 7 both clamp when counting up, 5 and 8 both clamp when counting down, so no code here
    // yields a wrapping operation. Unknown codes keep the stencil value.
    for (Pair p : {Pair{1, WGPUStencilOperation_Keep}, Pair{2, WGPUStencilOperation_Zero},
                   Pair{3, WGPUStencilOperation_Replace}, Pair{4, WGPUStencilOperation_IncrementClamp},
                   Pair{7, WGPUStencilOperation_IncrementClamp}, Pair{5, WGPUStencilOperation_DecrementClamp},
                   Pair{8, WGPUStencilOperation_DecrementClamp}, Pair{6, WGPUStencilOperation_Invert},
                   Pair{0, WGPUStencilOperation_Keep}, Pair{42, WGPUStencilOperation_Keep}})
        EXPECT_EQ(ToStencilOperation(p.code), p.value) << p.code;
    // The fallback is Always, so an unknown code lets every fragment through instead of hiding the
    // draw.
    for (Pair p : {Pair{1, WGPUCompareFunction_Never}, Pair{4, WGPUCompareFunction_LessEqual},
                   Pair{7, WGPUCompareFunction_GreaterEqual}, Pair{8, WGPUCompareFunction_Always},
                   Pair{0, WGPUCompareFunction_Always}, Pair{1000, WGPUCompareFunction_Always}})
        EXPECT_EQ(ToCompareFunction(p.code), p.value) << p.code;
    for (Pair p : {Pair{1, WGPUVertexFormat_Float32}, Pair{2, WGPUVertexFormat_Float32x2},
                   Pair{3, WGPUVertexFormat_Float32x3}, Pair{4, WGPUVertexFormat_Float32x4},
                   Pair{5, WGPUVertexFormat_Unorm8x4}, Pair{6, WGPUVertexFormat_Uint8x4}})
        EXPECT_EQ(ToVertexFormat(p.code), p.value) << p.code;
    EXPECT_EQ(ToFilterMode(0), WGPUFilterMode_Nearest);
    EXPECT_EQ(ToFilterMode(-3), WGPUFilterMode_Linear);
    EXPECT_EQ(ToAddressMode(0), WGPUAddressMode_Repeat);
    EXPECT_EQ(ToAddressMode(2), WGPUAddressMode_ClampToEdge);
}

class PipelineCache : public twtest::DrawTest {};

TEST_F(PipelineCache, OnePipelinePerDistinctState) {
    int32_t target = MakeSurface(8, 8, kTextureFormatRGBA8);
    SetPassTarget(0, target, target);
    BindGroupLayoutEntry* layout = GetOrCreateBindGroupLayout(program, stages);
    RenderPipelineEntry* first = GetOrCreateRenderPipeline(state, layout);
    EXPECT_EQ(GetOrCreateRenderPipeline(state, layout), first);
    // A texture of the same kind in the slot keeps layout and pipeline.
    const uint8_t px[4] = {1, 2, 3, 4};
    CreateTextureFromData(300, 1, 1, px, 4, kTextureFormatRGBA8);
    SetSamplerTextureByName(program, "tw_BaseTexture", 300);
    EXPECT_EQ(GetOrCreateBindGroupLayout(program, stages), layout);
    EXPECT_EQ(GetOrCreateRenderPipeline(state, layout), first);
    // An exact count holds only if the cache is empty when the test starts.
    EXPECT_EQ(RenderPipelineCacheCount(), 1);
    // The alpha reference is part of the key although the pipeline does not use it.
    state.alphaRef = 128;
    // The layout passed is still the first one, so the new entry can come only from the changed
    // alpha reference.
    RenderPipelineEntry* second = GetOrCreateRenderPipeline(state, layout);
    EXPECT_NE(second, first);
    EXPECT_EQ(RenderPipelineCacheCount(), 2);
    // A linear stage 0 makes its sampler a filtering one: another layout.
    stages[0].magFilter = 1;
    EXPECT_NE(GetOrCreateBindGroupLayout(program, stages), layout);
    EXPECT_EQ(BindGroupLayoutCacheCount(), 2);
}

TEST_F(PipelineCache, SurfaceFormatsGiveTheirColourTargets) {
    // An r16float surface is drawn through an R16Float colour target: full red reads back as 1.0.
    int32_t target = MakeSurface(4, 4, kTextureFormatR16Float);
    ASSERT_EQ(wgpuTextureGetFormat(FindGpuTexture(target)->texture), WGPUTextureFormat_R16Float);
    Draw(target, twtest::Quad(-1, -1, 1, 1, 0xFFFFFFFFu));
    std::vector<uint8_t> half = Read(target, 0, 0, 4, 4, 2);
    // Each pixel is two bytes, low byte first: 0x00 and 0x3C join to 0x3C00, the half float with
    // sign 0, biased exponent 15 and mantissa 0, which is 1.0.
    for (size_t i = 0; i < half.size(); i += 2) ASSERT_EQ(half[i] | half[i + 1] << 8, 0x3C00) << i;
    // A bare target without a texture-table record draws through its own texture's format.
    CreateRenderTarget(500, 4, 4, 4, 4, 1, kTextureFormatR8);
    // Red is the lowest byte of the packed colour, so 0x80 is what the single channel must hold in
    // all 16 pixels.
    Draw(500, twtest::Quad(-1, -1, 1, 1, 0xFFFFFF80u));
    EXPECT_EQ(Read(500, 0, 0, 4, 4, 1), std::vector<uint8_t>(16, 0x80));
}

TEST_F(PipelineCache, VertexInputsMissingFromTheFormatReadOffsetZero) {
    // The default format has no normal; lighting stays off, so the quad draws plainly.
    int32_t target = MakeSurface(4, 4, kTextureFormatRGBA8);
    Draw(target, twtest::Quad(-1, -1, 1, 1, 0xFF0000FFu));
    EXPECT_EQ(twtest::Pixel(Read(target, 0, 0, 4, 4), 4, 2, 2), (std::vector<uint8_t>{255, 0, 0, 255}));
}

}  // namespace
}  // namespace tw

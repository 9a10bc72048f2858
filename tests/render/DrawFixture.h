// Draws through the render core's caches and the default program: a pipeline and layout from the
// caches, a bind group made here, one pass into a surface target, then a read-back.
#pragma once

#include <cstring>
#include <vector>

#include "GpuFixture.h"
#include "render/VertexFormat.h"
#include "render/DefaultProgram.h"
#include "render/RenderState.h"

namespace twtest {

// A vertex of the default format.
struct Vertex {
    // The fields follow the default vertex format's layout of 24 bytes, since the array is
    // uploaded as raw bytes.
    float x, y, z, u, v;
    uint32_t colour;  // red in the low byte
};

// Two triangles that share the diagonal from (x0, y0) to (x1, y1). Texture coordinates grow with x
// and y, so v = 0 lies on the y0 edge.
inline std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0) {
    return {{x0, y0, z, 0, 0, colour}, {x1, y0, z, 1, 0, colour}, {x1, y1, z, 1, 1, colour},
            {x1, y1, z, 1, 1, colour}, {x0, y1, z, 0, 1, colour}, {x0, y0, z, 0, 0, colour}};
}

class DrawTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        tw::CreateRenderDefaults();
        program = tw::GetDefaultShader();
        // The program object keeps its uniform bytes, so values from an earlier draw are wiped
        // before a test sets its own.
        std::memset(program->uniformData, 0, size_t(program->uniformSize));
        // Five 4 × 4 matrices in one array: the step of 5 walks the diagonal of each. Left at
        // zero, the matrices would collapse every vertex into one point.
        float identity[80] = {};
        for (int m = 0; m < 5; ++m)
            for (int i = 0; i < 4; ++i) identity[m * 16 + i * 5] = 1.0f;
        tw::SetUniformByName(program, tw::kGlobalBlockName, "tw_Matrices", identity, sizeof identity, 0);
        state = tw::RenderState{};
        state.shader = program;
        state.vertexFormat = tw::GetDefaultVertexFormat();
        // Alpha testing and blending start off so that a read-back shows the shader's colour
        // unchanged.
        state.alphaTestEnable = 0;
        state.blendEnable = 0;
        for (int i = 0; i < tw::kSamplerStageCount; ++i) {
            stages[i] = tw::SamplerStage{};
            stages[i].stageIndex = i;
            stages[i].magFilter = stages[i].minFilter = 0;
        }
        white = tw::CreateWhiteTexture();
        tw::UploadTextureImage(white, false);
    }

    void TearDown() override {
        // The slots are global and would otherwise still name this test's textures when the next
        // test starts.
        for (int s = 0; s < tw::kSamplerSlotCount; ++s) tw::GetSamplerSlots()[s].texture = -1;
        GpuTest::TearDown();
    }

    void Float(const char* member, float v) { tw::SetUniformByName(program, tw::kGlobalBlockName, member, &v, 4, 0); }
    void Floats(const char* member, std::vector<float> v) {
        tw::SetUniformByName(program, tw::kGlobalBlockName, member, v.data(), v.size() * 4, 0);
    }

    // One pass into the target (cleared to transparent black first when asked).
    // With `buffer` the vertices come from it instead.
    void Draw(int32_t target, const void* vertices, uint64_t bytes, uint32_t count, int32_t texture = -1,
              bool clear = true, WGPUBuffer buffer = nullptr) {
        // The pipeline lookup below is given only the state and the layout, so the pass target is
        // set before it.
        tw::SetPassTarget(0, target, target);
        if (texture < 0) texture = white;
        tw::SetSamplerTextureByName(program, "tw_BaseTexture", texture);
        // The return value is not needed: the bind group takes the sampler from slot 0.
        tw::GetOrCreateSampler(stages[0]);
        tw::BindGroupLayoutEntry* layout = tw::GetOrCreateBindGroupLayout(program, stages);
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_NE(layout, nullptr);
        tw::RenderPipelineEntry* pipeline = tw::GetOrCreateRenderPipeline(state, layout);
        ASSERT_NE(pipeline, nullptr);
        // A new buffer for each draw holds the uniform values of this moment, so later changes do
        // not reach a draw already recorded.
        WGPUBuffer uniforms =
            tw::CreateGpuBufferWithData(program->uniformData, program->uniformSize, WGPUBufferUsage_Uniform);
        WGPUBindGroupEntry e[4] = {};
        e[0].binding = 0;
        e[0].sampler = tw::GetSamplerSlots()[0].sampler;
        e[1].binding = 1;
        e[1].textureView = tw::FindGpuTexture(texture)->samplingView;
        e[2].binding = 2;
        e[2].buffer = uniforms;
        e[2].size = 736;
        e[3].binding = 3;
        e[3].buffer = uniforms;
        // Both uniform blocks share one buffer: the vertex block takes the first 736 bytes and the
        // fragment block starts at 768, a multiple of the 256 bytes that WebGPU requires by
        // default for such offsets.
        e[3].offset = 768;
        e[3].size = 64;
        WGPUBindGroupDescriptor gd{nullptr, "test group", layout->layout, 4, e};
        WGPUBindGroup group = wgpuDeviceCreateBindGroup(device, &gd);
        WGPUBuffer vb = buffer ? buffer : tw::CreateGpuBufferWithData(vertices, bytes, WGPUBufferUsage_Vertex);
        const tw::RenderTarget* t = tw::FindRenderTarget(target);
        WGPURenderPassColorAttachment colour{};
        colour.view = t->colourView;
        // WebGPU demands this value for a view that is not 3D; a zero from the initializer would
        // be rejected.
        colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colour.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
        colour.storeOp = WGPUStoreOp_Store;
        colour.clearValue = {0, 0, 0, 0};
        WGPURenderPassDepthStencilAttachment ds{};
        ds.view = t->depthView;
        // Depth and stencil are loaded or cleared together with the colour, so a draw without
        // clearing also meets the depth left by the one before.
        ds.depthLoadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
        ds.depthStoreOp = WGPUStoreOp_Store;
        ds.depthClearValue = 1.0f;
        ds.stencilLoadOp = ds.depthLoadOp;
        ds.stencilStoreOp = WGPUStoreOp_Store;
        WGPURenderPassDescriptor pd{};
        pd.colorAttachmentCount = 1;
        pd.colorAttachments = &colour;
        pd.depthStencilAttachment = &ds;
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &pd);
        wgpuRenderPassEncoderSetPipeline(pass, pipeline->pipeline);
        wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vb, 0, bytes);
        wgpuRenderPassEncoderDraw(pass, count, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass);
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &cb);
        // Releasing right after the submit is allowed, because WebGPU keeps what submitted work
        // uses alive until it has finished.
        wgpuCommandBufferRelease(cb);
        wgpuRenderPassEncoderRelease(pass);
        wgpuCommandEncoderRelease(encoder);
        wgpuBindGroupRelease(group);
        // A buffer passed in still belongs to the caller; only the one made here is released.
        if (!buffer) wgpuBufferRelease(vb);
        wgpuBufferRelease(uniforms);
    }

    void Draw(int32_t target, const std::vector<Vertex>& v, int32_t texture = -1, bool clear = true) {
        Draw(target, v.data(), v.size() * sizeof(Vertex), uint32_t(v.size()), texture, clear);
    }

    tw::ShaderProgram* program = nullptr;
    tw::RenderState state;
    tw::SamplerStage stages[tw::kSamplerStageCount];
    int32_t white = -1;
};

// Pixel (x, y) of an RGBA8 read-back of width w.
inline std::vector<uint8_t> Pixel(const std::vector<uint8_t>& image, int32_t w, int32_t x, int32_t y) {
    // Rows follow each other without padding, four bytes a pixel: with w = 2, pixel (1, 1) starts
    // at (1 × 2 + 1) × 4 = 12.
    size_t at = size_t(y * w + x) * 4;
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

}  // namespace twtest

// Dynamic offsets of uniform buffers: each setBindGroup picks the block its draws read, and the
// offsets are checked against the group's dynamic bindings.
#include <gtest/gtest.h>

#include <vector>

#include "Harness.h"

namespace {

using namespace twtest;

// A colour read from a uniform block at group 0, binding 2.
const char* const kUniformColourWgsl = R"(
@group(0) @binding(2) var<uniform> colour: vec4f;
@vertex fn vs(@location(0) p: vec4f) -> @builtin(position) vec4f { return p; }
@fragment fn fs() -> @location(0) vec4f { return colour; }
)";

// Holds one bind group whose uniform buffer has two colour blocks, and the pipeline that draws
// with the colour. The Gpu is the first member and so is destroyed last, after the destructor's
// body has released the handles made from its device.
struct DynamicScene {
    Gpu gpu;
    WGPUBindGroupLayout layout = nullptr;
    WGPUPipelineLayout pipelineLayout = nullptr;
    WGPUBuffer blocks = nullptr;
    WGPUBindGroup group = nullptr;
    WGPURenderPipeline pipeline = nullptr;

    DynamicScene() {
        WGPUBindGroupLayoutEntry entry{};
        // The same binding number as in the shader and in the group's entry below. The three have
        // to agree.
        entry.binding = 2;
        entry.visibility = WGPUShaderStage_Fragment;
        entry.buffer.type = WGPUBufferBindingType_Uniform;
        // Makes every setBindGroup with this layout supply exactly one offset for the binding,
        // which is the count the refusal cases get wrong.
        entry.buffer.hasDynamicOffset = true;
        WGPUBindGroupLayoutDescriptor ld{nullptr, "dynamic", 1, &entry};
        layout = wgpuDeviceCreateBindGroupLayout(gpu.device, &ld);
        WGPUPipelineLayoutDescriptor pl{nullptr, "dynamic", 1, &layout};
        pipelineLayout = wgpuDeviceCreatePipelineLayout(gpu.device, &pl);
        // Red at 0, green at 256.
        std::vector<float> data(128, 0.0f);
        data[0] = data[3] = 1.0f;
        // Float 64 is byte 256, the smallest step a dynamic uniform offset may take by default.
        // Floats 65 and 67 are the green and alpha of the second block.
        data[64 + 1] = data[64 + 3] = 1.0f;
        blocks = gpu.buffer(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 512, data.data());
        WGPUBindGroupEntry e{};
        e.binding = 2;
        e.buffer = blocks;
        // The group sees 16 bytes, one vec4f, and the dynamic offset slides that window along the
        // buffer. Binding all 512 bytes would make the offset 256 run past the end.
        e.size = 16;
        WGPUBindGroupDescriptor gd{nullptr, "dynamic", layout, 1, &e};
        group = wgpuDeviceCreateBindGroup(gpu.device, &gd);
        WGPUShaderModule m = gpu.module(kUniformColourWgsl);
        WGPUVertexAttribute position{WGPUVertexFormat_Float32x4, 0, 0};
        // The stride is the harness's whole Vertex, though the shader reads just the four position
        // floats at its start.
        WGPUVertexBufferLayout vb{sizeof(Vertex), WGPUVertexStepMode_Vertex, 1, &position};
        WGPUColorTargetState target{nullptr, WGPUTextureFormat_RGBA8Unorm, nullptr, WGPUColorWriteMask_All};
        WGPUFragmentState fragment{nullptr, m, "fs", 0, nullptr, 1, &target};
        WGPURenderPipelineDescriptor d{};
        d.layout = pipelineLayout;
        d.vertex = {nullptr, m, "vs", 0, nullptr, 1, &vb};
        d.primitive = {nullptr, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined, WGPUFrontFace_CCW,
                       WGPUCullMode_None};
        d.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
        d.fragment = &fragment;
        pipeline = wgpuDeviceCreateRenderPipeline(gpu.device, &d);
        // Hands the pipeline to the Gpu's list of owned pipelines, which is why the destructor
        // below does not release it.
        gpu.ownedPipelines.push_back(pipeline);
    }
    ~DynamicScene() {
        wgpuBindGroupRelease(group);
        wgpuBufferRelease(blocks);
        wgpuPipelineLayoutRelease(pipelineLayout);
        wgpuBindGroupLayoutRelease(layout);
    }
    // A draw of `vertices` with the group at `offsets`.
    Gpu::Draw draw(std::vector<Vertex> vertices, std::vector<uint32_t> offsets) {
        Gpu::Draw d{pipeline, nullptr, std::move(vertices), {}, nullptr};  // the harness's group first, then ours
        // The offsets are captured by value because the hook runs after this function has
        // returned. The scene is captured by pointer, so it must outlive the draws made from it.
        d.before = [this, offsets](WGPURenderPassEncoder rp) {
            wgpuRenderPassEncoderSetBindGroup(rp, 0, group, offsets.size(), offsets.data());
        };
        return d;
    }
};

TEST(WebGpuDynamicOffsets, EachSetBindGroupPicksItsBlock) {
    DynamicScene scene;
    ASSERT_TRUE(scene.gpu.errors.empty()) << scene.gpu.errors.front();
    WGPUTexture target = scene.gpu.texture(4, 2, WGPUTextureFormat_RGBA8Unorm);
    const WGPUColor clear{0, 0, 0, 1};
    // The first quad covers the left half at offset 0 and the second the right half at offset 256,
    // both in one pass. If the second offset were ignored, or applied to both draws, one half
    // would have the wrong colour.
    scene.gpu.pass(target, {scene.draw(quad(-1, -1, 0, 1), {0}), scene.draw(quad(0, -1, 1, 1), {256})}, &clear);
    const std::vector<uint8_t> got = scene.gpu.read(target);
    // The target is 4 pixels wide, so p % 4 is the column, and columns 0 and 1 are red. Pixel 5 is
    // column 1 of the second row and takes bytes 20 to 23.
    for (uint32_t p = 0; p < 8; ++p) {
        const std::vector<uint8_t> want = p % 4 < 2 ? std::vector<uint8_t>{255, 0, 0, 255}
                                                    : std::vector<uint8_t>{0, 255, 0, 255};
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + 4 * p, got.begin() + 4 * p + 4), want) << "pixel " << p;
    }
    EXPECT_TRUE(scene.gpu.errors.empty()) << scene.gpu.errors.front();
}

TEST(WebGpuDynamicOffsets, OffsetsAreCheckedAgainstTheGroup) {
    struct Case {
        std::vector<uint32_t> offsets;
        const char* message;
    };
    // The binding has one dynamic offset, so none and two are both wrong counts. 128 has the right
    // count but the wrong alignment. 512 is aligned, but its 16-byte window would end at 528 in a
    // buffer of 512.
    const Case cases[] = {
        {{}, "0 dynamic offsets given"},
        {{0, 0}, "2 dynamic offsets given"},
        {{128}, "not a multiple of 256"},
        {{512}, "runs past"},
    };
    for (const Case& c : cases) {
        // A new scene for each case, so that the first error in the list belongs to this case and
        // not to an earlier one.
        DynamicScene scene;
        WGPUTexture target = scene.gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
        scene.gpu.pass(target, {scene.draw(quad(-1, -1, 1, 1), c.offsets)});
        // Has to stop the test on failure, since the next line reads the first error.
        ASSERT_FALSE(scene.gpu.errors.empty()) << c.message;
        EXPECT_NE(scene.gpu.errors[0].find(c.message), std::string::npos) << scene.gpu.errors[0];
    }
}

}  // namespace

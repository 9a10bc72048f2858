// A texture that command buffers go on sampling unchanged, texel for pixel under the premultiplied
// blend, is drawn from its runs of one texel: the same bytes as reading every texel, and what
// writes the texture is drawn from then on.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Harness.h"

namespace {

using namespace twtest;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kW = 200, kH = 40;              // the texture
constexpr uint32_t kTargetW = 256, kTargetH = 64;  // the target: four tiles across

void put(Bytes& texels, uint32_t x, uint32_t y, uint32_t rgba) {
    uint8_t* p = &texels[(size_t(y) * kW + x) * 4];
    p[0] = uint8_t(rgba >> 24), p[1] = uint8_t(rgba >> 16), p[2] = uint8_t(rgba >> 8), p[3] = uint8_t(rgba);
}

// Premultiplied texels as a view's layer holds them: rows of one translucent colour with runs of
// clear and of opaque texels, stripes too short to be runs, and patches of varied texels (some
// with colour above their alpha).
Bytes layerTexels(uint32_t background) {
    Bytes texels(size_t(kW) * kH * 4);
    std::mt19937 random(11);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            uint32_t t = background;
            if (y >= 4 && y < 9 && x >= 50 && x < 90) t = random();                   // a line of text
            if (y >= 12 && y < 16) t = x < 100 ? 0u : 0x203040FFu;                    // clear, then opaque
            if (y >= 20 && y < 24) t = (x / 20) % 2 ? 0x10203040u : background;       // short stripes
            if (y == 30) t = random();                                                // a row of no runs
            if (y >= 33 && x >= 190) t = 0x08080810u;                                 // a run at the row's end
            put(texels, x, y, t);
        }
    return texels;
}

Bytes targetTexels() {
    Bytes texels(size_t(kTargetW) * kTargetH * 4);
    std::mt19937 random(3);
    for (uint8_t& b : texels) b = uint8_t(random());
    return texels;
}

// A quad drawing texels [u0, u0 + w) x [v0, v0 + h) of the texture one for one at pixel (x, y).
std::vector<Vertex> placed(float x, float y, float u0, float v0, float w, float h) {
    auto cx = [](float px) { return px / (kTargetW / 2.0f) - 1.0f; };
    auto cy = [](float py) { return 1.0f - py / (kTargetH / 2.0f); };
    return quad(cx(x), cy(y + h), cx(x + w), cy(y), 0xFFFFFFFFu, u0 / kW, v0 / kH, (u0 + w) / kW, (v0 + h) / kH);
}

enum class Write { kNone, kQueue, kBufferCopy, kTextureCopy, kRenderPass };

struct Drawn {
    Bytes target;
    uint64_t runPixels;  // drawn from runs, over every frame
};

// Six frames, each the target's texels and the texture drawn over them whole (from a column that
// is not a tile's first) and in parts (from inside a run; from a run to inside the texels between
// two runs); after the fourth, `write` changes the texture.
Drawn drawFrames(bool runs, WGPUTextureFormat format, Write write) {
    twgpuUseTexelRuns(runs);
    const uint64_t before = twgpuGetTexelRunPixels();
    Gpu gpu;
    WGPUTexture layer = gpu.texture(kW, kH, WGPUTextureFormat_RGBA8Unorm);
    gpu.upload(layer, layerTexels(0x302010F0u));
    WGPUTexture target = gpu.texture(kTargetW, kTargetH, format);
    WGPUSampler sampler = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_ClampToEdge);
    WGPUBindGroup group = gpu.bindGroup(layer, sampler);
    PipelineOptions o;
    o.program = kTexturedProgram;
    o.format = format;
    o.blend = true;
    const WGPUBlendComponent premultiplied{WGPUBlendOperation_Add, WGPUBlendFactor_One,
                                           WGPUBlendFactor_OneMinusSrcAlpha};
    o.blendState = {premultiplied, premultiplied};
    WGPURenderPipeline pipeline = gpu.pipeline(o);
    const Bytes background = targetTexels();
    for (int frame = 0; frame < 6; ++frame) {
        if (frame == 4) {
            const Bytes changed = layerTexels(0x40302080u);
            if (write == Write::kQueue) {
                gpu.upload(layer, changed);
            } else if (write == Write::kBufferCopy || write == Write::kTextureCopy) {
                constexpr uint32_t kPitch = 1024;  // rows of a buffer copy start 256 bytes apart
                Bytes pitched(size_t(kPitch) * kH);
                for (uint32_t y = 0; y < kH; ++y)
                    std::memcpy(&pitched[size_t(y) * kPitch], &changed[size_t(y) * kW * 4], kW * 4);
                WGPUBuffer bytes = gpu.buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, pitched.size(),
                                              pitched.data());
                WGPUTexture other = gpu.texture(kW, kH, WGPUTextureFormat_RGBA8Unorm);
                gpu.upload(other, changed);
                WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
                WGPUImageCopyTexture to{nullptr, layer, 0, {0, 0, 0}, WGPUTextureAspect_All};
                const WGPUExtent3D size{kW, kH, 1};
                if (write == Write::kBufferCopy) {
                    WGPUImageCopyBuffer from{nullptr, {nullptr, 0, kPitch, kH}, bytes};
                    wgpuCommandEncoderCopyBufferToTexture(encoder, &from, &to, &size);
                } else {
                    WGPUImageCopyTexture from{nullptr, other, 0, {0, 0, 0}, WGPUTextureAspect_All};
                    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &size);
                }
                WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
                wgpuQueueSubmit(gpu.queue, 1, &commands);
                wgpuCommandBufferRelease(commands);
                wgpuCommandEncoderRelease(encoder);
                wgpuBufferRelease(bytes);
            } else if (write == Write::kRenderPass) {
                const WGPUColor teal{0.0, 0.25, 0.25, 0.5};
                gpu.pass(layer, {}, &teal);
            }
        }
        gpu.upload(target, background);
        gpu.pass(target, {{pipeline, group, placed(37, 5, 0, 0, kW, kH), {}, {}},
                          {pipeline, group, placed(70, 20, 60, 10, 120, 30), {}, {}},
                          {pipeline, group, placed(10, 40, 40, 0, 35, 24), {}, {}}});
    }
    Drawn drawn{gpu.read(target), twgpuGetTexelRunPixels() - before};
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuBindGroupRelease(group);
    wgpuSamplerRelease(sampler);
    twgpuUseTexelRuns(1);
    return drawn;
}

TEST(WebGpuTexelRuns, DrawTheBytesOfEveryTexelRead) {
    for (WGPUTextureFormat format : {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm}) {
        const Drawn read = drawFrames(false, format, Write::kNone);
        const Drawn fromRuns = drawFrames(true, format, Write::kNone);
        EXPECT_EQ(read.runPixels, 0u);
        if (twgpuUseWideKernels(1)) {
            EXPECT_GT(fromRuns.runPixels, 0u) << "the runs were never used";
        }
        EXPECT_EQ(fromRuns.target, read.target) << "format " << format;
    }
}

// Each way of writing a texture leaves its runs behind: the frames after it draw the new texels.
TEST(WebGpuTexelRuns, EveryWriteOfTheTextureIsDrawn) {
    const struct {
        Write write;
        const char* name;
    } writes[] = {{Write::kQueue, "queue write"},
                  {Write::kBufferCopy, "copy from a buffer"},
                  {Write::kTextureCopy, "copy from a texture"},
                  {Write::kRenderPass, "render pass"}};
    const Drawn unchanged = drawFrames(false, WGPUTextureFormat_BGRA8Unorm, Write::kNone);
    for (const auto& w : writes) {
        const Drawn read = drawFrames(false, WGPUTextureFormat_BGRA8Unorm, w.write);
        const Drawn fromRuns = drawFrames(true, WGPUTextureFormat_BGRA8Unorm, w.write);
        EXPECT_NE(read.target, unchanged.target) << w.name << " changed nothing drawn";
        EXPECT_EQ(fromRuns.target, read.target) << w.name;
    }
}

}  // namespace

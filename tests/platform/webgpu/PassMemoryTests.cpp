// A pass too long to hold at once is drawn in goes: its memory stays bounded whatever its vertex
// count, and the goes after the first load what the earlier ones drew (colour, depth and stencil).
#include <random>

#include "Harness.h"

using namespace twtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Small triangles at random places and depths over a 24x20 target, in random colours.
std::vector<Vertex> scatter(size_t triangles, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> pos(-1.0f, 0.95f), depth(0.05f, 0.95f);
    std::vector<Vertex> v;
    v.reserve(triangles * 3);
    for (size_t i = 0; i < triangles; ++i) {
        const float x = pos(random), y = pos(random), z = depth(random);
        const uint32_t rgba = uint32_t(random()) | 0xFFu;
        v.push_back(V(x, y, rgba, 0, 0, z));
        v.push_back(V(x + 0.2f, y, rgba, 0, 0, z));
        v.push_back(V(x, y + 0.25f, rgba, 0, 0, z));
    }
    return v;
}

}  // namespace

// 700,000 vertices make more chunks than a pass assembles at once, so the draw is drawn in goes.
// Drawn as one pass or as passes of 60,000 vertices that load, the colour and depth bytes agree:
// a go that cleared again, or lost the depth of the one before, would not.
TEST(WebGpuPassMemory, APassDrawnInGoesGivesTheBytesOfShortPassesThatLoad) {
    const std::vector<Vertex> all = scatter(700000 / 3, 5);
    auto render = [&](size_t perPass) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(24, 20, WGPUTextureFormat_RGBA8Unorm);
        WGPUTexture depth = gpu.texture(24, 20, WGPUTextureFormat_Depth24PlusStencil8,
                                        WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        PipelineOptions o;
        o.depthStencil = true;
        o.ds = depthState(WGPUCompareFunction_Less, true);
        WGPURenderPipeline p = gpu.pipeline(o);
        const WGPUColor clear{0.25, 0.5, 0.75, 1};
        for (size_t at = 0; at < all.size(); at += perPass) {
            const size_t n = std::min(perPass, all.size() - at);
            std::vector<Vertex> part(all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + n));
            gpu.pass(target, {{p, nullptr, part, {}, nullptr}}, at == 0 ? &clear : nullptr, depth, 1.0f, 0, at == 0);
        }
        EXPECT_TRUE(gpu.errors.empty());
        return std::make_pair(gpu.read(target), gpu.read(depth, 4, WGPUTextureAspect_DepthOnly));
    };
    const auto reference = render(60000);
    const auto oneDraw = render(all.size());
    EXPECT_TRUE(oneDraw.first == reference.first);
    EXPECT_TRUE(oneDraw.second == reference.second);
}

// A draw four times as long holds no more memory: its chunks are drawn as they are assembled, not
// kept to the end of the pass (which held about 200 bytes a vertex).
TEST(WebGpuPassMemory, ADrawOfAnyVertexCountHoldsBoundedMemory) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(16, 16, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    const WGPUColor clear{0, 0, 0, 1};
    auto peak = [&](size_t vertices) {
        twgpuGetPassMemoryPeak(1);
        gpu.pass(target, {{p, nullptr, scatter(vertices / 3, 9), {}, nullptr}}, &clear);
        return twgpuGetPassMemoryPeak(0);
    };
    const uint64_t shorter = peak(size_t(1) << 19), longer = peak(size_t(1) << 21);
    EXPECT_TRUE(gpu.errors.empty());
    EXPECT_GT(shorter, 0u);
    EXPECT_LE(longer, shorter + shorter / 4);
    EXPECT_LT(longer, (uint64_t(1) << 21) * 40);  // less than the placed vertices alone would take
}

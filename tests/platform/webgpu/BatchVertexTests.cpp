// Pipelines with a batch program shade their vertices through it, up to a batch's lanes at a
// time: the bytes are those of the same stages run one vertex and one pixel at a time.
#include <algorithm>
#include <random>

#include "Harness.h"
#include "Internal.h"

using namespace twtest;

namespace {

using Bytes = std::vector<uint8_t>;

struct Calls {
    uint32_t batches = 0, vertices = 0, widest = 0;
};

// The harness's vertex stage (position, texture coordinate, colour), over lanes.
bool batchVertex(const tw::gpu::VertexBatch& in, tw::gpu::VertexResults& out, void* user) {
    Calls& calls = *static_cast<Calls*>(user);
    ++calls.batches;
    calls.vertices += in.count;
    calls.widest = std::max(calls.widest, in.count);
    for (uint32_t l = 0; l < in.count; ++l) {
        for (int c = 0; c < 4; ++c) out.position[c][l] = in.attributes[0][c][l];
        out.varyings[0][l] = in.attributes[1][0][l];
        out.varyings[1][l] = in.attributes[1][1][l];
        for (int c = 0; c < 4; ++c) out.varyings[2 + c][l] = in.attributes[2][c][l];
    }
    return true;
}

// The harness's colour fragment stage, over quads.
bool batchFragment(const tw::gpu::FragmentBatch& in, tw::gpu::FragmentResults& out, void*) {
    out.kept = in.live;
    for (uint32_t l = 0; l < 4 * in.quads; ++l)
        for (int c = 0; c < 4; ++c) std::memcpy(&out.colours[0][c][l], &in.varyings[(2 + c) * tw::gpu::kLanes + l], 4);
    return true;
}

}  // namespace

// A list of 200 vertices (three batches and a part) and an indexed strip with restarts, drawn
// with the native stage and with the batch program: equal bytes, no batch wider than 64 lanes,
// and restart indices never shaded.
TEST(WebGpuBatchVertex, BatchesOfUpTo64VerticesDrawWhatTheVertexStageDraws) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> pos(-1.0f, 0.8f);
    std::vector<Vertex> list;
    while (list.size() < 198) {
        const float x = pos(random), y = pos(random);
        const uint32_t rgba = uint32_t(random()) | 0x80u;
        list.push_back(V(x, y, rgba));
        list.push_back(V(x + 0.3f, y + 0.1f, rgba));
        list.push_back(V(x + 0.1f, y + 0.35f, rgba));
    }
    list.push_back(V(0, 0));  // a partial triangle: assembly drops it
    list.push_back(V(1, 0));
    std::vector<Vertex> strip;
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i < 90; ++i) {
        strip.push_back(V(-1.0f + 0.02f * i, (i % 2) ? -0.2f : 0.3f, 0x20C040FFu + i * 0x01000000u));
        indices.push_back(i);
        if (i % 17 == 16) indices.push_back(0xFFFFu);
    }
    auto render = [&](bool batched, Calls* calls) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(40, 30, WGPUTextureFormat_RGBA8Unorm);
        WGPURenderPipeline list3 = gpu.pipeline(PipelineOptions{});
        PipelineOptions o;
        o.topology = WGPUPrimitiveTopology_TriangleStrip;
        WGPURenderPipeline stripped = gpu.pipeline(o);
        if (batched) {
            for (WGPURenderPipeline p : {list3, stripped}) {
                p->hasBatch = true;
                p->batch.vertex = batchVertex;
                p->batch.fragment = batchFragment;
                p->batch.varyingCount = 6;
                p->batch.user = calls;
            }
        }
        const WGPUColor clear{0, 0, 0, 1};
        gpu.pass(target, {{list3, nullptr, list, {}, nullptr}, {stripped, nullptr, strip, indices, nullptr}}, &clear);
        EXPECT_TRUE(gpu.errors.empty());
        return gpu.read(target);
    };
    Calls calls;
    const Bytes native = render(false, nullptr);
    EXPECT_TRUE(render(true, &calls) == native);
    EXPECT_EQ(calls.vertices, uint32_t(list.size() + strip.size()));
    EXPECT_LE(calls.widest, 64u);
    EXPECT_GE(calls.batches, 6u);  // 200 vertices take four batches, 90 two
}

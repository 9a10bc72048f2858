// Vertices are shaded and assembled in chunks on the workers and joined in order: a long draw gives
// the bytes of drawing its primitives one by one, with one thread or several.
#include <cmath>
#include <random>

#include "Harness.h"

using namespace twtest;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Vertex> turned(float cx, float cy, float half, float angle, uint32_t rgba) {
    auto at = [&](float dx, float dy, float u, float v) {
        float c = std::cos(angle), s = std::sin(angle);
        return V(cx + dx * c - dy * s, cy + dx * s + dy * c, rgba, u, v);
    };
    return {at(-half, half, 0, 0), at(half, half, 1, 0), at(-half, -half, 0, 1),
            at(half, half, 1, 0),  at(half, -half, 1, 1), at(-half, -half, 0, 1)};
}

}  // namespace

// Screen-aligned sprites (which pair into quads), turned sprites (which never pair) and lone
// triangles (which shift where pairs begin) in one draw of many chunks: chunks open with and
// without a triangle waiting from the chunk before, paired with it or not.
TEST(WebGpuParallelAssembly, LongSpriteDrawsGiveTheBytesOfTheirPrimitivesDrawnOneByOne) {
    auto render = [](uint32_t threads, bool oneDraw) {
        twgpuSetThreadCount(threads);
        Gpu gpu;
        WGPUTexture target = gpu.texture(120, 90, WGPUTextureFormat_RGBA8Unorm);
        WGPUTexture sprite = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
        std::mt19937 random(11);
        Bytes texels(4 * 4 * 4);
        for (uint8_t& t : texels) t = uint8_t(random() | 0x20u);
        gpu.upload(sprite, texels);
        WGPUSampler s = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_Repeat);
        WGPUBindGroup g = gpu.bindGroup(sprite, s);
        PipelineOptions o;
        o.program = kTexturedProgram;
        o.blend = true;
        o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                        {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
        WGPURenderPipeline p = gpu.pipeline(o);
        std::uniform_real_distribution<float> pos(-1.1f, 0.9f);
        std::vector<Vertex> all;
        std::vector<Gpu::Draw> separate;
        while (all.size() < 9000) {
            uint32_t kind = random() % 8;
            uint32_t rgba = uint32_t(random()) | 0x60u;
            float x = pos(random), y = pos(random);
            std::vector<Vertex> group;
            if (kind == 0)
                group = {V(x, y, rgba), V(x + 0.3f, y, rgba), V(x, y + 0.2f, rgba)};
            else if (kind == 1)
                group = turned(x, y, 0.1f, 0.3f, rgba);
            else
                group = quad(x, y, x + 0.12f, y + 0.17f, rgba, 0, 0, 2, 2);
            all.insert(all.end(), group.begin(), group.end());
            separate.push_back({p, g, group, {}, nullptr});
        }
        WGPUColor clear{0.2, 0.1, 0.3, 1};
        if (oneDraw)
            gpu.pass(target, {{p, g, all, {}, nullptr}}, &clear);
        else
            gpu.pass(target, separate, &clear);
        Bytes out = gpu.read(target);
        EXPECT_TRUE(gpu.errors.empty());
        wgpuBindGroupRelease(g);
        wgpuSamplerRelease(s);
        return out;
    };
    Bytes reference = render(1, false);
    EXPECT_TRUE(render(1, true) == reference);
    EXPECT_TRUE(render(4, true) == reference);
    twgpuSetThreadCount(0);
}

// A frame that switches texture every few sprites: small draws share chunks of vertex work, draws
// that bind a group met before draw with the state made for it, and a large texture drawn much
// smaller reads its texels with lines asked for ahead. The bytes are those of each draw in a pass
// of its own.
TEST(WebGpuParallelAssembly, SmallDrawsSwitchingTexturesGiveTheBytesOfEachDrawnAlone) {
    auto render = [](uint32_t threads, bool onePass) {
        twgpuSetThreadCount(threads);
        Gpu gpu;
        WGPUTexture target = gpu.texture(160, 120, WGPUTextureFormat_RGBA8Unorm);
        std::mt19937 random(56);
        auto filled = [&](uint32_t size) {
            WGPUTexture t = gpu.texture(size, size, WGPUTextureFormat_RGBA8Unorm);
            Bytes texels(size_t(size) * size * 4);
            for (uint8_t& b : texels) b = uint8_t(random() | 0x30u);
            gpu.upload(t, texels);
            return t;
        };
        WGPUTexture large = filled(512), small = filled(4), other = filled(8);
        WGPUSampler s = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_ClampToEdge);
        WGPUBindGroup groups[3] = {gpu.bindGroup(large, s), gpu.bindGroup(small, s), gpu.bindGroup(other, s)};
        PipelineOptions o;
        o.program = kTexturedProgram;
        o.blend = true;
        o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                        {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
        WGPURenderPipeline p = gpu.pipeline(o);
        std::uniform_real_distribution<float> pos(-1.1f, 0.9f);
        std::vector<Gpu::Draw> draws;
        for (int i = 0; i < 300; ++i) {
            // One sprite of the large texture, then a few of a small one; now and then a draw too
            // long for one chunk.
            const int sprites = i % 2 == 0 ? 1 : (i % 37 == 1 ? 80 : 1 + int(random() % 7));
            std::vector<Vertex> vertices;
            for (int k = 0; k < sprites; ++k) {
                const float x = pos(random), y = pos(random);
                const std::vector<Vertex> q = quad(x, y, x + 0.2f, y + 0.27f, uint32_t(random()) | 0x80u, 0, 0, 1, 1);
                vertices.insert(vertices.end(), q.begin(), q.end());
            }
            draws.push_back({p, groups[i % 2 == 0 ? 0 : 1 + int(random() % 2)], vertices, {}, nullptr});
        }
        WGPUColor clear{0.2, 0.1, 0.3, 1};
        if (onePass) {
            gpu.pass(target, draws, &clear);
        } else {
            for (size_t i = 0; i < draws.size(); ++i) gpu.pass(target, {draws[i]}, i == 0 ? &clear : nullptr);
        }
        Bytes out = gpu.read(target);
        EXPECT_TRUE(gpu.errors.empty());
        for (WGPUBindGroup g : groups) wgpuBindGroupRelease(g);
        wgpuSamplerRelease(s);
        return out;
    };
    const Bytes reference = render(1, false);
    EXPECT_TRUE(render(1, true) == reference);
    EXPECT_TRUE(render(4, true) == reference);
    twgpuSetThreadCount(0);
}

// Fans of flat one-texel sprites are merged into the polygons their slices tile as each chunk is
// assembled. Fans cut by chunk ends, both windings, and a fan whose first slice opens a chunk and
// pairs into a quad with the triangle the chunk before left waiting (so that slice is drawn in the
// quad, not in the fan) give the bytes of the same slices drawn without merging (solid triangles
// off), with one thread or several.
TEST(WebGpuParallelAssembly, FansMergedAsChunksAreAssembledGiveTheBytesOfTheirSlices) {
    constexpr float kTurn = 6.2831853f;
    std::mt19937 random(23);
    std::uniform_real_distribution<float> pos(-0.9f, 0.9f), size(0.05f, 0.4f);
    std::vector<Vertex> all;
    auto fan = [&](float cx, float cy, float r, int slices, bool reverse, uint32_t rgba) {
        auto rim = [&](int k) {
            const float a = kTurn * float(k % slices) / float(slices);
            return V(cx + r * std::cos(a), cy + r * std::sin(a), rgba, 0.5f, 0.5f);
        };
        for (int k = 0; k < slices; ++k) {
            all.push_back(V(cx, cy, rgba, 0.5f, 0.5f));
            all.push_back(rim(reverse ? k + 1 : k));
            all.push_back(rim(reverse ? k : k + 1));
        }
    };
    auto lone = [&] {
        const float x = pos(random), y = pos(random);
        const uint32_t rgba = uint32_t(random()) | 0x40u;
        all.insert(all.end(), {V(x, y, rgba, 0.5f, 0.5f), V(x + 0.3f, y, rgba, 0.5f, 0.5f),
                               V(x, y + 0.2f, rgba, 0.5f, 0.5f)});
    };
    auto anyFan = [&] {
        fan(pos(random), pos(random), size(random), 3 + int(random() % 38), random() % 2 == 0,
            uint32_t(random()) | 0x40u);
    };
    // The first chunk's 128 triangles end in the first half of a quad; the second half opens the
    // next chunk and is also the first slice of a fan about the quad's corner.
    constexpr size_t kChunkTriangles = 128;
    while (all.size() / 3 + 41 < kChunkTriangles - 1) anyFan();
    while (all.size() / 3 < kChunkTriangles - 1) lone();
    const float x0 = -0.3f, y0 = -0.2f, x1 = 0.1f, y1 = 0.25f;
    const uint32_t shared = 0xC0804020u;
    const std::vector<Vertex> halves = quad(x0, y0, x1, y1, shared, 0.5f, 0.5f, 0.5f, 0.5f);
    all.insert(all.end(), halves.begin(), halves.end());
    Vertex previous = halves[5];
    for (float angle : {-3.1415927f, 2.6f, 2.0f, 1.4f}) {
        const Vertex next = V(x1 + 0.35f * std::cos(angle), y1 + 0.35f * std::sin(angle), shared, 0.5f, 0.5f);
        all.insert(all.end(), {halves[3], previous, next});
        previous = next;
    }
    while (all.size() < 9000) random() % 4 == 0 ? lone() : anyFan();

    auto render = [&](uint32_t threads, bool solid) {
        twgpuSetThreadCount(threads);
        twgpuUseSolidTriangles(solid);
        Gpu gpu;
        WGPUTexture target = gpu.texture(120, 90, WGPUTextureFormat_RGBA8Unorm);
        WGPUTexture texel = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
        gpu.upload(texel, {200, 120, 40, 255});
        WGPUSampler s = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_ClampToEdge);
        WGPUBindGroup g = gpu.bindGroup(texel, s);
        PipelineOptions o;
        o.program = kTexturedProgram;
        o.blend = true;
        o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                        {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
        WGPURenderPipeline p = gpu.pipeline(o);
        WGPUColor clear{0.2, 0.1, 0.3, 1};
        gpu.pass(target, {{p, g, all, {}, nullptr}}, &clear);
        Bytes out = gpu.read(target);
        EXPECT_TRUE(gpu.errors.empty());
        wgpuBindGroupRelease(g);
        wgpuSamplerRelease(s);
        twgpuUseSolidTriangles(1);
        return out;
    };
    const Bytes reference = render(1, false);
    EXPECT_TRUE(render(1, true) == reference);
    EXPECT_TRUE(render(4, true) == reference);
    twgpuSetThreadCount(0);
}

// Fans of flat untextured slices are merged as their slices are set up, across the small draws one
// chunk holds: a fan cut between two draws, fans followed by lines, points or a lone triangle, fans
// reaching past the target, and fans whose rim colours vary (which do not merge). The frame gives
// the bytes of the same slices drawn without merging (solid triangles off), with one thread or
// several.
TEST(WebGpuParallelAssembly, FansMergedAcrossSmallDrawsGiveTheBytesOfTheirSlices) {
    constexpr float kTurn = 6.2831853f;
    enum Kind { kTriangles, kLines, kPoints };
    struct Piece {
        Kind kind;
        std::vector<Vertex> vertices;
    };
    std::mt19937 random(31);
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), size(0.05f, 0.4f);
    auto fan = [&](bool shaded) {
        const float cx = pos(random), cy = pos(random), r = size(random);
        const int slices = 3 + int(random() % 38);
        const bool reverse = random() % 2 == 0;
        const uint32_t rgba = uint32_t(random()) | 0x40u;
        auto rim = [&](int k) {
            const float a = kTurn * float(k % slices) / float(slices);
            const uint32_t shade = shaded ? uint32_t(k % slices) * 0x9E3779B1u & 0xFFFFFF00u : 0u;
            return V(cx + r * std::cos(a), cy + r * std::sin(a), rgba ^ shade);
        };
        std::vector<Vertex> v;
        for (int k = 0; k < slices; ++k) v.insert(v.end(), {V(cx, cy, rgba), rim(reverse ? k + 1 : k), rim(reverse ? k : k + 1)});
        return v;
    };
    auto scattered = [&](size_t count) {
        std::vector<Vertex> v;
        for (size_t i = 0; i < count; ++i) v.push_back(V(pos(random), pos(random), uint32_t(random()) | 0x80u));
        return v;
    };
    std::vector<Piece> pieces;
    for (int i = 0; i < 150; ++i) {
        std::vector<Vertex> v = fan(i % 7 == 6);
        switch (random() % 5) {
            case 0: pieces.push_back({kTriangles, v}); break;
            case 1: {  // cut between two draws
                const size_t cut = 3 * (1 + random() % (v.size() / 3));
                pieces.push_back({kTriangles, {v.begin(), v.begin() + ptrdiff_t(cut)}});
                if (cut < v.size()) pieces.push_back({kTriangles, {v.begin() + ptrdiff_t(cut), v.end()}});
                break;
            }
            case 2:
                pieces.push_back({kTriangles, v});
                pieces.push_back({kLines, scattered(2 * (1 + random() % 3))});
                break;
            case 3:
                pieces.push_back({kTriangles, v});
                pieces.push_back({kPoints, scattered(1 + random() % 4)});
                break;
            default: {
                const std::vector<Vertex> lone = scattered(3);
                v.insert(v.end(), lone.begin(), lone.end());
                pieces.push_back({kTriangles, v});
            }
        }
    }
    auto render = [&](uint32_t threads, bool solid) {
        twgpuSetThreadCount(threads);
        twgpuUseSolidTriangles(solid);
        Gpu gpu;
        WGPUTexture target = gpu.texture(120, 90, WGPUTextureFormat_RGBA8Unorm);
        PipelineOptions o;
        o.program = kColourStageProgram;
        o.blend = true;
        o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                        {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
        WGPURenderPipeline pipelines[3];
        const WGPUPrimitiveTopology topologies[3] = {WGPUPrimitiveTopology_TriangleList, WGPUPrimitiveTopology_LineList,
                                                     WGPUPrimitiveTopology_PointList};
        for (int k = 0; k < 3; ++k) {
            o.topology = topologies[k];
            pipelines[k] = gpu.pipeline(o);
        }
        std::vector<Gpu::Draw> draws;
        for (const Piece& piece : pieces) draws.push_back({pipelines[piece.kind], nullptr, piece.vertices, {}, nullptr});
        WGPUColor clear{0.2, 0.1, 0.3, 1};
        gpu.pass(target, draws, &clear);
        Bytes out = gpu.read(target);
        EXPECT_TRUE(gpu.errors.empty());
        twgpuUseSolidTriangles(1);
        return out;
    };
    const Bytes reference = render(1, false);
    EXPECT_TRUE(render(1, true) == reference);
    EXPECT_TRUE(render(4, true) == reference);
    twgpuSetThreadCount(0);
}

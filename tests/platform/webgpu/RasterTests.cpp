// Fixed-function behaviour of the software device: coverage, blending, depth, stencil, sampling.
#include <cmath>
#include <random>

#include "Harness.h"

using namespace twtest;

namespace {

const WGPUColor kBlack{0, 0, 0, 0};

std::vector<uint8_t> pixel(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x, uint32_t y) {
    size_t i = (size_t(y) * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

using Bytes = std::vector<uint8_t>;

TEST(WebGpuRaster, ClearAndDrawReadBackInBothByteOrders) {
    for (WGPUTextureFormat format : {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm}) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(4, 4, format);
        PipelineOptions o;
        o.format = format;
        WGPURenderPipeline p = gpu.pipeline(o);
        // Clear to (0.2, 0.4, 0.6, 0.5): 0.5 × 255 = 127.5 rounds to 128.
        WGPUColor clear{0.2, 0.4, 0.6, 0.5};
        // The right half (x 2..3) gets an orange of alpha 64.
        auto right = quad(0, -1, 1, 1, 0xFF800040u);
        gpu.pass(target, {{p, nullptr, right, {}, nullptr}}, &clear);
        Bytes bytes = gpu.read(target);
        ASSERT_EQ(bytes.size(), 64u);
        bool bgra = format == WGPUTextureFormat_BGRA8Unorm;
        Bytes cleared = bgra ? Bytes{153, 102, 51, 128} : Bytes{51, 102, 153, 128};
        Bytes drawn = bgra ? Bytes{0, 128, 255, 64} : Bytes{255, 128, 0, 64};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(pixel(bytes, 4, x, y), x >= 2 ? drawn : cleared) << "pixel " << x << "," << y;
        EXPECT_TRUE(gpu.errors.empty());
    }
}

// Triangles that share edges, blended additively: every pixel must be covered exactly once.
TEST(WebGpuRaster, SharedEdgesAreCoveredOnce) {
    Gpu gpu;
    const uint32_t n = 16;
    WGPUTexture target = gpu.texture(n, n, WGPUTextureFormat_RGBA8Unorm);
    PipelineOptions o;
    o.blend = true;
    o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One},
                    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}};
    WGPURenderPipeline p = gpu.pipeline(o);
    // A fan around an off-centre point with edges at awkward slopes, plus vertices on pixel centres.
    const uint32_t c = 0x40404040u;
    std::vector<Vertex> fan;
    float cx = 0.13f, cy = -0.21f;
    float ring[][2] = {{-1, -1}, {-0.125f, -1}, {1, -1}, {1, 0.0625f}, {1, 1}, {0.37f, 1}, {-1, 1}, {-1, 0.5f}};
    for (size_t i = 0; i < 8; ++i) {
        const float* a = ring[i];
        const float* b = ring[(i + 1) % 8];
        fan.push_back(V(cx, cy, c));
        fan.push_back(V(a[0], a[1], c));
        fan.push_back(V(b[0], b[1], c));
    }
    gpu.pass(target, {{p, nullptr, fan, {}, nullptr}}, &kBlack);
    Bytes bytes = gpu.read(target);
    for (uint32_t i = 0; i < n * n; ++i) ASSERT_EQ(bytes[i * 4], 64) << "pixel " << i % n << "," << i / n;
    // The same with a quad through the sprite path and the generic path side by side.
    WGPUTexture white = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
    gpu.upload(white, {255, 255, 255, 255});
    WGPUSampler s = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_ClampToEdge);
    WGPUBindGroup g = gpu.bindGroup(white, s);
    PipelineOptions t = o;
    t.program = kTexturedProgram;
    WGPURenderPipeline tp = gpu.pipeline(t);
    std::vector<Vertex> halves = quad(-1, -1, 0.3f, 1, c);
    std::vector<Vertex> other = quad(0.3f, -1, 1, 1, c);
    gpu.pass(target, {{tp, g, halves, {}, nullptr}, {p, nullptr, other, {}, nullptr}}, &kBlack);
    bytes = gpu.read(target);
    for (uint32_t i = 0; i < n * n; ++i) ASSERT_EQ(bytes[i * 4], 64) << "pixel " << i % n << "," << i / n;
    wgpuBindGroupRelease(g);
    wgpuSamplerRelease(s);
}

struct BlendCase {
    const char* name;
    WGPUBlendComponent colour, alpha;
    Bytes src, dst, expected;
};

TEST(WebGpuRaster, BlendFactorsAndOperationsGiveExactUnormResults) {
    using F = WGPUBlendFactor;
    using O = WGPUBlendOperation;
    const BlendCase cases[] = {
        {"alpha", {O(1), F(5), F(6)}, {O(1), F(2), F(6)}, {255, 0, 0, 128}, {0, 0, 255, 255}, {128, 0, 127, 255}},
        {"additive",
         {O(1), F(2), F(2)},
         {O(1), F(2), F(2)},
         {200, 100, 10, 100},
         {100, 100, 10, 200},
         {255, 200, 20, 255}},
        {"subtract", {O(2), F(2), F(2)}, {O(2), F(2), F(2)}, {200, 100, 10, 100}, {100, 150, 10, 50}, {100, 0, 0, 50}},
        {"reverse subtract",
         {O(3), F(2), F(2)},
         {O(3), F(2), F(1)},
         {50, 100, 10, 100},
         {100, 150, 10, 50},
         {50, 50, 0, 0}},
        {"min", {O(4), F(2), F(2)}, {O(5), F(2), F(2)}, {50, 200, 10, 100}, {100, 150, 10, 50}, {50, 150, 10, 100}},
        {"src times dst",
         {O(1), F(7), F(1)},
         {O(1), F(9), F(1)},
         {255, 128, 0, 128},
         {128, 128, 128, 255},
         {128, 64, 0, 128}},
        {"one minus dst",
         {O(1), F(8), F(1)},
         {O(1), F(10), F(2)},
         {255, 255, 255, 255},
         {255, 0, 51, 0},
         {0, 255, 204, 255}},
        {"src colour",
         {O(1), F(3), F(4)},
         {O(1), F(3), F(4)},
         {255, 128, 0, 255},
         {0, 255, 255, 255},
         {255, 191, 255, 255}},
        {"saturate", {O(1), F(11), F(2)}, {O(1), F(11), F(1)}, {255, 255, 255, 255}, {0, 0, 0, 192}, {63, 63, 63, 255}},
        {"constant",
         {O(1), F(12), F(13)},
         {O(1), F(12), F(13)},
         {255, 255, 255, 255},
         {0, 0, 0, 0},
         {64, 128, 191, 255}},
    };
    for (const BlendCase& c : cases) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
        PipelineOptions o;
        o.blend = true;
        o.blendState = {c.colour, c.alpha};
        WGPURenderPipeline p = gpu.pipeline(o);
        WGPUColor dst{c.dst[0] / 255.0, c.dst[1] / 255.0, c.dst[2] / 255.0, c.dst[3] / 255.0};
        uint32_t rgba = uint32_t(c.src[0]) << 24 | uint32_t(c.src[1]) << 16 | uint32_t(c.src[2]) << 8 | c.src[3];
        Gpu::Draw d{p, nullptr, quad(-1, -1, 1, 1, rgba), {}, [](WGPURenderPassEncoder rp) {
                        WGPUColor k{0.25, 0.5, 0.75, 1.0};
                        wgpuRenderPassEncoderSetBlendConstant(rp, &k);
                    }};
        gpu.pass(target, {d}, &dst);
        EXPECT_EQ(gpu.read(target), c.expected) << c.name;
        EXPECT_TRUE(gpu.errors.empty()) << c.name;  // every case is one the device must accept
    }
}

TEST(WebGpuRaster, ColourWriteMaskKeepsMaskedChannels) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_BGRA8Unorm);
    PipelineOptions o;
    o.format = WGPUTextureFormat_BGRA8Unorm;
    o.writeMask = WGPUColorWriteMask_Red | WGPUColorWriteMask_Alpha;
    WGPURenderPipeline p = gpu.pipeline(o);
    WGPUColor clear{0, 0.2, 0.4, 0};
    gpu.pass(target, {{p, nullptr, quad(-1, -1, 1, 1, 0xFFFFFFFFu), {}, nullptr}}, &clear);
    Bytes bytes = gpu.read(target);
    EXPECT_EQ(pixel(bytes, 2, 1, 1), (Bytes{102, 51, 255, 255}));  // B, G kept; R, A written
}

TEST(WebGpuRaster, DepthAlwaysStillWritesAndLaterTestsSeeIt) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture depth = gpu.texture(2, 2, WGPUTextureFormat_Depth24PlusStencil8);
    PipelineOptions always;
    always.depthStencil = true;
    always.ds = depthState(WGPUCompareFunction_Always, true);
    PipelineOptions less = always;
    less.ds = depthState(WGPUCompareFunction_Less, true);
    WGPURenderPipeline pa = gpu.pipeline(always);
    WGPURenderPipeline pl = gpu.pipeline(less);
    auto at = [](float z, uint32_t rgba) {
        auto q = quad(-1, -1, 1, 1, rgba);
        for (Vertex& v : q) v.z = z;
        return q;
    };
    // "always" draws behind the cleared 0.5 and writes 0.75; then "less" at 0.6 passes, at 0.9 fails.
    gpu.pass(target,
             {{pa, nullptr, at(0.75f, 0xFF0000FFu), {}, nullptr}, {pl, nullptr, at(0.9f, 0x0000FFFFu), {}, nullptr}},
             &kBlack, depth, 0.5f);
    EXPECT_EQ(pixel(gpu.read(target), 2, 0, 0), (Bytes{255, 0, 0, 255}));
    Bytes d = gpu.read(depth, 4, WGPUTextureAspect_DepthOnly);
    float z;
    std::memcpy(&z, d.data(), 4);
    EXPECT_EQ(z, 0.75f);
    gpu.pass(target, {{pl, nullptr, at(0.6f, 0x00FF00FFu), {}, nullptr}}, nullptr, depth, 1.0f, 0, false);
    EXPECT_EQ(pixel(gpu.read(target), 2, 1, 1), (Bytes{0, 255, 0, 255}));
}

// Depth and stencil clears that no draw of a tile reads or writes may stay unwritten there until
// someone looks: every read-back and every later pass that loads them sees exactly the cleared
// values. 130 × 70 pixels make three columns and two rows of 64-pixel tiles, the last ones partial.
TEST(WebGpuRaster, DepthStencilClearsReadExactlyWhereNoDrawTouchesThem) {
    for (WGPUTextureFormat format : {WGPUTextureFormat_Depth24PlusStencil8, WGPUTextureFormat_Depth32Float}) {
        SCOPED_TRACE(format);
        const bool hasStencil = format == WGPUTextureFormat_Depth24PlusStencil8;
        const uint32_t w = 130, h = 70;
        Gpu gpu;
        WGPUTexture target = gpu.texture(w, h, WGPUTextureFormat_RGBA8Unorm);
        WGPUTexture depth = gpu.texture(w, h, format);
        auto pipeline = [&](WGPUCompareFunction compare, bool write) {
            PipelineOptions o;
            o.depthStencil = true;
            o.ds = depthState(compare, write);
            o.ds.format = format;
            return gpu.pipeline(o);
        };
        WGPURenderPipeline untouched = pipeline(WGPUCompareFunction_Always, false);
        WGPURenderPipeline less = pipeline(WGPUCompareFunction_Less, true);
        WGPURenderPipeline greater = pipeline(WGPUCompareFunction_Greater, false);
        // Clip x -1, -0.6, 0, 1 are pixel columns 0, 26, 65, 130; clip y 1, -0.6, -1 rows 0, 56, 70.
        auto at = [](float x0, float x1, float y0, float z, uint32_t rgba) {
            auto q = quad(x0, y0, x1, 1, rgba);
            for (Vertex& v : q) v.z = z;
            return q;
        };
        auto expectDepth = [&](const char* step, auto expected) {
            Bytes d = gpu.read(depth, 4, WGPUTextureAspect_DepthOnly);
            ASSERT_EQ(d.size(), size_t(w) * h * 4) << step;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    float z;
                    std::memcpy(&z, &d[(size_t(y) * w + x) * 4], 4);
                    ASSERT_EQ(z, expected(x, y)) << step << " at " << x << ", " << y;
                }
        };
        auto expectStencil = [&](const char* step, uint8_t value) {
            if (hasStencil) {
                EXPECT_EQ(gpu.read(depth, 1, WGPUTextureAspect_StencilOnly), Bytes(size_t(w) * h, value)) << step;
            }
        };

        // A draw that neither tests nor writes depth leaves the whole clear unwritten.
        gpu.pass(target, {{untouched, nullptr, at(-1, 1, -1, 0.9f, 0xFF0000FFu), {}, nullptr}}, &kBlack, depth, 0.25f,
                 9);
        expectDepth("cleared under an untouching draw", [](uint32_t, uint32_t) { return 0.25f; });
        expectStencil("cleared under an untouching draw", 9);
        EXPECT_EQ(pixel(gpu.read(target), w, 129, 69), (Bytes{255, 0, 0, 255}));

        // Depth writes in the left half: the tiles it reaches are cleared first, the rest stay pending.
        gpu.pass(target, {{less, nullptr, at(-1, 0, -0.6f, 0.1f, 0xFF0000FFu), {}, nullptr}}, &kBlack, depth, 0.5f, 3);
        expectDepth("written in the left half",
                    [](uint32_t x, uint32_t y) { return x < 65 && y < 56 ? 0.1f : 0.5f; });
        expectStencil("written in the left half", 3);

        // A clear with no draws, then a pass that loads it: its tests compare with the cleared 0.75.
        gpu.pass(target, {}, &kBlack, depth, 0.75f, 5);
        gpu.pass(target,
                 {{less, nullptr, at(-1, -0.6f, -0.6f, 0.8f, 0x00FF00FFu), {}, nullptr},
                  {greater, nullptr, at(0, 1, -0.6f, 0.8f, 0x0000FFFFu), {}, nullptr},
                  {less, nullptr, at(-0.6f, 0, -0.6f, 0.6f, 0xFF0000FFu), {}, nullptr}},
                 nullptr, depth, 1.0f, 0, false);
        expectDepth("loaded", [](uint32_t x, uint32_t y) { return x >= 26 && x < 65 && y < 56 ? 0.6f : 0.75f; });
        expectStencil("loaded", 5);
        Bytes colour = gpu.read(target);
        EXPECT_EQ(pixel(colour, w, 10, 10), (Bytes{0, 0, 0, 0}));      // 0.8 is not less than 0.75
        EXPECT_EQ(pixel(colour, w, 40, 10), (Bytes{255, 0, 0, 255}));  // 0.6 is
        EXPECT_EQ(pixel(colour, w, 100, 10), (Bytes{0, 0, 255, 255}));  // 0.8 is greater
        EXPECT_EQ(pixel(colour, w, 100, 60), (Bytes{0, 0, 0, 0}));
        if (!hasStencil) continue;

        // Each aspect stays pending on its own: depth written in the left half leaves the stencil
        // clear pending there, and a later pass that tests and counts the stencil over the same
        // pixels sees the cleared 3 (stale bytes from before would fail "equal").
        PipelineOptions counting;
        counting.depthStencil = true;
        counting.ds = depthState(WGPUCompareFunction_Always, false);
        counting.ds.stencilFront = {WGPUCompareFunction_Equal, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                                    WGPUStencilOperation_IncrementClamp};
        counting.ds.stencilBack = counting.ds.stencilFront;
        WGPURenderPipeline count = gpu.pipeline(counting);
        gpu.pass(target, {{less, nullptr, at(-1, 0, -0.6f, 0.1f, 0xFF0000FFu), {}, nullptr}}, &kBlack, depth, 0.5f, 3);
        gpu.pass(target,
                 {{count, nullptr, at(-1, 0, -0.6f, 0.9f, 0x00FF00FFu), {},
                   [](WGPURenderPassEncoder rp) { wgpuRenderPassEncoderSetStencilReference(rp, 3); }}},
                 nullptr, depth, 1.0f, 0, false);
        Bytes stencil = gpu.read(depth, 1, WGPUTextureAspect_StencilOnly);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(stencil[size_t(y) * w + x], x < 65 && y < 56 ? 4 : 3) << "counted at " << x << ", " << y;
        expectDepth("under the counted stencil", [](uint32_t x, uint32_t y) { return x < 65 && y < 56 ? 0.1f : 0.5f; });
        EXPECT_EQ(pixel(gpu.read(target), w, 10, 10), (Bytes{0, 255, 0, 255}));
    }
}

struct StencilCase {
    WGPUCompareFunction compare;
    WGPUStencilOperation pass, fail;
    uint32_t reference, initial;
    uint8_t expectedStencil;
    bool drawn;
};

TEST(WebGpuRaster, StencilComparesAndOperations) {
    using C = WGPUCompareFunction;
    using S = WGPUStencilOperation;
    const StencilCase cases[] = {
        {C(3), S(3), S(1), 7, 7, 7, true},   // equal passes, replace
        {C(3), S(3), S(2), 7, 6, 0, false},  // equal fails, zero
        {C(5), S(5), S(1), 8, 7, 8, true},   // greater (ref > stencil) passes, increment
        {C(5), S(5), S(1), 7, 7, 7, false},  // greater fails, keep
        {C(5), S(5), S(1), 255, 255, 255, false}, {C(8), S(5), S(1), 0, 255, 255, true},  // increment clamps at 255
        {C(4), S(2), S(3), 3, 3, 0, true},                                                // less-equal passes, zero
        {C(4), S(2), S(3), 4, 3, 4, false},                                               // less-equal fails, replace
    };
    for (const StencilCase& c : cases) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
        WGPUTexture depth = gpu.texture(1, 1, WGPUTextureFormat_Depth24PlusStencil8);
        PipelineOptions o;
        o.depthStencil = true;
        o.ds = depthState(WGPUCompareFunction_Always, false);
        o.ds.stencilFront = {c.compare, c.fail, S(1), c.pass};
        o.ds.stencilBack = o.ds.stencilFront;
        WGPURenderPipeline p = gpu.pipeline(o);
        uint32_t reference = c.reference;
        Gpu::Draw d{p, nullptr, quad(-1, -1, 1, 1, 0xFFFFFFFFu), {}, [reference](WGPURenderPassEncoder rp) {
                        wgpuRenderPassEncoderSetStencilReference(rp, reference);
                    }};
        gpu.pass(target, {d}, &kBlack, depth, 1.0f, c.initial);
        EXPECT_EQ(gpu.read(depth, 1, WGPUTextureAspect_StencilOnly), Bytes{c.expectedStencil})
            << "compare " << c.compare << " reference " << c.reference << " stencil " << c.initial;
        EXPECT_EQ(gpu.read(target)[0], c.drawn ? 255 : 0);
    }
}

struct SampleCase {
    WGPUFilterMode filter;
    WGPUAddressMode mode;
    float u, v;
    Bytes expected;
};

TEST(WebGpuRaster, SamplerFilterAndAddressModesOnTwoByTwoTexture) {
    using A = WGPUAddressMode;
    const WGPUFilterMode N = WGPUFilterMode_Nearest, L = WGPUFilterMode_Linear;
    // Texels: red, green / blue, white.
    const SampleCase cases[] = {
        {N, A(1), 0.25f, 0.25f, {255, 0, 0, 255}},   {N, A(1), 0.75f, 0.25f, {0, 255, 0, 255}},
        {N, A(1), 0.25f, 0.75f, {0, 0, 255, 255}},   {N, A(1), 1.25f, 0.25f, {0, 255, 0, 255}},
        {N, A(2), 1.25f, 0.25f, {255, 0, 0, 255}},   {N, A(2), -0.25f, 0.75f, {255, 255, 255, 255}},
        {L, A(1), 0.375f, 0.25f, {191, 64, 0, 255}}, {L, A(1), 0.0f, 0.25f, {255, 0, 0, 255}},
        {L, A(2), 0.125f, 0.25f, {191, 64, 0, 255}}, {L, A(1), 0.375f, 0.625f, {96, 64, 191, 255}},
    };
    for (const SampleCase& c : cases) {
        for (const char* program : {kTexturedProgram}) {
            Gpu gpu;
            WGPUTexture texture = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
            gpu.upload(texture, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
            WGPUSampler s = gpu.sampler(c.filter, c.mode);
            WGPUBindGroup g = gpu.bindGroup(texture, s);
            PipelineOptions o;
            o.program = program;
            WGPURenderPipeline p = gpu.pipeline(o);
            WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
            gpu.pass(target, {{p, g, quad(-1, -1, 1, 1, 0xFFFFFFFFu, c.u, c.v, c.u, c.v), {}, nullptr}}, &kBlack);
            Bytes bytes = gpu.read(target);
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(pixel(bytes, 2, i % 2, i / 2), c.expected)
                    << "filter " << c.filter << " mode " << c.mode << " at " << c.u << "," << c.v;
            wgpuBindGroupRelease(g);
            wgpuSamplerRelease(s);
        }
    }
}

TEST(WebGpuRaster, AlphaTestDiscardsInSpritePathAndGenericPath) {
    Gpu gpu;
    WGPUTexture texture = gpu.texture(2, 1, WGPUTextureFormat_RGBA8Unorm);
    gpu.upload(texture, {255, 255, 255, 100, 255, 255, 255, 200});
    WGPUSampler s = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_ClampToEdge);
    WGPUBindGroup g = gpu.bindGroup(texture, s);
    gpu.setUniforms(TestUniforms{1.0f, 150.0f / 255.0f, {0, 0}});
    PipelineOptions o;
    o.program = kTexturedProgram;
    WGPURenderPipeline p = gpu.pipeline(o);
    WGPUTexture target = gpu.texture(4, 2, WGPUTextureFormat_RGBA8Unorm);
    // Top row: a screen-aligned quad (sprite path); bottom row: a sheared quad (generic path).
    std::vector<Vertex> v = quad(-1, 0, 1, 1);
    std::vector<Vertex> sheared = quad(-1, -1, 1, 0);
    sheared[0].x -= 0.001f;  // no longer a rectangle
    gpu.pass(target, {{p, g, v, {}, nullptr}, {p, g, sheared, {}, nullptr}}, &kBlack);
    Bytes bytes = gpu.read(target);
    for (uint32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(pixel(bytes, 4, 0, y)[3], 0) << "row " << y;    // alpha 100 discarded
        EXPECT_EQ(pixel(bytes, 4, 3, y)[3], 200) << "row " << y;  // alpha 200 kept
    }
    wgpuBindGroupRelease(g);
    wgpuSamplerRelease(s);
}

TEST(WebGpuRaster, ScissorLimitsDrawing) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    Gpu::Draw d{p, nullptr, quad(-1, -1, 1, 1), {}, [](WGPURenderPassEncoder rp) {
                    wgpuRenderPassEncoderSetScissorRect(rp, 1, 2, 2, 1);
                }};
    gpu.pass(target, {d}, &kBlack);
    Bytes bytes = gpu.read(target);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(bytes, 4, x, y)[0], (y == 2 && (x == 1 || x == 2)) ? 255 : 0) << x << "," << y;
    // A scissor outside the attachments is refused.
    Gpu::Draw bad{p, nullptr, quad(-1, -1, 1, 1), {}, [](WGPURenderPassEncoder rp) {
                      wgpuRenderPassEncoderSetScissorRect(rp, 3, 0, 2, 1);
                  }};
    gpu.pass(target, {bad}, &kBlack);
    EXPECT_FALSE(gpu.errors.empty());
}

TEST(WebGpuRaster, PointsAndLinesCoverSinglePixels) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    PipelineOptions po;
    po.topology = WGPUPrimitiveTopology_PointList;
    PipelineOptions lo;
    lo.topology = WGPUPrimitiveTopology_LineStrip;
    lo.blend = true;
    lo.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One},
                     {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}};
    WGPURenderPipeline points = gpu.pipeline(po);
    WGPURenderPipeline strip = gpu.pipeline(lo);
    // Pixel centres are at ±0.25 and ±0.75 in clip space on a 4×4 target.
    std::vector<Vertex> pts{V(-0.75f, 0.75f, 0xFF0000FFu), V(0.25f, -0.25f, 0xFF0000FFu)};
    // A strip along row 3 through the pixel centres, then up column 3: the shared vertex is drawn once.
    std::vector<Vertex> line{V(-1, -0.75f, 0x00400040u), V(0.75f, -0.75f, 0x00400040u), V(0.75f, 1, 0x00400040u)};
    gpu.pass(target, {{points, nullptr, pts, {}, nullptr}, {strip, nullptr, line, {}, nullptr}}, &kBlack);
    Bytes bytes = gpu.read(target);
    EXPECT_EQ(pixel(bytes, 4, 0, 0)[0], 255);
    EXPECT_EQ(pixel(bytes, 4, 2, 2)[0], 255);
    int red = 0;
    for (uint32_t i = 0; i < 16; ++i) red += bytes[i * 4] == 255;
    EXPECT_EQ(red, 2);
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(bytes, 4, x, 3)[1], 64) << "row 3, x " << x;
    for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(pixel(bytes, 4, 3, y)[1], 64) << "column 3, y " << y;
    EXPECT_EQ(pixel(bytes, 4, 1, 1)[1], 0);
}

TEST(WebGpuRaster, ClippedAndDegenerateTriangles) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(8, 8, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    std::vector<Vertex> tris{
        // Degenerate: collinear and repeated vertices draw nothing.
        V(-1, -1),
        V(0, 0),
        V(1, 1),
        V(0.5f, 0.5f),
        V(0.5f, 0.5f),
        V(-0.5f, 0.2f),
        // Entirely behind the near plane (z < 0) and behind the eye (w < 0).
        V(-1, -1, 0xFFFFFFFFu, 0, 0, -0.5f),
        V(1, -1, 0xFFFFFFFFu, 0, 0, -0.5f),
        V(0, 1, 0xFFFFFFFFu, 0, 0, -0.5f),
        Vertex{-1, -1, 0, -1, 0, 0, 255, 255, 255, 255},
        Vertex{1, -1, 0, -1, 0, 0, 255, 255, 255, 255},
        Vertex{0, 1, 0, -1, 0, 0, 255, 255, 255, 255},
        // Positions that are not numbers.
        V(-1, -1),
        V(1, -1),
        Vertex{NAN, 0, 0, 1, 0, 0, 255, 255, 255, 255},
        V(-1, -1),
        V(1, -1),
        Vertex{0, 1, 0, INFINITY, 0, 0, 255, 255, 255, 255},
    };
    gpu.pass(target, {{p, nullptr, tris, {}, nullptr}}, &kBlack);
    Bytes bytes = gpu.read(target);
    for (uint8_t b : bytes) ASSERT_EQ(b, 0);
    // A huge triangle is clipped to the target and covers all of it; one crossing the near plane
    // covers the part in front.
    std::vector<Vertex> huge{V(-1e6f, -1e6f, 0x00FF00FFu), V(1e6f, -1e6f, 0x00FF00FFu), V(0, 1e6f, 0x00FF00FFu)};
    gpu.pass(target, {{p, nullptr, huge, {}, nullptr}}, &kBlack);
    bytes = gpu.read(target);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(bytes[i * 4 + 1], 255) << i;
    auto q = quad(-1, -1, 1, 1, 0x0000FFFFu);
    for (Vertex& v : q) v.z = v.x < 0 ? -1.0f : 1.0f;  // z runs -1..1 left to right: the left half is cut
    gpu.pass(target, {{p, nullptr, q, {}, nullptr}}, &kBlack);
    bytes = gpu.read(target);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(pixel(bytes, 8, x, y)[2], x >= 4 ? 255 : 0) << x << "," << y;
    EXPECT_TRUE(gpu.errors.empty());
}

TEST(WebGpuRaster, VaryingsArePerspectiveCorrect) {
    Gpu gpu;
    const uint32_t n = 16;
    WGPUTexture target = gpu.texture(n, 1, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    // Left edge at w = 1 with red 0, right edge at w = 4 with red 255.
    const float w0 = 1, w1 = 4;
    std::vector<Vertex> v{V(-1, 1, 0x000000FFu, 0, 0, 0, w0),  V(1, 1, 0xFF0000FFu, 0, 0, 0, w1),
                          V(-1, -1, 0x000000FFu, 0, 0, 0, w0), V(1, 1, 0xFF0000FFu, 0, 0, 0, w1),
                          V(1, -1, 0xFF0000FFu, 0, 0, 0, w1),  V(-1, -1, 0x000000FFu, 0, 0, 0, w0)};
    gpu.pass(target, {{p, nullptr, v, {}, nullptr}}, &kBlack);
    Bytes bytes = gpu.read(target);
    for (uint32_t x = 0; x < n; ++x) {
        double s = (x + 0.5) / n;
        double expected = (s / w1) / ((1 - s) / w0 + s / w1) * 255.0;
        EXPECT_NEAR(bytes[x * 4], expected, 1.0) << "x " << x;
    }
}

TEST(WebGpuRaster, CullingAndFrontFace) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    PipelineOptions back;
    back.cull = WGPUCullMode_Back;
    PipelineOptions backCw = back;
    backCw.frontFace = WGPUFrontFace_CW;
    // Counter-clockwise in clip space (y up).
    std::vector<Vertex> ccw{V(-1, -1), V(3, -1), V(-1, 3)};
    gpu.pass(target, {{gpu.pipeline(back), nullptr, ccw, {}, nullptr}}, &kBlack);
    EXPECT_EQ(gpu.read(target)[0], 255);
    gpu.pass(target, {{gpu.pipeline(backCw), nullptr, ccw, {}, nullptr}}, &kBlack);
    EXPECT_EQ(gpu.read(target)[0], 0);
}

TEST(WebGpuRaster, IndexedDrawsAndStripRestart) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(4, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline list = gpu.pipeline(PipelineOptions{});
    PipelineOptions so;
    so.topology = WGPUPrimitiveTopology_TriangleStrip;
    WGPURenderPipeline strip = gpu.pipeline(so);
    // Four corners of the left half, drawn through six 16-bit indices.
    std::vector<Vertex> corners{V(-1, 1, 0xFF0000FFu), V(0, 1, 0xFF0000FFu), V(-1, -1, 0xFF0000FFu),
                                V(0, -1, 0xFF0000FFu)};
    gpu.pass(target, {{list, nullptr, corners, {0, 1, 2, 1, 3, 2}, nullptr}}, &kBlack);
    Bytes bytes = gpu.read(target);
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(bytes, 4, x, 1)[0], x < 2 ? 255 : 0) << x;
    // A strip broken by the restart index: two separate triangles, the gap between them stays empty.
    std::vector<Vertex> v{V(-1, 1, 0x00FF00FFu),    V(-0.5f, 1, 0x00FF00FFu), V(-1, -1, 0x00FF00FFu),
                          V(0.5f, -1, 0x00FF00FFu), V(1, -1, 0x00FF00FFu),    V(1, 1, 0x00FF00FFu)};
    // Were 0xFFFF taken as a vertex, this one would join the two halves across the middle.
    v.resize(0x10000, V(0, 0, 0x00FF00FFu));
    v[0xFFFF] = V(3, 3, 0x00FF00FFu);
    gpu.pass(target, {{strip, nullptr, v, {0, 1, 2, 0xFFFF, 3, 4, 5}, nullptr}}, &kBlack);
    bytes = gpu.read(target);
    EXPECT_EQ(pixel(bytes, 4, 0, 0)[1], 255);
    EXPECT_EQ(pixel(bytes, 4, 3, 1)[1], 255);
    EXPECT_EQ(pixel(bytes, 4, 1, 1)[1], 0);  // would be covered by the triangles joining across the restart
    EXPECT_EQ(pixel(bytes, 4, 2, 0)[1], 0);
    EXPECT_TRUE(gpu.errors.empty());
}

TEST(WebGpuRaster, ViewportPlacesAndClipsAndMapsDepth) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture depth = gpu.texture(4, 4, WGPUTextureFormat_Depth24PlusStencil8);
    PipelineOptions o;
    o.depthStencil = true;
    o.ds = depthState(WGPUCompareFunction_Always, true);
    WGPURenderPipeline p = gpu.pipeline(o);
    // A triangle far larger than clip space, in a 2×2 viewport at (1, 1) with depth range 0.5..1.
    std::vector<Vertex> big{V(-5, -5), V(5, -5), V(0, 5)};
    for (Vertex& v : big) v.z = 0.5f;  // half way through the range: 0.75
    Gpu::Draw d{p, nullptr, big, {}, [](WGPURenderPassEncoder rp) {
                    wgpuRenderPassEncoderSetViewport(rp, 1, 1, 2, 2, 0.5f, 1.0f);
                }};
    gpu.pass(target, {d}, &kBlack, depth, 0.25f);
    Bytes bytes = gpu.read(target);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(pixel(bytes, 4, x, y)[0], inside ? 255 : 0) << x << "," << y;
        }
    Bytes z = gpu.read(depth, 4, WGPUTextureAspect_DepthOnly);
    float at11, at00;
    std::memcpy(&at11, &z[(1 * 4 + 1) * 4], 4);
    std::memcpy(&at00, &z[0], 4);
    EXPECT_EQ(at11, 0.75f);
    EXPECT_EQ(at00, 0.25f);
}

// A screen-aligned sprite (span path) and the same sprite drawn as a strip (per-pixel path) over
// the same random background give the same bytes, for white and tinted colours, several blends
// (general ones with a blend constant too) and none, with spans four and eight pixels wide.
TEST(WebGpuRaster, SpritePathMatchesPerPixelPath) {
    using F = WGPUBlendFactor;
    const WGPUBlendComponent add{WGPUBlendOperation_Add, F(5), F(6)};
    const WGPUBlendState blends[] = {
        {add, {WGPUBlendOperation_Add, F(2), F(6)}},
        {add, add},
        {{WGPUBlendOperation_Add, F(2), F(2)}, {WGPUBlendOperation_Add, F(2), F(2)}},
        // Per-channel factors, the constant (its channels apart in either byte order) and every
        // operation.
        {{WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_OneMinusSrc},
         {WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_DstAlpha}},
        {{WGPUBlendOperation_ReverseSubtract, WGPUBlendFactor_SrcAlphaSaturated, WGPUBlendFactor_Dst},
         {WGPUBlendOperation_Add, WGPUBlendFactor_OneMinusDstAlpha, WGPUBlendFactor_OneMinusConstant}},
        {{WGPUBlendOperation_Min, WGPUBlendFactor_One, WGPUBlendFactor_One},
         {WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One}},
        {{WGPUBlendOperation_Add, WGPUBlendFactor_OneMinusConstant, WGPUBlendFactor_Src},
         {WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_OneMinusDst}},
        // Premultiplied: the random texels hold colour above their alpha (sums past one) and colour
        // under a zero alpha (added, not skipped).
        {{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha},
         {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}},
    };
    auto setConstant = [](WGPURenderPassEncoder rp) {
        const WGPUColor constant{0.25, 0.5, 0.875, 0.375};
        wgpuRenderPassEncoderSetBlendConstant(rp, &constant);
    };
    for (WGPUBool wide : {0, 1}) {
        for (WGPUTextureFormat format : {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm}) {
            for (size_t blend = 0; blend <= std::size(blends); ++blend) {  // the last without blending
                for (uint32_t colour : {0xFFFFFFFFu, 0xC0804099u, 0xFFFFFFFEu}) {
                    for (WGPUFilterMode filter : {WGPUFilterMode_Nearest, WGPUFilterMode_Linear}) {
                        twgpuUseWideKernels(wide);
                        Gpu gpu;
                        std::mt19937 random(5);
                        Bytes texels(8 * 8 * 4), background(16 * 8 * 4);
                        for (uint8_t& t : texels) t = uint8_t(random());
                        for (size_t i = 0; i < 8 * 8; i += 5)
                            texels[i * 4 + 3] = i % 2 ? 255 : 0;  // some clear, some solid
                        for (size_t i = 0; i < 8; ++i) texels[i * 4 + 3] = 0;  // a clear row, its colour kept
                        for (uint8_t& t : background) t = uint8_t(random());
                        WGPUTexture sprite = gpu.texture(8, 8, WGPUTextureFormat_RGBA8Unorm);
                        gpu.upload(sprite, texels);
                        WGPUTexture target = gpu.texture(16, 8, format);
                        gpu.upload(target, background);
                        // Make both halves start from the same background.
                        for (uint32_t y = 0; y < 8; ++y)
                            std::memcpy(&background[(y * 16 + 8) * 4], &background[y * 16 * 4], 32);
                        gpu.upload(target, background);
                        WGPUSampler s = gpu.sampler(filter, WGPUAddressMode_ClampToEdge);
                        WGPUBindGroup g = gpu.bindGroup(sprite, s);
                        PipelineOptions o;
                        o.program = kTexturedProgram;
                        o.format = format;
                        o.blend = blend < std::size(blends);
                        if (o.blend) o.blendState = blends[blend];
                        o.depthStencil = true;  // as 2D drawing does: compare always, write on
                        o.ds = depthState(WGPUCompareFunction_Always, true);
                        WGPURenderPipeline list = gpu.pipeline(o);
                        o.topology = WGPUPrimitiveTopology_TriangleStrip;
                        WGPURenderPipeline strip = gpu.pipeline(o);
                        std::vector<Vertex> left = quad(-1, -1, 0, 1, colour);
                        std::vector<Vertex> right{V(0, 1, colour, 0, 0), V(1, 1, colour, 1, 0), V(0, -1, colour, 0, 1),
                                                  V(1, -1, colour, 1, 1)};
                        for (Vertex& v : left) v.z = 0.375f;
                        for (Vertex& v : right) v.z = 0.375f;
                        WGPUTexture depth = gpu.texture(16, 8, WGPUTextureFormat_Depth24PlusStencil8);
                        gpu.pass(target, {{list, g, left, {}, setConstant}, {strip, g, right, {}, setConstant}}, nullptr,
                                 depth);
                        Bytes bytes = gpu.read(target);
                        Bytes z = gpu.read(depth, 4, WGPUTextureAspect_DepthOnly);
                        float written;
                        std::memcpy(&written, &z[(3 * 16 + 2) * 4], 4);
                        EXPECT_EQ(written, 0.375f);
                        // Nearest sampling gives the same bytes; bilinear weights from the two paths may
                        // differ in their last bits, so bytes may differ by one.
                        int tolerance = filter == WGPUFilterMode_Linear ? 1 : 0;
                        for (uint32_t y = 0; y < 8; ++y)
                            for (uint32_t x = 0; x < 8; ++x)
                                for (int c = 0; c < 4; ++c)
                                    ASSERT_LE(std::abs(int(pixel(bytes, 16, x, y)[c]) - int(pixel(bytes, 16, x + 8, y)[c])),
                                              tolerance)
                                        << "pixel " << x << "," << y << " colour " << std::hex << colour << " filter "
                                        << filter << " blend " << blend << " format " << format << " wide " << wide;
                        EXPECT_EQ(Bytes(z.begin(), z.begin() + 32), Bytes(z.begin() + 32, z.begin() + 64));
                        wgpuBindGroupRelease(g);
                        wgpuSamplerRelease(s);
                    }
                }
            }
        }
    }
    twgpuUseWideKernels(1);
}

// A quad of a one-texel texture under the premultiplied blend is filled without sampling: each
// texel (colour above its alpha, colour under a zero alpha, wholly zero, opaque, tinted) gives the
// per-pixel path's bytes over a random background.
TEST(WebGpuRaster, OneTexelPremultipliedQuadsMatchThePerPixelPath) {
    const WGPUBlendComponent premultiplied{WGPUBlendOperation_Add, WGPUBlendFactor_One,
                                           WGPUBlendFactor_OneMinusSrcAlpha};
    struct Case {
        uint8_t texel[4];
        uint32_t colour;
    };
    const Case cases[] = {
        {{200, 100, 50, 128}, 0xFFFFFFFFu}, {{250, 10, 90, 100}, 0xFFFFFFFFu},  // colour above alpha
        {{40, 20, 10, 0}, 0xFFFFFFFFu},                                        // added under zero alpha
        {{0, 0, 0, 0}, 0xFFFFFFFFu},         {{255, 255, 255, 255}, 0xFFFFFFFFu},
        {{90, 60, 30, 120}, 0xC0804099u},
    };
    for (WGPUTextureFormat format : {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm})
        for (const Case& c : cases) {
            Gpu gpu;
            std::mt19937 random(7);
            Bytes background(16 * 8 * 4);
            for (uint8_t& b : background) b = uint8_t(random());
            for (uint32_t y = 0; y < 8; ++y) std::memcpy(&background[(y * 16 + 8) * 4], &background[y * 16 * 4], 32);
            WGPUTexture sprite = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
            gpu.upload(sprite, Bytes(c.texel, c.texel + 4));
            WGPUTexture target = gpu.texture(16, 8, format);
            gpu.upload(target, background);
            WGPUSampler s = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_ClampToEdge);
            WGPUBindGroup g = gpu.bindGroup(sprite, s);
            PipelineOptions o;
            o.program = kTexturedProgram;
            o.format = format;
            o.blend = true;
            o.blendState = {premultiplied, premultiplied};
            WGPURenderPipeline list = gpu.pipeline(o);
            o.topology = WGPUPrimitiveTopology_TriangleStrip;
            WGPURenderPipeline strip = gpu.pipeline(o);
            std::vector<Vertex> left = quad(-1, -1, 0, 1, c.colour);
            std::vector<Vertex> right{V(0, 1, c.colour, 0, 0), V(1, 1, c.colour, 1, 0), V(0, -1, c.colour, 0, 1),
                                      V(1, -1, c.colour, 1, 1)};
            gpu.pass(target, {{list, g, left, {}, nullptr}, {strip, g, right, {}, nullptr}}, nullptr);
            Bytes bytes = gpu.read(target);
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 8; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(pixel(bytes, 16, x, y)[ch], pixel(bytes, 16, x + 8, y)[ch])
                            << "pixel " << x << "," << y << " texel " << int(c.texel[0]) << "," << int(c.texel[3])
                            << " format " << format;
            if (c.texel[0] != 0) {
                EXPECT_NE(Bytes(bytes.begin(), bytes.begin() + 32), Bytes(background.begin(), background.begin() + 32));
            }
            wgpuBindGroupRelease(g);
            wgpuSamplerRelease(s);
        }
}

// Sprites that cross the viewport's edges stay screen-aligned rectangles: they are cut to the
// viewport and keep the whole rectangle's texture mapping. Over a 16 × 16 viewport inside a 32 × 32
// target, rectangles crossing each edge, each corner and all four edges at fractional positions,
// drawn as a list (two triangles per rectangle, either diagonal) give the bytes of:
// - the same rectangles wholly inside a viewport that covers the target (the same screen
//   positions), inside the small viewport, and the background outside it;
// - the same rectangles drawn as strips through the per-pixel path, which clips the triangles:
//   the same bytes with nearest sampling; bilinear weights found by the two paths may differ in
//   their last bits, so bytes may differ by one.
TEST(WebGpuRaster, SpritesCrossingTheViewportMatchThoseInsideIt) {
    constexpr uint32_t kSize = 32;
    constexpr float kView[4] = {8, 8, 16, 16};  // x, y, width, height
    struct Rect {
        float x0, y0, x1, y1;
    };
    // Multiples of 1/8 of a pixel: both viewports place them on the same fixed-point positions. No
    // pixel centre samples exactly on a texel's edge, where either path may round either way.
    const float lefts[][2] = {{3.375f, 13.625f}, {11.25f, 20.5f}, {18.125f, 28.875f}};
    const float tops[][2] = {{2.625f, 12.375f}, {10.875f, 21.25f}, {19.125f, 29.875f}};
    std::vector<Rect> rects;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != 1 || j != 1) rects.push_back({lefts[i][0], tops[j][0], lefts[i][1], tops[j][1]});
    rects.push_back({4.25f, 5.625f, 27.5f, 26.75f});  // over all four edges
    for (WGPUFilterMode filter : {WGPUFilterMode_Nearest, WGPUFilterMode_Linear}) {
        for (bool otherDiagonal : {false, true}) {
            Gpu gpu;
            std::mt19937 random(23);
            Bytes texels(7 * 5 * 4), background(kSize * kSize * 4);
            for (uint8_t& t : texels) t = uint8_t(random());
            for (size_t i = 0; i < 7 * 5; i += 4) texels[i * 4 + 3] = i % 8 ? 255 : 0;  // some clear, some solid
            for (uint8_t& b : background) b = uint8_t(random());
            WGPUTexture sprite = gpu.texture(7, 5, WGPUTextureFormat_RGBA8Unorm);
            gpu.upload(sprite, texels);
            WGPUTexture target = gpu.texture(kSize, kSize, WGPUTextureFormat_BGRA8Unorm);
            WGPUSampler sampler = gpu.sampler(filter, WGPUAddressMode_ClampToEdge);
            WGPUBindGroup g = gpu.bindGroup(sprite, sampler);
            PipelineOptions o;
            o.program = kTexturedProgram;
            o.format = WGPUTextureFormat_BGRA8Unorm;
            o.blend = true;
            o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                            {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
            WGPURenderPipeline list = gpu.pipeline(o);
            o.topology = WGPUPrimitiveTopology_TriangleStrip;
            WGPURenderPipeline strip = gpu.pipeline(o);
            const uint32_t colour = 0xD0A0FFC0u;
            for (const Rect& r : rects) {
                // Clip space of a pixel position in the viewport (vx, vy, vw, vh).
                auto corner = [&](const float* view, float px, float py, float u, float v) {
                    return V((px - view[0]) / view[2] * 2 - 1, 1 - (py - view[1]) / view[3] * 2, colour, u, v);
                };
                auto draw = [&](const float* view, bool asStrip) {
                    Vertex tl = corner(view, r.x0, r.y0, 0, 0), tr = corner(view, r.x1, r.y0, 1, 0);
                    Vertex bl = corner(view, r.x0, r.y1, 0, 1), br = corner(view, r.x1, r.y1, 1, 1);
                    std::vector<Vertex> v;
                    if (asStrip)
                        v = otherDiagonal ? std::vector<Vertex>{tr, br, tl, bl} : std::vector<Vertex>{tl, tr, bl, br};
                    else
                        v = otherDiagonal ? std::vector<Vertex>{tl, tr, br, tl, br, bl}
                                          : std::vector<Vertex>{tl, tr, bl, tr, br, bl};
                    gpu.upload(target, background);
                    gpu.pass(target, {{asStrip ? strip : list, g, v, {}, [view](WGPURenderPassEncoder rp) {
                                           wgpuRenderPassEncoderSetViewport(rp, view[0], view[1], view[2], view[3],
                                                                            0, 1);
                                       }}});
                    return gpu.read(target);
                };
                const float whole[4] = {0, 0, float(kSize), float(kSize)};
                const Bytes inside = draw(whole, false), crossing = draw(kView, false), clipped = draw(kView, true);
                ASSERT_NE(inside, background);
                for (uint32_t y = 0; y < kSize; ++y)
                    for (uint32_t x = 0; x < kSize; ++x) {
                        const bool inView = x >= 8 && x < 24 && y >= 8 && y < 24;
                        const Bytes expected = pixel(inView ? inside : background, kSize, x, y);
                        ASSERT_EQ(pixel(crossing, kSize, x, y), expected)
                            << "pixel " << x << "," << y << " rectangle " << r.x0 << "," << r.y0 << " filter "
                            << filter << " other diagonal " << otherDiagonal;
                        const int tolerance = filter == WGPUFilterMode_Linear ? 1 : 0;
                        for (int c = 0; c < 4; ++c)
                            ASSERT_LE(std::abs(int(pixel(clipped, kSize, x, y)[c]) - int(expected[c])), tolerance)
                                << "per-pixel path, pixel " << x << "," << y << " rectangle " << r.x0 << "," << r.y0
                                << " filter " << filter << " other diagonal " << otherDiagonal;
                    }
            }
            EXPECT_TRUE(gpu.errors.empty());
            wgpuBindGroupRelease(g);
            wgpuSamplerRelease(sampler);
        }
    }
}

// Random triangles and sprites, blended: one thread and several give the same bytes.
TEST(WebGpuRaster, OneThreadAndManyThreadsGiveIdenticalBytes) {
    auto render = [](uint32_t threads) {
        twgpuSetThreadCount(threads);
        Gpu gpu;
        WGPUTexture target = gpu.texture(150, 130, WGPUTextureFormat_BGRA8Unorm);
        WGPUTexture sprite = gpu.texture(8, 8, WGPUTextureFormat_RGBA8Unorm);
        std::mt19937 random(42);
        std::vector<uint8_t> texels(8 * 8 * 4);
        for (uint8_t& t : texels) t = uint8_t(random());
        gpu.upload(sprite, texels);
        WGPUSampler s = gpu.sampler(WGPUFilterMode_Linear, WGPUAddressMode_Repeat);
        WGPUBindGroup g = gpu.bindGroup(sprite, s);
        PipelineOptions o;
        o.format = WGPUTextureFormat_BGRA8Unorm;
        o.blend = true;
        o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                        {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
        WGPURenderPipeline colour = gpu.pipeline(o);
        o.program = kTexturedProgram;
        WGPURenderPipeline textured = gpu.pipeline(o);
        std::uniform_real_distribution<float> pos(-1.2f, 1.2f);
        std::vector<Vertex> tris, sprites;
        for (int i = 0; i < 200; ++i) {
            uint32_t c = uint32_t(random()) | 0x40u;
            tris.push_back(V(pos(random), pos(random), c));
            tris.push_back(V(pos(random), pos(random), c));
            tris.push_back(V(pos(random), pos(random), c));
            float x = pos(random), y = pos(random);
            auto q = quad(x, y, x + 0.2f, y + 0.23f, uint32_t(random()) | 0x80u, 0, 0, 1.5f, 1.5f);
            sprites.insert(sprites.end(), q.begin(), q.end());
        }
        WGPUColor clear{0.1, 0.2, 0.3, 1};
        gpu.pass(target, {{colour, nullptr, tris, {}, nullptr}, {textured, g, sprites, {}, nullptr}}, &clear);
        Bytes out = gpu.read(target);
        wgpuBindGroupRelease(g);
        wgpuSamplerRelease(s);
        return out;
    };
    Bytes one = render(1);
    Bytes many = render(4);
    twgpuSetThreadCount(0);
    ASSERT_EQ(one.size(), size_t(150 * 130 * 4));
    EXPECT_TRUE(one == many);
    int changed = 0;
    for (size_t i = 0; i < one.size(); i += 4) changed += one[i] != 77;  // blue of the clear colour
    EXPECT_GT(changed, 1000);
}

// Sprites take the span kernels: the AVX2 ones and the SSE2 ones give the same bytes for white
// sprites with nearest sampling (whole pixels, one texel a pixel, and stretched at fractional
// positions) and tinted ones with bilinear sampling (a texel a pixel across, and stretched), for
// both byte orders, straight alpha with both alpha factors and no blending, clamped and repeated
// addressing, and spans and rows of every length (tails included), with and without the alpha
// test, and general blends. Clear texel columns and a clear row give spans that begin or end (or wholly lie) over clear texels; mirrored addressing finds its
// texels without the wide search.
TEST(WebGpuRaster, WideAndNarrowSpanKernelsGiveIdenticalBytes) {
    if (!twgpuUseWideKernels(1)) GTEST_SKIP() << "this processor has no AVX2";
    constexpr uint32_t kW = 97, kH = 61;
    struct Case {
        WGPUTextureFormat format;
        bool blend;
        WGPUBlendState state;
        WGPUFilterMode filter;
        WGPUAddressMode address;
        bool alphaTest;
    };
    auto render = [](const Case& c) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(kW, kH, c.format);
        WGPUTexture sprite = gpu.texture(8, 8, WGPUTextureFormat_RGBA8Unorm);
        std::mt19937 random(11);
        Bytes texels(8 * 8 * 4), background(kW * kH * 4);
        for (uint8_t& t : texels) t = uint8_t(random());
        for (size_t i = 0; i < 8 * 8; i += 3) texels[i * 4 + 3] = i % 2 ? 255 : 0;  // clear and solid texels
        for (size_t i = 0; i < 8; ++i) texels[(i * 8 + 7) * 4 + 3] = 255;  // a solid column for runs of opaque texels
        for (size_t i = 0; i < 8; ++i) texels[(i * 8) * 4 + 3] = texels[(i * 8 + 1) * 4 + 3] = 0;  // clear columns
        for (size_t i = 0; i < 8; ++i) texels[i * 4 + 3] = 0;  // and a clear row: whole pixels sample only clear texels
        for (uint8_t& b : background) b = uint8_t(random());
        gpu.upload(sprite, texels);
        gpu.upload(target, background);
        WGPUSampler s = gpu.sampler(c.filter, c.address);
        if (c.alphaTest) gpu.setUniforms({1.0f, 0.375f, {0, 0}});
        WGPUBindGroup g = gpu.bindGroup(sprite, s);
        PipelineOptions o;
        o.program = kTexturedProgram;
        o.format = c.format;
        o.blend = c.blend;
        o.blendState = c.state;
        o.depthStencil = true;  // as 2D drawing does: compare always, write on
        o.ds = depthState(WGPUCompareFunction_Always, true);
        WGPURenderPipeline pipeline = gpu.pipeline(o);
        WGPUTexture depth = gpu.texture(kW, kH, WGPUTextureFormat_Depth24PlusStencil8);
        std::vector<Vertex> sprites;
        auto ndcX = [](float px) { return -1.0f + 2.0f * px / kW; };
        auto ndcY = [](float py) { return 1.0f - 2.0f * py / kH; };
        std::uniform_real_distribution<float> fraction(0, 1), coordinate(-0.4f, 1.4f);
        const bool linear = c.filter == WGPUFilterMode_Linear;
        for (int i = 0; i < 80; ++i) {
            int x = int(random() % kW) - 8, y = int(random() % kH) - 8, w = 1 + int(random() % 40),
                h = 1 + int(random() % 20);
            uint32_t colour = linear || i % 3 == 1 ? uint32_t(random()) | 0x10u : 0xFFFFFFFFu;  // tinted, or white
            std::vector<Vertex> q;
            if (i % 2 == 0 && !linear) {
                // Whole pixels, one texel a pixel across: the texels of a span lie side by side.
                q = quad(ndcX(float(x)), ndcY(float(y + h)), ndcX(float(x + w)), ndcY(float(y)), colour, 0, 0,
                         float(w) / 8.0f, float(h) / 8.0f);
            } else if (i % 2 == 0) {
                // Bilinear, a texel a pixel across at a fractional position: the samples of a span
                // lie side by side, and spans up to a texel wider than the texture reach past
                // either edge (or both).
                const int across = 1 + int(random() % 9);
                const float fx = float(x) + fraction(random), fy = float(y) + fraction(random);
                const float u0 = float(int(random() % 3) - 1) / 8.0f;
                q = quad(ndcX(fx), ndcY(fy + float(h)), ndcX(fx + float(across)), ndcY(fy), colour, u0,
                         coordinate(random), u0 + float(across) / 8.0f, coordinate(random));
            } else {
                float fx = float(x) + fraction(random), fy = float(y) + fraction(random);
                q = quad(ndcX(fx), ndcY(fy + float(h)), ndcX(fx + float(w)), ndcY(fy), colour, coordinate(random),
                         coordinate(random), coordinate(random), coordinate(random));
            }
            for (Vertex& v : q) v.z = 0.25f;
            sprites.insert(sprites.end(), q.begin(), q.end());
        }
        auto draw = [&](WGPUBool wide) {
            twgpuUseWideKernels(wide);
            gpu.upload(target, background);
            gpu.pass(target, {{pipeline, g, sprites, {}, [](WGPURenderPassEncoder rp) {
                                   const WGPUColor constant{0.25, 0.5, 0.875, 0.375};
                                   wgpuRenderPassEncoderSetBlendConstant(rp, &constant);
                               }}},
                     nullptr, depth, 1.0f);
            Bytes out = gpu.read(target);
            Bytes z = gpu.read(depth, 4, WGPUTextureAspect_DepthOnly);
            out.insert(out.end(), z.begin(), z.end());
            return out;
        };
        Bytes narrow = draw(0), wide = draw(1);
        wgpuBindGroupRelease(g);
        wgpuSamplerRelease(s);
        EXPECT_NE(Bytes(narrow.begin(), narrow.begin() + ptrdiff_t(background.size())), background);
        EXPECT_TRUE(gpu.errors.empty());
        return narrow == wide;
    };
    using O = WGPUBlendOperation;
    using F = WGPUBlendFactor;
    const WGPUBlendComponent over{O(WGPUBlendOperation_Add), F(WGPUBlendFactor_SrcAlpha),
                                  F(WGPUBlendFactor_OneMinusSrcAlpha)};
    const WGPUBlendState blends[] = {
        {},  // none
        {over, {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}},  // straight alpha
        {over, over},
        {{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha},
         {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}},  // premultiplied
        // General blends: per-channel factors, the constant, subtraction, min and max.
        {{WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_OneMinusSrc},
         {WGPUBlendOperation_Subtract, WGPUBlendFactor_One, WGPUBlendFactor_DstAlpha}},
        {{WGPUBlendOperation_ReverseSubtract, WGPUBlendFactor_SrcAlphaSaturated, WGPUBlendFactor_Dst},
         {WGPUBlendOperation_Add, WGPUBlendFactor_OneMinusDstAlpha, WGPUBlendFactor_OneMinusConstant}},
        {{WGPUBlendOperation_Min, WGPUBlendFactor_One, WGPUBlendFactor_One},
         {WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One}},
    };
    for (WGPUTextureFormat format : {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm})
        for (size_t blend = 0; blend < std::size(blends); ++blend)
            for (WGPUFilterMode filter : {WGPUFilterMode_Nearest, WGPUFilterMode_Linear})
                for (WGPUAddressMode address :
                     {WGPUAddressMode_ClampToEdge, WGPUAddressMode_Repeat, WGPUAddressMode_MirrorRepeat})
                    for (bool alphaTest : {false, true}) {
                        EXPECT_TRUE(render({format, blend > 0, blends[blend], filter, address, alphaTest}))
                            << "format " << format << " blend " << blend << " filter " << filter << " address "
                            << address << " alpha test " << alphaTest;
                    }
    twgpuUseWideKernels(1);
}

// Bilinear sprites a texel a pixel across from a texture too large to keep converted whole: the
// wide kernels give the narrow ones' bytes, spans reaching past either edge of the texture.
TEST(WebGpuRaster, UnitStepSpritesOfALargeTextureGiveTheNarrowBytes) {
    if (!twgpuUseWideKernels(1)) GTEST_SKIP() << "this processor has no AVX2";
    constexpr uint32_t kW = 97, kH = 61, kTw = 200, kTh = 120;
    Gpu gpu;
    WGPUTexture target = gpu.texture(kW, kH, WGPUTextureFormat_BGRA8Unorm);
    WGPUTexture sprite = gpu.texture(kTw, kTh, WGPUTextureFormat_RGBA8Unorm);
    std::mt19937 random(3);
    Bytes texels(kTw * kTh * 4), background(kW * kH * 4);
    for (uint8_t& t : texels) t = uint8_t(random());
    for (uint8_t& b : background) b = uint8_t(random());
    gpu.upload(sprite, texels);
    WGPUSampler s = gpu.sampler(WGPUFilterMode_Linear, WGPUAddressMode_ClampToEdge);
    WGPUBindGroup g = gpu.bindGroup(sprite, s);
    PipelineOptions o;
    o.program = kTexturedProgram;
    o.format = WGPUTextureFormat_BGRA8Unorm;
    o.blend = true;
    o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    WGPURenderPipeline pipeline = gpu.pipeline(o);
    std::uniform_real_distribution<float> fraction(0, 1), coordinate(-0.1f, 1.1f);
    std::vector<Vertex> sprites;
    for (int i = 0; i < 40; ++i) {
        const int w = 1 + int(random() % 40), h = 1 + int(random() % 30);
        const float x = float(int(random() % kW) - 8) + fraction(random), y = float(int(random() % kH) - 8) + fraction(random);
        // From texel -1, 0 or 1 on, or ending at the right edge or a texel short of it.
        const int from = i % 2 ? int(random() % 3) - 1 : int(kTw) - w + 1 - int(random() % 3);
        const float u0 = float(from) / kTw;
        auto q = quad(-1.0f + 2.0f * x / kW, 1.0f - 2.0f * (y + float(h)) / kH, -1.0f + 2.0f * (x + float(w)) / kW,
                      1.0f - 2.0f * y / kH, uint32_t(random()) | 0x10u, u0, coordinate(random), u0 + float(w) / kTw,
                      coordinate(random));
        sprites.insert(sprites.end(), q.begin(), q.end());
    }
    auto draw = [&](WGPUBool wide) {
        twgpuUseWideKernels(wide);
        gpu.upload(target, background);
        gpu.pass(target, {{pipeline, g, sprites, {}, nullptr}});
        return gpu.read(target);
    };
    const Bytes narrow = draw(0), wide = draw(1);
    EXPECT_NE(narrow, background);
    EXPECT_TRUE(narrow == wide);
    EXPECT_TRUE(gpu.errors.empty());
    wgpuBindGroupRelease(g);
    wgpuSamplerRelease(s);
    twgpuUseWideKernels(1);
}

// Bilinear sprites a texel a pixel across keep what they work out from a small texture's texels
// for the rest of a pass: a texture written between two passes is read afresh by the second.
TEST(WebGpuRaster, UnitStepSpritesSeeTexelsWrittenBetweenPasses) {
    if (!twgpuUseWideKernels(1)) GTEST_SKIP() << "this processor has no AVX2";
    twgpuSetThreadCount(1);  // one worker, which kept the first pass's texels
    constexpr uint32_t kW = 40, kH = 24;
    Gpu gpu;
    WGPUTexture target = gpu.texture(kW, kH, WGPUTextureFormat_BGRA8Unorm);
    WGPUTexture sprite = gpu.texture(8, 8, WGPUTextureFormat_RGBA8Unorm);
    WGPUSampler s = gpu.sampler(WGPUFilterMode_Linear, WGPUAddressMode_ClampToEdge);
    WGPUBindGroup g = gpu.bindGroup(sprite, s);
    PipelineOptions o;
    o.program = kTexturedProgram;
    o.format = WGPUTextureFormat_BGRA8Unorm;
    o.blend = true;
    o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    WGPURenderPipeline pipeline = gpu.pipeline(o);
    std::vector<Vertex> sprites;
    for (int i = 0; i < 4; ++i) {  // 8 × 8 pixels at fractional positions, one texel a pixel
        const float x = 1.3f + 9.6f * float(i), y = 2.7f + 3.1f * float(i);
        auto q = quad(-1.0f + 2.0f * x / kW, 1.0f - 2.0f * (y + 8) / kH, -1.0f + 2.0f * (x + 8) / kW,
                      1.0f - 2.0f * y / kH, 0xC0E0FFFFu);
        sprites.insert(sprites.end(), q.begin(), q.end());
    }
    std::mt19937 random(5);
    Bytes first(8 * 8 * 4), second(8 * 8 * 4), background(kW * kH * 4);
    for (uint8_t& t : first) t = uint8_t(random());
    for (uint8_t& t : second) t = uint8_t(random());
    for (uint8_t& b : background) b = uint8_t(random());
    auto draw = [&](const Bytes& texels, WGPUBool wide) {
        twgpuUseWideKernels(wide);
        gpu.upload(sprite, texels);
        gpu.upload(target, background);
        gpu.pass(target, {{pipeline, g, sprites, {}, nullptr}});
        return gpu.read(target);
    };
    const Bytes before = draw(first, 1), after = draw(second, 1), expected = draw(second, 0);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(gpu.errors.empty());
    wgpuBindGroupRelease(g);
    wgpuSamplerRelease(s);
    twgpuUseWideKernels(1);
    twgpuSetThreadCount(0);
}

}  // namespace

namespace {

// Random triangles (perspective, uv beyond the texture and far beyond it, random colours and
// depths) through every blend below, with and without a depth test that can fail, drawn pixel by
// pixel, in four-pixel blocks and in eight-pixel blocks (where AVX2 is): the colour and depth bytes
// must be the same.
TEST(WebGpuRaster, PixelBlocksMatchThePerPixelStages) {
    using F = WGPUBlendFactor;
    using O = WGPUBlendOperation;
    const WGPUBlendComponent over{O(WGPUBlendOperation_Add), F(WGPUBlendFactor_SrcAlpha),
                                  F(WGPUBlendFactor_OneMinusSrcAlpha)};
    const WGPUBlendComponent premultiplied{O(WGPUBlendOperation_Add), F(WGPUBlendFactor_One),
                                           F(WGPUBlendFactor_OneMinusSrcAlpha)};
    struct Blend {
        bool on;
        WGPUBlendState state;
    };
    // Each kind of write the blocks are made for, and one they leave to the per-pixel write.
    const Blend blends[] = {
        {false, {}},
        {true, {over, premultiplied}},
        {true, {premultiplied, premultiplied}},
        {true,
         {{WGPUBlendOperation_Add, WGPUBlendFactor_DstAlpha, WGPUBlendFactor_OneMinusDstAlpha},
          {WGPUBlendOperation_Add, WGPUBlendFactor_OneMinusDstAlpha, WGPUBlendFactor_Zero}}},
        {true, {{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}, over}},
        {true, {{WGPUBlendOperation_Add, WGPUBlendFactor_Src, WGPUBlendFactor_Zero}, over}},  // not channel-free
    };
    struct Scene {
        WGPUTextureFormat target, texture;
        uint32_t size;  // 1: a one-texel texture (the solid path)
    };
    const Scene scenes[] = {
        {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm, 8},
        {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm, 5},
        {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA8Unorm, 1},
        {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_BGRA8Unorm, 1},
    };
    constexpr uint32_t kW = 45, kH = 37;
    for (const Scene& scene : scenes) {
        for (WGPUFilterMode filter : {WGPUFilterMode_Nearest, WGPUFilterMode_Linear}) {
            for (WGPUAddressMode mode :
                 {WGPUAddressMode_ClampToEdge, WGPUAddressMode_Repeat, WGPUAddressMode_MirrorRepeat}) {
                SCOPED_TRACE(testing::Message() << "target " << scene.target << " texture " << scene.texture
                                                << " size " << scene.size << " filter " << filter << " mode " << mode);
                Gpu gpu;
                std::mt19937 random(scene.size * 31 + filter * 7 + mode);
                Bytes texels(scene.size * scene.size * 4), background(kW * kH * 4);
                for (uint8_t& t : texels) t = uint8_t(random());
                for (uint8_t& b : background) b = uint8_t(random());
                WGPUTexture sprite = gpu.texture(scene.size, scene.size, scene.texture);
                gpu.upload(sprite, texels);
                WGPUTexture target = gpu.texture(kW, kH, scene.target);
                WGPUTexture depth = gpu.texture(kW, kH, WGPUTextureFormat_Depth24PlusStencil8);
                WGPUSampler s = gpu.sampler(filter, mode);
                WGPUBindGroup g = gpu.bindGroup(sprite, s);
                std::uniform_real_distribution<float> pos(-1.3f, 1.3f), unit(0, 1), w(0.5f, 2.0f);
                auto triangles = [&](int n, float uvRange) {
                    std::vector<Vertex> out;
                    const bool flatW = random() % 2 == 0;
                    for (int i = 0; i < 3 * n; ++i) {
                        const uint32_t colour = random() % 3 == 0 ? 0xFFFFFFFFu : uint32_t(random());
                        const float u = (unit(random) - 0.25f) * uvRange, v = (unit(random) - 0.25f) * uvRange;
                        out.push_back(V(pos(random), pos(random), colour, u, v, unit(random), flatW ? 1.0f : w(random)));
                    }
                    return out;
                };
                std::vector<Gpu::Draw> draws;
                for (const Blend& b : blends) {
                    for (bool tested : {false, true}) {
                        for (const char* program : {kTexturedProgram, kColourStageProgram}) {
                            PipelineOptions o;
                            o.program = program;
                            o.format = scene.target;
                            o.blend = b.on;
                            o.blendState = b.state;
                            o.depthStencil = true;
                            o.ds = depthState(tested ? WGPUCompareFunction_Less : WGPUCompareFunction_Always, true);
                            WGPURenderPipeline p = gpu.pipeline(o);
                            draws.push_back({p, g, triangles(3, 2.5f), {}, nullptr});
                            draws.push_back({p, g, triangles(1, 3e7f), {}, nullptr});  // past the block sampler
                        }
                    }
                }
                auto draw = [&](WGPUBool blocks, WGPUBool wide) {
                    twgpuUsePixelBlocks(blocks);
                    twgpuUseWidePixelBlocks(wide);
                    gpu.upload(target, background);
                    gpu.pass(target, draws, nullptr, depth, 0.75f);
                    return std::make_pair(gpu.read(target), gpu.read(depth, 4, WGPUTextureAspect_DepthOnly));
                };
                const auto perPixel = draw(0, 0), narrow = draw(1, 0), wide = draw(1, 1);
                EXPECT_NE(perPixel.first, background);
                EXPECT_TRUE(perPixel.first == narrow.first);
                EXPECT_TRUE(perPixel.second == narrow.second);
                EXPECT_TRUE(perPixel.first == wide.first);
                EXPECT_TRUE(perPixel.second == wide.second);
                EXPECT_TRUE(gpu.errors.empty());
                wgpuBindGroupRelease(g);
                wgpuSamplerRelease(s);
            }
        }
    }
    twgpuUsePixelBlocks(1);
    twgpuUseWidePixelBlocks(1);
}

}  // namespace

namespace {

// The kernels made for common sprite pipelines (one row of eight pixels, and two rows where there
// is AVX-512) give the bytes of the eight-wide blocks that test the pipeline per block, and of the
// per-pixel stages: turned tinted sprites (one colour, or only alpha changing; 1/w of one; flat or
// sloped depth), perspective triangles with a colour per corner, a triangle whose coordinates
// leave the block sampler's range part way along its rows, and one whose edge values pass what
// doubles hold exactly; through no blending, straight alpha and other channel-free blends, both
// filters, both byte orders of target and texture, a texture one texel wide, with and without
// depth writes, on a target of several tiles.
TEST(WebGpuRaster, PipelineKernelsMatchTheGeneralBlocks) {
    if (!twgpuUsePipelineKernels(1)) GTEST_SKIP() << "this processor has no AVX2";
    using F = WGPUBlendFactor;
    using O = WGPUBlendOperation;
    const WGPUBlendComponent over{O(WGPUBlendOperation_Add), F(WGPUBlendFactor_SrcAlpha),
                                  F(WGPUBlendFactor_OneMinusSrcAlpha)};
    struct Blend {
        bool on;
        WGPUBlendState state;
    };
    const Blend blends[] = {
        {false, {}},
        {true, {over, {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}}},
        {true, {over, over}},
        {true,
         {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_One},
          {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One}}},
        {true,
         {{WGPUBlendOperation_Add, WGPUBlendFactor_DstAlpha, WGPUBlendFactor_OneMinusDstAlpha},
          {WGPUBlendOperation_Add, WGPUBlendFactor_OneMinusDstAlpha, WGPUBlendFactor_Zero}}},
    };
    struct Case {
        WGPUTextureFormat target, texture;
        WGPUFilterMode filter;
        bool writeDepth;
        uint32_t textureWidth;  // one: no two texels of a row side by side
    };
    const Case cases[] = {
        {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm, WGPUFilterMode_Linear, true, 7},
        {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm, WGPUFilterMode_Linear, false, 7},
        {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm, WGPUFilterMode_Linear, true, 1},
        {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_BGRA8Unorm, WGPUFilterMode_Nearest, true, 7},
        {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA8Unorm, WGPUFilterMode_Nearest, false, 7},
    };
    constexpr uint32_t kW = 150, kH = 90;
    auto ndcX = [](float px) { return -1.0f + 2.0f * px / kW; };
    auto ndcY = [](float py) { return 1.0f - 2.0f * py / kH; };
    for (const Case& c : cases) {
        for (const Blend& blend : blends) {
            SCOPED_TRACE(testing::Message() << "target " << c.target << " texture " << c.texture << " width "
                                            << c.textureWidth << " filter " << c.filter << " depth "
                                            << c.writeDepth << " blend " << (&blend - blends));
            Gpu gpu;
            std::mt19937 random(unsigned(c.target * 5 + c.filter * 3 + (&blend - blends)));
            Bytes texels(c.textureWidth * 5 * 4), background(kW * kH * 4);
            for (uint8_t& t : texels) t = uint8_t(random());
            for (uint8_t& b : background) b = uint8_t(random());
            WGPUTexture sprite = gpu.texture(c.textureWidth, 5, c.texture);
            gpu.upload(sprite, texels);
            WGPUTexture target = gpu.texture(kW, kH, c.target);
            WGPUTexture depth = gpu.texture(kW, kH, WGPUTextureFormat_Depth24PlusStencil8);
            WGPUSampler s = gpu.sampler(c.filter, WGPUAddressMode_ClampToEdge);
            WGPUBindGroup g = gpu.bindGroup(sprite, s);
            PipelineOptions o;
            o.program = kTexturedProgram;
            o.format = c.target;
            o.blend = blend.on;
            o.blendState = blend.state;
            o.depthStencil = true;
            o.ds = depthState(WGPUCompareFunction_Always, c.writeDepth);
            WGPURenderPipeline pipeline = gpu.pipeline(o);

            std::uniform_real_distribution<float> unit(0, 1), turn(-3.2f, 3.2f), size(6, 45), z(0, 1);
            std::vector<Vertex> vertices;
            for (int i = 0; i < 24; ++i) {
                // A turned sprite: one tint, or one whose alpha alone changes from corner to corner.
                const float cx = unit(random) * kW, cy = unit(random) * kH, half = size(random) / 2;
                const float a = i % 4 == 0 ? 0.05f : turn(random), cosA = std::cos(a), sinA = std::sin(a);
                const uint32_t tint = uint32_t(random()) | 0x10u;
                const bool alphaSlope = i % 3 == 1, sloped = i % 2 == 1;
                Vertex corners[4];
                for (int k = 0; k < 4; ++k) {
                    const float dx = k & 1 ? half : -half, dy = k & 2 ? half : -half;
                    const uint32_t colour = alphaSlope ? (tint & 0xFFFFFF00u) | uint32_t(40 * k + 30) : tint;
                    corners[k] = V(ndcX(cx + dx * cosA - dy * sinA), ndcY(cy + dx * sinA + dy * cosA), colour,
                                   float(k & 1), float(k >> 1), sloped ? z(random) : 0.5f);
                }
                for (int k : {0, 1, 2, 1, 3, 2}) vertices.push_back(corners[k]);
            }
            std::uniform_real_distribution<float> pos(-1.3f, 1.3f), w(0.5f, 2.0f);
            for (int i = 0; i < 3 * 8; ++i)  // perspective, a colour per corner
                vertices.push_back(V(pos(random), pos(random), uint32_t(random()), unit(random) * 2.5f - 0.6f,
                                     unit(random) * 2.5f - 0.6f, unit(random), w(random)));
            // Coordinates that pass 2^22 texels part way along the rows.
            vertices.push_back(V(-1, -1, 0xFFFFFFFFu, 0, 0));
            vertices.push_back(V(1, -1, 0xFFFFFFFFu, 1e6f, 0));
            vertices.push_back(V(-1, 1, 0xFFFFFFFFu, 0, 1));
            // A triangle of millions of pixels, whose edge values pass what doubles hold exactly.
            vertices.push_back(V(-3e4f, -2e4f, 0xC0FFE0A0u, 0, 0, 0.25f));
            vertices.push_back(V(3e4f, -1.5e4f, 0xC0FFE0A0u, 1, 0, 0.25f));
            vertices.push_back(V(0.1f, 2.5e4f, 0xC0FFE0A0u, 0.5f, 1, 0.25f));

            auto draw = [&](WGPUBool blocks, WGPUBool kernels, WGPUBool twoRows) {
                twgpuUsePixelBlocks(blocks);
                twgpuUsePipelineKernels(kernels);
                twgpuUseAvx512Kernels(twoRows);
                gpu.upload(target, background);
                gpu.pass(target, {{pipeline, g, vertices, {}, nullptr}}, nullptr, depth, 0.75f);
                Bytes out = gpu.read(target);
                Bytes zs = gpu.read(depth, 4, WGPUTextureAspect_DepthOnly);
                out.insert(out.end(), zs.begin(), zs.end());
                return out;
            };
            const Bytes perPixel = draw(0, 0, 0), general = draw(1, 0, 0), rows = draw(1, 1, 0), pairs = draw(1, 1, 1);
            EXPECT_NE(Bytes(perPixel.begin(), perPixel.begin() + ptrdiff_t(background.size())), background);
            EXPECT_TRUE(general == perPixel);
            EXPECT_TRUE(rows == perPixel);
            EXPECT_TRUE(pairs == perPixel);
            EXPECT_TRUE(gpu.errors.empty());
            wgpuBindGroupRelease(g);
            wgpuSamplerRelease(s);
        }
    }
    twgpuUsePixelBlocks(1);
    twgpuUsePipelineKernels(1);
    twgpuUseAvx512Kernels(1);
}

}  // namespace

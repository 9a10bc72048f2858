// Fragments of batch programs: 2x2 quads with helper lanes, interpolation per varying, integer
// targets from lane words, frag_depth and discard, and frames byte for byte against the per-pixel
// path. The batch programs here are small native ones attached to a pipeline the harness makes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Harness.h"
#include "Internal.h"
#include "webgpu/ShaderLanes.h"

namespace {

using namespace twtest;
using tw::gpu::BatchProgram;
using tw::gpu::FragmentBatch;
using tw::gpu::FragmentResults;
using tw::gpu::Interpolation;
using tw::gpu::kLanes;
using tw::gpu::VertexBatch;
using tw::gpu::VertexResults;
using Bytes = std::vector<uint8_t>;

const WGPUColor kBlackClear{0, 0, 0, 0};

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The harness's vertex stage over a batch.
bool batchVertex(const VertexBatch& in, VertexResults& out, void*) {
    for (uint32_t i = 0; i < in.count; ++i) {
        TwgpuVertexInput one{};
        for (uint32_t l = 0; l < 3; ++l)
            for (uint32_t c = 0; c < 4; ++c) one.attributes[l][c] = in.attributes[l][c][i];
        one.vertexIndex = in.vertexIndex[i];
        one.resources = in.resources;
        float position[4], varyings[6];
        testVertex(&one, position, varyings, nullptr);
        for (uint32_t c = 0; c < 4; ++c) out.position[c][i] = position[c];
        for (uint32_t k = 0; k < 6; ++k) out.varyings[k][i] = varyings[k];
    }
    return true;
}

// Gives a harness pipeline a batch program; its vertex stage stays the harness's.
void attach(WGPURenderPipeline pipeline, const BatchProgram& program) {
    pipeline->batch = program;
    pipeline->batch.vertex = batchVertex;
    pipeline->batch.varyingCount = 6;
    pipeline->hasBatch = true;
    pipeline->hasSprite = false;  // a batch program describes no sprite stage
}

const float* row(const FragmentBatch& in, uint32_t k) { return in.varyings + size_t(k) * kLanes; }

// What the quad program saw that breaks the quad layout.
struct QuadLog {
    std::atomic<int> badLayout{0};
    std::atomic<int> batches{0};
    std::atomic<int> helpers{0};
};

// Writes (du/dx, dv/dy, 0, 1) from the quad differences of the uv varyings, and checks the layout:
// lane 4q+1 is right of 4q, 4q+2 below it, quads on even pixels, at most 16 of them.
bool derivativeFragment(const FragmentBatch& in, FragmentResults& out, void* user) {
    auto* log = static_cast<QuadLog*>(user);
    log->batches++;
    if (in.quads == 0 || in.quads > 16) log->badLayout++;
    const float *u = row(in, 0), *v = row(in, 1);
    for (uint32_t q = 0; q < in.quads; ++q) {
        const uint32_t b = 4 * q;
        const bool layout = in.x[b + 1] == in.x[b] + 1 && in.x[b + 3] == in.x[b] + 1 && in.x[b + 2] == in.x[b] &&
                            in.y[b + 2] == in.y[b] + 1 && in.y[b + 3] == in.y[b] + 1 && in.y[b + 1] == in.y[b] &&
                            std::fmod(in.x[b] - 0.5f, 2.0f) == 0.0f && std::fmod(in.y[b] - 0.5f, 2.0f) == 0.0f;
        if (!layout) log->badLayout++;
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t i = b + j;
            if (!((in.live >> i) & 1u)) log->helpers++;
            out.colours[0][0][i] = bits(u[b + 1] - u[b]);
            out.colours[0][1][i] = bits(v[b + 2] - v[b]);
            out.colours[0][2][i] = bits(0.0f);
            out.colours[0][3][i] = bits(1.0f);
        }
    }
    out.kept = in.live;
    return true;
}

std::vector<float> readFloats(Gpu& gpu, WGPUTexture t) {
    Bytes bytes = gpu.read(t, 16);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// A triangle's quads: every covered pixel, and only those, is written (the per-pixel path's
// coverage); helper lanes interpolate too, so the differences across every quad are the same.
TEST(WebGpuQuads, HelperLanesGiveDerivativesAtTheEdges) {
    Gpu gpu;
    const uint32_t n = 16;
    PipelineOptions o;
    o.format = WGPUTextureFormat_RGBA32Float;
    WGPUTexture reference = gpu.texture(n, n, o.format);
    WGPUTexture target = gpu.texture(n, n, o.format);
    WGPURenderPipeline native = gpu.pipeline(o);
    WGPURenderPipeline quads = gpu.pipeline(o);
    QuadLog log;
    BatchProgram program;
    program.fragment = derivativeFragment;
    program.usesDerivatives = true;
    program.user = &log;
    attach(quads, program);
    // u runs 0..1 left to right and v 0..1 top to bottom over the target: 1/16 per pixel.
    std::vector<Vertex> triangle = {V(-1, 1, 0xFFFFFFFFu, 0, 0), V(1, 1, 0xFFFFFFFFu, 1, 0),
                                    V(-1, -1, 0xFFFFFFFFu, 0, 1)};
    triangle[1].x = 0.9f;  // an edge off the pixel grid
    triangle[1].u = 0.95f;
    const WGPUColor clear{0.5, 0.5, 0.5, 0.5};
    gpu.pass(reference, {{native, nullptr, triangle, {}, nullptr}}, &clear);
    gpu.pass(target, {{quads, nullptr, triangle, {}, nullptr}}, &clear);
    const std::vector<float> want = readFloats(gpu, reference), got = readFloats(gpu, target);
    ASSERT_EQ(got.size(), size_t(n) * n * 4);
    int covered = 0;
    for (uint32_t i = 0; i < n * n; ++i) {
        const bool drawn = want[4 * i] != 0.5f;  // the native program writes the white colour
        if (!drawn) {
            EXPECT_EQ(got[4 * i], 0.5f) << "pixel " << i % n << "," << i / n << " is outside the triangle";
            continue;
        }
        ++covered;
        EXPECT_NEAR(got[4 * i], 1.0f / 16, 1e-5f) << "du/dx at " << i % n << "," << i / n;
        EXPECT_NEAR(got[4 * i + 1], 1.0f / 16, 1e-5f) << "dv/dy at " << i % n << "," << i / n;
    }
    EXPECT_GT(covered, 100);
    EXPECT_EQ(log.badLayout.load(), 0);
    EXPECT_GT(log.helpers.load(), 0);  // the diagonal edge has quads partly outside
    EXPECT_GE(log.batches.load(), 1);
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

// Writes varyings 2..5 as the colour, interpolated as the program declares them.
bool varyingFragment(const FragmentBatch& in, FragmentResults& out, void*) {
    for (uint32_t i = 0; i < 4 * in.quads; ++i)
        for (uint32_t c = 0; c < 4; ++c) out.colours[0][c][i] = bits(row(in, 2 + c)[i]);
    out.kept = in.live;
    return true;
}

// Perspective varyings match the per-pixel path bit for bit; linear ones follow the screen; flat
// ones are the first vertex's.
TEST(WebGpuQuads, VaryingsAreInterpolatedAsDeclared) {
    Gpu gpu;
    const uint32_t n = 8;
    PipelineOptions o;
    o.format = WGPUTextureFormat_RGBA32Float;
    WGPURenderPipeline native = gpu.pipeline(o);
    // Corners at different depths (w 1, 4, 2), colours 0 and 1 per channel.
    std::vector<Vertex> triangle = {V(-1, -1, 0xFF0000FFu, 0, 0, 0, 1), V(1, -1, 0x00FF00FFu, 0, 0, 0, 4),
                                    V(-1, 1, 0x0000FFFFu, 0, 0, 0, 2)};
    WGPUTexture reference = gpu.texture(n, n, o.format);
    gpu.pass(reference, {{native, nullptr, triangle, {}, nullptr}}, &kBlackClear);
    const std::vector<float> perspective = readFloats(gpu, reference);
    for (Interpolation mode : {Interpolation::Perspective, Interpolation::Linear, Interpolation::Flat}) {
        WGPURenderPipeline quads = gpu.pipeline(o);
        BatchProgram program;
        program.fragment = varyingFragment;
        for (uint32_t k = 0; k < 6; ++k) program.interpolation[k] = mode;
        attach(quads, program);
        WGPUTexture target = gpu.texture(n, n, o.format);
        gpu.pass(target, {{quads, nullptr, triangle, {}, nullptr}}, &kBlackClear);
        const std::vector<float> got = readFloats(gpu, target);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const size_t i = (size_t(y) * n + x) * 4;
                if (perspective[i + 3] == 0.0f) continue;  // not covered (alpha is 1 inside)
                // Screen weights of the corners at the pixel centre: red is corner 0's, green corner 1's.
                const float sx = (float(x) + 0.5f) / float(n), sy = 1.0f - (float(y) + 0.5f) / float(n);
                const float l1 = sx, l2 = sy, l0 = 1.0f - l1 - l2;
                switch (mode) {
                    case Interpolation::Perspective:
                        for (int c = 0; c < 4; ++c) EXPECT_EQ(bits(got[i + c]), bits(perspective[i + c])) << x << "," << y;
                        break;
                    case Interpolation::Linear:
                        EXPECT_NEAR(got[i], l0, 1e-5f) << x << "," << y;
                        EXPECT_NEAR(got[i + 1], l1, 1e-5f) << x << "," << y;
                        EXPECT_NEAR(got[i + 2], l2, 1e-5f) << x << "," << y;
                        break;
                    case Interpolation::Flat:
                        EXPECT_EQ(got[i], 1.0f);
                        EXPECT_EQ(got[i + 1], 0.0f);
                        EXPECT_EQ(got[i + 2], 0.0f);
                        break;
                }
            }
    }
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

// Integer words per target, kept where x < 3: the right of the target is discarded.
struct IntegerWords {
    uint32_t words[4];
};

bool integerFragment(const FragmentBatch& in, FragmentResults& out, void* user) {
    const auto* w = static_cast<const IntegerWords*>(user);
    out.kept = 0;
    for (uint32_t i = 0; i < 4 * in.quads; ++i) {
        for (uint32_t c = 0; c < 4; ++c) out.colours[0][c][i] = w->words[c];
        if (in.x[i] < 3.0f) out.kept |= tw::gpu::LaneMask(1) << i;
    }
    out.kept &= in.live;
    return true;
}

TEST(WebGpuQuads, IntegerTargetsTakeLaneWordsAndDiscardedLanesWriteNothing) {
    struct Case {
        WGPUTextureFormat format;
        uint32_t bytes;
        IntegerWords words;
        Bytes texel;  // what a kept pixel holds
    };
    const Case cases[] = {
        // 2^24 + 1 would round as a float; -1 and the top bit are exact.
        {WGPUTextureFormat_RGBA32Uint, 16, {{16777217u, 0xFFFFFFFFu, 0x80000000u, 7u}},
         {1, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 7, 0, 0, 0}},
        // Signed bytes: -5 and 300's low byte (44).
        {WGPUTextureFormat_RGBA8Sint, 4, {{uint32_t(-5), 300u, uint32_t(-128), 127u}}, {0xFB, 44, 0x80, 127}},
        {WGPUTextureFormat_R16Uint, 2, {{65535u, 9u, 9u, 9u}}, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Gpu gpu;
        PipelineOptions o;
        o.format = c.format;
        WGPURenderPipeline quads = gpu.pipeline(o);
        BatchProgram program;
        program.fragment = integerFragment;
        program.user = const_cast<IntegerWords*>(&c.words);
        attach(quads, program);
        WGPUTexture target = gpu.texture(4, 2, c.format);
        gpu.pass(target, {{quads, nullptr, quad(-1, -1, 1, 1), {}, nullptr}}, &kBlackClear);
        const Bytes got = gpu.read(target, c.bytes);
        ASSERT_EQ(got.size(), size_t(8) * c.bytes);
        for (uint32_t p = 0; p < 8; ++p) {
            const Bytes texel(got.begin() + p * c.bytes, got.begin() + (p + 1) * c.bytes);
            EXPECT_EQ(texel, p % 4 < 3 ? c.texel : Bytes(c.bytes, 0)) << "format " << c.format << " pixel " << p;
        }
        EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    }
}

// A constant frag_depth and colour per draw.
struct DepthOut {
    float depth;
    float colour[4];
};

bool depthFragment(const FragmentBatch& in, FragmentResults& out, void* user) {
    const auto* d = static_cast<const DepthOut*>(user);
    for (uint32_t i = 0; i < 4 * in.quads; ++i) {
        out.depth[i] = d->depth;
        for (uint32_t c = 0; c < 4; ++c) out.colours[0][c][i] = bits(d->colour[c]);
    }
    out.kept = in.live;
    return true;
}

// frag_depth replaces the rasterised depth in the test and the write; a lane that fails the test
// writes no colour.
TEST(WebGpuQuads, FragDepthIsTestedAndWritten) {
    Gpu gpu;
    PipelineOptions o;
    o.depthStencil = true;
    o.ds = depthState(WGPUCompareFunction_Less, true);
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture depth = gpu.texture(2, 2, WGPUTextureFormat_Depth24PlusStencil8, WGPUTextureUsage_RenderAttachment);
    const DepthOut draws[] = {{0.25f, {1, 0, 0, 1}}, {0.75f, {0, 1, 0, 1}}, {0.1f, {0, 0, 1, 1}}};
    const Bytes expected[] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
    for (size_t k = 0; k < 3; ++k) {
        WGPURenderPipeline p = gpu.pipeline(o);
        BatchProgram program;
        program.fragment = depthFragment;
        program.writesDepth = true;
        program.user = const_cast<DepthOut*>(&draws[k]);
        attach(p, program);
        // The triangles' own depth (0.9) would fail against 0.5 everywhere; frag_depth decides.
        std::vector<Vertex> v = quad(-1, -1, 1, 1);
        for (Vertex& vertex : v) vertex.z = 0.9f;
        const WGPUColor clear{0, 0, 0, 1};
        gpu.pass(target, {{p, nullptr, v, {}, nullptr}}, k == 0 ? &clear : nullptr, depth, 0.5f, 0, k == 0);
        const Bytes got = gpu.read(target);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(Bytes(got.begin() + 4 * i, got.begin() + 4 * i + 4), expected[k]) << "draw " << k << " pixel " << i;
    }
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

// The harness's textured stage over a batch: sample (implicit level from the quads) times colour.
bool texturedBatch(const FragmentBatch& in, FragmentResults& out, void*) {
    const tw::gpu::LaneTexture texture = tw::gpu::ResolveLaneTexture(in.resources, 0, 1, 0, 0);
    tw::gpu::SampleRequest request;
    request.coord[0] = row(in, 0);
    request.coord[1] = row(in, 1);
    const uint32_t lanes = 4 * in.quads;
    const tw::gpu::LaneMask used = lanes == kLanes ? ~tw::gpu::LaneMask(0) : (tw::gpu::LaneMask(1) << lanes) - 1;
    float texel[4][kLanes];
    tw::gpu::SampleLanes(texture, request, used, texel);
    for (uint32_t i = 0; i < lanes; ++i)
        for (uint32_t c = 0; c < 4; ++c) out.colours[0][c][i] = bits(texel[c][i] * row(in, 2 + c)[i]);
    out.kept = in.live;
    return true;
}

// The harness's textured stage in WGSL: sampled texel times the vertex colour.
const char* const kTexturedWgsl = R"(
@group(0) @binding(0) var s: sampler;
@group(0) @binding(1) var t: texture_2d<f32>;
struct VOut {
    @builtin(position) p: vec4f,
    @location(0) uv: vec2f,
    @location(1) colour: vec4f,
}
@vertex fn vs(@location(0) p: vec4f, @location(1) uv: vec2f, @location(2) colour: vec4f) -> VOut {
    var o: VOut;
    o.p = p;
    o.uv = uv;
    o.colour = colour;
    return o;
}
@fragment fn fs(v: VOut) -> @location(0) vec4f {
    return textureSample(t, s, v.uv) * v.colour;
}
)";

// A pipeline of a WGSL module's "vs" and "fs" over the harness's vertex layout and group layout.
WGPURenderPipeline wgslPipeline(Gpu& gpu, const char* code, const WGPUBlendState* blend = nullptr) {
    WGPUShaderModule m = gpu.module(code);
    WGPUVertexAttribute attributes[3] = {{WGPUVertexFormat_Float32x4, 0, 0},
                                         {WGPUVertexFormat_Float32x2, 16, 1},
                                         {WGPUVertexFormat_Unorm8x4, 24, 2}};
    WGPUVertexBufferLayout vb{sizeof(Vertex), WGPUVertexStepMode_Vertex, 3, attributes};
    WGPUColorTargetState target{nullptr, WGPUTextureFormat_RGBA8Unorm, blend, WGPUColorWriteMask_All};
    WGPUFragmentState fragment{nullptr, m, "fs", 0, nullptr, 1, &target};
    WGPURenderPipelineDescriptor d{};
    d.label = "wgsl pipeline";
    d.layout = gpu.pipelineLayout;
    d.vertex = {nullptr, m, "vs", 0, nullptr, 1, &vb};
    d.primitive = {nullptr, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined, WGPUFrontFace_CCW,
                   WGPUCullMode_None};
    d.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
    d.fragment = &fragment;
    WGPURenderPipeline p = wgpuDeviceCreateRenderPipeline(gpu.device, &d);
    gpu.ownedPipelines.push_back(p);
    return p;
}

// The same textured, blended scene through the per-pixel stage, the pixel blocks, the quads of a
// native batch program and the executor running the stage's WGSL gives the same bytes.
TEST(WebGpuQuads, FramesMatchThePerPixelPathByteForByte) {
    Gpu gpu;
    const uint32_t n = 24;
    WGPUTexture image = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    Bytes texels(64);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + 11);
    gpu.upload(image, texels);
    WGPUSampler sampler = gpu.sampler(WGPUFilterMode_Linear, WGPUAddressMode_Repeat);
    WGPUBindGroup group = gpu.bindGroup(image, sampler);
    PipelineOptions o;
    o.program = kTexturedProgram;
    o.blend = true;
    o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                    {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    WGPURenderPipeline native = gpu.pipeline(o);
    WGPURenderPipeline quads = gpu.pipeline(o);
    BatchProgram program;
    program.fragment = texturedBatch;
    program.usesDerivatives = true;
    attach(quads, program);
    // Magnified sprites (level 0 alone), overlapping, one with a rotated edge, one perspective.
    std::vector<Vertex> scene = quad(-0.9f, -0.8f, 0.6f, 0.7f, 0xFFC08080u, 0, 0, 1.5f, 1.5f);
    const std::vector<Vertex> second = quad(-0.3f, -0.2f, 0.95f, 0.9f, 0x80FF40C0u, 0.25f, 0, 1, 1);
    scene.insert(scene.end(), second.begin(), second.end());
    scene.push_back(V(-1, 1, 0x40A0FFFFu, 0, 0, 0, 1));
    scene.push_back(V(0.3f, 0.9f, 0x40A0FFFFu, 1, 0, 0, 3));
    scene.push_back(V(-0.7f, -1, 0x40A0FFFFu, 0, 1, 0, 2));
    const WGPUColor clear{0.1, 0.2, 0.3, 1};
    auto render = [&](WGPURenderPipeline p) {
        WGPUTexture target = gpu.texture(n, n, WGPUTextureFormat_RGBA8Unorm);
        gpu.pass(target, {{p, group, scene, {}, nullptr}}, &clear);
        return gpu.read(target);
    };
    const Bytes blocks = render(native);
    twgpuUsePixelBlocks(0);
    const Bytes perPixel = render(native);
    twgpuUsePixelBlocks(1);
    const Bytes viaQuads = render(quads);
    const Bytes viaWgsl = render(wgslPipeline(gpu, kTexturedWgsl, &o.blendState));
    ASSERT_EQ(blocks.size(), size_t(n) * n * 4);
    EXPECT_EQ(perPixel, blocks);
    EXPECT_EQ(viaQuads, perPixel);
    EXPECT_EQ(viaWgsl, perPixel);
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuBindGroupRelease(group);
    wgpuSamplerRelease(sampler);
}

// A program whose colour comes from the pixel's place alone (no varying, a flat depth, no 1 / w)
// is given its quads without barycentric weights: the bytes are those it gives with them. One that
// reads @builtin(position).w still gets it (0.5 where every corner's w is 2).
TEST(WebGpuQuads, ProgramsThatReadOnlyThePlaceGiveTheBytesOfWeightedQuads) {
    const char* const placeOnly = R"(
struct VOut { @builtin(position) p: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) p: vec4f, @location(1) uv: vec2f) -> VOut { return VOut(p, uv); }
@fragment fn fs(v: VOut) -> @location(0) vec4f {
    return vec4f(fract(v.p.x / 7.0), fract(v.p.y / 5.0), 0.5, 0.75);
}
)";
    const char* const readsW = R"(
struct VOut { @builtin(position) p: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) p: vec4f, @location(1) uv: vec2f) -> VOut { return VOut(p, uv); }
@fragment fn fs(v: VOut) -> @location(0) vec4f {
    return vec4f(fract(v.p.x / 7.0), fract(v.p.y / 5.0), v.p.w * 0.25, 1.0);
}
)";
    Gpu gpu;
    const uint32_t n = 40;
    const WGPUBlendState blend{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                               {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    // Overlapping triangles at odd places, every corner's w 2 (the depth flat).
    std::vector<Vertex> scene = {V(-0.93f, -0.71f, 0xFFFFFFFFu, 0.1f, 0.9f, 0, 2), V(0.87f, -0.4f, 0xFFFFFFFFu, 0.7f, 0.2f, 0, 2),
                                 V(-0.2f, 0.95f, 0xFFFFFFFFu, 0.3f, 0.4f, 0, 2), V(0.9f, 0.8f, 0xFFFFFFFFu, 0, 1, 0, 2),
                                 V(-0.6f, 0.1f, 0xFFFFFFFFu, 1, 0, 0, 2), V(0.3f, -0.97f, 0xFFFFFFFFu, 0.5f, 0.5f, 0, 2)};
    const WGPUColor clear{0.1, 0.2, 0.3, 1};
    auto render = [&](WGPURenderPipeline p) {
        WGPUTexture target = gpu.texture(n, n, WGPUTextureFormat_RGBA8Unorm);
        gpu.pass(target, {{p, nullptr, scene, {}, nullptr}}, &clear);
        return gpu.read(target);
    };
    WGPURenderPipeline skipping = wgslPipeline(gpu, placeOnly, &blend);
    ASSERT_TRUE(skipping->hasBatch);
    EXPECT_FALSE(skipping->batch.readsW);
    EXPECT_EQ(skipping->batch.varyingsRead, 0u);
    const Bytes without = render(skipping);
    WGPURenderPipeline weighted = wgslPipeline(gpu, placeOnly, &blend);
    weighted->batch.readsW = true;
    weighted->batch.varyingsRead = ~uint64_t(0);
    EXPECT_EQ(render(weighted), without);

    WGPURenderPipeline withW = wgslPipeline(gpu, readsW, &blend);
    EXPECT_TRUE(withW->batch.readsW);
    const Bytes w = render(withW);
    size_t drawn = 0;
    for (size_t i = 0; i < w.size(); i += 4) {
        if (w[i + 2] == 77) continue;  // the clear's blue
        ++drawn;
        EXPECT_NEAR(int(w[i + 2]), 32, 1) << "pixel " << i / 4 % n << "," << i / 4 / n;
    }
    EXPECT_GT(drawn, 200u);
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

// Full-screen rectangles of such a program, over targets of several tiles with even and odd edges:
// rows of whole quads are opened a run at a time, and a varying equal at every corner is one value
// for the run. The bytes are those of the weighted quads, one at a time.
TEST(WebGpuQuads, FullScreenPassesWithoutWeightsGiveTheBytesOfWeightedQuads) {
    const char* const placeAndConstant = R"(
struct VOut { @builtin(position) p: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) p: vec4f, @location(1) uv: vec2f) -> VOut { return VOut(p, uv); }
@fragment fn fs(v: VOut) -> @location(0) vec4f {
    return vec4f(fract(v.p.x / 7.0), fract(v.p.y / 5.0), v.uv.x, 0.75);
}
)";
    const WGPUBlendState blend{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                               {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    const WGPUColor clear{0.1, 0.2, 0.3, 1};
    struct Case {
        uint32_t w, h;
        float left;  // the rectangle's left edge in clip space: -1 covers whole rows, more cuts them
    };
    for (const Case& c : {Case{130, 70, -1}, Case{67, 131, -1}, Case{200, 9, -1}, Case{130, 70, -0.37f}}) {
        Gpu gpu;
        const std::vector<Vertex> scene = quad(c.left, -1, 1, 1, 0xFFFFFFFFu, 0.4f, 0.6f, 0.4f, 0.6f);
        auto render = [&](WGPURenderPipeline p) {
            WGPUTexture target = gpu.texture(c.w, c.h, WGPUTextureFormat_RGBA8Unorm);
            gpu.pass(target, {{p, nullptr, scene, {}, nullptr}, {p, nullptr, scene, {}, nullptr}}, &clear);  // blended over itself
            return gpu.read(target);
        };
        WGPURenderPipeline runs = wgslPipeline(gpu, placeAndConstant, &blend);
        ASSERT_TRUE(runs->hasBatch);
        EXPECT_FALSE(runs->batch.readsW);
        const Bytes fast = render(runs);
        WGPURenderPipeline weighted = wgslPipeline(gpu, placeAndConstant, &blend);
        weighted->batch.readsW = true;
        EXPECT_EQ(render(weighted), fast) << c.w << "x" << c.h << " from " << c.left;
        // Every covered pixel was drawn: none keeps the clear's blue.
        size_t cleared = 0;
        for (size_t i = 2; i < fast.size(); i += 4) cleared += fast[i] == 77;
        EXPECT_EQ(cleared, c.left == -1 ? 0u : size_t(c.h) * size_t(std::lround((c.left + 1) / 2 * c.w)))
            << c.w << "x" << c.h;
        EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    }
}

// A program that reads one channel of what it samples is sampled for that channel alone: on both
// byte orders and with both filters, each channel read is the texel's own byte.
TEST(WebGpuQuads, SamplingOneChannelGivesThatChannel) {
    const uint32_t n = 4;
    Bytes texels(n * n * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 29 + 7);
    for (WGPUTextureFormat format : {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm})
        for (WGPUFilterMode filter : {WGPUFilterMode_Nearest, WGPUFilterMode_Linear})
            for (int channel = 0; channel < 4; ++channel) {
                const std::string code = std::string(R"(
@group(0) @binding(0) var s: sampler;
@group(0) @binding(1) var t: texture_2d<f32>;
struct VOut { @builtin(position) p: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) p: vec4f, @location(1) uv: vec2f) -> VOut { return VOut(p, uv); }
@fragment fn fs(v: VOut) -> @location(0) vec4f {
    let c = textureSample(t, s, v.uv);
    return vec4f(c.)") + "rgba"[channel] + ", 0.0, 0.0, 1.0);\n}\n";
                Gpu gpu;
                WGPUTexture image = gpu.texture(n, n, format);
                gpu.upload(image, texels);
                WGPUSampler sampler = gpu.sampler(filter, WGPUAddressMode_ClampToEdge);
                WGPUBindGroup group = gpu.bindGroup(image, sampler);
                WGPUTexture target = gpu.texture(n, n, WGPUTextureFormat_RGBA8Unorm);
                gpu.pass(target, {{wgslPipeline(gpu, code.c_str()), group, quad(-1, -1, 1, 1), {}, nullptr}});
                const Bytes pixels = gpu.read(target);
                // The texel's bytes are in the texture's order: blue first in a BGRA8 texture.
                const int byte = format == WGPUTextureFormat_BGRA8Unorm && channel != 3 ? 2 - channel : channel;
                ASSERT_EQ(pixels.size(), texels.size());
                for (size_t i = 0; i < size_t(n) * n; ++i)
                    EXPECT_EQ(int(pixels[4 * i]), int(texels[4 * i + byte]))
                        << "format " << format << ", filter " << filter << ", channel " << channel << ", pixel " << i;
                EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
                wgpuBindGroupRelease(group);
                wgpuSamplerRelease(sampler);
            }
}

// The colour write is one description taken at every lane width: for each blend whose factors are
// one number a pixel, on both byte orders and with a depth test dropping pixels, the per-pixel
// stage, four-pixel blocks, eight-pixel blocks, the pipeline kernels and batch quads give the same
// bytes.
TEST(WebGpuQuads, EveryLaneWidthWritesThePerPixelPathsBytes) {
    using C = WGPUBlendComponent;
    const C straight{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
    const C premultiplied{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    const C byTarget{WGPUBlendOperation_Add, WGPUBlendFactor_DstAlpha, WGPUBlendFactor_OneMinusDstAlpha};
    const C keepAlpha{WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One};
    const C additive{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_One};
    const C inverse{WGPUBlendOperation_Add, WGPUBlendFactor_OneMinusDstAlpha, WGPUBlendFactor_Zero};
    struct Case {
        const char* name;
        WGPUTextureFormat format;
        bool blend;
        WGPUBlendState state;
        bool depth;
    };
    const Case cases[] = {
        {"replace", WGPUTextureFormat_RGBA8Unorm, false, {}, false},
        {"straight alpha, bgra", WGPUTextureFormat_BGRA8Unorm, true, {straight, premultiplied}, false},
        {"premultiplied", WGPUTextureFormat_RGBA8Unorm, true, {premultiplied, premultiplied}, false},
        {"by target alpha, bgra", WGPUTextureFormat_BGRA8Unorm, true, {byTarget, inverse}, false},
        {"additive, depth tested", WGPUTextureFormat_RGBA8Unorm, true, {additive, keepAlpha}, true},
        {"replace, depth tested, bgra", WGPUTextureFormat_BGRA8Unorm, false, {}, true},
    };
    Gpu gpu;
    const uint32_t n = 40;
    WGPUTexture image = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    Bytes texels(64);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + 11);
    gpu.upload(image, texels);
    // Clamped, so the eight-pixel blocks and the kernels take the sprites.
    WGPUSampler sampler = gpu.sampler(WGPUFilterMode_Linear, WGPUAddressMode_ClampToEdge);
    WGPUBindGroup group = gpu.bindGroup(image, sampler);
    // Overlapping sprites at depth 0 (the second fails a depth test where it overlaps the first),
    // and a triangle in perspective behind them at 0.1.
    std::vector<Vertex> scene = quad(-0.9f, -0.8f, 0.6f, 0.7f, 0xFFC08080u, 0, 0, 1.5f, 1.5f);
    const std::vector<Vertex> second = quad(-0.3f, -0.2f, 0.95f, 0.9f, 0x80FF40C0u, 0.25f, 0, 1, 1);
    scene.insert(scene.end(), second.begin(), second.end());
    scene.push_back(V(-1, 1, 0x40A0FFFFu, 0, 0, 0.1f, 1));
    scene.push_back(V(0.3f, 0.9f, 0x40A0FFFFu, 1, 0, 0.1f, 3));
    scene.push_back(V(-0.7f, -1, 0x40A0FFFFu, 0, 1, 0.1f, 2));
    const WGPUColor clear{0.1, 0.2, 0.3, 0.6};
    BatchProgram program;
    program.fragment = texturedBatch;
    program.usesDerivatives = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineOptions o;
        o.program = kTexturedProgram;
        o.format = c.format;
        o.blend = c.blend;
        o.blendState = c.state;
        if (c.depth) {
            o.depthStencil = true;
            o.ds = depthState(WGPUCompareFunction_Less, true);
        }
        WGPURenderPipeline native = gpu.pipeline(o);
        WGPURenderPipeline quads = gpu.pipeline(o);
        attach(quads, program);
        auto render = [&](WGPURenderPipeline p) {
            WGPUTexture target = gpu.texture(n, n, c.format);
            WGPUTexture depth =
                c.depth ? gpu.texture(n, n, WGPUTextureFormat_Depth24PlusStencil8, WGPUTextureUsage_RenderAttachment)
                        : nullptr;
            gpu.pass(target, {{p, group, scene, {}, nullptr}}, &clear, depth, 0.25f);
            return gpu.read(target);
        };
        twgpuUsePixelBlocks(0);
        const Bytes perPixel = render(native);
        twgpuUsePixelBlocks(1);
        twgpuUseWidePixelBlocks(0);
        const Bytes four = render(native);
        const Bytes quadsFour = render(quads);  // batch quads written a quad at a time
        twgpuUseWidePixelBlocks(1);
        twgpuUsePipelineKernels(0);
        const Bytes eight = render(native);
        twgpuUsePipelineKernels(1);
        const Bytes kernels = render(native);
        const Bytes viaQuads = render(quads);
        ASSERT_EQ(perPixel.size(), size_t(n) * n * 4);
        EXPECT_EQ(four, perPixel);
        EXPECT_EQ(eight, perPixel);
        EXPECT_EQ(kernels, perPixel);
        EXPECT_EQ(viaQuads, perPixel);
        EXPECT_EQ(quadsFour, perPixel);
    }
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuBindGroupRelease(group);
    wgpuSamplerRelease(sampler);
}

// A minified textured square picks its level from the quads: a 16x16 texture of five levels, each
// one colour, drawn over 4x4 pixels is level 2 everywhere, and halfway between two levels with a
// linear mip filter blends them.
TEST(WebGpuQuads, MinifiedTexturesSampleTheirMipChain) {
    Gpu gpu;
    WGPUTextureDescriptor d{};
    d.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {16, 16, 1};
    d.format = WGPUTextureFormat_RGBA8Unorm;
    d.mipLevelCount = 5;
    d.sampleCount = 1;
    WGPUTexture chain = wgpuDeviceCreateTexture(gpu.device, &d);
    gpu.ownedTextures.push_back(chain);
    const uint32_t colours[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u, 0xFFFFFFFFu};  // ABGR words
    for (uint32_t level = 0; level < 5; ++level) {
        const uint32_t size = 16u >> level;
        std::vector<uint32_t> texels(size_t(size) * size, colours[level]);
        WGPUImageCopyTexture dst{nullptr, chain, level, {0, 0, 0}, WGPUTextureAspect_All};
        WGPUTextureDataLayout layout{nullptr, 0, size * 4, size};
        WGPUExtent3D extent{size, size, 1};
        wgpuQueueWriteTexture(gpu.queue, &dst, texels.data(), texels.size() * 4, &layout, &extent);
    }
    PipelineOptions o;
    o.program = kTexturedProgram;
    WGPURenderPipeline quads = gpu.pipeline(o);
    BatchProgram program;
    program.fragment = texturedBatch;
    program.usesDerivatives = true;
    attach(quads, program);
    // The same stage in WGSL, through the executor.
    WGPURenderPipeline wgsl = wgslPipeline(gpu, kTexturedWgsl);
    ASSERT_TRUE(wgsl->hasBatch) << (gpu.errors.empty() ? "" : gpu.errors.front());
    struct Case {
        uint32_t size;  // target side: 16 / size texels per pixel
        WGPUMipmapFilterMode mip;
        Bytes expected;
    };
    // 16 over 4 pixels: level 2 (blue). 16 over 6 pixels: log2(2.67) = 1.415, nearest level 1
    // (green); linear 0.585 green + 0.415 blue.
    const Case cases[] = {
        {4, WGPUMipmapFilterMode_Nearest, {0, 0, 255, 255}},
        {6, WGPUMipmapFilterMode_Nearest, {0, 255, 0, 255}},
        {6, WGPUMipmapFilterMode_Linear, {0, 149, 106, 255}},
    };
    for (const Case& c : cases) {
        WGPUSamplerDescriptor sd{};
        sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
        sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
        sd.mipmapFilter = c.mip;
        sd.lodMaxClamp = 32;
        sd.maxAnisotropy = 1;
        WGPUSampler sampler = wgpuDeviceCreateSampler(gpu.device, &sd);
        WGPUBindGroup group = gpu.bindGroup(chain, sampler);
        for (WGPURenderPipeline pipeline : {quads, wgsl}) {
            WGPUTexture target = gpu.texture(c.size, c.size, WGPUTextureFormat_RGBA8Unorm);
            gpu.pass(target, {{pipeline, group, quad(-1, -1, 1, 1), {}, nullptr}}, &kBlackClear);
            const Bytes got = gpu.read(target);
            for (uint32_t p = 0; p < c.size * c.size; ++p)
                EXPECT_EQ(Bytes(got.begin() + 4 * p, got.begin() + 4 * p + 4), c.expected)
                    << c.size << " pixels, pixel " << p << (pipeline == wgsl ? " (WGSL)" : "");
        }
        wgpuBindGroupRelease(group);
        wgpuSamplerRelease(sampler);
    }
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

// A program that runs out of its budget: the draw writes nothing and its text is reported once.
bool exhaustedFragment(const FragmentBatch&, FragmentResults& out, void*) {
    out.kept = 0;
    return false;
}

const char* exhaustedText(void*) { return "shader stopped: the instruction budget of the draw ran out"; }

bool exhaustedVertex(const VertexBatch&, VertexResults& out, void*) {
    for (auto& row : out.position) std::fill_n(row, tw::gpu::kLanes, 0.5f);  // what a stopped stage left behind
    return false;
}

// Whichever stage stops, the draw writes nothing and the program's text is reported once.
TEST(WebGpuQuads, AProgramThatStopsDrawsNothingAndIsReportedOnce) {
    for (bool vertexStops : {false, true}) {
        SCOPED_TRACE(vertexStops ? "the vertex stage stops" : "the fragment stage stops");
        Gpu gpu;
        WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
        BatchProgram program;
        program.fragment = vertexStops ? varyingFragment : exhaustedFragment;
        program.error = exhaustedText;
        attach(p, program);
        if (vertexStops) p->batch.vertex = exhaustedVertex;
        WGPUTexture target = gpu.texture(80, 80, WGPUTextureFormat_RGBA8Unorm);  // two tiles across
        const WGPUColor clear{0, 0, 0, 1};
        std::vector<Vertex> scene = quad(-1, -1, 1, 1);
        const std::vector<Vertex> again = quad(-0.5f, -0.5f, 0.5f, 0.5f);
        scene.insert(scene.end(), again.begin(), again.end());
        gpu.pass(target, {{p, nullptr, scene, {}, nullptr}}, &clear);
        const Bytes got = gpu.read(target);
        ASSERT_EQ(got.size(), size_t(80) * 80 * 4);
        for (size_t i = 0; i < got.size(); i += 4) ASSERT_EQ(Bytes(got.begin() + i, got.begin() + i + 4), Bytes({0, 0, 0, 255}));
        ASSERT_EQ(gpu.errors.size(), 1u);
        EXPECT_EQ(gpu.errors[0], exhaustedText(nullptr));
    }
}

// Lines and points come as quads too: each pixel a live lane among helpers, covering the pixels
// the per-pixel path covers, with its colours.
TEST(WebGpuQuads, LinesAndPointsCoverThePerPixelPathsPixels) {
    for (WGPUPrimitiveTopology topology : {WGPUPrimitiveTopology_LineList, WGPUPrimitiveTopology_PointList}) {
        Gpu gpu;
        PipelineOptions o;
        o.topology = topology;
        WGPURenderPipeline native = gpu.pipeline(o);
        WGPURenderPipeline quads = gpu.pipeline(o);
        BatchProgram program;
        program.fragment = varyingFragment;
        attach(quads, program);
        const std::vector<Vertex> shapes = {V(-0.9f, -0.7f, 0xFF0000FFu), V(0.8f, 0.6f, 0x00FF00FFu),
                                            V(-0.5f, 0.9f, 0x0000FFFFu), V(0.3f, -0.95f, 0xFFFF00FFu),
                                            V(0.1f, 0.1f, 0x80808080u),  V(0.6f, 0.1f, 0x80808080u)};
        const WGPUColor clear{0, 0, 0, 0};
        auto render = [&](WGPURenderPipeline p) {
            WGPUTexture target = gpu.texture(20, 20, WGPUTextureFormat_RGBA8Unorm);
            gpu.pass(target, {{p, nullptr, shapes, {}, nullptr}}, &clear);
            return gpu.read(target);
        };
        const Bytes want = render(native), got = render(quads);
        ASSERT_EQ(got.size(), want.size());
        size_t drawn = 0;
        for (size_t i = 0; i < got.size(); i += 4) {
            const Bytes w(want.begin() + i, want.begin() + i + 4), g(got.begin() + i, got.begin() + i + 4);
            drawn += w[3] != 0;
            for (int c = 0; c < 4; ++c)  // the same pixels, colours within a unit of rounding
                EXPECT_NEAR(int(g[c]), int(w[c]), 1) << "topology " << topology << " pixel " << i / 4 % 20 << ","
                                                     << i / 4 / 20;
        }
        EXPECT_GT(drawn, topology == WGPUPrimitiveTopology_PointList ? 5u : 30u);
        EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    }
}

}  // namespace

// Lane-wise texture operations: the level of detail and the level it picks, the minification,
// magnification and mip filters, address modes and offsets, comparison samplers, loads, stores and
// sizes, over textures with several levels and layers made through the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Harness.h"
#include "Internal.h"
#include "webgpu/LaneBuiltins.h"
#include "webgpu/ShaderLanes.h"

namespace {

using namespace twtest;
using tw::gpu::kLanes;
using tw::gpu::LaneMask;
using tw::gpu::LaneTexture;
using tw::gpu::LodMode;
using tw::gpu::SampleRequest;

// The handle goes into gpu.ownedTextures, so tests release their views and samplers but not the
// textures made here. The default usage covers writeLevel, texture copies and lane reads; a test
// that attaches a texture, binds it for storage or checks a refusal passes its own usage. Nothing
// here checks whether creation succeeded: a refused descriptor shows up in gpu.errors, which the
// limit tests rely on.
WGPUTexture makeTexture(Gpu& gpu, uint32_t w, uint32_t h, uint32_t layers, uint32_t levels, WGPUTextureFormat format,
                        WGPUTextureDimension dimension = WGPUTextureDimension_2D,
                        WGPUTextureUsageFlags usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc |
                                                      WGPUTextureUsage_TextureBinding) {
    WGPUTextureDescriptor d{};
    d.label = "mips";
    d.usage = usage;
    d.dimension = dimension;
    // The third extent means array layers for a 2D texture and depth slices for a 3D one, so the
    // same parameter serves both.
    d.size = {w, h, layers};
    d.format = format;
    d.mipLevelCount = levels;
    d.sampleCount = 1;
    WGPUTexture t = wgpuDeviceCreateTexture(gpu.device, &d);
    gpu.ownedTextures.push_back(t);
    return t;
}

// Writes one level (all of its layers) of tightly packed texels.
void writeLevel(Gpu& gpu, WGPUTexture t, uint32_t level, uint32_t w, uint32_t h, uint32_t layers, const void* data,
                uint32_t bytesPerTexel, uint32_t z = 0) {
    // z is the first layer or slice written, and the layers argument counts on from there.
    WGPUImageCopyTexture dst{nullptr, t, level, {0, 0, z}, WGPUTextureAspect_All};
    // w and h have to be the size of the level itself, not of level 0, because the row pitch and
    // the image height are derived from them. Queue writes accept a tight pitch; the 256-byte row
    // alignment applies to buffer copies on an encoder, as in the integer texel test below.
    WGPUTextureDataLayout layout{nullptr, 0, w * bytesPerTexel, h};
    WGPUExtent3D size{w, h, layers};
    wgpuQueueWriteTexture(gpu.queue, &dst, data, size_t(w) * h * layers * bytesPerTexel, &layout, &size);
    tw::gpu::fence(gpu.device);  // the lane operations below read the texels directly
}

// An 8x8 R32Float texture of four levels, level k holding 10 * k everywhere: a sample tells the
// level (and the blend of two) it came from.
WGPUTexture levelledTexture(Gpu& gpu) {
    WGPUTexture t = makeTexture(gpu, 8, 8, 1, 4, WGPUTextureFormat_R32Float);
    for (uint32_t level = 0; level < 4; ++level) {
        // The edge halves per level: 8, 4, 2 and 1 texels, holding 0, 10, 20 and 30. Because each
        // level is uniform, bilinear filtering and the coordinate cannot change a result, and only
        // the choice or blend of levels can. A sample of 25 therefore means levels 2 and 3 in
        // equal parts.
        const uint32_t n = 8u >> level;
        std::vector<float> texels(size_t(n) * n, 10.0f * float(level));
        writeLevel(gpu, t, level, n, n, 1, texels.data(), 4);
    }
    return t;
}

// One address mode serves all three axes. Leaving compare undefined makes an ordinary filtering
// sampler, and any other value makes a comparison sampler. lodMinClamp stays 0 from the zeroed
// descriptor, and the default lodMax of 32 lies above every level used here, so it has no effect.
// The caller releases the result.
WGPUSampler makeSampler(Gpu& gpu, WGPUFilterMode mag, WGPUFilterMode min, WGPUMipmapFilterMode mip,
                        WGPUAddressMode mode = WGPUAddressMode_ClampToEdge, float lodMax = 32.0f,
                        WGPUCompareFunction compare = WGPUCompareFunction_Undefined) {
    WGPUSamplerDescriptor d{};
    d.addressModeU = d.addressModeV = d.addressModeW = mode;
    d.magFilter = mag;
    d.minFilter = min;
    d.mipmapFilter = mip;
    d.lodMaxClamp = lodMax;
    d.compare = compare;
    // WebGPU requires at least 1 here, so the 0 left by zero-initialisation would make the
    // descriptor invalid.
    d.maxAnisotropy = 1;
    return wgpuDeviceCreateSampler(gpu.device, &d);
}

// Rows of kLanes floats, every lane the same value.
struct Rows {
    // A SampleRequest stores pointers to these rows, so a Rows object has to outlive the sampling
    // call that uses it. The zero row stands in for derivatives that should vanish, and w matters
    // only where a 3D texture is sampled.
    float u[kLanes], v[kLanes], w[kLanes], dudx[kLanes], zero[kLanes], lod[kLanes];
    Rows(float uu, float vv, float step, float lodValue = 0.0f) {
        for (uint32_t i = 0; i < kLanes; ++i) {
            u[i] = uu;
            v[i] = vv;
            w[i] = 0.5f;
            dudx[i] = step;
            zero[i] = 0.0f;
            lod[i] = lodValue;
        }
    }
};

// Samples with lane 0 alone and returns its first channel, which carries the whole value for the
// single-channel and depth textures used with it. The other lanes of out are uninitialised and
// masked off, so nothing but lane 0 may be read from it.
float sampleOne(WGPUTextureView view, WGPUSampler sampler, const SampleRequest& request) {
    LaneTexture texture{view, sampler};
    float out[4][kLanes];
    tw::gpu::SampleLanes(texture, request, LaneMask(1), out);
    return out[0][0];
}

// Each case samples the same point, so the expected value depends only on how the level is derived
// and on the mip filter. For a gradient, the level is log2 of the texels covered per pixel: a step
// of 2/8 across 8 texels covers 2, giving level 1 and the value 10. A step of 64 covers 512
// texels, level 9, which is held to the last level, 3, and gives 30.
TEST(WebGpuMipSampling, LevelOfDetailPicksAndBlendsLevels) {
    Gpu gpu;
    WGPUTexture t = levelledTexture(gpu);
    WGPUTextureView view = wgpuTextureCreateView(t, nullptr);
    WGPUSampler nearest = makeSampler(gpu, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Nearest);
    WGPUSampler linear = makeSampler(gpu, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear);
    WGPUSampler capped =
        makeSampler(gpu, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear,
                    WGPUAddressMode_ClampToEdge, 1.0f);
    struct Case {
        const char* what;
        LodMode mode;
        float step;  // du per pixel: texels per pixel at level 0 are 8 * step
        float lod;   // level, or bias
        WGPUSampler sampler;
        float expected;
    };
    // log2(3) is about 1.585. The nearest mip filter rounds that to level 2 and returns 20, while
    // the linear one mixes levels 1 and 2 with weight 0.585 and returns about 15.85.
    const float log2of3 = std::log2(3.0f);
    const Case cases[] = {
        {"one texel per pixel is level 0", LodMode::Gradient, 1.0f / 8, 0, nearest, 0.0f},
        {"magnified stays at level 0", LodMode::Gradient, 1.0f / 64, 0, nearest, 0.0f},
        {"two texels per pixel is level 1", LodMode::Gradient, 2.0f / 8, 0, nearest, 10.0f},
        {"three texels per pixel rounds to level 2", LodMode::Gradient, 3.0f / 8, 0, nearest, 20.0f},
        {"three texels per pixel blends levels 1 and 2", LodMode::Gradient, 3.0f / 8, 0, linear,
         10.0f + (log2of3 - 1.0f) * 10.0f},
        {"past the last level clamps to it", LodMode::Gradient, 64.0f, 0, linear, 30.0f},
        {"an explicit level 2.5 rounds down", LodMode::Level, 0, 2.5f, nearest, 20.0f},
        {"an explicit level 2.5 blends halfway", LodMode::Level, 0, 2.5f, linear, 25.0f},
        {"a bias of 1 moves up a level", LodMode::Bias, 1.0f / 8, 1.0f, nearest, 10.0f},
        {"lodMaxClamp caps the level", LodMode::Level, 0, 3.0f, capped, 10.0f},
        {"a negative level is level 0", LodMode::Level, 0, -2.0f, linear, 0.0f},
    };
    for (const Case& c : cases) {
        // c.lod is read as a level in Level mode and as a bias in Bias mode. All lanes share one
        // coordinate, so differences across a quad would be zero; the bias case gets its base
        // level of 0 from the gradient rows instead, and the bias of 1 lifts it to level 1.
        Rows rows(0.5f, 0.5f, c.step, c.lod);
        SampleRequest r;
        r.mode = c.mode;
        r.coord[0] = rows.u;
        r.coord[1] = rows.v;
        r.lod = rows.lod;
        // Only du/dx is non-zero, so the footprint is simply the step times the texture's width.
        r.ddx[0] = rows.dudx;
        r.ddx[1] = rows.zero;
        r.ddy[0] = rows.zero;
        r.ddy[1] = rows.zero;
        // The tolerance is there for the blended case, whose weight passes through a logarithm.
        EXPECT_NEAR(sampleOne(view, c.sampler, r), c.expected, 1e-4f) << c.what;
    }
    // A view that starts at level 1 counts its levels from there.
    WGPUTextureViewDescriptor vd{};
    vd.baseMipLevel = 1;
    // The undefined counts mean every level and layer from the base onwards. They have to be set
    // explicitly, since the zeroed descriptor would otherwise ask for a count of 0.
    vd.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
    vd.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
    WGPUTextureView upper = wgpuTextureCreateView(t, &vd);
    Rows rows(0.5f, 0.5f, 0, 1.0f);
    SampleRequest r;
    r.mode = LodMode::Level;
    r.coord[0] = rows.u;
    r.coord[1] = rows.v;
    r.lod = rows.lod;
    // Level 1 of this view is level 2 of the texture, hence 20; a level counted from the texture's
    // own base would give 10.
    EXPECT_FLOAT_EQ(sampleOne(upper, nearest, r), 20.0f);
    // Googletest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuTextureViewRelease(upper);
    wgpuTextureViewRelease(view);
    for (WGPUSampler s : {nearest, linear, capped}) wgpuSamplerRelease(s);
}

// Without gradient rows, the level comes from the coordinates' differences across each quad.
TEST(WebGpuMipSampling, ImplicitLevelComesFromTheQuads) {
    Gpu gpu;
    WGPUTexture t = levelledTexture(gpu);
    WGPUTextureView view = wgpuTextureCreateView(t, nullptr);
    WGPUSampler sampler = makeSampler(gpu, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest,
                                      WGPUMipmapFilterMode_Nearest);
    float u[kLanes], v[kLanes];
    // Quad 0 steps one texel per pixel, quad 1 four texels (level 2).
    for (uint32_t q = 0; q < 2; ++q) {
        // The texture is 8 texels wide, so a step of 1/8 moves one texel and gives level 0, while
        // 4/8 moves four and gives level log2(4) = 2, whose texels hold 20.
        const float step = q == 0 ? 1.0f / 8 : 4.0f / 8;
        for (uint32_t k = 0; k < 4; ++k) {
            // Four consecutive lanes form a 2x2 quad: bit 0 of k selects the column and bit 1 the
            // row. Lane 1 minus lane 0 is then the horizontal difference and lane 2 minus lane 0
            // the vertical one.
            u[4 * q + k] = 0.25f + step * float(k & 1);
            v[4 * q + k] = 0.25f + step * float(k >> 1);
        }
    }
    // Neither the mode nor any gradient row is set, which leaves the request at its default of
    // deriving the level from the quads.
    SampleRequest r;
    r.coord[0] = u;
    r.coord[1] = v;
    float out[4][kLanes];
    // Only lanes 0 to 7 have coordinates; the mask keeps the uninitialised rest of u and v out of
    // the sampling.
    tw::gpu::SampleLanes(LaneTexture{view, sampler}, r, LaneMask(0xFF), out);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(out[0][i], 0.0f) << i;
    for (uint32_t i = 4; i < 8; ++i) EXPECT_EQ(out[0][i], 20.0f) << i;
    wgpuSamplerRelease(sampler);
    wgpuTextureViewRelease(view);
}

// The minification filter applies once a texel is smaller than a pixel; mip levels are
// filtered bilinearly within each level and the two levels blended.
TEST(WebGpuMipSampling, FiltersFollowMagnificationAndMinification) {
    Gpu gpu;
    WGPUTexture t = makeTexture(gpu, 2, 1, 1, 1, WGPUTextureFormat_R32Float);
    const float texels[2] = {0.0f, 1.0f};
    writeLevel(gpu, t, 0, 2, 1, 1, texels, 4);
    WGPUTextureView view = wgpuTextureCreateView(t, nullptr);
    WGPUSampler magLinear = makeSampler(gpu, WGPUFilterMode_Linear, WGPUFilterMode_Nearest,
                                        WGPUMipmapFilterMode_Nearest);
    // Across two texels a step of 0.01 covers 0.02 texels per pixel, which is magnification, and a
    // step of 2 covers 4, which is minification. The texture has a single level, so the footprint
    // can change only the filter and not the level.
    Rows small(0.5f, 0.5f, 0.01f), large(0.5f, 0.5f, 2.0f);
    for (const Rows* rows : {&small, &large}) {
        SampleRequest r;
        r.mode = LodMode::Gradient;
        r.coord[0] = rows->u;
        r.coord[1] = rows->v;
        r.ddx[0] = rows->dudx;
        r.ddx[1] = r.ddy[0] = r.ddy[1] = rows->zero;
        // Between the two texels: blended when magnified, the nearest (texel 1) when minified.
        EXPECT_FLOAT_EQ(sampleOne(view, magLinear, r), rows == &small ? 0.5f : 1.0f);
    }
    wgpuSamplerRelease(magLinear);
    wgpuTextureViewRelease(view);
}

// With nearest filtering the texel is floor(u * 4) plus the offset, and the address mode is
// applied to that sum. Each texel holds its own index, so the sampled value names the texel that
// was reached.
TEST(WebGpuMipSampling, AddressModesAndOffsetsPerAxis) {
    Gpu gpu;
    WGPUTexture t = makeTexture(gpu, 4, 1, 1, 1, WGPUTextureFormat_R32Float);
    const float texels[4] = {0, 1, 2, 3};
    writeLevel(gpu, t, 0, 4, 1, 1, texels, 4);
    WGPUTextureView view = wgpuTextureCreateView(t, nullptr);
    struct Case {
        WGPUAddressMode mode;
        float u;
        int32_t offset;
        float expected;
    };
    // At u = -0.125 the index is floor(-0.5) = -1: clamping gives 0, repeating gives 3 and
    // mirroring gives 0. At u = 1.125 the index is 4, which mirrors back to 3, and at 1.375 it is
    // 5, which repeats to 1. The last case starts at texel 3 and its offset of 1 makes 4, which
    // wraps to 0, showing that the offset is added before wrapping.
    const Case cases[] = {
        {WGPUAddressMode_ClampToEdge, -0.125f, 0, 0}, {WGPUAddressMode_Repeat, -0.125f, 0, 3},
        {WGPUAddressMode_MirrorRepeat, -0.125f, 0, 0}, {WGPUAddressMode_MirrorRepeat, 1.125f, 0, 3},
        {WGPUAddressMode_Repeat, 1.375f, 0, 1},       {WGPUAddressMode_ClampToEdge, 0.125f, 2, 2},
        {WGPUAddressMode_Repeat, 0.875f, 1, 0},
    };
    for (const Case& c : cases) {
        WGPUSampler s = makeSampler(gpu, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest,
                                    WGPUMipmapFilterMode_Nearest, c.mode);
        Rows rows(c.u, 0.5f, 0);
        SampleRequest r;
        // The request leaves the level row unset; with only one level in the texture there is no
        // other to pick.
        r.mode = LodMode::Level;
        r.coord[0] = rows.u;
        r.coord[1] = rows.v;
        r.offset[0] = c.offset;
        EXPECT_EQ(sampleOne(view, s, r), c.expected) << "mode " << c.mode << " u " << c.u << " offset " << c.offset;
        wgpuSamplerRelease(s);
    }
    wgpuTextureViewRelease(view);
}

// A comparison sampler compares the reference with each texel, then filters the results.
TEST(WebGpuMipSampling, ComparisonSamplersFilterTheComparisons) {
    Gpu gpu;
    WGPUTexture depth = makeTexture(gpu, 2, 1, 1, 1, WGPUTextureFormat_Depth32Float,
                                    WGPUTextureDimension_2D,
                                    WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    // With two texels, u = 0.25 and u = 0.75 are their centres, so linear filtering puts the whole
    // weight on one of them. At u = 0.5 each weighs one half.
    const float depths[2] = {0.25f, 0.75f};
    writeLevel(gpu, depth, 0, 2, 1, 1, depths, 4);
    WGPUTextureView view = wgpuTextureCreateView(depth, nullptr);
    WGPUSampler less = makeSampler(gpu, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Nearest,
                                   WGPUAddressMode_ClampToEdge, 32.0f, WGPUCompareFunction_Less);
    WGPUSampler always = makeSampler(gpu, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest,
                                     WGPUMipmapFilterMode_Nearest, WGPUAddressMode_ClampToEdge, 32.0f,
                                     WGPUCompareFunction_Always);
    struct Case {
        WGPUSampler sampler;
        float u, ref, expected;
    };
    // The third case tells the two possible orders apart. Comparing first gives 0 and 1, which
    // blend to 0.5. Blending the depths first would give 0.5, and 0.5 < 0.5 fails, so the result
    // would be 0.
    const Case cases[] = {
        {less, 0.25f, 0.5f, 0.0f},  // 0.5 < 0.25 fails
        {less, 0.75f, 0.5f, 1.0f},  // 0.5 < 0.75 passes
        {less, 0.5f, 0.5f, 0.5f},   // halfway between: the results blended
        {always, 0.25f, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Rows rows(c.u, 0.5f, 0);
        float ref[kLanes];
        std::fill(ref, ref + kLanes, c.ref);
        SampleRequest r;
        r.mode = LodMode::Level;
        r.coord[0] = rows.u;
        r.coord[1] = rows.v;
        // The reference is a row of its own, one value per lane, next to the coordinates.
        r.depthRef = ref;
        EXPECT_FLOAT_EQ(sampleOne(view, c.sampler, r), c.expected) << "u " << c.u;
    }
    wgpuSamplerRelease(less);
    wgpuSamplerRelease(always);
    wgpuTextureViewRelease(view);
}

// Integer texels go in and out as words; out-of-range coordinates, levels and layers load zero and
// store nothing.
TEST(WebGpuMipSampling, LoadsAndStoresOfIntegerTexelsAreBoundsChecked) {
    Gpu gpu;
    WGPUTexture t = makeTexture(gpu, 4, 2, 2, 2, WGPUTextureFormat_RGBA8Sint, WGPUTextureDimension_2D,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc |
                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding);
    WGPUTextureView view = wgpuTextureCreateView(t, nullptr);
    // Lane 0 stores to (1, 1) of layer 1 and lane 1 to (3, 0) of layer 0. The next three miss the
    // 4x2 level: x = -1, x = 4 and y = 2. Clamping lane 3 instead of dropping it would overwrite
    // lane 1's texel at (3, 0), and the load below would notice.
    int32_t x[kLanes] = {1, 3, -1, 4, 0}, y[kLanes] = {1, 0, 0, 0, 2}, layer[kLanes] = {1, 0, 0, 0, 0};
    uint32_t value[4][kLanes] = {};
    for (uint32_t i = 0; i < 5; ++i) {
        // Each lane stores a different red value, -3 for lane 0 and -4 for lane 1, so a loaded
        // texel shows which lane wrote it.
        value[0][i] = uint32_t(-3 - int32_t(i));
        value[1][i] = 300;  // stored as its low byte, 44
        value[2][i] = 7;
        value[3][i] = uint32_t(-128);
    }
    // A 2D array has no third coordinate; the layer travels in a separate argument.
    const int32_t* coord[3] = {x, y, nullptr};
    tw::gpu::StoreLanes(LaneTexture{view, nullptr}, coord, layer, value, LaneMask(0x1F));
    uint32_t out[4][kLanes];
    int32_t level[kLanes] = {0, 0, 0, 0, 0, 0};
    // Lanes 0 and 1 read back the two stored texels. Lanes 2 and 3 read texels of layer 0 that no
    // store reached, which are zero because WebGPU textures start out zeroed. Lane 4 asks for
    // layer 2 of two, and lane 5 for level 2 of two.
    int32_t lx[kLanes] = {1, 3, 1, 0, 0, 1}, ly[kLanes] = {1, 0, 1, 0, 0, 1}, ll[kLanes] = {1, 0, 0, 0, 2, 1};
    level[5] = 2;  // the texture has two levels
    const int32_t* at[3] = {lx, ly, nullptr};
    tw::gpu::LoadLanes(LaneTexture{view, nullptr}, at, ll, level, LaneMask(0x3F), out);
    EXPECT_EQ(int32_t(out[0][0]), -3);
    EXPECT_EQ(out[1][0], 44u);
    EXPECT_EQ(out[2][0], 7u);
    EXPECT_EQ(int32_t(out[3][0]), -128);
    EXPECT_EQ(int32_t(out[0][1]), -4);
    for (uint32_t i = 2; i < 6; ++i)  // not written, or out of range
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c][i], 0u) << "lane " << i << " channel " << c;
    // The stored texel is where a copy of layer 1 finds it.
    std::vector<uint8_t> bytes(256 * 2);
    WGPUBufferDescriptor bd{nullptr, "read", WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead, bytes.size(), 0};
    WGPUBuffer b = wgpuDeviceCreateBuffer(gpu.device, &bd);
    WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    // For an array texture the origin's z selects the layer, here layer 1, where lane 0 stored its
    // texel.
    WGPUImageCopyTexture src{nullptr, t, 0, {0, 0, 1}, WGPUTextureAspect_All};
    WGPUImageCopyBuffer dst{nullptr, {nullptr, 0, 256, 2}, b};
    WGPUExtent3D size{4, 2, 1};
    wgpuCommandEncoderCopyTextureToBuffer(e, &src, &dst, &size);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    // The map callback writes through a pointer to this local, so the device has to be ticked
    // before the flag is read and before the test returns.
    bool mapped = false;
    wgpuBufferMapAsync(
        b, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
        [](WGPUBufferMapAsyncStatus s, void* user) { *static_cast<bool*>(user) = s == WGPUBufferMapAsyncStatus_Success; },
        &mapped);
    wgpuDeviceTick(gpu.device);
    // This has to be fatal: the mapped range read next exists only if mapping succeeded.
    ASSERT_TRUE(mapped);
    auto* p = static_cast<const int8_t*>(wgpuBufferGetConstMappedRange(b, 0, WGPU_WHOLE_MAP_SIZE));
    const int8_t* texel = p + 256 + 4;  // row 1, texel 1
    EXPECT_EQ(texel[0], -3);
    EXPECT_EQ(texel[1], 44);
    EXPECT_EQ(texel[3], -128);
    wgpuBufferUnmap(b);
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(e);
    wgpuBufferRelease(b);
    wgpuTextureViewRelease(view);
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

// Four-channel 8-bit pictures of one level take a short way (eight lanes at a time where the
// processor has AVX2, else lane by lane); both give the general path's floats, which samples level
// 0 of the same texels with a second level present. Coordinates include texel edges, wrapping
// past either end, the clamp limits, infinities and NaN.
TEST(WebGpuMipSampling, PicturesTakeTheGeneralPathsFloatsOnEveryLaneWidth) {
    Gpu gpu;
    const float special[] = {0.0f,  -0.0f,   1.0f,     0.5f,     -0.3f,     1.7f,      2.0f / 3.0f, 0.999999f,
                             -1.0f, 12.34f,  -77.7f,   3e9f,     -3e9f,     INFINITY,  -INFINITY,   NAN,
                             1e-30f, 0.125f, 0.1875f,  0.3125f,  -0.0625f,  1.0625f,   5.5f,        -2.25f};
    float u[kLanes], v[kLanes];
    for (uint32_t i = 0; i < kLanes; ++i) {
        u[i] = special[i % 24];
        // 7 and 24 share no factor, so any 24 consecutive lanes run through every special value
        // for v as well. No lane gets the same table entry for both axes, so an odd u is paired
        // with a different v.
        v[i] = special[(i * 7 + 3) % 24];
    }
    // The cleared bits are those of lanes 20 to 23, so lanes 16 to 23 form a group that is only
    // partly active. Results in the cleared lanes are not compared.
    const LaneMask mask = ~LaneMask(0) & ~(LaneMask(0xF0) << 16);  // eight lanes left out
    struct Size {
        uint32_t w, h;
    };
    for (WGPUTextureFormat format : {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm})
        for (Size size : {Size{8, 4}, Size{6, 5}}) {
            std::vector<uint8_t> texels(size_t(size.w) * size.h * 4);
            // The multiplier is odd, so the bytes repeat only after 256 steps. The pictures hold
            // 128 and 120 bytes, which makes every byte within one of them different, and fetching
            // a wrong texel or channel changes the value.
            for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 73 + 19);
            WGPUTexture one = makeTexture(gpu, size.w, size.h, 1, 1, format);
            // The second level exists only to send this texture down the general path. It is left
            // unwritten, and an explicit level of 0 with the nearest mip filter keeps it out of
            // the results.
            WGPUTexture two = makeTexture(gpu, size.w, size.h, 1, 2, format);
            writeLevel(gpu, one, 0, size.w, size.h, 1, texels.data(), 4);
            writeLevel(gpu, two, 0, size.w, size.h, 1, texels.data(), 4);
            WGPUTextureView oneView = wgpuTextureCreateView(one, nullptr);
            WGPUTextureView twoView = wgpuTextureCreateView(two, nullptr);
            for (WGPUAddressMode mode :
                 {WGPUAddressMode_Repeat, WGPUAddressMode_MirrorRepeat, WGPUAddressMode_ClampToEdge})
                for (WGPUFilterMode filter : {WGPUFilterMode_Nearest, WGPUFilterMode_Linear})
                    for (int32_t offset : {0, -3}) {
                        // The nested loops run 48 combinations, and the trace names the current
                        // one in any failure message.
                        SCOPED_TRACE(testing::Message() << "format " << format << " size " << size.w << "x" << size.h
                                                        << " mode " << mode << " filter " << filter << " offset "
                                                        << offset);
                        WGPUSampler sampler = makeSampler(gpu, filter, filter, WGPUMipmapFilterMode_Nearest, mode);
                        SampleRequest r;
                        r.mode = LodMode::Level;
                        r.coord[0] = u;
                        r.coord[1] = v;
                        r.offset[0] = offset;
                        // An offset of -3 on u becomes +1 on v, since -(-3) / 2 truncates to 1, so
                        // the two axes are shifted in opposite directions.
                        r.offset[1] = -offset / 2;
                        const float zero[kLanes] = {};
                        r.lod = zero;
                        float expected[4][kLanes], got[4][kLanes];
                        tw::gpu::SampleLanes(LaneTexture{twoView, sampler}, r, mask, expected);
                        for (bool wide : {true, false}) {
                            // The switch is not part of the request: it holds for later calls too.
                            // It is therefore set before each run and turned back on after the
                            // loop, so that the next combination and later tests start from the
                            // same state.
                            tw::gpu::UseWideLaneBuiltins(wide);
                            tw::gpu::SampleLanes(LaneTexture{oneView, sampler}, r, mask, got);
                            for (uint32_t c = 0; c < 4; ++c)
                                for (uint32_t i = 0; i < kLanes; ++i) {
                                    // Neither array is initialised, so lanes outside the mask may
                                    // hold anything.
                                    if (!((mask >> i) & 1u)) continue;
                                    // Comparing the bytes demands the same float to the last bit
                                    // and tells 0.0 from -0.0, which == would not. NaN results
                                    // count as equal whatever their payload bits.
                                    const bool same = std::memcmp(&got[c][i], &expected[c][i], 4) == 0 ||
                                                      (std::isnan(got[c][i]) && std::isnan(expected[c][i]));
                                    EXPECT_TRUE(same) << (wide ? "wide" : "baseline") << " channel " << c << " lane "
                                                      << i << ": " << got[c][i] << " against " << expected[c][i];
                                }
                        }
                        tw::gpu::UseWideLaneBuiltins(true);
                        wgpuSamplerRelease(sampler);
                    }
            wgpuTextureViewRelease(twoView);
            wgpuTextureViewRelease(oneView);
        }
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

// Sizes and counts are those of the view, not of the texture. The partial view shows levels 1 to 3
// and layers 2 to 4 of the array, so its level 0 is the 16x4 texture's level 1, which is 8x2.
TEST(WebGpuMipSampling, SizesOfLevelsLayersAndSlices) {
    Gpu gpu;
    WGPUTexture array = makeTexture(gpu, 16, 4, 6, 5, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture volume = makeTexture(gpu, 8, 8, 4, 2, WGPUTextureFormat_R32Float, WGPUTextureDimension_3D);
    WGPUTextureViewDescriptor vd{};
    vd.baseMipLevel = 1;
    vd.mipLevelCount = 3;
    vd.baseArrayLayer = 2;
    vd.arrayLayerCount = 3;
    vd.dimension = WGPUTextureViewDimension_2DArray;
    WGPUTextureView part = wgpuTextureCreateView(array, &vd);
    WGPUTextureView whole = wgpuTextureCreateView(volume, nullptr);
    struct Case {
        WGPUTextureView view;
        int32_t level;
        uint32_t w, h, d, levels, layers;
    };
    // View level 2 is texture level 3, where a height of 4 would shift to 0 and is held at 1. View
    // level 3 gives a size of zero although the texture has a level 4, because the view ends
    // before it; the counts are still reported. A volume's depth halves per level, from 4 to 2,
    // and it counts as one layer.
    const Case cases[] = {
        {part, 0, 8, 2, 1, 3, 3}, {part, 2, 2, 1, 1, 3, 3}, {part, 3, 0, 0, 0, 3, 3},
        {whole, 0, 8, 8, 4, 2, 1}, {whole, 1, 4, 4, 2, 2, 1},
    };
    for (const Case& c : cases) {
        uint32_t size[3], levels = 0, layers = 0;
        tw::gpu::TextureSize(LaneTexture{c.view, nullptr}, c.level, size, &levels, &layers);
        EXPECT_EQ(size[0], c.w) << c.level;
        EXPECT_EQ(size[1], c.h) << c.level;
        EXPECT_EQ(size[2], c.d) << c.level;
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(layers, c.layers);
    }
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuTextureViewRelease(part);
    wgpuTextureViewRelease(whole);
}

// A 3D texture filters across its slices; array layers are picked per lane and clamped.
TEST(WebGpuMipSampling, SlicesBlendAndLayersClamp) {
    Gpu gpu;
    WGPUTexture volume = makeTexture(gpu, 1, 1, 2, 1, WGPUTextureFormat_R32Float, WGPUTextureDimension_3D);
    const float slices[2] = {4.0f, 8.0f};
    writeLevel(gpu, volume, 0, 1, 1, 2, slices, 4);
    WGPUTexture array = makeTexture(gpu, 1, 1, 3, 1, WGPUTextureFormat_R32Float);
    const float layers[3] = {1.0f, 2.0f, 3.0f};
    writeLevel(gpu, array, 0, 1, 1, 3, layers, 4);
    WGPUTextureView volumeView = wgpuTextureCreateView(volume, nullptr);
    WGPUTextureView arrayView = wgpuTextureCreateView(array, nullptr);
    WGPUSampler linear = makeSampler(gpu, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear);
    Rows rows(0.5f, 0.5f, 0);
    SampleRequest r;
    r.mode = LodMode::Level;
    r.coord[0] = rows.u;
    r.coord[1] = rows.v;
    r.coord[2] = rows.w;  // halfway between the two slices' centres
    // The third coordinate lands at 0.5 * 2 - 0.5 = 0.5 between slice centres, so the result is (4
    // + 8) / 2 = 6.
    EXPECT_FLOAT_EQ(sampleOne(volumeView, linear, r), 6.0f);
    // Sampling clamps the layer: -5 becomes layer 0 and 9 becomes layer 2, giving 1 and 3. A load
    // with a layer out of range returns zero instead, as the integer texel test checks.
    int32_t layer[kLanes] = {1, -5, 9};
    // The request is reused for the array, so the volume's third coordinate is cleared and the
    // layer row takes its place.
    r.coord[2] = nullptr;
    r.layer = layer;
    float out[4][kLanes];
    tw::gpu::SampleLanes(LaneTexture{arrayView, linear}, r, LaneMask(7), out);
    EXPECT_EQ(out[0][0], 2.0f);
    EXPECT_EQ(out[0][1], 1.0f);
    EXPECT_EQ(out[0][2], 3.0f);
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    wgpuSamplerRelease(linear);
    wgpuTextureViewRelease(volumeView);
    wgpuTextureViewRelease(arrayView);
}

// Levels and layers are written, copied and read back each on their own.
TEST(WebGpuMipSampling, CopiesAddressOneLevelAndLayer) {
    Gpu gpu;
    WGPUTexture a = makeTexture(gpu, 8, 4, 2, 3, WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture b = makeTexture(gpu, 8, 4, 2, 3, WGPUTextureFormat_RGBA8Unorm);
    // At 2x1 texels per layer, the first two words fill layer 0 and the last two layer 1, so layer
    // 1 begins with 0x99AABBCC.
    const uint32_t pattern[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    writeLevel(gpu, a, 2, 2, 1, 2, pattern, 4);  // level 2 is 2x1, both layers
    WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPUImageCopyTexture from{nullptr, a, 2, {0, 0, 1}, WGPUTextureAspect_All};
    WGPUImageCopyTexture to{nullptr, b, 2, {1, 0, 0}, WGPUTextureAspect_All};
    WGPUExtent3D one{1, 1, 1};
    wgpuCommandEncoderCopyTextureToTexture(e, &from, &to, &one);  // layer 1's first texel to layer 0, x 1
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    // The load below reads the texels directly, so the submitted copy has to be finished first.
    tw::gpu::fence(gpu.device);
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(e);
    WGPUTextureView view = wgpuTextureCreateView(b, nullptr);
    int32_t x[kLanes] = {0, 1}, zero[kLanes] = {}, level[kLanes] = {2, 2};
    const int32_t* coord[3] = {x, zero, nullptr};
    uint32_t out[4][kLanes];
    tw::gpu::LoadLanes(LaneTexture{view, nullptr}, coord, zero, level, LaneMask(3), out);
    float texel[4];
    // Loads return raw words. For a normalised format these are the bits of a float, so they are
    // copied rather than converted; 0xCC is 204, and 204 / 255 is 0.8.
    std::memcpy(texel, &out[0][1], 4);
    EXPECT_EQ(out[0][0], 0u);  // untouched
    EXPECT_FLOAT_EQ(texel[0], 0xCC / 255.0f);  // the lowest byte of 0x99AABBCC is red
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    // A level past the last one is refused with its number.
    std::vector<uint8_t> texels(4);
    // The texture has levels 0 to 2, so level 3 is the first one past the end.
    writeLevel(gpu, a, 3, 1, 1, 1, texels.data(), 4);
    ASSERT_EQ(gpu.errors.size(), 1u);
    EXPECT_NE(gpu.errors[0].find("mip level 3"), std::string::npos) << gpu.errors[0];
    wgpuTextureViewRelease(view);
}

// A render pass draws into the level and layer its attachment's view shows, at that level's size,
// and leaves level 0 and the other layers as they were.
TEST(WebGpuMipSampling, RenderPassesDrawIntoTheLevelAndLayerTheirViewShows) {
    Gpu gpu;
    WGPUTexture t = makeTexture(gpu, 8, 8, 2, 3, WGPUTextureFormat_RGBA8Unorm, WGPUTextureDimension_2D,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc |
                                    WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    // The view covers exactly one level and one layer, as a colour attachment must; the end of
    // this test tries a wider one.
    WGPUTextureViewDescriptor vd{};
    vd.dimension = WGPUTextureViewDimension_2D;
    vd.baseMipLevel = 1;
    vd.mipLevelCount = 1;
    vd.baseArrayLayer = 1;
    vd.arrayLayerCount = 1;
    WGPUTextureView view = wgpuTextureCreateView(t, &vd);
    WGPURenderPassColorAttachment colour{};
    colour.view = view;
    // The slice index applies only to 3D attachments, and the zero from initialisation would name
    // slice 0, so it is set to undefined for this 2D view.
    colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colour.loadOp = WGPULoadOp_Clear;
    colour.storeOp = WGPUStoreOp_Store;
    colour.clearValue = {0, 0, 1, 1};
    WGPURenderPassDescriptor d{};
    d.colorAttachmentCount = 1;
    d.colorAttachments = &colour;
    std::vector<Vertex> left = quad(-1, -1, 0, 1, 0xFF0000FFu);  // the left half of the 4x4 level: red
    WGPUBuffer vb = gpu.buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, left.size() * sizeof(Vertex),
                               left.data());
    WGPUBindGroup group = gpu.bindGroup();
    WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(e, &d);
    wgpuRenderPassEncoderSetPipeline(rp, p);
    wgpuRenderPassEncoderSetBindGroup(rp, 0, group, 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vb, 0, left.size() * sizeof(Vertex));
    wgpuRenderPassEncoderDraw(rp, uint32_t(left.size()), 1, 0, 0);
    wgpuRenderPassEncoderEnd(rp);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    tw::gpu::fence(gpu.device);
    ASSERT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    EXPECT_EQ(wgpuTextureGetWidth(t), 8u);
    // Level 1 of both layers, read through the lanes: layer 1 drawn, layer 0 untouched.
    WGPUTextureView all = wgpuTextureCreateView(t, nullptr);
    int32_t x[kLanes], y[kLanes], layer[kLanes], level[kLanes];
    // The lanes cover the sixteen texels of the 4x4 level for both layers: lane 22, for example,
    // is x = 2, y = 1 of layer 1. There the quad does not reach, so the blue clear colour is
    // expected.
    for (uint32_t i = 0; i < 32; ++i) {
        x[i] = int32_t(i % 4);
        y[i] = int32_t(i / 4 % 4);
        layer[i] = int32_t(i / 16);
        level[i] = 1;
    }
    const int32_t* coord[3] = {x, y, nullptr};
    uint32_t out[4][kLanes];
    tw::gpu::LoadLanes(LaneTexture{all, nullptr}, coord, layer, level, LaneMask(0xFFFFFFFFu), out);
    for (uint32_t i = 0; i < 32; ++i) {
        float r, b;
        std::memcpy(&r, &out[0][i], 4);
        std::memcpy(&b, &out[2][i], 4);
        const bool drawn = i >= 16, isLeft = x[i] < 2;
        EXPECT_EQ(r, drawn && isLeft ? 1.0f : 0.0f) << "texel " << x[i] << "," << y[i] << " layer " << layer[i];
        EXPECT_EQ(b, drawn && !isLeft ? 1.0f : 0.0f) << "texel " << x[i] << "," << y[i] << " layer " << layer[i];
    }
    // Level 0 of layer 1 is untouched.
    int32_t zero[kLanes] = {};
    // The same coordinates now address the first 4x4 texels of the 8x8 level 0, and the mask keeps
    // only the lanes of layer 1. Alpha is the channel to check because the clear colour has an
    // alpha of 1, so any clear that reached this level would show.
    tw::gpu::LoadLanes(LaneTexture{all, nullptr}, coord, layer, zero, LaneMask(0xFFFF0000u), out);
    for (uint32_t i = 16; i < 32; ++i) EXPECT_EQ(out[3][i], 0u) << i;
    // A view of every level is no attachment.
    colour.view = all;
    WGPUCommandEncoder e2 = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPURenderPassEncoder rp2 = wgpuCommandEncoderBeginRenderPass(e2, &d);
    wgpuRenderPassEncoderEnd(rp2);
    ASSERT_FALSE(gpu.errors.empty());
    EXPECT_NE(gpu.errors[0].find("one level and one layer"), std::string::npos) << gpu.errors[0];
    wgpuRenderPassEncoderRelease(rp2);
    wgpuCommandEncoderRelease(e2);
    wgpuTextureViewRelease(all);
    wgpuCommandBufferRelease(cb);
    wgpuRenderPassEncoderRelease(rp);
    wgpuCommandEncoderRelease(e);
    wgpuBindGroupRelease(group);
    wgpuBufferRelease(vb);
    wgpuTextureViewRelease(view);
}

// Each case breaks one limit and must raise exactly one error with the expected words in it. An
// 8x8 texture, for example, has at most four levels (8, 4, 2, 1), so five are refused.
TEST(WebGpuMipSampling, TextureDescriptorsOutsideTheLimitsAreRefused) {
    struct Case {
        const char* what;
        uint32_t w, h, layers, levels;
        WGPUTextureFormat format;
        WGPUTextureDimension dimension;
        WGPUTextureUsageFlags usage;
        const char* message;
    };
    const WGPUTextureUsageFlags sampled = WGPUTextureUsage_TextureBinding;
    const Case cases[] = {
        {"more levels than the size has", 8, 8, 1, 5, WGPUTextureFormat_RGBA8Unorm, WGPUTextureDimension_2D, sampled,
         "more mip levels"},
        {"257 layers", 4, 4, 257, 1, WGPUTextureFormat_RGBA8Unorm, WGPUTextureDimension_2D, sampled, "256 array"},
        {"a 3D texture over 2048", 4, 4, 2049, 1, WGPUTextureFormat_R32Float, WGPUTextureDimension_3D, sampled,
         "outside 1..2048"},
        {"depth with levels", 4, 4, 1, 2, WGPUTextureFormat_Depth32Float, WGPUTextureDimension_2D, sampled,
         "one level and one layer"},
        {"a 3D attachment", 4, 4, 2, 1, WGPUTextureFormat_RGBA8Unorm, WGPUTextureDimension_3D,
         WGPUTextureUsage_RenderAttachment, "render attachments"},
    };
    for (const Case& c : cases) {
        // A new device per case starts with an empty error list, so the count of one belongs to
        // this descriptor alone.
        Gpu gpu;
        makeTexture(gpu, c.w, c.h, c.layers, c.levels, c.format, c.dimension, c.usage);
        ASSERT_EQ(gpu.errors.size(), 1u) << c.what;
        EXPECT_NE(gpu.errors[0].find(c.message), std::string::npos) << c.what << ": " << gpu.errors[0];
    }
    Gpu gpu;  // the largest of each is accepted
    makeTexture(gpu, 8, 8, 256, 4, WGPUTextureFormat_RGBA8Unorm);
    // 2048 is 2 to the power 11, so halving down to 1 gives 12 levels, the most this width allows.
    makeTexture(gpu, 2048, 1, 1, 12, WGPUTextureFormat_R8Unorm);
    EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
}

// Storage textures: a storage format (BGRA8 only with its feature), and bound as one level of a
// texture made for storage in the layout's format.
TEST(WebGpuMipSampling, StorageTexturesAreOneLevelOfAStorageFormat) {
    const WGPUTextureUsageFlags storage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding;
    struct Made {
        WGPUTextureFormat format;
        bool accepted;
    };
    for (const Made& m : {Made{WGPUTextureFormat_RGBA8Unorm, true}, Made{WGPUTextureFormat_R32Uint, true},
                          Made{WGPUTextureFormat_R8Unorm, false}, Made{WGPUTextureFormat_BGRA8Unorm, false},
                          Made{WGPUTextureFormat_Depth32Float, false}}) {
        Gpu gpu;
        makeTexture(gpu, 4, 4, 1, 1, m.format, WGPUTextureDimension_2D, storage);
        EXPECT_EQ(gpu.errors.empty(), m.accepted) << "format " << m.format;
    }
    Gpu gpu;
    // The other binding kinds stay zeroed and thus undefined, which makes this entry a storage
    // texture and nothing else.
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.storageTexture.access = WGPUStorageTextureAccess_WriteOnly;
    entry.storageTexture.format = WGPUTextureFormat_RGBA8Unorm;
    entry.storageTexture.viewDimension = WGPUTextureViewDimension_2D;
    WGPUBindGroupLayoutDescriptor ld{nullptr, "storage", 1, &entry};
    WGPUBindGroupLayout layout = wgpuDeviceCreateBindGroupLayout(gpu.device, &ld);
    // Two levels let one texture serve both outcomes: a view of level 1 alone is accepted, and a
    // view of everything is refused.
    WGPUTexture good = makeTexture(gpu, 4, 4, 1, 2, WGPUTextureFormat_RGBA8Unorm, WGPUTextureDimension_2D, storage);
    WGPUTexture sampledOnly = makeTexture(gpu, 4, 4, 1, 1, WGPUTextureFormat_RGBA8Unorm);
    // R32Float is a storage format in its own right, so the texture is valid and only the mismatch
    // with the layout's RGBA8Unorm is refused.
    WGPUTexture otherFormat = makeTexture(gpu, 4, 4, 1, 1, WGPUTextureFormat_R32Float, WGPUTextureDimension_2D, storage);
    WGPUTextureViewDescriptor oneLevel{};
    oneLevel.baseMipLevel = 1;
    oneLevel.mipLevelCount = 1;
    oneLevel.arrayLayerCount = 1;
    struct Bound {
        WGPUTextureView view;
        const char* message;  // null: accepted
    };
    const Bound cases[] = {
        {wgpuTextureCreateView(good, &oneLevel), nullptr},
        {wgpuTextureCreateView(good, nullptr), "more than one mip level"},
        {wgpuTextureCreateView(sampledOnly, nullptr), "storage-binding usage"},
        {wgpuTextureCreateView(otherFormat, nullptr), "another format"},
    };
    // All the views exist by now, so an empty list here shows that later errors come from creating
    // the bind group and not from the textures or views.
    ASSERT_TRUE(gpu.errors.empty()) << gpu.errors.front();
    for (const Bound& c : cases) {
        // Errors accumulate on the shared device, so the list is emptied to make each count refer
        // to one bind group.
        gpu.errors.clear();
        WGPUBindGroupEntry e{};
        e.binding = 0;
        e.textureView = c.view;
        WGPUBindGroupDescriptor d{nullptr, "storage group", layout, 1, &e};
        WGPUBindGroup g = wgpuDeviceCreateBindGroup(gpu.device, &d);
        if (!c.message) {
            EXPECT_TRUE(gpu.errors.empty()) << gpu.errors.front();
        } else {
            ASSERT_EQ(gpu.errors.size(), 1u) << c.message;
            EXPECT_NE(gpu.errors[0].find(c.message), std::string::npos) << gpu.errors[0];
        }
        wgpuBindGroupRelease(g);
        wgpuTextureViewRelease(c.view);
    }
    wgpuBindGroupLayoutRelease(layout);
}

}  // namespace

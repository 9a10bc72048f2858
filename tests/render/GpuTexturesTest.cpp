/*
 * Uploads pixels to GPU textures and reads them back, and checks the tables behind this: textures
 * by id, render targets and cached samplers. Most tests create a texture under a fixed id, change
 * it through UpdateTextureRegion and compare what Read returns. Refused calls are checked twice,
 * by the data they leave alone and by the message in the log. The device, the tables and the final
 * check for GPU errors come from the base fixture, so an invalid GPU call can fail a test whose
 * own checks pass.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GpuFixture.h"
#include "LogCapture.h"
#include "render/GpuTextures.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/TextureTable.h"

namespace tw {
namespace {

class GpuTextures : public twtest::GpuTest {};

// Bytes that step by 7 modulo 256. As 7 is odd, the sequence repeats only after 256 bytes, so a
// shifted row or a wrong pixel size shows up.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

TEST_F(GpuTextures, RegionUploadLandsInPlace) {
    // A 10 x 2 rectangle is staged as rows of 64 pixels (256 bytes); only its own pixels change.
    std::vector<uint8_t> base(16 * 4 * 4, 0x11);
    // The returned entry carries references of its own, which are released at once; the table
    // keeps the texture alive for the calls below.
    ReleaseGpuTextureEntry(CreateTextureObjects(90, base.data(), 16, 4));
    std::vector<uint8_t> patch = Pattern(10 * 2 * 4, 3);
    UpdateTextureRegion(90, patch.data(), 3, 1, 10, 2);
    std::vector<uint8_t> all = Read(90, 0, 0, 16, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c) {
                bool inside = x >= 3 && x < 13 && y >= 1 && y < 3;
                // The patch is tightly packed, 10 pixels to a row. Pixel (4, 2) lies inside and
                // takes its first byte from ((2 - 1) * 10 + (4 - 3)) * 4 = 44.
                uint8_t want = inside ? patch[size_t(((y - 1) * 10 + (x - 3)) * 4 + c)] : 0x11;
                ASSERT_EQ(all[size_t((y * 16 + x) * 4 + c)], want) << x << "," << y;
            }
}

TEST_F(GpuTextures, UploadsOutsideTheTextureChangeNothing) {
    std::vector<uint8_t> base(4 * 4 * 4, 0x22);
    ReleaseGpuTextureEntry(CreateTextureObjects(89, base.data(), 4, 4));
    std::vector<uint8_t> patch(64 * 4, 0x99);
    // One pixel too far right, one too far down, a negative origin, and a width whose byte count
    // does not fit in 32 bits.
    struct Case {
        int32_t x, y, w, h;
    } cases[] = {{3, 0, 2, 1}, {0, 3, 1, 2}, {-1, 0, 1, 1}, {0, 0, 0x7FFFFFFF, 1}};
    test::LogCapture log;
    for (const Case& c : cases) UpdateTextureRegion(89, patch.data(), c.x, c.y, c.w, c.h);
    EXPECT_EQ(Read(89, 0, 0, 4, 4), base);
    // One capture spans the four cases, so this proves at least one message, not one for each.
    EXPECT_NE(log.Text().find("lies outside the texture"), std::string::npos);
}

TEST_F(GpuTextures, NarrowFormatsMoveTheirOwnBytesPerPixel) {
    struct Case {
        uint32_t format;
        uint32_t bpp;
    } cases[] = {{kTextureFormatR8, 1}, {kTextureFormatRG8, 2}, {kTextureFormatR32Float, 4},
                 {kTextureFormatRGBA16Float, 8}};
    for (const Case& c : cases) {
        // A width of 300 gives rows of 300, 600, 1200 and 2400 bytes. None is a multiple of 256,
        // the row alignment WebGPU asks of buffer copies, so each format needs padding added on
        // upload and removed on read-back.
        int32_t id = MakeSurface(300, 3, c.format);
        std::vector<uint8_t> rows = Pattern(size_t(300) * 3 * c.bpp, uint8_t(c.format));
        // Clearing the top two bits of each byte keeps the exponent from being all ones, so no
        // value is an infinity or a NaN, whose bits might not survive a copy.
        if (c.format == kTextureFormatRGBA16Float || c.format == kTextureFormatR32Float)
            for (size_t i = 0; i < rows.size(); ++i) rows[i] &= 0x3F;  // finite values
        UpdateTextureRegion(id, rows.data(), 0, 0, 300, 3);
        EXPECT_EQ(Read(id, 0, 0, 300, 3, c.bpp), rows) << c.format;
    }
}

// Callers see red, green, blue, alpha although the target stores BGRA. Read alone could not show
// this, since a missing swap in both directions would cancel out; the raw copy below looks at the
// stored bytes.
TEST_F(GpuTextures, BgraTargetRoundTripsRgba) {
    int32_t id = MakeSurface(4, 4, kTextureFormatRGBA8);
    ASSERT_EQ(wgpuTextureGetFormat(FindGpuTexture(id)->texture), WGPUTextureFormat_BGRA8Unorm);
    const uint8_t rgba[4] = {200, 100, 50, 255};
    UpdateTextureRegion(id, rgba, 1, 1, 1, 1);
    EXPECT_EQ(Read(id, 1, 1, 1, 1), std::vector<uint8_t>(rgba, rgba + 4));
    // On the GPU the bytes are blue, green, red, alpha.
    std::vector<uint8_t> raw(4);
    WGPUTexture t = FindGpuTexture(id)->texture;
    // One pixel is copied, but the buffer has room for a full row of 256 bytes, the stride given
    // in dst.
    WGPUBufferDescriptor bd{nullptr, "raw", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 256, 0};
    WGPUBuffer b = wgpuDeviceCreateBuffer(device, &bd);
    WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(device, nullptr);
    WGPUImageCopyTexture src{nullptr, t, 0, {1, 1, 0}, WGPUTextureAspect_All};
    WGPUImageCopyBuffer dst{nullptr, {nullptr, 0, 256, 1}, b};
    WGPUExtent3D size{1, 1, 1};
    wgpuCommandEncoderCopyTextureToBuffer(e, &src, &dst, &size);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
    wgpuQueueSubmit(queue, 1, &cb);
    bool mapped = false;
    wgpuBufferMapAsync(b, WGPUMapMode_Read, 0, 256, [](WGPUBufferMapAsyncStatus s, void* u) {
        *static_cast<bool*>(u) = s == WGPUBufferMapAsyncStatus_Success;
    }, &mapped);
    // The callback runs from the tick and writes to the local flag, so the flag has to be checked
    // after it.
    wgpuDeviceTick(device);
    ASSERT_TRUE(mapped);
    const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(b, 0, 4));
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{50, 100, 200, 255}));
    wgpuBufferUnmap(b);
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(e);
    wgpuBufferRelease(b);
}

// Red holds the column and green the row, both modulo 256, so a wrong offset gives other bytes.
// Pixel (100, 50) starts 400 bytes into its row, which is not a multiple of 256.
TEST_F(GpuTextures, OnePixelReadAtAnOffset) {
    std::vector<uint8_t> pixels(size_t(640) * 480 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        size_t p = i / 4;
        pixels[i] = uint8_t(p % 640);
        pixels[i + 1] = uint8_t(p / 640);
        pixels[i + 2] = 7;
        pixels[i + 3] = 255;
    }
    ReleaseGpuTextureEntry(CreateTextureObjects(91, pixels.data(), 640, 480));
    EXPECT_EQ(Read(91, 100, 50, 1, 1), (std::vector<uint8_t>{100, 50, 7, 255}));
}

TEST_F(GpuTextures, WindowTargetWithoutTableRecordReadsBack) {
    // The window target has no texture-table record: the bytes per pixel come from the GPU format.
    CreateRenderTarget(kWindowTargetId, 8, 8, 8, 8, 1, kTextureFormatRGBA8);
    const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Columns 6 and 7 of row 7 end exactly at the 8 x 8 edge, the furthest a region may reach.
    UpdateTextureRegion(kWindowTargetId, rgba, 6, 7, 2, 1);
    EXPECT_EQ(Read(kWindowTargetId, 6, 7, 2, 1), std::vector<uint8_t>(rgba, rgba + 8));
}

TEST_F(GpuTextures, ReadsOutsideTheTextureAreRefusedAndLeaveTheDestination) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 9);
    ReleaseGpuTextureEntry(CreateTextureObjects(92, pixels.data(), 4, 4));
    // Past the right edge, a negative origin, an empty width, a row below the last, a huge height,
    // and an id with no texture.
    struct Case {
        int32_t id, x, y, w, h;
    } cases[] = {{92, 3, 0, 2, 1}, {92, -1, 0, 1, 1}, {92, 0, 0, 0, 1}, {92, 0, 4, 1, 1},
                 {92, 0, 0, 4, 0x7FFFFFFF}, {93, 0, 0, 1, 1}};
    for (const Case& c : cases) {
        // A fresh capture for each case, so every refusal has to log its own id.
        test::LogCapture log;
        std::vector<uint8_t> dst(16, 0xEE);
        EXPECT_FALSE(CopyTextureToBuffer(c.id, dst.data(), c.x, c.y, c.w, c.h)) << c.x << "," << c.y;
        EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xEE));
        EXPECT_NE(log.Text().find("Read-back of texture " + std::to_string(c.id)), std::string::npos) << log.Text();
    }
}

// An id that exists wins over the size and format asked for: the second call gets the 32 x 32
// texture back. Each call hands out references, hence two releases before the table's own entry is
// destroyed.
TEST_F(GpuTextures, ExistingIdsKeepTheirTextures) {
    GpuTextureEntry first = CreateTargetTexture(94, 32, 32, 1, kTextureFormatRGBA8);
    GpuTextureEntry second = CreateTargetTexture(94, 64, 16, 1, kTextureFormatR8);
    EXPECT_EQ(first.texture, second.texture);
    EXPECT_EQ(wgpuTextureGetWidth(second.texture), 32u);
    ReleaseGpuTextureEntry(first);
    ReleaseGpuTextureEntry(second);
    DestroyTexture(94);
    EXPECT_EQ(FindGpuTexture(94), nullptr);
    DestroyTexture(94);  // absent: ignored
}

// A format that cannot be a target must leave neither a target nor a texture behind.
TEST_F(GpuTextures, FormatsWithoutATargetFormatMakeNoTarget) {
    test::LogCapture log;
    for (uint32_t format : {kTextureFormatRGBA4, 0u, 99u}) {
        CreateRenderTarget(98, 4, 4, 4, 4, 1, format);
        EXPECT_EQ(FindRenderTarget(98), nullptr) << format;
        EXPECT_EQ(FindGpuTexture(98), nullptr) << format;
    }
    EXPECT_NE(log.Text().find("cannot be drawn into"), std::string::npos);
}

TEST_F(GpuTextures, DepthTexturesHaveADepthOnlySamplingView) {
    WGPUTexture t = nullptr;
    WGPUTextureView v = nullptr;
    // Both results come back with a reference for the caller, released at the end of the test.
    GetOrCreateDepthTexture(95 | kDepthIdBit, 4, 4, 1, &t, &v);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(wgpuTextureGetFormat(t), WGPUTextureFormat_Depth24PlusStencil8);
    const GpuTextureEntry* e = FindGpuTexture(95 | kDepthIdBit);
    ASSERT_NE(e, nullptr);
    // A view for sampling may select only one aspect of a depth-stencil texture, while the
    // attachment view covers both, so they cannot be the same view.
    EXPECT_NE(e->samplingView, e->attachmentView);
    // A new depth texture reads back (depth aspect, as floats) at 1.0.
    float depth = 0.0f;
    ASSERT_TRUE(CopyTextureToBuffer(95 | kDepthIdBit, &depth, 3, 3, 1, 1));
    EXPECT_EQ(depth, 1.0f);
    wgpuTextureViewRelease(v);
    wgpuTextureRelease(t);
}

TEST_F(GpuTextures, SamplersAreKeyedByStageAndSettings) {
    SamplerStage a, b;
    a.stageIndex = 0;
    b.stageIndex = 1;
    GetOrCreateSampler(a);
    GetOrCreateSampler(b);
    SamplerSlot* slots = GetSamplerSlots();
    ASSERT_NE(slots[0].sampler, nullptr);
    EXPECT_NE(slots[0].sampler, slots[1].sampler);  // same settings, two stages
    WGPUSampler linear = slots[0].sampler;
    a.magFilter = 0;
    GetOrCreateSampler(a);
    EXPECT_NE(slots[0].sampler, linear);
    a.magFilter = 1;
    GetOrCreateSampler(a);
    EXPECT_EQ(slots[0].sampler, linear);  // back to the earlier settings: the cached sampler
    // Linear for stage 0, linear for stage 1 and nearest magnification for stage 0; the return to
    // linear added nothing.
    EXPECT_EQ(SamplerCacheCount(), 3);
    // Fields that only count with filtering or mips leave the key alone otherwise.
    SamplerStage nearest = a;
    nearest.magFilter = 0;
    SamplerStage nearestAniso = nearest;
    // Anisotropy does not count here because magnification is nearest.
    nearestAniso.maxAniso = 8;
    EXPECT_EQ(HashSamplerKey(nearest), HashSamplerKey(nearestAniso));
    SamplerStage noMips = a;
    noMips.mipEnable = 0;
    SamplerStage noMipsOtherBias = noMips;
    // The field that differs is maxMip, which has no effect with mips off.
    noMipsOtherBias.maxMip = 3;
    EXPECT_EQ(HashSamplerKey(noMips), HashSamplerKey(noMipsOtherBias));
    SamplerStage negZero = a, posZero = a;
    // The two zeros compare equal but differ in their sign bit, so hashing the raw bytes would
    // make two samplers of one setting.
    negZero.minMip = -0.0f;
    posZero.minMip = 0.0f;
    EXPECT_EQ(HashSamplerKey(negZero), HashSamplerKey(posZero));
}

TEST_F(GpuTextures, DepthTextureInASlotIsSampledNearest) {
    int32_t id = CreateSurfaceTexture(4, 4, true, kTextureFormatDepthStencil, -1);
    SamplerStage linear, nearest;
    linear.stageIndex = nearest.stageIndex = 2;
    nearest.magFilter = nearest.minFilter = 0;
    // The key also depends on the texture in the stage's slot, so this one has to be taken before
    // the depth texture goes in.
    uint64_t before = HashSamplerKey(linear);
    GetSamplerSlots()[2].texture = id;
    EXPECT_EQ(HashSamplerKey(linear), HashSamplerKey(nearest));
    EXPECT_NE(HashSamplerKey(linear), before);
    // The slot table is shared; a leftover id would change the keys of later users of stage 2.
    GetSamplerSlots()[2].texture = -1;
}

TEST_F(GpuTextures, NoDeviceMeansNoGpuWork) {
    SetDeviceAndQueue(nullptr, nullptr);
    const uint8_t px[4] = {1, 2, 3, 4};
    GpuTextureEntry e = CreateTextureObjects(96, px, 1, 1);
    EXPECT_EQ(e.texture, nullptr);
    EXPECT_EQ(FindGpuTexture(96), nullptr);
    CreateRenderTarget(97, 4, 4, 4, 4, 1, kTextureFormatRGBA8);
    EXPECT_EQ(FindRenderTarget(97), nullptr);
    // The fixture's TearDown releases the render core's objects with the device still installed,
    // so it is put back first.
    SetDeviceAndQueue(&device, &queue);
}

}  // namespace
}  // namespace tw

// Descriptors the device refuses: buffer offsets of an encoder's texture copies, sampler clamps and
// anisotropy, blending float32 targets and stencil state on formats without stencil.
#include <cmath>
#include <limits>

#include "Harness.h"

using namespace twtest;

namespace {

// One row of the offset table. The offset is in bytes from the start of the buffer, and accepted
// means that the copy reports no error at all, whichever way it goes.
struct OffsetCase {
    WGPUTextureFormat format;
    WGPUTextureAspect aspect;
    uint64_t offset;
    bool accepted;
};

// Copies each way between a 2x2 texture and a buffer at an offset; returns the errors reported.
size_t copyErrors(Gpu& gpu, const OffsetCase& c, bool toTexture) {
    WGPUTexture t = gpu.texture(2, 2, c.format, WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst);
    // 1024 bytes hold the copy at the table's largest offset: from 260, the second row starts at
    // 516 and its two RGBA8 texels end at 524. A refusal therefore comes from the alignment of the
    // offset, not from the buffer's size.
    WGPUBuffer b = gpu.buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, 1024);
    // The error list belongs to the Gpu, which the caller shares between its cases, so errors from
    // earlier refused copies are still in it. Only the growth from here on counts for this copy.
    size_t before = gpu.errors.size();
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPUImageCopyTexture texture{nullptr, t, 0, {0, 0, 0}, c.aspect};
    // 256 bytes per row meets WebGPU's row alignment for encoder copies, though two texels need
    // far less. That leaves the offset as the one value under test.
    WGPUImageCopyBuffer buffer{nullptr, {nullptr, c.offset, 256, 2}, b};
    WGPUExtent3D size{2, 2, 1};
    if (toTexture) {
        wgpuCommandEncoderCopyBufferToTexture(encoder, &buffer, &texture, &size);
    } else {
        wgpuCommandEncoderCopyTextureToBuffer(encoder, &texture, &buffer, &size);
    }
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
    // The command buffer is submitted even after a refused copy, so the count covers errors
    // reported while recording, finishing or submitting. One bad copy may add several, which is
    // why the caller compares with zero and not with one.
    wgpuQueueSubmit(gpu.queue, 1, &commands);
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);
    wgpuBufferRelease(b);
    return gpu.errors.size() - before;
}

TEST(WebGpuCopyOffset, MustBeAWholeTexelAndFourBytesForDepthAndStencil) {
    // 260 shows that the offset itself need not be a multiple of 256. RGBA16Float has 8-byte
    // texels, so 4 is refused, while R8Unorm takes an odd 3. Stencil texels are one byte as well,
    // yet offset 1 is refused because depth and stencil formats need multiples of 4. The last row
    // checks the same rule when one aspect of a combined format is copied.
    const OffsetCase cases[] = {
        {WGPUTextureFormat_RGBA8Unorm, WGPUTextureAspect_All, 256 + 4, true},
        {WGPUTextureFormat_RGBA8Unorm, WGPUTextureAspect_All, 6, false},
        {WGPUTextureFormat_RGBA16Float, WGPUTextureAspect_All, 8, true},
        {WGPUTextureFormat_RGBA16Float, WGPUTextureAspect_All, 4, false},
        {WGPUTextureFormat_R8Unorm, WGPUTextureAspect_All, 3, true},
        {WGPUTextureFormat_Stencil8, WGPUTextureAspect_All, 4, true},
        {WGPUTextureFormat_Stencil8, WGPUTextureAspect_All, 1, false},
        {WGPUTextureFormat_Depth24PlusStencil8, WGPUTextureAspect_StencilOnly, 2, false},
    };
    Gpu gpu;
    for (const OffsetCase& c : cases) {
        for (bool toTexture : {true, false}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " offset " << c.offset
                                            << (toTexture ? " into the texture" : " out of the texture"));
            // Compares two booleans, "no errors" and accepted, so a wrongly accepted copy fails as
            // well as a wrongly refused one.
            EXPECT_EQ(copyErrors(gpu, c, toTexture) == 0, c.accepted);
        }
    }
}

TEST(WebGpuCopyOffset, AMisalignedCopyLeavesTheTextureAlone) {
    Gpu gpu;
    WGPUTexture t = gpu.texture(2, 1, WGPUTextureFormat_RGBA8Unorm);
    gpu.upload(t, std::vector<uint8_t>(8, 0x11));
    // The bytes run from 1 to 16 and the texture is filled with 0x11, which is 17. No source byte
    // equals the fill, so even one copied byte would show in the comparison below.
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    WGPUBuffer b = gpu.buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, 16, data);
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    WGPUImageCopyTexture texture{nullptr, t, 0, {0, 0, 0}, WGPUTextureAspect_All};
    // Offset 2 is inside the buffer, and the 8 bytes of the row would end at 10 of 16. Its one
    // fault is that it is not a multiple of the 4-byte texel.
    WGPUImageCopyBuffer buffer{nullptr, {nullptr, 2, 256, 1}, b};
    WGPUExtent3D size{2, 1, 1};
    wgpuCommandEncoderCopyBufferToTexture(encoder, &buffer, &texture, &size);
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &commands);
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);
    wgpuBufferRelease(b);
    // The Gpu is new in this test, so no earlier count is needed. The error alone would not prove
    // the point: the read after it shows that the refused copy was not carried out.
    EXPECT_FALSE(gpu.errors.empty());
    EXPECT_EQ(gpu.read(t), std::vector<uint8_t>(8, 0x11));
}

TEST(WebGpuSampler, AnisotropyNeedsLinearFilters) {
    // The last two rows each have a single nearest filter, once for magnification and once between
    // mip levels, so a check that looks at only some of the three filters fails here. The second
    // row shows that nearest filters are fine while maxAnisotropy is 1.
    struct Case {
        uint16_t anisotropy;
        WGPUFilterMode mag, min;
        WGPUMipmapFilterMode mip;
        bool accepted;
    } cases[] = {
        {4, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear, true},
        {1, WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest, true},
        {4, WGPUFilterMode_Nearest, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear, false},
        {2, WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Nearest, false},
    };
    Gpu gpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxAnisotropy " << c.anisotropy << " filters " << c.mag << c.min << c.mip);
        WGPUSamplerDescriptor d{};
        d.magFilter = c.mag;
        d.minFilter = c.min;
        d.mipmapFilter = c.mip;
        // lodMinClamp stays 0 from the zeroed descriptor, so a maximum of 32 keeps the clamps in
        // order and they cannot be the reason for a refusal.
        d.lodMaxClamp = 32;
        d.maxAnisotropy = c.anisotropy;
        size_t before = gpu.errors.size();
        wgpuSamplerRelease(wgpuDeviceCreateSampler(gpu.device, &d));
        EXPECT_EQ(gpu.errors.size() == before, c.accepted);
    }
}

TEST(WebGpuPipeline, BlendingNeedsABlendableFormat) {
    Gpu gpu;
    for (auto [format, accepted] :
         {std::pair{WGPUTextureFormat_RGBA16Float, true}, std::pair{WGPUTextureFormat_R32Float, false},
          std::pair{WGPUTextureFormat_RGBA32Float, false}}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        PipelineOptions o;
        o.format = format;
        o.blend = true;
        // Source plus destination with both factors One is a valid blend state for colour and
        // alpha, so a refusal can only be due to the format.
        o.blendState = {{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One},
                        {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}};
        size_t before = gpu.errors.size();
        gpu.pipeline(o);
        EXPECT_EQ(gpu.errors.size() == before, accepted);
        // Without blending every float format is a target.
        o.blend = false;
        // Counted again because the blended pipeline above has already added errors for the two
        // 32-bit float formats.
        before = gpu.errors.size();
        gpu.pipeline(o);
        EXPECT_EQ(gpu.errors.size(), before);
    }
}

TEST(WebGpuPipeline, StencilStateNeedsAStencilFormat) {
    // Always passes and never changes the stencil value, so this face state needs no stencil at
    // all. It is the one that a depth-only format may carry.
    const WGPUStencilFaceState keep{WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                                    WGPUStencilOperation_Keep};
    // The last field is the pass operation, so this state writes stencil although its comparison
    // never reads it.
    const WGPUStencilFaceState replace{WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                                       WGPUStencilOperation_Replace};
    // The opposite of the state above: it writes nothing, but comparing with Equal has to read the
    // stencil value.
    const WGPUStencilFaceState test{WGPUCompareFunction_Equal, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                                    WGPUStencilOperation_Keep};
    // With Depth32Float, one face that uses stencil is enough for a refusal. The second row puts a
    // write on the front and the third a comparison on the back, so both faces and both kinds of
    // use are covered.
    struct Case {
        WGPUTextureFormat format;
        WGPUStencilFaceState front, back;
        bool accepted;
    } cases[] = {
        {WGPUTextureFormat_Depth32Float, keep, keep, true},
        {WGPUTextureFormat_Depth32Float, replace, keep, false},
        {WGPUTextureFormat_Depth32Float, keep, test, false},
        {WGPUTextureFormat_Depth24PlusStencil8, replace, test, true},
    };
    Gpu gpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " front pass op " << c.front.passOp
                                        << " back compare " << c.back.compare);
        PipelineOptions o;
        o.depthStencil = true;
        o.ds = depthState(WGPUCompareFunction_Less, true);
        // Must follow the depthState call, which assigns the whole structure and would overwrite
        // the format and the two faces.
        o.ds.format = c.format;
        o.ds.stencilFront = c.front;
        o.ds.stencilBack = c.back;
        size_t before = gpu.errors.size();
        gpu.pipeline(o);
        EXPECT_EQ(gpu.errors.size() == before, c.accepted);
    }
}

TEST(WebGpuSampler, LevelOfDetailClampsMustBeInOrderFromZero) {
    // Comparisons with NaN are false, so a check written as "refuse when min is above max or below
    // zero" would let it through. The table puts NaN on each side in turn.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float min, max;
        bool accepted;
    } cases[] = {{0, 32, true},  {0, 0, true},    {2, 2, true},   {5, 1, false},
                 {-1, 4, false}, {nan, 4, false}, {0, nan, false}};
    Gpu gpu;
    WGPUTexture t = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lodMinClamp " << c.min << " lodMaxClamp " << c.max);
        WGPUSamplerDescriptor d{};
        d.addressModeU = d.addressModeV = d.addressModeW = WGPUAddressMode_ClampToEdge;
        d.magFilter = d.minFilter = WGPUFilterMode_Nearest;
        d.lodMinClamp = c.min;
        d.lodMaxClamp = c.max;
        // The zeroed descriptor would leave this at 0, and WebGPU asks for at least 1. Without
        // this line the accepted rows would be refused for another reason.
        d.maxAnisotropy = 1;
        size_t before = gpu.errors.size();
        WGPUSampler s = wgpuDeviceCreateSampler(gpu.device, &d);
        EXPECT_EQ(gpu.errors.size() == before, c.accepted);
        // A refused sampler is an error object: a bind group made with it is refused as well.
        before = gpu.errors.size();
        // The texture is valid in every case, so new errors here come from the sampler. The
        // sampler has to stay alive until this call, and both handles are released whether or not
        // they were refused.
        WGPUBindGroup g = gpu.bindGroup(t, s);
        EXPECT_EQ(gpu.errors.size() == before, c.accepted);
        wgpuBindGroupRelease(g);
        wgpuSamplerRelease(s);
    }
}

}  // namespace

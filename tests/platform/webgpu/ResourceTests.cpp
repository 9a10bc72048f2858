// Objects, buffers, mapping, copies, validation and presentation of the software device.
#include <algorithm>
#include <cstdlib>

#include "Harness.h"

using namespace twtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Collects what a map callback reports. The count is kept beside the status so that a test can
// tell a callback that has not run from one that has, and notice one that runs twice.
struct MapResult {
    int calls = 0;
    WGPUBufferMapAsyncStatus status = WGPUBufferMapAsyncStatus(0);
};

// The user pointer is the address of a MapResult on the test's stack, so that object has to stay
// alive until the tick that delivers the callback.
void onMapped(WGPUBufferMapAsyncStatus status, void* user) {
    auto* r = static_cast<MapResult*>(user);
    ++r->calls;
    r->status = status;
}

// Walks the adapter from request to refusal of a device: the preference given in the request has
// to come back through the chained properties struct, and the feature list has to agree with the
// per-feature query.
TEST(WebGpuDevice, AdapterReportsSoftwareAdapterAndPowerPreference) {
    WGPUInstance instance = wgpuCreateInstance(nullptr);
    WGPUAdapter adapter = nullptr;
    WGPURequestAdapterOptions options{};
    options.powerPreference = WGPUPowerPreference_HighPerformance;
    options.backendType = WGPUBackendType_Vulkan;
    // The adapter travels out through the user pointer because a lambda passed as a C callback
    // cannot capture. The check right after this call relies on the callback having run before the
    // call returns.
    wgpuInstanceRequestAdapter(
        instance, &options,
        [](WGPURequestAdapterStatus status, WGPUAdapter a, const char*, void* user) {
            EXPECT_EQ(status, WGPURequestAdapterStatus_Success);
            *static_cast<WGPUAdapter*>(user) = a;
        },
        &adapter);
    ASSERT_NE(adapter, nullptr);
    // Starts as Undefined, so the HighPerformance expected below can only come from the adapter
    // filling in this struct.
    WGPUAdapterPropertiesPowerPreference power{{nullptr, WGPUSType_AdapterPropertiesPowerPreference},
                                               WGPUPowerPreference_Undefined};
    // Checks the number behind the name, so headers that give this enumerator another value fail
    // here. The adapter type gets the same check below.
    EXPECT_EQ(int(WGPUSType_AdapterPropertiesPowerPreference), 0x00050009);
    WGPUAdapterProperties properties{};
    // The extension struct has to be linked in before the properties are queried, since the query
    // finds it by following this chain.
    properties.nextInChain = &power.chain;
    wgpuAdapterGetProperties(adapter, &properties);
    EXPECT_EQ(properties.adapterType, WGPUAdapterType_CPU);
    EXPECT_EQ(int(properties.adapterType), 3);
    EXPECT_EQ(power.powerPreference, WGPUPowerPreference_HighPerformance);
    EXPECT_NE(properties.name, nullptr);
    // Frees the strings that the query put into the properties, so the name has to be looked at
    // before this line.
    wgpuAdapterPropertiesFreeMembers(properties);
    // The first call passes no array and only returns the count; the second fills a vector of
    // exactly that size.
    size_t n = wgpuAdapterEnumerateFeatures(adapter, nullptr);
    std::vector<WGPUFeatureName> features(n);
    wgpuAdapterEnumerateFeatures(adapter, features.data());
    for (WGPUFeatureName f : features) EXPECT_TRUE(wgpuAdapterHasFeature(adapter, f));
    WGPUSupportedLimits limits{};
    EXPECT_EQ(wgpuAdapterGetLimits(adapter, &limits), WGPUStatus_Success);
    EXPECT_GE(limits.limits.maxTextureDimension2D, 8192u);
    // A device asking for a feature the adapter lacks is refused.
    WGPUFeatureName missing = WGPUFeatureName_TextureCompressionBC;
    WGPUDeviceDescriptor d{};
    d.requiredFeatureCount = 1;
    d.requiredFeatures = &missing;
    EXPECT_EQ(wgpuAdapterCreateDevice(adapter, &d), nullptr);
    wgpuAdapterRelease(adapter);
    wgpuInstanceRelease(instance);
}

// Takes one buffer through the outcomes of a map request in turn: success, cancelled by unmap,
// refused, and destroyed. Each stage needs the buffer to be unmapped again by the stage before, so
// their order matters.
TEST(WebGpuDevice, MapAsyncCallbacksFireOnlyInTick) {
    Gpu gpu;
    WGPUBuffer b = gpu.buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 16);
    uint32_t words[4] = {1, 2, 3, 4};
    // Four words of 4 bytes fill the 16-byte buffer exactly. The write is queued before the map
    // request, so the mapped range has to show it.
    wgpuQueueWriteBuffer(gpu.queue, b, 0, words, sizeof words);
    MapResult r;
    wgpuBufferMapAsync(b, WGPUMapMode_Read, 0, 16, onMapped, &r);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(wgpuBufferGetMapState(b), WGPUBufferMapState_Pending);
    // A pending request gives no pointer yet; the same call succeeds after the tick.
    EXPECT_EQ(wgpuBufferGetConstMappedRange(b, 0, 16), nullptr);
    wgpuDeviceTick(gpu.device);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.status, WGPUBufferMapAsyncStatus_Success);
    EXPECT_EQ(wgpuBufferGetMapState(b), WGPUBufferMapState_Mapped);
    auto* mapped = static_cast<const uint32_t*>(wgpuBufferGetConstMappedRange(b, 0, 16));
    ASSERT_NE(mapped, nullptr);
    // The last word is checked because it shows that the write reached the end of the buffer:
    // bytes 12 to 15 hold 4.
    EXPECT_EQ(mapped[3], 4u);
    EXPECT_EQ(wgpuBufferGetMappedRange(b, 0, 16), nullptr);       // read mapping gives no writable range
    // Offset 8 plus 16 bytes ends at 24, beyond the 16 bytes mapped, so the answer is null and not
    // a shortened range.
    EXPECT_EQ(wgpuBufferGetConstMappedRange(b, 8, 16), nullptr);  // past the mapped range
    wgpuBufferUnmap(b);
    EXPECT_EQ(wgpuBufferGetMapState(b), WGPUBufferMapState_Unmapped);
    // A further tick with nothing pending must not deliver the finished request again.
    wgpuDeviceTick(gpu.device);
    EXPECT_EQ(r.calls, 1);

    // Unmapping before the tick cancels; the callback still comes only in the tick.
    MapResult cancelled;
    wgpuBufferMapAsync(b, WGPUMapMode_Read, 0, 16, onMapped, &cancelled);
    wgpuBufferUnmap(b);
    EXPECT_EQ(cancelled.calls, 0);
    wgpuDeviceTick(gpu.device);
    EXPECT_EQ(cancelled.status, WGPUBufferMapAsyncStatus_UnmappedBeforeCallback);

    // A refused request reports through the error callback at once and the map callback in the tick.
    MapResult refused;
    // The buffer was made with MapRead and without MapWrite, so asking to map it for writing is a
    // validation error.
    wgpuBufferMapAsync(b, WGPUMapMode_Write, 0, 16, onMapped, &refused);
    EXPECT_EQ(gpu.errors.size(), 1u);
    EXPECT_EQ(refused.calls, 0);
    wgpuDeviceTick(gpu.device);
    EXPECT_EQ(refused.status, WGPUBufferMapAsyncStatus_ValidationError);
    // A refused request has to leave the buffer unmapped, or the next request would fail for the
    // wrong reason.
    EXPECT_EQ(wgpuBufferGetMapState(b), WGPUBufferMapState_Unmapped);

    // Destroyed while pending.
    MapResult destroyed;
    wgpuBufferMapAsync(b, WGPUMapMode_Read, 0, 16, onMapped, &destroyed);
    // Destroying ends the pending request but keeps the handle, which is released only after the
    // tick has delivered the status.
    wgpuBufferDestroy(b);
    wgpuDeviceTick(gpu.device);
    EXPECT_EQ(destroyed.status, WGPUBufferMapAsyncStatus_DestroyedBeforeCallback);
    wgpuBufferRelease(b);
}

// Follows eight bytes from a buffer mapped at creation, through a recorded copy, into a second
// buffer that is mapped for reading.
TEST(WebGpuDevice, MappedAtCreationIsWritableUntilUnmap) {
    Gpu gpu;
    // The last two values are the size, 8 bytes, and the flag that makes the buffer mapped from
    // the start, with no map request and no tick.
    WGPUBufferDescriptor d{nullptr, "staging", WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc, 8, 1};
    WGPUBuffer staging = wgpuDeviceCreateBuffer(gpu.device, &d);
    auto* p = static_cast<uint8_t*>(wgpuBufferGetMappedRange(staging, 0, WGPU_WHOLE_MAP_SIZE));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(10 + i);
    // WebGPU does not let a submission use a buffer that is still mapped, so the unmap has to come
    // before the copy is submitted. It also ends access through p.
    wgpuBufferUnmap(staging);
    EXPECT_EQ(wgpuBufferGetMappedRange(staging, 0, 8), nullptr);
    WGPUBuffer read = gpu.buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 8);
    WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    // Takes the upper half of staging, bytes 4 to 7 with values 14 to 17, to the start of read.
    // The other four bytes of read are never written and are expected to be zero.
    wgpuCommandEncoderCopyBufferToBuffer(e, staging, 4, read, 0, 4);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    MapResult r;
    // Requested after the submission, so the bytes seen after the tick include the copy's result.
    wgpuBufferMapAsync(read, WGPUMapMode_Read, 0, 8, onMapped, &r);
    wgpuDeviceTick(gpu.device);
    auto* q = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(read, 0, 8));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Bytes(q, q + 8), (Bytes{14, 15, 16, 17, 0, 0, 0, 0}));
    EXPECT_TRUE(gpu.errors.empty());
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(e);
    wgpuBufferRelease(read);
    wgpuBufferRelease(staging);
}

// Checks that a copy steps through the buffer by its row pitch and through the texture by the
// texture's own width, and that a following texture copy sees the result.
TEST(WebGpuDevice, CopiesWithRowPitchOf256Bytes) {
    Gpu gpu;
    // 10 × 2 RGBA8 texels staged in rows of 256 bytes (64 texels), placed at (3, 1) of an 16 × 4 texture.
    const uint32_t w = 10, h = 2;
    // The filler 0xEE lies between the 40 bytes of a row and the next row at 256. A copy that
    // ignored the pitch would carry it into the second row of texels.
    Bytes staged(256 * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 4; ++x) staged[y * 256 + x] = uint8_t(y * 100 + x);
    WGPUBuffer source = gpu.buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, staged.size(), staged.data());
    WGPUTexture texture = gpu.texture(16, 4, WGPUTextureFormat_RGBA8Unorm);
    WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    // The layout reads as offset 0, 256 bytes per row and h rows per image.
    WGPUImageCopyBuffer from{nullptr, {nullptr, 0, 256, h}, source};
    WGPUImageCopyTexture to{nullptr, texture, 0, {3, 1, 0}, WGPUTextureAspect_All};
    WGPUExtent3D size{w, h, 1};
    wgpuCommandEncoderCopyBufferToTexture(e, &from, &to, &size);
    // Then texture to texture, to the origin of a second texture of another byte order kept raw.
    WGPUTexture second = gpu.texture(16, 4, WGPUTextureFormat_RGBA8Unorm);
    WGPUImageCopyTexture fromTexture{nullptr, texture, 0, {3, 1, 0}, WGPUTextureAspect_All};
    WGPUImageCopyTexture toTexture{nullptr, second, 0, {0, 0, 0}, WGPUTextureAspect_All};
    // Recorded in the same encoder after the upload, so it has to read what that upload wrote;
    // swapping the two would copy an empty texture.
    wgpuCommandEncoderCopyTextureToTexture(e, &fromTexture, &toTexture, &size);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    EXPECT_TRUE(gpu.errors.empty());
    Bytes all = gpu.read(texture);
    // The texture reads back as tightly packed rows of 16 texels. For y = 1, x = 5 the index is
    // ((1 + 1) * 16 + 3) * 4 + 5 = 145 and the value expected there is 105.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 4; ++x)
            ASSERT_EQ(all[((y + 1) * 16 + 3) * 4 + x], uint8_t(y * 100 + x)) << x << "," << y;
    // Texel (0, 0) lies outside the copied rectangle and has to keep its initial zero.
    EXPECT_EQ(all[0], 0);
    Bytes copied = gpu.read(second);
    // Byte 69 is row 1, texel 1, green channel. In the source that is y = 1, x = 5, hence 105, now
    // counted from the origin because the second copy removed the (3, 1) offset.
    EXPECT_EQ(copied[4 * 16 + 5], uint8_t(105));
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(e);
    wgpuBufferRelease(source);
}

// One buffer-to-texture copy that has to be refused, run against a 512-byte buffer and a 4 × 4
// RGBA8 texture. The name appears in failure messages.
struct BadCopy {
    const char* name;
    uint32_t bytesPerRow;
    uint64_t offset;
    uint32_t x, width, height;
};

TEST(WebGpuDevice, CopiesOutOfBoundsAreReportedAndTouchNothing) {
    // With 4 bytes per texel: 128 texels need 512 bytes a row against a pitch of 256; two rows
    // from offset 256 put the second at 512, where the buffer ends; x = 2 plus 4 texels reaches 6
    // in a texture 4 wide.
    const BadCopy cases[] = {
        {"pitch not a multiple of 256", 64, 0, 0, 4, 2}, {"pitch below a row", 256, 0, 0, 128, 1},
        {"runs past the buffer", 256, 256, 0, 4, 2},     {"outside the texture", 256, 0, 2, 4, 1},
        {"offset past the end", 256, 1u << 20, 0, 1, 1},
    };
    for (const BadCopy& c : cases) {
        // A new device for each case makes the error count start at zero, so the exact counts
        // below belong to this case alone.
        Gpu gpu;
        // The source holds ones and the texture starts as zeros, so even a partial copy would show
        // in the final check.
        Bytes ones(512, 1);
        WGPUBuffer buffer = gpu.buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, 512, ones.data());
        WGPUTexture texture = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
        WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        WGPUImageCopyBuffer from{nullptr, {nullptr, c.offset, c.bytesPerRow, c.height}, buffer};
        WGPUImageCopyTexture to{nullptr, texture, 0, {c.x, 0, 0}, WGPUTextureAspect_All};
        WGPUExtent3D size{c.width, c.height, 1};
        wgpuCommandEncoderCopyBufferToTexture(e, &from, &to, &size);
        // The error is raised while the copy is being recorded, before finish or submit, and a
        // copy that breaks more than one bound still reports once.
        EXPECT_EQ(gpu.errors.size(), 1u) << c.name;
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
        wgpuQueueSubmit(gpu.queue, 1, &cb);  // the invalid command buffer is refused as a whole
        EXPECT_EQ(gpu.errors.size(), 2u) << c.name;
        for (uint8_t b : gpu.read(texture)) ASSERT_EQ(b, 0) << c.name;
        wgpuCommandBufferRelease(cb);
        wgpuCommandEncoderRelease(e);
        wgpuBufferRelease(buffer);
    }
}

// Uses a running error count: each refused call has to add exactly one, so a call added in the
// middle shifts the numbers expected after it.
TEST(WebGpuDevice, QueueWritesAndBufferCopiesAreBoundsChecked) {
    Gpu gpu;
    WGPUBuffer a = gpu.buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, 16);
    WGPUBuffer b = gpu.buffer(WGPUBufferUsage_CopyDst, 16);
    uint8_t data[32] = {};
    wgpuQueueWriteBuffer(gpu.queue, a, 8, data, 12);         // 8 + 12 > 16
    wgpuQueueWriteBuffer(gpu.queue, a, 2, data, 4);          // unaligned
    // The offset is 2^64 - 4, a multiple of 4, so alignment is not what refuses it. Adding 8 in 64
    // bits wraps round to 4, which would pass a plain check of offset + size against 16.
    wgpuQueueWriteBuffer(gpu.queue, a, ~0ull - 3, data, 8);  // offset overflow
    EXPECT_EQ(gpu.errors.size(), 3u);
    WGPUCommandEncoder e = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
    // Bytes 8 to 24 are asked of a 16-byte source. Both bad copies are reported at recording time
    // and make the whole command buffer invalid.
    wgpuCommandEncoderCopyBufferToBuffer(e, a, 8, b, 0, 16);
    wgpuCommandEncoderCopyBufferToBuffer(e, b, 0, a, 0, 4);  // b lacks copy-source
    EXPECT_EQ(gpu.errors.size(), 5u);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(e, nullptr);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    wgpuQueueSubmit(gpu.queue, 1, &cb);
    EXPECT_EQ(gpu.errors.size(), 7u);  // invalid buffer, then a second submission
    // Destroyed buffers refuse use.
    wgpuBufferDestroy(a);
    wgpuQueueWriteBuffer(gpu.queue, a, 0, data, 4);
    EXPECT_EQ(gpu.errors.size(), 8u);
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(e);
    wgpuBufferRelease(b);
    wgpuBufferRelease(a);
}

// Checks bind groups when they are created and vertex ranges when a pass draws, again with one
// running error count.
TEST(WebGpuDevice, BindGroupsAndPassStateAreValidated) {
    Gpu gpu;
    WGPUBuffer small = gpu.buffer(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 16);
    WGPUBindGroupEntry entry{};
    entry.binding = 2;
    entry.buffer = small;
    entry.offset = 8;
    // Offset 8 plus 16 bytes ends at 24 in a 16-byte buffer.
    entry.size = 16;  // past the end
    WGPUBindGroupDescriptor d{nullptr, "bad", gpu.groupLayout, 1, &entry};
    WGPUBindGroup g = wgpuDeviceCreateBindGroup(gpu.device, &d);
    EXPECT_EQ(gpu.errors.size(), 1u);
    entry.binding = 9;  // not in the layout
    // The range now fits, 0 to 16, so the binding number is the only thing left to refuse. The
    // descriptor points at this same entry, so it sees the changes without being rebuilt.
    entry.offset = 0;
    WGPUBindGroup h = wgpuDeviceCreateBindGroup(gpu.device, &d);
    EXPECT_EQ(gpu.errors.size(), 2u);
    // Drawing past the vertex buffer reports and draws nothing.
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    // Draws with indices. An index beyond the vertices does not count as a validation error here,
    // unlike a vertex count that is too large in a draw without indices.
    Gpu::Draw draw{p, nullptr, quad(-1, -1, 1, 1), {0, 1, 2, 3, 4, 9}, nullptr};
    WGPUColor black{0, 0, 0, 0};
    gpu.pass(target, {draw}, &black);
    EXPECT_EQ(gpu.errors.size(), 2u);  // index 9 lies past the vertices: reads zeros, stays safe
    // The callback issues its own draw of 100 vertices from vertex 0, more than the quad's buffer
    // holds; this is the one that raises the count to 3.
    Gpu::Draw tooMany{p, nullptr, quad(-1, -1, 1, 1), {}, [](WGPURenderPassEncoder rp) {
                          wgpuRenderPassEncoderDraw(rp, 100, 1, 0, 0);
                      }};
    gpu.pass(target, {tooMany}, &black);
    EXPECT_EQ(gpu.errors.size(), 3u);
    // A refused creation still returns a handle, and it is released like any other.
    wgpuBindGroupRelease(h);
    wgpuBindGroupRelease(g);
    wgpuBufferRelease(small);
}

TEST(WebGpuDevice, SamplingTheRenderTargetIsRefused) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    WGPUSampler s = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_ClampToEdge);
    // The bind group refers to the same texture that the pass below renders to, which makes it
    // both source and target within one pass.
    WGPUBindGroup g = gpu.bindGroup(target, s);
    PipelineOptions o;
    o.program = kTexturedProgram;
    WGPUColor clear{0, 0, 1, 1};
    gpu.pass(target, {{gpu.pipeline(o), g, quad(-1, -1, 1, 1), {}, nullptr}}, &clear);
    EXPECT_EQ(gpu.errors.size(), 1u);
    // Byte 2 is the blue channel of the first texel. The clear to (0, 0, 1, 1) makes it 255, so
    // refusing the draw does not cancel the pass's clear.
    EXPECT_EQ(gpu.read(target)[2], 255);  // only the clear happened
    wgpuBindGroupRelease(g);
    wgpuSamplerRelease(s);
}

// An unknown shader has to fail once, when the pipeline is made, and then stay quiet: the pipeline
// is still an object that a pass can accept.
TEST(WebGpuDevice, UnsupportedShaderModuleReportsAndDrawsNothing) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(2, 2, WGPUTextureFormat_RGBA8Unorm);
    PipelineOptions o;
    o.program = "@vertex fn main() -> @builtin(position) vec4f { return vec4f(0.0); }";
    WGPURenderPipeline p = gpu.pipeline(o);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(gpu.errors.size(), 1u);
    // The message has to contain this text, so a different error cannot satisfy the count above.
    EXPECT_NE(gpu.errors[0].find("test module"), std::string::npos);
    WGPUColor clear{0, 0, 1, 1};
    gpu.pass(target, {{p, nullptr, quad(-1, -1, 1, 1), {}, nullptr}}, &clear);
    // Blue of each of the four texels still has the clear's value, so the draw left no mark, and
    // the error count below shows that it added no report either.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(gpu.read(target)[i * 4 + 2], 255);
    EXPECT_EQ(gpu.errors.size(), 1u);
}

// Destroys a texture that a view still refers to, then tries it as a render target and as a copy
// source.
TEST(WebGpuDevice, DestroyedTextureFreesStorageAndRefusesUse) {
    Gpu gpu;
    WGPUTexture target = gpu.texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    WGPUTextureView view = wgpuTextureCreateView(target, nullptr);  // keeps the object, not the storage
    wgpuTextureDestroy(target);
    WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
    // Without a clear colour the pass loads the target's contents, which no longer exist.
    gpu.pass(target, {{p, nullptr, quad(-1, -1, 1, 1), {}, nullptr}});
    EXPECT_FALSE(gpu.errors.empty());
    // Taken after the pass, so the comparison below proves that the read reports an error of its
    // own.
    size_t before = gpu.errors.size();
    gpu.read(target);
    EXPECT_GT(gpu.errors.size(), before);
    wgpuTextureViewRelease(view);
}

// Pixels given to a new texture become its memory when they are exactly its one level; otherwise
// they are copied in as far as they reach and given back at once, and so are they for a texture
// that cannot be made.
TEST(WebGpuDevice, ATextureMadeWithPixelsTakesThemOverOnlyWhenTheyAreItsWholeLevel) {
    Gpu gpu;
    // Pairs the block handed to the device with a count of how often it came back. It is the token
    // passed to giveBack, so it has to outlive the texture.
    struct Given {
        uint8_t* pixels;
        int released = 0;
    };
    // Frees the block as well as counting, so the pixels must not be touched after this has run.
    auto giveBack = [](void* token) {
        auto* given = static_cast<Given*>(token);
        ++given->released;
        std::free(given->pixels);
    };
    // taken means the texture adopts the block as its storage; valid means the texture can be made
    // at all. A case can be valid without being taken, when the pixels are only copied.
    struct Case {
        const char* name;
        uint32_t levels;
        WGPUTextureFormat format;
        size_t bytes;
        bool taken, valid;
    };
    // One level of 4 × 2 RGBA8 texels is 4 * 2 * 4 = 32 bytes. 28 bytes stop one texel short and
    // 40 run two over; with two levels, 32 bytes cover only the first.
    const Case cases[] = {
        {"exactly its level", 1, WGPUTextureFormat_RGBA8Unorm, 32, true, true},
        {"one texel short", 1, WGPUTextureFormat_RGBA8Unorm, 28, false, true},
        {"two texels over", 1, WGPUTextureFormat_RGBA8Unorm, 40, false, true},
        {"two levels", 2, WGPUTextureFormat_RGBA8Unorm, 32, false, true},
        {"a format the device lacks", 1, WGPUTextureFormat_R8Snorm, 32, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Allocated with malloc because giveBack returns it with free.
        Given given{static_cast<uint8_t*>(std::malloc(c.bytes))};
        // Values start at 1, so a copied byte can be told from the zeros expected where the given
        // pixels do not reach.
        for (size_t i = 0; i < c.bytes; ++i) given.pixels[i] = uint8_t(i + 1);
        WGPUTextureDescriptor d{};
        d.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {4, 2, 1};
        d.format = c.format;
        d.mipLevelCount = c.levels;
        d.sampleCount = 1;
        // The device is shared by all the cases, so errors are compared with the count before the
        // call and not with zero.
        const size_t errors = gpu.errors.size();
        uint8_t* pixels = given.pixels;
        WGPUTexture t = twgpuDeviceCreateTextureWithPixels(gpu.device, &d, pixels, c.bytes, giveBack, &given);
        // Checked straight after creation: a block that was not adopted has to be back already,
        // while an adopted one is still in use by the texture.
        EXPECT_EQ(given.released, c.taken ? 0 : 1);
        EXPECT_EQ(gpu.errors.size(), errors + (c.valid ? 0 : 1));
        if (c.valid) {
            // For 28 given bytes this is 1 to 28 followed by four zeros; for 40 it is 1 to 32,
            // with the surplus dropped.
            Bytes expected(32, 0);
            for (size_t i = 0; i < std::min<size_t>(c.bytes, 32); ++i) expected[i] = uint8_t(i + 1);
            EXPECT_EQ(gpu.read(t), expected);
        }
        if (c.taken) {
            // Written in place: the bytes given are the texture's.
            const uint8_t texel[4] = {9, 9, 9, 9};
            // Texel x = 1 of row 0 is bytes 4 to 7 of the block, the range compared below.
            WGPUImageCopyTexture to{nullptr, t, 0, {1, 0, 0}, WGPUTextureAspect_All};
            WGPUTextureDataLayout layout{nullptr, 0, 4, 1};
            WGPUExtent3D size{1, 1, 1};
            wgpuQueueWriteTexture(gpu.queue, &to, texel, 4, &layout, &size);
            // The tick comes before the raw memory is read, since that check bypasses the device
            // and cannot wait for the queued write itself.
            wgpuDeviceTick(gpu.device);
            EXPECT_EQ(Bytes(pixels + 4, pixels + 8), Bytes(4, 9));
            // Destroying is enough to give the block back, without waiting for the last reference.
            // The comparison above reads the block and so has to come first.
            wgpuTextureDestroy(t);
            EXPECT_EQ(given.released, 1);
        }
        wgpuTextureRelease(t);
        // Holds for all the cases: whether the block came back at creation or at destroy,
        // releasing the texture must not give it back again.
        EXPECT_EQ(given.released, 1);
    }
}

// Reuses one descriptor for two faults, first the format and then a width of zero. The format is
// put right in between so that the second error is due to the size alone.
TEST(WebGpuDevice, UnsupportedTextureRequestsAreReported) {
    Gpu gpu;
    WGPUTextureDescriptor d{};
    d.usage = WGPUTextureUsage_TextureBinding;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {4, 4, 1};
    d.format = WGPUTextureFormat_R8Snorm;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    WGPUTexture t = wgpuDeviceCreateTexture(gpu.device, &d);
    EXPECT_EQ(gpu.errors.size(), 1u);
    wgpuTextureRelease(t);
    d.format = WGPUTextureFormat_RGBA8Unorm;
    d.size = {0, 4, 1};
    t = wgpuDeviceCreateTexture(gpu.device, &d);
    EXPECT_EQ(gpu.errors.size(), 2u);
    wgpuTextureRelease(t);
}

TEST(WebGpuDevice, ClearValuesAreStoredInEachColourFormat) {
    struct Case {
        WGPUTextureFormat format;
        uint32_t bytes;
        Bytes expected;
    };
    // The clear colour (0.5, 0.25, 1, 0.75) as each format stores it.
    const Case cases[] = {
        {WGPUTextureFormat_R8Unorm, 1, {128}},
        {WGPUTextureFormat_RG8Unorm, 2, {128, 64}},
        {WGPUTextureFormat_R16Float, 2, {0x00, 0x38}},
        {WGPUTextureFormat_R32Float, 4, {0x00, 0x00, 0x00, 0x3F}},
        {WGPUTextureFormat_RGBA16Float, 8, {0x00, 0x38, 0x00, 0x34, 0x00, 0x3C, 0x00, 0x3A}},
    };
    for (const Case& c : cases) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(1, 1, c.format);
        WGPUColor clear{0.5, 0.25, 1.0, 0.75};
        // The pass holds no draws, so the clear is the only thing that can produce the stored
        // bytes.
        gpu.pass(target, {}, &clear);
        // The second argument is the size of a texel, which the read needs because these formats
        // take from 1 to 8 bytes.
        EXPECT_EQ(gpu.read(target, c.bytes), c.expected) << "format " << c.format;
    }
}

TEST(WebGpuDevice, SwapChainHandsFramesToThePresentHook) {
    Gpu gpu;
    WGPUSurface surface = wgpuInstanceCreateSurface(gpu.instance, nullptr);
    // The hook copies the first texel and does not keep the pointer, so the check does not depend
    // on how long the frame's memory lasts.
    struct Seen {
        uint32_t width = 0, height = 0;
        Bytes first;
    } seen;
    twgpuSurfaceSetPresentHook(
        surface,
        [](const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->width = w;
            s->height = h;
            s->first.assign(pixels, pixels + 4);
        },
        &seen);
    WGPUSwapChainDescriptor d{nullptr, "window", WGPUTextureUsage_RenderAttachment, WGPUTextureFormat_BGRA8Unorm,
                              3,       2,        WGPUPresentMode_Immediate};
    WGPUSwapChain swapChain = wgpuDeviceCreateSwapChain(gpu.device, surface, &d);
    // No frame has been presented yet, so there is none to return. The output pointers may be
    // null.
    EXPECT_FALSE(twgpuSwapChainGetLastFrame(swapChain, nullptr, nullptr, nullptr));
    WGPUTexture frame = wgpuSwapChainGetCurrentTexture(swapChain);
    EXPECT_EQ(wgpuTextureGetFormat(frame), WGPUTextureFormat_BGRA8Unorm);
    WGPUColor clear{1, 0.5, 0, 1};
    gpu.pass(frame, {}, &clear);
    wgpuSwapChainPresent(swapChain);
    EXPECT_EQ(seen.width, 3u);
    EXPECT_EQ(seen.height, 2u);
    // The clear (1, 0.5, 0, 1) in BGRA order is blue 0, green 128, red 255, alpha 255.
    EXPECT_EQ(seen.first, (Bytes{0, 128, 255, 255}));
    const uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(twgpuSwapChainGetLastFrame(swapChain, &pixels, &w, &h));
    // A frame of 3 × 2 texels takes 24 bytes, so bytes 20 to 23 are the last texel; together with
    // the first one they show that the clear reached both ends.
    EXPECT_EQ(Bytes(pixels + 20, pixels + 24), (Bytes{0, 128, 255, 255}));
    wgpuTextureRelease(frame);
    wgpuSwapChainRelease(swapChain);
    wgpuSurfaceRelease(surface);
}

// Frame memory lent as a display's owner lends it: blocks of its own, the `ready` answer the test
// sets, and which blocks were waited for and given back.
struct LentFrames {
    // One lent buffer. Its address is the token by which the device names it in the ready and
    // release calls.
    struct Block {
        LentFrames* owner = nullptr;
        std::vector<uint8_t> bytes;
        int releases = 0;
    };
    // Held by pointer so that the tokens stay valid while the vector grows.
    std::vector<std::unique_ptr<Block>> blocks;
    bool ready = true;
    std::vector<const uint8_t*> waitedFor;

    // Builds the callback table with this object as its user pointer, so the object must not move
    // or go away while a swap chain uses the table.
    TwgpuFrameMemory memory() {
        TwgpuFrameMemory m{};
        m.allocate = [](uint32_t w, uint32_t h, size_t bytes, void** token, void* user) -> uint8_t* {
            auto* self = static_cast<LentFrames*>(user);
            // The device has to ask for tightly packed rows of 4 bytes per texel.
            EXPECT_EQ(bytes, size_t(w) * h * 4);
            auto block = std::make_unique<Block>();
            block->owner = self;
            block->bytes.assign(bytes, 0xEE);  // not zero: the device clears a new swap chain's first frame
            *token = block.get();
            self->blocks.push_back(std::move(block));
            return self->blocks.back()->bytes.data();
        };
        // Without wait this only answers the question with the flag the test set. With wait it
        // notes which block was waited for and returns at once, as if the display had just
        // finished.
        m.ready = [](void* token, WGPUBool wait, void* user) -> WGPUBool {
            auto* self = static_cast<LentFrames*>(user);
            if (!wait) return self->ready;
            self->waitedFor.push_back(static_cast<Block*>(token)->bytes.data());
            return 1;
        };
        // Only counts and keeps the bytes, so tests can still compare block addresses and spot a
        // buffer given back twice.
        m.release = [](void* token) { ++static_cast<Block*>(token)->releases; };
        m.user = this;
        return m;
    }
    // Returns null for a block that was never allocated, so a comparison fails cleanly instead of
    // reading beyond the vector.
    const uint8_t* block(size_t i) const { return i < blocks.size() ? blocks[i]->bytes.data() : nullptr; }
};

// Presenting hands the frame over without copying it; the texture still holds it for a pass that
// loads it or a copy that reads it, and the last presented frame stays as it was while the next
// one is drawn. The same whether the frames are in the device's memory or in lent memory.
class PresentedFrame : public ::testing::TestWithParam<bool> {};

TEST_P(PresentedFrame, StaysTheSwapChainTexturesContents) {
    Gpu gpu;
    WGPUSurface surface = wgpuInstanceCreateSurface(gpu.instance, nullptr);
    LentFrames lent;
    const TwgpuFrameMemory memory = lent.memory();
    // Set before the swap chain is created, because creation already allocates the first frame.
    if (GetParam()) twgpuSurfaceSetFrameMemory(surface, &memory);
    WGPUSwapChainDescriptor d{nullptr,
                              "window",
                              WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding,
                              WGPUTextureFormat_BGRA8Unorm,
                              4,
                              1,
                              WGPUPresentMode_Immediate};
    WGPUSwapChain swapChain = wgpuDeviceCreateSwapChain(gpu.device, surface, &d);
    // Fetched once and used through all the presents below, so the same texture handle has to keep
    // showing the current contents when the buffer behind it changes.
    WGPUTexture frame = wgpuSwapChainGetCurrentTexture(swapChain);
    PipelineOptions o;
    o.format = WGPUTextureFormat_BGRA8Unorm;
    WGPURenderPipeline p = gpu.pipeline(o);
    // Returns a copy of the last presented frame, taken anew at each call, so that later drawing
    // cannot change a value already being compared.
    auto lastFrame = [&] {
        const uint8_t* pixels = nullptr;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(twgpuSwapChainGetLastFrame(swapChain, &pixels, &w, &h));
        return pixels ? Bytes(pixels, pixels + size_t(w) * h * 4) : Bytes{};
    };
    // Texels in the frame's BGRA byte order, which is why red is 0, 0, 255, 255. The RGBA copy
    // below is compared with the other order.
    const Bytes red{0, 0, 255, 255}, blue{255, 0, 0, 255}, green{0, 255, 0, 255};
    auto row = [](const Bytes& a, const Bytes& b, const Bytes& c, const Bytes& e) {
        Bytes r = a;
        for (const Bytes* x : {&b, &c, &e}) r.insert(r.end(), x->begin(), x->end());
        return r;
    };

    WGPUColor clearRed{1, 0, 0, 1};
    gpu.pass(frame, {}, &clearRed);
    wgpuSwapChainPresent(swapChain);
    // A draw that samples the presented frame sees it.
    WGPUTexture copy = gpu.texture(4, 1, WGPUTextureFormat_RGBA8Unorm);
    PipelineOptions sampling;
    sampling.program = kTexturedProgram;
    WGPURenderPipeline sp = gpu.pipeline(sampling);
    WGPUSampler nearest = gpu.sampler(WGPUFilterMode_Nearest, WGPUAddressMode_ClampToEdge);
    WGPUBindGroup g = gpu.bindGroup(frame, nearest);
    gpu.pass(copy, {{sp, g, quad(-1, -1, 1, 1), {}, nullptr}}, nullptr);
    EXPECT_EQ(gpu.read(copy), row(Bytes{255, 0, 0, 255}, Bytes{255, 0, 0, 255}, Bytes{255, 0, 0, 255},
                                  Bytes{255, 0, 0, 255}));
    // A pass that loads draws over the presented frame: the right half blue.
    gpu.pass(frame, {{p, nullptr, quad(0, -1, 1, 1, 0x0000FFFFu), {}, nullptr}});
    EXPECT_EQ(gpu.read(frame), row(red, red, blue, blue));
    // Not presented again yet, so the frame handed over earlier must still be all red although the
    // texture has changed.
    EXPECT_EQ(lastFrame(), row(red, red, red, red));
    wgpuSwapChainPresent(swapChain);
    EXPECT_EQ(lastFrame(), row(red, red, blue, blue));
    // Presented twice with nothing drawn between, then read by a copy.
    wgpuSwapChainPresent(swapChain);
    EXPECT_EQ(lastFrame(), row(red, red, blue, blue));
    EXPECT_EQ(gpu.read(frame), row(red, red, blue, blue));
    // A pass that clears the whole frame leaves the presented one alone.
    WGPUColor clearGreen{0, 1, 0, 1};
    gpu.pass(frame, {}, &clearGreen);
    EXPECT_EQ(gpu.read(frame), row(green, green, green, green));
    EXPECT_EQ(lastFrame(), row(red, red, blue, blue));
    wgpuSwapChainPresent(swapChain);
    EXPECT_EQ(lastFrame(), row(green, green, green, green));
    EXPECT_TRUE(gpu.errors.empty());
    wgpuBindGroupRelease(g);
    wgpuSamplerRelease(nearest);
    wgpuTextureRelease(frame);
    wgpuSwapChainRelease(swapChain);
    wgpuSurfaceRelease(surface);
    // Shows that the lent memory was really used in the one variant and left alone in the other.
    EXPECT_EQ(!lent.blocks.empty(), GetParam());
    for (const auto& block : lent.blocks) EXPECT_EQ(block->releases, 1);
}

// Bool runs the test with false and with true, and the function turns the value into a readable
// suffix for the test's name.
INSTANTIATE_TEST_SUITE_P(WebGpuDevice, PresentedFrame, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InLentMemory" : "InOwnMemory";
                         });

// Frames are drawn where the surface's owner lends memory and presented from there. The next frame
// goes into a buffer the display has finished reading, else a new one while there are fewer than
// three, else the one presented longest ago once the display has read it. Every buffer is given
// back once when the swap chain goes.
TEST(WebGpuDevice, SwapChainDrawsIntoLentMemoryAndKeepsThreeBuffersAtMost) {
    Gpu gpu;
    WGPUSurface surface = wgpuInstanceCreateSurface(gpu.instance, nullptr);
    LentFrames lent;
    // While this is false, polling a buffer says the display still reads it, which makes the
    // device allocate more buffers and, once it has three, wait.
    lent.ready = false;  // the display reads slowly
    const TwgpuFrameMemory memory = lent.memory();
    twgpuSurfaceSetFrameMemory(surface, &memory);
    std::vector<const uint8_t*> presented;
    twgpuSurfaceSetPresentHook(
        surface,
        [](const uint8_t* pixels, uint32_t, uint32_t, uint32_t stride, void* user) {
            // Rows of 3 texels at 4 bytes, with no padding.
            EXPECT_EQ(stride, 12u);
            static_cast<std::vector<const uint8_t*>*>(user)->push_back(pixels);
        },
        &presented);
    WGPUSwapChainDescriptor d{nullptr, "window", WGPUTextureUsage_RenderAttachment, WGPUTextureFormat_BGRA8Unorm,
                              3,       2,        WGPUPresentMode_Immediate};
    WGPUSwapChain swapChain = wgpuDeviceCreateSwapChain(gpu.device, surface, &d);
    // Creating the swap chain allocates the first buffer; the others come only when a frame needs
    // them.
    ASSERT_EQ(lent.blocks.size(), 1u);
    WGPUTexture frame = wgpuSwapChainGetCurrentTexture(swapChain);
    // The allocator filled the block with 0xEE, so zeros here can only come from the device's
    // clear.
    EXPECT_EQ(gpu.read(frame), Bytes(24, 0));  // a new swap chain's frame is cleared

    // Five different colours, one per frame, so a buffer showing an older frame would fail the
    // texel check.
    const WGPUColor colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}};
    const Bytes bgra[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}};
    for (size_t i = 0; i < 5; ++i) {
        // The single wait expected below needs the buffer for frame 3 to have been chosen before
        // this line runs, while polling still said no. From here on, polling is enough and nothing
        // waits.
        if (i == 3) lent.ready = true;
        gpu.pass(frame, {}, &colours[i]);
        wgpuSwapChainPresent(swapChain);
        ASSERT_EQ(presented.size(), i + 1);
        const uint8_t* pixels = nullptr;
        ASSERT_TRUE(twgpuSwapChainGetLastFrame(swapChain, &pixels, nullptr, nullptr));
        // Compares addresses, not contents: the last frame has to be the very memory the hook was
        // given, with no copy between.
        EXPECT_EQ(pixels, presented[i]);
        for (size_t at = 0; at < 24; at += 4) EXPECT_EQ(Bytes(pixels + at, pixels + at + 4), bgra[i]) << i;
    }
    // Frames 1 and 2 each took a new buffer; frame 3 waited for frame 0's; with the display done,
    // frame 4 took the spare presented longest ago (frame 1's).
    ASSERT_EQ(lent.blocks.size(), 3u);
    const std::vector<const uint8_t*> order{lent.block(0), lent.block(1), lent.block(2), lent.block(0),
                                            lent.block(1)};
    EXPECT_EQ(presented, order);
    // One wait in the whole run, and for the buffer presented longest ago at that moment.
    EXPECT_EQ(lent.waitedFor, std::vector<const uint8_t*>{lent.block(0)});
    EXPECT_TRUE(gpu.errors.empty());
    wgpuTextureRelease(frame);
    wgpuSwapChainRelease(swapChain);
    // Checked before the surface is released, since it is the swap chain that has to give the
    // buffers back.
    for (const auto& block : lent.blocks) EXPECT_EQ(block->releases, 1);
    wgpuSurfaceRelease(surface);
}

// A cleared target's tiles that still hold the clear colour are not written again; whatever was
// drawn or written since must be. Target of 3 × 2 tiles, cleared red, then `between`, then cleared
// again: every texel must be the last clear's.
TEST(WebGpuDevice, ClearingAgainOverwritesEverythingWrittenSinceTheLastClear) {
    // One way of changing, or not changing, the target between two clears. want is the texel that
    // the second clear has to leave everywhere.
    struct Case {
        const char* name;
        std::function<void(Gpu&, WGPUTexture, WGPURenderPipeline)> between;
        WGPUColor second;
        Bytes want;
    };
    const WGPUColor red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    const Bytes redTexel{255, 0, 0, 255}, blueTexel{0, 0, 255, 255};
    // The second case writes nothing after its own changed clear colour, so skipping a tile is
    // only right if the colour it holds equals the new one. The draws touch just a small corner,
    // and so a single tile has to be noticed as changed.
    const Case cases[] = {
        {"nothing", [](Gpu&, WGPUTexture, WGPURenderPipeline) {}, red, redTexel},
        {"another clear colour", [](Gpu&, WGPUTexture, WGPURenderPipeline) {}, blue, blueTexel},
        {"drawn in the clearing pass",
         [&](Gpu& gpu, WGPUTexture t, WGPURenderPipeline p) {
             gpu.pass(t, {{p, nullptr, quad(-1, -1, -0.9f, -0.9f, 0x00FF00FFu), {}, nullptr}}, &red);
         },
         red, redTexel},
        {"drawn by a loading pass",
         [](Gpu& gpu, WGPUTexture t, WGPURenderPipeline p) {
             gpu.pass(t, {{p, nullptr, quad(0.9f, 0.9f, 1, 1, 0x00FF00FFu), {}, nullptr}});
         },
         red, redTexel},
        {"written by the queue",
         [](Gpu& gpu, WGPUTexture t, WGPURenderPipeline) { gpu.upload(t, Bytes(130 * 70 * 4, 7)); }, red,
         redTexel},
        {"copied into",
         [](Gpu& gpu, WGPUTexture t, WGPURenderPipeline) {
             WGPUTexture from = gpu.texture(1, 1, WGPUTextureFormat_RGBA8Unorm);
             gpu.upload(from, {0, 255, 0, 255});
             WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
             WGPUImageCopyTexture src{nullptr, from, 0, {0, 0, 0}, WGPUTextureAspect_All};
             // Texel (129, 69) is the last one of the 130 × 70 target, so the copy dirties only
             // the far corner tile.
             WGPUImageCopyTexture dst{nullptr, t, 0, {129, 69, 0}, WGPUTextureAspect_All};
             WGPUExtent3D size{1, 1, 1};
             wgpuCommandEncoderCopyTextureToTexture(encoder, &src, &dst, &size);
             WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
             wgpuQueueSubmit(gpu.queue, 1, &cb);
             wgpuCommandBufferRelease(cb);
             wgpuCommandEncoderRelease(encoder);
         },
         red, redTexel},
    };
    for (const Case& c : cases) {
        Gpu gpu;
        WGPUTexture target = gpu.texture(130, 70, WGPUTextureFormat_RGBA8Unorm);
        WGPURenderPipeline p = gpu.pipeline(PipelineOptions{});
        // The first clear puts the target into the state where a later clear may skip tiles.
        gpu.pass(target, {}, &red);
        c.between(gpu, target, p);
        gpu.pass(target, {}, &c.second);
        const Bytes got = gpu.read(target);
        // Stops here if the size is wrong, because the loop below reads four bytes at a time up to
        // the end.
        ASSERT_EQ(got.size(), size_t(130) * 70 * 4) << c.name;
        size_t wrong = 0;
        // Counts wrong texels and reports once per case, as a separate check for each of the 9100
        // texels would flood the output.
        for (size_t at = 0; at < got.size(); at += 4) wrong += Bytes(got.begin() + at, got.begin() + at + 4) != c.want;
        EXPECT_EQ(wrong, 0u) << c.name;
        EXPECT_TRUE(gpu.errors.empty()) << c.name;
    }
}

// Destroying a device reports it as lost through the callback, with the reason Destroyed, before
// the destroying calls have returned to the test.
TEST(WebGpuDevice, DeviceLostCallbackRunsOnDestroy) {
    Gpu gpu;
    int lost = 0;
    wgpuDeviceSetDeviceLostCallback(
        gpu.device,
        [](WGPUDeviceLostReason reason, const char*, void* user) {
            EXPECT_EQ(reason, WGPUDeviceLostReason_Destroyed);
            ++*static_cast<int*>(user);
        },
        &lost);
    wgpuDeviceDestroy(gpu.device);
    // Destroying a device that is already destroyed must not run the callback again, so the count
    // stays at 1.
    wgpuDeviceDestroy(gpu.device);
    EXPECT_EQ(lost, 1);
}

}  // namespace

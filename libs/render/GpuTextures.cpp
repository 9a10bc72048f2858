/*
 * Creates, fills, reads back and destroys the device textures behind texture ids, and keeps the
 * samplers of the texture slots. One table maps an id to its texture and two views and holds its
 * own references to them; CreateTextureObjects and CreateTargetTexture give the caller a further
 * set to release. Uploads go straight to the queue or through a padded staging buffer, and
 * read-backs wait for a mapped buffer while ticking the device. Samplers are cached under a hash
 * of the settings in effect. ReleaseGpuTextures drops what the table, the slots and the sampler
 * cache still hold.
 */
#include "render/GpuTextures.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/PipelineCache.h"
#include "render/RenderState.h"
#include "render/TextureTable.h"
#include "webgpu/twgpu.h"

namespace tw {

namespace {

GpuTextureTable gTextures;
SamplerSlot gSlots[kSamplerSlotCount];
// Owns the creation reference of each cached sampler. Entries stay until ReleaseGpuTextures; the
// slots hold references of their own.
HashTable<PointerKey, WGPUSampler, 128> gSamplers;
// Optional: when set, it is called before each device tick while CopyTextureToBuffer waits.
PendingBatchFlush gReadbackFlush = nullptr;

// Members may be null, so an entry with only some of its objects can be passed.
// ReleaseGpuTextureEntry is the counterpart, and both must cover the same members or the counts
// drift apart.
void AddRefEntry(const GpuTextureEntry& e) {
    if (e.texture) wgpuTextureAddRef(e.texture);
    if (e.attachmentView) wgpuTextureViewAddRef(e.attachmentView);
    if (e.samplingView) wgpuTextureViewAddRef(e.samplingView);
}

// Inserts the entry, taking references; a replaced entry's references are released first.
void InsertEntry(int32_t id, const GpuTextureEntry& e) {
    // Insert writes over the old handles, so without this release the table's references to them
    // would be lost.
    if (GpuTextureEntry* old = gTextures.Find(static_cast<uint32_t>(id))) ReleaseGpuTextureEntry(*old);
    AddRefEntry(e);
    gTextures.Insert(static_cast<uint32_t>(id), e);
}

// Gives a found entry references of its own, so the caller releases it exactly as it would a newly
// created one.
GpuTextureEntry CopyOf(const GpuTextureEntry& e) {
    AddRefEntry(e);
    return e;
}

// These formats are copied through their depth aspect alone and are kept off the direct upload
// path.
bool IsDepthFormat(WGPUTextureFormat f) {
    return f == WGPUTextureFormat_Depth24Plus || f == WGPUTextureFormat_Depth24PlusStencil8 ||
           f == WGPUTextureFormat_Depth32Float || f == WGPUTextureFormat_Depth16Unorm;
}

bool HasStorageFeature() { return Device() && wgpuDeviceHasFeature(Device(), WGPUFeatureName_BGRA8UnormStorage); }

// Bytes per pixel of the id's texture: from the GPU texture itself, so that targets without a
// texture-table record (the window, bare render targets) move the right amount.
uint32_t BytesPerPixelOf(const GpuTextureEntry& e) {
    // The fallback also keeps the divisor in the callers' 256 / b from being zero for a format
    // that is not listed.
    uint32_t b = BytesPerPixelOfGpuFormat(wgpuTextureGetFormat(e.texture));
    return b ? b : 4;
}

void SwapRedBlue(uint8_t* p, uint64_t bytes) {
    // Works in place on groups of four bytes and leaves an incomplete last group alone: of 10
    // bytes, the groups at 0 and 4 are swapped and the last two bytes stay.
    for (uint64_t i = 0; i + 3 < bytes; i += 4) {
        uint8_t t = p[i];
        p[i] = p[i + 2];
        p[i + 2] = t;
    }
}

// Carries what the map callback needs after CopyTextureToBuffer has submitted its copy. done says
// that the device answered, ok that dst was filled. paddedWidth counts pixels, as width does;
// multiplied by bytesPerPixel they give the row stride in the buffer and in dst.
struct ReadbackRequest {
    bool done = false;
    bool ok = false;
    int32_t textureId = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    uint8_t* dst = nullptr;
    uint32_t bytesPerPixel = 4;
    uint64_t bufferSize = 0;
    uint32_t paddedWidth = 0;
    uint32_t width = 0, height = 0;
    WGPUBuffer buffer = nullptr;
};

void OnReadbackMapped(WGPUBufferMapAsyncStatus status, void* user) {
    auto* r = static_cast<ReadbackRequest*>(user);
    // Set on failure too, so the waiting loop ends at once and the caller learns the outcome from
    // ok.
    r->done = true;
    if (status != WGPUBufferMapAsyncStatus_Success) return;
    const auto* src = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(r->buffer, 0, r->bufferSize));
    if (!src) return;
    // Strips the row padding. With width 100, paddedWidth 128 and 4 bytes per pixel, rows lie 512
    // bytes apart in the buffer and 400 apart in dst, which must have room for width * height *
    // bytesPerPixel bytes.
    uint64_t rowBytes = uint64_t(r->width) * r->bytesPerPixel;
    uint64_t srcStride = uint64_t(r->paddedWidth) * r->bytesPerPixel;
    for (uint32_t y = 0; y < r->height; ++y) std::memcpy(r->dst + y * rowBytes, src + y * srcStride, rowBytes);
    wgpuBufferUnmap(r->buffer);
    // The swap works on dst after the copy, so the caller receives red first whichever of the two
    // channel orders the texture has.
    if (r->format == WGPUTextureFormat_BGRA8Unorm) SwapRedBlue(r->dst, rowBytes * r->height);
    r->ok = true;
}

}  // namespace

GpuTextureTable& GetGpuTextureTable() { return gTextures; }

// Points at the table's own entry and adds no reference, so code that hands the objects on must
// add them first. A negative id is looked up by its unsigned bit pattern.
GpuTextureEntry* FindGpuTexture(int32_t id) { return gTextures.Find(static_cast<uint32_t>(id)); }

// Undefined stands for a format that cannot be a target, 11 among them; CreateTargetTexture tests
// for it before it creates anything.
WGPUTextureFormat RenderTargetFormat(uint32_t format) {
    switch (format) {
        case 6: return WGPUTextureFormat_BGRA8Unorm;
        case 7: return WGPUTextureFormat_Depth24Plus;
        case 8: return WGPUTextureFormat_Depth24PlusStencil8;
        case 9: return WGPUTextureFormat_R16Float;
        case 10: return WGPUTextureFormat_R32Float;
        case 12: return WGPUTextureFormat_R8Unorm;
        case 13: return WGPUTextureFormat_RG8Unorm;
        case 14: return WGPUTextureFormat_RGBA16Float;
        case 15: return WGPUTextureFormat_RGBA32Float;
        default: return WGPUTextureFormat_Undefined;
    }
}

// 0 means the format is not listed: CopyBufferToTexture then avoids the direct path, and
// BytesPerPixelOf puts 4 in its place. The listed sizes all divide 256, which the row padding
// relies on.
uint32_t BytesPerPixelOfGpuFormat(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_R8Unorm: return 1;
        case WGPUTextureFormat_R16Float:
        case WGPUTextureFormat_RG8Unorm:
        case WGPUTextureFormat_Depth16Unorm: return 2;
        case WGPUTextureFormat_RGBA8Unorm:
        case WGPUTextureFormat_BGRA8Unorm:
        case WGPUTextureFormat_R32Float:
        case WGPUTextureFormat_Depth24Plus:
        case WGPUTextureFormat_Depth24PlusStencil8:
        case WGPUTextureFormat_Depth32Float: return 4;
        case WGPUTextureFormat_RGBA16Float: return 8;
        case WGPUTextureFormat_RGBA32Float: return 16;
        default: return 0;
    }
}

// Drops one reference to each object and does not destroy the texture, so other holders can go on
// using it.
void ReleaseGpuTextureEntry(const GpuTextureEntry& e) {
    if (e.samplingView) wgpuTextureViewRelease(e.samplingView);
    if (e.attachmentView) wgpuTextureViewRelease(e.attachmentView);
    if (e.texture) wgpuTextureRelease(e.texture);
}

namespace {

// RGBA8 with one sample is a combination CopyBufferToTexture sends to the queue unchanged, so
// image pixels need no channel swap. CopyDst permits that upload and CopySrc the read-back.
WGPUTextureDescriptor ImageTextureDescriptor(uint32_t width, uint32_t height) {
    WGPUTextureDescriptor d{};
    d.label = "texture";
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    if (HasStorageFeature()) d.usage |= WGPUTextureUsage_StorageBinding;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {width, height, 1};
    d.format = WGPUTextureFormat_RGBA8Unorm;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    return d;
}

// Views and table entry of a new image texture; the creation references go to the caller.
GpuTextureEntry EnterImageTexture(int32_t id, WGPUTexture texture) {
    GpuTextureEntry e;
    e.texture = texture;
    e.attachmentView = wgpuTextureCreateView(e.texture, nullptr);
    e.samplingView = wgpuTextureCreateView(e.texture, nullptr);
    e.sampleCount = 1;
    // From here on each object has two references, the table's and the one from its creation, and
    // each is released separately.
    InsertEntry(id, e);
    return e;
}

void FreeTexturePixels(void* pixels) { TW_FREE(pixels); }

}  // namespace

GpuTextureEntry CreateTextureObjects(int32_t id, const void* pixels, uint32_t width, uint32_t height) {
    // An id that already has an entry keeps it: the pixels and size passed in are ignored, and the
    // caller gets new references to the existing objects.
    if (GpuTextureEntry* e = FindGpuTexture(id)) return CopyOf(*e);
    if (!Device()) return {};
    const WGPUTextureDescriptor d = ImageTextureDescriptor(width, height);
    GpuTextureEntry e = EnterImageTexture(id, wgpuDeviceCreateTexture(Device(), &d));
    if (pixels) CopyBufferToTexture(e, id, pixels, 0, 0, int32_t(width), int32_t(height));
    return e;  // the creation references go to the caller
}

bool CreateTextureObjectsTakingPixels(int32_t id, uint8_t* pixels, uint32_t width, uint32_t height) {
    // False means that the block was not taken and still belongs to the caller. Once taken it is
    // freed with TW_FREE, so it must come from the matching allocator, and it must hold width *
    // height * 4 bytes.
    if (!pixels || FindGpuTexture(id) || !Device()) return false;
    const WGPUTextureDescriptor d = ImageTextureDescriptor(width, height);
    // The device keeps the block as the texture's memory and frees it with the texture.
    const size_t size = size_t(width) * height * 4;
    // No entry is returned here, so the creation references are dropped at once and the table's
    // are the ones that remain.
    ReleaseGpuTextureEntry(
        EnterImageTexture(id, twgpuDeviceCreateTextureWithPixels(Device(), &d, pixels, size, FreeTexturePixels, pixels)));
    return true;
}

GpuTextureEntry CreateTargetTexture(int32_t id, uint32_t width, uint32_t height, uint32_t sampleCount,
                                    uint32_t format) {
    // An existing entry is returned as it is; its size, sample count and format are not compared
    // with those asked for.
    if (GpuTextureEntry* e = FindGpuTexture(id)) return CopyOf(*e);
    if (!Device()) return {};
    if (RenderTargetFormat(format) == WGPUTextureFormat_Undefined) {
        log::Write(log::kError, "Render target {}: format {} cannot be drawn into\n", id, format);
        return {};
    }
    WGPUTextureDescriptor d{};
    d.label = "render target";
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
              WGPUTextureUsage_RenderAttachment;
    if (format == kTextureFormatRGBA8 && HasStorageFeature()) d.usage |= WGPUTextureUsage_StorageBinding;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {width, height, 1};
    d.format = RenderTargetFormat(format);
    d.mipLevelCount = 1;
    d.sampleCount = sampleCount;
    GpuTextureEntry e;
    e.texture = wgpuDeviceCreateTexture(Device(), &d);
    e.attachmentView = wgpuTextureCreateView(e.texture, nullptr);
    e.samplingView = wgpuTextureCreateView(e.texture, nullptr);
    // Kept in the entry because CopyBufferToTexture chooses its path by it.
    e.sampleCount = int32_t(sampleCount);
    InsertEntry(id, e);
    return e;
}

void GetOrCreateDepthTexture(int32_t id, uint32_t width, uint32_t height, uint32_t sampleCount, WGPUTexture* texture,
                             WGPUTextureView* attachmentView) {
    if (GpuTextureEntry* e = FindGpuTexture(id)) {
        // Only the two objects handed out gain a reference; the sampling view stays with the table
        // alone.
        if (e->texture) wgpuTextureAddRef(e->texture);
        if (e->attachmentView) wgpuTextureViewAddRef(e->attachmentView);
        *texture = e->texture;
        *attachmentView = e->attachmentView;
        return;
    }
    *texture = nullptr;
    *attachmentView = nullptr;
    // Both outputs are null by now, which is how the caller learns that nothing was created.
    if (!Device()) return;
    WGPUTextureDescriptor d{};
    d.label = "depth stencil";
    d.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
              WGPUTextureUsage_RenderAttachment;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {width, height, 1};
    d.format = WGPUTextureFormat_Depth24PlusStencil8;
    d.mipLevelCount = 1;
    d.sampleCount = sampleCount;
    GpuTextureEntry e;
    e.texture = wgpuDeviceCreateTexture(Device(), &d);
    e.attachmentView = wgpuTextureCreateView(e.texture, nullptr);

    // A new depth texture starts at depth 1, stencil 0.
    WGPURenderPassDepthStencilAttachment ds{};
    ds.view = e.attachmentView;
    ds.depthLoadOp = WGPULoadOp_Clear;
    ds.depthStoreOp = WGPUStoreOp_Store;
    ds.depthClearValue = 1.0f;
    ds.stencilLoadOp = WGPULoadOp_Clear;
    ds.stencilStoreOp = WGPUStoreOp_Store;
    ds.stencilClearValue = 0;
    WGPURenderPassDescriptor pd{};
    pd.depthStencilAttachment = &ds;
    // The pass draws nothing: its load operations do the clearing and its store operations keep
    // the result for later passes.
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(Device(), nullptr);
    WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &pd);
    wgpuRenderPassEncoderSetViewport(pass, 0, 0, 1, 1, 0, 1);
    wgpuRenderPassEncoderEnd(pass);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(Queue(), 1, &cb);
    wgpuCommandBufferRelease(cb);
    wgpuRenderPassEncoderRelease(pass);
    wgpuCommandEncoderRelease(encoder);

    // A shader binding can see only one aspect of a combined depth-stencil texture, so sampling
    // needs its own view limited to depth. The attachment view, made with the defaults, covers
    // both aspects.
    WGPUTextureViewDescriptor vd{};
    vd.label = "depth sampling view";
    vd.format = WGPUTextureFormat_Depth24Plus;
    vd.dimension = WGPUTextureViewDimension_2D;
    vd.baseMipLevel = 0;
    vd.mipLevelCount = 1;
    vd.baseArrayLayer = 0;
    vd.arrayLayerCount = 1;
    vd.aspect = WGPUTextureAspect_DepthOnly;
    e.samplingView = wgpuTextureCreateView(e.texture, &vd);
    e.sampleCount = int32_t(sampleCount);
    // This must come before the release below: the table's reference is what keeps the sampling
    // view alive once its creation reference is gone.
    InsertEntry(id, e);
    // The caller gets the creation references of the texture and attachment view.
    wgpuTextureViewRelease(e.samplingView);
    *texture = e.texture;
    *attachmentView = e.attachmentView;
}

void DestroyTexture(int32_t id) {
    GpuTextureEntry* e = FindGpuTexture(id);
    if (!e) return;
    // Copied first, because Remove gives up the slot that e points into.
    GpuTextureEntry copy = *e;
    gTextures.Remove(static_cast<uint32_t>(id));
    if (copy.samplingView) wgpuTextureViewRelease(copy.samplingView);
    if (copy.attachmentView) wgpuTextureViewRelease(copy.attachmentView);
    if (copy.texture) {
        // Destroying gives up the texture's memory even while others hold references; a release
        // alone would leave it until the last one goes.
        wgpuTextureDestroy(copy.texture);
        wgpuTextureRelease(copy.texture);
    }
}

void UpdateTextureRegion(int32_t id, const void* pixels, int32_t x, int32_t y, int32_t width, int32_t height) {
    GpuTextureEntry* e = FindGpuTexture(id);
    // An unknown id is passed over without a log line, whereas a region outside the texture is
    // reported by CopyBufferToTexture.
    if (!e) return;
    CopyBufferToTexture(*e, id, pixels, x, y, width, height);
}

void CopyBufferToTexture(const GpuTextureEntry& entry, int32_t id, const void* pixels, int32_t x, int32_t y,
                         int32_t width, int32_t height) {
    if (!Device() || !entry.texture || !pixels) return;
    uint32_t texW = wgpuTextureGetWidth(entry.texture), texH = wgpuTextureGetHeight(entry.texture);
    // The signs are tested before the casts, since a negative x would wrap to a huge number, and
    // the sums are made in 64 bits so they cannot overflow. A region may touch the edge: x 60 with
    // width 4 fits a texture 64 wide.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || uint64_t(x) + uint64_t(width) > texW ||
        uint64_t(y) + uint64_t(height) > texH) {
        log::Write(log::kError, "Texture upload to {} at ({}, {}) size {} x {} lies outside the texture\n", id, x, y,
                   width, height);
        return;
    }
    WGPUTextureFormat format = wgpuTextureGetFormat(entry.texture);
    uint32_t b = BytesPerPixelOf(entry);
    if (BytesPerPixelOfGpuFormat(format) != 0 && !IsDepthFormat(format) && format != WGPUTextureFormat_BGRA8Unorm &&
        entry.sampleCount <= 1) {
        // Packed rows go to the queue as they are: no padded copy and no buffer; the queue takes a
        // copy of its own only while submitted work may still sample the texture.
        const uint64_t packedRow = uint64_t(width) * b;
        WGPUImageCopyTexture destination{nullptr, entry.texture, 0, {uint32_t(x), uint32_t(y), 0},
                                         WGPUTextureAspect_All};
        WGPUTextureDataLayout layout{nullptr, 0, uint32_t(packedRow), uint32_t(height)};
        WGPUExtent3D extent{uint32_t(width), uint32_t(height), 1};
        wgpuQueueWriteTexture(Queue(), &destination, pixels, size_t(packedRow * uint64_t(height)), &layout, &extent);
        return;
    }
    // Copies between buffers and textures need a row pitch that is a multiple of 256 bytes. At 4
    // bytes per pixel perRow is 64, so a width of 100 becomes (100 + 63) / 64 * 64 = 128 pixels,
    // or 512 bytes.
    uint32_t perRow = 256 / b;
    uint64_t padded = (uint64_t(width) + perRow - 1) / perRow * perRow;
    uint64_t rowBytes = uint64_t(width) * b;
    uint64_t size = padded * b * uint64_t(height);
    std::vector<uint8_t> staging(size_t(size), 0);
    const auto* src = static_cast<const uint8_t*>(pixels);
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(staging.data() + uint64_t(row) * padded * b, src + uint64_t(row) * rowBytes, size_t(rowBytes));
    // Swapped in the staging copy, so the caller's pixels stay as they were. The padding is all
    // zeros, so swapping it changes nothing.
    if (format == WGPUTextureFormat_BGRA8Unorm) SwapRedBlue(staging.data(), size);
    WGPUBuffer buffer = CreateGpuBufferWithData(staging.data(), size, WGPUBufferUsage_CopySrc);
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(Device(), nullptr);
    WGPUImageCopyBuffer source{nullptr, {nullptr, 0, uint32_t(padded * b), uint32_t(height)}, buffer};
    WGPUImageCopyTexture destination{nullptr, entry.texture, 0, {uint32_t(x), uint32_t(y), 0},
                                     IsDepthFormat(format) ? WGPUTextureAspect_DepthOnly : WGPUTextureAspect_All};
    WGPUExtent3D extent{uint32_t(width), uint32_t(height), 1};
    wgpuCommandEncoderCopyBufferToTexture(encoder, &source, &destination, &extent);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(Queue(), 1, &cb);
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(encoder);
    // Can be released right after the submit, because the device keeps a buffer for as long as
    // submitted work uses it.
    wgpuBufferRelease(buffer);
}

bool CopyTextureToBuffer(int32_t id, void* dst, int32_t x, int32_t y, int32_t width, int32_t height) {
    GpuTextureEntry* found = FindGpuTexture(id);
    if (!Device() || !found || !found->texture || !dst) {
        log::Write(log::kError, "Read-back of texture {}: no such texture\n", id);
        return false;
    }
    GpuTextureEntry entry = *found;
    uint32_t texW = wgpuTextureGetWidth(entry.texture), texH = wgpuTextureGetHeight(entry.texture);
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || uint64_t(x) + uint64_t(width) > texW ||
        uint64_t(y) + uint64_t(height) > texH) {
        log::Write(log::kError, "Read-back of texture {} at ({}, {}) size {} x {} lies outside its {} x {}\n", id, x,
                   y, width, height, texW, texH);
        return false;
    }
    WGPUTextureFormat format = wgpuTextureGetFormat(entry.texture);
    uint32_t b = BytesPerPixelOf(entry);
    // The same padding as in CopyBufferToTexture; OnReadbackMapped takes it out again.
    uint32_t perRow = 256 / b;
    uint32_t padded = (uint32_t(width) + perRow - 1) / perRow * perRow;
    WGPUTextureAspect aspect = IsDepthFormat(format) ? WGPUTextureAspect_DepthOnly : WGPUTextureAspect_All;

    WGPUTextureDescriptor td{};
    td.label = "read-back copy";
    // The copy matches its source in size, format, usage and sample count, so the two are
    // compatible and the region keeps its x and y in both.
    td.usage = wgpuTextureGetUsage(entry.texture);
    td.dimension = wgpuTextureGetDimension(entry.texture);
    td.size = {texW, texH, wgpuTextureGetDepthOrArrayLayers(entry.texture)};
    td.format = format;
    td.mipLevelCount = wgpuTextureGetMipLevelCount(entry.texture);
    td.sampleCount = wgpuTextureGetSampleCount(entry.texture);
    WGPUTexture intermediate = wgpuDeviceCreateTexture(Device(), &td);

    // Kept on the heap: should the device never answer, a late callback still finds its request.
    auto* request = new ReadbackRequest();
    ReadbackRequest& r = *request;
    r.textureId = id;
    r.format = format;
    r.dst = static_cast<uint8_t*>(dst);
    r.bytesPerPixel = b;
    // Counts whole padded rows: 100 x 10 pixels at 4 bytes take 4 * 128 * 10 = 5120 bytes. The
    // callback maps exactly this many.
    r.bufferSize = uint64_t(b) * padded * uint64_t(height);
    r.paddedWidth = padded;
    r.width = uint32_t(width);
    r.height = uint32_t(height);
    WGPUBufferDescriptor bd{nullptr, "read-back", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, r.bufferSize, 0};
    r.buffer = wgpuDeviceCreateBuffer(Device(), &bd);

    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(Device(), nullptr);
    WGPUExtent3D extent{uint32_t(width), uint32_t(height), 1};
    WGPUImageCopyTexture from{nullptr, entry.texture, 0, {uint32_t(x), uint32_t(y), 0}, aspect};
    WGPUImageCopyTexture to{nullptr, intermediate, 0, {uint32_t(x), uint32_t(y), 0}, aspect};
    // Both copies are recorded in one encoder, in this order, so the second reads what the first
    // has written.
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &extent);
    WGPUImageCopyBuffer out{nullptr, {nullptr, 0, b * padded, uint32_t(height)}, r.buffer};
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &to, &out, &extent);
    WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(Queue(), 1, &cb);
    wgpuCommandBufferRelease(cb);
    wgpuCommandEncoderRelease(encoder);

    // Asked for after the submit, so the mapping completes only once the copy into the buffer is
    // done.
    wgpuBufferMapAsync(r.buffer, WGPUMapMode_Read, 0, size_t(r.bufferSize), OnReadbackMapped, &r);
    // The device may need several ticks; a device that never answers is not waited on forever.
    for (int tick = 0; !r.done && tick < 1000; ++tick) {
        if (gReadbackFlush) gReadbackFlush();
        wgpuDeviceTick(Device());
    }
    wgpuTextureDestroy(intermediate);
    wgpuTextureRelease(intermediate);
    if (!r.done) {
        log::Write(log::kError, "Read-back of texture {} never completed\n", id);
        return false;
    }
    // Taken before the delete, because r refers to the request that is freed.
    bool ok = r.ok;
    wgpuBufferRelease(r.buffer);
    delete request;
    return ok;
}

void SetReadbackFlush(PendingBatchFlush flush) { gReadbackFlush = flush; }

SamplerSlot* GetSamplerSlots() { return gSlots; }

namespace {
// Goes by the texture-table record of the slot's texture. Without a record or its data the answer
// is false, and the slot gets the ordinary filter settings.
bool SlotHoldsDepthTexture(int32_t slot) {
    const Texture* t = FindTexture(gSlots[slot].texture);
    return t && t->data && (t->data->format == kTextureFormatDepth || t->data->format == kTextureFormatDepthStencil);
}
}  // namespace

// Hashes a setting only under the conditions in which GetOrCreateSampler uses it, so a change to
// an idle one creates no new sampler: with magFilter 0, anisotropy and the mip settings are left
// out. A setting added to the descriptor must be added here too, or the cache would return a
// sampler made with another value.
uint64_t HashSamplerKey(const SamplerStage& s) {
    uint64_t seed = 0;
    HashCombineU32(seed, uint32_t(s.stageIndex));
    HashCombineU32(seed, uint32_t(s.addressU));
    HashCombineU32(seed, uint32_t(s.addressV));
    // The range test has to come first, since SlotHoldsDepthTexture indexes gSlots without one.
    bool depth = s.stageIndex >= 0 && s.stageIndex < kSamplerSlotCount && SlotHoldsDepthTexture(s.stageIndex);
    if (!depth) {
        HashCombineU32(seed, uint32_t(s.magFilter));
        HashCombineU32(seed, uint32_t(s.minFilter));
        if (s.magFilter != 0) {
            HashCombineU32(seed, uint32_t(s.maxAniso));
            if (s.mipEnable != 0) {
                HashCombineU32(seed, uint32_t(s.mipFilter));
                HashCombineFloat(seed, s.maxMip);
                HashCombineFloat(seed, s.minMip);
            }
        }
    }
    return seed;
}

void GetOrCreateSampler(const SamplerStage& s) {
    int32_t i = s.stageIndex;
    if (i < 0 || i >= kSamplerSlotCount) return;
    // The key also depends on whether the slot holds a depth texture, so the slot's texture must
    // be set before this call.
    uint64_t key = HashSamplerKey(s);
    WGPUSampler sampler = nullptr;
    if (WGPUSampler* cached = gSamplers.Find(key)) {
        sampler = *cached;
    } else {
        if (!Device()) return;
        WGPUSamplerDescriptor d{};
        d.label = "sampler";
        d.addressModeU = ToAddressMode(s.addressU);
        d.addressModeV = ToAddressMode(s.addressV);
        d.addressModeW = WGPUAddressMode_ClampToEdge;
        // These values stand for a depth texture: nearest filtering and no anisotropy. Other
        // textures replace them below.
        d.magFilter = WGPUFilterMode_Nearest;
        d.minFilter = WGPUFilterMode_Nearest;
        d.mipmapFilter = WGPUMipmapFilterMode_Nearest;
        d.lodMinClamp = 0.0f;
        d.lodMaxClamp = 32.0f;
        d.compare = WGPUCompareFunction_Undefined;
        d.maxAnisotropy = 1;
        if (!SlotHoldsDepthTexture(i)) {
            d.magFilter = ToFilterMode(s.magFilter);
            d.minFilter = ToFilterMode(s.minFilter);
            if (s.magFilter != 0) {
                // The device takes 1..16; values outside would be refused.
                d.maxAnisotropy = uint16_t(s.maxAniso < 1 ? 1 : s.maxAniso > 16 ? 16 : s.maxAniso);
                if (s.mipEnable != 0) {
                    d.mipmapFilter = s.mipFilter ? WGPUMipmapFilterMode_Linear : WGPUMipmapFilterMode_Nearest;
                    // Scripts may store NaN here; the device needs numbers.
                    d.lodMinClamp = std::isnan(s.minMip) ? 0.0f : s.minMip;
                    d.lodMaxClamp = std::isnan(s.maxMip) ? 32.0f : s.maxMip;
                }
            }
        }
        sampler = wgpuDeviceCreateSampler(Device(), &d);
        gSamplers.Insert(key, sampler);
    }
    if (gSlots[i].sampler != sampler) {
        // The slot takes a reference besides the cache's, and the one to its previous sampler is
        // given up; that sampler stays cached for later use.
        if (sampler) wgpuSamplerAddRef(sampler);
        if (gSlots[i].sampler) wgpuSamplerRelease(gSlots[i].sampler);
        gSlots[i].sampler = sampler;
    }
}

int32_t SamplerCacheCount() { return gSamplers.Count(); }

void ReleaseGpuTextures() {
    // A slot hash of 0 marks an unused place. The references must go before FreeSlots, which gives
    // up the storage that holds the handles.
    for (int32_t i = 0; i < gTextures.Capacity(); ++i)
        if (gTextures.SlotAt(i).hash != 0) ReleaseGpuTextureEntry(gTextures.ValueAt(i));
    gTextures.FreeSlots();
    for (SamplerSlot& s : gSlots) {
        if (s.sampler) wgpuSamplerRelease(s.sampler);
        // Resets the whole slot, its texture as well as its sampler.
        s = SamplerSlot{};
    }
    for (int32_t i = 0; i < gSamplers.Capacity(); ++i)
        if (gSamplers.SlotAt(i).hash != 0) wgpuSamplerRelease(gSamplers.ValueAt(i));
    gSamplers.FreeSlots();
}

}  // namespace tw

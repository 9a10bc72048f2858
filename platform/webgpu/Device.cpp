// Instance, adapter, device, queue and resource objects of the software device.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <thread>

#include "Internal.h"
#include "PassSerial.h"
#include "webgpu/Executor.h"
#include "QueueThread.h"
#include "Reflection.h"
#include "WorkerPool.h"
#include "wgsl/Program.h"

using namespace tw::gpu;

namespace {

// ---- Native-program registry ----------------------------------------------------------------

struct RegisteredProgram {
    // Stored with its `sprite` pointer null and its varying count clamped; findNativeProgram
    // points the copy it hands out at the traits the caller provided room for.
    TwgpuNativeProgram program{};
    // A copy of the registrant's traits, so the memory they were registered from may go away
    // afterwards. It has a meaning only while `hasSprite` is set.
    TwgpuSpriteTraits sprite{};
    bool hasSprite = false;
};

// A function-local static is built on first use, so a native program may register itself from a
// static initialiser elsewhere before this file's own statics exist. Every access to registry()
// holds this lock.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

// The key is the complete shader text, compared byte for byte: a module whose text differs by one
// space finds nothing. Registering the same text again replaces the entry.
std::map<std::string, RegisteredProgram>& registry() {
    static std::map<std::string, RegisteredProgram> programs;
    return programs;
}

// Zero means "not set": threadCount then asks the environment and after that the machine's cores.
// Relaxed order is enough because no other data is published through this value.
std::atomic<uint32_t> gThreadSetting{0};

// These texts are handed out as heap copies made by copyText, because the caller frees each member
// of the property and info structures.
const char* const kVendor = "Korvel";
const char* const kArchitecture = "software";
const char* const kDeviceName = "Korvel software rasteriser";
const char* const kDescription = "CPU tile rasteriser with native shader programs";

// The one list of what the adapter offers. Enumeration, wgpuAdapterHasFeature and the check of a
// device's required features all read it, so a feature added here is at once both reported and
// granted.
const WGPUFeatureName kFeatures[] = {WGPUFeatureName_Float32Filterable, WGPUFeatureName_BGRA8UnormStorage};

}  // namespace

// The single source of the limits: the adapter and the device report this same structure, and the
// validation below reads it. A device therefore has these limits whatever smaller ones its
// descriptor asked for.
WGPULimits tw::gpu::deviceLimits() {
    WGPULimits l{};
    l.maxTextureDimension1D = 8192;
    l.maxTextureDimension2D = 8192;
    // Smaller than the 2D limit, and in createTexture it bounds the depth as well as width and
    // height.
    l.maxTextureDimension3D = 2048;
    l.maxTextureArrayLayers = 256;
    // Limits named after a constant follow the fixed-size tables and checks that use the same
    // constant, so change the constant and not the number here.
    l.maxBindGroups = TWGPU_MAX_GROUPS;
    l.maxBindGroupsPlusVertexBuffers = 24;
    l.maxBindingsPerBindGroup = TWGPU_MAX_BINDINGS;
    // The same two constants bound a single bind group layout in createBindGroupLayout;
    // createPipelineLayout applies them again to the sum over all its groups.
    l.maxDynamicUniformBuffersPerPipelineLayout = kMaxDynamicOffsets;
    l.maxDynamicStorageBuffersPerPipelineLayout = kMaxDynamicStorageOffsets;
    l.maxSampledTexturesPerShaderStage = 16;
    l.maxSamplersPerShaderStage = 16;
    l.maxStorageBuffersPerShaderStage = 8;
    l.maxStorageTexturesPerShaderStage = 4;  // written lane by lane (textureStore)
    l.maxUniformBuffersPerShaderStage = 12;
    l.maxUniformBufferBindingSize = 65536;
    // 128 times 2 to the 20th is 134217728 bytes, the largest storage range createBindGroup
    // accepts.
    l.maxStorageBufferBindingSize = 128ull << 20;
    // bindGroupCommand tests every dynamic offset, uniform or storage, against this one value, so
    // it and the storage alignment on the next line must stay equal.
    l.minUniformBufferOffsetAlignment = 256;
    l.minStorageBufferOffsetAlignment = 256;
    // recordSetVertexBuffer compares the slot with the literal 8, which has to change together
    // with this limit.
    l.maxVertexBuffers = 8;
    l.maxBufferSize = 1ull << 30;
    // vertexLayoutValid keeps the locations it has seen in a 32-bit mask, so this constant cannot
    // grow past 32 without widening that mask.
    l.maxVertexAttributes = TWGPU_MAX_LOCATIONS;
    l.maxVertexBufferArrayStride = 2048;
    l.maxInterStageShaderComponents = TWGPU_MAX_VARYINGS;
    l.maxInterStageShaderVariables = TWGPU_MAX_VARYINGS / 4;  // four floats each
    l.maxColorAttachments = TWGPU_MAX_COLOR_TARGETS;
    l.maxColorAttachmentBytesPerSample = 128;  // eight targets of the widest format
    // Compute: the standard's minimums. Workgroups run on the worker threads, a range of them at a
    // time, each with its own workgroup memory (docs/gpu-compute.md).
    l.maxComputeWorkgroupStorageSize = 16384;
    // This bounds the product of the three workgroup sizes, while the next three lines bound each
    // side alone: 256 x 1 x 1 and 16 x 16 x 1 both reach it exactly.
    l.maxComputeInvocationsPerWorkgroup = 256;
    l.maxComputeWorkgroupSizeX = 256;
    l.maxComputeWorkgroupSizeY = 256;
    l.maxComputeWorkgroupSizeZ = 64;
    l.maxComputeWorkgroupsPerDimension = 65535;
    return l;
}

namespace {

// Allocates with malloc because the FreeMembers functions give the text back with std::free. The
// length counts the closing zero; when memory runs out the result is null, which std::free
// accepts.
char* copyText(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// For handing out an object that something else keeps holding, such as a swap chain's texture: the
// caller gets a count of its own to release, and the holder's reference is untouched.
template <typename T>
T* newRef(T* object) {
    addRef(object);
    return object;
}

}  // namespace

// A buffer a queued copy uses: submissions that use a mapped buffer were refused at the call, and
// the caller may map the buffer again once they are queued.
bool tw::gpu::bufferAlive(WGPUDeviceImpl* device, WGPUBufferImpl* buffer, const char* what) {
    // Queued commands come through here when they run, possibly on the device thread; error() then
    // stores the message instead of calling the callback from that thread.
    if (!buffer) {
        device->error("%s: no buffer", what);
        return false;
    }
    // A buffer whose creation failed is marked destroyed as well, so this is also where later uses
    // of it are reported.
    if (buffer->destroyed) {
        device->error("%s: buffer \"%s\" is destroyed", what, buffer->label.c_str());
        return false;
    }
    return true;
}

namespace {

// The stricter test for a write made at the call itself. A map that is still pending counts as
// mapped, because the caller may be given the pointer at the next tick.
bool bufferUsable(WGPUDeviceImpl* device, WGPUBufferImpl* buffer, const char* what) {
    if (!bufferAlive(device, buffer, what)) return false;
    if (buffer->mapState != WGPUBufferMapState_Unmapped) {
        device->error("%s: buffer \"%s\" is mapped", what, buffer->label.c_str());
        return false;
    }
    return true;
}

// Bytes per texel of the aspect a copy addresses, or 0 when the aspect does not name one single
// plane. Depth24PlusStencil8 with the aspect "all" gives 0, with "stencil only" 1 and with "depth
// only" 4; Stencil8 with "all" gives 1.
uint32_t aspectBytes(const WGPUTextureImpl* texture, WGPUTextureAspect aspect) {
    if (texture->info.depth || texture->info.stencil) {
        if (aspect == WGPUTextureAspect_StencilOnly) return texture->info.stencil ? 1 : 0;
        if (aspect == WGPUTextureAspect_DepthOnly) return texture->info.depth ? 4 : 0;
        // A whole-texture copy of a single-aspect format addresses that aspect.
        if (!texture->info.stencil) return 4;
        // Depth is held as 32-bit floats and stencil as single bytes in two separate arrays, so
        // there is no combined texel size to return for a format that has both.
        if (!texture->info.depth) return 1;
        return 0;
    }
    return texture->info.bytes;
}

// Returns the address of texel (x, y) after bringing the texture's memory up to date. Copies use
// it for the source as well as the destination, and they must have checked the level, layer and
// range beforehand: nothing is tested here.
uint8_t* aspectRow(WGPUTextureImpl* texture, WGPUTextureAspect aspect, uint32_t level, uint32_t layer, uint32_t x,
                   uint32_t y) {
    if (level || layer) {  // colour textures alone have more than one
        PixelBuffer& texels = texture->texels(level, layer);
        texels.forgetContents();
        // The row length is that of the level, not of the texture. In a level 4 texels wide with 4
        // bytes each, texel (1, 2) starts at (2 * 4 + 1) * 4 = 36.
        return texels.data() + (size_t(y) * texture->levelWidth(level) + x) * texture->info.bytes;
    }
    // The index counts texels. It serves as a byte offset for stencil, as a float offset for
    // depth, and is multiplied by the texel size for colour.
    size_t index = size_t(y) * texture->width + x;
    if (texture->info.depth || texture->info.stencil) {
        // A clear that was put off is carried out first. Without this a copy would read the values
        // from before the clear, or write values that the clear would cover later.
        if (texture->pendingClear.active) materialisePendingClear(*texture);
        // Stencil is meant when it is named, and also when the format has no depth at all, as with
        // Stencil8 and the aspect "all".
        bool wantStencil = aspect == WGPUTextureAspect_StencilOnly || !texture->info.depth;
        if (wantStencil) return texture->stencil.data() + index;
        // Adding the index to the float pointer before the cast makes the step four bytes per
        // texel.
        return reinterpret_cast<uint8_t*>(texture->depth.data() + index);
    }
    // After a present the frame lives in `shown` and `colour` is a different buffer. The frame is
    // brought back first, so a copy made after the present still sees the picture that was drawn.
    if (texture->colourInShown) restoreShownFrame(*texture);
    texture->colour.forgetContents();  // the row may be written
    return texture->colour.data() + index * texture->info.bytes;
}

// Checks one side of a texture copy and reports the first problem. It runs when the copy is
// encoded or the write is called; when a queued copy executes, the destroyed flag alone is tested
// again, since the sizes and the usage of a live texture stay as they were.
bool textureCopyValid(WGPUDeviceImpl* device, const TextureCopyPoint& point, uint32_t width, uint32_t height,
                      uint32_t layers, WGPUTextureUsageFlags usage, const char* what) {
    WGPUTextureImpl* t = point.texture.get();
    if (!t) {
        device->error("%s: no texture", what);
        return false;
    }
    // A texture whose creation was refused carries this flag too, so its format and size below are
    // not relied on.
    if (t->destroyed) {
        device->error("%s: texture \"%s\" is destroyed", what, t->label.c_str());
        return false;
    }
    if (!(t->usage & usage)) {
        device->error("%s: texture \"%s\" lacks the copy usage", what, t->label.c_str());
        return false;
    }
    // The level is tested before the sizes because levelWidth and levelHeight are asked about that
    // level.
    if (point.level >= t->mipLevelCount) {
        device->error("%s: mip level %u of texture \"%s\" does not exist (%u levels)", what, point.level,
                      t->label.c_str(), t->mipLevelCount);
        return false;
    }
    // The region is measured against the mip level: level 2 of a 256 x 128 texture is 64 x 32, so
    // x = 60 with a width of 8 lies outside.
    const uint32_t w = t->levelWidth(point.level), h = t->levelHeight(point.level);
    if (!rangeInside(point.x, width, w) || !rangeInside(point.y, height, h)) {
        device->error("%s: region (%u, %u) %ux%u lies outside the %ux%u texture", what, point.x, point.y, width, height,
                      w, h);
        return false;
    }
    // `z` is an array layer of a 2D texture or a depth slice of a 3D one. The count is asked per
    // level because it can differ between levels.
    if (!rangeInside(point.z, layers, t->levelLayers(point.level))) {
        device->error("%s: layers %u..%u lie outside the %u of the texture", what, point.z, point.z + layers,
                      t->levelLayers(point.level));
        return false;
    }
    // Zero stands for a depth-stencil format copied without naming an aspect, and also for an
    // aspect the format does not have.
    if (aspectBytes(t, point.aspect) == 0) {
        device->error("%s: the copy must name one aspect of a depth-stencil texture", what);
        return false;
    }
    return true;
}

// An encoder's copy starts the buffer's data on a whole texel, and on 4 bytes for depth and stencil.
bool copyOffsetAligned(WGPUDeviceImpl* device, uint64_t offset, const WGPUTextureImpl* texture,
                       WGPUTextureAspect aspect, const char* what) {
    // For RGBA16Float, with 8 bytes per texel, offset 12 is refused and 16 accepted. Stencil8 has
    // one byte per texel but still needs a multiple of 4. A zero size skips the test and keeps the
    // modulo from dividing by zero.
    uint32_t alignment = texture->info.depth || texture->info.stencil ? 4 : aspectBytes(texture, aspect);
    if (alignment == 0 || offset % alignment == 0) return true;
    device->error("%s: the buffer offset %llu is not a multiple of %u", what, static_cast<unsigned long long>(offset),
                  alignment);
    return false;
}

// Checks a linear buffer layout for `layers` images of width × height texels of `bytes` each.
bool layoutValid(WGPUDeviceImpl* device, uint64_t total, uint64_t offset, uint32_t bytesPerRow, uint32_t rowsPerImage,
                 uint32_t width, uint32_t height, uint32_t layers, uint32_t bytes, bool needAlignment,
                 const char* what) {
    // An empty copy is accepted with whatever offset and pitch it names. The code that runs the
    // copy must therefore leave before it computes an address from those values.
    if (width == 0 || height == 0 || layers == 0) return true;
    // With one layer the image height plays no part in the addresses, so it may be left undefined.
    if (layers > 1 && (rowsPerImage == WGPU_COPY_STRIDE_UNDEFINED || rowsPerImage == 0)) {
        device->error("%s: rowsPerImage is required for more than one layer", what);
        return false;
    }
    // Computed in 64 bits so that it can be compared with any 32-bit pitch below. Callers run
    // textureCopyValid first, which keeps the width within the texture and so the product small
    // enough for the cast on the next line.
    uint64_t rowBytes = uint64_t(width) * bytes;
    // An undefined pitch means tightly packed rows. That can only matter for a single row, because
    // the next test refuses it for more.
    uint32_t pitch = bytesPerRow == WGPU_COPY_STRIDE_UNDEFINED ? uint32_t(rowBytes) : bytesPerRow;
    if (height > 1 && bytesPerRow == WGPU_COPY_STRIDE_UNDEFINED) {
        device->error("%s: bytesPerRow is required for more than one row", what);
        return false;
    }
    // Copies recorded in an encoder pass true for `needAlignment`; writeTexture passes false, so
    // its rows may have any pitch that holds a row.
    if (needAlignment && bytesPerRow != WGPU_COPY_STRIDE_UNDEFINED && bytesPerRow % 256 != 0) {
        device->error("%s: bytesPerRow %u is not a multiple of 256", what, bytesPerRow);
        return false;
    }
    // A pitch shorter than a row would make the rows overlap in the buffer.
    if (pitch < rowBytes) {
        device->error("%s: bytesPerRow %u is less than a row of %llu bytes", what, pitch,
                      static_cast<unsigned long long>(rowBytes));
        return false;
    }
    // Tested for a single layer as well, although the value then does not enter the size below.
    if (rowsPerImage != WGPU_COPY_STRIDE_UNDEFINED && rowsPerImage != 0 && rowsPerImage < height) {
        device->error("%s: rowsPerImage %u is less than the height %u", what, rowsPerImage, height);
        return false;
    }
    // Wide arithmetic: a huge rowsPerImage times the layers must not wrap into a small size.
    const unsigned __int128 wide =
        (unsigned __int128)pitch * (height - 1) + rowBytes +
        (layers > 1 ? (unsigned __int128)pitch * rowsPerImage * (layers - 1) : 0);
    // The last row and the last image need no padding. 100 x 10 texels of 4 bytes at a pitch of
    // 512 need 512 * 9 + 400 = 5008 bytes; a second layer with rowsPerImage 10 adds 512 * 10 =
    // 5120. A sum too large for 64 bits becomes the maximum, which no buffer can hold.
    const uint64_t needed = wide > UINT64_MAX ? UINT64_MAX : uint64_t(wide);
    if (!rangeInside(offset, needed, total)) {
        device->error("%s: %llu bytes at offset %llu run past the end of %llu bytes", what,
                      static_cast<unsigned long long>(needed), static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(total));
        return false;
    }
    return true;
}

// The executeCopy overloads form a set with one member per command type: executeCommandBuffer
// visits each recorded command and overload resolution picks the function. Ranges were checked at
// recording; a buffer may have been destroyed since, and its memory freed, so that is tested again
// here.
void executeCopy(WGPUDeviceImpl* device, const CopyBufferBuffer& c) {
    if (!bufferAlive(device, c.source.get(), "copyBufferToBuffer") ||
        !bufferAlive(device, c.destination.get(), "copyBufferToBuffer"))
        return;
    // A zero size moves nothing. The offsets lie inside both buffers because the encoder checked
    // them against sizes that do not change while the buffers live.
    std::memmove(c.destination->data.data() + c.destinationOffset, c.source->data.data() + c.sourceOffset, c.size);
}

void executeCopy(WGPUDeviceImpl* device, const CopyBufferTexture& c) {
    if (c.width == 0 || c.height == 0) return;  // an empty copy: its offsets were never checked
    if (!bufferAlive(device, c.source.buffer.get(), "copyBufferToTexture")) return;
    WGPUTextureImpl* t = c.destination.texture.get();
    // Destroying a texture frees its texels, so this must come before aspectRow takes an address
    // in them.
    if (t->destroyed) {
        device->error("copyBufferToTexture: texture \"%s\" is destroyed", t->label.c_str());
        return;
    }
    uint32_t bytes = aspectBytes(t, c.destination.aspect);
    // Must resolve an undefined pitch the same way as layoutValid did, or the rows read would not
    // be the ones that were checked.
    uint32_t pitch = c.source.bytesPerRow == WGPU_COPY_STRIDE_UNDEFINED ? c.width * bytes : c.source.bytesPerRow;
    // rowsPerImage may hold the "undefined" marker when there is one layer, so it is used only
    // when a second image exists.
    const uint64_t image = uint64_t(pitch) * (c.layers > 1 ? c.source.rowsPerImage : 0);
    for (uint32_t layer = 0; layer < c.layers; ++layer)
        for (uint32_t row = 0; row < c.height; ++row) {
            // With a pitch of 512 and 16 rows per image, row 2 of layer 1 starts 8192 + 1024 =
            // 9216 bytes after the copy's offset.
            const uint8_t* from =
                c.source.buffer->data.data() + c.source.offset + image * layer + uint64_t(row) * pitch;
            // The address is asked for every row because source and texture rows have different
            // strides, and each layer may live in its own buffer.
            std::memcpy(aspectRow(t, c.destination.aspect, c.destination.level, c.destination.z + layer,
                                  c.destination.x, c.destination.y + row),
                        from, size_t(c.width) * bytes);
        }
}

// The mirror of the buffer-to-texture copy, with the same pitch and image arithmetic applied to
// the destination.
void executeCopy(WGPUDeviceImpl* device, const CopyTextureBuffer& c) {
    if (c.width == 0 || c.height == 0) return;  // an empty copy: its offsets were never checked
    if (!bufferAlive(device, c.destination.buffer.get(), "copyTextureToBuffer")) return;
    WGPUTextureImpl* t = c.source.texture.get();
    if (t->destroyed) {
        device->error("copyTextureToBuffer: texture \"%s\" is destroyed", t->label.c_str());
        return;
    }
    uint32_t bytes = aspectBytes(t, c.source.aspect);
    uint32_t pitch =
        c.destination.bytesPerRow == WGPU_COPY_STRIDE_UNDEFINED ? c.width * bytes : c.destination.bytesPerRow;
    const uint64_t image = uint64_t(pitch) * (c.layers > 1 ? c.destination.rowsPerImage : 0);
    for (uint32_t layer = 0; layer < c.layers; ++layer)
        for (uint32_t row = 0; row < c.height; ++row) {
            // Each row writes only its own texels; bytes between the end of a row and the next
            // pitch keep what the buffer held before.
            uint8_t* to =
                c.destination.buffer->data.data() + c.destination.offset + image * layer + uint64_t(row) * pitch;
            std::memcpy(to,
                        aspectRow(t, c.source.aspect, c.source.level, c.source.z + layer, c.source.x,
                                  c.source.y + row),
                        size_t(c.width) * bytes);
        }
}

// Rows go straight from texture to texture. The encoder has already refused pairs whose formats or
// aspect sizes differ, so the source's texel size holds for both sides.
void executeCopy(WGPUDeviceImpl* device, const CopyTextureTexture& c) {
    if (c.width == 0 || c.height == 0) return;
    WGPUTextureImpl* s = c.source.texture.get();
    WGPUTextureImpl* d = c.destination.texture.get();
    // One message covers both textures, since either one without its texels makes the copy
    // impossible.
    if (s->destroyed || d->destroyed) {
        device->error("copyTextureToTexture: a texture is destroyed");
        return;
    }
    uint32_t bytes = aspectBytes(s, c.source.aspect);  // the two are different textures: no overlap
    for (uint32_t layer = 0; layer < c.layers; ++layer)
        for (uint32_t y = 0; y < c.height; ++y)
            std::memcpy(aspectRow(d, c.destination.aspect, c.destination.level, c.destination.z + layer,
                                  c.destination.x, c.destination.y + y),
                        aspectRow(s, c.source.aspect, c.source.level, c.source.z + layer, c.source.x, c.source.y + y),
                        size_t(c.width) * bytes);
}

// The length was resolved when the command was recorded, so a clear of the "whole size" arrives
// here as a plain byte count.
void executeCopy(WGPUDeviceImpl* device, const ClearBufferCmd& c) {
    if (!bufferAlive(device, c.buffer.get(), "clearBuffer")) return;
    std::memset(c.buffer->data.data() + c.offset, 0, c.size);
}

// The rasteriser draws into a texture's `colour`, its level 0 of layer 0. An attachment whose view
// shows another level or layer has that subresource swapped in for the pass, the texture taking
// its size meanwhile, and swapped back after it: nothing else uses the texture during the pass
// (attachments cannot be bound, and two attachments never share a texture).
class AttachedSubresources {
public:
    // Looks at resolve targets as well as colour views, since both are written by the pass.
    // Depth-stencil attachments need no swap: createTexture allows such textures one level and one
    // layer.
    explicit AttachedSubresources(const RenderPassRecord& pass) {
        for (const ColourAttachment& c : pass.colours)
            for (const WGPUTextureViewImpl* view : {c.view.get(), c.resolve.get()})
                if (view && !view->firstLevelOnly() && !view->texture->destroyed) swapIn(view);
    }
    // Swapping the same two buffers a second time puts each back in its place, and the saved size
    // goes with it. As a destructor it also runs when the pass throws, so running out of memory in
    // a pass does not leave a texture with the wrong level in front.
    ~AttachedSubresources() {
        for (auto it = swapped_.rbegin(); it != swapped_.rend(); ++it) {
            WGPUTextureImpl* t = it->texture;
            t->width = it->width;
            t->height = it->height;
            t->colour.swap(t->texels(it->level, it->layer));
        }
    }
    // A copy would swap the same buffers back a second time and leave them exchanged.
    AttachedSubresources(const AttachedSubresources&) = delete;
    AttachedSubresources& operator=(const AttachedSubresources&) = delete;

private:
    // Holds the texture's own size for the time the level's size replaces it. The plain pointer is
    // enough because the pass record owns the views, and it outlives this object.
    struct Swapped {
        WGPUTextureImpl* texture;
        uint32_t level, layer, width, height;
    };
    void swapIn(const WGPUTextureViewImpl* view) {
        WGPUTextureImpl* t = view->texture.get();
        // A second swap of the same texture would undo the first, and would save the level's size
        // as if it were the texture's.
        for (const Swapped& s : swapped_)
            if (s.texture == t) return;
        const uint32_t level = view->baseMipLevel, layer = view->baseArrayLayer;
        swapped_.push_back({t, level, layer, t->width, t->height});
        // Puts a presented frame back into `colour` first, so that what is set aside in the
        // subresource's place is the texture's real first level.
        restoreShownFrame(*t);
        t->colour.swap(t->texels(level, layer));
        // Both sizes are taken before either field is overwritten, so that the level's size is
        // derived from the full texture: level 2 of 256 x 128 is 64 x 32.
        const uint32_t w = t->levelWidth(level), h = t->levelHeight(level);
        t->width = w;
        t->height = h;
    }
    std::vector<Swapped> swapped_;
};

// The bound textures are prepared while every texture still has its own first level in place. The
// swap then lasts exactly as long as `attached`, which ends after the pass has been executed.
void executeCopy(WGPUDeviceImpl* device, const std::shared_ptr<RenderPassRecord>& pass) {
    prepareBoundTextures(*pass);
    AttachedSubresources attached(*pass);
    executeRenderPass(device, *pass);
}

void executeCopy(WGPUDeviceImpl* device, const std::shared_ptr<ComputePassRecord>& pass) {
    executeComputePass(device, *pass);
}

void executeCopy(WGPUDeviceImpl* device, const ResolveQueryCmd& resolve) { executeResolve(device, resolve); }

// Gives the encoder back when a command may be added, else null after reporting. Commands between
// begin and end of a pass spoil the whole recording; a call on a finished encoder changes nothing,
// as its commands already belong to a command buffer.
WGPUCommandEncoderImpl* encoderOpen(WGPUCommandEncoderImpl* encoder, const char* what) {
    if (encoder->finished) {
        encoder->device->error("%s: the command encoder is finished", what);
        return nullptr;
    }
    if (encoder->passOpen) {
        encoder->device->error("%s: a pass is open", what);
        encoder->invalid = true;
        return nullptr;
    }
    return encoder;
}

// Turns the caller's structure into one that can be stored. The counted reference keeps the
// texture alive until the copy has run, and an undefined aspect becomes "all", which later code
// expects.
TextureCopyPoint copyPoint(const WGPUImageCopyTexture* t) {
    TextureCopyPoint p;
    p.texture = Ref<WGPUTextureImpl>(t->texture);
    p.x = t->origin.x;
    p.y = t->origin.y;
    p.aspect = t->aspect == WGPUTextureAspect_Undefined ? WGPUTextureAspect_All : t->aspect;
    p.level = t->mipLevel;
    p.z = t->origin.z;
    return p;
}

// Must pass before copyPoint is called, which reads through these pointers without looking.
bool copyExtentValid(WGPUDeviceImpl* device, const WGPUImageCopyTexture* t, const WGPUExtent3D* size,
                     const char* what) {
    if (!t || !t->texture || !size) {
        device->error("%s: missing texture or size", what);
        return false;
    }
    return true;
}

// The vertex buffer layouts of a pipeline: strides, offsets and locations the fetch can trust.
bool vertexLayoutValid(WGPUDeviceImpl* device, const char* label, const WGPUVertexState& vertex) {
    const WGPULimits limits = deviceLimits();
    // Reports and returns false in one step, so each rule below is a single return. Problems that
    // concern a whole buffer, or all of them, give 0 for the numbers that do not apply.
    auto fail = [&](const char* problem, size_t buffer, size_t attribute) {
        device->error("createRenderPipeline \"%s\": vertex buffer %zu, attribute %zu: %s", label, buffer, attribute,
                      problem);
        return false;
    };
    if (vertex.bufferCount > limits.maxVertexBuffers) return fail("more vertex buffers than the limit", 0, 0);
    if (vertex.bufferCount && !vertex.buffers) return fail("the buffer layouts are missing", 0, 0);
    uint32_t used = 0;  // shader locations seen, one bit each
    size_t attributes = 0;
    for (size_t i = 0; i < vertex.bufferCount; ++i) {
        const WGPUVertexBufferLayout& b = vertex.buffers[i];
        if (b.arrayStride > limits.maxVertexBufferArrayStride) return fail("the array stride is above 2048", i, 0);
        // Zero passes, and is given a meaning of its own further down.
        if (b.arrayStride % 4 != 0) return fail("the array stride is not a multiple of 4", i, 0);
        if (b.stepMode != WGPUVertexStepMode_Undefined && b.stepMode != WGPUVertexStepMode_Vertex &&
            b.stepMode != WGPUVertexStepMode_Instance && b.stepMode != WGPUVertexStepMode_VertexBufferNotUsed)
            return fail("unknown step mode", i, 0);
        if (b.attributeCount && !b.attributes) return fail("the attributes are missing", i, 0);
        if (b.stepMode == WGPUVertexStepMode_VertexBufferNotUsed && b.attributeCount)
            return fail("a buffer marked unused has attributes", i, 0);
        // Summed over all buffers: the limit is on the attributes of the pipeline, not of one
        // buffer.
        attributes += b.attributeCount;
        if (attributes > limits.maxVertexAttributes) return fail("more attributes than the limit", i, 0);
        // An attribute must lie inside one element; with stride 0 inside the largest stride.
        uint64_t room = b.arrayStride ? b.arrayStride : limits.maxVertexBufferArrayStride;
        for (size_t a = 0; a < b.attributeCount; ++a) {
            const WGPUVertexAttribute& at = b.attributes[a];
            uint32_t size = attributeSize(at.format);
            if (size == 0) return fail("unknown vertex format", i, a);
            // Small formats align to their own size and larger ones to 4: a 2-byte format may
            // start at offset 6, a 12-byte one may not.
            if (at.offset % std::min(size, 4u) != 0) return fail("the offset is not aligned to the format", i, a);
            // The offset is compared first so that the subtraction cannot wrap. In a stride of 16,
            // a 12-byte attribute at offset 8 has 8 bytes left and is refused, at offset 4 it fits
            // exactly.
            if (at.offset > room || size > room - at.offset) return fail("the attribute runs past the stride", i, a);
            // This must come before the shift on the next line, whose result is defined only for
            // locations below the width of the mask.
            if (at.shaderLocation >= TWGPU_MAX_LOCATIONS) return fail("the shader location is above the limit", i, a);
            if (used & (1u << at.shaderLocation)) return fail("the shader location is used twice", i, a);
            used |= 1u << at.shaderLocation;
        }
    }
    return true;
}

// Compare always and keep everywhere: the state of a format without stencil.
bool stencilFaceDefault(const WGPUStencilFaceState& f) {
    // Expects a face whose undefined fields have already been given their defaults; an undefined
    // compare function would not count as "always" here.
    return f.compare == WGPUCompareFunction_Always && f.failOp == WGPUStencilOperation_Keep &&
           f.depthFailOp == WGPUStencilOperation_Keep && f.passOp == WGPUStencilOperation_Keep;
}

// Why a blend component is refused, or null.
const char* blendProblem(const WGPUBlendComponent& c) {
    // The comparisons treat the enumerators between the first and the last as one unbroken run.
    // createRenderPipeline fills in undefined fields before it asks, so a value outside the run is
    // one the caller made up.
    if (c.operation < WGPUBlendOperation_Add || c.operation > WGPUBlendOperation_Max) return "unknown blend operation";
    if (c.srcFactor < WGPUBlendFactor_Zero || c.srcFactor > WGPUBlendFactor_OneMinusConstant ||
        c.dstFactor < WGPUBlendFactor_Zero || c.dstFactor > WGPUBlendFactor_OneMinusConstant)
        return "unknown blend factor";
    // Min and max ignore the factors in their result, so any other factor is refused instead of
    // being dropped silently.
    if ((c.operation == WGPUBlendOperation_Min || c.operation == WGPUBlendOperation_Max) &&
        (c.srcFactor != WGPUBlendFactor_One || c.dstFactor != WGPUBlendFactor_One))
        return "min and max blend operations take the factor one for source and destination";
    return nullptr;
}

// Undefined lies outside this run, so callers deal with it first: the sampler treats it as "no
// comparison", the pipeline replaces it by "always".
bool compareKnown(WGPUCompareFunction f) { return f >= WGPUCompareFunction_Never && f <= WGPUCompareFunction_Always; }

bool stencilFaceKnown(const WGPUStencilFaceState& f) {
    auto op = [](WGPUStencilOperation o) {
        return o >= WGPUStencilOperation_Keep && o <= WGPUStencilOperation_DecrementWrap;
    };
    return compareKnown(f.compare) && op(f.failOp) && op(f.depthFailOp) && op(f.passOp);
}

// The counterpart of encoderOpen for a render pass. A pass that could not be started is created
// already ended, so its commands end here too and mark the encoder invalid.
WGPURenderPassEncoderImpl* passOpen(WGPURenderPassEncoderImpl* pass) {
    if (pass->ended) {
        pass->encoder->device->error("render pass: the pass has ended");
        pass->encoder->invalid = true;
        return nullptr;
    }
    return pass;
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------------------

void WGPUDeviceImpl::error(const char* format, ...) {
    // Longer messages are cut to 511 characters by vsnprintf, which still writes the closing zero.
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The finished text goes through "%s" because it may contain labels from the caller, and a
    // percent sign in one must not be read as a format again.
    report(WGPUErrorType_Validation, "%s", message);
}

// Reaches the caller's error callback on the thread that made the API call. From the device thread
// the message is stored in `deferredErrors`, and a later fence, submit or tick hands it over.
void WGPUDeviceImpl::report(WGPUErrorType type, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (QueueThread::onThread()) {
        // The vector is shared between the device thread, which appends, and the calling thread,
        // which takes it in deliverDeferredErrors.
        std::lock_guard<std::mutex> hold(pendingLock);
        deferredErrors.emplace_back(type, message);
        return;
    }
    fence(this);  // what the queued work found was found first
    // Without a callback the message is dropped, after the fence has already brought the queue up
    // to date.
    if (!errorCallback) return;
    try {  // the callback is the caller's code: whatever it throws stays on this side
        errorCallback(type, message, errorUserdata);
    } catch (...) {
    }
}

namespace tw::gpu {

// The columns that the code here relies on are the bytes per texel, the channel kind, and the
// depth and stencil marks at the end. An unknown format leaves the structure at its initial state,
// which formatSupported recognises by its zero bytes.
FormatInfo formatInfo(WGPUTextureFormat format) {
    FormatInfo f;
    switch (format) {
        case WGPUTextureFormat_R8Unorm: f = {1, 1, Channel::Unorm8, false, false, false}; break;
        case WGPUTextureFormat_RG8Unorm: f = {2, 2, Channel::Unorm8, false, false, false}; break;
        case WGPUTextureFormat_RGBA8Unorm: f = {4, 4, Channel::Unorm8, false, false, false}; break;
        case WGPUTextureFormat_BGRA8Unorm: f = {4, 4, Channel::Unorm8, true, false, false}; break;
        case WGPUTextureFormat_R16Float: f = {2, 1, Channel::Float16, false, false, false}; break;
        case WGPUTextureFormat_RGBA16Float: f = {8, 4, Channel::Float16, false, false, false}; break;
        case WGPUTextureFormat_R32Float: f = {4, 1, Channel::Float32, false, false, false}; break;
        case WGPUTextureFormat_RGBA32Float: f = {16, 4, Channel::Float32, false, false, false}; break;
        case WGPUTextureFormat_RG16Float: f = {4, 2, Channel::Float16, false, false, false}; break;
        case WGPUTextureFormat_RG32Float: f = {8, 2, Channel::Float32, false, false, false}; break;
        case WGPUTextureFormat_R8Uint: f = {1, 1, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_R8Sint: f = {1, 1, Channel::Sint, false, false, false}; break;
        case WGPUTextureFormat_RG8Uint: f = {2, 2, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_RG8Sint: f = {2, 2, Channel::Sint, false, false, false}; break;
        case WGPUTextureFormat_RGBA8Uint: f = {4, 4, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_RGBA8Sint: f = {4, 4, Channel::Sint, false, false, false}; break;
        case WGPUTextureFormat_R16Uint: f = {2, 1, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_R16Sint: f = {2, 1, Channel::Sint, false, false, false}; break;
        case WGPUTextureFormat_RG16Uint: f = {4, 2, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_RG16Sint: f = {4, 2, Channel::Sint, false, false, false}; break;
        case WGPUTextureFormat_RGBA16Uint: f = {8, 4, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_RGBA16Sint: f = {8, 4, Channel::Sint, false, false, false}; break;
        case WGPUTextureFormat_R32Uint: f = {4, 1, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_R32Sint: f = {4, 1, Channel::Sint, false, false, false}; break;
        case WGPUTextureFormat_RG32Uint: f = {8, 2, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_RG32Sint: f = {8, 2, Channel::Sint, false, false, false}; break;
        case WGPUTextureFormat_RGBA32Uint: f = {16, 4, Channel::Uint, false, false, false}; break;
        case WGPUTextureFormat_RGBA32Sint: f = {16, 4, Channel::Sint, false, false, false}; break;
        // Depth24Plus shares the storage of Depth32Float: both are kept as one 32-bit float per
        // pixel.
        case WGPUTextureFormat_Depth24Plus:
        case WGPUTextureFormat_Depth32Float: f = {4, 1, Channel::Depth, false, true, false}; break;
        // The 4 bytes are those of the depth plane. Stencil is a second array with one byte per
        // pixel, which is why copies must name an aspect.
        case WGPUTextureFormat_Depth24PlusStencil8: f = {4, 1, Channel::Depth, false, true, true}; break;
        case WGPUTextureFormat_Stencil8: f = {1, 1, Channel::None, false, false, true}; break;
        default: break;
    }
    return f;
}

bool formatSupported(WGPUTextureFormat format) { return formatInfo(format).bytes != 0; }

// Copies the entry out while holding the lock, so the result stays good if the program is
// unregistered or replaced afterwards. `sprite` must live as long as `program`, which may point at
// it; a shader module keeps both as members.
bool findNativeProgram(const std::string& source, TwgpuNativeProgram* program, TwgpuSpriteTraits* sprite) {
    std::lock_guard<std::mutex> hold(registryLock());
    auto it = registry().find(source);
    if (it == registry().end()) return false;
    *program = it->second.program;
    if (it->second.hasSprite) {
        *sprite = it->second.sprite;
        // The registry's own copy carries a null pointer, so the link is made here, to memory the
        // caller owns.
        program->sprite = sprite;
    } else {
        program->sprite = nullptr;
    }
    return true;
}

// Runs on the calling side and hands stored messages to the callback in the order they were found.
void deliverDeferredErrors(WGPUDeviceImpl* device) {
    std::vector<std::pair<WGPUErrorType, std::string>> errors;
    {
        std::lock_guard<std::mutex> hold(device->pendingLock);
        // Taken out under the lock and delivered without it: the callback may call into this API
        // again, and functions there take the same non-recursive mutex.
        errors.swap(device->deferredErrors);
    }
    for (const auto& [type, message] : errors) {
        // Looked up again for every message, because a callback may itself install another
        // callback or none.
        if (!device->errorCallback) continue;
        try {
            device->errorCallback(type, message.c_str(), device->errorUserdata);
        } catch (...) {
        }
    }
}

// Waits until the queue has run everything pushed so far, then delivers what that work reported.
// After it the caller may touch memory that queued work was using. With a null device it just
// waits.
void fence(WGPUDeviceImpl* device) {
    // The device thread waiting for itself to become idle would wait for ever. Work running there
    // is in order already.
    if (QueueThread::onThread()) return;
    queueThread().waitIdle();
    if (device) deliverDeferredErrors(device);
}

// The first source that gives a number above zero wins: the value set through the API, then
// TWGPU_THREADS, then the cores available. Text that is not a number parses as 0 and falls through
// to the cores. 200 becomes 64.
uint32_t threadCount() {
    uint32_t n = gThreadSetting.load(std::memory_order_relaxed);
    if (n == 0) {
        if (const char* env = std::getenv("TWGPU_THREADS")) n = uint32_t(std::strtoul(env, nullptr, 10));
    }
    if (n == 0) n = availableCores();
    return std::min(n, 64u);
}

// Rounds to the nearest 16-bit float, and halfway cases to the even one. 1.0 has exponent 127,
// which becomes 15, giving 0x3C00; 1.5 adds the top mantissa bit and gives 0x3E00.
uint16_t floatToHalf(float value) {
    uint32_t x;
    // The bits are read through memcpy because reading a float through an integer pointer is
    // undefined in C++.
    std::memcpy(&x, &value, 4);
    uint32_t sign = (x >> 16) & 0x8000u;
    uint32_t exponent = (x >> 23) & 0xFFu;
    uint32_t mantissa = x & 0x7FFFFFu;
    // An exponent of all ones is infinity or NaN. Setting a mantissa bit keeps a NaN a NaN, even
    // when its own bits would all be shifted out.
    if (exponent == 0xFF) return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    // Moves the exponent from the 32-bit bias of 127 to the 16-bit bias of 15. Results from 1 to
    // 30 are normal halves.
    int e = int(exponent) - 127 + 15;
    // Magnitudes of 65536 and more have no half and become infinity of the same sign.
    if (e >= 31) return uint16_t(sign | 0x7C00u);
    // Too small for a normal half: the result is a multiple of 2 to the -24 with exponent field
    // zero.
    if (e <= 0) {
        // Below 2 to the -25, less than half the smallest step, the value rounds to a signed zero.
        if (e < -10) return uint16_t(sign);
        // A normal float leaves its leading 1 unwritten; a subnormal half has no such hidden bit,
        // so it is put in before shifting.
        mantissa |= 0x800000u;
        // For 2 to the -24, e is -9 and the shift 23, which leaves exactly 1, the smallest half.
        // For 2 to the -15, e is 0 and the shift 14, which leaves 0x200.
        uint32_t shift = uint32_t(14 - e);
        uint32_t half = mantissa >> shift;
        uint32_t rest = mantissa & ((1u << shift) - 1);
        uint32_t midpoint = 1u << (shift - 1);
        // The discarded bits decide: above the midpoint rounds up, and exactly at it rounds up
        // only from an odd value. 2 to the -25 is exactly halfway between 0 and the smallest step
        // and goes to 0.
        if (rest > midpoint || (rest == midpoint && (half & 1u))) ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = (uint32_t(e) << 10) | (mantissa >> 13);
    // The low 13 bits do not fit and 0x1000 is their midpoint. For 65520 the kept part is 0x7BFF
    // and the rest is exactly 0x1000; the odd value rounds up to 0x7C00, which is infinity.
    uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into the exponent: correct
    return uint16_t(sign | half);
}

// Every half has an exact 32-bit float, so no rounding happens here.
float halfToFloat(uint16_t value) {
    uint32_t sign = uint32_t(value & 0x8000u) << 16;
    uint32_t exponent = (value >> 10) & 0x1Fu;
    uint32_t mantissa = value & 0x3FFu;
    uint32_t x;
    if (exponent == 0) {
        if (mantissa == 0) {
            x = sign;
        } else {
            // A subnormal half is its mantissa times 2 to the -24; as a 32-bit float that is a
            // normal number, so ldexp builds it instead of the bits being moved over.
            float f = std::ldexp(float(mantissa), -24);
            return sign ? -f : f;
        }
    } else if (exponent == 31) {
        // Infinity keeps a zero mantissa, and a NaN keeps its bits, moved to the top of the wider
        // field.
        x = sign | 0x7F800000u | (mantissa << 13);
    } else {
        // The exponent is re-biased from 15 to 127: 0x3C00 has 15, becomes 127, and gives 1.0.
        x = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

}  // namespace tw::gpu

// Checks a setBindGroup call and fills `command`. When it returns false `command` may be partly
// filled, so the caller must throw it away.
bool tw::gpu::bindGroupCommand(WGPUDeviceImpl* device, uint32_t groupIndex, WGPUBindGroup group,
                               size_t dynamicOffsetCount, const uint32_t* dynamicOffsets, CmdSetBindGroup& command) {
    if (groupIndex >= TWGPU_MAX_GROUPS) {
        device->error("setBindGroup: group %u is not supported", groupIndex);
        return false;
    }
    if (group && !group->valid) {
        device->error("setBindGroup: bind group \"%s\" is invalid", group->label.c_str());
        return false;
    }
    // A null group takes no offsets, and recording it leaves that group empty from there on.
    const uint32_t expected = group ? group->dynamicCount : 0;
    if (dynamicOffsetCount != expected || (dynamicOffsetCount && !dynamicOffsets)) {
        device->error("setBindGroup: %zu dynamic offsets given, bind group %u takes %u", dynamicOffsetCount,
                      groupIndex, expected);
        return false;
    }
    // The reference held by the command keeps the group, and through it the group's buffers and
    // views, alive until the recording is dropped.
    command = CmdSetBindGroup{groupIndex, Ref<WGPUBindGroupImpl>(group)};
    if (group)
        for (const WGPUBindGroupImpl::Entry& e : group->entries) {
            // A negative index marks a binding without a dynamic offset.
            if (e.dynamicIndex < 0) continue;
            if (uint32_t(e.dynamicIndex) >= std::size(command.offsets)) {
                device->error("setBindGroup: bind group \"%s\" has too many dynamic buffers", group->label.c_str());
                return false;
            }
            // createBindGroup numbered the dynamic bindings by binding number. When bindings 5 and
            // 2 are dynamic, the caller's first offset belongs to 2 and the second to 5.
            const uint32_t offset = dynamicOffsets[e.dynamicIndex];
            // The uniform alignment stands for storage buffers too, which works because
            // deviceLimits gives both the same value. The dynamic offset is added to the group's
            // own in 64 bits, so the sum cannot wrap, and the bound size must still fit behind it.
            if (offset % deviceLimits().minUniformBufferOffsetAlignment != 0 ||
                !rangeInside(e.offset + uint64_t(offset), e.size, e.buffer ? e.buffer->size : 0)) {
                device->error("setBindGroup: dynamic offset %u of binding %u is not a multiple of 256 or runs past "
                              "its buffer",
                              offset, e.binding);
                return false;
            }
            command.offsets[e.dynamicIndex] = offset;
        }
    return true;
}

// The command is built on the side and appended after all checks have passed, so a refused call
// leaves the list as it was.
bool tw::gpu::recordSetBindGroup(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, uint32_t groupIndex,
                                 WGPUBindGroup group, size_t dynamicOffsetCount, const uint32_t* dynamicOffsets) {
    CmdSetBindGroup command{};
    if (!bindGroupCommand(device, groupIndex, group, dynamicOffsetCount, dynamicOffsets, command)) return false;
    commands.emplace_back(std::move(command));
    return true;
}

bool tw::gpu::recordSetIndexBuffer(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, WGPUBuffer buffer,
                                   WGPUIndexFormat format, uint64_t offset, uint64_t size) {
    // The "whole size" is turned into a byte count now: offset 40 in a buffer of 100 gives 60. An
    // offset past the end gives 0 here instead of a wrapped subtraction, and the range test below
    // then refuses it.
    uint64_t length = buffer && size == WGPU_WHOLE_SIZE ? (offset <= buffer->size ? buffer->size - offset : 0) : size;
    if (!buffer || !(buffer->usage & WGPUBufferUsage_Index) || !rangeInside(offset, length, buffer->size) ||
        (format != WGPUIndexFormat_Uint16 && format != WGPUIndexFormat_Uint32) ||
        offset % (format == WGPUIndexFormat_Uint32 ? 4 : 2)) {
        device->error("setIndexBuffer: bad buffer, format or range");
        return false;
    }
    // Stores the resolved length, so whoever runs the command does not meet the "whole size"
    // marker.
    commands.emplace_back(CmdSetIndexBuffer{Ref<WGPUBufferImpl>(buffer), format, offset, length});
    return true;
}

// Null is the one thing refused here. A pipeline whose creation reported an error is an object
// like any other and carries its own `runnable` flag.
bool tw::gpu::recordSetPipeline(WGPUDeviceImpl* device, std::vector<PassCommand>& commands,
                                WGPURenderPipeline pipeline) {
    if (!pipeline) {
        device->error("setPipeline: no pipeline");
        return false;
    }
    commands.emplace_back(CmdSetPipeline{Ref<WGPURenderPipelineImpl>(pipeline)});
    return true;
}

// A null buffer is accepted and empties the slot, which is why usage, range and alignment are
// tested only when there is one.
bool tw::gpu::recordSetVertexBuffer(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, uint32_t slot,
                                    WGPUBuffer buffer, uint64_t offset, uint64_t size) {
    uint64_t length = buffer && size == WGPU_WHOLE_SIZE ? (offset <= buffer->size ? buffer->size - offset : 0) : size;
    if (slot >= 8 || (buffer && (!(buffer->usage & WGPUBufferUsage_Vertex) ||
                                 !rangeInside(offset, length, buffer->size) || offset % 4))) {
        device->error("setVertexBuffer: bad slot %u, buffer usage or range", slot);
        return false;
    }
    commands.emplace_back(CmdSetVertexBuffer{slot, Ref<WGPUBufferImpl>(buffer), offset, length});
    return true;
}

// Checks where the draw arguments lie and stores the place. The argument values themselves are not
// read here, because the buffer may still be written by work queued earlier.
bool tw::gpu::recordDrawIndirect(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, bool indexed,
                                 WGPUBuffer buffer, uint64_t offset) {
    const char* what = indexed ? "drawIndexedIndirect" : "drawIndirect";
    // Five 32-bit values for an indexed draw, four for a plain one.
    const uint64_t bytes = indexed ? 20 : 16;
    if (!buffer || buffer->destroyed || !(buffer->usage & WGPUBufferUsage_Indirect)) {
        device->error("%s: the buffer is %s", what,
                      !buffer ? "missing" : buffer->destroyed ? "destroyed" : "without the indirect usage");
        return false;
    }
    // At offset 84 of a 100-byte buffer a plain draw just fits, since 84 + 16 = 100, and an
    // indexed one with its 20 bytes does not.
    if (offset % 4 != 0 || !rangeInside(offset, bytes, buffer->size)) {
        device->error("%s: offset %llu is not a multiple of 4 or its %llu bytes run past buffer \"%s\" (%llu bytes)",
                      what, static_cast<unsigned long long>(offset), static_cast<unsigned long long>(bytes),
                      buffer->label.c_str(), static_cast<unsigned long long>(buffer->size));
        return false;
    }
    commands.emplace_back(CmdDrawIndirect{indexed, Ref<WGPUBufferImpl>(buffer), offset});
    return true;
}

extern "C" {

// ---- Extensions -----------------------------------------------------------------------------

static void registryRegisterNativeProgram(const char* source, const TwgpuNativeProgram* program) {
    if (!source || !program) return;
    RegisteredProgram r;
    r.program = *program;
    // The traits are copied by value and the pointer to the registrant's copy is cleared below, so
    // nothing in the registry refers to memory it does not own.
    if (program->sprite) {
        r.sprite = *program->sprite;
        r.hasSprite = true;
    }
    r.program.sprite = nullptr;
    // A program that claims more varyings than the fixed maximum is held to it.
    if (r.program.varyingCount > TWGPU_MAX_VARYINGS) r.program.varyingCount = TWGPU_MAX_VARYINGS;
    // The entry is complete before the lock is taken, so the lock covers just the map. Modules
    // made earlier hold their own copy and keep the program they found.
    std::lock_guard<std::mutex> hold(registryLock());
    registry()[source] = r;
}

void twgpuRegisterNativeProgram(const char* source, const TwgpuNativeProgram* program) {
    guarded(nullptr, "registerNativeProgram", [&] { registryRegisterNativeProgram(source, program); });
}

// Modules and pipelines that already found the program keep their copies, so the functions it
// points to must stay loaded as long as those exist.
static void registryUnregisterNativeProgram(const char* source) {
    if (!source) return;
    std::lock_guard<std::mutex> hold(registryLock());
    registry().erase(source);
}

void twgpuUnregisterNativeProgram(const char* source) {
    guarded(nullptr, "unregisterNativeProgram", [&] { registryUnregisterNativeProgram(source); });
}

// Describes features by number whether or not the device offers them: timestamp-query has a text
// here but is not in kFeatures. Each output pointer may be null, and the texts are static, so the
// caller does not free them.
WGPUBool twgpuGetFeatureInfo(WGPUFeatureName feature, const char** name, const char** description, const char** link) {
    struct Info {
        WGPUFeatureName feature;
        const char* name;
        const char* description;
    };
    static const Info table[] = {
        {WGPUFeatureName_Float32Filterable, "float32-filterable",
         "Textures of 32-bit float formats can be sampled with linear filtering."},
        {WGPUFeatureName_BGRA8UnormStorage, "bgra8unorm-storage",
         "Textures of format BGRA8Unorm accept the storage-binding usage."},
        {WGPUFeatureName_TimestampQuery, "timestamp-query", "Query sets can record GPU timestamps."},
    };
    for (const Info& i : table) {
        if (i.feature != feature) continue;
        if (name) *name = i.name;
        if (description) *description = i.description;
        if (link) *link = "https://www.w3.org/TR/webgpu/#feature-index";
        return 1;
    }
    return 0;
}

// Zero goes back to the environment or the number of cores.
void twgpuSetThreadCount(uint32_t count) { gThreadSetting.store(count, std::memory_order_relaxed); }

uint32_t twgpuGetThreadCount(void) { return threadCount(); }

// The hook is called by each present with the frame's pixels; `user` is passed back unchanged. A
// null hook turns it off.
void twgpuSurfaceSetPresentHook(WGPUSurface surface, TwgpuPresentHook hook, void* user) {
    if (!surface) return;
    surface->hook = hook;
    surface->hookUser = user;
}

void twgpuSurfaceSetFrameMemory(WGPUSurface surface, const TwgpuFrameMemory* memory) {
    if (!surface) return;
    // Memory that could be taken but not given back is of no use, so both functions are required;
    // otherwise the setting is cleared and frames live in the device's own memory. The `ready`
    // function may be missing.
    surface->memory = memory && memory->allocate && memory->release ? *memory : TwgpuFrameMemory{};
}

// Hands out a pointer into the presented buffer, not a copy. The next present may move that buffer
// among the spares and draw into it, so the caller reads the pixels before then.
WGPUBool twgpuSwapChainGetLastFrame(WGPUSwapChain swapChain, const uint8_t** pixels, uint32_t* width,
                                    uint32_t* height) {
    if (!swapChain) return 0;
    // Waits for queued work first, so the state read below is settled.
    fence(swapChain->device.get());
    // Before the first present there is no frame, and the output values are left untouched.
    if (!swapChain->presented) return 0;
    if (pixels) *pixels = swapChain->texture->shown.data();
    if (width) *width = swapChain->width;
    if (height) *height = swapChain->height;
    return 1;
}

// ---- Instance and adapter -------------------------------------------------------------------

WGPUInstance wgpuCreateInstance(WGPUInstanceDescriptor const*) {
    return guarded(nullptr, "createInstance", [] { return new WGPUInstanceImpl(); });
}

static void instanceRequestAdapter(WGPUInstance instance, WGPURequestAdapterOptions const* options,
                                   WGPURequestAdapterCallback callback, void* userdata) {
    // Without a callback nobody could receive the adapter, so none is made.
    if (!callback) return;
    // The count the new object starts with passes to the callback's receiver, who releases it. The
    // callback runs before the request returns.
    auto* adapter = new WGPUAdapterImpl();
    adapter->instance = Ref<WGPUInstanceImpl>(instance);
    // Has no influence on the choice of adapter; it is kept to be reported back in the chained
    // power preference structure.
    adapter->powerPreference = options ? options->powerPreference : WGPUPowerPreference_Undefined;
    // The one software adapter serves every backend and power request.
    callback(WGPURequestAdapterStatus_Success, adapter, nullptr, userdata);
}

void wgpuInstanceRequestAdapter(WGPUInstance instance, WGPURequestAdapterOptions const* options,
                                WGPURequestAdapterCallback callback, void* userdata) {
    guarded(nullptr, "instanceRequestAdapter", [&] { instanceRequestAdapter(instance, options, callback, userdata); });
}

// A surface is just a label until a present hook or frame memory is set on it. It does not refer
// to the instance.
static WGPUSurface instanceCreateSurface(WGPUInstance, WGPUSurfaceDescriptor const* descriptor) {
    auto* surface = new WGPUSurfaceImpl();
    if (descriptor && descriptor->label) surface->label = descriptor->label;
    return surface;
}

WGPUSurface wgpuInstanceCreateSurface(WGPUInstance, WGPUSurfaceDescriptor const* descriptor) {
    return guarded(nullptr, "instanceCreateSurface", [&] { return instanceCreateSurface(nullptr, descriptor); });
}

WGPUBool wgpuInstanceHasWGSLLanguageFeature(WGPUInstance, WGPUWGSLFeatureName) { return 0; }

void wgpuInstanceProcessEvents(WGPUInstance instance) {
    guarded(nullptr, "instanceProcessEvents", [&] { processFutures(nullptr, instance, false); });
}

void wgpuAdapterGetProperties(WGPUAdapter adapter, WGPUAdapterProperties* properties) {
    if (!adapter || !properties) return;
    // The caller's chain is saved across the reset, since it describes structures that this call
    // is asked to fill.
    WGPUChainedStructOut* chain = properties->nextInChain;
    *properties = WGPUAdapterProperties{};
    properties->nextInChain = chain;
    // Each of the four texts is a separate heap copy that wgpuAdapterPropertiesFreeMembers must
    // give back.
    properties->vendorName = copyText(kVendor);
    properties->architecture = copyText(kArchitecture);
    properties->name = copyText(kDeviceName);
    properties->driverDescription = copyText(kDescription);
    properties->adapterType = WGPUAdapterType_CPU;
    // No graphics API stands behind this adapter, so it names the null backend together with the
    // CPU adapter type.
    properties->backendType = WGPUBackendType_Null;
    // Walks the whole chain and fills the one kind of structure it knows; others are left alone.
    for (WGPUChainedStructOut* c = chain; c; c = c->next) {
        if (c->sType == WGPUSType_AdapterPropertiesPowerPreference)
            reinterpret_cast<WGPUAdapterPropertiesPowerPreference*>(c)->powerPreference = adapter->powerPreference;
    }
}

// The argument is a copy of the structure, so the caller's own pointers are not reset and must not
// be used again.
void wgpuAdapterPropertiesFreeMembers(WGPUAdapterProperties value) {
    std::free(const_cast<char*>(value.vendorName));
    std::free(const_cast<char*>(value.architecture));
    std::free(const_cast<char*>(value.name));
    std::free(const_cast<char*>(value.driverDescription));
}

WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info) {
    if (!adapter || !info) return WGPUStatus_Error;
    // As in wgpuAdapterGetProperties, the chain pointer survives the reset of the other members.
    WGPUChainedStructOut* chain = info->nextInChain;
    *info = WGPUAdapterInfo{};
    info->nextInChain = chain;
    info->vendor = copyText(kVendor);
    info->architecture = copyText(kArchitecture);
    info->device = copyText(kDeviceName);
    info->description = copyText(kDescription);
    info->backendType = WGPUBackendType_Null;
    info->adapterType = WGPUAdapterType_CPU;
    return WGPUStatus_Success;
}

void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo value) {
    std::free(const_cast<char*>(value.vendor));
    std::free(const_cast<char*>(value.architecture));
    std::free(const_cast<char*>(value.device));
    std::free(const_cast<char*>(value.description));
}

// Callers ask twice: with null to learn the count, then with an array that has room for that many.
size_t wgpuAdapterEnumerateFeatures(WGPUAdapter, WGPUFeatureName* features) {
    size_t n = sizeof kFeatures / sizeof kFeatures[0];
    if (features) std::copy(kFeatures, kFeatures + n, features);
    return n;
}

WGPUBool wgpuAdapterHasFeature(WGPUAdapter, WGPUFeatureName feature) {
    return std::find(std::begin(kFeatures), std::end(kFeatures), feature) != std::end(kFeatures);
}

WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPUSupportedLimits* limits) {
    if (!adapter || !limits) return WGPUStatus_Error;
    limits->limits = deviceLimits();
    return WGPUStatus_Success;
}

// Why the adapter cannot give a device for `descriptor`, or null when it can.
static const char* deviceRequestProblem(WGPUDeviceDescriptor const* descriptor) {
    // No descriptor asks for nothing beyond the defaults, and that can be granted.
    if (!descriptor) return nullptr;
    if (descriptor->requiredFeatureCount && !descriptor->requiredFeatures) return "the required features are missing";
    for (size_t i = 0; i < descriptor->requiredFeatureCount; ++i)
        if (!wgpuAdapterHasFeature(nullptr, descriptor->requiredFeatures[i]))
            return "a required feature is not offered";
    if (!descriptor->requiredLimits) return nullptr;
    const WGPULimits& want = descriptor->requiredLimits->limits;
    const WGPULimits have = deviceLimits();
    // Maximums may be asked up to the adapter's; alignments down to the adapter's, in powers of two.
    auto above = [](uint64_t wanted, uint64_t supported, bool wide) {
        // The "not asked for" marker differs by field width, so each limit is compared with the
        // marker of its own size. Using the 32-bit marker for a 64-bit limit would take an unset
        // limit for a huge request.
        uint64_t undefined = wide ? WGPU_LIMIT_U64_UNDEFINED : WGPU_LIMIT_U32_UNDEFINED;
        return wanted != undefined && wanted > supported;
    };
    auto alignmentBad = [](uint32_t wanted, uint32_t supported) {
        if (wanted == WGPU_LIMIT_U32_UNDEFINED || wanted == 0) return false;  // not asked for
        // The adapter needs 256: a wish for 128 is below that and refused, 512 is accepted, and
        // 384 fails because it is not a power of two. A power of two shares no bit with the number
        // one below it.
        return wanted < supported || (wanted & (wanted - 1)) != 0;
    };
// Returns from the enclosing function at the first limit that is too high. Writing the field once
// gives both the comparison and its name in the message, and the size of the field selects the
// marker for "undefined".
#define TW_MAX_LIMIT(field)                                    \
    if (above(want.field, have.field, sizeof want.field == 8)) \
        return "requiredLimits." #field " is above the adapter's";
    TW_MAX_LIMIT(maxTextureDimension1D)
    TW_MAX_LIMIT(maxTextureDimension2D)
    TW_MAX_LIMIT(maxTextureDimension3D)
    TW_MAX_LIMIT(maxTextureArrayLayers)
    TW_MAX_LIMIT(maxBindGroups)
    TW_MAX_LIMIT(maxBindGroupsPlusVertexBuffers)
    TW_MAX_LIMIT(maxBindingsPerBindGroup)
    TW_MAX_LIMIT(maxDynamicUniformBuffersPerPipelineLayout)
    TW_MAX_LIMIT(maxDynamicStorageBuffersPerPipelineLayout)
    TW_MAX_LIMIT(maxSampledTexturesPerShaderStage)
    TW_MAX_LIMIT(maxSamplersPerShaderStage)
    TW_MAX_LIMIT(maxStorageBuffersPerShaderStage)
    TW_MAX_LIMIT(maxStorageTexturesPerShaderStage)
    TW_MAX_LIMIT(maxUniformBuffersPerShaderStage)
    TW_MAX_LIMIT(maxUniformBufferBindingSize)
    TW_MAX_LIMIT(maxStorageBufferBindingSize)
    TW_MAX_LIMIT(maxVertexBuffers)
    TW_MAX_LIMIT(maxBufferSize)
    TW_MAX_LIMIT(maxVertexAttributes)
    TW_MAX_LIMIT(maxVertexBufferArrayStride)
    TW_MAX_LIMIT(maxInterStageShaderComponents)
    TW_MAX_LIMIT(maxInterStageShaderVariables)
    TW_MAX_LIMIT(maxColorAttachments)
    TW_MAX_LIMIT(maxColorAttachmentBytesPerSample)
    TW_MAX_LIMIT(maxComputeWorkgroupStorageSize)
    TW_MAX_LIMIT(maxComputeInvocationsPerWorkgroup)
    TW_MAX_LIMIT(maxComputeWorkgroupSizeX)
    TW_MAX_LIMIT(maxComputeWorkgroupSizeY)
    TW_MAX_LIMIT(maxComputeWorkgroupSizeZ)
    TW_MAX_LIMIT(maxComputeWorkgroupsPerDimension)
#undef TW_MAX_LIMIT
    if (alignmentBad(want.minUniformBufferOffsetAlignment, have.minUniformBufferOffsetAlignment))
        return "requiredLimits.minUniformBufferOffsetAlignment is below the adapter's or not a power of two";
    if (alignmentBad(want.minStorageBufferOffsetAlignment, have.minStorageBufferOffsetAlignment))
        return "requiredLimits.minStorageBufferOffsetAlignment is below the adapter's or not a power of two";
    return nullptr;
}

// Returns null without a message when the request cannot be met; adapterRequestDevice works out
// the reason again for its callback.
static WGPUDevice adapterCreateDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor) {
    if (!adapter || deviceRequestProblem(descriptor)) return nullptr;
    auto* device = new WGPUDeviceImpl();
    device->adapter = Ref<WGPUAdapterImpl>(adapter);
    // The queue is a member of the device and points back without a count. A counted reference
    // here would be a cycle that keeps the device alive for ever.
    device->queue.device = device;
    if (descriptor) {
        if (descriptor->label) device->label = descriptor->label;
        // Only features that passed deviceRequestProblem arrive here. storageFormat later reads
        // this list, so a feature that was not requested stays off even though the adapter offers
        // it.
        device->features.assign(descriptor->requiredFeatures,
                                descriptor->requiredFeatures + descriptor->requiredFeatureCount);
        device->lostCallback = descriptor->deviceLostCallback;
        device->lostUserdata = descriptor->deviceLostUserdata;
    }
    return device;
}

WGPUDevice wgpuAdapterCreateDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor) {
    return guarded(nullptr, "adapterCreateDevice", [&] { return adapterCreateDevice(adapter, descriptor); });
}

static void adapterRequestDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor,
                                 WGPURequestDeviceCallback callback, void* userdata) {
    // Goes through the public function, so the device is made the same way for the immediate and
    // the callback form.
    WGPUDevice device = wgpuAdapterCreateDevice(adapter, descriptor);
    if (!callback) {
        // Without a callback nobody could own the new device, so it is given up at once.
        release(device);
        return;
    }
    if (device) {
        callback(WGPURequestDeviceStatus_Success, device, nullptr, userdata);
    } else {
        // The missing adapter is named first. The last text is for a request that was in order but
        // still produced no device.
        const char* problem = adapter ? deviceRequestProblem(descriptor) : "no adapter";
        callback(WGPURequestDeviceStatus_Error, nullptr, problem ? problem : "the device could not be made", userdata);
    }
}

void wgpuAdapterRequestDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor,
                              WGPURequestDeviceCallback callback, void* userdata) {
    guarded(nullptr, "adapterRequestDevice", [&] { adapterRequestDevice(adapter, descriptor, callback, userdata); });
}

// ---- Device ---------------------------------------------------------------------------------

void wgpuDeviceDestroy(WGPUDevice device) {
    // A second call does nothing, so the lost callback is not run twice for one destroy.
    if (!device || device->lost) return;
    // Queued work finishes and its errors are delivered before the caller hears that the device is
    // gone.
    fence(device);
    // Set before the callback runs: a callback that destroys the device again returns at the line
    // above.
    device->lost = true;
    if (device->lostCallback)
        device->lostCallback(WGPUDeviceLostReason_Destroyed, "the device was destroyed", device->lostUserdata);
}

size_t wgpuDeviceEnumerateFeatures(WGPUDevice device, WGPUFeatureName* features) {
    if (!device) return 0;
    if (features) std::copy(device->features.begin(), device->features.end(), features);
    return device->features.size();
}

WGPUBool wgpuDeviceHasFeature(WGPUDevice device, WGPUFeatureName feature) {
    return device && std::find(device->features.begin(), device->features.end(), feature) != device->features.end();
}

WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPUSupportedLimits* limits) {
    if (!device || !limits) return WGPUStatus_Error;
    // The adapter's full limits, even when the device was requested with lower ones.
    limits->limits = deviceLimits();
    return WGPUStatus_Success;
}

WGPUQueue wgpuDeviceGetQueue(WGPUDevice device) {
    if (!device) return nullptr;
    // The queue has no count of its own, so the caller's reference is taken on the device and
    // wgpuQueueRelease gives it back.
    addRef(device);
    return &device->queue;
}

void wgpuDeviceSetUncapturedErrorCallback(WGPUDevice device, WGPUErrorCallback callback, void* userdata) {
    if (!device) return;
    // The callback is looked up when a message is delivered, so errors found by queued work before
    // this call go to the new one.
    device->errorCallback = callback;
    device->errorUserdata = userdata;
}

void wgpuDeviceSetDeviceLostCallback(WGPUDevice device, WGPUDeviceLostCallback callback, void* userdata) {
    if (!device) return;
    device->lostCallback = callback;
    device->lostUserdata = userdata;
}

static void deviceTick(WGPUDevice device) {
    if (!device) return;
    // A map waits for the last queued work on its buffer, a work-done callback for all of it.
    bool everything;
    // The newest job that a buffer with a pending map takes part in. Zero means that no map has
    // anything to wait for.
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> hold(device->pendingLock);
        // A work-done callback is answered for all work submitted so far, so one of them is enough
        // to wait for the whole queue.
        everything = !device->pendingWorkDone.empty();
        for (const PendingMap& m : device->pendingMaps) ticket = std::max(ticket, m.buffer->queueTicket);
    }
    // The queue runs at most one tick (a frame, for a game) behind the caller.
    const uint64_t previous = device->tickTicket;
    // Remembered for the next tick, which waits at least for this job. If the last ticket is 10
    // now and 14 at the next tick, that tick waits for 10 and leaves the four newer jobs running.
    device->tickTicket = queueThread().lastTicket();
    if (everything)
        fence(device);
    else {
        // One wait covers both needs: the maps that are to be answered now, and the bound on how
        // far the queue may lag.
        queueThread().waitFor(std::max(ticket, previous));
        deliverDeferredErrors(device);
    }
    // The lists are taken out under the lock and answered without it. A callback may start another
    // map or ask for work-done again; those land in the emptied lists and are answered by the next
    // tick.
    std::vector<PendingMap> maps;
    std::vector<PendingWorkDone> done;
    {
        std::lock_guard<std::mutex> hold(device->pendingLock);
        maps.swap(device->pendingMaps);
        done.swap(device->pendingWorkDone);
    }
    for (PendingMap& m : maps) {
        // The tests go from the request to the buffer: a refused request, then a destroyed buffer,
        // then one that was unmapped in the meantime.
        WGPUBufferMapAsyncStatus status = WGPUBufferMapAsyncStatus_Success;
        // A plain pointer that carries a count taken in bufferMapAsync, which is given back at the
        // end of this round.
        WGPUBufferImpl* b = m.buffer;
        // A refused request did not change the buffer, which may be validly mapped by an earlier
        // call, so its state must not be consulted.
        if (m.failed)
            status = WGPUBufferMapAsyncStatus_ValidationError;
        else if (b->destroyed)
            status = WGPUBufferMapAsyncStatus_DestroyedBeforeCallback;
        else if (b->mapState != WGPUBufferMapState_Pending || b->mapGeneration != m.generation)
            status = WGPUBufferMapAsyncStatus_UnmappedBeforeCallback;
        // Done before the callback, which will usually ask for the mapped range at once. The
        // generation check matters here: a map with generation 5, unmapped (6) and mapped again
        // (7) must not be answered as success for the first request.
        if (status == WGPUBufferMapAsyncStatus_Success) b->mapState = WGPUBufferMapState_Mapped;
        try {  // callbacks are the caller's code: one that throws does not stop the others
            if (m.callback) m.callback(status, m.userdata);
        } catch (...) {
        }
        // After the callback, since the callback may drop the caller's last reference to the
        // buffer.
        release(b);
    }
    for (PendingWorkDone& d : done) {
        // As with the maps, each callback has its own guard so the remaining ones still run.
        try {
            if (d.callback) d.callback(WGPUQueueWorkDoneStatus_Success, d.userdata);
        } catch (...) {
        }
    }
    // Comes last, after the plain callbacks, when the wait above has already been done for this
    // tick.
    processFutures(device, nullptr, true);
}

void wgpuDeviceTick(WGPUDevice device) {
    guarded(device, "deviceTick", [&] { deviceTick(device); });
}

static WGPUBuffer deviceCreateBuffer(WGPUDevice device, WGPUBufferDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    // An object is returned even when the descriptor is refused. The caller then holds a buffer
    // that reports an error at each use instead of a null handle.
    auto* b = new WGPUBufferImpl();
    b->device = Ref<WGPUDeviceImpl>(device);
    if (descriptor->label) b->label = descriptor->label;
    b->size = descriptor->size;
    b->usage = descriptor->usage;
    bool ok = true;
    // Tested before the memory is asked for, which also keeps the rounding further down from
    // wrapping.
    if (descriptor->size > deviceLimits().maxBufferSize) {
        device->error("createBuffer: size %llu exceeds the limit", static_cast<unsigned long long>(descriptor->size));
        ok = false;
    } else if (descriptor->usage == 0) {
        device->error("createBuffer: no usage");
        ok = false;
    } else if ((descriptor->usage & WGPUBufferUsage_MapRead) &&
               (descriptor->usage & ~(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst))) {
        device->error("createBuffer: map-read combines only with copy-destination");
        ok = false;
    } else if ((descriptor->usage & WGPUBufferUsage_MapWrite) &&
               (descriptor->usage & ~(WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc))) {
        device->error("createBuffer: map-write combines only with copy-source");
        ok = false;
    } else if (descriptor->mappedAtCreation && descriptor->size % 4 != 0) {
        device->error("createBuffer: a buffer mapped at creation needs a size that is a multiple of 4");
        ok = false;
    }
    if (!ok) {
        // An invalid buffer: every later use reports and touches nothing.
        b->destroyed = true;
        // With a size of 0 a range with any bytes in it lies outside, so tests that look at the
        // size alone fail too.
        b->size = 0;
        return b;
    }
    // The storage is rounded up to a multiple of 4, so 5 bytes get 8, while `size` keeps the
    // number the caller gave and all range checks use that.
    if (!b->data.allocate(size_t((descriptor->size + 3) & ~uint64_t(3)))) {
        // Reported as out of memory and not as a validation error: the descriptor was in order.
        device->report(WGPUErrorType_OutOfMemory, "createBuffer: out of memory");
        b->destroyed = true;
        b->size = 0;
        return b;
    }
    if (descriptor->mappedAtCreation) {
        // Such a buffer is writable at once, with no tick and without the map-write usage. The
        // write mode lets mappedRange hand out a writable pointer until the buffer is unmapped.
        b->mapState = WGPUBufferMapState_Mapped;
        b->mapMode = WGPUMapMode_Write;
        b->mapOffset = 0;
        b->mapSize = b->size;
        b->mappedAtCreation = true;
    }
    return b;
}

WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, WGPUBufferDescriptor const* descriptor) {
    return guarded(device, "deviceCreateBuffer", [&] { return deviceCreateBuffer(device, descriptor); });
}

// The formats a storage texture may have; BGRA8Unorm where the device has bgra8unorm-storage.
static bool storageFormat(const WGPUDeviceImpl* device, WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_RGBA8Unorm:
        case WGPUTextureFormat_RGBA8Uint:
        case WGPUTextureFormat_RGBA8Sint:
        case WGPUTextureFormat_RGBA16Uint:
        case WGPUTextureFormat_RGBA16Sint:
        case WGPUTextureFormat_RGBA16Float:
        case WGPUTextureFormat_R32Uint:
        case WGPUTextureFormat_R32Sint:
        case WGPUTextureFormat_R32Float:
        case WGPUTextureFormat_RG32Uint:
        case WGPUTextureFormat_RG32Sint:
        case WGPUTextureFormat_RG32Float:
        case WGPUTextureFormat_RGBA32Uint:
        case WGPUTextureFormat_RGBA32Sint:
        case WGPUTextureFormat_RGBA32Float: return true;
        case WGPUTextureFormat_BGRA8Unorm:
            // Depends on what this device was created with, not on what the adapter could offer.
            return std::find(device->features.begin(), device->features.end(),
                             WGPUFeatureName_BGRA8UnormStorage) != device->features.end();
        default: return false;
    }
}

// `adopted`, when given and of the first level's size, becomes the colour of a one-level,
// one-layer texture in place of fresh zeros (the buffer is left empty then).
static WGPUTexture createTexture(WGPUDevice device, WGPUTextureDescriptor const* descriptor,
                                 PixelBuffer* adopted = nullptr) {
    if (!device || !descriptor) return nullptr;
    auto* t = new WGPUTextureImpl();
    t->device = Ref<WGPUDeviceImpl>(device);
    if (descriptor->label) t->label = descriptor->label;
    t->format = descriptor->format;
    t->usage = descriptor->usage;
    // Zero counts are taken as 1 here, as for layers and levels below, so a descriptor filled with
    // zeros still describes a plain texture.
    t->sampleCount = descriptor->sampleCount ? descriptor->sampleCount : 1;
    t->info = formatInfo(descriptor->format);
    const char* problem = nullptr;
    const WGPULimits limits = deviceLimits();
    const uint32_t layers = descriptor->size.depthOrArrayLayers ? descriptor->size.depthOrArrayLayers : 1;
    const uint32_t levels = descriptor->mipLevelCount ? descriptor->mipLevelCount : 1;
    const bool threeD = descriptor->dimension == WGPUTextureDimension_3D;
    const uint32_t maxSize = threeD ? limits.maxTextureDimension3D : limits.maxTextureDimension2D;
    // The depth of a 3D texture shrinks with each level and so counts for the length of the mip
    // chain; array layers do not shrink and are left out.
    const uint32_t largest = std::max({descriptor->size.width, descriptor->size.height, threeD ? layers : 1u});
    // The number of halvings down to one texel, counting the start: 256 has 23 leading zero bits,
    // giving 32 - 23 = 9 levels, and 300 gives 9 as well. The maximum with 1 avoids a zero, for
    // which the builtin is undefined.
    const uint32_t fullChain = 32 - uint32_t(__builtin_clz(std::max(largest, 1u)));  // floor(log2) + 1
    // One chain, so the first problem found is the one reported. Everything is checked before any
    // memory is asked for.
    if (!formatSupported(descriptor->format))
        problem = "the format is not supported";
    else if (descriptor->dimension != WGPUTextureDimension_2D && !threeD &&
             descriptor->dimension != WGPUTextureDimension_Undefined)
        problem = "only 2D and 3D textures are supported";
    else if (descriptor->size.width == 0 || descriptor->size.height == 0 || descriptor->size.width > maxSize ||
             descriptor->size.height > maxSize || (threeD && layers > maxSize))
        problem = threeD ? "the size is outside 1..2048" : "the size is outside 1..8192";
    else if (!threeD && layers > limits.maxTextureArrayLayers)
        problem = "more than 256 array layers";
    else if (levels > fullChain)
        problem = "more mip levels than the size has";
    else if ((t->info.depth || t->info.stencil) && (levels > 1 || layers > 1 || threeD))
        problem = "depth and stencil textures have one level and one layer";
    else if (threeD && (descriptor->usage & WGPUTextureUsage_RenderAttachment))
        problem = "3D textures cannot be render attachments";
    else if ((descriptor->usage & WGPUTextureUsage_StorageBinding) && !storageFormat(device, descriptor->format))
        problem = "the format cannot be a storage texture";
    else if (descriptor->usage == 0)
        problem = "no usage";
    if (problem) {
        device->error("createTexture \"%s\": %s", t->label.c_str(), problem);
        // The object is handed back but counts as destroyed, so bindings and copies report it and
        // nobody reads its missing texels.
        t->destroyed = true;
        return t;
    }
    // Multisampled textures are kept at one sample per pixel: the device renders without coverage samples.
    t->width = descriptor->size.width;
    t->height = descriptor->size.height;
    t->dimension = threeD ? WGPUTextureDimension_3D : WGPUTextureDimension_2D;
    t->mipLevelCount = levels;
    t->layers = layers;
    // Multiplied as size_t, because a product of 32-bit numbers would wrap once multiplied further
    // by the bytes per texel of a large image.
    size_t pixels = size_t(t->width) * t->height;
    try {
        // New textures read as zero, so the arrays are filled here and not left as they come.
        if (t->info.depth) t->depth.assign(pixels, 0.0f);
        if (t->info.stencil) t->stencil.assign(pixels, 0);
        if (!t->info.depth && !t->info.stencil) {
            // The lent memory is taken over without a copy when it is exactly the size of the
            // image and there is no other level or layer. Otherwise it stays in `adopted` for the
            // caller to deal with.
            if (adopted && levels == 1 && layers == 1 && adopted->size() == pixels * t->info.bytes)
                t->colour.swap(*adopted);
            else
                t->colour.assign(pixels * t->info.bytes, 0);
            if (levels > 1 || layers > 1) {
                // One slot for every pair of level and layer. The first level of layer 0 lives in
                // `colour`, so it is skipped in the loops below.
                t->subresources.resize(size_t(levels) * layers);
                // The number of layers is asked for each level, since the slices of a 3D texture
                // become fewer towards the small levels.
                for (uint32_t level = 0; level < levels; ++level)
                    for (uint32_t layer = 0; layer < t->levelLayers(level); ++layer)
                        if (level || layer)
                            t->texels(level, layer).assign(
                                size_t(t->levelWidth(level)) * t->levelHeight(level) * t->info.bytes, 0);
            }
        }
    } catch (const std::bad_alloc&) {
        // An invalid texture, as for a buffer the device could not allocate.
        std::vector<float>().swap(t->depth);
        // Swapping with an empty vector frees the memory, which clear() would keep. Giving it back
        // at once matters when memory has just run out.
        std::vector<uint8_t>().swap(t->stencil);
        t->colour.reset();
        std::vector<PixelBuffer>().swap(t->subresources);
        // A size of zero makes later region checks fail for any texel.
        t->width = t->height = 0;
        t->destroyed = true;
        device->report(WGPUErrorType_OutOfMemory, "createTexture \"%s\": out of memory", t->label.c_str());
    }
    return t;
}

WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, WGPUTextureDescriptor const* descriptor) {
    return guarded(device, "createTexture", [&] { return createTexture(device, descriptor); });
}

// Creates a texture that uses the caller's pixels in place when it can. With no pixels or no
// release function nothing is lent, and the texture starts as zeros.
WGPUTexture twgpuDeviceCreateTextureWithPixels(WGPUDevice device, WGPUTextureDescriptor const* descriptor,
                                               uint8_t* pixels, size_t size, void (*release)(void* token),
                                               void* token) {
    PixelBuffer adopted;
    // From here on the buffer object owns the loan: `release` gets the token when the last holder
    // lets go, whether that is the texture or `adopted` at the end of this function.
    if (pixels && release) adopted.lend(pixels, size, release, token);
    WGPUTexture texture = guarded(device, "createTexture", [&] { return createTexture(device, descriptor, &adopted); });
    // Bytes the texture could not take are copied into its first level as far as they reach; the
    // texture is new, so no queued work can see it yet. They go back when `adopted` goes.
    if (!adopted.empty() && texture && !texture->destroyed && !texture->colour.empty())
        std::memcpy(texture->colour.data(), pixels, std::min(size, texture->colour.size()));
    return texture;
}

static WGPUSampler deviceCreateSampler(WGPUDevice device, WGPUSamplerDescriptor const* descriptor) {
    if (!device) return nullptr;
    auto* s = new WGPUSamplerImpl();
    if (descriptor) {
        if (descriptor->label) s->label = descriptor->label;
        auto mode = [](WGPUAddressMode m) { return m == WGPUAddressMode_Undefined ? WGPUAddressMode_ClampToEdge : m; };
        // Anything that is not linear, including undefined, becomes nearest, so code that samples
        // has two cases to handle.
        auto filter = [](WGPUFilterMode f) { return f == WGPUFilterMode_Linear ? f : WGPUFilterMode_Nearest; };
        s->addressU = mode(descriptor->addressModeU);
        s->addressV = mode(descriptor->addressModeV);
        s->addressW = mode(descriptor->addressModeW);
        s->magFilter = filter(descriptor->magFilter);
        s->minFilter = filter(descriptor->minFilter);
        s->mipmapFilter = descriptor->mipmapFilter == WGPUMipmapFilterMode_Linear ? WGPUMipmapFilterMode_Linear
                                                                                 : WGPUMipmapFilterMode_Nearest;
        s->lodMinClamp = descriptor->lodMinClamp;
        s->lodMaxClamp = descriptor->lodMaxClamp;
        // Undefined means an ordinary sampler. Setting any compare function makes it a comparison
        // sampler.
        if (descriptor->compare != WGPUCompareFunction_Undefined) {
            if (!compareKnown(descriptor->compare)) {
                device->error("createSampler \"%s\": unknown compare function %d", s->label.c_str(),
                              int(descriptor->compare));
                // The sampler object is still returned; createBindGroup refuses it because of this
                // flag.
                s->valid = false;
            }
            s->compare = descriptor->compare;
        }
        // Looks at the caller's values and not the ones resolved above, although an undefined
        // filter would come out as nearest and fail either way.
        if (descriptor->maxAnisotropy > 1 &&
            (descriptor->magFilter != WGPUFilterMode_Linear || descriptor->minFilter != WGPUFilterMode_Linear ||
             descriptor->mipmapFilter != WGPUMipmapFilterMode_Linear)) {
            device->error("createSampler \"%s\": maxAnisotropy %u needs linear filters throughout", s->label.c_str(),
                          unsigned(descriptor->maxAnisotropy));
            s->valid = false;
        }
        // The level-of-detail clamps bound a range that starts at 0 (NaN is refused too).
        if (!(descriptor->lodMinClamp >= 0.0f) || !(descriptor->lodMaxClamp >= descriptor->lodMinClamp)) {
            device->error("createSampler \"%s\": lodMinClamp %g and lodMaxClamp %g are not 0 <= min <= max",
                          s->label.c_str(), double(descriptor->lodMinClamp), double(descriptor->lodMaxClamp));
            s->valid = false;
        }
    }
    return s;
}

WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, WGPUSamplerDescriptor const* descriptor) {
    return guarded(device, "deviceCreateSampler", [&] { return deviceCreateSampler(device, descriptor); });
}

static WGPUShaderModule createShaderModule(WGPUDevice device, WGPUShaderModuleDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    auto* m = new WGPUShaderModuleImpl();
    if (descriptor->label) m->label = descriptor->label;
    // The source text comes in a chained structure. The whole chain is walked, so with two source
    // structures the later one decides.
    for (const WGPUChainedStruct* c = descriptor->nextInChain; c; c = c->next) {
        if (c->sType == WGPUSType_ShaderModuleWGSLDescriptor) {
            const auto* w = reinterpret_cast<const WGPUShaderModuleWGSLDescriptor*>(c);
            m->wgsl = true;
            m->code = w->code ? w->code : "";
        } else if (c->sType == WGPUSType_ShaderModuleSPIRVDescriptor) {
            const auto* s = reinterpret_cast<const WGPUShaderModuleSPIRVDescriptor*>(c);
            m->wgsl = false;
            // The SPIR-V size counts 32-bit words, hence the factor 4. The words are kept as raw
            // bytes.
            if (s->code) m->code.assign(reinterpret_cast<const char*>(s->code), size_t(s->codeSize) * 4);
        }
    }
    // A module without WGSL has neither a native program nor a checked one. Creating it succeeds;
    // a pipeline that uses it is told that it cannot run.
    if (!m->wgsl) return m;
    // Looked up once, now. Registering a program later does not change modules that exist already.
    m->native = findNativeProgram(m->code, &m->program, &m->sprite);
    // Runs even when a native program was found, because layout "auto" and the compilation
    // messages need the checked form.
    tw::wgsl::CheckResult checked = tw::wgsl::Check(m->code);
    m->diagnostics = std::move(checked.diagnostics);
    m->checked = std::shared_ptr<const tw::wgsl::Program>(std::move(checked.program));
    // A text registered as a native program runs natively whatever the checker says of it.
    if (!m->checked && !m->native && !m->diagnostics.empty()) {
        const tw::wgsl::Diagnostic& d = m->diagnostics.front();
        // The error callback gets the first diagnostic with its line and column; the full list is
        // available through wgpuShaderModuleGetCompilationInfo.
        device->error("createShaderModule \"%s\": %u:%u: %s", m->label.c_str(), d.line, d.column, d.message.c_str());
    }
    return m;
}

WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device, WGPUShaderModuleDescriptor const* descriptor) {
    return guarded(device, "createShaderModule", [&] { return createShaderModule(device, descriptor); });
}

void wgpuShaderModuleGetCompilationInfo(WGPUShaderModule shaderModule, WGPUCompilationInfoCallback callback,
                                        void* userdata) {
    if (!callback) return;
    if (!shaderModule) {
        callback(WGPUCompilationInfoRequestStatus_Error, nullptr, userdata);
        return;
    }
    std::vector<WGPUCompilationMessage> messages;
    for (const tw::wgsl::Diagnostic& d : shaderModule->diagnostics) {
        WGPUCompilationMessage m{};
        // The text belongs to the module, but the array of messages is local to this function. The
        // receiver has to copy what it wants to keep after the callback returns.
        m.message = d.message.c_str();
        // A plain cast: the checker's severities must be numbered like the API's message types.
        m.type = WGPUCompilationMessageType(int(d.severity));
        m.lineNum = d.line;
        m.linePos = d.column;
        m.offset = d.offset;
        m.length = d.length;
        messages.push_back(m);
    }
    WGPUCompilationInfo info{};
    info.messageCount = messages.size();
    // An empty vector may give a pointer that is not null, so the null for "no messages" is
    // written out.
    info.messages = messages.empty() ? nullptr : messages.data();
    callback(WGPUCompilationInfoRequestStatus_Success, &info, userdata);
}

static WGPUBindGroupLayout createBindGroupLayout(WGPUDevice device, WGPUBindGroupLayoutDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    auto* l = new WGPUBindGroupLayoutImpl();
    if (descriptor->label) l->label = descriptor->label;
    if (descriptor->entryCount && !descriptor->entries) {
        device->error("createBindGroupLayout \"%s\": the entries are missing", l->label.c_str());
        l->valid = false;
        return l;
    }
    for (size_t i = 0; i < descriptor->entryCount; ++i) {
        const WGPUBindGroupLayoutEntry& e = descriptor->entries[i];
        if (e.binding >= TWGPU_MAX_BINDINGS) {
            device->error("createBindGroupLayout \"%s\": binding %u is above the limit of %u", l->label.c_str(),
                          e.binding, TWGPU_MAX_BINDINGS - 1);
            l->valid = false;
            // Skips the entry but goes on with the others, so one call reports every bad binding.
            continue;
        }
        for (const auto& other : l->entries)
            if (other.binding == e.binding) {
                device->error("createBindGroupLayout \"%s\": binding %u appears twice", l->label.c_str(), e.binding);
                l->valid = false;
            }
        l->entries.push_back(e);
        // The entry is copied, but a chain belongs to the caller and need not exist after this
        // call.
        l->entries.back().nextInChain = nullptr;
    }
    // setBindGroup keeps one offset per dynamic buffer: a layout past the limits is refused here.
    uint32_t dynamicUniforms = 0, dynamicStorage = 0;
    // Counts the two kinds apart because each has its own limit. Whatever buffer type is not
    // uniform counts as storage.
    for (const WGPUBindGroupLayoutEntry& e : l->entries)
        if (e.buffer.hasDynamicOffset && e.buffer.type != WGPUBufferBindingType_Undefined)
            ++(e.buffer.type == WGPUBufferBindingType_Uniform ? dynamicUniforms : dynamicStorage);
    if (dynamicUniforms > kMaxDynamicOffsets || dynamicStorage > kMaxDynamicStorageOffsets) {
        device->error("createBindGroupLayout \"%s\": %u dynamic uniform and %u dynamic storage buffers exceed the "
                      "limits of %u and %u",
                      l->label.c_str(), dynamicUniforms, dynamicStorage, kMaxDynamicOffsets, kMaxDynamicStorageOffsets);
        l->valid = false;
    }
    return l;
}

WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(WGPUDevice device,
                                                    WGPUBindGroupLayoutDescriptor const* descriptor) {
    return guarded(device, "createBindGroupLayout", [&] { return createBindGroupLayout(device, descriptor); });
}

static WGPUPipelineLayout createPipelineLayout(WGPUDevice device, WGPUPipelineLayoutDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    auto* l = new WGPUPipelineLayoutImpl();
    if (descriptor->label) l->label = descriptor->label;
    if (descriptor->bindGroupLayoutCount > TWGPU_MAX_GROUPS) {
        device->error("createPipelineLayout \"%s\": more than %u bind groups", l->label.c_str(), TWGPU_MAX_GROUPS);
        l->valid = false;
        return l;
    }
    if (descriptor->bindGroupLayoutCount && !descriptor->bindGroupLayouts) {
        device->error("createPipelineLayout \"%s\": the bind group layouts are missing", l->label.c_str());
        l->valid = false;
        return l;
    }
    for (size_t i = 0; i < descriptor->bindGroupLayoutCount; ++i) {
        // Invalid and missing groups are both reported, and the loop continues so that each faulty
        // index gets its message.
        WGPUBindGroupLayoutImpl* group = descriptor->bindGroupLayouts[i];
        if (!group || !group->valid) {
            device->error("createPipelineLayout \"%s\": bind group layout %zu is %s", l->label.c_str(), i,
                          group ? "invalid" : "missing");
            l->valid = false;
        }
        // Pushed even when it was refused, so that a group's place in the vector stays equal to
        // its group number.
        l->groups.emplace_back(group);
    }
    // Each layout was within the limits by itself; here the sum over all groups is what counts, so
    // two layouts that are fine alone can be too many together.
    uint32_t dynamicUniforms = 0, dynamicStorage = 0;
    for (const auto& group : l->groups)
        if (group)
            for (const WGPUBindGroupLayoutEntry& e : group->entries)
                if (e.buffer.hasDynamicOffset)
                    ++(e.buffer.type == WGPUBufferBindingType_Uniform ? dynamicUniforms : dynamicStorage);
    const WGPULimits limits = deviceLimits();
    if (dynamicUniforms > limits.maxDynamicUniformBuffersPerPipelineLayout ||
        dynamicStorage > limits.maxDynamicStorageBuffersPerPipelineLayout) {
        device->error("createPipelineLayout \"%s\": %u dynamic uniform and %u dynamic storage buffers exceed the "
                      "limits of %u and %u",
                      l->label.c_str(), dynamicUniforms, dynamicStorage, limits.maxDynamicUniformBuffersPerPipelineLayout,
                      limits.maxDynamicStorageBuffersPerPipelineLayout);
        l->valid = false;
    }
    return l;
}

WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device, WGPUPipelineLayoutDescriptor const* descriptor) {
    return guarded(device, "createPipelineLayout", [&] { return createPipelineLayout(device, descriptor); });
}

static WGPUBindGroup createBindGroup(WGPUDevice device, WGPUBindGroupDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    auto* g = new WGPUBindGroupImpl();
    if (descriptor->label) g->label = descriptor->label;
    g->layout = Ref<WGPUBindGroupLayoutImpl>(descriptor->layout);
    // Points into the group's own label, which is not changed again during this function.
    const char* label = g->label.c_str();
    if (!descriptor->layout || !descriptor->layout->valid) {
        device->error("createBindGroup \"%s\": the layout is %s", label, descriptor->layout ? "invalid" : "missing");
        g->valid = false;
        return g;
    }
    if (descriptor->entryCount && !descriptor->entries) {
        device->error("createBindGroup \"%s\": the entries are missing", label);
        g->valid = false;
        return g;
    }
    const WGPULimits limits = deviceLimits();
    for (size_t i = 0; i < descriptor->entryCount; ++i) {
        const WGPUBindGroupEntry& e = descriptor->entries[i];
        // Reports and marks the group invalid, but does not leave the loop: each use is followed
        // by a `continue`, so a faulty entry is not stored and the rest are still checked.
        auto fail = [&](const char* problem) {
            device->error("createBindGroup \"%s\": binding %u %s", label, e.binding, problem);
            g->valid = false;
        };
        const WGPUBindGroupLayoutEntry* le = nullptr;
        for (const auto& candidate : descriptor->layout->entries)
            if (candidate.binding == e.binding) le = &candidate;
        if (!le) {
            fail("is not in the layout");
            continue;
        }
        bool twice = false;
        for (const auto& other : g->entries) twice |= other.binding == e.binding;
        if (twice) {
            fail("appears twice");
            continue;
        }
        WGPUBindGroupImpl::Entry entry;
        entry.binding = e.binding;
        // The kind of the layout entry decides which field of the caller's entry is read; the
        // other fields are ignored for a buffer, sampler or texture slot.
        if (le->buffer.type != WGPUBufferBindingType_Undefined) {
            if (!e.buffer || e.buffer->destroyed) {
                fail("needs a live buffer");
                continue;
            }
            // As elsewhere, "whole size" means the rest of the buffer, and an offset past the end
            // yields 0, which the next test refuses together with a size of 0.
            uint64_t size =
                e.size == WGPU_WHOLE_SIZE ? (e.offset <= e.buffer->size ? e.buffer->size - e.offset : 0) : e.size;
            if (!rangeInside(e.offset, size, e.buffer->size) || size == 0) {
                device->error(
                    "createBindGroup \"%s\": binding %u range (offset %llu, size %llu) is outside the "
                    "buffer of %llu bytes",
                    label, e.binding, static_cast<unsigned long long>(e.offset), static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(e.buffer->size));
                g->valid = false;
                continue;
            }
            if (size < le->buffer.minBindingSize) {
                fail("binds fewer bytes than the layout's minBindingSize");
                continue;
            }
            // Both other kinds, writable and read-only storage, need the storage usage.
            bool uniform = le->buffer.type == WGPUBufferBindingType_Uniform;
            if (uniform && !(e.buffer->usage & WGPUBufferUsage_Uniform)) {
                fail("has a buffer that lacks the uniform usage");
                continue;
            }
            if (!uniform && !(e.buffer->usage & WGPUBufferUsage_Storage)) {
                fail("has a buffer that lacks the storage usage");
                continue;
            }
            // The device treats storage as 32-bit words, so a range that ends inside a word is
            // refused. Uniform ranges have their own size limit below and no such rule.
            if (!uniform && (size % 4 != 0 || size > limits.maxStorageBufferBindingSize)) {
                fail("binds a storage range that is not a multiple of 4 bytes or is larger than "
                     "maxStorageBufferBindingSize");
                continue;
            }
            uint32_t alignment =
                uniform ? limits.minUniformBufferOffsetAlignment : limits.minStorageBufferOffsetAlignment;
            if (e.offset % alignment != 0) {
                fail(uniform ? "has an offset that is not a multiple of 256 (minUniformBufferOffsetAlignment)"
                             : "has an offset that is not a multiple of 256 (minStorageBufferOffsetAlignment)");
                continue;
            }
            if (uniform && size > limits.maxUniformBufferBindingSize) {
                fail("is larger than maxUniformBufferBindingSize");
                continue;
            }
            if (le->buffer.minBindingSize && size < le->buffer.minBindingSize) {
                fail("is smaller than its minimum binding size");
                continue;
            }
            // Stores the resolved size, against which bindGroupCommand later checks the dynamic
            // offsets.
            entry.buffer = Ref<WGPUBufferImpl>(e.buffer);
            entry.offset = e.offset;
            entry.size = size;
        } else if (le->sampler.type != WGPUSamplerBindingType_Undefined) {
            // The two cases get different words, so a caller can tell a forgotten sampler from one
            // whose creation was refused.
            if (!e.sampler || !e.sampler->valid) {
                fail(e.sampler ? "has an invalid sampler" : "needs a sampler");
                continue;
            }
            entry.sampler = Ref<WGPUSamplerImpl>(e.sampler);
        } else if (le->texture.sampleType != WGPUTextureSampleType_Undefined ||
                   le->storageTexture.access != WGPUStorageTextureAccess_Undefined) {
            if (!e.textureView) {
                fail("needs a texture view");
                continue;
            }
            if (le->storageTexture.access != WGPUStorageTextureAccess_Undefined) {
                // Written lane by lane: one level of a colour texture made for storage, in the layout's format.
                const WGPUTextureImpl* t = e.textureView->texture.get();
                if (!(t->usage & WGPUTextureUsage_StorageBinding)) {
                    fail("has a storage texture that lacks the storage-binding usage");
                    continue;
                }
                // A store names a position but no level, so the view has to settle which level is
                // meant.
                if (e.textureView->mipLevelCount != 1) {
                    fail("has a storage texture view of more than one mip level");
                    continue;
                }
                if (le->storageTexture.format != WGPUTextureFormat_Undefined &&
                    e.textureView->format != le->storageTexture.format) {
                    fail("has a storage texture of another format than the layout's");
                    continue;
                }
            }
            entry.view = Ref<WGPUTextureViewImpl>(e.textureView);
        } else {
            // A layout entry of no kind takes what it is given.
            entry.buffer = Ref<WGPUBufferImpl>(e.buffer);
            entry.sampler = Ref<WGPUSamplerImpl>(e.sampler);
            entry.view = Ref<WGPUTextureViewImpl>(e.textureView);
        }
        // The zero marks the entry as dynamic, against the negative value of the others. The real
        // number is given after all entries are known.
        if (le->buffer.hasDynamicOffset && le->buffer.type != WGPUBufferBindingType_Undefined)
            entry.dynamicIndex = 0;  // numbered below
        g->entries.push_back(std::move(entry));
    }
    // Dynamic offsets come in the order of their binding numbers.
    std::vector<WGPUBindGroupImpl::Entry*> dynamic;
    // Pointers into `entries` are taken only now that it has stopped growing, since push_back may
    // move its elements.
    for (auto& e : g->entries)
        if (e.dynamicIndex >= 0) dynamic.push_back(&e);
    std::sort(dynamic.begin(), dynamic.end(), [](const auto* a, const auto* b) { return a->binding < b->binding; });
    // When the dynamic bindings were given as 4, 0, 2 they get the indices 2, 0, 1, whatever their
    // order in the descriptor.
    for (size_t i = 0; i < dynamic.size(); ++i) dynamic[i]->dynamicIndex = int32_t(i);
    // setBindGroup must be given exactly this many offsets.
    g->dynamicCount = uint32_t(dynamic.size());
    return g;
}

WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device, WGPUBindGroupDescriptor const* descriptor) {
    return guarded(device, "createBindGroup", [&] { return createBindGroup(device, descriptor); });
}

// Checked WGSL stages give layout "auto" its bind group layouts; an explicit layout and the
// vertex-to-fragment interface are checked against them. Native programs keep priority: their text
// is only reflected, never refused. Returns false after reporting a mismatch.
static bool reflectStages(WGPUDevice device, WGPURenderPipelineImpl* p, WGPURenderPipelineDescriptor const* descriptor,
                          WGPUShaderModuleImpl* vs, WGPUShaderModuleImpl* fs, bool native) {
    using tw::wgsl::Stage;
    // Nothing can be reflected when a stage has no checked program. That is not a failure yet: a
    // native program may still run it, and createRenderPipeline reports the case where none does.
    if (!vs || !vs->checked || (fs && !fs->checked)) return true;
    std::string problem;
    std::vector<StageUse> stages;
    // On failure `problem` holds the reason, to which the module's label is added on the way out.
    const tw::wgsl::EntryPoint* ve = FindEntryPoint(*vs->checked, descriptor->vertex.entryPoint, Stage::Vertex, problem);
    if (ve) stages.push_back({ve, WGPUShaderStage_Vertex});
    else problem = "shader module \"" + vs->label + "\": " + problem;
    const tw::wgsl::EntryPoint* fe = nullptr;
    if (fs && problem.empty()) {
        fe = FindEntryPoint(*fs->checked, descriptor->fragment->entryPoint, Stage::Fragment, problem);
        if (fe) stages.push_back({fe, WGPUShaderStage_Fragment});
        else problem = "shader module \"" + fs->label + "\": " + problem;
    }
    // Each check runs only while no problem is known, so the first one found is reported and the
    // later checks may rely on the earlier ones having passed.
    if (problem.empty()) problem = CheckLimits(stages);
    if (problem.empty() && ve)
        problem = CheckConstants(*vs->checked, *ve, descriptor->vertex.constants, descriptor->vertex.constantCount);
    if (problem.empty() && fe)
        problem = CheckConstants(*fs->checked, *fe, descriptor->fragment->constants, descriptor->fragment->constantCount);
    if (problem.empty() && descriptor->layout) problem = CheckLayout(*descriptor->layout, stages);
    // Both entry points are needed to compare what one stage writes with what the other reads; a
    // pipeline without a fragment stage skips this.
    if (problem.empty() && ve && fe) problem = CheckInterStage(*ve, *fe);
    if (!problem.empty()) {
        // The mismatch is swallowed for a pair of native programs. `autoGroups` then stays empty,
        // and asking for one of its layouts gives an empty layout.
        if (native) return true;
        device->error("createRenderPipeline \"%s\": %s", p->label.c_str(), problem.c_str());
        return false;
    }
    // With layout "auto", the position in the reflected list becomes the group number used by
    // wgpuRenderPipelineGetBindGroupLayout. `adopt` takes over the count the new object was born
    // with, without adding one.
    if (!descriptor->layout)
        for (auto& entries : ReflectGroups(stages)) {
            auto* group = new WGPUBindGroupLayoutImpl();
            group->entries = std::move(entries);
            p->autoGroups.push_back(Ref<WGPUBindGroupLayoutImpl>::adopt(group));
        }
    return true;
}

// Whether pipelines take the native program registered for a module's text; off, every WGSL
// stage runs through the executor (to compare the two).
static std::atomic<bool> gUseNativePrograms{true};

// A pipeline's batch program a vertex or a pixel at a time, for the per-vertex and per-pixel paths.
static void batchVertexOne(const TwgpuVertexInput* input, float position[4], float* varyings, void* user) {
    // `user` is the address of the pipeline's own `batch`, put there by createRenderPipeline. It
    // is valid as long as the pipeline is.
    tw::gpu::RunVertexOne(*static_cast<const tw::gpu::BatchProgram*>(user), input, position, varyings);
}
static int batchFragmentOne(const TwgpuFragmentInput* input, float colours[][4], void* user) {
    return tw::gpu::RunFragmentOne(*static_cast<const tw::gpu::BatchProgram*>(user), input, colours);
}

// Returns a pipeline object in every case where there is a descriptor. Faults are reported and
// leave `runnable` false, and most checks go on after one so that a single call shows several
// problems.
static WGPURenderPipeline createRenderPipeline(WGPUDevice device, WGPURenderPipelineDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    auto* p = new WGPURenderPipelineImpl();
    if (descriptor->label) p->label = descriptor->label;
    p->layout = Ref<WGPUPipelineLayoutImpl>(descriptor->layout);
    if (descriptor->layout && !descriptor->layout->valid) {
        device->error("createRenderPipeline \"%s\": the pipeline layout is invalid", p->label.c_str());
        return p;  // never runnable
    }
    WGPUShaderModuleImpl* vs = descriptor->vertex.module;
    WGPUShaderModuleImpl* fs = descriptor->fragment ? descriptor->fragment->module : nullptr;
    // Read once, so both stages are decided by the same setting even if another thread switches it
    // meanwhile.
    bool useNative = gUseNativePrograms.load(std::memory_order_relaxed);
    bool vertexNative = useNative && vs && vs->native && vs->program.vertex;
    // A pipeline without a fragment stage, as for a depth-only pass, counts as satisfied here.
    bool fragmentNative = !descriptor->fragment || (useNative && fs && fs->native && fs->program.fragment);
    if (!reflectStages(device, p, descriptor, vs, fs, vertexNative && fragmentNative)) return p;  // never runnable
    // The two kinds are not mixed: when one stage has no native program both run through the
    // executor, because a batch program is built from the pair and shares one set of varyings.
    if (!vertexNative || !fragmentNative) {
        // Both stages through the executor, from their checked WGSL.
        std::string problem = "no native program is registered for its code and it is not valid WGSL";
        // The module to name if this fails: the vertex module when it has no checked program,
        // otherwise the fragment one.
        const WGPUShaderModuleImpl* bad = !vs || !vs->checked ? vs : fs;
        if (vs && vs->checked && (!fs || fs->checked)) {
            // The reason is not needed again: reflectStages has already refused pipelines whose
            // entry points are not found.
            std::string ignored;
            const tw::wgsl::EntryPoint* ve = FindEntryPoint(*vs->checked, descriptor->vertex.entryPoint,
                                                            tw::wgsl::Stage::Vertex, ignored);
            const tw::wgsl::EntryPoint* fe = fs ? FindEntryPoint(*fs->checked, descriptor->fragment->entryPoint,
                                                                 tw::wgsl::Stage::Fragment, ignored)
                                                : nullptr;
            if (ve && (!fs || fe)) {
                problem.clear();
                // The owner keeps the lowered stages alive for as long as the pipeline holds it,
                // and `batch` refers into them. Null leaves the reason in `problem`.
                p->batchOwner = tw::gpu::MakeBatchProgram(
                    vs->checked, *ve, fs ? fs->checked : nullptr, fe, p->label, p->batch, problem,
                    descriptor->vertex.constants, descriptor->vertex.constantCount,
                    fs ? descriptor->fragment->constants : nullptr, fs ? descriptor->fragment->constantCount : 0);
            }
            // The executor's message names its stage first, so a text starting with "fragment"
            // points at the fragment module.
            bad = problem.rfind("fragment", 0) == 0 ? fs : vs;
        }
        if (p->batchOwner) {
            p->runnable = true;
            p->hasBatch = true;
            // Wraps the batch program in the per-vertex interface of a native one, so drawing code
            // that works one vertex at a time need not tell them apart. The pipeline lives on the
            // heap, so the address of its `batch` does not change.
            p->vertex = {batchVertexOne, nullptr, p->batch.varyingCount, nullptr, &p->batch};
            if (fs) {
                p->fragment = {nullptr, batchFragmentOne, p->batch.varyingCount, nullptr, &p->batch};
                p->hasFragment = true;
            }
        } else {
            device->error("createRenderPipeline \"%s\": shader module \"%s\" cannot run on this device (%s)",
                          p->label.c_str(), bad ? bad->label.c_str() : "", problem.c_str());
        }
    } else {
        p->runnable = true;
        // Copied from the module, so the pipeline keeps its functions even if the program is
        // unregistered or the module released.
        p->vertex = vs->program;
        if (fs) {
            p->fragment = fs->program;
            p->hasFragment = true;
            // The traits are copied beside the program, with a flag of their own, for code that
            // draws sprites directly.
            if (fs->program.sprite) {
                p->sprite = fs->sprite;
                p->hasSprite = true;
            }
        }
    }
    // The pipeline's vertex buffers stay empty when the layout is refused, so unchecked strides
    // and offsets are not stored anywhere.
    if (!vertexLayoutValid(device, p->label.c_str(), descriptor->vertex)) {
        p->runnable = false;
    } else {
        // Every described buffer is pushed, including those marked unused, so that the index in
        // `buffers` remains the slot number.
        for (size_t i = 0; i < descriptor->vertex.bufferCount; ++i) {
            const WGPUVertexBufferLayout& b = descriptor->vertex.buffers[i];
            WGPURenderPipelineImpl::VertexBuffer vb;
            vb.stride = b.arrayStride;
            vb.stepMode = b.stepMode == WGPUVertexStepMode_Undefined ? WGPUVertexStepMode_Vertex : b.stepMode;
            vb.attributes.assign(b.attributes, b.attributes + b.attributeCount);
            p->buffers.push_back(std::move(vb));
        }
    }
    p->topology = descriptor->primitive.topology == WGPUPrimitiveTopology_Undefined ? WGPUPrimitiveTopology_TriangleList
                                                                                    : descriptor->primitive.topology;
    // Enumerator values above the last known one are refused before the fields are used to select
    // code.
    if (p->topology > WGPUPrimitiveTopology_TriangleStrip || descriptor->primitive.frontFace > WGPUFrontFace_CW ||
        descriptor->primitive.cullMode > WGPUCullMode_Back) {
        device->error("createRenderPipeline \"%s\": unknown topology, front face or cull mode", p->label.c_str());
        p->runnable = false;
    }
    // Everything but clockwise becomes counter-clockwise, which is the default for undefined.
    p->frontFace = descriptor->primitive.frontFace == WGPUFrontFace_CW ? WGPUFrontFace_CW : WGPUFrontFace_CCW;
    p->cullMode =
        descriptor->primitive.cullMode == WGPUCullMode_Undefined ? WGPUCullMode_None : descriptor->primitive.cullMode;
    if (descriptor->depthStencil) {
        p->hasDepthStencil = true;
        p->depthStencil = *descriptor->depthStencil;
        // The structure is copied, and the chain it points to belongs to the caller.
        p->depthStencil.nextInChain = nullptr;
        // Fills in "always pass, keep everything", which makes an untouched stencil state do
        // nothing. It has to run before the checks below, which know no undefined value.
        auto fixFace = [](WGPUStencilFaceState& f) {
            if (f.compare == WGPUCompareFunction_Undefined) f.compare = WGPUCompareFunction_Always;
            if (f.failOp == WGPUStencilOperation_Undefined) f.failOp = WGPUStencilOperation_Keep;
            if (f.depthFailOp == WGPUStencilOperation_Undefined) f.depthFailOp = WGPUStencilOperation_Keep;
            if (f.passOp == WGPUStencilOperation_Undefined) f.passOp = WGPUStencilOperation_Keep;
        };
        fixFace(p->depthStencil.stencilFront);
        fixFace(p->depthStencil.stencilBack);
        if (p->depthStencil.depthCompare == WGPUCompareFunction_Undefined)
            p->depthStencil.depthCompare = WGPUCompareFunction_Always;
        // The three tests form one chain: the stencil rule is asked only once the format is known
        // to be a depth format and all the enumerators are valid.
        FormatInfo f = formatInfo(p->depthStencil.format);
        if (!f.depth && !f.stencil) {
            device->error("createRenderPipeline \"%s\": the depth-stencil format is not a depth or stencil format",
                          p->label.c_str());
            p->runnable = false;
        } else if (!compareKnown(p->depthStencil.depthCompare) || !stencilFaceKnown(p->depthStencil.stencilFront) ||
                   !stencilFaceKnown(p->depthStencil.stencilBack)) {
            device->error("createRenderPipeline \"%s\": unknown compare function or stencil operation",
                          p->label.c_str());
            p->runnable = false;
        } else if (!f.stencil && !(stencilFaceDefault(p->depthStencil.stencilFront) &&
                                   stencilFaceDefault(p->depthStencil.stencilBack))) {
            device->error("createRenderPipeline \"%s\": stencil tests or operations on a format without stencil",
                          p->label.c_str());
            p->runnable = false;
        }
    }
    if (descriptor->fragment) {
        if (descriptor->fragment->targetCount > TWGPU_MAX_COLOR_TARGETS) {
            device->error("createRenderPipeline \"%s\": more than %u colour targets", p->label.c_str(),
                          TWGPU_MAX_COLOR_TARGETS);
            p->runnable = false;
        } else if (descriptor->fragment->targetCount && !descriptor->fragment->targets) {
            device->error("createRenderPipeline \"%s\": the colour targets are missing", p->label.c_str());
            p->runnable = false;
            // Leaves at once because the loop below would read through the missing pointer.
            return p;
        }
        // The second bound is needed because too many targets are reported above without leaving
        // the function.
        for (size_t i = 0; i < descriptor->fragment->targetCount && i < TWGPU_MAX_COLOR_TARGETS; ++i) {
            const WGPUColorTargetState& t = descriptor->fragment->targets[i];
            WGPURenderPipelineImpl::Target target;
            target.format = t.format;
            target.writeMask = t.writeMask;
            if (t.blend) {
                target.blend = true;
                target.blendState = *t.blend;
                // The defaults add the source times one to the destination times zero, which
                // replaces the colour as if blending were off.
                auto fix = [](WGPUBlendComponent& c) {
                    if (c.operation == WGPUBlendOperation_Undefined) c.operation = WGPUBlendOperation_Add;
                    if (c.srcFactor == WGPUBlendFactor_Undefined) c.srcFactor = WGPUBlendFactor_One;
                    if (c.dstFactor == WGPUBlendFactor_Undefined) c.dstFactor = WGPUBlendFactor_Zero;
                };
                fix(target.blendState.color);
                fix(target.blendState.alpha);
                // The colour component is asked first; its problem hides one in the alpha
                // component, so each target reports one blend problem at a time.
                if (const char* problem = blendProblem(target.blendState.color)
                                              ? blendProblem(target.blendState.color)
                                              : blendProblem(target.blendState.alpha)) {
                    device->error("createRenderPipeline \"%s\": colour target %zu: %s", p->label.c_str(), i, problem);
                    p->runnable = false;
                }
            }
            if (t.blend && formatInfo(t.format).channel == Channel::Float32) {
                device->error("createRenderPipeline \"%s\": colour target %zu blends a float32 format, which needs "
                              "the float32-blendable feature",
                              p->label.c_str(), i);
                p->runnable = false;
            }
            const Channel channel = formatInfo(t.format).channel;
            // Integer targets store exact numbers, for which factors between 0 and 1 make no
            // sense.
            if (t.blend && (channel == Channel::Uint || channel == Channel::Sint)) {
                device->error("createRenderPipeline \"%s\": colour target %zu blends an integer format",
                              p->label.c_str(), i);
                p->runnable = false;
            }
            if (t.writeMask & ~uint32_t(WGPUColorWriteMask_All)) {
                device->error("createRenderPipeline \"%s\": colour target %zu has an unknown write mask",
                              p->label.c_str(), i);
                p->runnable = false;
            }
            // An undefined format is a gap: the target at that index is not written, and later
            // targets keep their numbers.
            if (t.format != WGPUTextureFormat_Undefined &&
                (!formatSupported(t.format) || formatInfo(t.format).depth || formatInfo(t.format).stencil)) {
                device->error("createRenderPipeline \"%s\": colour target %zu has an unsupported format",
                              p->label.c_str(), i);
                p->runnable = false;
            }
            // Stored even when it was refused, so that target i still matches colour attachment i.
            p->targets.push_back(target);
        }
    }
    return p;
}

// Takes effect for pipelines created afterwards; existing ones keep the path they were built with.
// Returns the value just set, not the former one.
WGPUBool twgpuUseNativePrograms(WGPUBool use) {
    gUseNativePrograms.store(use != 0);
    return use != 0;
}

WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device, WGPURenderPipelineDescriptor const* descriptor) {
    return guarded(device, "createRenderPipeline", [&] { return createRenderPipeline(device, descriptor); });
}

static WGPUBindGroupLayout renderPipelineGetBindGroupLayout(WGPURenderPipeline pipeline, uint32_t groupIndex) {
    if (!pipeline) return nullptr;
    // An explicit layout gives back the very group layouts it was made from, so bind groups made
    // with either are interchangeable.
    if (pipeline->layout && groupIndex < pipeline->layout->groups.size())
        return newRef(pipeline->layout->groups[groupIndex].get());
    if (!pipeline->layout && groupIndex < pipeline->autoGroups.size())
        return newRef(pipeline->autoGroups[groupIndex].get());
    return new WGPUBindGroupLayoutImpl();  // a group the stages do not use
}

WGPUBindGroupLayout wgpuRenderPipelineGetBindGroupLayout(WGPURenderPipeline pipeline, uint32_t groupIndex) {
    return guarded(nullptr, "renderPipelineGetBindGroupLayout",
                   [&] { return renderPipelineGetBindGroupLayout(pipeline, groupIndex); });
}

static WGPUCommandEncoder deviceCreateCommandEncoder(WGPUDevice device,
                                                     WGPUCommandEncoderDescriptor const* descriptor) {
    if (!device) return nullptr;
    auto* e = new WGPUCommandEncoderImpl();
    e->device = Ref<WGPUDeviceImpl>(device);
    if (descriptor && descriptor->label) e->label = descriptor->label;
    return e;
}

WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device, WGPUCommandEncoderDescriptor const* descriptor) {
    return guarded(device, "deviceCreateCommandEncoder",
                   [&] { return deviceCreateCommandEncoder(device, descriptor); });
}

// ---- Queue ----------------------------------------------------------------------------------

// Calls check(buffer) for every buffer a recording uses (a buffer may come more than once, or null).
static void forEachBuffer(const std::vector<Command>& commands, const std::function<void(const WGPUBufferImpl*)>& check) {
    for (const Command& command : commands) {
        // Each command type names its buffers differently, so the visitor picks the branch at
        // compile time. Types without a branch, such as texture-to-texture copies, use no buffer.
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, CopyBufferBuffer>) {
                    check(c.source.get());
                    check(c.destination.get());
                } else if constexpr (std::is_same_v<T, CopyBufferTexture>) {
                    check(c.source.buffer.get());
                } else if constexpr (std::is_same_v<T, CopyTextureBuffer>) {
                    check(c.destination.buffer.get());
                } else if constexpr (std::is_same_v<T, ClearBufferCmd>) {
                    check(c.buffer.get());
                } else if constexpr (std::is_same_v<T, std::shared_ptr<RenderPassRecord>>) {
                    // Bundles are covered too, since executing one copies its commands into the
                    // pass. A new pass command that holds a buffer must be added here, or a mapped
                    // buffer could slip past submit.
                    for (const PassCommand& pc : c->commands) {
                        if (const auto* v = std::get_if<CmdSetVertexBuffer>(&pc)) check(v->buffer.get());
                        if (const auto* i = std::get_if<CmdSetIndexBuffer>(&pc)) check(i->buffer.get());
                        if (const auto* d = std::get_if<CmdDrawIndirect>(&pc)) check(d->buffer.get());
                        // Every buffer in a bound group counts, whether or not a later draw uses
                        // that group.
                        if (const auto* g = std::get_if<CmdSetBindGroup>(&pc))
                            if (g->group)
                                for (const auto& e : g->group->entries) check(e.buffer.get());
                    }
                } else if constexpr (std::is_same_v<T, std::shared_ptr<ComputePassRecord>>) {
                    for (const ComputeCommand& cc : c->commands) {
                        if (const auto* d = std::get_if<CmdDispatchIndirect>(&cc)) check(d->buffer.get());
                        if (const auto* g = std::get_if<CmdSetBindGroup>(&cc))
                            if (g->group)
                                for (const auto& e : g->group->entries) check(e.buffer.get());
                    }
                } else if constexpr (std::is_same_v<T, ResolveQueryCmd>) {
                    check(c.destination.get());
                }
            },
            command);
    }
}

// The first buffer a recording uses that is mapped or has a map pending, or null.
static const WGPUBufferImpl* mappedBufferIn(const std::vector<Command>& commands) {
    const WGPUBufferImpl* found = nullptr;
    forEachBuffer(commands, [&](const WGPUBufferImpl* b) {
        // The walk cannot be stopped early, so `found` keeps the first hit and the rest are
        // skipped over.
        if (!found && b && b->mapState != WGPUBufferMapState_Unmapped) found = b;
    });
    return found;
}

// Runs the commands of one command buffer in order.
static void executeCommandBuffer(WGPUDeviceImpl* device, const std::string& label, std::vector<Command>& commands) {
    tw::gpu::countCommandBuffer();
    try {
        // The overload that runs is chosen by the command's type. An allocation that fails in one
        // command skips the ones after it.
        for (const Command& c : commands) std::visit([&](const auto& op) { executeCopy(device, op); }, c);
    } catch (const std::bad_alloc&) {
        // The rest of this command buffer is dropped; the next ones still run.
        device->report(WGPUErrorType_OutOfMemory, "submit: out of memory in command buffer \"%s\"", label.c_str());
    }
    // Reached after a failure as well. Objects whose last reference was in the recording are freed
    // here, on the thread that executed it.
    commands.clear();  // drop the references the recording held
}

// Works in two passes over the list: the first only looks, so a mapped buffer can refuse the
// submission before anything has run; the second executes the recordings or collects them into one
// job for the device thread.
static void submit(WGPUQueue queue, size_t commandCount, WGPUCommandBuffer const* commands) {
    if (!queue) return;
    WGPUDeviceImpl* device = queue->device;
    // Read once, because the whole submission has to follow one path.
    const bool threaded = queueThreadEnabled();
    struct Recording {
        std::string label;
        std::vector<Command> commands;
    };
    auto recordings = std::make_shared<std::vector<Recording>>();
    std::vector<WGPUBufferImpl*> used;
    if (threaded)
        deliverDeferredErrors(device);
    else
        fence(device);  // work queued while the thread was on still comes first
    if (commandCount && !commands) {
        device->error("submit: the command buffer list is missing");
        return;
    }
    // A buffer the CPU may be reading or writing cannot be used by the queue: the whole
    // submission is refused.
    for (size_t i = 0; i < commandCount; ++i) {
        WGPUCommandBufferImpl* cb = commands[i];
        // Buffers that will be refused on their own are passed over here; the second pass reports
        // them.
        if (!cb || cb->submitted || cb->invalid) continue;
        if (const WGPUBufferImpl* mapped = mappedBufferIn(cb->commands)) {
            device->error("submit: command buffer \"%s\" uses buffer \"%s\", which is mapped", cb->label.c_str(),
                          mapped->label.c_str());
            // All the command buffers of the refused call are used up, including those that touch
            // no mapped buffer. Submitting one again reports that it was already submitted.
            for (size_t k = 0; k < commandCount; ++k)
                if (commands[k]) {
                    commands[k]->submitted = true;
                    commands[k]->commands.clear();
                }
            return;
        }
    }
    for (size_t i = 0; i < commandCount; ++i) {
        WGPUCommandBufferImpl* cb = commands[i];
        if (!cb) continue;
        if (cb->submitted) {
            device->error("submit: command buffer \"%s\" was already submitted", cb->label.c_str());
            continue;
        }
        // Set before the buffer is examined further, so the same buffer listed twice in one call,
        // or an invalid one submitted again, is reported as already submitted.
        cb->submitted = true;
        if (cb->invalid) {
            device->error("submit: command buffer \"%s\" is invalid", cb->label.c_str());
            continue;
        }
        if (!threaded) {
            executeCommandBuffer(device, cb->label, cb->commands);
            deliverDeferredErrors(device);  // what the rasteriser's workers found (a stopped shader)
            continue;
        }
        // Collected before the commands are moved out on the following lines.
        forEachBuffer(cb->commands, [&](const WGPUBufferImpl* b) {
            if (b) used.push_back(const_cast<WGPUBufferImpl*>(b));
        });
        // Moves the recording together with its references, so the caller may release the command
        // buffer as soon as submit returns.
        recordings->push_back({cb->label, std::move(cb->commands)});
        cb->commands.clear();
    }
    // When every buffer was skipped no empty job is queued, and no ticket is used up.
    if (recordings->empty()) return;
    // The device thread runs the recordings and drops their references. Whatever escapes one
    // (a program that throws) ends the submission, as it does at the call.
    const uint64_t ticket = queueThread().push([keep = Ref<WGPUDeviceImpl>(device), recordings] {
        // The captured reference keeps the device alive until the job has run, even if the caller
        // releases it meanwhile.
        try {
            for (Recording& r : *recordings) executeCommandBuffer(keep.get(), r.label, r.commands);
        } catch (...) {
            keep->report(WGPUErrorType_Internal, "submit: internal error");
        }
        // Drops the references now and on this thread, however long the job object itself is kept.
        recordings->clear();
    });
    // A map of one of these buffers waits for this job, and no later one.
    for (WGPUBufferImpl* b : used) b->queueTicket = ticket;
}

void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, WGPUCommandBuffer const* commands) {
    guarded(queue ? queue->device : nullptr, "submit", [&] { submit(queue, commandCount, commands); });
}

// Queued writes copy their bytes into staging memory that is kept for the next writes: a game
// writes its vertices every frame, and fresh memory of that size faulted in every page again.
namespace {

// Shared by the calling thread, which takes memory, and the device thread, which returns it when a
// write has landed.
struct StagingSpares {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> spare;
};

// Never destroyed: writes still queued when the process exits run on the device thread while the
// statics go, up to the queue's own end, and each hands its staging memory back here.
StagingSpares& stagingSpares() {
    static StagingSpares& spares = *new StagingSpares;
    return spares;
}

// Both bounds hold together: at most eight vectors, and at most 67108864 bytes of capacity in all.
constexpr size_t kMaxStagingSpares = 8;
constexpr size_t kMaxStagingBytes = size_t(64) << 20;  // kept in all spares together

// Empty memory with room for `size` bytes where a spare has it (the smallest that does).
std::vector<uint8_t> takeStaging(size_t size) {
    StagingSpares& s = stagingSpares();
    std::lock_guard<std::mutex> hold(s.lock);
    // The size of the list doubles as "none found", since it is not a valid index.
    size_t best = s.spare.size();
    for (size_t i = 0; i < s.spare.size(); ++i)
        if (s.spare[i].capacity() >= size && (best == s.spare.size() || s.spare[i].capacity() < s.spare[best].capacity()))
            best = i;
    // An empty vector is returned when nothing is large enough; the caller's own assign or reserve
    // then allocates.
    if (best == s.spare.size()) return {};
    std::vector<uint8_t> taken = std::move(s.spare[best]);
    // The order of the spares means nothing, so the last one fills the gap instead of all later
    // ones moving up.
    s.spare[best] = std::move(s.spare.back());
    s.spare.pop_back();
    return taken;
}

void keepStaging(std::vector<uint8_t>&& bytes) {
    // Clears the length but keeps the capacity, which is the whole value of a spare. takeStaging
    // relies on getting empty vectors, because writeTexture appends to them.
    bytes.clear();
    StagingSpares& s = stagingSpares();
    std::lock_guard<std::mutex> hold(s.lock);
    // The smallest spares make way for a larger one while the total stays within the limit.
    auto smaller = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return a.capacity() < b.capacity();
    };
    // Added up afresh from the capacities, with at most eight to visit, so no running total has to
    // be kept in step.
    size_t kept = 0;
    for (const auto& spare : s.spare) kept += spare.capacity();
    // Makes room by giving up the smallest spare, as long as the list is full or the total would
    // go over the limit.
    while (!s.spare.empty() && (s.spare.size() >= kMaxStagingSpares || kept + bytes.capacity() > kMaxStagingBytes)) {
        auto smallest = std::min_element(s.spare.begin(), s.spare.end(), smaller);
        // The newcomer is no larger than the least of the spares, so keeping it would gain
        // nothing. Its memory is then freed by whoever owns the vector.
        if (smallest->capacity() >= bytes.capacity()) return;
        kept -= smallest->capacity();
        // Moved to the end first, so that removing it does not shift the others.
        std::iter_swap(smallest, s.spare.end() - 1);
        s.spare.pop_back();
    }
    if (kept + bytes.capacity() <= kMaxStagingBytes) s.spare.push_back(std::move(bytes));
}

}  // namespace

// The bytes are in the buffer or in staging memory when this returns, so the caller may reuse its
// own at once. There are three paths: straight into an idle buffer, a swap of the whole storage,
// or a staged copy of a part.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, void const* data, size_t size) {
    if (!queue) return;
    WGPUDeviceImpl* device = queue->device;
    if (!bufferUsable(device, buffer, "writeBuffer")) return;
    if (!(buffer->usage & WGPUBufferUsage_CopyDst)) {
        device->error("writeBuffer: buffer \"%s\" lacks the copy-destination usage", buffer->label.c_str());
        return;
    }
    if (bufferOffset % 4 != 0 || size % 4 != 0) {
        device->error("writeBuffer: offset and size must be multiples of 4");
        return;
    }
    if (!rangeInside(bufferOffset, size, buffer->size)) {
        device->error("writeBuffer: %zu bytes at offset %llu run past the end of buffer \"%s\" (%llu bytes)", size,
                      static_cast<unsigned long long>(bufferOffset), buffer->label.c_str(),
                      static_cast<unsigned long long>(buffer->size));
        return;
    }
    if (size && !data) {
        device->error("writeBuffer: no data");
        return;
    }
    if (!size) return;
    // With no job waiting or running nobody else is reading the buffer, and the copy can be made
    // here.
    if (queueThread().idle()) {
        std::memcpy(buffer->data.data() + bufferOffset, data, size);
        return;
    }
    // Submitted work may still read the buffer: the bytes land in queue order. A write of the whole
    // buffer (a frame's vertices) is copied once, into the memory the buffer held before the last
    // such write, and that memory becomes the buffer's when the queue reaches it.
    if (bufferOffset == 0 && size == buffer->size) {
        auto staged = std::make_shared<Storage>();
        {
            // The device thread puts a replaced storage back into `spare` under the same lock.
            std::lock_guard<std::mutex> hold(buffer->spareLock);
            staged->swap(buffer->spare);
        }
        // A spare of the right size is used as it is, since every byte is overwritten. When
        // allocation fails, the write falls through to the staged copy below.
        if (staged->size() == size || staged->allocate(size)) {
            std::memcpy(staged->data(), data, size);
            // The ticket makes a later map of this buffer wait for the write. The job holds a
            // reference, so the buffer may be released before the write lands.
            buffer->queueTicket = queueThread().push([target = Ref<WGPUBufferImpl>(buffer), staged] {
                // Tested when the job runs: the buffer may have been destroyed after the write was
                // queued.
                if (target->destroyed) return;
                if (target->data.size() != staged->size()) {  // a size rounded up: the tail stays
                    std::memcpy(target->data.data(), staged->data(), staged->size());
                    return;
                }
                // Exchanging the two storages replaces the copy. The former contents, now in
                // `staged`, become the spare for the next write of this kind, so steady
                // whole-buffer writes settle into reusing the same blocks.
                target->data.swap(*staged);
                std::lock_guard<std::mutex> hold(target->spareLock);
                target->spare.swap(*staged);
            });
            return;
        }
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>(takeStaging(size));
    // Copies the caller's bytes now; with a spare of enough capacity this allocates nothing.
    bytes->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    buffer->queueTicket = queueThread().push([target = Ref<WGPUBufferImpl>(buffer), bufferOffset, bytes] {
        if (!target->destroyed) std::memcpy(target->data.data() + bufferOffset, bytes->data(), bytes->size());
        // Outside the test for a destroyed buffer, so the staging memory is returned in either
        // case.
        keepStaging(std::move(*bytes));
    });
}

// Like writeBuffer, it has taken the caller's bytes when it returns. An idle queue is written
// through directly; otherwise the rows are packed and land when the queue reaches them.
void wgpuQueueWriteTexture(WGPUQueue queue, WGPUImageCopyTexture const* destination, void const* data, size_t dataSize,
                           WGPUTextureDataLayout const* dataLayout, WGPUExtent3D const* writeSize) {
    if (!queue) return;
    WGPUDeviceImpl* device = queue->device;
    if (!dataLayout || !copyExtentValid(device, destination, writeSize, "writeTexture")) return;
    if (!data && dataSize) {
        device->error("writeTexture: no data");
        return;
    }
    TextureCopyPoint point = copyPoint(destination);
    const uint32_t layers = writeSize->depthOrArrayLayers;
    if (!textureCopyValid(device, point, writeSize->width, writeSize->height, layers, WGPUTextureUsage_CopyDst,
                          "writeTexture"))
        return;
    uint32_t bytes = aspectBytes(point.texture.get(), point.aspect);
    // No 256-byte alignment is asked of the pitch here, unlike the copies an encoder records from
    // a buffer.
    if (!layoutValid(device, dataSize, dataLayout->offset, dataLayout->bytesPerRow, dataLayout->rowsPerImage,
                     writeSize->width, writeSize->height, layers, bytes, false, "writeTexture"))
        return;
    // After the checks, so an empty write with a bad texture still reports. Before the arithmetic,
    // because the layout of an empty write was not checked.
    if (writeSize->width == 0 || writeSize->height == 0 || layers == 0) return;
    uint32_t pitch =
        dataLayout->bytesPerRow == WGPU_COPY_STRIDE_UNDEFINED ? writeSize->width * bytes : dataLayout->bytesPerRow;
    // rowsPerImage may be undefined for a single layer, in which case the step between images is
    // not needed.
    const uint64_t image = layers > 1 ? uint64_t(pitch) * dataLayout->rowsPerImage : 0;
    const size_t rowBytes = size_t(writeSize->width) * bytes;
    const uint32_t rows = writeSize->height;
    // Row r of layer l: source row l * rows + r when packed.
    auto source = [&](uint32_t layer, uint32_t row) {
        return static_cast<const uint8_t*>(data) + dataLayout->offset + image * layer + uint64_t(row) * pitch;
    };
    // As in writeBuffer: nothing is queued, so no job can be reading the texture.
    if (queueThread().idle()) {
        for (uint32_t layer = 0; layer < layers; ++layer)
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(aspectRow(point.texture.get(), point.aspect, point.level, point.z + layer, point.x,
                                      point.y + row),
                            source(layer, row), rowBytes);
        return;
    }
    // Submitted work may still sample the texture: the rows land in queue order.
    const size_t total = rowBytes * rows * layers;
    // Packed rows appended one after another: a spare's memory is reused as it is, not cleared
    // first only to be overwritten.
    auto packed = std::make_shared<std::vector<uint8_t>>(takeStaging(total));
    // Reserves the full size up front, so appending the rows does not move those already copied.
    packed->reserve(total);
    for (uint32_t layer = 0; layer < layers; ++layer)
        for (uint32_t row = 0; row < rows; ++row) {
            const uint8_t* from = source(layer, row);
            // The padding between the caller's rows is left out, so the staged rows lie end to
            // end.
            packed->insert(packed->end(), from, from + rowBytes);
        }
    // `point` holds a counted reference, which keeps the texture alive until the job has run. No
    // ticket is stored, as textures cannot be mapped.
    queueThread().push([point, packed, rowBytes, rows, layers] {
        if (point.texture->destroyed) return;
        // Row r of layer l starts at (l * rows + r) * rowBytes. With 16 rows of 256 bytes, row 2
        // of layer 1 is at 18 * 256 = 4608.
        for (uint32_t layer = 0; layer < layers; ++layer)
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(aspectRow(point.texture.get(), point.aspect, point.level, point.z + layer, point.x,
                                      point.y + row),
                            packed->data() + (size_t(layer) * rows + row) * rowBytes, rowBytes);
        keepStaging(std::move(*packed));
    });
}

static void queueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallback callback, void* userdata) {
    if (!queue) return;
    std::lock_guard<std::mutex> hold(queue->device->pendingLock);
    // Answered by the next tick of the device, which first waits for the queue to become idle. The
    // callback is not run from here, even when nothing is queued.
    queue->device->pendingWorkDone.push_back({callback, userdata});
}

void wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallback callback, void* userdata) {
    guarded(queue ? queue->device : nullptr, "queueOnSubmittedWorkDone",
            [&] { queueOnSubmittedWorkDone(queue, callback, userdata); });
}

// ---- Buffers --------------------------------------------------------------------------------

void wgpuBufferDestroy(WGPUBuffer buffer) {
    if (!buffer) return;
    fence(buffer->device.get());  // submitted work may still use it
    buffer->destroyed = true;
    if (buffer->mapState != WGPUBufferMapState_Unmapped) buffer->mapGeneration++;  // ranges taken are stale
    // A pending map is not forgotten: its entry stays in the device's list, and the next tick
    // answers it as destroyed before the callback.
    buffer->mapState = WGPUBufferMapState_Unmapped;
    buffer->data.release();
    // The memory set aside by whole-buffer writes belongs to the buffer as well and goes with it.
    std::lock_guard<std::mutex> hold(buffer->spareLock);
    buffer->spare.release();
}

static void* mappedRange(WGPUBuffer buffer, size_t offset, size_t size, bool write) {
    // Each refusal is a null pointer without an error message. A map still pending is refused too,
    // since only the tick turns it into a mapped one.
    if (!buffer || buffer->destroyed || buffer->mapState != WGPUBufferMapState_Mapped) return nullptr;
    // Memory mapped for reading is given out through the const function alone.
    if (write && !(buffer->mapMode & WGPUMapMode_Write)) return nullptr;
    uint64_t end = buffer->mapOffset + buffer->mapSize;
    // Offsets count from the start of the buffer, not of the mapped range. With bytes 64 to 128
    // mapped, offset 64 gives the first of them and offset 0 gives null.
    if (offset < buffer->mapOffset || offset > end) return nullptr;
    // The "whole" size reaches to the end of the mapped range, which may be short of the end of
    // the buffer.
    uint64_t length = size == WGPU_WHOLE_MAP_SIZE ? end - offset : size;
    if (!rangeInside(offset, length, end) || offset % 8 != 0) return nullptr;
    return buffer->data.data() + offset;
}

void const* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size) {
    return mappedRange(buffer, offset, size, false);
}

void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size) {
    return mappedRange(buffer, offset, size, true);
}

// Grows when a map starts, at unmap, and when a mapped buffer is destroyed. Whoever keeps a
// pointer from a mapped range can compare the number to learn that the pointer has become stale.
uint64_t twgpuBufferGetMapGeneration(WGPUBuffer buffer) { return buffer ? buffer->mapGeneration : 0; }

WGPUBufferMapState wgpuBufferGetMapState(WGPUBuffer buffer) {
    return buffer ? buffer->mapState : WGPUBufferMapState_Unmapped;
}

uint64_t wgpuBufferGetSize(WGPUBuffer buffer) { return buffer ? buffer->size : 0; }

WGPUBufferUsageFlags wgpuBufferGetUsage(WGPUBuffer buffer) { return buffer ? buffer->usage : 0; }

}  // extern "C"

const char* tw::gpu::startMap(WGPUBufferImpl* buffer, WGPUMapModeFlags mode, size_t offset, size_t size) {
    // An offset past the end gives a length of 0 here and is refused by the range test below.
    uint64_t length = size == WGPU_WHOLE_MAP_SIZE ? (offset <= buffer->size ? buffer->size - offset : 0) : size;
    // The first problem found is returned as text for the caller to report. Nothing in the buffer
    // has been changed at that point, so a map that is already in place stays good.
    const char* problem = nullptr;
    if (buffer->destroyed)
        problem = "the buffer is destroyed";
    else if (buffer->mapState != WGPUBufferMapState_Unmapped)
        problem = "the buffer is already mapped or has a map pending";
    else if (mode != WGPUMapMode_Read && mode != WGPUMapMode_Write)
        problem = "the mode must be read or write";
    else if (mode == WGPUMapMode_Read && !(buffer->usage & WGPUBufferUsage_MapRead))
        problem = "the buffer lacks the map-read usage";
    else if (mode == WGPUMapMode_Write && !(buffer->usage & WGPUBufferUsage_MapWrite))
        problem = "the buffer lacks the map-write usage";
    else if (offset % 8 != 0 || length % 4 != 0)
        problem = "the offset must be a multiple of 8 and the size of 4";
    else if (!rangeInside(offset, length, buffer->size))
        problem = "the range lies outside the buffer";
    if (problem) return problem;
    // The state goes to pending and not to mapped: the tick completes it once the queued work on
    // the buffer is done. Until then mappedRange gives null and submit refuses the buffer.
    buffer->mapState = WGPUBufferMapState_Pending;
    buffer->mapMode = mode;
    buffer->mapOffset = offset;
    buffer->mapSize = length;
    // Gives this map a number of its own. The tick compares it to tell this request from one made
    // after an unmap.
    buffer->mapGeneration++;
    return nullptr;
}

extern "C" {

static void bufferMapAsync(WGPUBuffer buffer, WGPUMapModeFlags mode, size_t offset, size_t size,
                           WGPUBufferMapCallback callback, void* userdata) {
    if (!buffer) return;
    WGPUDeviceImpl* device = buffer->device.get();
    // Taken before anything can fail, because both outcomes put the buffer in the list and
    // deviceTick releases it once for every entry.
    addRef(buffer);
    if (const char* problem = startMap(buffer, mode, offset, size)) {
        // Called before the lock is taken: reporting delivers stored errors, which locks the same
        // mutex.
        device->error("mapAsync on buffer \"%s\": %s", buffer->label.c_str(), problem);
        // Answered in the tick like every map; the buffer's state is left as it was.
        std::lock_guard<std::mutex> hold(device->pendingLock);
        // The generation is not looked at for a request marked as failed, so 0 will do.
        device->pendingMaps.push_back({buffer, callback, userdata, true, 0});
        return;
    }
    std::lock_guard<std::mutex> hold(device->pendingLock);
    device->pendingMaps.push_back({buffer, callback, userdata, false, buffer->mapGeneration});
}

void wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapModeFlags mode, size_t offset, size_t size,
                        WGPUBufferMapCallback callback, void* userdata) {
    guarded(buffer ? buffer->device.get() : nullptr, "bufferMapAsync",
            [&] { bufferMapAsync(buffer, mode, offset, size, callback, userdata); });
}

void wgpuBufferUnmap(WGPUBuffer buffer) {
    if (!buffer) return;
    // Destroying has already unmapped the buffer, so this is not an error.
    if (buffer->destroyed) return;
    if (buffer->mapState == WGPUBufferMapState_Unmapped) {
        buffer->device->error("unmap: buffer \"%s\" is not mapped", buffer->label.c_str());
        return;
    }
    // A pending map is cancelled: its callback reports UnmappedBeforeCallback at the next tick.
    buffer->mapState = WGPUBufferMapState_Unmapped;
    // Without a mode no writable range can be handed out until the next map sets one.
    buffer->mapMode = 0;
    buffer->mappedAtCreation = false;
    // Makes pointers from this mapping recognisable as stale, and lets the tick see that a pending
    // request has been overtaken.
    buffer->mapGeneration++;
}

// ---- Textures -------------------------------------------------------------------------------

static WGPUTextureView textureCreateView(WGPUTexture texture, WGPUTextureViewDescriptor const* descriptor) {
    if (!texture) return nullptr;
    auto* v = new WGPUTextureViewImpl();
    v->texture = Ref<WGPUTextureImpl>(texture);
    // The fields start out as a view of everything the texture has; the descriptor below narrows
    // that.
    v->format = texture->format;
    v->aspect = WGPUTextureAspect_All;
    const bool threeD = texture->dimension == WGPUTextureDimension_3D;
    v->dimension = threeD ? WGPUTextureViewDimension_3D
                          : (texture->layers > 1 ? WGPUTextureViewDimension_2DArray : WGPUTextureViewDimension_2D);
    v->mipLevelCount = texture->mipLevelCount;
    // The slices of a 3D texture are not array layers, so such a view has exactly one layer.
    v->arrayLayerCount = threeD ? 1 : texture->layers;
    if (descriptor) {
        if (descriptor->label) v->label = descriptor->label;
        if (descriptor->aspect != WGPUTextureAspect_Undefined) v->aspect = descriptor->aspect;
        if (descriptor->format != WGPUTextureFormat_Undefined) {
            // The one change of format allowed: looking at the depth part of a depth-stencil
            // texture through the matching depth format.
            bool depthView = descriptor->format == WGPUTextureFormat_Depth24Plus &&
                             texture->format == WGPUTextureFormat_Depth24PlusStencil8;
            if (descriptor->format != texture->format && !depthView)
                texture->device->error("createView: format %d does not match the texture's %d", int(descriptor->format),
                                       int(texture->format));
            else
                v->format = descriptor->format;
        }
        // The levels and layers the view shows: counts left undefined take the rest.
        const uint32_t levels = texture->mipLevelCount, layers = threeD ? 1 : texture->layers;
        const uint32_t baseLevel = descriptor->baseMipLevel, baseLayer = descriptor->baseArrayLayer;
        // With 5 levels and base level 2, an undefined count becomes 3. A base past the end
        // becomes 0, which is refused below instead of wrapping round.
        uint32_t levelCount = descriptor->mipLevelCount;
        if (levelCount == WGPU_MIP_LEVEL_COUNT_UNDEFINED || levelCount == 0)
            levelCount = baseLevel < levels ? levels - baseLevel : 0;
        uint32_t layerCount = descriptor->arrayLayerCount;
        if (layerCount == WGPU_ARRAY_LAYER_COUNT_UNDEFINED || layerCount == 0) {
            // Asking for a 2D view of an array without a count means one layer, not all the rest.
            const bool single = descriptor->dimension == WGPUTextureViewDimension_2D ||
                                descriptor->dimension == WGPUTextureViewDimension_3D;
            layerCount = single ? 1 : (baseLayer < layers ? layers - baseLayer : 0);
        }
        WGPUTextureViewDimension dimension = descriptor->dimension;
        // When the dimension is left open it follows from what is shown: several layers make an
        // array view, a single one a plain 2D view.
        if (dimension == WGPUTextureViewDimension_Undefined)
            dimension = threeD ? WGPUTextureViewDimension_3D
                               : (layers > 1 && layerCount > 1 ? WGPUTextureViewDimension_2DArray
                                                                : WGPUTextureViewDimension_2D);
        const char* problem = nullptr;
        if (!rangeInside(baseLevel, levelCount, levels) || levelCount == 0)
            problem = "the mip levels lie outside the texture";
        else if (!rangeInside(baseLayer, layerCount, layers) || layerCount == 0)
            problem = "the array layers lie outside the texture";
        else if (dimension == WGPUTextureViewDimension_3D ? !threeD
                 : dimension == WGPUTextureViewDimension_2D ? threeD || layerCount != 1
                 : dimension == WGPUTextureViewDimension_2DArray ? threeD
                                                                 : true)
            problem = "the view dimension does not fit the texture (cube and 1D views are not supported)";
        // A refused range is reported and the view keeps the defaults set at the top. The fields
        // are replaced together or not at all.
        if (problem) {
            texture->device->error("createView \"%s\": %s", v->label.c_str(), problem);
        } else {
            v->dimension = dimension;
            v->baseMipLevel = baseLevel;
            v->mipLevelCount = levelCount;
            v->baseArrayLayer = baseLayer;
            v->arrayLayerCount = layerCount;
        }
    }
    return v;
}

WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, WGPUTextureViewDescriptor const* descriptor) {
    return guarded(texture ? texture->device.get() : nullptr, "textureCreateView",
                   [&] { return textureCreateView(texture, descriptor); });
}

void wgpuTextureDestroy(WGPUTexture texture) {
    if (!texture) return;
    fence(texture->device.get());  // submitted work may still use it
    // Width, height and format stay as they were, so the getters still answer for a destroyed
    // texture.
    texture->destroyed = true;
    texture->colourInShown = false;  // `shown` stays: it is the swap chain's last presented frame
    texture->colour.reset();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<PixelBuffer>().swap(texture->subresources);
    texture->spares.clear();
    std::vector<float>().swap(texture->depth);
    std::vector<uint8_t>().swap(texture->stencil);
    // No clear may remain pending, as the arrays it would fill are gone.
    texture->pendingClear = {};
}

// For a 3D texture the same field holds its depth.
uint32_t wgpuTextureGetDepthOrArrayLayers(WGPUTexture texture) { return texture ? texture->layers : 0; }
WGPUTextureDimension wgpuTextureGetDimension(WGPUTexture texture) {
    return texture ? texture->dimension : WGPUTextureDimension_2D;
}
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture) {
    return texture ? texture->format : WGPUTextureFormat_Undefined;
}
uint32_t wgpuTextureGetHeight(WGPUTexture texture) { return texture ? texture->height : 0; }
uint32_t wgpuTextureGetMipLevelCount(WGPUTexture texture) { return texture ? texture->mipLevelCount : 0; }
uint32_t wgpuTextureGetSampleCount(WGPUTexture texture) { return texture ? texture->sampleCount : 0; }
WGPUTextureUsageFlags wgpuTextureGetUsage(WGPUTexture texture) { return texture ? texture->usage : 0; }
uint32_t wgpuTextureGetWidth(WGPUTexture texture) { return texture ? texture->width : 0; }

// ---- Command encoding -----------------------------------------------------------------------

static WGPURenderPassEncoder beginRenderPass(WGPUCommandEncoder encoder, WGPURenderPassDescriptor const* descriptor) {
    // Copies what the descriptor says into a record that the commands of the pass are appended to.
    // The record joins the encoder's command list when the pass ends.
    if (!encoder || !descriptor) return nullptr;
    auto* pass = new WGPURenderPassEncoderImpl();
    pass->encoder = Ref<WGPUCommandEncoderImpl>(encoder);
    pass->record = std::make_shared<RenderPassRecord>();
    if (descriptor->label) pass->label = descriptor->label;
    // The caller still gets a pass object, but one that has already ended, so further calls on it
    // report an error and record nothing.
    if (!encoderOpen(encoder, "beginRenderPass")) {
        pass->ended = true;
        return pass;
    }
    WGPUDeviceImpl* device = encoder->device.get();
    RenderPassRecord& r = *pass->record;
    bool ok = true;
    // Attachments are the level their view shows: one level, one layer.
    auto checkSize = [&](const WGPUTextureViewImpl* view) {
        const WGPUTextureImpl* t = view->texture.get();
        if (view->mipLevelCount != 1 || view->arrayLayerCount != 1) {
            device->error("beginRenderPass \"%s\": an attachment's view must show one level and one layer",
                          pass->label.c_str());
            ok = false;
            return;
        }
        const uint32_t w = t->levelWidth(view->baseMipLevel), h = t->levelHeight(view->baseMipLevel);
        // The first attachment sets the size of the pass and the others must match it. Zero by
        // zero marks that none has been seen yet, since a live texture has no such level.
        if (r.width == 0 && r.height == 0) {
            r.width = w;
            r.height = h;
        } else if (w != r.width || h != r.height) {
            device->error("beginRenderPass \"%s\": attachments differ in size", pass->label.c_str());
            ok = false;
        }
    };
    if (descriptor->colorAttachmentCount > TWGPU_MAX_COLOR_TARGETS) {
        device->error("beginRenderPass \"%s\": more than %u colour attachments", pass->label.c_str(),
                      TWGPU_MAX_COLOR_TARGETS);
        ok = false;
    } else if (descriptor->colorAttachmentCount && !descriptor->colorAttachments) {
        device->error("beginRenderPass \"%s\": the colour attachments are missing", pass->label.c_str());
        ok = false;
    }
    // Stops after the first faulty attachment, because its fields could mislead the checks of the
    // next one.
    for (size_t i = 0; ok && i < descriptor->colorAttachmentCount; ++i) {
        const WGPURenderPassColorAttachment& a = descriptor->colorAttachments[i];
        ColourAttachment c;
        c.loadOp = a.loadOp;
        c.clear = a.clearValue;
        // An attachment without a view is a gap. It is still pushed, so the following ones keep
        // their index and match the pipeline's targets.
        if (a.view) {
            const WGPUTextureImpl* t = a.view->texture.get();
            if (!(t->usage & WGPUTextureUsage_RenderAttachment) || t->info.depth || t->info.stencil) {
                device->error("beginRenderPass \"%s\": colour attachment %zu is not a colour render attachment",
                              pass->label.c_str(), i);
                ok = false;
            }
            checkSize(a.view);
            // The whole texture is compared, not the level: two levels of one texture are refused
            // as well, because AttachedSubresources can bring just one of them to the front.
            for (const ColourAttachment& other : r.colours)
                if (other.view && other.view->texture.get() == t) {
                    device->error("beginRenderPass \"%s\": colour attachment %zu shares its texture with another",
                                  pass->label.c_str(), i);
                    ok = false;
                }
            c.view = Ref<WGPUTextureViewImpl>(a.view);
            if (a.resolveTarget) {
                const WGPUTextureViewImpl* rv = a.resolveTarget;
                const WGPUTextureImpl* r = rv->texture.get();
                // The target must match in format and in the size of the level each view shows,
                // since pixels are carried over one to one.
                if (r->format != t->format || rv->mipLevelCount != 1 || rv->arrayLayerCount != 1 ||
                    r->levelWidth(rv->baseMipLevel) != t->levelWidth(a.view->baseMipLevel) ||
                    r->levelHeight(rv->baseMipLevel) != t->levelHeight(a.view->baseMipLevel)) {
                    device->error("beginRenderPass \"%s\": resolve target %zu does not match its attachment",
                                  pass->label.c_str(), i);
                    ok = false;
                }
                c.resolve = Ref<WGPUTextureViewImpl>(a.resolveTarget);
            }
        }
        r.colours.push_back(std::move(c));
    }
    if (ok && descriptor->depthStencilAttachment && descriptor->depthStencilAttachment->view) {
        const WGPURenderPassDepthStencilAttachment& d = *descriptor->depthStencilAttachment;
        const WGPUTextureImpl* t = d.view->texture.get();
        if (!(t->usage & WGPUTextureUsage_RenderAttachment) || !(t->info.depth || t->info.stencil)) {
            device->error(
                "beginRenderPass \"%s\": the depth-stencil attachment is not a depth-stencil render "
                "attachment",
                pass->label.c_str());
            ok = false;
        }
        checkSize(d.view);
        // The load operations and clear values are stored as given; they are applied when the pass
        // executes, not here.
        r.depthStencil = Ref<WGPUTextureViewImpl>(d.view);
        r.depthLoad = d.depthLoadOp;
        r.stencilLoad = d.stencilLoadOp;
        r.depthClear = d.depthClearValue;
        r.stencilClear = d.stencilClearValue;
        r.depthReadOnly = d.depthReadOnly;
        r.stencilReadOnly = d.stencilReadOnly;
        // Written as "not within" so that a NaN, for which every comparison is false, is refused
        // too. The value is not looked at when the depth is loaded or read-only, as it would not
        // be used.
        if (t->info.depth && !d.depthReadOnly && d.depthLoadOp == WGPULoadOp_Clear &&
            !(d.depthClearValue >= 0.0f && d.depthClearValue <= 1.0f)) {
            device->error("beginRenderPass \"%s\": the depth clear value must lie in 0..1", pass->label.c_str());
            ok = false;
        }
    }
    if (WGPUQuerySetImpl* q = descriptor->occlusionQuerySet) {
        if (!q->valid || q->destroyed || q->type != WGPUQueryType_Occlusion) {
            device->error("beginRenderPass \"%s\": the occlusion query set is %s", pass->label.c_str(),
                          !q->valid ? "invalid" : q->destroyed ? "destroyed" : "not of occlusion queries");
            ok = false;
        } else {
            r.occlusion = Ref<WGPUQuerySetImpl>(q);
            // One flag per query of the set: beginOcclusionQuery allows each index once in a pass.
            // The vector's size also serves as its upper bound.
            pass->queried.assign(q->count, 0);
        }
    }
    // The encoder is marked open below even so, to keep the caller's later end call matched;
    // finish then yields an invalid command buffer.
    if (!ok) encoder->invalid = true;
    encoder->passOpen = true;
    return pass;
}

WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder encoder,
                                                        WGPURenderPassDescriptor const* descriptor) {
    return guarded(encoder ? encoder->device.get() : nullptr, "beginRenderPass",
                   [&] { return beginRenderPass(encoder, descriptor); });
}

static void commandEncoderClearBuffer(WGPUCommandEncoder encoder, WGPUBuffer buffer, uint64_t offset, uint64_t size) {
    if (!encoder || !encoderOpen(encoder, "clearBuffer")) return;
    WGPUDeviceImpl* device = encoder->device.get();
    if (!buffer) {
        device->error("clearBuffer: no buffer");
        encoder->invalid = true;
        return;
    }
    // Resolved to a byte count at recording, so the command can be executed without another look
    // at the buffer's size.
    uint64_t length = size == WGPU_WHOLE_SIZE ? (offset <= buffer->size ? buffer->size - offset : 0) : size;
    if (offset % 4 || length % 4 || !rangeInside(offset, length, buffer->size) ||
        !(buffer->usage & WGPUBufferUsage_CopyDst)) {
        device->error("clearBuffer: bad range or usage on buffer \"%s\"", buffer->label.c_str());
        encoder->invalid = true;
        return;
    }
    // The command's reference keeps the buffer alive until it has run or been dropped.
    encoder->commands.emplace_back(ClearBufferCmd{Ref<WGPUBufferImpl>(buffer), offset, length});
}

void wgpuCommandEncoderClearBuffer(WGPUCommandEncoder encoder, WGPUBuffer buffer, uint64_t offset, uint64_t size) {
    guarded(encoder ? encoder->device.get() : nullptr, "commandEncoderClearBuffer",
            [&] { commandEncoderClearBuffer(encoder, buffer, offset, size); });
}

static void commandEncoderCopyBufferToBuffer(WGPUCommandEncoder encoder, WGPUBuffer source, uint64_t sourceOffset,
                                             WGPUBuffer destination, uint64_t destinationOffset, uint64_t size) {
    if (!encoder || !encoderOpen(encoder, "copyBufferToBuffer")) return;
    WGPUDeviceImpl* device = encoder->device.get();
    // Missing handles are tested first because all later tests read through them. One chain gives
    // one message per call.
    const char* problem = nullptr;
    if (!source || !destination)
        problem = "missing buffer";
    else if (!(source->usage & WGPUBufferUsage_CopySrc) || !(destination->usage & WGPUBufferUsage_CopyDst))
        problem = "missing copy usage";
    else if (sourceOffset % 4 || destinationOffset % 4 || size % 4)
        problem = "offsets and size must be multiples of 4";
    else if (!rangeInside(sourceOffset, size, source->size) || !rangeInside(destinationOffset, size, destination->size))
        problem = "the copy runs past the end of a buffer";
    else if (source == destination)
        problem = "source and destination are the same buffer";
    if (problem) {
        device->error("copyBufferToBuffer: %s", problem);
        encoder->invalid = true;
        return;
    }
    // Refusing overlaps by refusing equal buffers at recording leaves the executing side with
    // plain offsets to copy between.
    encoder->commands.emplace_back(CopyBufferBuffer{Ref<WGPUBufferImpl>(source), sourceOffset,
                                                    Ref<WGPUBufferImpl>(destination), destinationOffset, size});
}

void wgpuCommandEncoderCopyBufferToBuffer(WGPUCommandEncoder encoder, WGPUBuffer source, uint64_t sourceOffset,
                                          WGPUBuffer destination, uint64_t destinationOffset, uint64_t size) {
    guarded(encoder ? encoder->device.get() : nullptr, "commandEncoderCopyBufferToBuffer", [&] {
        commandEncoderCopyBufferToBuffer(encoder, source, sourceOffset, destination, destinationOffset, size);
    });
}

static void commandEncoderCopyBufferToTexture(WGPUCommandEncoder encoder, WGPUImageCopyBuffer const* source,
                                              WGPUImageCopyTexture const* destination, WGPUExtent3D const* copySize) {
    if (!encoder || !encoderOpen(encoder, "copyBufferToTexture")) return;
    WGPUDeviceImpl* device = encoder->device.get();
    if (!source || !source->buffer || !copyExtentValid(device, destination, copySize, "copyBufferToTexture")) {
        encoder->invalid = true;
        return;
    }
    TextureCopyPoint point = copyPoint(destination);
    // The order counts: aspectBytes and the level sizes are only meaningful once the texture side
    // has passed, and the short circuit keeps the layout from being checked against a bad texture.
    if (!textureCopyValid(device, point, copySize->width, copySize->height, copySize->depthOrArrayLayers,
                          WGPUTextureUsage_CopyDst, "copyBufferToTexture") ||
        !(source->buffer->usage & WGPUBufferUsage_CopySrc) ||
        !layoutValid(device, source->buffer->size, source->layout.offset, source->layout.bytesPerRow,
                     source->layout.rowsPerImage, copySize->width, copySize->height, copySize->depthOrArrayLayers,
                     aspectBytes(point.texture.get(), point.aspect), true, "copyBufferToTexture") ||
        !copyOffsetAligned(device, source->layout.offset, point.texture.get(), point.aspect, "copyBufferToTexture")) {
        // The missing usage is the one condition above without a message of its own, so it is
        // asked again here. The other checks have reported for themselves.
        if (!(source->buffer->usage & WGPUBufferUsage_CopySrc))
            device->error("copyBufferToTexture: the buffer lacks the copy-source usage");
        encoder->invalid = true;
        return;
    }
    // Holds the layout as the caller gave it, including undefined markers, which the executing
    // side resolves by the same rule as layoutValid.
    BufferCopyPoint b{Ref<WGPUBufferImpl>(source->buffer), source->layout.offset, source->layout.bytesPerRow,
                      source->layout.rowsPerImage};
    encoder->commands.emplace_back(
        CopyBufferTexture{b, point, copySize->width, copySize->height, copySize->depthOrArrayLayers});
}

void wgpuCommandEncoderCopyBufferToTexture(WGPUCommandEncoder encoder, WGPUImageCopyBuffer const* source,
                                           WGPUImageCopyTexture const* destination, WGPUExtent3D const* copySize) {
    guarded(encoder ? encoder->device.get() : nullptr, "commandEncoderCopyBufferToTexture",
            [&] { commandEncoderCopyBufferToTexture(encoder, source, destination, copySize); });
}

static void commandEncoderCopyTextureToBuffer(WGPUCommandEncoder encoder, WGPUImageCopyTexture const* source,
                                              WGPUImageCopyBuffer const* destination, WGPUExtent3D const* copySize) {
    if (!encoder || !encoderOpen(encoder, "copyTextureToBuffer")) return;
    WGPUDeviceImpl* device = encoder->device.get();
    if (!destination || !destination->buffer || !copyExtentValid(device, source, copySize, "copyTextureToBuffer")) {
        encoder->invalid = true;
        return;
    }
    TextureCopyPoint point = copyPoint(source);
    // The same chain as for the opposite direction, with the usages exchanged: the texture must
    // allow copying from it and the buffer copying into it.
    if (!textureCopyValid(device, point, copySize->width, copySize->height, copySize->depthOrArrayLayers,
                          WGPUTextureUsage_CopySrc, "copyTextureToBuffer") ||
        !(destination->buffer->usage & WGPUBufferUsage_CopyDst) ||
        !layoutValid(device, destination->buffer->size, destination->layout.offset, destination->layout.bytesPerRow,
                     destination->layout.rowsPerImage, copySize->width, copySize->height,
                     copySize->depthOrArrayLayers, aspectBytes(point.texture.get(), point.aspect), true,
                     "copyTextureToBuffer") ||
        !copyOffsetAligned(device, destination->layout.offset, point.texture.get(), point.aspect,
                           "copyTextureToBuffer")) {
        // Reported separately for the same reason as in the buffer-to-texture copy.
        if (!(destination->buffer->usage & WGPUBufferUsage_CopyDst))
            device->error("copyTextureToBuffer: the buffer lacks the copy-destination usage");
        encoder->invalid = true;
        return;
    }
    BufferCopyPoint b{Ref<WGPUBufferImpl>(destination->buffer), destination->layout.offset,
                      destination->layout.bytesPerRow, destination->layout.rowsPerImage};
    encoder->commands.emplace_back(
        CopyTextureBuffer{point, b, copySize->width, copySize->height, copySize->depthOrArrayLayers});
}

void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder encoder, WGPUImageCopyTexture const* source,
                                           WGPUImageCopyBuffer const* destination, WGPUExtent3D const* copySize) {
    guarded(encoder ? encoder->device.get() : nullptr, "commandEncoderCopyTextureToBuffer",
            [&] { commandEncoderCopyTextureToBuffer(encoder, source, destination, copySize); });
}

static void commandEncoderCopyTextureToTexture(WGPUCommandEncoder encoder, WGPUImageCopyTexture const* source,
                                               WGPUImageCopyTexture const* destination, WGPUExtent3D const* copySize) {
    if (!encoder || !encoderOpen(encoder, "copyTextureToTexture")) return;
    WGPUDeviceImpl* device = encoder->device.get();
    if (!copyExtentValid(device, source, copySize, "copyTextureToTexture") ||
        !copyExtentValid(device, destination, copySize, "copyTextureToTexture")) {
        encoder->invalid = true;
        return;
    }
    // Both are resolved before either is checked, which is possible because copyExtentValid has
    // passed for the two of them.
    TextureCopyPoint from = copyPoint(source), to = copyPoint(destination);
    if (!textureCopyValid(device, from, copySize->width, copySize->height, copySize->depthOrArrayLayers,
                          WGPUTextureUsage_CopySrc, "copyTextureToTexture") ||
        !textureCopyValid(device, to, copySize->width, copySize->height, copySize->depthOrArrayLayers,
                          WGPUTextureUsage_CopyDst, "copyTextureToTexture")) {
        encoder->invalid = true;
        return;
    }
    // Refused even for different levels or areas that do not touch. The executing side relies on
    // it: it copies rows with memcpy, which does not allow overlap.
    if (from.texture.get() == to.texture.get()) {
        device->error("copyTextureToTexture: source and destination are the same texture");
        encoder->invalid = true;
        return;
    }
    // The aspect sizes are compared besides the formats: with one depth-stencil format on both
    // sides, depth into stencil would mix 4-byte and 1-byte texels.
    if (from.texture->format != to.texture->format ||
        aspectBytes(from.texture.get(), from.aspect) != aspectBytes(to.texture.get(), to.aspect)) {
        device->error("copyTextureToTexture: the formats differ");
        encoder->invalid = true;
        return;
    }
    encoder->commands.emplace_back(
        CopyTextureTexture{from, to, copySize->width, copySize->height, copySize->depthOrArrayLayers});
}

void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder encoder, WGPUImageCopyTexture const* source,
                                            WGPUImageCopyTexture const* destination, WGPUExtent3D const* copySize) {
    guarded(encoder ? encoder->device.get() : nullptr, "commandEncoderCopyTextureToTexture",
            [&] { commandEncoderCopyTextureToTexture(encoder, source, destination, copySize); });
}

static WGPUCommandBuffer commandEncoderFinish(WGPUCommandEncoder encoder,
                                              WGPUCommandBufferDescriptor const* descriptor) {
    if (!encoder) return nullptr;
    auto* cb = new WGPUCommandBufferImpl();
    cb->device = encoder->device;
    if (descriptor && descriptor->label) cb->label = descriptor->label;
    // A command buffer is returned here as well, marked invalid so that submitting it reports an
    // error.
    if (encoder->finished) {
        encoder->device->error("finish: the command encoder is already finished");
        cb->invalid = true;
        return cb;
    }
    // The recording is spoiled but still finished; the record of the open pass was not yet in the
    // command list and is left out.
    if (encoder->passOpen) {
        encoder->device->error("finish: a pass is still open");
        encoder->invalid = true;
    }
    encoder->finished = true;
    // Errors in recorded calls surface here: the flag any of them set on the encoder goes over to
    // the command buffer, and submit refuses it as a whole.
    cb->invalid = encoder->invalid;
    cb->commands = std::move(encoder->commands);
    // A moved-from vector is valid but its contents are not specified, so it is emptied
    // explicitly.
    encoder->commands.clear();
    return cb;
}

WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder encoder, WGPUCommandBufferDescriptor const* descriptor) {
    return guarded(encoder ? encoder->device.get() : nullptr, "commandEncoderFinish",
                   [&] { return commandEncoderFinish(encoder, descriptor); });
}

// Markers and groups are accepted and dropped, so callers that annotate their work need no special
// case.
void wgpuCommandEncoderInsertDebugMarker(WGPUCommandEncoder, char const*) {}
void wgpuCommandEncoderPopDebugGroup(WGPUCommandEncoder) {}
void wgpuCommandEncoderPushDebugGroup(WGPUCommandEncoder, char const*) {}

// ---- Render pass encoding -------------------------------------------------------------------

static void renderPassEncoderDraw(WGPURenderPassEncoder pass, uint32_t vertexCount, uint32_t instanceCount,
                                  uint32_t firstVertex, uint32_t firstInstance) {
    if (!pass || !passOpen(pass)) return;
    // The arguments go in the order indexed, count, instances, first, base vertex, first instance.
    // A plain draw has no base vertex and passes 0.
    pass->record->commands.emplace_back(CmdDraw{false, vertexCount, instanceCount, firstVertex, 0, firstInstance});
}

void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder pass, uint32_t vertexCount, uint32_t instanceCount,
                               uint32_t firstVertex, uint32_t firstInstance) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderDraw",
            [&] { renderPassEncoderDraw(pass, vertexCount, instanceCount, firstVertex, firstInstance); });
}

static void renderPassEncoderDrawIndexed(WGPURenderPassEncoder pass, uint32_t indexCount, uint32_t instanceCount,
                                         uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance) {
    if (!pass || !passOpen(pass)) return;
    // Here the first two numbers count and start in the index buffer, and the signed base vertex
    // may be negative.
    pass->record->commands.emplace_back(
        CmdDraw{true, indexCount, instanceCount, firstIndex, baseVertex, firstInstance});
}

void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder pass, uint32_t indexCount, uint32_t instanceCount,
                                      uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderDrawIndexed", [&] {
        renderPassEncoderDrawIndexed(pass, indexCount, instanceCount, firstIndex, baseVertex, firstInstance);
    });
}

static void renderPassEncoderEnd(WGPURenderPassEncoder pass) {
    if (!pass || !passOpen(pass)) return;
    pass->ended = true;
    WGPUCommandEncoderImpl* encoder = pass->encoder.get();
    // A query left open has no end command to close it, so the recording is refused instead of
    // being completed on the caller's behalf.
    if (pass->queryOpen) {
        encoder->device->error("render pass \"%s\": ended inside an occlusion query", pass->label.c_str());
        encoder->invalid = true;
    }
    // Lets the encoder take commands again, and lets finish succeed.
    encoder->passOpen = false;
    // When the encoder was finished while this pass was open, its commands have already been
    // handed on and there is no list left to join.
    if (!encoder->finished) encoder->commands.emplace_back(pass->record);
    // The encoder's command list now shares the record. The pass lets go of it, and passOpen keeps
    // later calls from reaching the null pointer.
    pass->record.reset();
}

void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder pass) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderEnd",
            [&] { renderPassEncoderEnd(pass); });
}

static void renderPassEncoderDrawIndirect(WGPURenderPassEncoder pass, bool indexed, WGPUBuffer buffer,
                                          uint64_t offset) {
    if (!pass || !passOpen(pass)) return;
    // The checks and the recording are shared through recordDrawIndirect; all that is left here is
    // to spoil the encoder when it says no.
    if (!recordDrawIndirect(pass->encoder->device.get(), pass->record->commands, indexed, buffer, offset))
        pass->encoder->invalid = true;
}

void wgpuRenderPassEncoderDrawIndirect(WGPURenderPassEncoder pass, WGPUBuffer indirectBuffer, uint64_t indirectOffset) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderDrawIndirect",
            [&] { renderPassEncoderDrawIndirect(pass, false, indirectBuffer, indirectOffset); });
}

void wgpuRenderPassEncoderDrawIndexedIndirect(WGPURenderPassEncoder pass, WGPUBuffer indirectBuffer,
                                              uint64_t indirectOffset) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderDrawIndexedIndirect",
            [&] { renderPassEncoderDrawIndirect(pass, true, indirectBuffer, indirectOffset); });
}

static void renderPassEncoderBeginOcclusionQuery(WGPURenderPassEncoder pass, uint32_t queryIndex) {
    if (!pass || !passOpen(pass)) return;
    WGPUDeviceImpl* device = pass->encoder->device.get();
    const char* problem = nullptr;
    // The query set is tested first because `queried` is sized only when there is one.
    if (!pass->record->occlusion)
        problem = "the pass has no occlusion query set";
    else if (pass->queryOpen)
        problem = "an occlusion query is already open";
    else if (queryIndex >= pass->queried.size())
        problem = "the query index is past the query set";
    else if (pass->queried[queryIndex])
        problem = "the query was already used in this pass";
    if (problem) {
        device->error("beginOcclusionQuery %u: %s", queryIndex, problem);
        pass->encoder->invalid = true;
        return;
    }
    pass->queryOpen = true;
    // Marked at the beginning of the query, so using the index again is refused even while this
    // one is open.
    pass->queried[queryIndex] = 1;
    pass->record->commands.emplace_back(CmdOcclusionQuery{true, queryIndex});
}

void wgpuRenderPassEncoderBeginOcclusionQuery(WGPURenderPassEncoder pass, uint32_t queryIndex) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderBeginOcclusionQuery",
            [&] { renderPassEncoderBeginOcclusionQuery(pass, queryIndex); });
}

static void renderPassEncoderEndOcclusionQuery(WGPURenderPassEncoder pass) {
    if (!pass || !passOpen(pass)) return;
    if (!pass->queryOpen) {
        pass->encoder->device->error("endOcclusionQuery: no occlusion query is open");
        pass->encoder->invalid = true;
        return;
    }
    pass->queryOpen = false;
    // The end command carries no query of its own, as one query at most is open; the index 0 is a
    // filler.
    pass->record->commands.emplace_back(CmdOcclusionQuery{false, 0});
}

void wgpuRenderPassEncoderEndOcclusionQuery(WGPURenderPassEncoder pass) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderEndOcclusionQuery",
            [&] { renderPassEncoderEndOcclusionQuery(pass); });
}

// The formats a render pass's attachments have, as a bundle must name them.
static TwgpuAttachmentFormats passFormats(const RenderPassRecord& r) {
    TwgpuAttachmentFormats f;
    for (const ColourAttachment& c : r.colours)
        f.colours.push_back(c.view ? c.view->format : WGPUTextureFormat_Undefined);
    while (!f.colours.empty() && f.colours.back() == WGPUTextureFormat_Undefined) f.colours.pop_back();
    // Any attachment will do for the sample count; depth-stencil is taken first, then the first
    // colour view. A pass without attachments counts as one sample.
    const WGPUTextureViewImpl* any = r.depthStencil.get();
    if (r.depthStencil) f.depthStencil = r.depthStencil->format;
    for (const ColourAttachment& c : r.colours)
        if (c.view && !any) any = c.view.get();
    f.sampleCount = any ? any->texture->sampleCount : 1;
    return f;
}

static void renderPassEncoderExecuteBundles(WGPURenderPassEncoder pass, size_t bundleCount,
                                            WGPURenderBundle const* bundles) {
    if (!pass || !passOpen(pass)) return;
    WGPUDeviceImpl* device = pass->encoder->device.get();
    if (bundleCount && !bundles) {
        device->error("executeBundles: the bundle list is missing");
        pass->encoder->invalid = true;
        return;
    }
    // Worked out once for the pass, then compared with every bundle.
    const TwgpuAttachmentFormats formats = passFormats(*pass->record);
    // All bundles are checked before any command is added, so one faulty bundle leaves the pass
    // without half of the list.
    for (size_t i = 0; i < bundleCount; ++i) {
        const WGPURenderBundleImpl* b = bundles[i];
        const char* problem = !b ? "is missing" : !b->valid ? "is invalid" : nullptr;
        if (!problem) {
            // Trailing gaps are dropped on both sides: a bundle that declares BGRA8 and an
            // undefined second target fits a pass with one BGRA8 attachment. A gap in the middle
            // still counts.
            std::vector<WGPUTextureFormat> colours = b->formats.colours;
            while (!colours.empty() && colours.back() == WGPUTextureFormat_Undefined) colours.pop_back();
            if (colours != formats.colours || b->formats.depthStencil != formats.depthStencil ||
                b->formats.sampleCount != formats.sampleCount)
                problem = "has attachment formats other than the pass's";
        }
        if (problem) {
            device->error("executeBundles: bundle %zu %s", i, problem);
            pass->encoder->invalid = true;
            return;
        }
    }
    std::vector<PassCommand>& commands = pass->record->commands;
    for (size_t i = 0; i < bundleCount; ++i) {
        // Bundles do not inherit pipeline, bindings or buffers from the pass or from each other,
        // so the state is reset before each one and again at the end.
        commands.emplace_back(CmdResetState{});
        // The commands are copied, not moved: a bundle may be executed many times.
        commands.insert(commands.end(), bundles[i]->commands.begin(), bundles[i]->commands.end());
    }
    commands.emplace_back(CmdResetState{});  // also with no bundle at all
}

void wgpuRenderPassEncoderExecuteBundles(WGPURenderPassEncoder pass, size_t bundleCount,
                                         WGPURenderBundle const* bundles) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderExecuteBundles",
            [&] { renderPassEncoderExecuteBundles(pass, bundleCount, bundles); });
}

void wgpuRenderPassEncoderInsertDebugMarker(WGPURenderPassEncoder, char const*) {}
void wgpuRenderPassEncoderPopDebugGroup(WGPURenderPassEncoder) {}
void wgpuRenderPassEncoderPushDebugGroup(WGPURenderPassEncoder, char const*) {}

static void renderPassEncoderSetBindGroup(WGPURenderPassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                          size_t dynamicOffsetCount, uint32_t const* dynamicOffsets) {
    if (!pass || !passOpen(pass)) return;
    if (!recordSetBindGroup(pass->encoder->device.get(), pass->record->commands, groupIndex, group, dynamicOffsetCount,
                            dynamicOffsets))
        pass->encoder->invalid = true;
}

void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                       size_t dynamicOffsetCount, uint32_t const* dynamicOffsets) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderSetBindGroup",
            [&] { renderPassEncoderSetBindGroup(pass, groupIndex, group, dynamicOffsetCount, dynamicOffsets); });
}

static void renderPassEncoderSetBlendConstant(WGPURenderPassEncoder pass, WGPUColor const* color) {
    if (!pass || !color || !passOpen(pass)) return;
    // The colour is copied into the command, so the caller's structure is not needed afterwards.
    pass->record->commands.emplace_back(CmdBlendConstant{*color});
}

void wgpuRenderPassEncoderSetBlendConstant(WGPURenderPassEncoder pass, WGPUColor const* color) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderSetBlendConstant",
            [&] { renderPassEncoderSetBlendConstant(pass, color); });
}

static void renderPassEncoderSetIndexBuffer(WGPURenderPassEncoder pass, WGPUBuffer buffer, WGPUIndexFormat format,
                                            uint64_t offset, uint64_t size) {
    if (!pass || !passOpen(pass)) return;
    if (!recordSetIndexBuffer(pass->encoder->device.get(), pass->record->commands, buffer, format, offset, size))
        pass->encoder->invalid = true;
}

void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder pass, WGPUBuffer buffer, WGPUIndexFormat format,
                                         uint64_t offset, uint64_t size) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderSetIndexBuffer",
            [&] { renderPassEncoderSetIndexBuffer(pass, buffer, format, offset, size); });
}

static void renderPassEncoderSetPipeline(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline) {
    if (!pass || !passOpen(pass)) return;
    if (!recordSetPipeline(pass->encoder->device.get(), pass->record->commands, pipeline))
        pass->encoder->invalid = true;
}

void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderSetPipeline",
            [&] { renderPassEncoderSetPipeline(pass, pipeline); });
}

static void renderPassEncoderSetScissorRect(WGPURenderPassEncoder pass, uint32_t x, uint32_t y, uint32_t width,
                                            uint32_t height) {
    if (!pass || !passOpen(pass)) return;
    const RenderPassRecord& r = *pass->record;
    // The rectangle must lie wholly inside the attachments, and an empty one is fine. Code that
    // draws can then use it as a bound without clipping it again.
    if (!rangeInside(x, width, r.width) || !rangeInside(y, height, r.height)) {
        pass->encoder->device->error("setScissorRect: (%u, %u) %ux%u lies outside the %ux%u attachments", x, y, width,
                                     height, r.width, r.height);
        pass->encoder->invalid = true;
        return;
    }
    pass->record->commands.emplace_back(CmdScissor{x, y, width, height});
}

void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder pass, uint32_t x, uint32_t y, uint32_t width,
                                         uint32_t height) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderSetScissorRect",
            [&] { renderPassEncoderSetScissorRect(pass, x, y, width, height); });
}

static void renderPassEncoderSetStencilReference(WGPURenderPassEncoder pass, uint32_t reference) {
    if (!pass || !passOpen(pass)) return;
    pass->record->commands.emplace_back(CmdStencilReference{reference});
}

void wgpuRenderPassEncoderSetStencilReference(WGPURenderPassEncoder pass, uint32_t reference) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderSetStencilReference",
            [&] { renderPassEncoderSetStencilReference(pass, reference); });
}

static void renderPassEncoderSetVertexBuffer(WGPURenderPassEncoder pass, uint32_t slot, WGPUBuffer buffer,
                                             uint64_t offset, uint64_t size) {
    if (!pass || !passOpen(pass)) return;
    if (!recordSetVertexBuffer(pass->encoder->device.get(), pass->record->commands, slot, buffer, offset, size))
        pass->encoder->invalid = true;
}

void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder pass, uint32_t slot, WGPUBuffer buffer, uint64_t offset,
                                          uint64_t size) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderSetVertexBuffer",
            [&] { renderPassEncoderSetVertexBuffer(pass, slot, buffer, offset, size); });
}

static void renderPassEncoderSetViewport(WGPURenderPassEncoder pass, float x, float y, float width, float height,
                                         float minDepth, float maxDepth) {
    if (!pass || !passOpen(pass)) return;
    // Twice the largest 2D texture, 16384, to either side of the origin, so a viewport may lie
    // partly outside the attachments. x = 10000 with a width of 8000 ends at 18000 and is refused.
    const float limit = 2.0f * 8192.0f;
    // Written as conditions that must hold, so a NaN in any of the six numbers makes one of them
    // false and the call is refused.
    bool ok = width >= 0 && height >= 0 && width <= 8192 && height <= 8192 && x >= -limit && y >= -limit &&
              x + width <= limit - 1 && y + height <= limit - 1 && minDepth >= 0 && minDepth <= 1 && maxDepth >= 0 &&
              maxDepth <= 1 && minDepth <= maxDepth;
    if (!ok) {
        pass->encoder->device->error("setViewport: (%g, %g, %g, %g, %g, %g) is out of range", double(x), double(y),
                                     double(width), double(height), double(minDepth), double(maxDepth));
        pass->encoder->invalid = true;
        return;
    }
    pass->record->commands.emplace_back(CmdViewport{x, y, width, height, minDepth, maxDepth});
}

void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder pass, float x, float y, float width, float height,
                                      float minDepth, float maxDepth) {
    guarded(pass && pass->encoder ? pass->encoder->device.get() : nullptr, "renderPassEncoderSetViewport",
            [&] { renderPassEncoderSetViewport(pass, x, y, width, height, minDepth, maxDepth); });
}

// ---- Surfaces and swap chains ---------------------------------------------------------------

// A frame buffer of the texture's size in memory the surface's owner lends, or an empty one.
static PixelBuffer allocateFrame(WGPUSurfaceImpl& surface, const WGPUTextureImpl& t) {
    // An empty result means that the caller must find memory elsewhere; that happens without an
    // allocator as well as when the allocator returns null.
    PixelBuffer b;
    const TwgpuFrameMemory& m = surface.memory;
    if (!m.allocate) return b;
    const size_t bytes = size_t(t.width) * t.height * t.info.bytes;
    void* token = nullptr;
    // The loan's token and release function go into the buffer, which gives the memory back when
    // it is destroyed or replaced.
    if (uint8_t* p = m.allocate(t.width, t.height, bytes, &token, m.user)) b.lend(p, bytes, m.release, token);
    return b;
}

static WGPUSwapChain createSwapChain(WGPUDevice device, WGPUSurface surface,
                                     WGPUSwapChainDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    auto* s = new WGPUSwapChainImpl();
    s->device = Ref<WGPUDeviceImpl>(device);
    s->surface = Ref<WGPUSurfaceImpl>(surface);
    s->width = descriptor->width;
    s->height = descriptor->height;
    // The texture below is BGRA8Unorm whatever format was asked for, and the present hook is told
    // a row length of 4 bytes per pixel to match.
    if (descriptor->format != WGPUTextureFormat_BGRA8Unorm)
        device->error("createSwapChain: the format must be BGRA8Unorm");
    WGPUTextureDescriptor td{};
    td.label = "swap chain";
    // Drawing to the frame and copying from it are allowed even if the caller did not ask for
    // them.
    td.usage = descriptor->usage | WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {descriptor->width, descriptor->height, 1};
    td.format = WGPUTextureFormat_BGRA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    // The texture arrives with a count of one, which the swap chain takes over.
    s->texture = Ref<WGPUTextureImpl>::adopt(wgpuDeviceCreateTexture(device, &td));
    // The first frame is drawn into memory the display reads, where the surface's owner has it.
    WGPUTextureImpl* t = s->texture.get();
    // Skipped when the texture could not be made, since there is then no size to ask memory for.
    if (t && !t->destroyed && !t->colour.empty() && surface) {
        PixelBuffer lent = allocateFrame(*surface, *t);
        if (!lent.empty()) {
            // Lent memory arrives with unknown contents, while a new texture must read as zero.
            std::memset(lent.data(), 0, lent.size());
            t->colour = std::move(lent);
        }
    }
    return s;
}

WGPUSwapChain wgpuDeviceCreateSwapChain(WGPUDevice device, WGPUSurface surface,
                                        WGPUSwapChainDescriptor const* descriptor) {
    return guarded(device, "createSwapChain", [&] { return createSwapChain(device, surface, descriptor); });
}

// The same texture object serves every frame; present exchanges the buffers behind it. The caller
// gets a reference of its own to release.
WGPUTexture wgpuSwapChainGetCurrentTexture(WGPUSwapChain swapChain) {
    if (!swapChain || !swapChain->texture) return nullptr;
    return newRef(swapChain->texture.get());
}

static WGPUTextureView swapChainGetCurrentTextureView(WGPUSwapChain swapChain) {
    if (!swapChain || !swapChain->texture) return nullptr;
    // Without a descriptor the view shows the whole texture. It is a new object at each call, and
    // the caller releases it.
    return wgpuTextureCreateView(swapChain->texture.get(), nullptr);
}

WGPUTextureView wgpuSwapChainGetCurrentTextureView(WGPUSwapChain swapChain) {
    return guarded(swapChain ? swapChain->device.get() : nullptr, "swapChainGetCurrentTextureView",
                   [&] { return swapChainGetCurrentTextureView(swapChain); });
}

// The buffer the frame after a presented one is drawn into: a spare the display has finished
// reading, else a new one while the swap chain has fewer than three, else the spare presented
// longest ago once the display has read it.
static PixelBuffer nextFrameBuffer(WGPUSurfaceImpl* surface, WGPUTextureImpl& t) {
    // The presented frame gives the size that every buffer of this swap chain has.
    const size_t bytes = t.shown.size();
    // Null when the surface lends no memory; a spare is then the device's own, and nobody outside
    // can still be reading it.
    const TwgpuFrameMemory* memory = surface && surface->memory.allocate ? &surface->memory : nullptr;
    // Asks whether the display is done with a spare. Memory that is not lent, or an owner without
    // a `ready` function, counts as done. With `wait` true the owner may block until it is.
    auto ready = [&](const PixelBuffer& b, bool wait) {
        return !b.lent() || !memory || !memory->ready || memory->ready(b.token(), wait, memory->user);
    };
    // Erasing keeps the order of the others, because the front has to stay the spare presented
    // longest ago.
    auto take = [&](size_t i) {
        PixelBuffer b = std::move(t.spares[i]);
        t.spares.erase(t.spares.begin() + std::ptrdiff_t(i));
        return b;
    };
    // Spares of another size (the texture cannot change size, but stay safe) are dropped.
    for (size_t i = 0; i < t.spares.size();)
        if (t.spares[i].size() != bytes)
            t.spares.erase(t.spares.begin() + std::ptrdiff_t(i));
        else
            ++i;
    // Goes from the oldest to the newest without waiting, so the one most likely to be finished is
    // asked first.
    for (size_t i = 0; i < t.spares.size(); ++i)
        if (ready(t.spares[i], false)) return take(i);
    // Two spares and the frame on show make three buffers, and beyond that no more are asked for.
    // If the owner has no memory to lend, the search goes on below.
    if (t.spares.size() < 2 && surface) {
        PixelBuffer fresh = allocateFrame(*surface, t);
        if (!fresh.empty()) return fresh;
    }
    if (!t.spares.empty()) {
        // Blocks until the display has let go of the oldest spare; this is what holds a caller
        // back that presents faster than frames are shown.
        ready(t.spares.front(), true);
        return take(0);
    }
    // With no spare and no lent memory, the first presents get a buffer from the device's own
    // memory.
    PixelBuffer own;
    own.assign(bytes, 0);
    return own;
}

static void present(WGPUSwapChain swapChain) {
    if (!swapChain) return;
    fence(swapChain->device.get());  // the frame is finished first
    // A destroyed texture has no frame to show. What was last presented stays available in
    // `shown`.
    if (!swapChain->texture || swapChain->texture->destroyed) return;
    WGPUTextureImpl* t = swapChain->texture.get();
    WGPUSurfaceImpl* surface = swapChain->surface.get();
    // The frame's buffer becomes `shown` as it is; the next frame is drawn into another buffer,
    // which its clear overwrites (anything else first copies the frame back).
    const bool moved = !t->colourInShown;
    // When nothing has touched the texture since the last present, its frame is still in `shown`,
    // so the same picture goes out again and no buffers move.
    if (moved) {
        // The former frame joins the spares at the back, behind the ones presented earlier.
        if (!t->shown.empty()) t->spares.push_back(std::move(t->shown));
        t->shown = std::move(t->colour);
        // From now on `colour` does not hold the frame. Code that needs the old picture looks at
        // this flag and restores it first.
        t->colourInShown = true;
    }
    swapChain->presented = true;
    // The hook runs on the calling thread and before the next buffer is chosen, so the frame goes
    // out without waiting for an older one. The row length in bytes is four times the width,
    // without padding.
    if (surface && surface->hook) surface->hook(t->shown.data(), t->width, t->height, t->width * 4, surface->hookUser);
    // Chosen after the frame went out: this may wait for the display to read an older one.
    if (moved) t->colour = nextFrameBuffer(surface, *t);
}

void wgpuSwapChainPresent(WGPUSwapChain swapChain) {
    guarded(swapChain ? swapChain->device.get() : nullptr, "present", [&] { present(swapChain); });
}

// ---- Reference counts and labels ------------------------------------------------------------

#define TW_OBJECT_FUNCTIONS(Type)                                                              \
    void wgpu##Type##AddRef(WGPU##Type object) { addRef(object); }                             \
    void wgpu##Type##Release(WGPU##Type object) { release(object); }                           \
    void wgpu##Type##SetLabel(WGPU##Type object, char const* label) {                          \
        if (object) guarded(nullptr, "setLabel", [&] { object->label = label ? label : ""; }); \
    }
// Each use defines AddRef, Release and SetLabel for one handle type. A null label empties the
// stored one, and a null object is ignored when a label is set.
TW_OBJECT_FUNCTIONS(Adapter)
TW_OBJECT_FUNCTIONS(BindGroup)
TW_OBJECT_FUNCTIONS(BindGroupLayout)
TW_OBJECT_FUNCTIONS(Buffer)
TW_OBJECT_FUNCTIONS(CommandBuffer)
TW_OBJECT_FUNCTIONS(CommandEncoder)
TW_OBJECT_FUNCTIONS(Device)
TW_OBJECT_FUNCTIONS(Instance)
TW_OBJECT_FUNCTIONS(PipelineLayout)
TW_OBJECT_FUNCTIONS(RenderPassEncoder)
TW_OBJECT_FUNCTIONS(RenderPipeline)
TW_OBJECT_FUNCTIONS(Sampler)
TW_OBJECT_FUNCTIONS(ShaderModule)
TW_OBJECT_FUNCTIONS(Surface)
TW_OBJECT_FUNCTIONS(SwapChain)
TW_OBJECT_FUNCTIONS(Texture)
TW_OBJECT_FUNCTIONS(TextureView)
#undef TW_OBJECT_FUNCTIONS

// The queue shares its device's count.
void wgpuQueueAddRef(WGPUQueue queue) {
    // The queue is a member of the device, so a reference to it must keep the whole device alive.
    if (queue) addRef(queue->device);
}
void wgpuQueueRelease(WGPUQueue queue) {
    // Gives back the reference from wgpuDeviceGetQueue or wgpuQueueAddRef. If it was the last one
    // the device goes, and the queue with it.
    if (queue) release(queue->device);
}
void wgpuQueueSetLabel(WGPUQueue, char const*) {}

}  // extern "C"

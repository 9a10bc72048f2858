// The software device's object model, shared by its source files.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "webgpu/ComputeStage.h"
#include "webgpu/ShaderLanes.h"
#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"
#include "wgsl/Wgsl.h"

namespace tw::gpu {

struct Object {
    std::atomic<uint32_t> refs{1};
    std::string label;
    virtual ~Object() = default;
};

template <typename T>
inline void addRef(T* object) {
    if (object) object->refs.fetch_add(1, std::memory_order_relaxed);
}

template <typename T>
inline void release(T* object) {
    if (object && object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

// An owning reference: takes one reference on copy, drops it on destruction.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : object_(object) { addRef(object_); }
    Ref(const Ref& other) : object_(other.object_) { addRef(object_); }
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { release(object_); }
    // Takes over a reference that the caller already owns.
    static Ref adopt(T* object) {
        Ref r;
        r.object_ = object;
        return r;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Zero-filled bytes from calloc: large buffers that are never written cost no memory.
class Storage {
public:
    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage() { std::free(bytes_); }
    bool allocate(size_t n) {
        release();
        bytes_ = static_cast<uint8_t*>(std::calloc(n ? n : 1, 1));
        size_ = bytes_ ? n : 0;
        return bytes_ != nullptr;
    }
    void release() {
        std::free(bytes_);
        bytes_ = nullptr;
        size_ = 0;
    }
    uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    void swap(Storage& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
    }

private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

// Runs of one texel value along the rows of a texture of 4-byte texels: a sprite drawn texel for
// pixel reads a run's pixels from one texel kept at hand rather than from the texture, which a
// frame's other drawing has pushed out of the caches. Built for a texture that command buffers
// go on sampling unchanged (see noteTexelRuns); whatever writes the texels drops them, and a
// write from a shader, which runs beside the drawing, marks them stale.
struct TexelRuns {
    struct Run {
        uint32_t first, end;  // texel columns [first, end)
        uint32_t texel;       // its bytes as the texture holds them
        uint32_t before;      // the texels of its row before `first` that lie in no run
    };
    uint64_t lastBuffer = 0;      // the last command buffer whose passes sampled the texture
    uint32_t buffersSampled = 0;  // command buffers that sampled it since it was last written
    bool built = false;
    std::atomic<bool> stale{false};
    uint32_t width = 0;
    std::vector<uint32_t> rowFirst;  // per row, its first run; then the number of runs
    std::vector<Run> runs;
    // The texels in no run, row after row: read from here, side by side, rather than from rows
    // mostly made of runs.
    std::vector<uint32_t> others;
    std::vector<uint32_t> othersFirst;  // per row, its first in `others`; then their number
};

// A colour texture's texels: memory of the device's own, or memory lent by a surface's owner for
// the frames the display reads straight from, given back through `release` when the buffer lets
// go of it. Copying one buffer into another copies the bytes, into the memory the target already
// has when the sizes agree: a frame copied back keeps being drawn where the display reads it.
class PixelBuffer {
public:
    using Release = void (*)(void* token);
    PixelBuffer() = default;
    PixelBuffer(PixelBuffer&& other) noexcept { swap(other); }
    PixelBuffer& operator=(PixelBuffer&& other) noexcept {
        PixelBuffer(std::move(other)).swap(*this);
        return *this;
    }
    PixelBuffer& operator=(const PixelBuffer& other) {
        if (this == &other) return *this;
        if (size_ != other.size_) {
            reset();
            own_.resize(other.size_);
            bytes_ = own_.data();
            size_ = own_.size();
        }
        if (size_) std::memcpy(bytes_, other.bytes_, size_);
        cleared = other.cleared;
        runs.reset();
        return *this;
    }
    ~PixelBuffer() { reset(); }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool lent() const { return release_ != nullptr; }
    void* token() const { return token_; }

    // `n` bytes of `value` in memory of the device's own (kept when the size is the same).
    void assign(size_t n, uint8_t value) {
        if (n != size_ || lent()) {
            reset();
            own_.assign(n, value);
            bytes_ = own_.data();
            size_ = own_.size();
        } else if (n) {
            std::memset(bytes_, value, n);
            cleared.texelBytes = 0;
            runs.reset();
        }
    }
    // Takes `size` bytes at `bytes`, which stay valid until `release(token)`.
    void lend(uint8_t* bytes, size_t size, Release release, void* token) {
        reset();
        bytes_ = bytes;
        size_ = size;
        release_ = release;
        token_ = token;
    }
    void reset() {
        if (release_) release_(token_);
        std::vector<uint8_t>().swap(own_);
        bytes_ = nullptr;
        size_ = 0;
        release_ = nullptr;
        token_ = nullptr;
        cleared = {};
        runs.reset();
    }
    void swap(PixelBuffer& other) noexcept {
        own_.swap(other.own_);  // keeps both blocks where they are
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        std::swap(release_, other.release_);
        std::swap(token_, other.token_);
        std::swap(cleared, other.cleared);
        runs.swap(other.runs);
    }

    // The rasteriser's tiles (row by row) known to hold nothing but `texel` since a pass cleared
    // them and drew nothing there: a later clear to the same texel leaves them as they are. A
    // buffer the display shows goes on holding its last clear while the frames after it are
    // drawn elsewhere, so an unchanged background is not written again. Copies carry it with the
    // bytes; render passes keep it up to date; every other write forgets it (texelBytes 0).
    struct ClearedTiles {
        uint8_t texel[16] = {};
        uint32_t texelBytes = 0;
        std::vector<uint8_t> tiles;  // 1: the tile holds only `texel`
    } cleared;
    // The runs of one texel its rows hold, when known (TexelRuns). They go with the bytes.
    std::unique_ptr<TexelRuns> runs;
    // Every write but a shader's forgets what the buffer was known to hold.
    void forgetContents() {
        cleared.texelBytes = 0;
        runs.reset();
    }

private:
    std::vector<uint8_t> own_;
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    Release release_ = nullptr;
    void* token_ = nullptr;
};

// ---- Formats --------------------------------------------------------------------------------

enum class Channel : uint8_t { Unorm8, Float16, Float32, Depth, None, Uint, Sint };

struct FormatInfo {
    uint32_t bytes = 0;     // bytes per texel of the colour aspect (depth formats: 4, the float depth)
    uint32_t channels = 0;  // stored colour channels (Uint, Sint: bytes / channels bytes each)
    Channel channel = Channel::None;
    bool bgra = false;
    bool depth = false;
    bool stencil = false;
};

FormatInfo formatInfo(WGPUTextureFormat format);
bool formatSupported(WGPUTextureFormat format);

// ---- Objects --------------------------------------------------------------------------------

struct Device;

struct PendingMap {
    WGPUBuffer buffer;  // one reference held
    WGPUBufferMapCallback callback;
    void* userdata;
    bool failed;          // refused at the call: reported as a validation failure
    uint64_t generation;  // the buffer's map generation when the request was made
};

struct PendingWorkDone {
    WGPUQueueWorkDoneCallback callback;
    void* userdata;
};

}  // namespace tw::gpu

struct WGPUInstanceImpl : tw::gpu::Object {};

struct WGPUAdapterImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUInstanceImpl> instance;
    WGPUPowerPreference powerPreference = WGPUPowerPreference_Undefined;
};

struct WGPUQueueImpl {
    WGPUDeviceImpl* device = nullptr;  // the queue lives inside its device and shares its count
};

struct WGPUDeviceImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUAdapterImpl> adapter;
    WGPUQueueImpl queue;
    std::vector<WGPUFeatureName> features;
    WGPUErrorCallback errorCallback = nullptr;
    void* errorUserdata = nullptr;
    WGPUDeviceLostCallback lostCallback = nullptr;
    void* lostUserdata = nullptr;
    bool lost = false;
    std::mutex pendingLock;
    std::vector<tw::gpu::PendingMap> pendingMaps;
    std::vector<tw::gpu::PendingWorkDone> pendingWorkDone;
    // Errors found on the device thread, reported on the calling thread at its next fence.
    std::vector<std::pair<WGPUErrorType, std::string>> deferredErrors;
    uint64_t tickTicket = 0;  // the last job queued when the device last ticked

    // Reports a validation failure through the uncaptured-error callback.
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Reports an error of another kind (out of memory, internal).
    void report(WGPUErrorType type, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

struct WGPUBufferImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUDeviceImpl> device;
    uint64_t size = 0;
    WGPUBufferUsageFlags usage = 0;
    tw::gpu::Storage data;  // freed by Destroy
    // What the buffer held before a queued write of all of it took the written memory's place: the
    // next such write fills it while the device thread may still read `data` (under spareLock).
    tw::gpu::Storage spare;
    std::mutex spareLock;
    bool destroyed = false;
    WGPUBufferMapState mapState = WGPUBufferMapState_Unmapped;
    WGPUMapModeFlags mapMode = 0;  // Write for a buffer mapped at creation
    uint64_t mapOffset = 0;
    uint64_t mapSize = 0;
    bool mappedAtCreation = false;
    uint64_t mapGeneration = 0;  // bumped by every map request and unmap
    uint64_t queueTicket = 0;    // the last job on the device thread that uses it
};

struct WGPUTextureImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUDeviceImpl> device;
    uint32_t width = 0, height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUTextureUsageFlags usage = 0;
    uint32_t sampleCount = 1;
    tw::gpu::FormatInfo info;
    WGPUTextureDimension dimension = WGPUTextureDimension_2D;
    uint32_t mipLevelCount = 1;
    uint32_t layers = 1;           // array layers of a 2D texture, slices of a 3D one at level 0
    tw::gpu::PixelBuffer colour;   // colour texels of level 0, layer 0: rows of width × bytes
    // Colour texels of the other levels and layers, at level * layers + layer (slot 0 unused;
    // a 3D level has fewer slices than level 0, and its slots past them stay empty).
    std::vector<tw::gpu::PixelBuffer> subresources;
    std::vector<float> depth;      // depth formats
    std::vector<uint8_t> stencil;  // stencil formats
    // A depth-stencil clear not written yet: the tiles marked here (the rasteriser's tiles, row by
    // row) hold these values as far as anyone can tell. Whatever reads or writes the texels writes
    // them out first (materialisePendingClear); a render pass writes out only the tiles it draws in.
    struct PendingClear {
        bool active = false;
        float depth = 0;
        uint8_t stencil = 0;
        std::vector<uint8_t> tiles;  // per tile: the aspects (bit 0 depth, bit 1 stencil) still pending
    } pendingClear;
    // A swap chain's texture keeps its last presented frame in `shown`. Presenting moves the
    // colour buffer there instead of copying, and the next frame is drawn into another buffer:
    // until something reads or loads the colour (restoreShownFrame copies it back) or a pass
    // clears all of it, the texture's contents are `shown`. `spares` are earlier frames' buffers,
    // kept for the frames to come (the display may still be reading them).
    tw::gpu::PixelBuffer shown;
    std::vector<tw::gpu::PixelBuffer> spares;
    bool colourInShown = false;
    bool destroyed = false;

    uint32_t levelWidth(uint32_t level) const { return level < 32 && (width >> level) ? width >> level : 1; }
    uint32_t levelHeight(uint32_t level) const { return level < 32 && (height >> level) ? height >> level : 1; }
    // Layers of a level: array layers, or the level's slices of a 3D texture.
    uint32_t levelLayers(uint32_t level) const {
        if (dimension != WGPUTextureDimension_3D) return layers;
        return level < 32 && (layers >> level) ? layers >> level : 1;
    }
    // The colour texels of (level, layer), which the caller has checked exist.
    tw::gpu::PixelBuffer& texels(uint32_t level, uint32_t layer) {
        return level == 0 && layer == 0 ? colour : subresources[size_t(level) * layers + layer];
    }
    const tw::gpu::PixelBuffer& texels(uint32_t level, uint32_t layer) const {
        return level == 0 && layer == 0 ? colour : subresources[size_t(level) * layers + layer];
    }
};

struct WGPUTextureViewImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUTextureImpl> texture;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUTextureAspect aspect = WGPUTextureAspect_All;
    WGPUTextureViewDimension dimension = WGPUTextureViewDimension_2D;
    uint32_t baseMipLevel = 0, mipLevelCount = 1;
    uint32_t baseArrayLayer = 0, arrayLayerCount = 1;
    // The view shows level 0 and layer 0 alone: what the sprite and native sampling paths read.
    bool firstLevelOnly() const { return baseMipLevel == 0 && mipLevelCount == 1 && baseArrayLayer == 0; }
};

struct WGPUSamplerImpl : tw::gpu::Object {
    WGPUAddressMode addressU = WGPUAddressMode_ClampToEdge;
    WGPUAddressMode addressV = WGPUAddressMode_ClampToEdge;
    WGPUAddressMode addressW = WGPUAddressMode_ClampToEdge;
    WGPUFilterMode magFilter = WGPUFilterMode_Nearest;
    WGPUFilterMode minFilter = WGPUFilterMode_Nearest;
    WGPUMipmapFilterMode mipmapFilter = WGPUMipmapFilterMode_Nearest;
    float lodMinClamp = 0.0f, lodMaxClamp = 32.0f;
    WGPUCompareFunction compare = WGPUCompareFunction_Undefined;  // set: a comparison sampler
    bool valid = true;  // false: an error object that every use refuses
};

struct WGPUShaderModuleImpl : tw::gpu::Object {
    bool wgsl = false;
    std::string code;  // WGSL text, or SPIR-V words as bytes
    // The checked form of valid WGSL, and the messages of its compilation.
    std::shared_ptr<const tw::wgsl::Program> checked;
    std::vector<tw::wgsl::Diagnostic> diagnostics;
    bool native = false;
    TwgpuNativeProgram program{};
    TwgpuSpriteTraits sprite{};
};

struct WGPUBindGroupLayoutImpl : tw::gpu::Object {
    std::vector<WGPUBindGroupLayoutEntry> entries;
    bool valid = true;  // false: an error object that every use refuses
};

struct WGPUPipelineLayoutImpl : tw::gpu::Object {
    std::vector<tw::gpu::Ref<WGPUBindGroupLayoutImpl>> groups;
    bool valid = true;  // false: an error object that every use refuses
};

struct WGPUBindGroupImpl : tw::gpu::Object {
    struct Entry {
        uint32_t binding = 0;
        tw::gpu::Ref<WGPUBufferImpl> buffer;
        uint64_t offset = 0, size = 0;
        tw::gpu::Ref<WGPUSamplerImpl> sampler;
        tw::gpu::Ref<WGPUTextureViewImpl> view;
        int32_t dynamicIndex = -1;  // a dynamic uniform buffer: its offset's place in setBindGroup's list
    };
    tw::gpu::Ref<WGPUBindGroupLayoutImpl> layout;
    std::vector<Entry> entries;
    uint32_t dynamicCount = 0;  // dynamic offsets setBindGroup takes
    bool valid = true;  // false: an error object that every use refuses
};

struct WGPURenderPipelineImpl : tw::gpu::Object {
    struct VertexBuffer {
        uint64_t stride = 0;
        WGPUVertexStepMode stepMode = WGPUVertexStepMode_Vertex;
        std::vector<WGPUVertexAttribute> attributes;
    };
    struct Target {
        WGPUTextureFormat format = WGPUTextureFormat_Undefined;
        bool blend = false;
        WGPUBlendState blendState{};
        WGPUColorWriteMaskFlags writeMask = WGPUColorWriteMask_All;
    };
    tw::gpu::Ref<WGPUPipelineLayoutImpl> layout;
    // Layout "auto": the bind group layouts reflected from the stages' WGSL.
    std::vector<tw::gpu::Ref<WGPUBindGroupLayoutImpl>> autoGroups;
    bool runnable = false;  // both stages are native programs, or the executor runs them
    TwgpuNativeProgram vertex{};
    TwgpuNativeProgram fragment{};
    // Set when the executor runs the stages: batches of 64 lanes, fragments in 2x2 quads. `vertex` and `fragment` then run
    // the same program a vertex or a pixel at a time. `batchOwner` keeps it alive.
    bool hasBatch = false;
    tw::gpu::BatchProgram batch{};
    std::shared_ptr<void> batchOwner;
    bool hasFragment = false;
    bool hasSprite = false;
    TwgpuSpriteTraits sprite{};
    std::vector<VertexBuffer> buffers;
    WGPUPrimitiveTopology topology = WGPUPrimitiveTopology_TriangleList;
    WGPUFrontFace frontFace = WGPUFrontFace_CCW;
    WGPUCullMode cullMode = WGPUCullMode_None;
    bool hasDepthStencil = false;
    WGPUDepthStencilState depthStencil{};
    std::vector<Target> targets;
};

namespace tw::gpu {

// ---- Recorded commands ----------------------------------------------------------------------

struct CmdSetPipeline {
    Ref<WGPURenderPipelineImpl> pipeline;
};
constexpr uint32_t kMaxDynamicOffsets = 8;         // dynamic uniform buffers of a pipeline layout
constexpr uint32_t kMaxDynamicStorageOffsets = 4;  // dynamic storage buffers of a pipeline layout

struct CmdSetBindGroup {
    uint32_t index;
    Ref<WGPUBindGroupImpl> group;
    // In the order of the group's dynamic bindings.
    uint32_t offsets[kMaxDynamicOffsets + kMaxDynamicStorageOffsets] = {};
};
struct CmdSetVertexBuffer {
    uint32_t slot;
    Ref<WGPUBufferImpl> buffer;
    uint64_t offset, size;
};
struct CmdSetIndexBuffer {
    Ref<WGPUBufferImpl> buffer;
    WGPUIndexFormat format;
    uint64_t offset, size;
};
struct CmdDraw {
    bool indexed;
    uint32_t count, instances, first;
    int32_t baseVertex;
    uint32_t firstInstance;
};
struct CmdViewport {
    float x, y, width, height, minDepth, maxDepth;
};
struct CmdScissor {
    uint32_t x, y, width, height;
};
struct CmdStencilReference {
    uint32_t reference;
};
struct CmdBlendConstant {
    WGPUColor colour;
};
// A draw whose counts are read from `buffer` when the pass runs (four or five 32-bit words).
struct CmdDrawIndirect {
    bool indexed;
    Ref<WGPUBufferImpl> buffer;
    uint64_t offset;
};
// Executing render bundles clears the pipeline, bind groups and vertex and index buffers, before
// each bundle and after the last.
struct CmdResetState {};
struct CmdOcclusionQuery {
    bool begin;
    uint32_t index;
};
using PassCommand = std::variant<CmdSetPipeline, CmdSetBindGroup, CmdSetVertexBuffer, CmdSetIndexBuffer, CmdDraw,
                                 CmdViewport, CmdScissor, CmdStencilReference, CmdBlendConstant, CmdDrawIndirect,
                                 CmdResetState, CmdOcclusionQuery>;

struct ColourAttachment {
    Ref<WGPUTextureViewImpl> view;
    Ref<WGPUTextureViewImpl> resolve;  // receives the colour at the end of the pass
    WGPULoadOp loadOp;
    WGPUColor clear;
};

struct RenderPassRecord {
    std::vector<ColourAttachment> colours;
    Ref<WGPUTextureViewImpl> depthStencil;
    WGPULoadOp depthLoad = WGPULoadOp_Load, stencilLoad = WGPULoadOp_Load;
    float depthClear = 1.0f;
    uint32_t stencilClear = 0;
    bool depthReadOnly = false, stencilReadOnly = false;
    uint32_t width = 0, height = 0;
    std::vector<PassCommand> commands;
    Ref<WGPUQuerySetImpl> occlusion;  // the pass's occlusion query set, if any
};

// ---- Compute passes ----------------------------------------------------------------------------

struct CmdSetComputePipeline {
    Ref<WGPUComputePipelineImpl> pipeline;
};
struct CmdDispatch {
    uint32_t x, y, z;
};
// A dispatch whose three counts are read from `buffer` when the pass runs.
struct CmdDispatchIndirect {
    Ref<WGPUBufferImpl> buffer;
    uint64_t offset;
};
using ComputeCommand = std::variant<CmdSetComputePipeline, CmdSetBindGroup, CmdDispatch, CmdDispatchIndirect>;

struct ComputePassRecord {
    std::vector<ComputeCommand> commands;
};

struct ResolveQueryCmd {
    Ref<WGPUQuerySetImpl> querySet;
    uint32_t first, count;
    Ref<WGPUBufferImpl> destination;
    uint64_t offset;
};

struct CopyBufferBuffer {
    Ref<WGPUBufferImpl> source;
    uint64_t sourceOffset;
    Ref<WGPUBufferImpl> destination;
    uint64_t destinationOffset, size;
};
struct TextureCopyPoint {
    Ref<WGPUTextureImpl> texture;
    uint32_t x, y;
    WGPUTextureAspect aspect;
    uint32_t level = 0, z = 0;  // mip level; first array layer (or 3D slice)
};
struct BufferCopyPoint {
    Ref<WGPUBufferImpl> buffer;
    uint64_t offset;
    uint32_t bytesPerRow, rowsPerImage;
};
struct CopyBufferTexture {
    BufferCopyPoint source;
    TextureCopyPoint destination;
    uint32_t width, height;
    uint32_t layers = 1;
};
struct CopyTextureBuffer {
    TextureCopyPoint source;
    BufferCopyPoint destination;
    uint32_t width, height;
    uint32_t layers = 1;
};
struct CopyTextureTexture {
    TextureCopyPoint source, destination;
    uint32_t width, height;
    uint32_t layers = 1;
};
struct ClearBufferCmd {
    Ref<WGPUBufferImpl> buffer;
    uint64_t offset, size;
};
using Command = std::variant<std::shared_ptr<RenderPassRecord>, CopyBufferBuffer, CopyBufferTexture, CopyTextureBuffer,
                             CopyTextureTexture, ClearBufferCmd, std::shared_ptr<ComputePassRecord>, ResolveQueryCmd>;

}  // namespace tw::gpu

struct WGPUCommandEncoderImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUDeviceImpl> device;
    std::vector<tw::gpu::Command> commands;
    bool passOpen = false;
    bool finished = false;
    bool invalid = false;  // an encoding error was reported; the command buffer does nothing
};

struct WGPURenderPassEncoderImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUCommandEncoderImpl> encoder;
    std::shared_ptr<tw::gpu::RenderPassRecord> record;
    bool ended = false;
    bool queryOpen = false;       // between BeginOcclusionQuery and EndOcclusionQuery
    std::vector<uint8_t> queried;  // the occlusion queries this pass has begun, one byte each
};

struct WGPUCommandBufferImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUDeviceImpl> device;
    std::vector<tw::gpu::Command> commands;
    bool invalid = false;
    bool submitted = false;
};

struct WGPUSurfaceImpl : tw::gpu::Object {
    TwgpuPresentHook hook = nullptr;
    void* hookUser = nullptr;
    TwgpuFrameMemory memory{};  // no `allocate`: frames live in the device's own memory
};

struct WGPUSwapChainImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUDeviceImpl> device;
    tw::gpu::Ref<WGPUSurfaceImpl> surface;
    tw::gpu::Ref<WGPUTextureImpl> texture;  // its `shown` frame is the last one presented
    uint32_t width = 0, height = 0;
    bool presented = false;
};

struct WGPUQuerySetImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUDeviceImpl> device;
    WGPUQueryType type = WGPUQueryType_Occlusion;
    uint32_t count = 0;
    std::vector<uint64_t> results;  // what resolving writes; written by the passes that use the set
    bool valid = true;              // false: an error object that every use refuses
    bool destroyed = false;
};

struct WGPUComputePipelineImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUPipelineLayoutImpl> layout;
    std::vector<tw::gpu::Ref<WGPUBindGroupLayoutImpl>> autoGroups;  // layout "auto"
    bool runnable = false;
    tw::gpu::ComputeProgram program{};
    std::shared_ptr<void> programOwner;
    // The bind group layouts a dispatch checks its groups against: explicit or reflected.
    const WGPUBindGroupLayoutImpl* groupLayout(uint32_t index) const {
        if (layout) return index < layout->groups.size() ? layout->groups[index].get() : nullptr;
        return index < autoGroups.size() ? autoGroups[index].get() : nullptr;
    }
    uint32_t groupCount() const { return uint32_t(layout ? layout->groups.size() : autoGroups.size()); }
};

struct WGPUComputePassEncoderImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUCommandEncoderImpl> encoder;
    std::shared_ptr<tw::gpu::ComputePassRecord> record;
    bool ended = false;
};

// What render bundles and the passes executing them must agree on.
struct TwgpuAttachmentFormats {
    std::vector<WGPUTextureFormat> colours;
    WGPUTextureFormat depthStencil = WGPUTextureFormat_Undefined;
    uint32_t sampleCount = 1;
};

struct WGPURenderBundleEncoderImpl : tw::gpu::Object {
    tw::gpu::Ref<WGPUDeviceImpl> device;
    TwgpuAttachmentFormats formats;
    std::vector<tw::gpu::PassCommand> commands;
    bool finished = false;
    bool invalid = false;
};

struct WGPURenderBundleImpl : tw::gpu::Object {
    TwgpuAttachmentFormats formats;
    std::vector<tw::gpu::PassCommand> commands;
    bool valid = true;
};

// What a shader stage sees of the bound groups. The low binding numbers that programs mostly use
// are looked up directly, the rest in a short list.
struct TwgpuResources {
    struct Slot {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        const WGPUTextureViewImpl* view = nullptr;
        const WGPUSamplerImpl* sampler = nullptr;
    };
    static constexpr uint32_t kDirect = 16;
    Slot slots[TWGPU_MAX_GROUPS][kDirect];
    struct Far {
        uint32_t group, binding;
        Slot slot;
    };
    std::vector<Far> far;

    // The slot of (group, binding), or null when nothing is bound there.
    const Slot* find(uint32_t group, uint32_t binding) const {
        if (group >= TWGPU_MAX_GROUPS || binding >= TWGPU_MAX_BINDINGS) return nullptr;
        if (binding < kDirect) return &slots[group][binding];
        for (const Far& f : far)
            if (f.group == group && f.binding == binding) return &f.slot;
        return nullptr;
    }
    // The slot of (group, binding) to fill; both are in range.
    Slot& at(uint32_t group, uint32_t binding) {
        if (binding < kDirect) return slots[group][binding];
        for (Far& f : far)
            if (f.group == group && f.binding == binding) return f.slot;
        far.push_back({group, binding, {}});
        return far.back().slot;
    }
};

namespace tw::gpu {

// The limits of the device and adapter (Device.cpp).
WGPULimits deviceLimits();

inline bool rangeInside(uint64_t offset, uint64_t size, uint64_t total) {
    return offset <= total && size <= total - offset;
}

// A buffer a queued command uses is alive (not destroyed); reports the failure (Device.cpp).
bool bufferAlive(WGPUDeviceImpl* device, WGPUBufferImpl* buffer, const char* what);

// Runs `body` so that no exception crosses the C interface: a failed allocation is reported as
// out of memory, anything else as an internal error, and the call returns an empty result.
template <typename F>
auto guarded(WGPUDeviceImpl* device, const char* what, F&& body) -> decltype(body()) {
    WGPUErrorType type = WGPUErrorType_Internal;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        type = WGPUErrorType_OutOfMemory;
    } catch (...) {
    }
    try {  // the error callback is the caller's code: it may throw too
        if (device)
            device->report(type, "%s: %s", what,
                           type == WGPUErrorType_OutOfMemory ? "out of memory" : "internal error");
    } catch (...) {
    }
    return decltype(body())();
}

// Checks and records the pass commands that render passes and render bundles share; false after
// reporting what is wrong (Device.cpp).
bool recordSetPipeline(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, WGPURenderPipeline pipeline);
bool recordSetBindGroup(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, uint32_t index,
                        WGPUBindGroup group, size_t offsetCount, const uint32_t* offsets);
bool recordSetVertexBuffer(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, uint32_t slot,
                           WGPUBuffer buffer, uint64_t offset, uint64_t size);
bool recordSetIndexBuffer(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, WGPUBuffer buffer,
                          WGPUIndexFormat format, uint64_t offset, uint64_t size);
bool recordDrawIndirect(WGPUDeviceImpl* device, std::vector<PassCommand>& commands, bool indexed, WGPUBuffer buffer,
                        uint64_t offset);
// Checks the dynamic offsets of setBindGroup and fills `command` (Device.cpp).
bool bindGroupCommand(WGPUDeviceImpl* device, uint32_t index, WGPUBindGroup group, size_t offsetCount,
                      const uint32_t* offsets, CmdSetBindGroup& command);

// Whether a bind group set for a pipeline fits the layout the pipeline has at that index: the
// same object, or entries of the same bindings and kinds.
bool groupLayoutsCompatible(const WGPUBindGroupLayoutImpl& a, const WGPUBindGroupLayoutImpl& b);

// How long one dispatch may run, in milliseconds: past it, the workgroups not started yet are
// dropped and the dispatch is reported, as a GPU's watchdog would end it (ComputePass.cpp; tests
// shorten it). A dispatch within the limits can otherwise hold up to 2^48 workgroups.
extern std::atomic<uint32_t> gDispatchTimeLimitMs;

// Runs a compute pass's commands (ComputePass.cpp) and a query resolution (QuerySets.cpp).
void executeComputePass(WGPUDeviceImpl* device, const ComputePassRecord& pass);
void executeResolve(WGPUDeviceImpl* device, const ResolveQueryCmd& resolve);

// Checks a map request and, when it can be made, marks the buffer's map pending (a new map
// generation); otherwise returns the problem and leaves the buffer as it was (Device.cpp).
const char* startMap(WGPUBufferImpl* buffer, WGPUMapModeFlags mode, size_t offset, size_t size);

// Completes the futures that are ready and whose callbacks may run outside wgpuInstanceWaitAny,
// of one device (or, null, of every device of `instance`); `wait` first waits for the work
// they wait on (Futures.cpp).
void processFutures(WGPUDeviceImpl* device, WGPUInstanceImpl* instance, bool wait);

// Writes a texture's pending depth-stencil clear into its texels (Tiling.cpp).
void materialisePendingClear(WGPUTextureImpl& texture);

// Gives a presented swap-chain texture its contents back before they are read or partly written.
inline void restoreShownFrame(WGPUTextureImpl& texture) {
    if (!texture.colourInShown) return;
    texture.colour = texture.shown;
    texture.colourInShown = false;
}

// Gives the textures a pass's bind groups hold their contents before its stages read them:
// pending depth-stencil clears are written out, presented frames copied back (Tiling.cpp).
void prepareBoundTextures(const RenderPassRecord& record);

// Runs one render pass: clears, draws, stores (RenderPass.cpp).
void executeRenderPass(WGPUDeviceImpl* device, const RenderPassRecord& pass);

// Samples a texture view at (u, v) with the sampler's addressing and magnification filter.
void sampleTexture(const WGPUTextureViewImpl* view, const WGPUSamplerImpl* sampler, float u, float v, float out[4]);

// Looks a native program up by its source (Registry in Device.cpp).
bool findNativeProgram(const std::string& source, TwgpuNativeProgram* program, TwgpuSpriteTraits* sprite);

uint32_t threadCount();

// Reports the errors the device thread has found so far, on the calling thread (Device.cpp).
void deliverDeferredErrors(WGPUDeviceImpl* device);

// Waits for the work queued on the device thread, then reports the errors it found (a fence).
void fence(WGPUDeviceImpl* device);

// Bytes of one vertex attribute of `format`; 0 for a format the device does not know.
uint32_t attributeSize(WGPUVertexFormat format);

// Half-float conversions (round to nearest even).
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t value);

}  // namespace tw::gpu

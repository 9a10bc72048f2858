/*
 * Collects draws into render passes and hands them to the GPU queue, with one static PassContext
 * as the shared state. EnsureRenderPass opens a pass on the chosen targets, and FlushBatch records
 * the pending vertices at the offsets their staged bytes will occupy in the GPU chunks.
 * EndRenderPass turns the recording into a command buffer that waits in the context until
 * SubmitFrame has queued the staging copies. Draw offsets and copied bytes have to advance
 * together, and a pass has to be ended before its draws can be submitted.
 */
#include "render/Passes.h"

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "render/VertexFormat.h"
#include "render/Batch.h"
#include "render/DefaultProgram.h"
#include "render/DrawState.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/ShaderProgram.h"
#include "render/VertexBuffer.h"

namespace tw {

namespace {

// One instance, reached through Ctx(), serves the process. The encoder and pass live from
// EnsureRenderPass to EndRenderPass; finished command buffers, chunks and requested targets
// outlast them.
struct PassContext {
    WGPUCommandEncoder encoder = nullptr;
    WGPURenderPassEncoder pass = nullptr;
    bool passOpen = false;
    // The open pass's attachments, compared by FlushIntoOpenPass (never dereferenced).
    WGPUTextureView passColour = nullptr, passDepth = nullptr;
    size_t passColourCount = 0;
    // One finished command buffer per ended pass, in drawing order, owned here until SubmitFrame
    // or ShutdownRenderCore releases it.
    std::vector<WGPUCommandBuffer> frameCommandBuffers;
    // Indices 0 to 3 are the colour slots and index 4 is the depth id; PopRenderTargets relies on
    // this order.
    std::array<int32_t, 5> requested{-1, -1, -1, -1, -1};
    std::deque<std::array<int32_t, 5>> targetStack;
    GpuChunkSet chunks[3];
    bool frameBegun = false;
    bool renderingDisabled = false;
    WGPUBuffer fanIndices = nullptr;  // 0 k k+1 for k = 1.., for frozen fans
    uint64_t fanIndexCount = 0;
    // Load operations of the next pass begun, set only while ClearTargets opens one.
    bool clearArmed = false;
    bool clearColour = false, clearDepth = false, clearStencil = false;
    WGPUColor clearColourValue{};
    float clearDepthValue = 1.0f;
    uint32_t clearStencilValue = 0;
};

PassContext& Ctx() {
    static PassContext ctx;
    return ctx;
}

RenderStats gStats;
// Set while FlushFrame submits: the frame's own device tick returns the staging buffers.
bool gStagingReturnAtTick = false;
// Kept apart from gStats so that ResetRenderStats cannot turn it back.
uint64_t gPassSerial = 0;

// This table and the next are indexed by ChunkKind, as is the array of staging pointers in
// SubmitFrame, so a change to the kinds has to reach all of them.
constexpr WGPUBufferUsageFlags kChunkUsage[3] = {WGPUBufferUsage_Vertex, WGPUBufferUsage_Index,
                                                 WGPUBufferUsage_Uniform};
constexpr StagingKind kChunkStaging[3] = {StagingKind::Vertex, StagingKind::Index, StagingKind::Uniform};
// Sixteen-bit indices run from 0 to 65535, so a fan can address no more vertices than this.
constexpr uint64_t kMaxFanVertices = 65536;

uint64_t ChunkSize(ChunkKind kind) { return GetStagingPool(kChunkStaging[kind]).chunkSize; }

// Completes the map that SubmitFrame requested. The user pointer is the StagingBuffer itself,
// which therefore has to outlive the request; until this runs, `available` stays 0 and
// AcquireStagingBuffer passes the buffer over.
void OnStagingMapped(WGPUBufferMapAsyncStatus status, void* user) {
    auto* buffer = static_cast<StagingBuffer*>(user);
    if (status != WGPUBufferMapAsyncStatus_Success) return;  // stays unavailable; a new one is made
    buffer->remaining = buffer->capacity;
    buffer->writePointer = static_cast<uint8_t*>(wgpuBufferGetMappedRange(buffer->buffer, 0, buffer->capacity));
    buffer->available = buffer->writePointer ? 1 : 0;
    buffer->cursor = 0;
}

// An attachment holds its own reference to its view.
void HoldView(WGPUTextureView& slot, WGPUTextureView view) {
    // The new reference is taken before the old one is dropped: when both are the same view,
    // releasing first could destroy it.
    if (view) wgpuTextureViewAddRef(view);
    if (slot) wgpuTextureViewRelease(slot);
    slot = view;
}

// Converts without leaving the range of uint32: the negated test also sends NaN to 0, and values
// too large are held at UINT32_MAX, since converting them directly would be undefined.
uint32_t ToPixels(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

}  // namespace

RenderStats& GetRenderStats() { return gStats; }
void ResetRenderStats() { gStats = RenderStats{}; }

GpuChunkSet& GetChunkSet(ChunkKind kind) { return Ctx().chunks[kind]; }

// The bytes are not reserved here: the caller adds them to `used` once its draw is recorded, so
// two calls in a row without that return the same space.
GpuChunk& SelectChunk(ChunkKind kind, uint64_t bytes) {
    GpuChunkSet& set = Ctx().chunks[kind];
    uint64_t size = ChunkSize(kind);
    // The comparison is >=, so a request that would fill the chunk exactly already goes to another
    // one.
    if (set.current >= set.count || set.chunks[set.current].used + bytes >= size) {
        if (set.count == set.capacity) {
            // Capacity goes 4, 8, 16 and so on. Growing moves the array, so a GpuChunk reference
            // from an earlier call for the same kind is invalid afterwards; the other kinds have
            // arrays of their own.
            uint32_t grown = set.capacity ? set.capacity * 2 : 4;
            auto* chunks = static_cast<GpuChunk*>(TW_ALLOC(sizeof(GpuChunk) * grown, true));
            if (set.count) std::memcpy(chunks, set.chunks, sizeof(GpuChunk) * set.count);
            TW_FREE(set.chunks);
            set.chunks = chunks;
            set.capacity = grown;
        }
        set.chunks[set.count] = GpuChunk{CreateGpuBuffer(size, kChunkUsage[kind]), 0, 0};
        set.count += 1;
    }
    // After an append the old current chunk still fails this test, which moves the set on to the
    // chunk just added. In a set that was empty, index 0 already names the new chunk.
    if (set.current >= set.count || set.chunks[set.current].used + bytes >= size) set.current = set.count - 1;
    return set.chunks[set.current];
}

void RendererBeginFrame() { Ctx().frameBegun = true; }

void SetRenderingDisabled(bool disabled) { Ctx().renderingDisabled = disabled; }
bool IsRenderingDisabled() { return Ctx().renderingDisabled; }

const int32_t* GetRequestedTargets() { return Ctx().requested.data(); }

// Passes all four colour slots on again with one shared depth id, whichever slot changed.
// SetRenderTarget(0, 7, -1) records 7 as both colour 0 and depth; a call for slots 1 to 3 leaves
// the recorded depth alone.
void SetRenderTarget(int slot, int32_t id, int32_t depth) {
    if (slot < 0 || slot > 3) return;
    PassContext& ctx = Ctx();
    ctx.requested[slot] = id;
    if (depth == -1) depth = id;
    if (slot == 0) ctx.requested[4] = depth;
    for (int s = 0; s < 4; ++s) SetPassTarget(s, ctx.requested[s], depth);
}

// Only the requested ids are reset. The pass targets stay as they are until the next
// SetRenderTarget, which then passes on -1 for the slots not set since.
bool PushRenderTargets() {
    PassContext& ctx = Ctx();
    ctx.targetStack.push_back(ctx.requested);
    ctx.requested.fill(-1);
    return true;
}

bool PopRenderTargets() {
    PassContext& ctx = Ctx();
    if (ctx.targetStack.empty()) return false;
    std::array<int32_t, 5> v = ctx.targetStack.back();
    // Each call passes on all four slots, so the first three send a partly restored set and the
    // fourth sends the complete one.
    for (int i = 0; i < 4; ++i) SetRenderTarget(i, v[i], v[4]);
    ctx.targetStack.pop_back();
    return true;
}

// Fills in the pass descriptor kept in the target of colour slot 0; the pass itself is begun by
// EnsureRenderPass. The descriptor points at attachment arrays inside that same RenderTarget,
// which has to stay in place until then.
void BeginRenderPass(int32_t colourId, int32_t depthId) {
    RenderTarget* rt = FindRenderTarget(colourId);
    if (!rt) return;
    const ShaderProgram* program = GetRenderState()->shader;
    // The current shader's colour outputs decide how many attachments the pass gets, held to 0..4,
    // with 1 when there is no fragment stage. The shader has to be set before the pass is opened.
    int32_t n = program && program->fragment ? program->fragment->reflection.colourOutputCount : 1;
    if (n < 0) n = 0;
    if (n > 4) n = 4;
    const PassTargets& targets = GetPassTargets();
    for (int32_t i = 0; i < n; ++i) {
        RenderTarget* target = i == 0 ? rt : FindRenderTarget(targets.colour[i]);
        WGPURenderPassColorAttachment& att = rt->colourAttachments[i];
        HoldView(att.view, target ? target->colourView : nullptr);
        att.depthSlice = 0xFFFFFFFFu;
        att.resolveTarget = nullptr;
        // Loading is the default because a frame may end a pass and open another on the same
        // target, and the earlier drawing has to survive that.
        att.loadOp = WGPULoadOp_Load;
        att.storeOp = WGPUStoreOp_Store;
    }
    RenderTarget* depth = FindRenderTarget(depthId);
    WGPURenderPassDepthStencilAttachment& ds = rt->depthAttachment;
    HoldView(ds.view, depth ? depth->depthView : nullptr);
    ds.depthLoadOp = WGPULoadOp_Load;
    ds.depthStoreOp = WGPUStoreOp_Store;
    ds.depthClearValue = 1.0f;
    ds.depthReadOnly = 0;
    ds.stencilLoadOp = WGPULoadOp_Load;
    ds.stencilStoreOp = WGPUStoreOp_Store;
    ds.stencilClearValue = 0;
    ds.stencilReadOnly = 0;
    WGPURenderPassDescriptor& desc = rt->passDescriptor;
    std::memset(&desc, 0, sizeof(desc));
    desc.colorAttachmentCount = static_cast<size_t>(n);
    desc.colorAttachments = rt->colourAttachments;
    // Without a depth view the pass is begun with no depth-stencil attachment at all.
    desc.depthStencilAttachment = ds.view ? &ds : nullptr;
    PassContext& ctx = Ctx();
    if (!ctx.clearArmed) return;
    // Only colour slot 0 takes the clear; any further slots still load their contents.
    if (ctx.clearColour && n > 0) {
        rt->colourAttachments[0].loadOp = WGPULoadOp_Clear;
        rt->colourAttachments[0].clearValue = ctx.clearColourValue;
    }
    if (ctx.clearDepth) {
        ds.depthLoadOp = WGPULoadOp_Clear;
        ds.depthClearValue = ctx.clearDepthValue;
    }
    if (ctx.clearStencil) {
        ds.stencilLoadOp = WGPULoadOp_Clear;
        ds.stencilClearValue = ctx.clearStencilValue;
    }
}

// Does nothing while a pass is open, so a change of targets takes effect only once EndRenderPass
// has closed the pass drawing to the old ones.
void EnsureRenderPass() {
    PassContext& ctx = Ctx();
    if (ctx.passOpen || !Device()) return;
    const PassTargets& targets = GetPassTargets();
    RenderTarget* rt = FindRenderTarget(targets.colour[0]);
    if (!rt) return;  // no target to draw into: draws are dropped until one is chosen
    if (ctx.encoder) wgpuCommandEncoderRelease(ctx.encoder);
    // Every pass gets an encoder of its own, which EndRenderPass finishes into one command buffer.
    ctx.encoder = wgpuDeviceCreateCommandEncoder(Device(), nullptr);
    BeginRenderPass(targets.colour[0], targets.depth);
    rt = FindRenderTarget(targets.colour[0]);
    if (ctx.pass) wgpuRenderPassEncoderRelease(ctx.pass);
    ctx.pass = wgpuCommandEncoderBeginRenderPass(ctx.encoder, &rt->passDescriptor);
    ctx.passOpen = true;
    const WGPURenderPassDescriptor& begun = rt->passDescriptor;
    // Remembered so that FlushIntoOpenPass can tell later what this pass draws onto, even if the
    // descriptor has been filled in again by then.
    ctx.passColourCount = begun.colorAttachmentCount;
    ctx.passColour = begun.colorAttachmentCount > 0 ? begun.colorAttachments[0].view : nullptr;
    ctx.passDepth = begun.depthStencilAttachment ? begun.depthStencilAttachment->view : nullptr;
    gStats.passes += 1;
    gPassSerial += 1;
    float w = static_cast<float>(rt->width), h = static_cast<float>(rt->height);
    // A target with no texture size recorded counts as filling its texture.
    float tw = rt->textureWidth > 0 ? static_cast<float>(rt->textureWidth) : w;
    float th = rt->textureHeight > 0 ? static_cast<float>(rt->textureHeight) : h;
    // The size is ceil(w * w / tw): a target 100 wide in a texture 100 wide gives 100, and in a
    // texture 200 wide it gives 10000 / 200 = 50. The scissor below gets the same size.
    uint32_t vw = tw > 0.0f ? ToPixels(std::ceil(w * w / tw)) : 0;
    uint32_t vh = th > 0.0f ? ToPixels(std::ceil(h * h / th)) : 0;
    wgpuRenderPassEncoderSetViewport(ctx.pass, 0.0f, 0.0f, static_cast<float>(vw), static_cast<float>(vh), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetScissorRect(ctx.pass, 0, 0, vw, vh);
}

// The pass has to be ended before its encoder can be finished. Nothing reaches the queue here: the
// command buffer waits for SubmitFrame.
void EndRenderPass() {
    PassContext& ctx = Ctx();
    if (!ctx.passOpen) return;
    wgpuRenderPassEncoderEnd(ctx.pass);
    wgpuRenderPassEncoderRelease(ctx.pass);
    ctx.pass = nullptr;
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(ctx.encoder, nullptr);
    if (commands) ctx.frameCommandBuffers.push_back(commands);
    wgpuCommandEncoderRelease(ctx.encoder);
    ctx.encoder = nullptr;
    ctx.passOpen = false;
}

bool IsRenderPassOpen() { return Ctx().passOpen; }
uint64_t GetPassSerial() { return gPassSerial; }
WGPURenderPassEncoder GetRenderPass() { return Ctx().passOpen ? Ctx().pass : nullptr; }

// The vertices were written to staging memory earlier; this records a draw that reads them from
// the GPU chunk, where SubmitFrame puts them before the draw runs.
void FlushBatch(bool endAndSubmit) {
    PendingBatch& batch = *GetPendingBatch();
    if (batch.vertexCount == 0) {
        // An empty batch still ends the pass and submits, because earlier flushes may have left
        // draws waiting.
        if (endAndSubmit) {
            EndRenderPass();
            SubmitFrame();
        }
        return;
    }
    const VertexFormat* format = GetRenderState()->vertexFormat;
    uint64_t stride = format ? static_cast<uint64_t>(format->stride) : 0;
    uint64_t vbytes = batch.vertexCount * stride;
    GpuChunk& vertexChunk = SelectChunk(kChunkVertex, vbytes);
    GpuChunk* indexChunk = nullptr;
    uint64_t ibytes = 0;
    uint64_t drawnIndices = batch.indexCount;
    if (batch.indexed) {
        StagingBuffer* staging = batch.indexStaging;
        uint64_t padded = batch.indexCount;
        // Pads with zero indices to a multiple of four, 8 bytes, as far as the staging buffer has
        // room; buffer copies need sizes that are multiples of 4 bytes. Six indices become 8, so
        // 16 bytes are taken while the draw still uses 6.
        while (padded % 4 != 0 && staging && staging->remaining >= 2) {
            std::memset(staging->writePointer + staging->cursor, 0, 2);
            staging->cursor += 2;
            staging->remaining -= 2;
            padded += 1;
        }
        ibytes = 2 * padded;
        indexChunk = &SelectChunk(kChunkIndex, ibytes);
    }
    // With no pass open the draw is dropped, yet the counts and chunk offsets below still move on:
    // the bytes are already staged and will be copied, so later draws have to start after them.
    if (WGPURenderPassEncoder pass = GetRenderPass()) {
        wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertexChunk.buffer, vertexChunk.used, vbytes);
        if (indexChunk) {
            wgpuRenderPassEncoderSetIndexBuffer(pass, indexChunk->buffer, WGPUIndexFormat_Uint16, indexChunk->used,
                                                ibytes);
            wgpuRenderPassEncoderDrawIndexed(pass, static_cast<uint32_t>(drawnIndices), 1, 0, 0, 0);
        } else {
            wgpuRenderPassEncoderDraw(pass, static_cast<uint32_t>(batch.vertexCount), 1, 0, 0);
        }
        gStats.draws += 1;
    }
    batch.vertexCount = 0;
    batch.indexCount = 0;
    vertexChunk.used += vbytes;
    if (indexChunk) indexChunk->used += ibytes;
    if (endAndSubmit) {
        EndRenderPass();
        SubmitFrame();
    }
}

void FlushFrame() {
    gStagingReturnAtTick = true;
    FlushBatch(true);
    gStagingReturnAtTick = false;
}

// The batch is flushed even when the answer is null. The views are compared as addresses, and
// passOpen is tested first because the remembered views stay set after a pass has ended.
WGPURenderPassEncoder FlushIntoOpenPass(WGPUTextureView colour, WGPUTextureView depth) {
    FlushBatch(false);
    const PassContext& ctx = Ctx();
    if (!ctx.passOpen || !colour || ctx.passColourCount != 1 || ctx.passColour != colour || ctx.passDepth != depth)
        return nullptr;
    return ctx.pass;
}

// Takes the first buffer that is available and has room, and adds one to the pool otherwise.
// Buffers still waiting for their map to complete are not available.
StagingBuffer* AcquireStagingBuffer(StagingPool& pool, uint64_t bytes) {
    for (uint64_t i = 0; i < pool.count; ++i) {
        StagingBuffer* b = pool.buffers[i];
        if (b->available && b->remaining >= bytes) return b;
    }
    return AddStagingBuffer(pool);
}

// Queues the staging copies, then the finished passes, then returns the staging buffers and
// rewinds the chunks. A pass still open is not in frameCommandBuffers, which is why FlushBatch
// calls EndRenderPass first.
void SubmitFrame() {
    PassContext& ctx = Ctx();
    PendingBatch& batch = *GetPendingBatch();
    WGPUQueue queue = Queue();
    // Pointers to the batch's own fields, so that the second loop can clear them and the next
    // batch has to acquire staging buffers anew.
    StagingBuffer** current[3] = {&batch.vertexStaging, &batch.indexStaging, &batch.uniformStaging};
    for (int kind = 0; kind < 3; ++kind) {
        StagingBuffer* sb = *current[kind];
        if (!sb || !queue) continue;
        uint64_t written = sb->capacity - sb->remaining;
        // A shadow buffer's bytes lie in ordinary memory and are written through the queue. A
        // mapped buffer has to be unmapped before a submitted copy may read it, and is unavailable
        // until it is mapped again.
        if (sb->cpuShadow)
            wgpuQueueWriteBuffer(queue, sb->buffer, 0, sb->writePointer, written);
        else
            wgpuBufferUnmap(sb->buffer);
        sb->available = sb->cpuShadow;
        GpuChunkSet& set = ctx.chunks[kind];
        if (set.count == 0) SelectChunk(static_cast<ChunkKind>(kind), 0);
        GpuChunk& last = set.chunks[set.count - 1];
        GpuChunk& cur = set.chunks[set.current < set.count ? set.current : set.count - 1];
        if (written > 0) {
            // Each copy is submitted at once, ahead of the frame's passes below, so the chunks
            // hold their data when the draws read them.
            WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(Device(), nullptr);
            wgpuCommandEncoderCopyBufferToBuffer(encoder, sb->buffer, 0, last.buffer, cur.copied, written);
            cur.copied += written;
            WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
            wgpuQueueSubmit(queue, 1, &commands);
            wgpuCommandBufferRelease(commands);
            wgpuCommandEncoderRelease(encoder);
        }
    }
    if (!ctx.frameCommandBuffers.empty() && queue) {
        wgpuQueueSubmit(queue, ctx.frameCommandBuffers.size(), ctx.frameCommandBuffers.data());
    }
    // Released whether or not there was a queue to submit them to.
    for (WGPUCommandBuffer c : ctx.frameCommandBuffers) wgpuCommandBufferRelease(c);
    ctx.frameCommandBuffers.clear();

    bool mapped = false;
    // A second loop, because mapping may be requested only after the copies that read these
    // buffers have been submitted. Shadow buffers can be refilled at once, as the queue write has
    // already taken their bytes.
    for (int kind = 0; kind < 3; ++kind) {
        StagingBuffer* sb = *current[kind];
        if (!sb) continue;
        if (sb->cpuShadow) {
            sb->remaining = sb->capacity;
            sb->cursor = 0;
            sb->available = 1;
        } else if (queue) {
            wgpuBufferMapAsync(sb->buffer, WGPUMapMode_Write, 0, sb->capacity, OnStagingMapped, sb);
            mapped = true;
        }
        *current[kind] = nullptr;
    }
    if (mapped && Device() && !gStagingReturnAtTick) wgpuDeviceTick(Device());
    // Later copies are queued behind the work just submitted, so every chunk can be filled from
    // offset 0 again.
    for (GpuChunkSet& set : ctx.chunks) {
        for (uint32_t i = 0; i < set.count; ++i) set.chunks[i].used = set.chunks[i].copied = 0;
        set.current = 0;
    }
    ReleaseFrameBindGroups();
    FreeQueuedUniformWrites();
    gStats.submissions += 1;
}

void SubmitVertexBuffer(IVertexBuffer* buffer, uint32_t first, uint32_t count, VertexFormat* format, int32_t type,
                        int32_t texture) {
    // Flushed before any state changes, so that batched vertices are drawn first and with the
    // state they were queued under. This happens even when the call then returns for lack of a
    // buffer or format.
    FlushBatch(false);
    if (!buffer || !format) return;
    PassContext& ctx = Ctx();
    SetPrimitiveType(type);
    SetVertexFormat(format);
    GetPendingBatch()->texture = texture;
    ApplyDrawState();
    WGPURenderPassEncoder pass = GetRenderPass();
    if (!pass) return;
    uint64_t stride = static_cast<uint64_t>(format->stride);
    // Binding at this offset makes `first` vertex 0 of the draw, so the shared fan indices work
    // for any starting vertex.
    uint64_t offset = static_cast<uint64_t>(first) * stride;
    uint64_t size = static_cast<uint64_t>(count) * stride;
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, *buffer->GetBuffer(), offset, size);
    if (type != kPrimTriangleFan) {
        wgpuRenderPassEncoderDraw(pass, count, 1, 0, 0);
        gStats.draws += 1;
        return;
    }
    // A fan through the indices 0 k k+1, which are the same for every fan: one buffer serves all.
    if (count < 3) return;
    uint64_t n = count;
    if (n > kMaxFanVertices) {
        log::Write(log::kError, "Render: a frozen fan of {} vertices is drawn up to vertex {}\n", n, kMaxFanVertices);
        n = kMaxFanVertices;
    }
    if (!ctx.fanIndices) {
        // Built once for the largest fan: 65534 triangles of 3 indices, 196602 in all, the last
        // triangle being 0 65534 65535.
        uint64_t total = 3 * (kMaxFanVertices - 2);
        std::vector<uint16_t> indices(total);  // an even count: a byte size that is a multiple of 4
        for (uint64_t k = 1; k + 1 < kMaxFanVertices; ++k) {
            indices[3 * (k - 1)] = 0;
            indices[3 * (k - 1) + 1] = static_cast<uint16_t>(k);
            indices[3 * (k - 1) + 2] = static_cast<uint16_t>(k + 1);
        }
        ctx.fanIndices = CreateGpuBufferWithData(indices.data(), indices.size() * 2, WGPUBufferUsage_Index);
        ctx.fanIndexCount = total;
    }
    // A fan of n vertices has n - 2 triangles: 5 vertices use the first 9 indices, 0 1 2, 0 2 3
    // and 0 3 4.
    uint64_t drawn = 3 * (n - 2);
    wgpuRenderPassEncoderSetIndexBuffer(pass, ctx.fanIndices, WGPUIndexFormat_Uint16, 0, ctx.fanIndexCount * 2);
    wgpuRenderPassEncoderDrawIndexed(pass, static_cast<uint32_t>(drawn), 1, 0, 0, 0);
    gStats.draws += 1;
}

namespace {

// The full-target quad of ClearTargets, when it is the first thing drawn into a pass, writes what the
// pass's clear load operations write: the pass is begun with them instead, which the device fills
// without shading a pixel. Anything that makes the quad's bytes differ from a plain fill (a partial
// viewport, fog, corner marks, depth outside the range, multisampling) keeps the quad.
bool ClearWithLoadOperations(uint32_t colour, float depth, int32_t stencil, int32_t flags) {
    PassContext& ctx = Ctx();
    // With a pass open, EnsureRenderPass would return early and the clear would be lost; with
    // vertices pending, the clear is not the first thing drawn.
    if (ctx.passOpen || GetPendingBatch()->vertexCount != 0 || !Device() || GetCornerIdFlag()) return false;
    if (GetRenderState()->fogEnable) return false;
    // Written as a negated range test so that a NaN depth also falls back to the quad.
    if ((flags & 2) && !(depth >= 0.0f && depth <= 1.0f)) return false;
    const PassTargets& targets = GetPassTargets();
    const RenderTarget* rt = FindRenderTarget(targets.colour[0]);
    if (!rt || rt->sampleCount > 1 || rt->width <= 0 || rt->height <= 0) return false;
    // The pass's scissor covers the texture only when the target fills it.
    int32_t w = rt->textureWidth > 0 ? rt->textureWidth : rt->width;
    int32_t h = rt->textureHeight > 0 ? rt->textureHeight : rt->height;
    if (rt->width < w || rt->height < h) return false;
    const float* v = GetViewport()->viewport;
    if (!(v[0] <= 0.0f && v[1] <= 0.0f && v[0] + v[2] >= static_cast<float>(w) &&
          v[1] + v[3] >= static_cast<float>(h)))
        return false;
    const RenderTarget* ds = FindRenderTarget(targets.depth);
    // The depth attachment matters only when depth or stencil is cleared. It then has to match the
    // colour texture's size, as the load operation fills the whole attachment.
    if (ds && ds->depthView && (flags & 6)) {
        int32_t dw = ds->textureWidth > 0 ? ds->textureWidth : ds->width;
        int32_t dh = ds->textureHeight > 0 ? ds->textureHeight : ds->height;
        if (dw != w || dh != h || ds->sampleCount > 1) return false;
    }
    // The quad's colour reaches the fragment as each byte / 255 in single precision.
    auto channel = [&](int shift) { return static_cast<double>(static_cast<float>((colour >> shift) & 0xFF) / 255.0f); };
    ctx.clearColour = (flags & 1) != 0;
    // The lowest byte is red and the highest alpha: 0xFF0000FF gives red 1, green 0, blue 0 and
    // alpha 1.
    ctx.clearColourValue = WGPUColor{channel(0), channel(8), channel(16), channel(24)};
    ctx.clearDepth = (flags & 2) != 0;
    ctx.clearDepthValue = depth;
    ctx.clearStencil = (flags & 4) != 0;
    ctx.clearStencilValue = static_cast<uint32_t>(stencil & 0xFF);
    // Armed only around this one call; left set, the next pass begun would wipe its targets
    // instead of loading them.
    ctx.clearArmed = true;
    EnsureRenderPass();
    ctx.clearArmed = false;
    // If no pass could be opened, false sends ClearTargets on to the quad.
    return ctx.passOpen;
}

}  // namespace

// Sets up state for a full-target quad, tries the load operations first, and puts back the
// matrices, state, shader and draw depth that it changed.
void ClearTargets(uint32_t colour, float depth, int32_t stencil, int32_t flags) {
    if (flags == 0) return;
    Matrix4 saved[3];
    GetMatrix(kMatrixView, saved[0].m);
    GetMatrix(kMatrixProjection, saved[1].m);
    GetMatrix(kMatrixWorld, saved[2].m);
    Matrix4 identity;
    Matrix_Identity(identity);
    // With identity matrices the quad's corners at -1 and 1 are clip-space positions, so it spans
    // the whole viewport.
    SetMatrices(identity.m, identity.m, identity.m);
    GpuPushState();
    ShaderProgram* previousShader = GetRenderState()->shader;
    SetCullMode(0);
    SetAlphaTestEnable(0);
    SetBlendEnable(0);
    // With colour not asked for, a mask of 0 lets the quad change depth or stencil alone.
    SetColourWriteMask((flags & 1) ? 15 : 0);
    if (flags & 2) {
        SetZTestEnable(1);
        SetZFunc(8);
        SetZWriteEnable(1);
    } else {
        SetZTestEnable(0);
        SetZWriteEnable(0);
    }
    if (flags & 4) {
        SetStencilEnable(1);
        SetStencilFunc(8);
        SetStencilReadMask(0xFFFFFFFFu);
        SetStencilWriteMask(0xFFFFFFFFu);
        SetStencilPassOp(3);
        SetStencilRef(stencil & 0xFF);
    } else {
        SetStencilEnable(0);
    }
    // Set before ClearWithLoadOperations, because BeginRenderPass takes the number of colour
    // attachments from the current shader.
    SetShader(GetDefaultShader());
    float savedDepth = GetDrawDepth();
    // The depth is stored and then read back with GetDrawDepth, so both ways of clearing use the
    // same value.
    SetDrawDepth(depth);
    if (ClearWithLoadOperations(colour, GetDrawDepth(), stencil, flags))
        SetVertexFormat(GetDefaultVertexFormat());  // as the quad would have left it
    else
        EmitQuadVertices(-1, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}, 0, 0, 0, 0, colour, colour, colour, colour);
    SetDrawDepth(savedDepth);
    SetShader(previousShader);
    GpuPopState();
    // The arguments go world, view, projection, while `saved` holds view, projection, world.
    SetMatrices(saved[2].m, saved[0].m, saved[1].m);
}

void RequestRenderTarget(int32_t id, int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight,
                         int32_t sampleCount, uint32_t format) {
    if (IsRenderingDisabled()) return;
    CreateRenderTarget(id, width, height, textureWidth, textureHeight, sampleCount, format);
}

void CreateTexture(int32_t id, const void* pixels, int32_t width, int32_t height) {
    // Sizes are checked while still signed; a negative one would become huge in the casts below.
    if (IsRenderingDisabled() || width <= 0 || height <= 0) return;
    ReleaseGpuTextureEntry(
        CreateTextureObjects(id, pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
}

bool CreateTextureTakingPixels(int32_t id, uint8_t* pixels, int32_t width, int32_t height) {
    if (IsRenderingDisabled() || width <= 0 || height <= 0) return false;
    return CreateTextureObjectsTakingPixels(id, pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void FreeTexture(int32_t id) {
    if (IsRenderingDisabled()) return;
    DestroyTexture(id);
}

// Returns 1 whenever rendering is enabled; it does not report on the update itself.
int32_t UploadTextureRegion(int32_t id, const void* pixels, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (IsRenderingDisabled()) return 0;
    UpdateTextureRegion(id, pixels, x, y, width, height);
    return 1;
}

void ReadTexturePixels(int32_t id, void* destination, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (IsRenderingDisabled()) return;
    // Pending draws have to be submitted before the copy, or the pixels read would lack them.
    // While rendering is disabled, the destination is left untouched.
    FlushBatch(true);
    CopyTextureToBuffer(id, destination, x, y, width, height);
}

// Finished but unsubmitted command buffers are dropped, not submitted. Pointers and counts are
// reset with the objects, so later use creates them afresh; the rendering-disabled flag keeps its
// value.
void ShutdownRenderCore() {
    PassContext& ctx = Ctx();
    ResetDrawState();
    for (WGPUCommandBuffer c : ctx.frameCommandBuffers) wgpuCommandBufferRelease(c);
    ctx.frameCommandBuffers.clear();
    for (GpuChunkSet& set : ctx.chunks) {
        for (uint32_t i = 0; i < set.count; ++i) {
            wgpuBufferDestroy(set.chunks[i].buffer);
            wgpuBufferRelease(set.chunks[i].buffer);
        }
        TW_FREE(set.chunks);
        // An empty set makes the next SelectChunk allocate again instead of using freed chunks.
        set = GpuChunkSet{};
    }
    if (ctx.pass) wgpuRenderPassEncoderRelease(ctx.pass);
    if (ctx.encoder) wgpuCommandEncoderRelease(ctx.encoder);
    ctx.pass = nullptr;
    ctx.encoder = nullptr;
    ctx.passOpen = false;
    if (ctx.fanIndices) {
        wgpuBufferDestroy(ctx.fanIndices);
        wgpuBufferRelease(ctx.fanIndices);
    }
    ctx.fanIndices = nullptr;
    ctx.fanIndexCount = 0;
    ctx.requested.fill(-1);
    ctx.targetStack.clear();
    FreeQueuedUniformWrites();
    *GetPendingBatch() = PendingBatch{};
}

}  // namespace tw

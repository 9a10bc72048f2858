// Render passes and frame submission: one command encoder with at most one open pass on the targets
// that SetRenderTarget chose; batches are drawn from large GPU buffers that live for the run, and
// once a frame (or when a staging buffer runs full) the staged bytes are copied into them and
// everything is submitted.
#pragma once

#include <cstdint>

#include "webgpu/webgpu.h"

namespace tw {

struct StagingBuffer;
struct StagingPool;
struct VertexFormat;
class IVertexBuffer;

// Counts kept for tests and benchmarks; they only grow (ResetRenderStats zeroes them).
struct RenderStats {
    uint64_t draws = 0;              // draw and draw-indexed calls
    uint64_t passes = 0;             // render passes begun
    uint64_t submissions = 0;        // SubmitFrame calls
    uint64_t pipelinesMade = 0;      // render pipelines created
    uint64_t bindGroupsMade = 0;     // bind groups created
    uint64_t bindGroupLayoutsMade = 0;
    uint64_t pipelineSets = 0;       // pipelines set on a pass
    uint64_t viewportSets = 0;       // viewports set on a pass by ApplyDrawState
    uint64_t stencilRefSets = 0;     // stencil references set on a pass
};
RenderStats& GetRenderStats();
void ResetRenderStats();

// One set of GPU buffers per kind (vertex, index, uniform).
struct GpuChunk {
    WGPUBuffer buffer = nullptr;
    uint64_t used = 0;    // bytes handed to draws since the last submission
    uint64_t copied = 0;  // bytes filled by staging copies since the last submission
};
enum ChunkKind { kChunkVertex = 0, kChunkIndex = 1, kChunkUniform = 2 };
struct GpuChunkSet {
    GpuChunk* chunks = nullptr;  // memory manager
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t current = 0;
};
GpuChunkSet& GetChunkSet(ChunkKind kind);
// Makes the current chunk one that can take bytes more (appending one when needed); returns it.
GpuChunk& SelectChunk(ChunkKind kind, uint64_t bytes);

void RendererBeginFrame();

// --norendering: the texture and render-target entry points below do nothing.
void SetRenderingDisabled(bool disabled);
bool IsRenderingDisabled();

// Requested targets: colour ids of slots 0..3 and the depth id (-1 none).
const int32_t* GetRequestedTargets();  // five ids
// depth -1 means "the target id".
void SetRenderTarget(int slot, int32_t id, int32_t depth);
bool PushRenderTargets();
bool PopRenderTargets();  // false when the stack is empty

void BeginRenderPass(int32_t colourId, int32_t depthId);
void EnsureRenderPass();
void EndRenderPass();
bool IsRenderPassOpen();
// Grows with every pass begun, whoever began it.
uint64_t GetPassSerial();
WGPURenderPassEncoder GetRenderPass();

// Draws the pending batch; with endAndSubmit also ends the pass and submits the frame.
void FlushBatch(bool endAndSubmit);
// The frame's end: FlushBatch(true), with the staging buffers' return left to the frame's device
// tick. A tick here would wait for the frame just submitted at the frame's own tick; without it the
// device draws the frame while the game goes on with its next one (a frame behind at most).
void FlushFrame();
// Draws the pending batch and returns the open pass when it draws onto the colour view `colour`
// alone, with `depth` as its depth-stencil attachment (null: none), so that the caller can record
// more draws into it before FlushBatch(true) ends it; null when no such pass is open. Draws that
// follow the frame's own in the same pass are drawn in the same tiles, while those are in cache.
WGPURenderPassEncoder FlushIntoOpenPass(WGPUTextureView colour, WGPUTextureView depth);
template <typename F>
auto FlushAndCall(F&& f) {
    FlushBatch(true);
    return f();
}
StagingBuffer* AcquireStagingBuffer(StagingPool& pool, uint64_t bytes);
void SubmitFrame();

// A frozen buffer's vertices drawn outside the batch. A fan is drawn through 16-bit indices made once
// per buffer.
void SubmitVertexBuffer(IVertexBuffer* buffer, uint32_t first, uint32_t count, VertexFormat* format,
                        int32_t type, int32_t texture);

// flags: 1 colour, 2 depth, 4 stencil. Draws a quad over the whole target.
void ClearTargets(uint32_t colour, float depth, int32_t stencil, int32_t flags);

// Texture and render-target entry points, inert while rendering is disabled.
void RequestRenderTarget(int32_t id, int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight,
                         int32_t sampleCount, uint32_t format);
void CreateTexture(int32_t id, const void* pixels, int32_t width, int32_t height);
// CreateTexture taking over `pixels` (a memory-manager block of width × height × 4 bytes) when it
// makes a new texture; false, and the pixels still the caller's, otherwise.
bool CreateTextureTakingPixels(int32_t id, uint8_t* pixels, int32_t width, int32_t height);
void FreeTexture(int32_t id);
int32_t UploadTextureRegion(int32_t id, const void* pixels, int32_t x, int32_t y, int32_t width, int32_t height);
void ReadTexturePixels(int32_t id, void* destination, int32_t x, int32_t y, int32_t width, int32_t height);

// Releases every GPU object the render core holds and empties its lists (process exit, tests).
void ShutdownRenderCore();

}  // namespace tw

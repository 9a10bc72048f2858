// GPU textures by texture id, pixel uploads and read-backs, the eight sampler slots and the
// sampler cache.
#pragma once

#include <cstdint>

#include "base/Hash.h"
#include "webgpu/webgpu.h"

namespace tw {

struct SamplerStage;

// Render-target texture id of the window, and the bit that turns a colour id into its depth id.
constexpr int32_t kWindowTargetId = 0xABCD;
constexpr int32_t kDepthIdBit = 0x7F000000;

struct GpuTextureEntry {
    WGPUTexture texture = nullptr;          // one reference held
    WGPUTextureView attachmentView = nullptr;  // render attachment (and sampling for colour)
    WGPUTextureView samplingView = nullptr;    // colour: a second view; depth: depth-only view
    int32_t sampleCount = 1;
};

using GpuTextureTable = HashTable<IntegerKey, GpuTextureEntry, 128>;

GpuTextureTable& GetGpuTextureTable();
// The entry of an id, or null.
GpuTextureEntry* FindGpuTexture(int32_t id);

// Device format of a render-target texture of a format id; Undefined for formats that cannot be
// render targets (11 and anything outside 6..15).
WGPUTextureFormat RenderTargetFormat(uint32_t format);
// Bytes per pixel moved for a device format (depth formats: the depth aspect); 0 when unknown.
uint32_t BytesPerPixelOfGpuFormat(WGPUTextureFormat format);

// The creation operations return copies that carry their own references: release them (or call
// ReleaseGpuTextureEntry) when only the existence of the texture matters.
// RGBA8 texture from width × height × 4 bytes of pixels; an existing id keeps its entry.
GpuTextureEntry CreateTextureObjects(int32_t id, const void* pixels, uint32_t width, uint32_t height);
// The same texture made to own `pixels` (a memory-manager block of width × height × 4 bytes, freed
// with the texture) instead of a copy: no copying, and no fresh memory to fault in. False, the
// pixels left to the caller, when the id already has an entry or there is no device.
bool CreateTextureObjectsTakingPixels(int32_t id, uint8_t* pixels, uint32_t width, uint32_t height);
// Colour texture of a render target; an existing id keeps its entry (whatever its size).
GpuTextureEntry CreateTargetTexture(int32_t id, uint32_t width, uint32_t height, uint32_t sampleCount,
                                    uint32_t format);
// Depth-stencil texture (cleared to depth 1, stencil 0) and its attachment view.
void GetOrCreateDepthTexture(int32_t id, uint32_t width, uint32_t height, uint32_t sampleCount,
                             WGPUTexture* texture, WGPUTextureView* attachmentView);
void ReleaseGpuTextureEntry(const GpuTextureEntry& entry);

// Releases the views, destroys the texture at once and erases the entry; absent ids are ignored.
void DestroyTexture(int32_t id);
// Uploads a rectangle of packed rows into an existing texture; absent ids are ignored.
void UpdateTextureRegion(int32_t id, const void* pixels, int32_t x, int32_t y, int32_t width, int32_t height);
void CopyBufferToTexture(const GpuTextureEntry& entry, int32_t id, const void* pixels, int32_t x, int32_t y,
                         int32_t width, int32_t height);
// Reads a rectangle back into dst (rows packed at width); blocks until the bytes are there.
// Returns false, leaving dst untouched, when the id has no texture, the rectangle is not inside
// the texture or the mapping fails.
bool CopyTextureToBuffer(int32_t id, void* dst, int32_t x, int32_t y, int32_t width, int32_t height);

// Called while a read-back waits for its mapping, to draw the pending batch without ending the
// frame. Set by the batcher; null draws nothing.
using PendingBatchFlush = void (*)();
void SetReadbackFlush(PendingBatchFlush flush);

// Eight slots, one per sampler stage: the sampler bound to it and the texture id bound to it.
struct SamplerSlot {
    WGPUSampler sampler = nullptr;  // one reference held
    int32_t texture = -1;
};
constexpr int32_t kSamplerSlotCount = 8;
SamplerSlot* GetSamplerSlots();

// 64-bit key of a stage's sampler settings (the stage index included).
uint64_t HashSamplerKey(const SamplerStage& stage);
// Puts the sampler for the stage's settings into the stage's slot, creating and caching it on
// first use.
void GetOrCreateSampler(const SamplerStage& stage);
int32_t SamplerCacheCount();

// Releases every texture, sampler and slot (process exit, tests).
void ReleaseGpuTextures();

}  // namespace tw

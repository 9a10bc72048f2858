// Render targets by id (colour and depth-stencil views of one size with their pass description),
// and the targets of the next pass.
#pragma once

#include <cstdint>

#include "base/Hash.h"
#include "webgpu/webgpu.h"

namespace tw {

struct RenderTarget {
    int32_t width = 0;
    int32_t height = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t sampleCount = 1;
    WGPUTextureView colourView = nullptr;  // one reference held
    WGPUTextureView depthView = nullptr;   // one reference held
    uint8_t colourViewChanged = 1;
    uint8_t depthViewChanged = 1;
    // Filled by the pass set-up. The descriptor's pointers are set there, right before a pass
    // begins: records move when the table grows.
    WGPURenderPassColorAttachment colourAttachments[8];
    WGPURenderPassDepthStencilAttachment depthAttachment;
    WGPURenderPassDescriptor passDescriptor;
};

using RenderTargetTable = HashTable<IntegerKey, RenderTarget, 128>;
RenderTargetTable& GetRenderTargetTable();
RenderTarget* FindRenderTarget(int32_t id);
// Removes a record, releasing its views.
void EraseRenderTarget(int32_t id);

// A target owning its textures (colour of the format, depth-stencil under id | 0x7F000000), entered
// under the id and under id | 0x7F000000; an existing id changes nothing.
void CreateRenderTarget(int32_t id, int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight,
                        int32_t sampleCount, uint32_t format);
// A target whose colour view is installed every frame (the window with a swap chain).
void CreateSwapChainRenderTarget(int32_t id, int32_t width, int32_t height, int32_t sampleCount);
void SetRenderTargetColourView(int32_t id, WGPUTextureView view);
void SetRenderTargetDepthView(int32_t id, WGPUTextureView view);

// Colour targets of the next pass (zero at start) and its depth target (-1 at start).
struct PassTargets {
    int32_t colour[4] = {0, 0, 0, 0};
    int32_t depth = -1;
};
PassTargets& GetPassTargets();
// Stores the slot's colour id; slot 0 also stores the depth id.
void SetPassTarget(int32_t slot, int32_t colourId, int32_t depthId);

// Releases every record (process exit, tests).
void ReleaseRenderTargets();

}  // namespace tw

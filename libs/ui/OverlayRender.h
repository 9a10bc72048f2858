// The overlay's render back-end: Dear ImGui's draw data (vertex and index lists, clip rectangles,
// the font atlas) drawn through the GPU device with a WGSL stage that runs as a native program.
// Vertex, index and uniform buffers rotate over a few frames in flight.
//
// Most of the overlay looks the same from frame to frame, so the start of a draw list that has
// stayed the same for a few frames (the whole list, or the part before what changes, such as the
// end of a view with a live plot) is drawn once into a layer of its own: a texture over the pixels
// that start can cover, drawn onto transparent pixels, which gives colour premultiplied by alpha.
// From then on the layer is composited onto the target as one quad with the premultiplied blend,
// which the device draws on its fast path for whole quads, and the rest of the list is drawn
// straight onto the target. A change within the layer's part (its vertices, indices, commands or
// the pixels of a picture it draws) draws the layer again from the shorter start; callbacks and
// textures other than the atlas and the pictures always are drawn straight. The layers, in ImGui's
// order, give the direct drawing's pixels within one step of rounding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "webgpu/webgpu.h"

struct ImDrawData;

namespace tw {

constexpr int32_t kOverlayFramesInFlight = 3;

// Starts the back-end for targets of the colour format (depth format for the target's depth
// attachment, Undefined for none). Needs the ImGui context. Its pipeline, buffers and font atlas
// are made by the first overlay frame: a game that never shows the overlay pays nothing for them.
void OverlayRenderInit(WGPUDevice device, int32_t framesInFlight, WGPUTextureFormat colourFormat,
                       WGPUTextureFormat depthFormat);
// Before ImGui's new frame: makes the device objects and uploads the font atlas the first time.
void OverlayRenderNewFrame();
void OverlayRenderShutdown();
bool OverlayRenderStarted();
// Compares the draw lists with those of the last frame and records, on the encoder, the passes that
// draw the layers to be drawn again. Before the pass over the target is begun on the same encoder.
void OverlayRenderPrepare(const ImDrawData* data, WGPUCommandEncoder encoder);
// Records the draw lists into an open pass over a target of the format given at start: the layers
// prepared for this draw data composited, the other lists drawn. Without a prepare for the same
// draw data every list is drawn.
void OverlayRenderDrawData(const ImDrawData* data, WGPURenderPassEncoder pass);

// Layers on (the default) or off: off, every list is drawn onto the target every frame. Turning
// them off releases them.
void OverlayRenderUseLayers(bool use);
// What the last drawn frame did with its draw lists.
struct OverlayRenderCounts {
    int32_t layersDrawn = 0;       // lists drawn into their layer
    int32_t layersComposited = 0;  // layers composited onto the target
    int32_t listsDrawn = 0;        // lists drawn onto the target whole
    int32_t endsDrawn = 0;         // lists whose layer holds their start, the rest drawn onto the target
    int32_t layersKept = 0;        // layer textures held after the frame
};
OverlayRenderCounts OverlayRenderLastCounts();

// A picture the overlay draws from pixels made on the processor (RGBA8 with straight alpha, rows
// packed), kept under `key` and written to its texture now, ahead of the frame's drawing: lists
// drawing it are taken to have changed. Its ImTextureID, or null while the back-end has no device
// objects (before its first frame). Without pixels, the picture kept under `key` as it was last
// written (unchanged), or null when none of that size is: a picture that stays the same is given
// once.
// With `rows`, only those runs of rows are written (none when `runs` is 0); the rest of the
// texture keeps what it held, and the owner draws only the rows it wrote.
struct OverlayPictureRows {
    uint32_t first, end;  // rows [first, end)
};
void* OverlayPicture(uint32_t key, uint32_t width, uint32_t height, const uint32_t* pixels,
                     const OverlayPictureRows* rows = nullptr, size_t runs = 0);

// The overlay stage's WGSL text, under which its native program is registered.
const char* OverlayShaderText();

}  // namespace tw

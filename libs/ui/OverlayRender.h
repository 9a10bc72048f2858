// The overlay's render back-end: Dear ImGui's draw data (vertex and index lists, clip rectangles,
// the font atlas) drawn through the GPU device with a WGSL stage that runs as a native program.
// Vertex, index and uniform buffers rotate over a few frames in flight.
#pragma once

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
// Records the draw lists into an open pass over a target of the format given at start.
void OverlayRenderDrawData(const ImDrawData* data, WGPURenderPassEncoder pass);

// The overlay stage's WGSL text, under which its native program is registered.
const char* OverlayShaderText();

}  // namespace tw

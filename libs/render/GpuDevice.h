// The device and queue the render core draws with, stored once by the framework at start-up.
#pragma once

#include "webgpu/webgpu.h"

namespace tw {

// Stores both pointers (the handles must outlive the render core). Returns true.
bool SetDeviceAndQueue(WGPUDevice* device, WGPUQueue* queue);
WGPUDevice* GetDevice();
WGPUQueue* GetQueue();

// The handles themselves; null while no device was set (rendering disabled).
inline WGPUDevice Device() { return GetDevice() ? *GetDevice() : nullptr; }
inline WGPUQueue Queue() { return GetQueue() ? *GetQueue() : nullptr; }

// Releases every device object the render core made (pipelines and their layouts, shader modules,
// queued uniform writes, render targets, GPU textures and samplers, staging pools), before the
// device itself goes. The texture table's records stay.
void ReleaseDeviceObjects();

}  // namespace tw

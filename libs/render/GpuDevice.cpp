/*
 * Stores pointers to the caller's handles, not copies, and releases what was built on the device
 * in one fixed sequence.
 */
#include "render/GpuDevice.h"

#include "render/GpuBuffers.h"
#include "render/GpuTextures.h"
#include "render/PipelineCache.h"
#include "render/RenderTargets.h"
#include "render/ShaderProgram.h"

namespace tw {

namespace {
WGPUDevice* gDevice = nullptr;
WGPUQueue* gQueue = nullptr;
}  // namespace

bool SetDeviceAndQueue(WGPUDevice* device, WGPUQueue* queue) {
    gDevice = device;
    gQueue = queue;
    return true;
}

WGPUDevice* GetDevice() { return gDevice; }
WGPUQueue* GetQueue() { return gQueue; }

// The stored pointers stay set, so Device() and Queue() answer as before afterwards.
void ReleaseDeviceObjects() {
    ReleasePipelineCaches();
    ReleaseShaderModules();
    FreeQueuedUniformWrites();
    ReleaseRenderTargets();
    ReleaseGpuTextures();
    ReleaseStagingPools();
}

}  // namespace tw

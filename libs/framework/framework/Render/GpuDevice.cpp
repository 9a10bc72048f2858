/*
 * Keeps the one device and queue pointer that the rendering code shares, and tears down what was
 * built on them.
 */
#include "framework/Render/GpuDevice.h"

#include "framework/Render/GpuBuffers.h"
#include "framework/Render/GpuTextures.h"
#include "framework/Render/PipelineCache.h"
#include "framework/Render/RenderTargets.h"
#include "framework/Render/ShaderProgram.h"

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

// Leaves gDevice and gQueue as they are: the getters go on returning the old pointers until
// SetDeviceAndQueue replaces them.
void ReleaseDeviceObjects() {
    ReleasePipelineCaches();
    ReleaseShaderModules();
    FreeQueuedUniformWrites();
    ReleaseRenderTargets();
    ReleaseGpuTextures();
    ReleaseStagingPools();
}

}  // namespace tw

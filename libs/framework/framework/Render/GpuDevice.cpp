#include "framework/Render/GpuDevice.h"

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

}  // namespace tw

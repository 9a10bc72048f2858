// Opens the software GPU device as the drawing tests use it: the first adapter, a device with the
// default limits and its queue. Every error the device reports is appended to `errors`, which must
// outlive the device.
#pragma once

#include <string>
#include <vector>

#include "webgpu/webgpu.h"

inline void OpenTestGpu(WGPUInstance& instance, WGPUAdapter& adapter, WGPUDevice& device, WGPUQueue& queue,
                        std::vector<std::string>& errors) {
    instance = wgpuCreateInstance(nullptr);
    wgpuInstanceRequestAdapter(
        instance, nullptr,
        [](WGPURequestAdapterStatus, WGPUAdapter a, const char*, void* user) { *static_cast<WGPUAdapter*>(user) = a; },
        &adapter);
    device = wgpuAdapterCreateDevice(adapter, nullptr);
    queue = wgpuDeviceGetQueue(device);
    wgpuDeviceSetUncapturedErrorCallback(
        device,
        [](WGPUErrorType, const char* message, void* user) {
            static_cast<std::vector<std::string>*>(user)->emplace_back(message);
        },
        &errors);
}

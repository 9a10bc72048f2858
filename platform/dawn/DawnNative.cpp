/*
 * Wraps the WebGPU C calls that list adapters and describe features, turning callback and
 * out-parameter results into plain return values.
 */
#include "dawn/DawnNative.h"

#include "webgpu/twgpu.h"

namespace tw::dawn {

NativeInstance::NativeInstance() : instance(wgpuCreateInstance(nullptr)) {}

NativeInstance::~NativeInstance() {
    if (instance) wgpuInstanceRelease(instance);
}

std::vector<WGPUAdapter> NativeInstance::EnumerateAdapters() {
    std::vector<WGPUAdapter> adapters;
    WGPURequestAdapterOptions options{};
    // The callback fills a local vector through a bare pointer, so this relies on the request
    // being answered before the call returns. A failed request leaves the list empty.
    wgpuInstanceRequestAdapter(
        instance, &options,
        [](WGPURequestAdapterStatus status, WGPUAdapter adapter, const char*, void* user) {
            if (status == WGPURequestAdapterStatus_Success && adapter)
                static_cast<std::vector<WGPUAdapter>*>(user)->push_back(adapter);
        },
        &adapters);
    return adapters;
}

FeatureInfo GetFeatureInfo(WGPUFeatureName feature) {
    FeatureInfo info{"unknown", "", ""};
    const char* name = nullptr;
    const char* description = nullptr;
    const char* link = nullptr;
    // Null texts become empty strings, so callers can print all three fields unchecked.
    if (twgpuGetFeatureInfo(feature, &name, &description, &link)) {
        info.name = name ? name : "";
        info.description = description ? description : "";
        info.url = link ? link : "";
    }
    return info;
}

}  // namespace tw::dawn

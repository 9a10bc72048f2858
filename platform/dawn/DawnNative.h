// What the framework uses of the GPU library's native layer, over the software device: a native
// instance that lists the device's adapters, the feature texts of the adapter report, and the
// toggles descriptor the framework chains into its instance.
#pragma once

#include <cstddef>
#include <vector>

#include "webgpu/webgpu.h"

namespace tw::dawn {

// A native instance of its own, for listing adapters only.
class NativeInstance {
public:
    NativeInstance();
    ~NativeInstance();
    NativeInstance(const NativeInstance&) = delete;
    NativeInstance& operator=(const NativeInstance&) = delete;

    // Every adapter in enumeration order, each carrying one reference the caller releases. The
    // software device has exactly one.
    std::vector<WGPUAdapter> EnumerateAdapters();

private:
    WGPUInstance instance;
};

struct FeatureInfo {
    const char* name;
    const char* description;
    const char* url;
};
// The texts of a feature; a code the device does not know gets "unknown" and empty texts.
FeatureInfo GetFeatureInfo(WGPUFeatureName feature);

// Chained into an instance descriptor to switch named toggles on or off. The software device
// accepts every toggle ("allow_unsafe_apis" among them): it has no unsafe paths to unlock.
constexpr WGPUSType kSTypeTogglesDescriptor = static_cast<WGPUSType>(0x0005000A);
struct TogglesDescriptor {
    WGPUChainedStruct chain;
    size_t enabledToggleCount;
    const char* const* enabledToggles;
    size_t disabledToggleCount;
    const char* const* disabledToggles;
};

}  // namespace tw::dawn

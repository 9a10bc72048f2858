// GPU script objects over a device of the test's own, their members called as a script calls them
// (GpuScriptTest.h). The binary runs on a started VM with every module registered (so the GPU
// prototypes hold their members) and without collections.
#pragma once

#include <gtest/gtest.h>

#include "../GpuScriptTest.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Converters.h"

namespace twtest {

class GpuMemberTest : public tw::gputest::OwnGpuTest {
protected:
    // A buffer's script object (mapped for writing when made mapped).
    tw::VXObjectBase* NewBuffer(uint64_t size, uint32_t usage, bool mappedAtCreation = false) {
        WGPUBufferDescriptor descriptor{};
        descriptor.size = size;
        descriptor.usage = usage;
        descriptor.mappedAtCreation = mappedAtCreation;
        return tw::WrapBuffer(wgpuDeviceCreateBuffer(device, &descriptor), mappedAtCreation ? 2 : 0);
    }

    template <class Box>
    static typename Box::HandleType HandleOf(tw::VXObjectBase* object) {
        Box* box = tw::TryCastNative<Box>(tw::BoxObject(object));
        EXPECT_NE(box, nullptr);
        return box ? box->handle : nullptr;
    }

    // Delivers the device's completions, as the frame's tick does.
    void Tick() { wgpuDeviceTick(device); }
};

}  // namespace twtest

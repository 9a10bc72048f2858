// GPU script objects over a device of the test's own, and their members called as a script calls
// them. The binary runs on a started VM with every module registered (so the GPU prototypes hold
// their members) and without collections.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "TestGpu.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"

namespace twtest {

class GpuMemberTest : public ::testing::Test {
protected:
    void SetUp() override { OpenTestGpu(instance, adapter, device, queue, errors); }

    void TearDown() override {
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }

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

    // A property read as a script reads it: through the prototype and its getters.
    static tw::twval Read(tw::VXObjectBase* object, const char* name) { return object->OpGet(tw::InternAtom(name)); }

    static tw::twval CallMember(tw::VXObjectBase* object, const char* name, std::vector<tw::twval> args) {
        const tw::twval member = Read(object, name);
        return tw::InvokeFunction(tw::BoxObject(object), member, static_cast<int32_t>(args.size()), args.data());
    }

    // What the call raised, as "<kind>:<message>" (argument errors as their text), or
    // "<nothing raised>".
    static std::string RaisedByMember(tw::VXObjectBase* object, const char* name, std::vector<tw::twval> args) {
        tw::test::RecordErrors record;
        return tw::test::RaisedBy([&] { CallMember(object, name, std::move(args)); });
    }

    // What a call with `self` raised when the error is an error object (the casts raise those):
    // "<name>: <message>".
    static std::string ErrorRaisedWithSelf(tw::twval self, tw::VXObjectBase* holder, const char* name,
                                           std::vector<tw::twval> args) {
        try {
            tw::InvokeFunction(self, Read(holder, name), static_cast<int32_t>(args.size()), args.data());
        } catch (const tw::ScriptException& e) {
            tw::VXObjectBase* error = tw::ValueToObjectOrNull(e.value);
            if (!error) return tw::test::RaisedText(e);
            return tw::test::TextOf(Read(error, "name")) + ": " + tw::test::TextOf(Read(error, "message"));
        }
        return "<nothing raised>";
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    std::vector<std::string> errors;
};

}  // namespace twtest

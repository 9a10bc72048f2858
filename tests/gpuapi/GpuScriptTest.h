// What the GPU script API's tests share: the two ways they get a device (the runtime's own,
// started headless for the suite, or a software device of the test's own), and calling members of
// script objects as a script's method call does, with what the call raised as text.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ScriptCalls.h"
#include "TestGpu.h"
#include "core/GameExit.h"
#include "framework/RenderFramework.h"
#include "render/RenderState.h"
#include "twvm/Atoms.h"
#include "twvm/Object.h"
#include "ui/Overlay.h"
#include "webgpu/webgpu.h"

namespace tw::gputest {

inline twval Num(double d) { return BoxDouble(d); }
inline twval Int(int32_t i) { return BoxInt32(i); }

// A plain script object with the members, in order.
inline twval Obj(std::vector<std::pair<const char*, twval>> members) {
    VXObjectBase* o = VXObjectBase::Create();
    for (auto& [name, value] : members) o->SetPropertyByName(name, value);
    return BoxObject(o);
}

// A property read as a script reads it: through the prototype and its getters.
inline twval Member(VXObjectBase* object, const char* name) { return object->OpGet(InternAtom(name)); }
inline twval Member(twval object, const char* name) { return Member(ValueToObjectOrNull(object), name); }

// Calls `function` with `self` as its self.
inline twval CallWithSelf(twval self, twval function, std::vector<twval> args = {}) {
    return InvokeFunction(self, function, static_cast<int32_t>(args.size()), args.data());
}
// Calls a member of an object the way a script's method call does.
inline twval Call(twval object, const char* member, std::vector<twval> args = {}) {
    return CallWithSelf(object, Member(object, member), std::move(args));
}
inline twval Call(VXObjectBase* object, const char* member, std::vector<twval> args = {}) {
    return Call(BoxObject(object), member, std::move(args));
}

// A raised value as "<name>: <message>" for an error object, the text itself for a string
// (argument errors, and every error while RecordErrors is in force), else "<not an error>".
inline std::string ErrorText(const twval& v) {
    VXObjectBase* error = ValueToObjectOrNull(v);
    if (!error) return ValueIsString(v) ? test::TextOf(v) : "<not an error>";
    return test::TextOf(Member(error, "name")) + ": " + test::TextOf(Member(error, "message"));
}
template <class F>
std::string ErrorRaisedBy(F&& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        return ErrorText(e.value);
    }
    return "<nothing raised>";
}

// What calling `f` raised as "<kind>:<message>": errors made while RecordErrors is in force are
// such strings already, error objects made directly (the casts' TypeErrors) give their name's kind.
template <class F>
std::string KindRaisedBy(F&& f, const char* nothing = "<nothing raised>") {
    try {
        f();
    } catch (const ScriptException& e) {
        VXObjectBase* error = ValueToObjectOrNull(e.value);
        if (!error) return test::RaisedText(e);
        const std::string name = test::TextOf(Member(error, "name"));
        for (int32_t kind = 0; kind < kErrorKindCount; kind++)
            if (name == kErrorKindNames[kind])
                return fmt::format("{}:{}", kind, test::TextOf(Member(error, "message")));
        return "<not an error>";
    }
    return nothing;
}

// What a member call raised, as ErrorRaisedBy gives it.
inline std::string RaisesError(twval object, const char* member, std::vector<twval> args = {}) {
    return ErrorRaisedBy([&] { Call(object, member, std::move(args)); });
}
// What calling `holder`'s member with another self raised, as ErrorRaisedBy gives it: the casts
// refuse a self of the wrong kind.
inline std::string RaisesErrorWithSelf(twval self, VXObjectBase* holder, const char* member,
                                       std::vector<twval> args = {}) {
    return ErrorRaisedBy([&] { CallWithSelf(self, Member(holder, member), std::move(args)); });
}
// What a member call raised with errors recorded, as KindRaisedBy gives it.
inline std::string RaisesKind(VXObjectBase* object, const char* member, std::vector<twval> args = {}) {
    test::RecordErrors record;
    return KindRaisedBy([&] { Call(object, member, std::move(args)); });
}

// A WGSL shader module on `device`.
inline WGPUShaderModule NewModule(WGPUDevice device, const char* code) {
    WGPUShaderModuleWGSLDescriptor wgsl{};
    wgsl.chain.sType = WGPUSType_ShaderModuleWGSLDescriptor;
    wgsl.code = code;
    WGPUShaderModuleDescriptor descriptor{};
    descriptor.nextInChain = &wgsl.chain;
    return wgpuDeviceCreateShaderModule(device, &descriptor);
}

// A pipeline of the module's "vs" and "fs" drawing triangles into one rgba8unorm target, with the
// layout derived from the shader.
inline WGPURenderPipeline NewRenderPipeline(WGPUDevice device, WGPUShaderModule module) {
    WGPUColorTargetState target{};
    target.format = WGPUTextureFormat_RGBA8Unorm;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = "fs";
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor descriptor{};
    descriptor.vertex.module = module;
    descriptor.vertex.entryPoint = "vs";
    descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    descriptor.multisample.count = 1;
    descriptor.multisample.mask = 0xFFFFFFFF;
    descriptor.fragment = &fragment;
    return wgpuDeviceCreateRenderPipeline(device, &descriptor);
}

// The runtime's own device and queue, started headless once for the suite; the device's errors
// go into `errors`, cleared before every test. A suite that must keep the framework's own error
// handler starts the framework itself with StartHeadless(..., false).
class HeadlessGpuTest : public ::testing::Test {
protected:
    static void StartHeadless(int32_t width = 64, int32_t height = 64, bool captureErrors = true) {
        ClearGameExit();
        FrameworkInit([] {}, nullptr, width, height, true, false, true, false, "", "");
        device = *GetWebGpuContext().device;
        queue = *GetWebGpuContext().queue;
        if (captureErrors)
            wgpuDeviceSetUncapturedErrorCallback(
                device, [](WGPUErrorType, const char* message, void*) { errors.emplace_back(message); }, nullptr);
    }
    static void StopHeadless() {
        ReleaseFrameworkObjects();
        ResetRenderState();
        OverlayShutdown();
        if (SDL_WasInit(0)) SDL_Quit();
        GetRenderFramework().window = WindowRecord{};
        ClearGameExit();
        device = nullptr;
        queue = nullptr;
    }
    static void SetUpTestSuite() { StartHeadless(); }
    static void TearDownTestSuite() { StopHeadless(); }
    void SetUp() override { errors.clear(); }

    static inline WGPUDevice device = nullptr;
    static inline WGPUQueue queue = nullptr;
    static inline std::vector<std::string> errors;
};

// A software device of the test's own, opened and released around every test; its errors go into
// `errors`.
class OwnGpuTest : public ::testing::Test {
protected:
    void SetUp() override { OpenTestGpu(instance, adapter, device, queue, errors); }
    void TearDown() override {
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    std::vector<std::string> errors;
};

}  // namespace tw::gputest

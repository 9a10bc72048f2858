// The members of textures, shader modules and pipelines, called as scripts call them on GPU
// objects over a device of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GpuMemberCalls.h"
#include "twvm/Array.h"

using namespace tw;
using namespace tw::test;
using namespace twtest;
using namespace tw::gputest;

namespace {

// Makes textures, shader modules and pipelines on the fixture's device, wraps the raw handles as
// script objects and calls their members by name. What a member returns or raises is compared as
// values and text, while complaints of the device are counted through the fixture's `errors`.
// Compilation messages arrive through a native callback that writes them as text into a global
// list, which the test reads after a Tick.
class GpuTextureMembers : public GpuMemberTest {
protected:
    VXObjectBase* NewTexture(uint32_t width, uint32_t height, WGPUTextureFormat format, uint32_t levels = 1) {
        WGPUTextureDescriptor descriptor{};
        descriptor.dimension = WGPUTextureDimension_2D;
        descriptor.size = {width, height, 1};
        descriptor.format = format;
        descriptor.mipLevelCount = levels;
        descriptor.sampleCount = 1;
        // The getter test expects exactly these two flags back from "usage", so a change here has
        // to be made there too.
        descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
        return WrapGpuHandle<TextureBox>(wgpuDeviceCreateTexture(device, &descriptor));
    }
};

TEST_F(GpuTextureMembers, GettersReadTheTextureAsBoxedIntegersAndNames) {
    // Width, height and level count all differ, so a getter that reads the wrong field cannot
    // pass.
    VXObjectBase* texture = NewTexture(256, 64, WGPUTextureFormat_RGBA16Float, 3);
    const struct {
        const char* member;
        int64_t value;
    } counts[] = {{"width", 256},
                  {"height", 64},
                  {"depthOrArrayLayers", 1},
                  {"mipLevelCount", 3},
                  {"sampleCount", 1},
                  {"usage", WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.member);
        const twval value = Member(texture, c.member);
        // Stops before unboxing, since UnboxInt64 expects a boxed 64-bit integer.
        ASSERT_EQ(ValueKind(value), kKindInt64);
        EXPECT_EQ(UnboxInt64(value), c.value);
    }
    EXPECT_EQ(TextOf(Member(texture, "format")), "rgba16float");
    EXPECT_EQ(TextOf(Member(texture, "dimension")), "2d");
    EXPECT_EQ(Member(texture, "label"), kUndefined);
    EXPECT_EQ(TextOf(Member(NewTexture(4, 4, WGPUTextureFormat_BGRA8Unorm), "format")), "bgra8unorm");
    EXPECT_TRUE(errors.empty());
}

// createView's descriptor: what it refuses, and that what it reads reaches the device (a level
// the texture lacks is the device's error).
TEST_F(GpuTextureMembers, CreateViewReadsItsDescriptor) {
    struct Case {
        const char* name;
        // Runs when the case does, so each case gets its own descriptor object.
        std::vector<twval> (*arguments)();
        std::string raised;  // "" when a view is made
        size_t deviceErrors;
    };
    auto descriptor = [](const char* key, twval value) {
        VXObjectBase* object = NewBareObject();
        object->SetPropertyByName(key, value);
        return BoxObject(object);
    };
    // The lambdas in the table must capture nothing to convert to function pointers. They can name
    // a static variable without capturing it, but not the local `descriptor`.
    static auto sDescriptor = descriptor;
    // Leaving the descriptor out is fine, but passing undefined is refused like a number. Names
    // must match exactly: "rgba8unorm" is taken and "RGBA8UNORM" is not. The texture has one
    // level, so level 1 gets past the reading of the descriptor and is turned down by the device,
    // which shows that the value was passed on.
    const Case cases[] = {
        {"no descriptor", [] { return std::vector<twval>{}; }, "", 0},
        {"empty descriptor", [] { return std::vector<twval>{BoxObject(NewBareObject())}; }, "", 0},
        {"format", [] { return std::vector<twval>{sDescriptor("format", Str("rgba8unorm"))}; }, "", 0},
        {"a number", [] { return std::vector<twval>{BoxInt32(3)}; }, "0:expected object", 0},
        {"undefined", [] { return std::vector<twval>{kUndefined}; }, "0:expected object", 0},
        {"dimension 2D", [] { return std::vector<twval>{sDescriptor("dimension", Str("2D"))}; },
         "0:Invalid texture view dimension!", 0},
        {"aspect depth", [] { return std::vector<twval>{sDescriptor("aspect", Str("depth"))}; },
         "0:Invalid texture aspect!", 0},
        {"format RGBA8UNORM", [] { return std::vector<twval>{sDescriptor("format", Str("RGBA8UNORM"))}; },
         "0:Invalid texture format!", 0},
        {"a level the texture lacks", [] { return std::vector<twval>{sDescriptor("baseMipLevel", BoxInt32(1))}; }, "",
         1},
    };
    VXObjectBase* texture = NewTexture(16, 16, WGPUTextureFormat_RGBA8Unorm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        if (c.raised.empty()) {
            const twval view = Call(texture, "createView", c.arguments());
            // Holds for the missing level as well: the device reports the error, yet the script
            // still gets a view object.
            EXPECT_NE(TryCastNative<TextureViewBox>(view), nullptr);
        } else {
            EXPECT_EQ(RaisesKind(texture, "createView", c.arguments()), c.raised);
        }
        EXPECT_EQ(errors.size(), c.deviceErrors);
    }
    errors.clear();
}

TEST_F(GpuTextureMembers, GetBindGroupLayoutGivesANewObjectEachCall) {
    WGPUShaderModule module = NewModule(
        device, "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0.0); }\n"
        "@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0); }\n");
    // The shader declares no bindings, and the pipeline's layout is derived from it, so group 0 is
    // an empty layout; the test is about the object returned and not about its content.
    VXObjectBase* pipeline = WrapGpuHandle<RenderPipelineBox>(NewRenderPipeline(device, module));
    const twval first = Call(pipeline, "getBindGroupLayout", {BoxInt32(0)});
    const twval second = Call(pipeline, "getBindGroupLayout", {BoxInt32(0)});
    EXPECT_NE(TryCastNative<BindGroupLayoutBox>(first), nullptr);
    EXPECT_NE(TryCastNative<BindGroupLayoutBox>(second), nullptr);
    // Two boxed objects are equal when they are the same object, so this fails if the pipeline
    // keeps and returns one layout object.
    EXPECT_NE(first, second);
    EXPECT_EQ(RaisesKind(pipeline, "getBindGroupLayout", {}),
              "at least 1 argument required in call to 'getBindGroupLayout', got 0");
    // A texture is no pipeline.
    VXObjectBase* texture = NewTexture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(RaisesErrorWithSelf(BoxObject(texture), pipeline, "getBindGroupLayout", {BoxInt32(0)}),
              "TypeError: Not a GPURenderPipeline!");
    // The module was never wrapped as a script object, so the test gives up its own reference
    // here.
    wgpuShaderModuleRelease(module);
    EXPECT_TRUE(errors.empty());
}

// What getCompilationInfo's callbacks were given, as text: "<messages>" per call, each message as
// "type line:pos offset+length text".
std::vector<std::string> gCompilationCalls;

// Gives "?" for a value of another kind, so a position handed over as an int32 or a double breaks
// the expected text.
std::string Int64Text(twval v) { return ValueKind(v) == kKindInt64 ? std::to_string(UnboxInt64(v)) : "?"; }

twval RecordCompilationInfo(twval, twval, int32_t argc, twval* argv) {
    const twval info = argc > 0 ? argv[0] : kUndefined;
    VXObjectBase* object = ValueToObjectOrNull(info);
    if (!object) {
        // A missing info object and a missing messages array leave different texts, so a failed
        // comparison tells which of the two was wrong.
        gCompilationCalls.push_back("undefined");
        return kUndefined;
    }
    VXArray* messages = ValueAs<VXArray>(object->GetPropertyByName("messages"));
    if (!messages) {
        gCompilationCalls.push_back("no messages array");
        return kUndefined;
    }
    std::string text = "[";
    for (uint64_t i = 0; i < messages->Length(); ++i) {
        VXObjectBase* m = ValueToObjectOrNull(messages->Get(i));
        if (!m) continue;
        const twval type = m->GetPropertyByName("type");
        text += (i ? "; " : "") + std::to_string(ValueIsInt32(type) ? ValueInt32(type) : -1) + " " +
                Int64Text(m->GetPropertyByName("lineNum")) + ":" + Int64Text(m->GetPropertyByName("linePos")) + " " +
                Int64Text(m->GetPropertyByName("offset")) + "+" + Int64Text(m->GetPropertyByName("length")) + " " +
                TextOf(m->GetPropertyByName("message"));
    }
    gCompilationCalls.push_back(text + "]");
    return kUndefined;
}

TEST_F(GpuTextureMembers, GetCompilationInfoGivesTheMessagesInOrder) {
    gCompilationCalls.clear();
    const twval callback = BoxObject(NewNativeFunction(RecordCompilationInfo, 1, false, "callback"));
    WGPUShaderModule clean = NewModule(device, "@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0); }\n");
    VXObjectBase* cleanObject = WrapGpuHandle<ShaderModuleBox>(clean);
    // Without a callback the call does nothing that can be seen: it returns undefined and records
    // no call.
    EXPECT_EQ(Call(cleanObject, "getCompilationInfo", {}), kUndefined);
    EXPECT_TRUE(gCompilationCalls.empty());
    Call(cleanObject, "getCompilationInfo", {callback});
    Tick();
    ASSERT_EQ(gCompilationCalls.size(), 1u);
    // Empty brackets mean that the callback got an info object whose array has no messages, as
    // opposed to "undefined".
    EXPECT_EQ(gCompilationCalls[0], "[]");

    gCompilationCalls.clear();
    // Assigning 1.5 to an i32 is an error in WGSL. The literal starts at the 16th character of the
    // second line, counting from 1, which gives the 2:16 expected below.
    VXObjectBase* broken = WrapGpuHandle<ShaderModuleBox>(NewModule(device, "fn f() {\n  let x: i32 = 1.5;\n}\n"));
    errors.clear();
    Call(broken, "getCompilationInfo", {callback});
    Tick();
    ASSERT_EQ(gCompilationCalls.size(), 1u);
    // Compares the first 8 characters, the type and position, because the message's wording
    // belongs to the shader compiler; the full text is printed if the check fails.
    EXPECT_EQ(gCompilationCalls[0].substr(0, 8), "[1 2:16 ") << gCompilationCalls[0];

    EXPECT_EQ(RaisesKind(cleanObject, "getCompilationInfo", {BoxInt32(1)}),
              "argument 'callback' was invalid in call to 'getCompilationInfo': 5:expected function");
}

}  // namespace

// Shader modules through the device: WGSL errors reach the error callback and the compilation info.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestGpu.h"
#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"

namespace {

// Opens a device for each test and gathers its error messages in a vector. Tests read the vector
// right after a call, so they rely on errors being delivered before that call returns.
class ShaderModules : public ::testing::Test {
protected:
    void SetUp() override { OpenTestGpu(instance, adapter, device, queue, errors); }
    // Releases in the opposite order to creation, from the queue back to the instance.
    void TearDown() override {
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }

    // Both descriptors live on the stack and are linked by pointer, so they only need to last for
    // the create call. The sType marks the chained struct as WGSL source.
    WGPUShaderModule Create(const char* code, const char* label = "m") {
        WGPUShaderModuleWGSLDescriptor wgsl{};
        wgsl.chain.sType = WGPUSType_ShaderModuleWGSLDescriptor;
        wgsl.code = code;
        WGPUShaderModuleDescriptor d{};
        d.nextInChain = &wgsl.chain;
        d.label = label;
        return wgpuDeviceCreateShaderModule(device, &d);
    }

    // Owns a copy of the text, so a message can still be read once the callback is over.
    struct Message {
        std::string text;
        int type;
        uint64_t line, pos, offset, length;
    };
    // Collects the messages into a local struct reached through the user pointer. This works only
    // if the callback runs before the request returns, since the struct is gone after that.
    std::vector<Message> Info(WGPUShaderModule m, int* status = nullptr) {
        struct Out {
            std::vector<Message> list;
            int status = 0;
        } out;
        // The lambda captures nothing, which lets it convert to a C function pointer. Its state
        // travels in the last argument instead.
        wgpuShaderModuleGetCompilationInfo(
            m,
            [](WGPUCompilationInfoRequestStatus s, const WGPUCompilationInfo* info, void* user) {
                auto* o = static_cast<Out*>(user);
                o->status = int(s);
                // A null info ends the loop at once, so a request without info gives a status and
                // an empty list.
                for (size_t i = 0; info && i < info->messageCount; ++i) {
                    const WGPUCompilationMessage& m = info->messages[i];
                    o->list.push_back({m.message, int(m.type), m.lineNum, m.linePos, m.offset, m.length});
                }
            },
            &out);
        if (status) *status = out.status;
        return out.list;
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    // Messages in order of arrival. Nothing empties it between calls, so a test that counts errors
    // step by step has to clear it itself.
    std::vector<std::string> errors;
};

TEST_F(ShaderModules, ValidWgslReportsNothingAndKeepsNoMessages) {
    WGPUShaderModule m = Create("@fragment fn main() -> @location(0) vec4f { return vec4f(1.0); }");
    EXPECT_TRUE(errors.empty());
    int status = 0;
    EXPECT_TRUE(Info(m, &status).empty());
    EXPECT_EQ(status, int(WGPUCompilationInfoRequestStatus_Success));
    wgpuShaderModuleRelease(m);
}

TEST_F(ShaderModules, InvalidWgslReportsTheFirstErrorAndListsAll) {
    WGPUShaderModule m = Create("const a: i32 = 1.5;\nconst b: u32 = -1;\n", "broken");
    // The module has two errors, but the callback hears only of the first. The compilation info
    // below has both.
    ASSERT_EQ(errors.size(), 1u);
    // An rfind from position 0 that returns 0 is a prefix test. The message starts with the label,
    // then line:column, then the text.
    EXPECT_EQ(errors[0].rfind("createShaderModule \"broken\": 1:16: cannot convert", 0), 0u) << errors[0];
    std::vector<Message> info = Info(m);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].type, int(WGPUCompilationMessageType_Error));
    EXPECT_EQ(info[0].line, 1u);
    // Columns count from 1 and offsets from 0: "const a: i32 = " is 15 characters, so 1.5 is at
    // column 16, offset 15, with length 3.
    EXPECT_EQ(info[0].pos, 16u);
    EXPECT_EQ(info[0].offset, 15u);
    EXPECT_EQ(info[0].length, 3u);
    EXPECT_EQ(info[1].line, 2u);
    EXPECT_EQ(info[1].pos, 16u);
    // The first line takes 20 bytes with its newline, and the value is 15 bytes into the second:
    // 20 + 15 = 35.
    EXPECT_EQ(info[1].offset, 35u);
    wgpuShaderModuleRelease(m);
}

TEST_F(ShaderModules, NativeProgramsKeepPriorityOverTheChecker) {
    // A registered text runs natively even though it is no WGSL at all.
    static const char kText[] = "// native only: not WGSL\n";
    TwgpuNativeProgram program{};
    program.fragment = [](const TwgpuFragmentInput*, float colours[][4], void*) {
        colours[0][0] = 1.0f;
        return 1;
    };
    // Registered before the module is created from the same text, so the program is already known
    // when that text would otherwise be checked as WGSL.
    twgpuRegisterNativeProgram(kText, &program);
    WGPUShaderModule m = Create(kText);
    // The streamed part is evaluated only when the check fails, so errors[0] exists whenever it is
    // read. The other checks of this form depend on that too.
    EXPECT_TRUE(errors.empty()) << errors[0];
    wgpuShaderModuleRelease(m);
}

// A module with both stages: a uniform matrix for the vertex stage, a texture and sampler for the
// fragment stage.
const char kShaded[] = R"(
@group(0) @binding(0) var<uniform> mvp: mat4x4f;
@group(0) @binding(1) var s: sampler;
@group(1) @binding(0) var t: texture_2d<f32>;
struct V { @builtin(position) p: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) p: vec4f) -> V { return V(mvp * p, p.xy); }
@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f { return textureSample(t, s, uv); }
@fragment fn wants_more(@location(1) n: vec3f) -> @location(0) vec4f { return vec4f(n, 1.0); }
override gain: f32;
@id(7) override bias: u32 = 1u;
@fragment fn tuned() -> @location(0) vec4f { return vec4f(gain * f32(bias)); }
)";

// Adds a pipeline builder with a fixed vertex side. A source given to Make needs a vertex entry
// point named vs that takes a vec4f at location 0.
class Pipelines : public ShaderModules {
protected:
    // Varies only the fragment entry point, the layout and the constants. Errors are not examined
    // here but land in the fixture's vector for the test to read.
    WGPURenderPipeline Make(WGPUShaderModule m, const char* fragmentEntry, WGPUPipelineLayout layout,
                            const WGPUConstantEntry* constants = nullptr, size_t constantCount = 0) {
        // One Float32x4 at offset 0 for shader location 0. It fills the 16-byte stride and matches
        // the vec4f input of vs.
        WGPUVertexAttribute attribute{WGPUVertexFormat_Float32x4, 0, 0};
        WGPUVertexBufferLayout buffer{16, WGPUVertexStepMode_Vertex, 1, &attribute};
        WGPUColorTargetState target{};
        target.format = WGPUTextureFormat_RGBA8Unorm;
        target.writeMask = WGPUColorWriteMask_All;
        WGPUFragmentState fragment{};
        fragment.module = m;
        fragment.entryPoint = fragmentEntry;
        fragment.targetCount = 1;
        fragment.targets = &target;
        // Constants go to the fragment stage alone; the vertex stage gets none.
        fragment.constants = constants;
        fragment.constantCount = constantCount;
        WGPURenderPipelineDescriptor d{};
        d.label = "p";
        // Null asks for an automatic layout, derived from the bindings the shader uses.
        d.layout = layout;
        d.vertex.module = m;
        d.vertex.entryPoint = "vs";
        d.vertex.bufferCount = 1;
        d.vertex.buffers = &buffer;
        d.fragment = &fragment;
        return wgpuDeviceCreateRenderPipeline(device, &d);
    }
    WGPUBuffer Uniform(uint64_t size) {
        WGPUBufferDescriptor d{};
        d.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
        d.size = size;
        return wgpuDeviceCreateBuffer(device, &d);
    }
};

TEST_F(Pipelines, AutoLayoutGroupsComeFromTheShader) {
    WGPUShaderModule m = Create(kShaded);
    WGPURenderPipeline p = Make(m, "fs", nullptr);
    // The executor runs the WGSL stages: no error.
    ASSERT_TRUE(errors.empty()) << errors[0];
    WGPUBindGroupLayout group0 = wgpuRenderPipelineGetBindGroupLayout(p, 0);
    // A mat4x4f is four columns of 16 bytes, 64 in all. The small buffer holds just one column.
    WGPUBuffer small = Uniform(16), whole = Uniform(64);
    WGPUSamplerDescriptor sd{};
    sd.lodMaxClamp = 32.0f;
    // WebGPU requires at least 1, so the zero from the empty initializer would be an error of its
    // own.
    sd.maxAnisotropy = 1;
    WGPUSampler sampler = wgpuDeviceCreateSampler(device, &sd);
    // Creates a bind group for group 0 and drops it at once, as only the errors matter. The
    // texture is in group 1 and so has no entry here.
    auto bind = [&](WGPUBuffer b) {
        WGPUBindGroupEntry entries[2] = {};
        entries[0].binding = 0;
        entries[0].buffer = b;
        // Binds to the end of the buffer, so the bound size is 64 or 16 bytes depending on b.
        entries[0].size = WGPU_WHOLE_SIZE;
        entries[1].binding = 1;
        entries[1].sampler = sampler;
        WGPUBindGroupDescriptor d{};
        d.layout = group0;
        d.entryCount = 2;
        d.entries = entries;
        wgpuBindGroupRelease(wgpuDeviceCreateBindGroup(device, &d));
    };
    // The buffer that fits goes first. It shows that the rest of the descriptor is accepted, so
    // the error that follows can only come from the size.
    bind(whole);
    EXPECT_TRUE(errors.empty()) << errors[0];
    bind(small);  // the reflected minBindingSize is the matrix's 64 bytes
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("minBindingSize"), std::string::npos) << errors[0];
    wgpuSamplerRelease(sampler);
    wgpuBufferRelease(small);
    wgpuBufferRelease(whole);
    wgpuBindGroupLayoutRelease(group0);
    wgpuRenderPipelineRelease(p);
    wgpuShaderModuleRelease(m);
}

TEST_F(Pipelines, ExplicitLayoutsAndStageInterfacesAreChecked) {
    WGPUShaderModule m = Create(kShaded);
    // Group 0 declares binding 0 as a sampler where the shader has a uniform buffer.
    WGPUBindGroupLayoutEntry wrong[2] = {};
    wrong[0].binding = 0;
    wrong[0].visibility = WGPUShaderStage_Vertex;
    wrong[0].sampler.type = WGPUSamplerBindingType_Filtering;
    // Binding 1 agrees with the shader's sampler, so within group 0 only binding 0 is at odds.
    wrong[1].binding = 1;
    wrong[1].visibility = WGPUShaderStage_Fragment;
    wrong[1].sampler.type = WGPUSamplerBindingType_Filtering;
    WGPUBindGroupLayoutDescriptor gd{};
    gd.entryCount = 2;
    gd.entries = wrong;
    WGPUBindGroupLayout g0 = wgpuDeviceCreateBindGroupLayout(device, &gd);
    WGPUPipelineLayoutDescriptor ld{};
    // Only group 0 is given, although fs also reads a texture in group 1. The test still expects a
    // single error, the one about the vertex stage's matrix.
    ld.bindGroupLayoutCount = 1;
    ld.bindGroupLayouts = &g0;
    WGPUPipelineLayout layout = wgpuDeviceCreatePipelineLayout(device, &ld);
    wgpuRenderPipelineRelease(Make(m, "fs", layout));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("@group(0) @binding(0) of the vertex stage (\"mvp\")"), std::string::npos) << errors[0];
    // Each step expects exactly one error, so the earlier one must go first.
    errors.clear();
    // The fragment stage reads a location the vertex stage does not write.
    wgpuRenderPipelineRelease(Make(m, "wants_more", nullptr));
    ASSERT_EQ(errors.size(), 1u);
    // The vertex stage writes only uv at location 0, while wants_more reads location 1.
    EXPECT_NE(errors[0].find("@location(1) has no vertex output"), std::string::npos) << errors[0];
    errors.clear();
    // The module itself is valid. A wrong entry point name can only show up when a pipeline asks
    // for it.
    wgpuRenderPipelineRelease(Make(m, "missing", nullptr));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no fragment entry point \"missing\""), std::string::npos) << errors[0];
    wgpuPipelineLayoutRelease(layout);
    wgpuBindGroupLayoutRelease(g0);
    wgpuShaderModuleRelease(m);
}

TEST_F(Pipelines, DeviceLimitsAreCheckedWhenThePipelineIsMade) {
    struct Case {
        const char* source;
        const char* error;
    };
    // Numbering starts at 0, so an index equal to the limit is the first one refused: with a limit
    // of 4 the groups are 0 to 3, and @group(4) fails. The attribute and colour target cases use
    // 16 and 8 in the same way.
    const Case cases[] = {
        {"@group(4) @binding(0) var<uniform> u: vec4f;\n@vertex fn vs(@location(0) p: vec4f) -> @builtin(position) vec4f { return p * u; }\n"
         "@fragment fn fs() -> @location(0) vec4f { return vec4f(); }", "@group(4) of \"u\" is over the limit of 4"},
        {"@group(0) @binding(1000) var<uniform> u: vec4f;\n@vertex fn vs(@location(0) p: vec4f) -> @builtin(position) vec4f { return p * u; }\n"
         "@fragment fn fs() -> @location(0) vec4f { return vec4f(); }", "@binding(1000) of \"u\""},
        {"@vertex fn vs(@location(0) p: vec4f, @location(16) q: vec4f) -> @builtin(position) vec4f { return p + q; }\n"
         "@fragment fn fs() -> @location(0) vec4f { return vec4f(); }", "@location(16) of the vertex stage is over the limit of 16 vertex attributes"},
        {"@vertex fn vs(@location(0) p: vec4f) -> @builtin(position) vec4f { return p; }\n"
         "@fragment fn fs() -> @location(8) vec4f { return vec4f(); }", "@location(8) of the fragment stage is over the limit of 8 colour targets"},
    };
    for (const Case& c : cases) {
        WGPUShaderModule m = Create(c.source);
        ASSERT_TRUE(errors.empty()) << c.source << ": " << errors[0];  // valid modules: the limits are the pipeline's
        wgpuRenderPipelineRelease(Make(m, "fs", nullptr));
        // Exactly one: going over a limit must not bring further errors with it.
        ASSERT_EQ(errors.size(), 1u) << c.source;
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        errors.clear();
        wgpuShaderModuleRelease(m);
    }
}

TEST_F(Pipelines, PipelineConstantsMustNameOverridesAndFillThoseWithoutDefaults) {
    WGPUShaderModule m = Create(kShaded);
    errors.clear();
    // The constants are owned by the case, so the pointer handed to Make stays valid through the
    // call.
    struct Case {
        std::vector<WGPUConstantEntry> constants;
        const char* error;  // nullptr: none
    };
    // The first case leaves bias at its default of 1u, while gain has none and must be given. The
    // override bias is reached as "7", its @id, in the second case and by name in the fifth.
    // Values arrive as doubles and must fit the override's type: -1.0 is no u32, and 1e39 is above
    // the f32 maximum of about 3.4e38.
    const Case cases[] = {
        {{{nullptr, "gain", 2.0}}, nullptr},
        {{{nullptr, "gain", 2.0}, {nullptr, "7", 3.0}}, nullptr},
        {{}, "override \"gain\" has no initializer"},
        {{{nullptr, "gain", 2.0}, {nullptr, "loss", 1.0}}, "\"loss\" is not an override"},
        {{{nullptr, "gain", 2.0}, {nullptr, "bias", -1.0}}, "cannot be represented as 'u32'"},
        {{{nullptr, "gain", 1e39}}, "cannot be represented as 'f32'"},
    };
    for (const Case& c : cases) {
        wgpuRenderPipelineRelease(Make(m, "tuned", nullptr, c.constants.data(), c.constants.size()));
        // Cases without an expected text must leave no error at all.
        ASSERT_EQ(errors.size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        }
        errors.clear();
    }
    wgpuShaderModuleRelease(m);
}

}  // namespace

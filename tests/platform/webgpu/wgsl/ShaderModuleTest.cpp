// Shader modules through the device: WGSL errors reach the error callback and the compilation info.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestGpu.h"
#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"

namespace {

class ShaderModules : public ::testing::Test {
protected:
    void SetUp() override { OpenTestGpu(instance, adapter, device, queue, errors); }
    void TearDown() override {
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }

    WGPUShaderModule Create(const char* code, const char* label = "m") {
        WGPUShaderModuleWGSLDescriptor wgsl{};
        wgsl.chain.sType = WGPUSType_ShaderModuleWGSLDescriptor;
        wgsl.code = code;
        WGPUShaderModuleDescriptor d{};
        d.nextInChain = &wgsl.chain;
        d.label = label;
        return wgpuDeviceCreateShaderModule(device, &d);
    }

    struct Message {
        std::string text;
        int type;
        uint64_t line, pos, offset, length;
    };
    std::vector<Message> Info(WGPUShaderModule m, int* status = nullptr) {
        struct Out {
            std::vector<Message> list;
            int status = 0;
        } out;
        wgpuShaderModuleGetCompilationInfo(
            m,
            [](WGPUCompilationInfoRequestStatus s, const WGPUCompilationInfo* info, void* user) {
                auto* o = static_cast<Out*>(user);
                o->status = int(s);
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
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("createShaderModule \"broken\": 1:16: cannot convert", 0), 0u) << errors[0];
    std::vector<Message> info = Info(m);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].type, int(WGPUCompilationMessageType_Error));
    EXPECT_EQ(info[0].line, 1u);
    EXPECT_EQ(info[0].pos, 16u);
    EXPECT_EQ(info[0].offset, 15u);
    EXPECT_EQ(info[0].length, 3u);
    EXPECT_EQ(info[1].line, 2u);
    EXPECT_EQ(info[1].pos, 16u);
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
    twgpuRegisterNativeProgram(kText, &program);
    WGPUShaderModule m = Create(kText);
    EXPECT_TRUE(errors.empty()) << errors[0];
    wgpuShaderModuleRelease(m);
}

}  // namespace

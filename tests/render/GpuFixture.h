// A software GPU device installed as the render core's device, and a clean slate of the render
// core's tables around every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/PipelineCache.h"
#include "render/RenderTargets.h"
#include "render/ShaderProgram.h"
#include "render/TextureTable.h"
#include "webgpu/webgpu.h"
#include "TestGpu.h"

namespace twtest {

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        OpenTestGpu(instance, adapter, device, queue, errors);
        tw::SetDeviceAndQueue(&device, &queue);
    }

    void TearDown() override {
        tw::ReleaseDeviceObjects();
        tw::ClearTextureTable();
        tw::SetDeviceAndQueue(nullptr, nullptr);
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    // A texture-table record of the format with a GPU texture of its render-target format.
    int32_t MakeSurface(int32_t w, int32_t h, uint32_t format) {
        int32_t id = tw::CreateSurfaceTexture(w, h, true, format, -1);
        tw::CreateRenderTarget(id, w, h, w, h, 1, format);
        return id;
    }

    std::vector<uint8_t> Read(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bpp = 4) {
        std::vector<uint8_t> out(size_t(w) * size_t(h) * bpp, 0xEE);
        EXPECT_TRUE(tw::CopyTextureToBuffer(id, out.data(), x, y, w, h));
        return out;
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    std::vector<std::string> errors;
};

}  // namespace twtest

// The render core on a software device: defaults made, a headless window target 0xABCD chosen and a
// white texture uploaded; everything is released after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/VertexFormat.h"
#include "render/Batch.h"
#include "render/DefaultProgram.h"
#include "render/DrawState.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/PipelineCache.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/ShaderProgram.h"
#include "render/TextureTable.h"
#include "webgpu/webgpu.h"
#include "TestGpu.h"

namespace twtest {

class RenderTest : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 64;

    void SetUp() override { StartRenderCore(kWidth, kHeight, 1 << 20); }

    void StartRenderCore(int32_t width, int32_t height, uint64_t stagingChunk) {
        OpenTestGpu(instance, adapter, device, queue, errors);
        tw::SetDeviceAndQueue(&device, &queue);
        for (auto kind : {tw::StagingKind::Vertex, tw::StagingKind::Index, tw::StagingKind::Uniform})
            tw::SetStagingChunkSize(kind, stagingChunk);
        tw::ResetRenderState();
        tw::ResetRenderStats();
        // The batcher's draw depth and corner-id flag are process state that no reset covers.
        tw::SetDrawDepth(0);
        tw::SetCornerIdFlag(false);
        tw::InitRenderDefaults(0, 0, float(width), float(height), false);
        white = tw::CreateWhiteTexture();
        tw::UploadTextureImage(white, false);
        tw::CreateRenderTarget(tw::kWindowTargetId, width, height, width, height, 1, tw::kTextureFormatRGBA8);
        tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
        tw::SetViewport(0, 0, float(width), float(height));
        format = tw::GetDefaultVertexFormat();
    }

    void TearDown() override {
        tw::ShutdownRenderCore();
        tw::ResetRenderState();
        tw::ResetRenderStats();
        tw::ReleaseDeviceObjects();
        tw::ClearTextureTable();
        tw::SetDeviceAndQueue(nullptr, nullptr);
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    // An RGBA8 texture of the given pixels, in the texture table and on the GPU.
    int32_t MakeTexture(int32_t w, int32_t h, const std::vector<uint32_t>& pixels) {
        int32_t id = tw::NextDynamicTextureId();
        tw::CreateTextureFromData(id, w, h, pixels.data(), int64_t(pixels.size()) * 4, tw::kTextureFormatRGBA8);
        tw::UploadTextureImage(id, false);
        return id;
    }

    // Offset of a pointer into the current vertex staging buffer.
    static uint64_t VertexOffset(const void* p) {
        const tw::StagingBuffer* s = tw::GetPendingBatch()->vertexStaging;
        return uint64_t(static_cast<const uint8_t*>(p) - s->writePointer);
    }

    static float UniformFloat(uint64_t offset) {
        float f;
        std::memcpy(&f, tw::GetDefaultShader()->uniformData + offset, 4);
        return f;
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    int32_t white = -1;
    tw::VertexFormat* format = nullptr;
    std::vector<std::string> errors;
};

}  // namespace twtest

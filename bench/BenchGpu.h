// What the drawing benchmarks share: the software GPU device opened the way the engine opens it,
// the soft-edged round sprite they draw, and the render core set up on a device with a window
// target and the white texture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "webgpu/webgpu.h"

struct BenchDevice {
    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;

    BenchDevice() {
        instance = wgpuCreateInstance(nullptr);
        wgpuInstanceRequestAdapter(
            instance, nullptr,
            [](WGPURequestAdapterStatus, WGPUAdapter a, const char*, void* user) {
                *static_cast<WGPUAdapter*>(user) = a;
            },
            &adapter);
        device = wgpuAdapterCreateDevice(adapter, nullptr);
        queue = wgpuDeviceGetQueue(device);
    }
    ~BenchDevice() {
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;
};

// A size × size RGBA8 sprite: colour ramps and a round, soft alpha edge, so blending does real work.
inline std::vector<uint8_t> RoundSpriteTexels(uint32_t size) {
    std::vector<uint8_t> texels(size * size * 4);
    const float centre = (float(size) - 1.0f) / 2.0f, radius = float(size) / 2.0f;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            float d = std::hypot(float(x) - centre, float(y) - centre) / radius;
            uint8_t* t = &texels[(y * size + x) * 4];
            t[0] = uint8_t(x * 8);
            t[1] = uint8_t(y * 8);
            t[2] = 200;
            t[3] = uint8_t(255.0f * std::max(0.0f, std::min(1.0f, (1.0f - d) * 3.0f)));
        }
    return texels;
}

#ifdef BENCH_RENDER_CORE
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/PipelineCache.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/ShaderProgram.h"
#include "render/TextureTable.h"

// The render core on its own device, drawing into the window target of the given size.
struct BenchRenderCore : BenchDevice {
    int32_t white = -1;

    BenchRenderCore(uint32_t width, uint32_t height) {
        tw::SetDeviceAndQueue(&device, &queue);
        tw::InitRenderDefaults(0, 0, float(width), float(height), false);
        white = tw::CreateWhiteTexture();
        tw::UploadTextureImage(white, false);
        tw::CreateRenderTarget(tw::kWindowTargetId, int32_t(width), int32_t(height), int32_t(width),
                               int32_t(height), 1, tw::kTextureFormatRGBA8);
    }
    ~BenchRenderCore() {
        tw::ShutdownRenderCore();
        tw::ReleasePipelineCaches();
        tw::ReleaseShaderModules();
        tw::ReleaseRenderTargets();
        tw::ReleaseGpuTextures();
        tw::ReleaseStagingPools();
        tw::ClearTextureTable();
        tw::SetDeviceAndQueue(nullptr, nullptr);
    }
};
#endif

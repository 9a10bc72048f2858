// Full-screen fragment passes through the WGSL executor at 1280×720: a gradient worked out from the
// pixel position (arithmetic alone) and a texture sampled at coordinates bent by sin and cos. Each
// frame is one pass drawing the full-screen rectangle `passes` times, alpha-blended; the marginal
// cost of a pixel is the time of a frame of 9 rectangles less one of 1, over 8 × 1280 × 720.
// scripts/bench --shaders runs this beside LÖVE drawing the same shaders in GLSL.
//
// Usage: shader_fill [frames] [gradient|texture] (both by default). Prints, per shader, "<name> <ns/px> <ms of 1> <ms of 9>", or
// "<name> none <reason>" where the device draws nothing with the module; SHADER_FILL_SPREAD=1 adds
// a line of the 9-rectangle frames' spread and CPU time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BenchGpu.h"
#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"

namespace {

// The gradient shader spells out 1280.0 and 720.0 in its own text, so a change of size here has to
// be made there too. A width of 1280 also gives rows of 5,120 bytes, a multiple of the 256 that
// WebGPU demands when a texture is copied to a buffer.
constexpr uint32_t kWidth = 1280, kHeight = 720, kTexture = 256;
// Must stay above 1, since the cost per pixel is divided by kMany - 1.
constexpr uint32_t kMany = 9;

// Declares binding 0 alone, which is why its scene gets a one-entry bind group layout. The four
// floats of Params fill the 16-byte uniform buffer, and locations 0 and 1 match the two vertex
// attributes. The blue channel is a sawtooth smoothed by b * b * (3 - 2b), moved along by time.
const char* const kGradient = R"(
struct Params { time: f32, pad0: f32, pad1: f32, pad2: f32 }
@group(0) @binding(0) var<uniform> params: Params;
struct Out { @builtin(position) position: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) position: vec2f, @location(1) uv: vec2f) -> Out {
    var o: Out;
    o.position = vec4f(position, 0.0, 1.0);
    o.uv = uv;
    return o;
}
@fragment fn fs(in: Out) -> @location(0) vec4f {
    let p = in.position.xy / vec2f(1280.0, 720.0);
    let b = fract(p.x * 3.0 + p.y * 2.0 + params.time);
    let s = b * b * (3.0 - 2.0 * b);
    return vec4f(p.x, p.y, s, 1.0);
}
)";

// Bindings 1 and 2 must agree with the layout entries built in Fill. The coordinates run from 0 to
// 4, bent by up to 0.01 either way, so they leave the 0 to 1 range and need a repeating sampler.
// The brightness factor stays between 0.5 and 1.
const char* const kTextured = R"(
struct Params { time: f32, pad0: f32, pad1: f32, pad2: f32 }
@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var picture: texture_2d<f32>;
@group(0) @binding(2) var picked: sampler;
struct Out { @builtin(position) position: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) position: vec2f, @location(1) uv: vec2f) -> Out {
    var o: Out;
    o.position = vec4f(position, 0.0, 1.0);
    o.uv = uv;
    return o;
}
@fragment fn fs(in: Out) -> @location(0) vec4f {
    let p = in.uv;
    let w = vec2f(sin(p.y * 40.0 + params.time), cos(p.x * 40.0 + params.time)) * 0.01;
    let c = textureSample(picture, picked, p * 4.0 + w);
    return vec4f(c.rgb * (0.75 + 0.25 * sin(params.time + p.x * 6.0)), 1.0);
}
)";

// Written by the device's error callback and read by main as the reason after "none". A later
// error replaces an earlier one.
std::string gLastError;

// The name serves as the command-line filter, the label of the printed line and the shader
// module's label. The textured flag must agree with the bindings the source declares: three when
// true, one when false.
struct Scene {
    const char* name;
    const char* source;
    bool textured;
};

// Seconds a frame of `passes` rectangles takes, over `frames` frames after two to warm up; a
// negative result says the shader drew nothing.
struct Fill {
    // Destroyed after the body of ~Fill has run, so the handles below are released while this
    // member still exists.
    BenchDevice gpu;
    WGPUTexture target = nullptr, picture = nullptr;
    WGPUTextureView targetView = nullptr, pictureView = nullptr;
    WGPUSampler sampler = nullptr;
    WGPUBuffer uniforms = nullptr, vertices = nullptr, readback = nullptr;
    WGPUBindGroupLayout bgl = nullptr;
    WGPUPipelineLayout pl = nullptr;
    WGPUBindGroup group = nullptr;
    WGPUShaderModule module = nullptr;
    WGPURenderPipeline pipeline = nullptr;

    // Builds everything a frame needs, so that frame() has only to write the uniforms and record
    // the pass. The order follows the dependencies: the views and buffers come before the bind
    // group that refers to them, and the layouts and module before the pipeline.
    explicit Fill(const Scene& scene) {
        WGPUDevice device = gpu.device;
        // Installed before any resource is made, so that an error in the shader or the pipeline
        // leaves its message for main to print. The lambda captures nothing, as a C function
        // pointer requires, hence the global.
        wgpuDeviceSetUncapturedErrorCallback(
            device, [](WGPUErrorType, const char* message, void*) { gLastError = message ? message : "?"; }, nullptr);
        WGPUTextureDescriptor td{};
        // CopySrc is there for drewSomething, which copies the target into the read-back buffer.
        td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
        td.dimension = WGPUTextureDimension_2D;
        td.size = {kWidth, kHeight, 1};
        td.format = WGPUTextureFormat_BGRA8Unorm;
        td.mipLevelCount = 1;
        td.sampleCount = 1;
        target = wgpuDeviceCreateTexture(device, &td);
        targetView = wgpuTextureCreateView(target, nullptr);
        // A picture of colour ramps and rings, repeated four times across the screen.
        td.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
        // The descriptor is reused: dimension, mip count and sample count carry over from the
        // target, and just the usage, size and format change.
        td.size = {kTexture, kTexture, 1};
        td.format = WGPUTextureFormat_RGBA8Unorm;
        picture = wgpuDeviceCreateTexture(device, &td);
        std::vector<uint8_t> texels(kTexture * kTexture * 4);
        for (uint32_t y = 0; y < kTexture; ++y)
            for (uint32_t x = 0; x < kTexture; ++x) {
                uint8_t* t = &texels[(y * kTexture + x) * 4];
                // With a side of 256 the coordinates run from 0 to 255 and fit a byte exactly; a
                // larger picture would make the ramps wrap.
                t[0] = uint8_t(x);
                t[1] = uint8_t(y);
                // The sine keeps the value between 1 and 255, so the cast cannot overflow. The
                // coordinates become floats before 128 is taken off, because an unsigned
                // subtraction would wrap left of and above the centre.
                t[2] = uint8_t(128 + 127 * std::sin(std::hypot(float(x) - 128, float(y) - 128) / 8));
                t[3] = 255;
            }
        WGPUImageCopyTexture dst{nullptr, picture, 0, {0, 0, 0}, WGPUTextureAspect_All};
        WGPUTextureDataLayout layout{nullptr, 0, kTexture * 4, kTexture};
        WGPUExtent3D extent{kTexture, kTexture, 1};
        wgpuQueueWriteTexture(gpu.queue, &dst, texels.data(), texels.size(), &layout, &extent);
        pictureView = wgpuTextureCreateView(picture, nullptr);
        WGPUSamplerDescriptor sd{};
        sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_Repeat;
        sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
        sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
        // The picture has a single mip level, so the range has no effect on what is sampled. The
        // anisotropy below has to be set, since WebGPU rejects a value under 1.
        sd.lodMaxClamp = 32;
        sd.maxAnisotropy = 1;
        sampler = wgpuDeviceCreateSampler(device, &sd);

        WGPUBufferDescriptor bd{nullptr, "params", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 16, 0};
        uniforms = wgpuDeviceCreateBuffer(device, &bd);
        // Two triangles over the screen: clip position, texture coordinate.
        const float quad[] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1};
        // The rectangle is 6 vertices of 4 floats, 96 bytes in all, the same size frame() binds.
        bd = {nullptr, "rectangle", WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, sizeof quad, 0};
        vertices = wgpuDeviceCreateBuffer(device, &bd);
        wgpuQueueWriteBuffer(gpu.queue, vertices, 0, quad, sizeof quad);

        // All three entries are filled in for either scene, and the count passed along decides how
        // many are used.
        WGPUBindGroupLayoutEntry le[3]{};
        le[0].binding = 0;
        le[0].visibility = WGPUShaderStage_Fragment | WGPUShaderStage_Vertex;
        le[0].buffer.type = WGPUBufferBindingType_Uniform;
        le[1].binding = 1;
        le[1].visibility = WGPUShaderStage_Fragment;
        le[1].texture.sampleType = WGPUTextureSampleType_Float;
        le[1].texture.viewDimension = WGPUTextureViewDimension_2D;
        le[2].binding = 2;
        le[2].visibility = WGPUShaderStage_Fragment;
        le[2].sampler.type = WGPUSamplerBindingType_Filtering;
        // The layout and the bind group take the same count, as they must match entry for entry: 3
        // for the texture scene, 1 for the gradient.
        const size_t entries = scene.textured ? 3 : 1;
        WGPUBindGroupLayoutDescriptor bgld{nullptr, nullptr, entries, le};
        bgl = wgpuDeviceCreateBindGroupLayout(device, &bgld);
        WGPUPipelineLayoutDescriptor pld{nullptr, nullptr, 1, &bgl};
        pl = wgpuDeviceCreatePipelineLayout(device, &pld);
        WGPUBindGroupEntry ge[3]{};
        ge[0].binding = 0;
        ge[0].buffer = uniforms;
        ge[0].size = 16;
        ge[1].binding = 1;
        ge[1].textureView = pictureView;
        ge[2].binding = 2;
        ge[2].sampler = sampler;
        WGPUBindGroupDescriptor bgd{nullptr, nullptr, bgl, entries, ge};
        group = wgpuDeviceCreateBindGroup(device, &bgd);

        // The WGSL text travels in a chained struct whose header the module descriptor points at,
        // so both must live until the create call returns.
        WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor}, scene.source};
        WGPUShaderModuleDescriptor smd{&wgsl.chain, scene.name};
        module = wgpuDeviceCreateShaderModule(device, &smd);
        // Position at byte 0 and texture coordinate at byte 8, two floats each, which makes the
        // 16-byte stride below.
        WGPUVertexAttribute attributes[2] = {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}};
        WGPUVertexBufferLayout vbl{16, WGPUVertexStepMode_Vertex, 2, attributes};
        // Both shaders return an alpha of 1, so source-alpha blending yields the source colour,
        // and drawing 9 rectangles leaves the same picture as drawing 1.
        WGPUBlendState blend{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                             {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
        WGPUColorTargetState cts{nullptr, WGPUTextureFormat_BGRA8Unorm, &blend, WGPUColorWriteMask_All};
        WGPUFragmentState fs{nullptr, module, "fs", 0, nullptr, 1, &cts};
        WGPURenderPipelineDescriptor rpd{};
        rpd.layout = pl;
        rpd.vertex = {nullptr, module, "vs", 0, nullptr, 1, &vbl};
        rpd.primitive = {nullptr, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined, WGPUFrontFace_CCW,
                         WGPUCullMode_None};
        // One sample, as in the target texture, with every bit of the sample mask set; a zero mask
        // would discard all the output.
        rpd.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
        rpd.fragment = &fs;
        pipeline = wgpuDeviceCreateRenderPipeline(device, &rpd);
        // Holds the whole target: 1280 * 4 * 720 = 3,686,400 bytes, with no padding between rows.
        bd = {nullptr, "read-back", WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead, uint64_t(kWidth) * 4 * kHeight,
              0};
        readback = wgpuDeviceCreateBuffer(device, &bd);
    }

    // Releases in roughly the reverse order of creation. The pipeline and module are tested for
    // null because a shader that fails may leave them unset.
    ~Fill() {
        wgpuBufferRelease(readback);
        if (pipeline) wgpuRenderPipelineRelease(pipeline);
        if (module) wgpuShaderModuleRelease(module);
        wgpuBindGroupRelease(group);
        wgpuPipelineLayoutRelease(pl);
        wgpuBindGroupLayoutRelease(bgl);
        wgpuBufferRelease(vertices);
        wgpuBufferRelease(uniforms);
        wgpuSamplerRelease(sampler);
        wgpuTextureViewRelease(pictureView);
        wgpuTextureRelease(picture);
        wgpuTextureViewRelease(targetView);
        wgpuTextureRelease(target);
    }

    // Draws one complete frame: uniforms, one render pass, one submission. The uniform write is
    // queued ahead of the submission, so the pass sees this frame's time.
    void frame(uint32_t passes, float time) {
        const float params[4] = {time, 0, 0, 0};
        wgpuQueueWriteBuffer(gpu.queue, uniforms, 0, params, sizeof params);
        WGPURenderPassColorAttachment ca{};
        ca.view = targetView;
        // The target is a 2D view, for which WebGPU wants no depth slice; the zero left by the
        // initialiser would count as one.
        ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        // Starting from opaque black lets drewSomething tell drawn pixels from untouched ones.
        ca.loadOp = WGPULoadOp_Clear;
        ca.storeOp = WGPUStoreOp_Store;
        ca.clearValue = {0, 0, 0, 1};
        WGPURenderPassDescriptor rp{};
        rp.colorAttachmentCount = 1;
        rp.colorAttachments = &ca;
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &rp);
        wgpuRenderPassEncoderSetPipeline(pass, pipeline);
        wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertices, 0, 96);
        // The draws share one pass, so the clear, the encoding of the pass and the submission are
        // paid once whatever the count. Subtracting the 1-rectangle frame from the 9-rectangle
        // frame cancels them.
        for (uint32_t i = 0; i < passes; ++i) wgpuRenderPassEncoderDraw(pass, 6, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(gpu.queue, 1, &commands);
        wgpuCommandBufferRelease(commands);
        wgpuRenderPassEncoderRelease(pass);
        wgpuCommandEncoderRelease(encoder);
        wgpuDeviceTick(gpu.device);
    }

    // Whether the last frame left any pixel other than the clear colour.
    bool drewSomething() {
        // Copies the target to the read-back buffer, maps it and scans for a pixel that is not
        // black. A shader that outputs pure black therefore counts as having drawn nothing.
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(gpu.device, nullptr);
        WGPUImageCopyTexture source{nullptr, target, 0, {0, 0, 0}, WGPUTextureAspect_All};
        WGPUImageCopyBuffer destination{nullptr, {nullptr, 0, kWidth * 4, kHeight}, readback};
        WGPUExtent3D extent{kWidth, kHeight, 1};
        wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &extent);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(gpu.queue, 1, &commands);
        // Stays false unless the callback reports success by the end of the tick below; the
        // function then returns false without touching the buffer.
        bool mapped = false;
        wgpuBufferMapAsync(
            readback, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
            [](WGPUBufferMapAsyncStatus status, void* user) {
                *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
            },
            &mapped);
        wgpuDeviceTick(gpu.device);
        bool drawn = false;
        if (mapped) {
            const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(readback, 0, WGPU_WHOLE_MAP_SIZE));
            // Alpha is left out, because the clear colour is opaque as well. The scan stops at the
            // first coloured pixel.
            for (size_t i = 0; i < size_t(kWidth) * kHeight && !drawn; ++i)
                drawn = p[4 * i] != 0 || p[4 * i + 1] != 0 || p[4 * i + 2] != 0;
            // A buffer has to be unmapped before the queue may copy into it again.
            wgpuBufferUnmap(readback);
        }
        wgpuCommandBufferRelease(commands);
        wgpuCommandEncoderRelease(encoder);
        return drawn;
    }

    // Each frame's wall time and the process's CPU time over the frames, kept when asked for.
    std::vector<double>* frameTimes = nullptr;
    // Added to by secondsPerFrame and not cleared there, so the caller sets it to 0 before the
    // frames it wants to count.
    double cpuSeconds = 0;

    // Returns the mean wall time of a frame. The frame count must be at least 1, which main
    // ensures, as the total is divided by it.
    double secondsPerFrame(uint32_t passes, uint32_t frames) {
        frame(passes, 0.0f);
        frame(passes, 0.1f);
        // Both clocks are read after the two warm-up frames, so first-use costs stay out of the
        // result.
        const double cpuStart = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        for (uint32_t f = 0; f < frames; ++f) {
            frame(passes, 0.01f * float(f));
            // Without a list the loop skips the extra clock reads. With one, each entry is the
            // time since the previous reading, so the entries leave no gap between frames.
            if (frameTimes) {
                const auto now = std::chrono::steady_clock::now();
                frameTimes->push_back(std::chrono::duration<double>(now - last).count());
                last = now;
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        cpuSeconds += processSeconds() - cpuStart;
        return took.count() / frames;
    }

    // This clock adds up the time of all the process's threads, so it can run ahead of wall time:
    // four threads busy for 10 ms give 40 ms.
    static double processSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1 frame.
    const uint32_t frames = argc > 1 ? uint32_t(std::max(1, std::atoi(argv[1]))) : 30;
    twgpuSetThreadCount(0);   // TWGPU_THREADS, else the cores the process may use
    twgpuUseQueueThread(0);  // each frame is drawn within its submission
    const Scene scenes[] = {{"gradient", kGradient, false}, {"texture", kTextured, true}};
    // SHADER_FILL_SPREAD=1 also prints each shader's frame spread and CPU time.
    const char* spreadEnv = std::getenv("SHADER_FILL_SPREAD");
    const bool spread = spreadEnv && *spreadEnv && std::string(spreadEnv) != "0";
    double cpuMany = 0;
    for (const Scene& scene : scenes) {
        // A name that matches neither scene skips both, and just the thread count is printed.
        if (argc > 2 && std::string(argv[2]) != scene.name) continue;
        // Cleared so that a reason printed below belongs to this scene and not to the one before.
        gLastError.clear();
        // Each scene gets its own device and resources, torn down at the end of the iteration,
        // also when it is left by continue.
        Fill fill(scene);
        fill.frame(1, 0.0f);
        if (!fill.pipeline || !fill.drewSomething()) {
            std::printf("%s none %s\n", scene.name, gLastError.empty() ? "nothing drawn" : gLastError.c_str());
            continue;
        }
        // Alternating the two counts spreads the machine's other load over both.
        double one = 0, many = 0;
        // Gathers the 9-rectangle frames of all three rounds, 90 of them at the default count.
        std::vector<double> manyFrames;
        for (int round = 0; round < 3; ++round) {
            one += fill.secondsPerFrame(1, frames);
            fill.frameTimes = spread ? &manyFrames : nullptr;
            // Drops the CPU time that the 1-rectangle frames have just added.
            fill.cpuSeconds = 0;
            many += fill.secondsPerFrame(kMany, frames);
            fill.frameTimes = nullptr;
            cpuMany += fill.cpuSeconds;
        }
        one /= 3;
        many /= 3;
        // 1280 * 720 * 8 = 7,372,800 pixels. If one is 1 ms and many is 8.3728 ms, the difference
        // of 7.3728 ms comes to 1 ns a pixel.
        const double pixels = double(kWidth) * kHeight * (kMany - 1);
        std::printf("%s %.3f %.2f %.2f\n", scene.name, (many - one) * 1e9 / pixels, one * 1e3, many * 1e3);
        if (spread && !manyFrames.empty()) {
            // Whether a slow run lost its time to the work or to the scheduler: the spread of the
            // frames of 9 rectangles (ms) and the CPU time a frame took on all threads together.
            std::sort(manyFrames.begin(), manyFrames.end());
            // Picks a sorted entry by rounding its index down, without interpolation: of 90
            // frames, 0.5 gives index 44 and 0.9 gives index 80.
            auto at = [&](double q) { return manyFrames[size_t(q * double(manyFrames.size() - 1))] * 1e3; };
            std::printf("%s spread p10 %.2f p50 %.2f p90 %.2f max %.2f cpu %.2f ms a frame\n", scene.name, at(0.1),
                        at(0.5), at(0.9), manyFrames.back() * 1e3, cpuMany / (3.0 * frames) * 1e3);
        }
        // The sum lives outside the loop, so it has to go back to 0 for the next scene.
        cpuMany = 0;
    }
    std::printf("threads %u\n", twgpuGetThreadCount());
    return 0;
}

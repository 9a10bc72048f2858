// Sprite throughput of the software GPU device: N moving 32×32 RGBA sprites, alpha-blended, into a
// 1280×720 BGRA8 target with a depth-stencil attachment (as the render core has), on all cores.
// The "fps" counter is frames per second, "pixels" the pixels drawn a second. The second argument
// picks the scene: 0 white sprites with nearest sampling at whole pixels, 1 tinted sprites with
// bilinear sampling at fractional positions, 2 the tinted sprites rotated by 0.05 radians, 3
// untextured coloured circles of 32 triangles each (radius 16), 4 the turned sprites of 2 sampled
// with repeating addresses (as tiled textures are), 5 untextured 32×32 squares whose colour shades from corner to
// corner.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "BenchGpu.h"
#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"

namespace {

// Measures how fast a software renderer fills a target with many small alpha-blended shapes, with
// a memory copy benchmark beside it as a yardstick. Native C++ functions stand in for shader code:
// they are registered under a text, and a shader module made from the same text selects them. A
// timed frame moves the sprites, rebuilds the vertices on the CPU, uploads them and submits one
// render pass with one draw. After timing, the starting positions are put back and a single frame
// is drawn, read back and hashed, so the hash does not depend on how many iterations ran.
constexpr uint32_t kWidth = 1280, kHeight = 720, kSprite = 32;
// This text holds no WGSL code, only a comment. The same constant goes to the registration and to
// the shader module, so it must match in both places and differ from the text of the colour
// program.
constexpr const char* kProgram = "// bench: sprite program\n";
constexpr const char* kColourProgram = "// bench: colour program\n";
constexpr uint32_t kCircleTriangles = 32;

// The benchmark's second argument is cast straight to this type, so the order fixes the scene
// numbers that appear in results; a new scene belongs at the end.
enum Scene { kWhiteNearest, kTintedLinear, kRotated, kCircles, kRepeating, kGradients };

// The vertex attributes in BM_Sprites repeat this layout by hand: offsets 0, 12 and 20, stride 24.
// The colour is read as four bytes in memory order, red first, so on a little-endian machine the
// literals read 0xAABBGGRR.
struct SpriteVertex {  // the render core's default layout: position, texture coordinate, colour
    float x, y, z;
    float u, v;
    uint32_t colour;
};

// Without a uniform block of at least 64 bytes (16 floats) each vertex lands on the same point.
// The triangles then have no area and draw nothing, which is why the varyings may stay unwritten
// on that path.
void spriteVertex(const TwgpuVertexInput* in, float position[4], float* varyings, void*) {
    uint64_t size = 0;
    const float* m = static_cast<const float*>(twgpuUniformData(in->resources, 0, 2, &size));
    const float* p = in->attributes[0];
    if (!m || size < 64) {
        position[0] = position[1] = position[2] = 0;
        position[3] = 1;
        return;
    }
    // Column-major product with an implied w of 1. With the matrix of BM_Sprites, x = 1280 gives
    // 2/1280 * 1280 - 1 = 1, the right edge, and y = 0 gives 1, the top edge.
    for (int r = 0; r < 4; ++r) position[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    varyings[0] = in->attributes[1][0];
    varyings[1] = in->attributes[1][1];
    // The colour fills varyings 2 to 5 after the two texture coordinates. That makes six in total,
    // the count given in both program descriptions, and both fragment functions read the colour
    // from index 2.
    std::memcpy(varyings + 2, in->attributes[2], 4 * sizeof(float));
}

int spriteFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    float t[4];
    twgpuSample(in->resources, 0, 1, 0, 0, in->varyings[0], in->varyings[1], t);
    for (int c = 0; c < 4; ++c) colours[0][c] = t[c] * in->varyings[2 + c];
    return 1;
}

// Shares the vertex function with the textured program, so varyings 0 and 1 still arrive here and
// are ignored.
int colourFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    for (int c = 0; c < 4; ++c) colours[0][c] = in->varyings[2 + c];
    return 1;
}

// Top-left corner in pixels, and the step added to it each frame.
struct Sprite {
    float x, y, dx, dy;
};

// FNV-1a of the last frame's bytes: equal across thread counts and kernels when drawing is exact.
uint32_t frameHash(WGPUDevice device, WGPUQueue queue, WGPUTexture target) {
    // 1280 * 4 = 5120 bytes, a multiple of the 256 that WebGPU asks of a row pitch in
    // texture-to-buffer copies. The rows therefore need no padding, and the hash loop can run over
    // the buffer as one block of pixels.
    const uint32_t pitch = kWidth * 4;
    WGPUBufferDescriptor bd{nullptr, "read-back", WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead,
                            uint64_t(pitch) * kHeight, 0};
    WGPUBuffer buffer = wgpuDeviceCreateBuffer(device, &bd);
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
    WGPUImageCopyTexture source{nullptr, target, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUImageCopyBuffer destination{nullptr, {nullptr, 0, pitch, kHeight}, buffer};
    WGPUExtent3D extent{kWidth, kHeight, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &extent);
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(queue, 1, &commands);
    bool mapped = false;
    wgpuBufferMapAsync(
        buffer, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
        [](WGPUBufferMapAsyncStatus status, void* user) {
            *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
        },
        &mapped);
    wgpuDeviceTick(device);
    // If the mapping did not succeed, this starting value is returned unchanged, so a frame_hash
    // of 2166136261 means that no pixels were read.
    uint32_t hash = 2166136261u;
    if (mapped) {
        const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, WGPU_WHOLE_MAP_SIZE));
        for (size_t i = 0; i < size_t(pitch) * kHeight; ++i) hash = (hash ^ p[i]) * 16777619u;
        wgpuBufferUnmap(buffer);
    }
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);
    wgpuBufferRelease(buffer);
    return hash;
}

void BM_Sprites(benchmark::State& state) {
    // Static because the program description stores a pointer to it, which stays valid after this
    // function returns.
    static const TwgpuSpriteTraits traits{0, 2, 0, 1, 0, 0, nullptr};
    TwgpuNativeProgram program{spriteVertex, spriteFragment, 6, &traits, nullptr};
    // The colour program says it is its colour varying alone, as an untextured stage may.
    static const TwgpuSpriteTraits colourTraits{0, 2, TWGPU_NO_TEXTURE, 0, 0, 0, nullptr};
    TwgpuNativeProgram colourProgram{spriteVertex, colourFragment, 6, &colourTraits, nullptr};
    twgpuRegisterNativeProgram(kProgram, &program);
    twgpuRegisterNativeProgram(kColourProgram, &colourProgram);
    twgpuSetThreadCount(0);  // TWGPU_THREADS, else all cores
    // As the runtime draws: submissions run on the device thread while the next frame is built.
    twgpuUseQueueThread(1);
    const uint32_t n = uint32_t(state.range(0));
    const Scene scene = Scene(state.range(1));
    // True for the circles and gradients too. There it only matters for letting positions move by
    // fractions, since those scenes take their colours elsewhere and their program samples no
    // texture.
    const bool tintedLinear = scene != kWhiteNearest;
    const uint32_t verticesPerSprite = scene == kCircles ? 3 * kCircleTriangles : 6;

    BenchDevice gpu;
    WGPUDevice device = gpu.device;
    WGPUQueue queue = gpu.queue;

    WGPUTextureDescriptor td{};
    // CopySrc is there for frameHash, which copies the target into a buffer.
    td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {kWidth, kHeight, 1};
    td.format = WGPUTextureFormat_BGRA8Unorm;
    td.mipLevelCount = 1;
    td.sampleCount = 1;
    WGPUTexture target = wgpuDeviceCreateTexture(device, &td);
    WGPUTextureView targetView = wgpuTextureCreateView(target, nullptr);
    // The render core's 2D drawing keeps a depth-stencil attachment, compare "always", writes on.
    td.format = WGPUTextureFormat_Depth24PlusStencil8;
    // The descriptor is reused, so size and sample count carry over from the colour target; the
    // attachments of one pass must agree in both.
    td.usage = WGPUTextureUsage_RenderAttachment;
    WGPUTexture depth = wgpuDeviceCreateTexture(device, &td);
    WGPUTextureView depthView = wgpuTextureCreateView(depth, nullptr);

    // A round sprite with a soft edge, so blending does real work.
    td.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    td.size = {kSprite, kSprite, 1};
    td.format = WGPUTextureFormat_RGBA8Unorm;
    WGPUTexture sprite = wgpuDeviceCreateTexture(device, &td);
    const std::vector<uint8_t> texels = RoundSpriteTexels(kSprite);
    WGPUImageCopyTexture dst{nullptr, sprite, 0, {0, 0, 0}, WGPUTextureAspect_All};
    // Rows of 32 * 4 = 128 bytes. Queue writes are free of the 256-byte row rule that buffer
    // copies follow.
    WGPUTextureDataLayout layout{nullptr, 0, kSprite * 4, kSprite};
    WGPUExtent3D extent{kSprite, kSprite, 1};
    wgpuQueueWriteTexture(queue, &dst, texels.data(), texels.size(), &layout, &extent);
    WGPUTextureView spriteView = wgpuTextureCreateView(sprite, nullptr);
    WGPUSamplerDescriptor sd{};
    // With bilinear filtering the modes differ near the sprite's border: repeating blends in
    // texels from the opposite edge, clamping reuses the border texel.
    sd.addressModeU = sd.addressModeV = sd.addressModeW =
        scene == kRepeating ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge;
    sd.magFilter = sd.minFilter = tintedLinear ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest;
    WGPUSampler sampler = wgpuDeviceCreateSampler(device, &sd);

    // Pixel coordinates to clip space, column-major for the vertex function above.
    float matrix[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    WGPUBufferDescriptor bd{nullptr, "uniforms", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 256, 0};
    WGPUBuffer uniforms = wgpuDeviceCreateBuffer(device, &bd);
    wgpuQueueWriteBuffer(queue, uniforms, 0, matrix, sizeof matrix);
    // Computed in 64 bits. The largest case is 50,000 circles of 96 vertices at 24 bytes each,
    // 115,200,000 bytes a frame.
    uint64_t vertexBytes = uint64_t(n) * verticesPerSprite * sizeof(SpriteVertex);
    bd = {nullptr, "vertices", WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, vertexBytes, 0};
    WGPUBuffer vertices = wgpuDeviceCreateBuffer(device, &bd);

    // One layout and one bind group serve both programs. The binding numbers must agree with the
    // entries below and with the lookups in the native functions: spriteVertex asks for the
    // uniforms at binding 2.
    WGPUBindGroupLayoutEntry le[3]{};
    le[0].binding = 0;
    le[0].visibility = WGPUShaderStage_Fragment;
    le[0].sampler.type = WGPUSamplerBindingType_Filtering;
    le[1].binding = 1;
    le[1].visibility = WGPUShaderStage_Fragment;
    le[1].texture.sampleType = WGPUTextureSampleType_Float;
    le[2].binding = 2;
    le[2].visibility = WGPUShaderStage_Vertex;
    le[2].buffer.type = WGPUBufferBindingType_Uniform;
    WGPUBindGroupLayoutDescriptor bgld{nullptr, nullptr, 3, le};
    WGPUBindGroupLayout bgl = wgpuDeviceCreateBindGroupLayout(device, &bgld);
    WGPUPipelineLayoutDescriptor pld{nullptr, nullptr, 1, &bgl};
    WGPUPipelineLayout pl = wgpuDeviceCreatePipelineLayout(device, &pld);
    WGPUBindGroupEntry ge[3]{};
    ge[0].binding = 0;
    ge[0].sampler = sampler;
    ge[1].binding = 1;
    ge[1].textureView = spriteView;
    ge[2].binding = 2;
    ge[2].buffer = uniforms;
    ge[2].size = 64;
    WGPUBindGroupDescriptor bgd{nullptr, nullptr, bgl, 3, ge};
    WGPUBindGroup group = wgpuDeviceCreateBindGroup(device, &bgd);

    WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor},
                                        scene == kCircles || scene == kGradients ? kColourProgram : kProgram};
    WGPUShaderModuleDescriptor smd{&wgsl.chain, "sprite"};
    WGPUShaderModule module = wgpuDeviceCreateShaderModule(device, &smd);
    // The last number of each entry is the shader location, which is the index the vertex function
    // uses in its attributes array.
    WGPUVertexAttribute attributes[3] = {
        {WGPUVertexFormat_Float32x3, 0, 0}, {WGPUVertexFormat_Float32x2, 12, 1}, {WGPUVertexFormat_Unorm8x4, 20, 2}};
    WGPUVertexBufferLayout vbl{sizeof(SpriteVertex), WGPUVertexStepMode_Vertex, 3, attributes};
    // Alpha is added with factor One, so an opaque target stays opaque: source alpha 0.75 over 1
    // gives 0.75 + 1 * 0.25 = 1.
    WGPUBlendState blend{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                         {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    WGPUColorTargetState cts{nullptr, WGPUTextureFormat_BGRA8Unorm, &blend, WGPUColorWriteMask_All};
    WGPUFragmentState fs{nullptr, module, "main", 0, nullptr, 1, &cts};
    WGPURenderPipelineDescriptor rpd{};
    rpd.layout = pl;
    rpd.vertex = {nullptr, module, "main", 0, nullptr, 1, &vbl};
    rpd.primitive = {nullptr, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined, WGPUFrontFace_CCW,
                     WGPUCullMode_None};
    // Depth and stencil reject nothing, so overlapping sprites are blended in the order of the
    // vertex buffer.
    WGPUDepthStencilState ds{};
    ds.format = WGPUTextureFormat_Depth24PlusStencil8;
    ds.depthWriteEnabled = 1;
    ds.depthCompare = WGPUCompareFunction_Always;
    ds.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                       WGPUStencilOperation_Keep};
    ds.stencilBack = ds.stencilFront;
    ds.stencilReadMask = ds.stencilWriteMask = 0xFFFFFFFFu;
    rpd.depthStencil = &ds;
    rpd.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
    rpd.fragment = &fs;
    WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(device, &rpd);

    // A fixed seed gives the same sprites on each run, which the frame hash relies on. The
    // distributions are left to the standard library, so hashes compare only between builds that
    // use the same one.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> px(0, kWidth - kSprite), py(0, kHeight - kSprite), speed(-3, 3);
    std::vector<Sprite> sprites(n);
    for (Sprite& s : sprites) s = {px(random), py(random), speed(random), speed(random)};
    std::vector<SpriteVertex> data(size_t(n) * verticesPerSprite);
    // Corners of a 32×32 sprite turned about its centre, and the rim of a circle of radius 16.
    const float turn = scene == kRotated || scene == kRepeating ? 0.05f : 0.0f;
    const float cosT = std::cos(turn), sinT = std::sin(turn), half = kSprite / 2.0f;
    float rim[kCircleTriangles + 1][2];
    for (uint32_t k = 0; k <= kCircleTriangles; ++k) {
        // The modulo makes the last rim point exactly equal to the first. Triangle k can then use
        // points k and k + 1 without wrapping, and the circle closes without a gap.
        float a = 6.2831853f * float(k % kCircleTriangles) / float(kCircleTriangles);
        rim[k][0] = half * std::cos(a);
        rim[k][1] = half * std::sin(a);
    }

    const std::vector<Sprite> start = sprites;
    auto drawFrame = [&] {
        for (uint32_t i = 0; i < n; ++i) {
            Sprite& s = sprites[i];
            s.x += s.dx;
            s.y += s.dy;
            // The test follows the move and does not clamp: from x = 1247 with dx = 3 the sprite
            // reaches 1250, past the limit of 1248, and the flipped step takes it back to 1247. A
            // sprite can thus hang over the edge for a frame.
            if (s.x < 0 || s.x > kWidth - kSprite) s.dx = -s.dx;
            if (s.y < 0 || s.y > kHeight - kSprite) s.dy = -s.dy;
            // Whole pixels, as a 2D game draws unscaled sprites; smoothed sprites move by fractions.
            float x0 = tintedLinear ? s.x : std::floor(s.x), y0 = tintedLinear ? s.y : std::floor(s.y);
            uint32_t c = tintedLinear ? 0xC0E0FFFFu : 0xFFFFFFFFu;  // tinted: blue 224, alpha 192
            SpriteVertex* v = &data[size_t(i) * verticesPerSprite];
            float cx = x0 + half, cy = y0 + half;
            if (scene == kCircles) {
                // The multiplication wraps modulo 2^32 and comes before the mask, scattering
                // neighbouring indices over different colours at alpha 192. For i = 1 the result
                // is 0xC03779B1: red 177, green 121, blue 55.
                uint32_t colour = 0xC0000000u | (i * 2654435761u & 0x00FFFFFFu);
                for (uint32_t k = 0; k < kCircleTriangles; ++k) {
                    v[3 * k] = {cx, cy, 0, 0, 0, colour};
                    v[3 * k + 1] = {cx + rim[k][0], cy + rim[k][1], 0, 0, 0, colour};
                    v[3 * k + 2] = {cx + rim[k + 1][0], cy + rim[k + 1][1], 0, 0, 0, colour};
                }
                continue;
            }
            // Gradient squares take a colour of their own at each corner (alpha 192).
            const bool shaded = scene == kGradients;
            // Rotates the offset about the centre. With y pointing down, a positive angle turns
            // clockwise: at 0.05 radians the corner (-16, -16) moves to about (-15.18, -16.78).
            auto corner = [&](float dx, float dy, float u, float w, uint32_t shade) {
                return SpriteVertex{cx + dx * cosT - dy * sinT, cy + dx * sinT + dy * cosT, 0, u, w,
                                    shaded ? shade : c};
            };
            v[0] = corner(-half, -half, 0, 0, 0xC0FF4020u);
            v[1] = corner(half, -half, 1, 0, 0xC020FF40u);
            v[2] = corner(-half, half, 0, 1, 0xC04020FFu);
            // The second triangle copies the two corners on the shared diagonal, so both triangles
            // have identical coordinates along it.
            v[3] = v[1];
            v[4] = corner(half, half, 1, 1, 0xC0FFFFFFu);
            v[5] = v[2];
        }
        // The upload and the vertex building above are inside the timed loop, so "fps" covers
        // preparing a frame as well as drawing it.
        wgpuQueueWriteBuffer(queue, vertices, 0, data.data(), size_t(vertexBytes));
        WGPURenderPassColorAttachment ca{};
        ca.view = targetView;
        // Must be set by hand: the zero left by the initialiser would name slice 0, which is not
        // allowed for a view that is not 3D.
        ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        ca.loadOp = WGPULoadOp_Clear;
        ca.storeOp = WGPUStoreOp_Store;
        ca.clearValue = {0.1, 0.1, 0.2, 1};
        WGPURenderPassDepthStencilAttachment da{};
        da.view = depthView;
        da.depthLoadOp = WGPULoadOp_Clear;
        da.depthStoreOp = WGPUStoreOp_Store;
        da.depthClearValue = 1.0f;
        da.stencilLoadOp = WGPULoadOp_Clear;
        da.stencilStoreOp = WGPUStoreOp_Store;
        WGPURenderPassDescriptor rp{};
        rp.colorAttachmentCount = 1;
        rp.colorAttachments = &ca;
        rp.depthStencilAttachment = &da;
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &rp);
        wgpuRenderPassEncoderSetPipeline(pass, pipeline);
        wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertices, 0, vertexBytes);
        wgpuRenderPassEncoderDraw(pass, n * verticesPerSprite, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &commands);
        wgpuCommandBufferRelease(commands);
        wgpuRenderPassEncoderRelease(pass);
        wgpuCommandEncoderRelease(encoder);
        wgpuDeviceTick(device);
    };
    int64_t frames = 0;
    for (auto _ : state) {
        drawFrame();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["threads"] = double(twgpuGetThreadCount());
    sprites = start;  // the first frame again, for its hash
    drawFrame();
    // A double holds any 32-bit value exactly, so the hash survives being stored as a counter.
    state.counters["frame_hash"] = double(frameHash(device, queue, target));
    // Covered pixels a frame: a sprite covers 32×32, a circle of 32 triangles a little less.
    double area = scene == kCircles ? 0.5 * kCircleTriangles * half * half * std::sin(6.2831853 / kCircleTriangles)
                                    : double(kSprite) * kSprite;
    // A circle counts as 0.5 * 32 * 256 * sin(2π/32), about 799 pixels, against 1,024 for a
    // square. Overlapped pixels count once per sprite, and parts beyond the target's edge are not
    // subtracted.
    state.counters["pixels"] = benchmark::Counter(double(frames) * n * area, benchmark::Counter::kIsRate);

    wgpuRenderPipelineRelease(pipeline);
    wgpuShaderModuleRelease(module);
    wgpuBindGroupRelease(group);
    wgpuPipelineLayoutRelease(pl);
    wgpuBindGroupLayoutRelease(bgl);
    wgpuBufferRelease(vertices);
    wgpuBufferRelease(uniforms);
    wgpuSamplerRelease(sampler);
    wgpuTextureViewRelease(spriteView);
    wgpuTextureRelease(sprite);
    wgpuTextureViewRelease(depthView);
    wgpuTextureRelease(depth);
    wgpuTextureViewRelease(targetView);
    wgpuTextureRelease(target);
}

// The machine's memory bandwidth, the bound for drawing: every thread copies its own 64 MiB, so
// bytes read plus bytes written a second are counted.
void BM_MemoryBandwidth(benchmark::State& state) {
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is then
    // used.
    const uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
    constexpr size_t kBytes = size_t(64) << 20;
    // Filling both sets writes to their memory before timing starts, so first-touch page faults
    // stay out of the figures. This takes 128 MiB per thread.
    std::vector<std::vector<uint8_t>> from(threads, std::vector<uint8_t>(kBytes, 1)),
        to(threads, std::vector<uint8_t>(kBytes, 0));
    for (auto _ : state) {
        // Threads are started and joined in each iteration, so that cost is part of the time; the
        // large blocks keep its share small.
        std::vector<std::thread> workers;
        for (uint32_t t = 0; t < threads; ++t)
            workers.emplace_back([&, t] { std::memcpy(to[t].data(), from[t].data(), kBytes); });
        for (std::thread& w : workers) w.join();
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] =
        benchmark::Counter(double(state.iterations()) * threads * kBytes * 2, benchmark::Counter::kIsRate);
}
// Wall time is needed because the copying happens in the workers while the benchmark's own thread
// mostly waits.
BENCHMARK(BM_MemoryBandwidth)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four sprite counts by six scenes make 24 runs. Rates use wall time, as drawing is spread over
// threads whose work the main thread's CPU time would miss.
BENCHMARK(BM_Sprites)
    ->ArgsProduct({{1000, 5000, 20000, 50000},
                   {kWhiteNearest, kTintedLinear, kRotated, kCircles, kRepeating, kGradients}})
    ->ArgNames({"sprites", "scene"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

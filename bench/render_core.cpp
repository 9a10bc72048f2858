// The render core against its baselines, one run:
// 1. EmitQuadVertices of 1,000,000 quads with one texture against writing the same 144 bytes per
//    quad into a plain array (target: at most 1.5 times as long);
// 2. a 1280×720 frame of 10,000 alpha-blended 32×32 sprites through the render core (clear, quads,
//    flush and submit) against the same scene drawn through the device API as
//    bench/webgpu_sprites_bench draws it (target: at most 1.1 times its frame time).
// Each figure is the best of several runs. TWGPU_THREADS sets the rasteriser's threads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#define BENCH_RENDER_CORE
#include "BenchGpu.h"
#include "render/Batch.h"
#include "render/DefaultProgram.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/PipelineCache.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/ShaderProgram.h"
#include "render/TextureTable.h"
#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every figure is taken as a steady_clock difference and turned into seconds here; main multiplies
// by 1e3 to print milliseconds.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// These are unsigned, so a difference such as kWidth - kSprite (1280 - 32 = 1248, the largest x
// that keeps a sprite inside the frame) wraps round to a huge number if the sprite is ever made
// larger than the frame.
constexpr uint32_t kWidth = 1280, kHeight = 720, kSprite = 32;
constexpr const char* kProgram = "// bench: sprite program\n";
constexpr uint32_t kQuads = 1000000;
constexpr uint32_t kSprites = 10000;

// The fields pack into 24 bytes (12 + 8 + 4), so the six vertices of a quad take the 144 bytes
// that the first comparison is about. The attribute offsets 0, 12 and 20 in DeviceFrameSeconds
// depend on this order and must change with it.
struct SpriteVertex {  // the render core's default layout: position, texture coordinate, colour
    float x, y, z;
    float u, v;
    uint32_t colour;
};

// Multiplies the position by the matrix at binding 2 and passes on six varyings: texture
// coordinate in 0 and 1, colour in 2 to 5. The 6 in the TwgpuNativeProgram and the indices read by
// spriteFragment rely on that layout.
void spriteVertex(const TwgpuVertexInput* in, float position[4], float* varyings, void*) {
    uint64_t size = 0;
    const float* m = static_cast<const float*>(twgpuUniformData(in->resources, 0, 2, &size));
    const float* p = in->attributes[0];
    // Sixteen floats need 64 bytes. With no buffer or a shorter one, every vertex lands on the
    // same point, so the triangles have no area; the varyings are left unwritten on this path.
    if (!m || size < 64) {
        position[0] = position[1] = position[2] = 0;
        position[3] = 1;
        return;
    }
    // The matrix is column-major, so row r takes elements r, 4 + r, 8 + r and 12 + r. The last is
    // added unscaled because the position's w is taken as 1.
    for (int r = 0; r < 4; ++r) position[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    varyings[0] = in->attributes[1][0];
    varyings[1] = in->attributes[1][1];
    std::memcpy(varyings + 2, in->attributes[2], 4 * sizeof(float));
}

// Multiplies the texel by the vertex colour, channel by channel, so opaque white leaves the
// texture as it is. The blending with the target is left to the pipeline's blend state.
int spriteFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    float t[4];
    twgpuSample(in->resources, 0, 1, 0, 0, in->varyings[0], in->varyings[1], t);
    for (int c = 0; c < 4; ++c) colours[0][c] = t[c] * in->varyings[2 + c];
    return 1;
}

struct Sprite {
    float x, y, dx, dy;
};

// Builds the whole scene untimed, then returns the shortest of the frames' times in seconds. With
// zero frames it would return the starting value 1e30. The sprite count, seed, movement and clear
// colour mirror RenderCore::FrameSeconds; a change to one side alone makes the ratio meaningless.
double DeviceFrameSeconds(uint32_t n, int frames) {
    static const TwgpuSpriteTraits traits{0, 2, 0, 1, 0, 0, nullptr};
    TwgpuNativeProgram program{spriteVertex, spriteFragment, 6, &traits, nullptr};
    // The program's text is nothing but a comment, so the drawing code is the two native functions
    // registered under it. The shader module below is created from the same string, which is what
    // ties the two together.
    twgpuRegisterNativeProgram(kProgram, &program);
    // Selects between plain sprites (nearest filtering, whole pixels, white) and tinted ones with
    // linear filtering at fractional positions. It has to stay false for the comparison, since
    // RenderCore::FrameSeconds floors its positions and draws in white.
    const bool tintedLinear = false;

    BenchDevice gpu;
    WGPUDevice device = gpu.device;
    WGPUQueue queue = gpu.queue;

    // One descriptor serves all three textures, and fields that are not set again carry over: the
    // depth texture takes its 1280×720 size from the target, and all share the dimension, mip
    // count and sample count.
    WGPUTextureDescriptor td{};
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
    // A row is 32 texels of 4 bytes, 128 bytes, with 32 rows to the image, 4,096 bytes in all.
    WGPUTextureDataLayout layout{nullptr, 0, kSprite * 4, kSprite};
    WGPUExtent3D extent{kSprite, kSprite, 1};
    wgpuQueueWriteTexture(queue, &dst, texels.data(), texels.size(), &layout, &extent);
    WGPUTextureView spriteView = wgpuTextureCreateView(sprite, nullptr);
    WGPUSamplerDescriptor sd{};
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = sd.minFilter = tintedLinear ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest;
    WGPUSampler sampler = wgpuDeviceCreateSampler(device, &sd);

    // Pixel coordinates to clip space, column-major for the vertex function above.
    float matrix[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    // The matrix fills only the first 64 of the 256 bytes; the bind group exposes just those 64,
    // the least that spriteVertex accepts.
    WGPUBufferDescriptor bd{nullptr, "uniforms", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 256, 0};
    WGPUBuffer uniforms = wgpuDeviceCreateBuffer(device, &bd);
    wgpuQueueWriteBuffer(queue, uniforms, 0, matrix, sizeof matrix);
    // Widened before multiplying, so a large n cannot overflow 32 bits. For 10,000 sprites this is
    // 10,000 * 6 * 24 = 1,440,000 bytes.
    uint64_t vertexBytes = uint64_t(n) * 6 * sizeof(SpriteVertex);
    bd = {nullptr, "vertices", WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, vertexBytes, 0};
    WGPUBuffer vertices = wgpuDeviceCreateBuffer(device, &bd);

    // The binding numbers are a contract with the native functions: sampler 0 and texture 1 for
    // the fragment function, uniforms 2 for the vertex function.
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

    WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor}, kProgram};
    WGPUShaderModuleDescriptor smd{&wgsl.chain, "sprite"};
    WGPUShaderModule module = wgpuDeviceCreateShaderModule(device, &smd);
    // Unorm8x4 expands the packed colour into four floats from 0 to 1, which is why spriteVertex
    // copies four floats for a field that is one uint32_t in memory.
    WGPUVertexAttribute attributes[3] = {
        {WGPUVertexFormat_Float32x3, 0, 0}, {WGPUVertexFormat_Float32x2, 12, 1}, {WGPUVertexFormat_Unorm8x4, 20, 2}};
    WGPUVertexBufferLayout vbl{sizeof(SpriteVertex), WGPUVertexStepMode_Vertex, 3, attributes};
    // Colour is source * a + target * (1 - a), while alpha is a + target * (1 - a). Over an opaque
    // target a source alpha of 0.5 gives 0.5 + 1 * 0.5 = 1, so the target stays opaque.
    WGPUBlendState blend{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                         {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    WGPUColorTargetState cts{nullptr, WGPUTextureFormat_BGRA8Unorm, &blend, WGPUColorWriteMask_All};
    WGPUFragmentState fs{nullptr, module, "main", 0, nullptr, 1, &cts};
    WGPURenderPipelineDescriptor rpd{};
    rpd.layout = pl;
    rpd.vertex = {nullptr, module, "main", 0, nullptr, 1, &vbl};
    rpd.primitive = {nullptr, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined, WGPUFrontFace_CCW,
                     WGPUCullMode_None};
    WGPUDepthStencilState ds{};
    ds.format = WGPUTextureFormat_Depth24PlusStencil8;
    ds.depthWriteEnabled = 1;
    ds.depthCompare = WGPUCompareFunction_Always;
    // The stencil test passes everywhere and keeps what is stored, so drawing leaves the stencil
    // at its cleared value.
    ds.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                       WGPUStencilOperation_Keep};
    ds.stencilBack = ds.stencilFront;
    ds.stencilReadMask = ds.stencilWriteMask = 0xFFFFFFFFu;
    rpd.depthStencil = &ds;
    rpd.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
    rpd.fragment = &fs;
    WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(device, &rpd);

    // The fixed seed and the order of the draws (x, y, dx, dy for each sprite) are the same as in
    // RenderCore::FrameSeconds, so both sides move identical sprites along identical paths.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> px(0, kWidth - kSprite), py(0, kHeight - kSprite), speed(-3, 3);
    std::vector<Sprite> sprites(n);
    for (Sprite& s : sprites) s = {px(random), py(random), speed(random), speed(random)};
    std::vector<SpriteVertex> data(size_t(n) * 6);

    double best = 1e30;
    for (int frame = 0; frame < frames; ++frame) {
        // The timed span runs from moving the sprites to the device tick, so building vertices on
        // the CPU counts as well as drawing them.
        auto t0 = Clock::now();
        for (uint32_t i = 0; i < n; ++i) {
            Sprite& s = sprites[i];
            s.x += s.dx;
            s.y += s.dy;
            // Only the direction is turned, not the position. A sprite at x = 1 with dx = -2 goes
            // to -1, is drawn there for one frame, and is back at 1 in the next.
            if (s.x < 0 || s.x > kWidth - kSprite) s.dx = -s.dx;
            if (s.y < 0 || s.y > kHeight - kSprite) s.dy = -s.dy;
            // Whole pixels, as a 2D game draws unscaled sprites; smoothed sprites move by fractions.
            float x0 = tintedLinear ? s.x : std::floor(s.x), y0 = tintedLinear ? s.y : std::floor(s.y);
            float x1 = x0 + kSprite, y1 = y0 + kSprite;
            uint32_t c = tintedLinear ? 0xC0E0FFFFu : 0xFFFFFFFFu;  // tinted: blue 224, alpha 192
            SpriteVertex* v = &data[size_t(i) * 6];
            // Two triangles that meet along the diagonal from top right to bottom left; those two
            // corners are written twice because there is no index buffer.
            v[0] = {x0, y0, 0, 0, 0, c};
            v[1] = {x1, y0, 0, 1, 0, c};
            v[2] = {x0, y1, 0, 0, 1, c};
            v[3] = {x1, y0, 0, 1, 0, c};
            v[4] = {x1, y1, 0, 1, 1, c};
            v[5] = {x0, y1, 0, 0, 1, c};
        }
        wgpuQueueWriteBuffer(queue, vertices, 0, data.data(), size_t(vertexBytes));
        WGPURenderPassColorAttachment ca{};
        ca.view = targetView;
        ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        ca.loadOp = WGPULoadOp_Clear;
        ca.storeOp = WGPUStoreOp_Store;
        // The same dark blue as the 0xFF331A1A given to ClearTargets: 0x1A / 255 is about 0.1 and
        // 0x33 / 255 is 0.2.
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
        wgpuRenderPassEncoderDraw(pass, n * 6, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &commands);
        wgpuCommandBufferRelease(commands);
        wgpuRenderPassEncoderRelease(pass);
        wgpuCommandEncoderRelease(encoder);
        // Kept inside the timed span, as in RenderCore::FrameSeconds, so whatever work the tick
        // does is charged to both sides.
        wgpuDeviceTick(device);
        best = std::min(best, Seconds(Clock::now() - t0));
    }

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
    // The registered program is a local of this function, so its registration is taken back before
    // the function returns.
    twgpuUnregisterNativeProgram(kProgram);
    return best;
}

struct Quad {
    float x, y;
};

// Writes kQuads quads as the emitter lays them out, into a plain array.
double PlainQuadSeconds(std::vector<SpriteVertex>& out) {
    // The caller must pass an array of at least kQuads * 6 vertices; the writes below are not
    // checked against its size.
    auto t0 = Clock::now();
    SpriteVertex* v = out.data();
    for (uint32_t i = 0; i < kQuads; ++i, v += 6) {
        // Steps one pixel right per quad and one down per thousand, wrapping after 700 rows: quad
        // 1,000 is at (0, 1) and quad 700,000 is back at (0, 0). EmitSeconds uses the same
        // formula, so both loops do the same arithmetic.
        float x = float(i % 1000), y = float(i / 1000 % 700);
        float x1 = x + 32, y1 = y + 32;
        v[0] = {x, y, 0, 0, 0, 0xFFFFFFFFu};
        v[1] = {x1, y, 0, 1, 0, 0xFFFFFFFFu};
        v[2] = {x1, y1, 0, 1, 1, 0xFFFFFFFFu};
        v[3] = {x1, y1, 0, 1, 1, 0xFFFFFFFFu};
        v[4] = {x, y1, 0, 0, 1, 0xFFFFFFFFu};
        v[5] = {x, y, 0, 0, 0, 0xFFFFFFFFu};
    }
    return Seconds(Clock::now() - t0);
}

// Holds the render core's side of both comparisons. EmitSeconds times only the writing of
// vertices, FrameSeconds whole frames; both start from BeginFrame and draw the one sprite texture
// made in the constructor.
struct RenderCore : BenchRenderCore {
    int32_t texture = -1;

    RenderCore() : BenchRenderCore(kWidth, kHeight) {
        const std::vector<uint8_t> texels = RoundSpriteTexels(kSprite);
        texture = tw::NextDynamicTextureId();
        tw::CreateTextureFromData(texture, kSprite, kSprite, texels.data(), int64_t(texels.size()),
                                  tw::kTextureFormatRGBA8);
        tw::UploadTextureImage(texture, false);
    }

    // Sets the target, viewport, view area and sampler state anew for each frame. Passing false
    // leaves out ClearTargets and nothing else, so that main can show what the clear costs.
    void BeginFrame(bool clear = true) {
        tw::RendererBeginFrame();
        tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
        tw::SetViewport(0, 0, kWidth, kHeight);
        if (clear) tw::ClearTargets(0xFF331A1A, 1.0f, 0, 7);
        tw::SetViewArea(0, 0, kWidth, kHeight, 0);
        // The device-API scene samples with clamping and tests no alpha.
        tw::SetSamplerAddressU(0, 1);
        tw::SetSamplerAddressV(0, 1);
        tw::SetAlphaTestEnable(0);
    }

    // The frame is opened before the clock starts and flushed after it stops, so the figure covers
    // just the million DrawTexturedQuad calls.
    double EmitSeconds() {
        BeginFrame();
        auto t0 = Clock::now();
        for (uint32_t i = 0; i < kQuads; ++i) {
            float x = float(i % 1000), y = float(i / 1000 % 700);
            tw::DrawTexturedQuad(texture, x, y, x + 32, y + 32, 0, 0, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                 0xFFFFFFFFu);
        }
        double s = Seconds(Clock::now() - t0);
        // Has to come before FlushBatch, which would otherwise find the quads still pending. The
        // clock has already been read, so neither step affects the result.
        tw::GetPendingBatch()->vertexCount = 0;  // not drawn: a million quads are not the point here
        tw::FlushBatch(true);
        return s;
    }

    // Returns the shortest frame in seconds, timed over the same steps as DeviceFrameSeconds:
    // move, emit, flush, tick. Sprites are created afresh from the seed, so the runs with and
    // without the clear see the same motion.
    double FrameSeconds(int frames, bool clear) {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> px(0, kWidth - kSprite), py(0, kHeight - kSprite), speed(-3, 3);
        std::vector<Sprite> sprites(kSprites);
        for (Sprite& s : sprites) s = {px(random), py(random), speed(random), speed(random)};
        double best = 1e30;
        for (int frame = 0; frame < frames; ++frame) {
            auto t0 = Clock::now();
            BeginFrame(clear);
            for (Sprite& s : sprites) {
                s.x += s.dx;
                s.y += s.dy;
                if (s.x < 0 || s.x > kWidth - kSprite) s.dx = -s.dx;
                if (s.y < 0 || s.y > kHeight - kSprite) s.dy = -s.dy;
                // Whole pixels, matching the device-API scene while its tintedLinear is false.
                float x0 = std::floor(s.x), y0 = std::floor(s.y);
                tw::DrawTexturedQuad(texture, x0, y0, x0 + kSprite, y0 + kSprite, 0, 0, 1, 1, 0xFFFFFFFFu,
                                     0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
            }
            tw::FlushBatch(true);
            wgpuDeviceTick(device);
            best = std::min(best, Seconds(Clock::now() - t0));
        }
        return best;
    }
};

}  // namespace

int main() {
    twgpuSetThreadCount(0);  // TWGPU_THREADS, else all cores
    // The two quad figures start at 1e30 because they are lowered with std::min run by run; the
    // frame functions find their own minimum and are simply assigned.
    double emit = 1e30, plain = 1e30, core = 0, coreNoClear = 0, direct = 0;
    {
        // The vector zeroes its 144 MB here, outside the timers, so the plain loop writes to
        // memory that has already been touched. The block then frees the array and the render core
        // before the device-API scene sets up its own device.
        std::vector<SpriteVertex> array(size_t(kQuads) * 6);
        RenderCore rc;
        // The two loops take turns, so a slow spell on the machine is less likely to fall on one
        // side only.
        for (int run = 0; run < 5; ++run) {
            plain = std::min(plain, PlainQuadSeconds(array));
            emit = std::min(emit, rc.EmitSeconds());
        }
        core = rc.FrameSeconds(40, true);
        coreNoClear = rc.FrameSeconds(40, false);
    }
    direct = DeviceFrameSeconds(kSprites, 40);
    std::printf("%-58s %12s %12s %8s %8s\n", "comparison (best run)", "render core", "baseline", "ratio", "target");
    std::printf("%-58s %10.2f ms %10.2f ms %8.2f %8.2f\n", "EmitQuadVertices x 1,000,000 vs plain 144-byte writes",
                emit * 1e3, plain * 1e3, emit / plain, 1.5);
    std::printf("%-58s %10.2f ms %10.2f ms %8.2f %8.2f\n", "1280x720 frame, 10,000 blended 32x32 sprites vs device API",
                core * 1e3, direct * 1e3, core / direct, 1.1);
    // The frame's ClearTargets comes before anything is drawn, so it becomes the pass's clear load
    // operations as in the device-API scene: the two frame figures should stay close.
    std::printf("%-58s %10.2f ms %10.2f ms %8.2f\n", "  the same frame without ClearTargets", coreNoClear * 1e3,
                direct * 1e3, coreNoClear / direct);
    std::printf("rasteriser threads: %u\n", twgpuGetThreadCount());
    // The targets are only printed beside the ratios; the exit status is 0 whether or not they are
    // met.
    return 0;
}

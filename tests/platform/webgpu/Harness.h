// A small device harness for the software GPU tests: a device that records its errors, a test
// shader program (vertex colour, optionally times a texture with an alpha test) and helpers to
// draw into tiny targets and read them back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"
#include "TestGpu.h"

namespace twtest {

// Vertex of the test program: clip position, texture coordinate, colour (red in the first byte).
struct Vertex {
    // Byte offsets 0 (position), 16 (texture coordinate) and 24 (colour) are repeated in the
    // attribute table of Gpu::pipeline(), so a change to this layout has to be made there too.
    float x, y, z, w;
    float u, v;
    // Read as Unorm8x4, so a byte of 255 reaches testVertex as 1.0 and 0 as 0.0.
    uint8_t r, g, b, a;
};

// Takes positions as they should be after the perspective divide and multiplies x, y and z by w to
// cancel it: x = 0.5 with w = 2 is stored as 1 and divides back to 0.5. The colour is written
// 0xRRGGBBAA, so 0xFF000080 gives r = 255 and a = 128.
inline Vertex V(float x, float y, uint32_t rgba = 0xFFFFFFFFu, float u = 0, float v = 0, float z = 0, float w = 1) {
    return Vertex{x * w,        y * w, z * w, w, u, v, uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8),
                  uint8_t(rgba)};
}

// Uniform block of the textured program (group 0, binding 2).
struct TestUniforms {
    // Compared with exactly 1.0f, so any other value leaves the test off.
    float alphaTest;  // 1: discard fragments with alpha <= alphaRef
    float alphaRef;
    // Fills the block up to 16 bytes, the size readUniforms demands and bindGroup() binds.
    float pad[2];
};

// These texts act as keys: registerTestPrograms ties each to native functions, and Gpu::module
// passes the same text as shader code. They hold nothing but a comment, so each must stay distinct
// and match exactly.
constexpr const char* kColourProgram = "// test: vertex colour\n";
constexpr const char* kTexturedProgram = "// test: texture times vertex colour\n";
// The vertex colour program again, saying it is an untextured colour stage.
constexpr const char* kColourStageProgram = "// test: vertex colour, declared\n";

// Lays out the six varyings the fragment functions rely on: 0 and 1 hold the texture coordinate, 2
// to 5 the colour. The attribute indices are the shader locations set in Gpu::pipeline().
inline void testVertex(const TwgpuVertexInput* in, float position[4], float* varyings, void*) {
    std::memcpy(position, in->attributes[0], 4 * sizeof(float));
    varyings[0] = in->attributes[1][0];
    varyings[1] = in->attributes[1][1];
    std::memcpy(varyings + 2, in->attributes[2], 4 * sizeof(float));
}

// Writes the colour straight from varyings 2 to 5 and always keeps the fragment; a return of 0, as
// in texturedFragment, discards it.
inline int colourFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    std::memcpy(colours[0], in->varyings + 2, 4 * sizeof(float));
    return 1;
}

// Returns false and leaves u untouched when binding 2 has no data or holds fewer than 16 bytes.
// Callers pass a zeroed struct and check the result, so a missing block means no alpha test.
inline bool readUniforms(const TwgpuResources* r, TestUniforms* u) {
    uint64_t size = 0;
    const void* data = twgpuUniformData(r, 0, 2, &size);
    if (!data || size < sizeof(TestUniforms)) return false;
    std::memcpy(u, data, sizeof *u);
    return true;
}

// The alpha test looks at the product, not at the texture alone, and equality fails it: texture
// alpha 0.5 times vertex alpha 1 with alphaRef 0.5 is discarded.
inline int texturedFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    float t[4];
    twgpuSample(in->resources, 0, 1, 0, 0, in->varyings[0], in->varyings[1], t);
    for (int c = 0; c < 4; ++c) colours[0][c] = t[c] * in->varyings[2 + c];
    TestUniforms u{};
    if (readUniforms(in->resources, &u) && u.alphaTest == 1.0f && colours[0][3] <= u.alphaRef) return 0;
    return 1;
}

// Gives the alpha test of texturedFragment as a single threshold. When the test is off it yields
// -1, which no alpha from 0 to 1 can be less than or equal to, so nothing is dropped.
inline int texturedSetup(const TwgpuResources* r, float* alphaRef, void*) {
    TestUniforms u{};
    *alphaRef = readUniforms(r, &u) && u.alphaTest == 1.0f ? u.alphaRef : -1.0f;
    return 1;
}

inline void registerTestPrograms() {
    // Static because the program entry keeps a pointer to it, which must stay valid after this
    // function returns. Its numbers have to agree with the varyings of testVertex and the bindings
    // used by texturedFragment.
    static const TwgpuSpriteTraits sprite{0, 2, 0, 1, 0, 0, texturedSetup};
    TwgpuNativeProgram colour{testVertex, colourFragment, 6, nullptr, nullptr};
    TwgpuNativeProgram textured{testVertex, texturedFragment, 6, &sprite, nullptr};
    twgpuRegisterNativeProgram(kColourProgram, &colour);
    twgpuRegisterNativeProgram(kTexturedProgram, &textured);
    // Same vertex and fragment functions as the plain colour program; only these traits differ, so
    // both programs should draw the same pixels.
    static const TwgpuSpriteTraits colourStage{0, 2, TWGPU_NO_TEXTURE, 0, 0, 0, nullptr};
    TwgpuNativeProgram declared{testVertex, colourFragment, 6, &colourStage, nullptr};
    twgpuRegisterNativeProgram(kColourStageProgram, &declared);
}

// The defaults describe an opaque, uncullled triangle list into an RGBA8 target without depth.
struct PipelineOptions {
    const char* program = kColourProgram;
    WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
    WGPUPrimitiveTopology topology = WGPUPrimitiveTopology_TriangleList;
    bool blend = false;
    // Has no effect unless blend is true; ds below depends on depthStencil in the same way.
    WGPUBlendState blendState{};
    WGPUColorWriteMaskFlags writeMask = WGPUColorWriteMask_All;
    bool depthStencil = false;
    WGPUDepthStencilState ds{};
    WGPUCullMode cull = WGPUCullMode_None;
    WGPUFrontFace frontFace = WGPUFrontFace_CCW;
    // Vertex buffer layouts in place of the one Vertex buffer, when set.
    const WGPUVertexBufferLayout* layouts = nullptr;
    // Ignored while layouts is null. The array is borrowed and has to live until pipeline()
    // returns.
    size_t layoutCount = 0;
};

// Stencil always passes and keeps its value, so only depth decides. The masks are fully open, so a
// test that changes just a stencil operation or compare gets all bits. The depth texture given to
// pass() must have this same format.
inline WGPUDepthStencilState depthState(WGPUCompareFunction compare, bool write) {
    WGPUDepthStencilState ds{};
    ds.format = WGPUTextureFormat_Depth24PlusStencil8;
    ds.depthWriteEnabled = write;
    ds.depthCompare = compare;
    ds.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                       WGPUStencilOperation_Keep};
    ds.stencilBack = ds.stencilFront;
    ds.stencilReadMask = 0xFFFFFFFFu;
    ds.stencilWriteMask = 0xFFFFFFFFu;
    return ds;
}

// Owns the device and whatever module(), texture() and pipeline() create, which callers must not
// release. Results of buffer(), bindGroup() and sampler() belong to the caller.
class Gpu {
public:
    // Programs are registered before any shader module can be made from their texts. After that
    // each step needs the one before: device, group layout, pipeline layout, then the uniform
    // buffer.
    Gpu() {
        registerTestPrograms();
        OpenTestGpu(instance, adapter, device, queue, errors);
        // Zeroed so that each entry sets only one of sampler, texture or buffer; that choice
        // decides the kind of binding.
        WGPUBindGroupLayoutEntry entries[3]{};
        entries[0].binding = 0;
        entries[0].visibility = WGPUShaderStage_Fragment;
        entries[0].sampler.type = WGPUSamplerBindingType_Filtering;
        entries[1].binding = 1;
        entries[1].visibility = WGPUShaderStage_Fragment;
        entries[1].texture.sampleType = WGPUTextureSampleType_Float;
        entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
        entries[2].binding = 2;
        entries[2].visibility = WGPUShaderStage_Fragment | WGPUShaderStage_Vertex;
        entries[2].buffer.type = WGPUBufferBindingType_Uniform;
        WGPUBindGroupLayoutDescriptor bgl{nullptr, "test layout", 3, entries};
        groupLayout = wgpuDeviceCreateBindGroupLayout(device, &bgl);
        WGPUPipelineLayoutDescriptor pl{nullptr, "test pipeline layout", 1, &groupLayout};
        pipelineLayout = wgpuDeviceCreatePipelineLayout(device, &pl);
        uniforms = buffer(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 256);
        // Starts with the alpha test off until a test calls setUniforms().
        setUniforms(TestUniforms{0, 0, {0, 0}});
    }

    // Objects made from the device go first, then queue, device, adapter and instance.
    ~Gpu() {
        for (auto* p : ownedPipelines) wgpuRenderPipelineRelease(p);
        for (auto* t : ownedTextures) wgpuTextureRelease(t);
        for (auto* m : modules) wgpuShaderModuleRelease(m);
        wgpuBufferRelease(uniforms);
        wgpuPipelineLayoutRelease(pipelineLayout);
        wgpuBindGroupLayoutRelease(groupLayout);
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }

    // Queue writes land before later submissions. Since pass() submits before it returns, a change
    // between two passes affects only the second; a call made from Draw::before affects the whole
    // pass that is being recorded.
    void setUniforms(const TestUniforms& u) { wgpuQueueWriteBuffer(queue, uniforms, 0, &u, sizeof u); }

    // With data given, usage must include CopyDst and data must hold at least size bytes. Queue
    // writes work in multiples of 4 bytes.
    WGPUBuffer buffer(WGPUBufferUsageFlags usage, uint64_t size, const void* data = nullptr) {
        WGPUBufferDescriptor d{nullptr, "test buffer", usage, size, 0};
        WGPUBuffer b = wgpuDeviceCreateBuffer(device, &d);
        if (data) wgpuQueueWriteBuffer(queue, b, 0, data, size_t(size));
        return b;
    }

    WGPUTexture texture(uint32_t w, uint32_t h, WGPUTextureFormat format,
                        WGPUTextureUsageFlags usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc |
                                                      WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding) {
        WGPUTextureDescriptor d{};
        d.label = "test texture";
        d.usage = usage;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {w, h, 1};
        d.format = format;
        d.mipLevelCount = 1;
        d.sampleCount = 1;
        WGPUTexture t = wgpuDeviceCreateTexture(device, &d);
        ownedTextures.push_back(t);
        return t;
    }

    WGPUShaderModule module(const char* code) {
        // The WGSL text travels in a chained struct, so the descriptor below points at its chain
        // member, and both must live through the create call.
        WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor}, code};
        WGPUShaderModuleDescriptor d{&wgsl.chain, "test module"};
        WGPUShaderModule m = wgpuDeviceCreateShaderModule(device, &d);
        modules.push_back(m);
        return m;
    }

    WGPURenderPipeline pipeline(const PipelineOptions& o) {
        WGPUShaderModule m = module(o.program);
        // Format, offset, shader location: the offsets follow Vertex and the locations are the
        // attribute indices testVertex reads.
        WGPUVertexAttribute attributes[3] = {{WGPUVertexFormat_Float32x4, 0, 0},
                                             {WGPUVertexFormat_Float32x2, 16, 1},
                                             {WGPUVertexFormat_Unorm8x4, 24, 2}};
        WGPUVertexBufferLayout vb{sizeof(Vertex), WGPUVertexStepMode_Vertex, 3, attributes};
        WGPUColorTargetState target{nullptr, o.format, o.blend ? &o.blendState : nullptr, o.writeMask};
        WGPUFragmentState fragment{nullptr, m, "main", 0, nullptr, 1, &target};
        WGPURenderPipelineDescriptor d{};
        d.label = "test pipeline";
        d.layout = pipelineLayout;
        d.vertex = {nullptr, m, "main", 0, nullptr, 1, &vb};
        // Replaces the Vertex layout entirely. pass() still binds Draw::vertices to slot 0, so
        // further slots have to be bound in Draw::before.
        if (o.layouts) {
            d.vertex.bufferCount = o.layoutCount;
            d.vertex.buffers = o.layouts;
        }
        d.primitive = {nullptr, o.topology, WGPUIndexFormat_Undefined, o.frontFace, o.cull};
        d.depthStencil = o.depthStencil ? &o.ds : nullptr;
        d.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
        d.fragment = &fragment;
        WGPURenderPipeline p = wgpuDeviceCreateRenderPipeline(device, &d);
        ownedPipelines.push_back(p);
        return p;
    }

    // A bind group with the uniforms and, when given, a texture and sampler.
    WGPUBindGroup bindGroup(WGPUTexture texture = nullptr, WGPUSampler sampler = nullptr) {
        // Entries are matched by their binding number, so their order here does not matter.
        std::vector<WGPUBindGroupEntry> e;
        WGPUBindGroupEntry u{};
        u.binding = 2;
        u.buffer = uniforms;
        u.size = sizeof(TestUniforms);
        e.push_back(u);
        WGPUTextureView view = nullptr;
        if (texture) {
            view = wgpuTextureCreateView(texture, nullptr);
            WGPUBindGroupEntry t{};
            t.binding = 1;
            t.textureView = view;
            e.push_back(t);
        }
        if (sampler) {
            WGPUBindGroupEntry s{};
            s.binding = 0;
            s.sampler = sampler;
            e.push_back(s);
        }
        WGPUBindGroupDescriptor d{nullptr, "test group", groupLayout, e.size(), e.data()};
        WGPUBindGroup g = wgpuDeviceCreateBindGroup(device, &d);
        // The bind group holds its own reference to the view, so the local one can go.
        if (view) wgpuTextureViewRelease(view);
        return g;
    }

    WGPUSampler sampler(WGPUFilterMode filter, WGPUAddressMode mode) {
        WGPUSamplerDescriptor d{};
        d.addressModeU = d.addressModeV = d.addressModeW = mode;
        d.magFilter = d.minFilter = filter;
        d.mipmapFilter = WGPUMipmapFilterMode_Nearest;
        d.lodMaxClamp = 32;
        // 1 turns anisotropy off; the zero left by the initialiser is not a valid value.
        d.maxAnisotropy = 1;
        return wgpuDeviceCreateSampler(device, &d);
    }

    struct Draw {
        WGPURenderPipeline pipeline = nullptr;
        // Null makes pass() use a group holding only the uniforms. A given group stays the
        // caller's to release.
        WGPUBindGroup group = nullptr;
        std::vector<Vertex> vertices;
        // When empty, the vertices are drawn in order without an index buffer.
        std::vector<uint16_t> indices;
        std::function<void(WGPURenderPassEncoder)> before;  // extra pass state
    };

    // One render pass into `target` (and `depth`), loading unless a clear colour is given.
    void pass(WGPUTexture target, const std::vector<Draw>& draws, const WGPUColor* clear = nullptr,
              WGPUTexture depth = nullptr, float depthClear = 1.0f, uint32_t stencilClear = 0, bool clearDepth = true) {
        WGPUTextureView view = wgpuTextureCreateView(target, nullptr);
        WGPURenderPassColorAttachment colour{};
        colour.view = view;
        // A 2D target needs the undefined marker; the zero from the initialiser would name slice 0
        // of a 3D texture.
        colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colour.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
        colour.storeOp = WGPUStoreOp_Store;
        if (clear) colour.clearValue = *clear;
        WGPUTextureView depthView = depth ? wgpuTextureCreateView(depth, nullptr) : nullptr;
        WGPURenderPassDepthStencilAttachment ds{};
        ds.view = depthView;
        // clearDepth governs depth and stencil together; when false, both keep what an earlier
        // pass stored.
        ds.depthLoadOp = clearDepth ? WGPULoadOp_Clear : WGPULoadOp_Load;
        ds.depthStoreOp = WGPUStoreOp_Store;
        ds.depthClearValue = depthClear;
        ds.stencilLoadOp = clearDepth ? WGPULoadOp_Clear : WGPULoadOp_Load;
        ds.stencilStoreOp = WGPUStoreOp_Store;
        ds.stencilClearValue = stencilClear;
        WGPURenderPassDescriptor d{};
        d.colorAttachmentCount = 1;
        d.colorAttachments = &colour;
        d.depthStencilAttachment = depth ? &ds : nullptr;
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        WGPURenderPassEncoder rp = wgpuCommandEncoderBeginRenderPass(encoder, &d);
        std::vector<WGPUBuffer> buffers;
        for (const Draw& draw : draws) {
            wgpuRenderPassEncoderSetPipeline(rp, draw.pipeline);
            WGPUBindGroup group = draw.group ? draw.group : bindGroup();
            wgpuRenderPassEncoderSetBindGroup(rp, 0, group, 0, nullptr);
            // The encoder keeps the group alive, so the default one can be released as soon as it
            // is set.
            if (!draw.group) wgpuBindGroupRelease(group);
            // Runs after the pipeline and group are set, so it may override the group, but before
            // the buffers below, which replace whatever it binds to vertex slot 0.
            if (draw.before) draw.before(rp);
            uint64_t bytes = draw.vertices.size() * sizeof(Vertex);
            WGPUBuffer vb = buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, bytes, draw.vertices.data());
            buffers.push_back(vb);
            wgpuRenderPassEncoderSetVertexBuffer(rp, 0, vb, 0, bytes);
            if (draw.indices.empty()) {
                wgpuRenderPassEncoderDraw(rp, uint32_t(draw.vertices.size()), 1, 0, 0);
            } else {
                std::vector<uint16_t> padded = draw.indices;
                // Queue writes need a multiple of 4 bytes: 3 indices take 6 bytes, so a fourth
                // brings it to 8. The draw call still uses the unpadded count.
                if (padded.size() % 2) padded.push_back(0);
                WGPUBuffer ib =
                    buffer(WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, padded.size() * 2, padded.data());
                buffers.push_back(ib);
                wgpuRenderPassEncoderSetIndexBuffer(rp, ib, WGPUIndexFormat_Uint16, 0, padded.size() * 2);
                wgpuRenderPassEncoderDrawIndexed(rp, uint32_t(draw.indices.size()), 1, 0, 0, 0);
            }
        }
        wgpuRenderPassEncoderEnd(rp);
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &cb);
        wgpuCommandBufferRelease(cb);
        wgpuRenderPassEncoderRelease(rp);
        wgpuCommandEncoderRelease(encoder);
        // Held until after the submit, since the recorded commands refer to them.
        for (WGPUBuffer b : buffers) wgpuBufferRelease(b);
        wgpuTextureViewRelease(view);
        if (depthView) wgpuTextureViewRelease(depthView);
    }

    // Reads a texture aspect back through a 256-byte-pitched buffer; rows come back packed.
    std::vector<uint8_t> read(WGPUTexture t, uint32_t bytesPerTexel = 4,
                              WGPUTextureAspect aspect = WGPUTextureAspect_All) {
        uint32_t w = wgpuTextureGetWidth(t), h = wgpuTextureGetHeight(t);
        // Buffer copies need a row pitch that is a multiple of 256: 3 texels of 4 bytes (12) round
        // up to 256, 65 texels (260) to 512.
        uint32_t pitch = (w * bytesPerTexel + 255) / 256 * 256;
        WGPUBuffer b = buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, uint64_t(pitch) * h);
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        WGPUImageCopyTexture src{nullptr, t, 0, {0, 0, 0}, aspect};
        WGPUImageCopyBuffer dst{nullptr, {nullptr, 0, pitch, h}, b};
        WGPUExtent3D size{w, h, 1};
        wgpuCommandEncoderCopyTextureToBuffer(encoder, &src, &dst, &size);
        WGPUCommandBuffer cb = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &cb);
        bool done = false;
        wgpuBufferMapAsync(
            b, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
            [](WGPUBufferMapAsyncStatus status, void* user) {
                *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
            },
            &done);
        // Gives the map callback its chance to run. If done is still false afterwards, the result
        // is an empty vector, so tests should check the size before indexing.
        wgpuDeviceTick(device);
        std::vector<uint8_t> out;
        if (done) {
            auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(b, 0, WGPU_WHOLE_MAP_SIZE));
            // Takes only the used bytes of each row and skips the padding up to pitch.
            for (uint32_t y = 0; y < h; ++y) out.insert(out.end(), p + y * pitch, p + y * pitch + w * bytesPerTexel);
            wgpuBufferUnmap(b);
        }
        wgpuCommandBufferRelease(cb);
        wgpuCommandEncoderRelease(encoder);
        wgpuBufferRelease(b);
        return out;
    }

    // Expects tightly packed rows of 4 bytes per texel, so a 2x2 texture takes 16 bytes. Queue
    // writes have no 256-byte pitch rule, hence no padding here.
    void upload(WGPUTexture t, const std::vector<uint8_t>& rgba) {
        uint32_t w = wgpuTextureGetWidth(t), h = wgpuTextureGetHeight(t);
        WGPUImageCopyTexture dst{nullptr, t, 0, {0, 0, 0}, WGPUTextureAspect_All};
        WGPUTextureDataLayout layout{nullptr, 0, w * 4, h};
        WGPUExtent3D size{w, h, 1};
        wgpuQueueWriteTexture(queue, &dst, rgba.data(), rgba.size(), &layout, &size);
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    WGPUBindGroupLayout groupLayout = nullptr;
    WGPUPipelineLayout pipelineLayout = nullptr;
    WGPUBuffer uniforms = nullptr;
    // Handed to OpenTestGpu. As a member it outlives the destructor body, where the device is
    // released.
    std::vector<std::string> errors;
    std::vector<WGPUShaderModule> modules;
    std::vector<WGPURenderPipeline> ownedPipelines;
    std::vector<WGPUTexture> ownedTextures;  // textures made by texture() live as long as the harness
};

// Two triangles covering the rectangle (x0, y0)-(x1, y1) in clip space, y up.
inline std::vector<Vertex> quad(float x0, float y0, float x1, float y1, uint32_t rgba = 0xFFFFFFFFu, float u0 = 0,
                                float v0 = 0, float u1 = 1, float v1 = 1) {
    // With x0 < x1 and y0 < y1 both triangles run clockwise, which makes them back faces under the
    // default CCW front face; this matters once culling or two-sided stencil is on. v0 sits on the
    // top edge, so the first texture row appears at the top.
    return {V(x0, y1, rgba, u0, v0), V(x1, y1, rgba, u1, v0), V(x0, y0, rgba, u0, v1),
            V(x1, y1, rgba, u1, v0), V(x1, y0, rgba, u1, v1), V(x0, y0, rgba, u0, v1)};
}

}  // namespace twtest

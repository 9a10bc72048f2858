#include "ui/OverlayRender.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "webgpu/twgpu.h"

namespace tw {

namespace {

const char kShaderText[] = R"(// overlay: Dear ImGui's vertices in pixels, texture times vertex colour.
struct Uniforms {
    scale: vec2<f32>,
    translate: vec2<f32>,
}

@group(0) @binding(0) var overlaySampler: sampler;
@group(0) @binding(1) var<uniform> uniforms: Uniforms;
@group(1) @binding(0) var overlayTexture: texture_2d<f32>;

struct VertexInput {
    @location(0) position: vec2<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) colour: vec4<f32>,
}

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) colour: vec4<f32>,
}

@vertex
fn vs_main(input: VertexInput) -> VertexOutput {
    var output: VertexOutput;
    output.position = vec4<f32>(input.position * uniforms.scale + uniforms.translate, 0.0, 1.0);
    output.uv = input.uv;
    output.colour = input.colour;
    return output;
}

@fragment
fn fs_main(input: VertexOutput) -> @location(0) vec4<f32> {
    return textureSample(overlayTexture, overlaySampler, input.uv) * input.colour;
}
)";

// Varyings of the native program: uv (2), colour (4).
constexpr uint32_t kUvVarying = 0;
constexpr uint32_t kColourVarying = 2;
constexpr uint32_t kVaryingCount = 6;
constexpr uint64_t kUniformSize = 16;

void OverlayVertex(const TwgpuVertexInput* in, float position[4], float* varyings, void*) {
    uint64_t size = 0;
    const void* data = twgpuUniformData(in->resources, 0, 1, &size);
    float u[4] = {1, 1, 0, 0};
    if (data && size >= kUniformSize) std::memcpy(u, data, sizeof u);
    const float* p = in->attributes[0];
    position[0] = p[0] * u[0] + u[2];
    position[1] = p[1] * u[1] + u[3];
    position[2] = 0.0f;
    position[3] = 1.0f;
    varyings[kUvVarying] = in->attributes[1][0];
    varyings[kUvVarying + 1] = in->attributes[1][1];
    std::memcpy(varyings + kColourVarying, in->attributes[2], 4 * sizeof(float));
}

int OverlayFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    float t[4];
    const float* v = in->varyings;
    twgpuSample(in->resources, 1, 0, 0, 0, v[kUvVarying], v[kUvVarying + 1], t);
    for (int c = 0; c < 4; ++c) colours[0][c] = t[c] * v[kColourVarying + c];
    return 1;
}

// Glyph and rectangle quads take the device's span path: the stage is sampling times colour.
const TwgpuSpriteTraits kSpriteTraits{kUvVarying, kColourVarying, 1, 0, 0, 0, nullptr};

struct FrameBuffers {
    WGPUBuffer vertices = nullptr;
    WGPUBuffer indices = nullptr;
    WGPUBuffer uniforms = nullptr;
    WGPUBindGroup common = nullptr;  // sampler and this frame's uniforms
    uint64_t vertexCapacity = 0;     // bytes
    uint64_t indexCapacity = 0;
};

struct TextureBinding {
    WGPUTextureView view;
    WGPUBindGroup group;
};

struct Backend {
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    WGPUTextureFormat colourFormat = WGPUTextureFormat_Undefined;
    WGPUTextureFormat depthFormat = WGPUTextureFormat_Undefined;
    WGPUShaderModule module = nullptr;
    WGPUBindGroupLayout commonLayout = nullptr;
    WGPUBindGroupLayout textureLayout = nullptr;
    WGPUPipelineLayout pipelineLayout = nullptr;
    WGPURenderPipeline pipeline = nullptr;
    WGPUSampler sampler = nullptr;
    WGPUTexture fontTexture = nullptr;
    WGPUTextureView fontView = nullptr;
    std::vector<FrameBuffers> frames;
    std::vector<TextureBinding> textures;
    uint64_t frameIndex = 0;
};

Backend* gBackend = nullptr;

void ReleaseFrame(FrameBuffers& f) {
    if (f.vertices) wgpuBufferRelease(f.vertices);
    if (f.indices) wgpuBufferRelease(f.indices);
    if (f.uniforms) wgpuBufferRelease(f.uniforms);
    if (f.common) wgpuBindGroupRelease(f.common);
    f = FrameBuffers{};
}

void ReleaseTextureBindings(Backend& b) {
    for (TextureBinding& t : b.textures) wgpuBindGroupRelease(t.group);
    b.textures.clear();
}

WGPUBuffer MakeBuffer(WGPUDevice device, const char* label, WGPUBufferUsageFlags usage, uint64_t size) {
    WGPUBufferDescriptor d{};
    d.label = label;
    d.usage = usage | WGPUBufferUsage_CopyDst;
    d.size = size;
    return wgpuDeviceCreateBuffer(device, &d);
}

void MakeLayouts(Backend& b) {
    WGPUBindGroupLayoutEntry common[2]{};
    common[0].binding = 0;
    common[0].visibility = WGPUShaderStage_Fragment;
    common[0].sampler.type = WGPUSamplerBindingType_Filtering;
    common[1].binding = 1;
    common[1].visibility = WGPUShaderStage_Vertex;
    common[1].buffer.type = WGPUBufferBindingType_Uniform;
    common[1].buffer.minBindingSize = kUniformSize;
    WGPUBindGroupLayoutDescriptor cd{nullptr, "overlay common", 2, common};
    b.commonLayout = wgpuDeviceCreateBindGroupLayout(b.device, &cd);
    WGPUBindGroupLayoutEntry texture{};
    texture.binding = 0;
    texture.visibility = WGPUShaderStage_Fragment;
    texture.texture.sampleType = WGPUTextureSampleType_Float;
    texture.texture.viewDimension = WGPUTextureViewDimension_2D;
    WGPUBindGroupLayoutDescriptor td{nullptr, "overlay texture", 1, &texture};
    b.textureLayout = wgpuDeviceCreateBindGroupLayout(b.device, &td);
    WGPUBindGroupLayout layouts[2] = {b.commonLayout, b.textureLayout};
    WGPUPipelineLayoutDescriptor pd{nullptr, "overlay", 2, layouts};
    b.pipelineLayout = wgpuDeviceCreatePipelineLayout(b.device, &pd);
}

void MakePipeline(Backend& b) {
    WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor}, kShaderText};
    WGPUShaderModuleDescriptor md{&wgsl.chain, "overlay"};
    b.module = wgpuDeviceCreateShaderModule(b.device, &md);
    WGPUVertexAttribute attributes[3] = {{WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, pos), 0},
                                         {WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, uv), 1},
                                         {WGPUVertexFormat_Unorm8x4, offsetof(ImDrawVert, col), 2}};
    WGPUVertexBufferLayout vertexLayout{sizeof(ImDrawVert), WGPUVertexStepMode_Vertex, 3, attributes};
    WGPUBlendState blend{};
    blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
    blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    WGPUColorTargetState target{nullptr, b.colourFormat, &blend, WGPUColorWriteMask_All};
    WGPUFragmentState fragment{nullptr, b.module, "fs_main", 0, nullptr, 1, &target};
    WGPUDepthStencilState depth{};
    depth.format = b.depthFormat;
    depth.depthWriteEnabled = false;
    depth.depthCompare = WGPUCompareFunction_Always;
    depth.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                          WGPUStencilOperation_Keep};
    depth.stencilBack = depth.stencilFront;
    depth.stencilReadMask = 0xFFFFFFFFu;
    depth.stencilWriteMask = 0;
    WGPURenderPipelineDescriptor d{};
    d.label = "overlay";
    d.layout = b.pipelineLayout;
    d.vertex = {nullptr, b.module, "vs_main", 0, nullptr, 1, &vertexLayout};
    d.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    d.primitive.frontFace = WGPUFrontFace_CCW;
    d.primitive.cullMode = WGPUCullMode_None;
    d.depthStencil = b.depthFormat != WGPUTextureFormat_Undefined ? &depth : nullptr;
    d.multisample.count = 1;
    d.multisample.mask = 0xFFFFFFFFu;
    d.fragment = &fragment;
    b.pipeline = wgpuDeviceCreateRenderPipeline(b.device, &d);
}

void MakeSampler(Backend& b) {
    WGPUSamplerDescriptor d{};
    d.label = "overlay";
    // ImGui's coordinates stay inside the atlas, where clamping and repeating read the same texels;
    // clamped sampling lets the device draw textured triangles eight pixels at a time.
    d.addressModeU = d.addressModeV = d.addressModeW = WGPUAddressMode_ClampToEdge;
    // Glyphs and shapes sit on whole pixels at scale 1, where nearest sampling gives the same
    // pixels as linear at a fraction of the cost on the software device.
    d.magFilter = d.minFilter = WGPUFilterMode_Nearest;
    d.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    d.lodMaxClamp = 32.0f;
    d.maxAnisotropy = 1;
    b.sampler = wgpuDeviceCreateSampler(b.device, &d);
}

void ReleaseFonts(Backend& b) {
    ReleaseTextureBindings(b);
    if (b.fontView) wgpuTextureViewRelease(b.fontView);
    if (b.fontTexture) wgpuTextureRelease(b.fontTexture);
    b.fontView = nullptr;
    b.fontTexture = nullptr;
}

void UploadFonts(Backend& b) {
    ReleaseFonts(b);
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    WGPUTextureDescriptor d{};
    d.label = "overlay font atlas";
    d.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {uint32_t(width), uint32_t(height), 1};
    d.format = WGPUTextureFormat_RGBA8Unorm;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    b.fontTexture = wgpuDeviceCreateTexture(b.device, &d);
    WGPUImageCopyTexture destination{};
    destination.texture = b.fontTexture;
    destination.aspect = WGPUTextureAspect_All;
    WGPUTextureDataLayout layout{nullptr, 0, uint32_t(width) * 4, uint32_t(height)};
    WGPUExtent3D size{uint32_t(width), uint32_t(height), 1};
    wgpuQueueWriteTexture(b.queue, &destination, pixels, size_t(width) * size_t(height) * 4, &layout, &size);
    b.fontView = wgpuTextureCreateView(b.fontTexture, nullptr);
    io.Fonts->SetTexID(static_cast<ImTextureID>(b.fontView));
}

WGPUBindGroup TextureGroup(Backend& b, WGPUTextureView view) {
    for (const TextureBinding& t : b.textures)
        if (t.view == view) return t.group;
    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.textureView = view;
    WGPUBindGroupDescriptor d{nullptr, "overlay texture", b.textureLayout, 1, &entry};
    WGPUBindGroup group = wgpuDeviceCreateBindGroup(b.device, &d);
    b.textures.push_back({view, group});
    return group;
}

// Grows a frame's buffer to hold `bytes`, with room to spare so that it is not remade every frame.
void Reserve(Backend& b, WGPUBuffer& buffer, uint64_t& capacity, uint64_t bytes, WGPUBufferUsageFlags usage,
             const char* label) {
    if (buffer && capacity >= bytes) return;
    if (buffer) wgpuBufferRelease(buffer);
    capacity = (bytes + bytes / 2 + 4095) & ~uint64_t(4095);
    buffer = MakeBuffer(b.device, label, usage, capacity);
}

void SetUpState(Backend& b, FrameBuffers& f, const ImDrawData* data, WGPURenderPassEncoder pass, uint32_t fbWidth,
                uint32_t fbHeight) {
    wgpuRenderPassEncoderSetPipeline(pass, b.pipeline);
    wgpuRenderPassEncoderSetViewport(pass, 0, 0, float(fbWidth), float(fbHeight), 0, 1);
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, f.vertices, 0, f.vertexCapacity);
    wgpuRenderPassEncoderSetIndexBuffer(pass, f.indices, sizeof(ImDrawIdx) == 2 ? WGPUIndexFormat_Uint16
                                                                                 : WGPUIndexFormat_Uint32,
                                        0, f.indexCapacity);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, f.common, 0, nullptr);
    (void)data;
}

}  // namespace

const char* OverlayShaderText() { return kShaderText; }

void OverlayRenderInit(WGPUDevice device, int32_t framesInFlight, WGPUTextureFormat colourFormat,
                       WGPUTextureFormat depthFormat) {
    OverlayRenderShutdown();
    if (!device) return;
    TwgpuNativeProgram program{OverlayVertex, OverlayFragment, kVaryingCount, &kSpriteTraits, nullptr};
    twgpuRegisterNativeProgram(kShaderText, &program);
    gBackend = new Backend();
    Backend& b = *gBackend;
    b.device = device;
    wgpuDeviceAddRef(device);
    b.queue = wgpuDeviceGetQueue(device);
    b.colourFormat = colourFormat;
    b.depthFormat = depthFormat;
    b.frames.resize(size_t(framesInFlight > 0 ? framesInFlight : 1));
    ImGui::GetIO().BackendRendererName = "korvel_overlay";
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

void OverlayRenderNewFrame() {
    if (!gBackend || gBackend->pipeline) return;
    Backend& b = *gBackend;
    MakeLayouts(b);
    MakePipeline(b);
    MakeSampler(b);
    for (FrameBuffers& f : b.frames) {
        f.uniforms = MakeBuffer(b.device, "overlay uniforms", WGPUBufferUsage_Uniform, kUniformSize);
        WGPUBindGroupEntry entries[2]{};
        entries[0].binding = 0;
        entries[0].sampler = b.sampler;
        entries[1].binding = 1;
        entries[1].buffer = f.uniforms;
        entries[1].size = kUniformSize;
        WGPUBindGroupDescriptor d{nullptr, "overlay common", b.commonLayout, 2, entries};
        f.common = wgpuDeviceCreateBindGroup(b.device, &d);
    }
    UploadFonts(b);
}

void OverlayRenderShutdown() {
    if (!gBackend) return;
    Backend& b = *gBackend;
    // The device's queue may still be writing this back-end's buffers: let it finish first, so that
    // nothing of the overlay is left queued when the process ends.
    if (b.queue && b.device) {
        bool done = false;
        wgpuQueueOnSubmittedWorkDone(
            b.queue, [](WGPUQueueWorkDoneStatus, void* user) { *static_cast<bool*>(user) = true; }, &done);
        for (int i = 0; i < 100 && !done; ++i) wgpuDeviceTick(b.device);
    }
    for (FrameBuffers& f : b.frames) ReleaseFrame(f);
    ReleaseFonts(b);
    if (ImGui::GetCurrentContext()) {
        ImGui::GetIO().Fonts->SetTexID(nullptr);
        ImGui::GetIO().BackendRendererName = nullptr;
        ImGui::GetIO().BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
    }
    if (b.sampler) wgpuSamplerRelease(b.sampler);
    if (b.pipeline) wgpuRenderPipelineRelease(b.pipeline);
    if (b.pipelineLayout) wgpuPipelineLayoutRelease(b.pipelineLayout);
    if (b.textureLayout) wgpuBindGroupLayoutRelease(b.textureLayout);
    if (b.commonLayout) wgpuBindGroupLayoutRelease(b.commonLayout);
    if (b.module) wgpuShaderModuleRelease(b.module);
    if (b.queue) wgpuQueueRelease(b.queue);
    if (b.device) wgpuDeviceRelease(b.device);
    delete gBackend;
    gBackend = nullptr;
}

bool OverlayRenderStarted() { return gBackend != nullptr; }

void OverlayRenderDrawData(const ImDrawData* data, WGPURenderPassEncoder pass) {
    if (!gBackend || !data || !pass || !gBackend->pipeline) return;
    Backend& b = *gBackend;
    const float fbWidthF = data->DisplaySize.x * data->FramebufferScale.x;
    const float fbHeightF = data->DisplaySize.y * data->FramebufferScale.y;
    if (!(fbWidthF > 0) || !(fbHeightF > 0) || data->TotalVtxCount <= 0) return;
    const uint32_t fbWidth = uint32_t(fbWidthF);
    const uint32_t fbHeight = uint32_t(fbHeightF);

    FrameBuffers& f = b.frames[size_t(b.frameIndex++ % b.frames.size())];
    // Index bytes rounded up to whole words, as buffer writes need.
    const uint64_t vertexBytes = uint64_t(data->TotalVtxCount) * sizeof(ImDrawVert);
    const uint64_t indexBytes = (uint64_t(data->TotalIdxCount) * sizeof(ImDrawIdx) + 3) & ~uint64_t(3);
    Reserve(b, f.vertices, f.vertexCapacity, vertexBytes, WGPUBufferUsage_Vertex, "overlay vertices");
    Reserve(b, f.indices, f.indexCapacity, indexBytes, WGPUBufferUsage_Index, "overlay indices");
    std::vector<uint8_t> vertices(vertexBytes);
    std::vector<uint8_t> indices(indexBytes, 0);
    uint64_t vAt = 0, iAt = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const size_t vb = size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert);
        const size_t ib = size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx);
        if (vb) std::memcpy(vertices.data() + vAt, list->VtxBuffer.Data, vb);
        if (ib) std::memcpy(indices.data() + iAt, list->IdxBuffer.Data, ib);
        vAt += vb;
        iAt += ib;
    }
    wgpuQueueWriteBuffer(b.queue, f.vertices, 0, vertices.data(), vertices.size());
    wgpuQueueWriteBuffer(b.queue, f.indices, 0, indices.data(), indices.size());

    // Display rectangle to clip space: x' = x * scale + translate, y down.
    const float l = data->DisplayPos.x, r = data->DisplayPos.x + data->DisplaySize.x;
    const float t = data->DisplayPos.y, btm = data->DisplayPos.y + data->DisplaySize.y;
    const float uniforms[4] = {2.0f / (r - l), 2.0f / (t - btm), (r + l) / (l - r), (t + btm) / (btm - t)};
    wgpuQueueWriteBuffer(b.queue, f.uniforms, 0, uniforms, sizeof uniforms);

    SetUpState(b, f, data, pass, fbWidth, fbHeight);
    const ImVec2 clipOff = data->DisplayPos;
    const ImVec2 clipScale = data->FramebufferScale;
    uint32_t vertexBase = 0, indexBase = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
                    SetUpState(b, f, data, pass, fbWidth, fbHeight);
                else
                    cmd.UserCallback(list, &cmd);
                continue;
            }
            // The clip rectangle in framebuffer pixels, cut to the framebuffer.
            float x0 = std::fmax((cmd.ClipRect.x - clipOff.x) * clipScale.x, 0.0f);
            float y0 = std::fmax((cmd.ClipRect.y - clipOff.y) * clipScale.y, 0.0f);
            float x1 = std::fmin((cmd.ClipRect.z - clipOff.x) * clipScale.x, fbWidthF);
            float y1 = std::fmin((cmd.ClipRect.w - clipOff.y) * clipScale.y, fbHeightF);
            if (!(x1 > x0) || !(y1 > y0) || cmd.ElemCount == 0) continue;
            const uint32_t sx = uint32_t(x0), sy = uint32_t(y0);
            const uint32_t sw = std::min(uint32_t(x1) - sx, fbWidth - sx);
            const uint32_t sh = std::min(uint32_t(y1) - sy, fbHeight - sy);
            if (sw == 0 || sh == 0) continue;
            wgpuRenderPassEncoderSetScissorRect(pass, sx, sy, sw, sh);
            WGPUTextureView view = static_cast<WGPUTextureView>(cmd.GetTexID());
            if (!view) view = b.fontView;
            wgpuRenderPassEncoderSetBindGroup(pass, 1, TextureGroup(b, view), 0, nullptr);
            wgpuRenderPassEncoderDrawIndexed(pass, cmd.ElemCount, 1, cmd.IdxOffset + indexBase,
                                             int32_t(cmd.VtxOffset + vertexBase), 0);
        }
        vertexBase += uint32_t(list->VtxBuffer.Size);
        indexBase += uint32_t(list->IdxBuffer.Size);
    }
    wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, fbWidth, fbHeight);
}

}  // namespace tw

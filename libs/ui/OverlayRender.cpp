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
// The start of a list goes into a layer once it has stayed the same for this many frames: a part
// that changes every few frames would pay for drawing its layer on top of drawing itself.
constexpr uint32_t kFramesBeforeLayer = 4;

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

struct LayerTexture {
    WGPUTexture texture = nullptr;
    WGPUTextureView view = nullptr;
    WGPUBindGroup group = nullptr;
};

// A draw list's layer: the list as last seen, and the pixels of its first elements (its whole
// list, or the start that stays the same while the rest changes) drawn onto a transparent texture
// over the pixels those elements can cover.
struct ListLayer {
    const ImDrawList* list = nullptr;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<ImDrawCmd> commands;
    bool seen = false;  // in this frame's draw data
    // Index elements at the list's start that were the same as in the frame before, over the last
    // frames (a new list has none): the least of them is the start that has stayed the same.
    uint32_t sameStart[kFramesBeforeLayer] = {};
    uint32_t drawnElements = 0;  // the elements the texture holds, from the list's start; 0 for none
    // The elements drawn onto transparent pixels: premultiplied colour, composited with the
    // premultiplied blend.
    LayerTexture texture;
    uint32_t x = 0, y = 0, w = 0, h = 0;  // over the target, in pixels (the texture's size)
};

// A picture of processor-made pixels, by its owner's key.
struct OverlayPictureTexture {
    uint32_t key = 0;
    uint32_t w = 0, h = 0;
    WGPUTexture texture = nullptr;
    WGPUTextureView view = nullptr;
    bool written = false;  // the texture holds the pixels last given
    bool changed = true;   // since the last frame was planned
};

// What a frame does with one list, and where its geometry sits in the frame's buffers: its layer
// composited (when it has one), then its elements from `drawFrom` on and the callbacks there
// drawn onto the target.
struct PlannedList {
    const ImDrawList* list;
    bool composite;  // the layer is composited
    size_t layer;
    bool redraw;          // drawn into its layer this frame
    uint32_t redrawFrom;  // the first element drawn into it: 0 onto a cleared layer
    uint32_t drawFrom;    // the first element drawn onto the target
    bool drawRest;        // elements or callbacks from `drawFrom` on
    uint32_t vertexBase;  // the list's geometry, when drawn
    uint32_t indexBase;
    uint32_t quadVertex;  // the layer's quad, when composited
    uint32_t quadIndex;
};

struct FramePlan {
    bool ready = false;  // prepared and not yet drawn
    const ImDrawData* data = nullptr;
    size_t frame = 0;  // the frame buffers used
    uint32_t fbWidth = 0, fbHeight = 0;
    std::vector<PlannedList> lists;
};

// What the layers were drawn for: another display or scale draws them again.
struct LayerDisplay {
    float x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0;
    bool operator==(const LayerDisplay&) const = default;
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
    WGPURenderPipeline layerPipeline = nullptr;      // into a layer: RGBA8, no depth
    WGPURenderPipeline compositePipeline = nullptr;  // a layer over the target, premultiplied
    WGPUSampler sampler = nullptr;
    WGPUTexture fontTexture = nullptr;
    WGPUTextureView fontView = nullptr;
    std::vector<FrameBuffers> frames;
    std::vector<TextureBinding> textures;
    uint64_t frameIndex = 0;
    bool useLayers = true;
    std::vector<ListLayer> layers;
    std::vector<OverlayPictureTexture> pictures;
    LayerDisplay layerDisplay;
    FramePlan plan;
    OverlayRenderCounts counts;
    std::vector<ImDrawVert> uploadVertices;  // kept to spare an allocation a frame
    std::vector<ImDrawIdx> uploadIndices;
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

void ReleaseLayerTexture(ListLayer& layer) {
    LayerTexture& t = layer.texture;
    if (t.group) wgpuBindGroupRelease(t.group);
    if (t.view) wgpuTextureViewRelease(t.view);
    if (t.texture) wgpuTextureRelease(t.texture);
    t = LayerTexture{};
    layer.drawnElements = 0;
}

// Releases the picture's texture and the bind group kept for its view.
void ReleasePicture(Backend& b, OverlayPictureTexture& picture) {
    for (size_t i = 0; i < b.textures.size(); ++i)
        if (b.textures[i].view == picture.view) {
            wgpuBindGroupRelease(b.textures[i].group);
            b.textures.erase(b.textures.begin() + ptrdiff_t(i));
            break;
        }
    if (picture.view) wgpuTextureViewRelease(picture.view);
    if (picture.texture) wgpuTextureRelease(picture.texture);
    picture.view = nullptr;
    picture.texture = nullptr;
}

void ReleaseLayers(Backend& b) {
    for (ListLayer& layer : b.layers) ReleaseLayerTexture(layer);
    b.layers.clear();
    b.plan = FramePlan{};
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

WGPURenderPipeline MakePipeline(Backend& b, WGPUShaderModule module, WGPUTextureFormat colourFormat,
                                WGPUTextureFormat depthFormat, const WGPUBlendState* blend, const char* label) {
    WGPUVertexAttribute attributes[3] = {{WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, pos), 0},
                                         {WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, uv), 1},
                                         {WGPUVertexFormat_Unorm8x4, offsetof(ImDrawVert, col), 2}};
    WGPUVertexBufferLayout vertexLayout{sizeof(ImDrawVert), WGPUVertexStepMode_Vertex, 3, attributes};
    WGPUColorTargetState target{nullptr, colourFormat, blend, WGPUColorWriteMask_All};
    WGPUFragmentState fragment{nullptr, module, "fs_main", 0, nullptr, 1, &target};
    WGPUDepthStencilState depth{};
    depth.format = depthFormat;
    depth.depthWriteEnabled = false;
    depth.depthCompare = WGPUCompareFunction_Always;
    depth.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                          WGPUStencilOperation_Keep};
    depth.stencilBack = depth.stencilFront;
    depth.stencilReadMask = 0xFFFFFFFFu;
    depth.stencilWriteMask = 0;
    WGPURenderPipelineDescriptor d{};
    d.label = label;
    d.layout = b.pipelineLayout;
    d.vertex = {nullptr, module, "vs_main", 0, nullptr, 1, &vertexLayout};
    d.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    d.primitive.frontFace = WGPUFrontFace_CCW;
    d.primitive.cullMode = WGPUCullMode_None;
    d.depthStencil = depthFormat != WGPUTextureFormat_Undefined ? &depth : nullptr;
    d.multisample.count = 1;
    d.multisample.mask = 0xFFFFFFFFu;
    d.fragment = &fragment;
    return wgpuDeviceCreateRenderPipeline(b.device, &d);
}

void MakePipelines(Backend& b) {
    WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor}, kShaderText};
    WGPUShaderModuleDescriptor md{&wgsl.chain, "overlay"};
    b.module = wgpuDeviceCreateShaderModule(b.device, &md);
    // ImGui's colours are straight; drawn this way onto a transparent layer they come out
    // premultiplied.
    WGPUBlendState straight{};
    straight.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
    straight.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    b.pipeline = MakePipeline(b, b.module, b.colourFormat, b.depthFormat, &straight, "overlay");
    b.layerPipeline = MakePipeline(b, b.module, WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Undefined, &straight,
                                   "overlay layer");
    WGPUBlendState premultiplied{};
    premultiplied.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    premultiplied.alpha = premultiplied.color;
    b.compositePipeline =
        MakePipeline(b, b.module, b.colourFormat, b.depthFormat, &premultiplied, "overlay layer composite");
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

// A plain 8-bit RGBA texture of one level for the overlay's own pictures.
WGPUTexture NewRgba8Texture(const Backend& b, const char* label, WGPUTextureUsageFlags usage, uint32_t w, uint32_t h) {
    WGPUTextureDescriptor d{};
    d.label = label;
    d.usage = usage;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {w, h, 1};
    d.format = WGPUTextureFormat_RGBA8Unorm;
    d.mipLevelCount = 1;
    d.sampleCount = 1;
    return wgpuDeviceCreateTexture(b.device, &d);
}

void UploadFonts(Backend& b) {
    ReleaseFonts(b);
    ReleaseLayers(b);  // drawn with the old atlas
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    b.fontTexture = NewRgba8Texture(b, "overlay font atlas", WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst,
                                    uint32_t(width), uint32_t(height));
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

void SetUpState(FrameBuffers& f, WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, float viewX, float viewY,
                uint32_t fbWidth, uint32_t fbHeight) {
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetViewport(pass, viewX, viewY, float(fbWidth), float(fbHeight), 0, 1);
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, f.vertices, 0, f.vertexCapacity);
    wgpuRenderPassEncoderSetIndexBuffer(
        pass, f.indices, sizeof(ImDrawIdx) == 2 ? WGPUIndexFormat_Uint16 : WGPUIndexFormat_Uint32, 0, f.indexCapacity);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, f.common, 0, nullptr);
}

struct ClipScissor {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// A command's clip rectangle in framebuffer pixels, cut to the framebuffer; false when empty.
bool CommandScissor(const ImDrawData* data, const ImDrawCmd& cmd, uint32_t fbWidth, uint32_t fbHeight,
                    ClipScissor& out) {
    const ImVec2 clipOff = data->DisplayPos;
    const ImVec2 clipScale = data->FramebufferScale;
    const float x0 = std::fmax((cmd.ClipRect.x - clipOff.x) * clipScale.x, 0.0f);
    const float y0 = std::fmax((cmd.ClipRect.y - clipOff.y) * clipScale.y, 0.0f);
    const float x1 = std::fmin((cmd.ClipRect.z - clipOff.x) * clipScale.x, data->DisplaySize.x * clipScale.x);
    const float y1 = std::fmin((cmd.ClipRect.w - clipOff.y) * clipScale.y, data->DisplaySize.y * clipScale.y);
    if (!(x1 > x0) || !(y1 > y0) || cmd.ElemCount == 0) return false;
    out.x = uint32_t(x0);
    out.y = uint32_t(y0);
    if (out.x >= fbWidth || out.y >= fbHeight) return false;
    out.w = std::min(uint32_t(x1) - out.x, fbWidth - out.x);
    out.h = std::min(uint32_t(y1) - out.y, fbHeight - out.y);
    return out.w != 0 && out.h != 0;
}

// Cuts the scissor to the rectangle; false when nothing is left.
bool CutScissor(ClipScissor& s, const ClipScissor& to) {
    const uint32_t x0 = std::max(s.x, to.x), y0 = std::max(s.y, to.y);
    const uint32_t x1 = std::min(s.x + s.w, to.x + to.w), y1 = std::min(s.y + s.h, to.y + to.h);
    if (x1 <= x0 || y1 <= y0) return false;
    s = ClipScissor{x0, y0, x1 - x0, y1 - y0};
    return true;
}

// Records a list's elements in [first, end) into a pass whose attachment covers `target` of the
// framebuffer (a layer's place, or the whole framebuffer), and the callbacks placed from `first` on
// when asked (onto the target: a layer never holds one).
void DrawListCommands(Backend& b, FrameBuffers& f, const ImDrawData* data, const ImDrawList* list,
                      WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, uint32_t vertexBase, uint32_t indexBase,
                      const ClipScissor& target, uint32_t fbWidth, uint32_t fbHeight, uint32_t first, uint32_t end,
                      bool callbacks) {
    const uint32_t offsetX = target.x, offsetY = target.y;
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
        const ImDrawCmd& cmd = list->CmdBuffer[c];
        if (cmd.UserCallback) {
            if (!callbacks || cmd.IdxOffset < first) continue;
            if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
                SetUpState(f, pass, pipeline, -float(offsetX), -float(offsetY), fbWidth, fbHeight);
            else
                cmd.UserCallback(list, &cmd);
            continue;
        }
        const uint32_t from = std::max(cmd.IdxOffset, first);
        const uint32_t to = uint32_t(std::min<uint64_t>(uint64_t(cmd.IdxOffset) + cmd.ElemCount, end));
        if (to <= from) continue;
        ClipScissor s;
        if (!CommandScissor(data, cmd, fbWidth, fbHeight, s) || !CutScissor(s, target)) continue;
        wgpuRenderPassEncoderSetScissorRect(pass, s.x - offsetX, s.y - offsetY, s.w, s.h);
        WGPUTextureView view = static_cast<WGPUTextureView>(cmd.GetTexID());
        if (!view) view = b.fontView;
        wgpuRenderPassEncoderSetBindGroup(pass, 1, TextureGroup(b, view), 0, nullptr);
        wgpuRenderPassEncoderDrawIndexed(pass, to - from, 1, from + indexBase, int32_t(cmd.VtxOffset + vertexBase), 0);
    }
}

const OverlayPictureTexture* FindPicture(const Backend& b, WGPUTextureView view) {
    for (const OverlayPictureTexture& p : b.pictures)
        if (p.view == view) return &p;
    return nullptr;
}

// A command draws the same pixels from the same vertices only without a callback and with a
// texture whose pixels are known not to have changed: the font atlas, or a picture that was not
// written since the last frame.
bool SteadyCommand(const Backend& b, const ImDrawCmd& cmd) {
    if (cmd.UserCallback) return false;
    const auto view = static_cast<WGPUTextureView>(cmd.TextureId);
    if (!view || view == b.fontView) return true;
    const OverlayPictureTexture* picture = FindPicture(b, view);
    return picture && !picture->changed;
}

bool SameCommandPlace(const ImDrawCmd& a, const ImDrawCmd& c) {
    return a.ClipRect.x == c.ClipRect.x && a.ClipRect.y == c.ClipRect.y && a.ClipRect.z == c.ClipRect.z &&
           a.ClipRect.w == c.ClipRect.w && a.TextureId == c.TextureId && a.VtxOffset == c.VtxOffset &&
           a.IdxOffset == c.IdxOffset && a.UserCallback == c.UserCallback && a.UserCallbackData == c.UserCallbackData;
}

// The first of n elements at which the arrays differ (n when none does): blocks compared whole,
// then the differing block element by element.
template <typename T>
size_t FirstDifference(const T* a, const T* c, size_t n) {
    constexpr size_t kBlock = 256;
    size_t i = 0;
    while (i + kBlock <= n && std::memcmp(a + i, c + i, kBlock * sizeof(T)) == 0) i += kBlock;
    for (; i < n; ++i)
        if (std::memcmp(a + i, c + i, sizeof(T)) != 0) return i;
    return n;
}

// How many index elements at the list's start draw as those of the kept list did: the same
// commands (up to the count of the last one), indices and the vertices they use, none with a
// callback or a texture whose pixels may have changed. Whole triangles.
uint32_t SameStart(const Backend& b, const ListLayer& layer, const ImDrawList& list) {
    const size_t indexCount = std::min(layer.indices.size(), size_t(list.IdxBuffer.Size));
    uint64_t same = 0;
    const size_t commands = std::min(layer.commands.size(), size_t(list.CmdBuffer.Size));
    for (size_t c = 0; c < commands; ++c) {
        const ImDrawCmd& kept = layer.commands[c];
        const ImDrawCmd& cmd = list.CmdBuffer[int(c)];
        if (!SameCommandPlace(kept, cmd) || !SteadyCommand(b, cmd) || cmd.IdxOffset != same) break;
        same = uint64_t(cmd.IdxOffset) + std::min(kept.ElemCount, cmd.ElemCount);
        if (kept.ElemCount != cmd.ElemCount) break;
    }
    same = std::min<uint64_t>(same, indexCount);
    if (same == 0) return 0;
    same = FirstDifference(layer.indices.data(), list.IdxBuffer.Data, size_t(same));
    // The elements before the first one using a vertex that changed (or is not there).
    const size_t vertexCount = std::min(layer.vertices.size(), size_t(list.VtxBuffer.Size));
    const size_t vertices = FirstDifference(layer.vertices.data(), list.VtxBuffer.Data, vertexCount);
    uint64_t end = same;
    for (int c = 0; c < list.CmdBuffer.Size && end == same; ++c) {
        const ImDrawCmd& cmd = list.CmdBuffer[c];
        const uint64_t last = std::min<uint64_t>(uint64_t(cmd.IdxOffset) + cmd.ElemCount, same);
        for (uint64_t i = cmd.IdxOffset; i < last; ++i)
            if (uint64_t(cmd.VtxOffset) + list.IdxBuffer.Data[i] >= vertices) {
                end = i;
                break;
            }
    }
    return uint32_t(end - end % 3);
}

// Keeps the list as it is now; the start that is the same is already kept.
void KeepList(ListLayer& layer, const ImDrawList& list) {
    auto keep = [](auto& kept, const auto& now) {
        const size_t n = size_t(now.Size);
        const size_t from = FirstDifference(kept.data(), now.Data, std::min(kept.size(), n));
        kept.resize(n);
        if (n > from) std::memcpy(kept.data() + from, now.Data + from, (n - from) * sizeof(now.Data[0]));
    };
    keep(layer.vertices, list.VtxBuffer);
    keep(layer.indices, list.IdxBuffer);
    layer.commands.assign(list.CmdBuffer.Data, list.CmdBuffer.Data + list.CmdBuffer.Size);
}

size_t FindLayer(Backend& b, const ImDrawList* list) {
    for (size_t i = 0; i < b.layers.size(); ++i)
        if (b.layers[i].list == list) return i;
    b.layers.emplace_back();
    b.layers.back().list = list;
    return b.layers.size() - 1;
}

// A layer is drawn into and then sampled by the composite.
void MakeLayerTexture(Backend& b, LayerTexture& t, uint32_t w, uint32_t h) {
    t.texture =
        NewRgba8Texture(b, "overlay layer", WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding, w, h);
    t.view = wgpuTextureCreateView(t.texture, nullptr);
    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.textureView = t.view;
    WGPUBindGroupDescriptor gd{nullptr, "overlay layer", b.textureLayout, 1, &entry};
    t.group = wgpuDeviceCreateBindGroup(b.device, &gd);
}

// The pixels a command's triangles before element `elements` can cover: their vertices' bounds
// within its clip rectangle.
bool CommandBounds(const ImDrawData* data, const ImDrawList& list, const ImDrawCmd& cmd, uint32_t elements,
                   uint32_t fbWidth, uint32_t fbHeight, ClipScissor& out) {
    const uint64_t end = std::min<uint64_t>(uint64_t(cmd.IdxOffset) + cmd.ElemCount, elements);
    if (end <= cmd.IdxOffset || !CommandScissor(data, cmd, fbWidth, fbHeight, out)) return false;
    if (end > uint64_t(list.IdxBuffer.Size)) return true;  // left to the clip rectangle
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (uint64_t i = cmd.IdxOffset; i < end; ++i) {
        const uint64_t v = uint64_t(cmd.VtxOffset) + list.IdxBuffer.Data[i];
        if (v >= uint64_t(list.VtxBuffer.Size)) return true;
        const ImVec2 p = list.VtxBuffer.Data[v].pos;
        minX = std::fmin(minX, p.x);
        minY = std::fmin(minY, p.y);
        maxX = std::fmax(maxX, p.x);
        maxY = std::fmax(maxY, p.y);
    }
    const ImVec2 origin = data->DisplayPos, scale = data->FramebufferScale;
    const float x0 = std::floor((minX - origin.x) * scale.x), y0 = std::floor((minY - origin.y) * scale.y);
    const float x1 = std::ceil((maxX - origin.x) * scale.x), y1 = std::ceil((maxY - origin.y) * scale.y);
    if (!(x1 > x0) || !(y1 > y0)) return false;  // no pixel centre inside, or not finite
    const float limit = float(1 << 24);
    const auto pixel = [&](float v) { return uint32_t(std::fmin(std::fmax(v, 0.0f), limit)); };
    ClipScissor box{pixel(x0), pixel(y0), 0, 0};
    box.w = pixel(x1) - box.x;
    box.h = pixel(y1) - box.y;
    return CutScissor(out, box);
}

// Places the layer over the union of the pixels the list's first elements can cover and gives it
// a texture of that size; false when they draw nothing. `kept` tells whether the place (and so the
// texture with its pixels) stayed as it was.
bool PlaceLayer(Backend& b, ListLayer& layer, const ImDrawData* data, const ImDrawList& list, uint32_t elements,
                uint32_t fbWidth, uint32_t fbHeight, bool& kept) {
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        ClipScissor s;
        if (!CommandBounds(data, list, cmd, elements, fbWidth, fbHeight, s)) continue;
        x0 = std::min(x0, s.x);
        y0 = std::min(y0, s.y);
        x1 = std::max(x1, s.x + s.w);
        y1 = std::max(y1, s.y + s.h);
    }
    if (x1 <= x0 || y1 <= y0) return false;
    const uint32_t w = x1 - x0, h = y1 - y0;
    kept = layer.texture.texture && layer.x == x0 && layer.y == y0 && layer.w == w && layer.h == h;
    if (!layer.texture.texture || layer.w != w || layer.h != h) {
        ReleaseLayerTexture(layer);
        MakeLayerTexture(b, layer.texture, w, h);
    }
    layer.x = x0;
    layer.y = y0;
    layer.w = w;
    layer.h = h;
    return true;
}

// A pass into the layer: cleared to transparent, or kept as it is to draw more elements over.
WGPURenderPassEncoder BeginLayerPass(WGPUCommandEncoder encoder, const LayerTexture& target, bool clear) {
    WGPURenderPassColorAttachment colour{};
    colour.view = target.view;
    colour.depthSlice = 0xFFFFFFFFu;
    colour.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    colour.storeOp = WGPUStoreOp_Store;
    colour.clearValue = {0, 0, 0, 0};
    WGPURenderPassDescriptor d{};
    d.label = "overlay layer";
    d.colorAttachmentCount = 1;
    d.colorAttachments = &colour;
    return wgpuCommandEncoderBeginRenderPass(encoder, &d);
}

// Draws the list's first elements into its layer on the frame's encoder: onto transparent pixels,
// or only those past the ones it holds when its start grew back in the same place, with the
// viewport moved so that the layer's corner falls on its place over the framebuffer. The pass runs
// before the frame's pass over the target, which composites the layer.
void RedrawLayer(Backend& b, FrameBuffers& f, WGPUCommandEncoder encoder, const ImDrawData* data,
                 const PlannedList& planned, uint32_t fbWidth, uint32_t fbHeight) {
    ListLayer& layer = b.layers[planned.layer];
    WGPURenderPassEncoder pass = BeginLayerPass(encoder, layer.texture, planned.redrawFrom == 0);
    SetUpState(f, pass, b.layerPipeline, -float(layer.x), -float(layer.y), fbWidth, fbHeight);
    DrawListCommands(b, f, data, planned.list, pass, b.layerPipeline, planned.vertexBase, planned.indexBase,
                     ClipScissor{layer.x, layer.y, layer.w, layer.h}, fbWidth, fbHeight, planned.redrawFrom,
                     planned.drawFrom, false);
    wgpuRenderPassEncoderEnd(pass);
    wgpuRenderPassEncoderRelease(pass);
}

// Decides what the frame does with each list: the start that has stayed the same for a few
// frames comes from its layer (drawn into it again when that start grew or changed), the rest is
// drawn onto the target. A list that only changes near its end, as a view with a live plot,
// draws only that end each frame.
void PlanList(Backend& b, const ImDrawData* data, PlannedList& planned, uint32_t fbWidth, uint32_t fbHeight) {
    const ImDrawList& list = *planned.list;
    ListLayer& layer = b.layers[planned.layer];
    layer.seen = true;
    const uint32_t same = SameStart(b, layer, list);
    if (same < uint32_t(list.IdxBuffer.Size) || layer.vertices.size() != size_t(list.VtxBuffer.Size) ||
        layer.commands.size() != size_t(list.CmdBuffer.Size))
        KeepList(layer, list);
    if (same < layer.drawnElements) layer.drawnElements = 0;  // the texture no longer shows the list
    uint32_t steady = same;
    for (uint32_t i = kFramesBeforeLayer - 1; i > 0; --i) {
        layer.sameStart[i] = layer.sameStart[i - 1];
        steady = std::min(steady, layer.sameStart[i]);
    }
    layer.sameStart[0] = same;
    if (steady == 0) return;
    if (steady != layer.drawnElements) {
        bool kept = false;
        if (!PlaceLayer(b, layer, data, list, steady, fbWidth, fbHeight, kept)) return;  // drawn as it is
        // A start that grew back over a layer left in place keeps the elements it holds (the same
        // ones, or the start would have shrunk below them) and draws the added ones over them.
        const bool grew = kept && layer.drawnElements > 0 && steady > layer.drawnElements;
        planned.redrawFrom = grew ? layer.drawnElements : 0;
        layer.drawnElements = steady;
        planned.redraw = true;
    }
    planned.composite = true;
    planned.drawFrom = layer.drawnElements;
    // A layer ends before the first callback, which may sit at the list's very end.
    planned.drawRest = planned.drawFrom < uint32_t(list.IdxBuffer.Size);
    for (int c = 0; c < list.CmdBuffer.Size && !planned.drawRest; ++c)
        planned.drawRest = list.CmdBuffer[c].UserCallback && list.CmdBuffer[c].IdxOffset >= planned.drawFrom;
}

// Decides what the frame does with each list (see PlanList), uploads the geometry that is drawn
// and the layers' quads, and records the layers' passes on the encoder (none without one). False
// when there is nothing to draw.
bool PlanFrame(Backend& b, const ImDrawData* data, WGPUCommandEncoder encoder) {
    b.plan = FramePlan{};
    b.counts = OverlayRenderCounts{};
    b.counts.layersKept = int32_t(b.layers.size());
    if (!data) return false;
    const float fbWidthF = data->DisplaySize.x * data->FramebufferScale.x;
    const float fbHeightF = data->DisplaySize.y * data->FramebufferScale.y;
    if (!(fbWidthF > 0) || !(fbHeightF > 0) || data->TotalVtxCount <= 0) return false;
    const uint32_t fbWidth = uint32_t(fbWidthF);
    const uint32_t fbHeight = uint32_t(fbHeightF);
    const bool layered = b.useLayers && encoder;
    const LayerDisplay display{data->DisplayPos.x,  data->DisplayPos.y,       data->DisplaySize.x,
                               data->DisplaySize.y, data->FramebufferScale.x, data->FramebufferScale.y};
    if (!(display == b.layerDisplay)) {
        ReleaseLayers(b);
        b.layerDisplay = display;
    }
    for (ListLayer& layer : b.layers) layer.seen = false;

    FramePlan& plan = b.plan;
    plan.data = data;
    plan.frame = size_t(b.frameIndex++ % b.frames.size());
    plan.fbWidth = fbWidth;
    plan.fbHeight = fbHeight;
    uint32_t vertexCount = 0, indexCount = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const uint32_t elements = uint32_t(list->IdxBuffer.Size);
        PlannedList planned{list, false, 0, false, 0, 0, true, 0, 0, 0, 0};
        if (layered) {
            planned.layer = FindLayer(b, list);
            PlanList(b, data, planned, fbWidth, fbHeight);
        }
        if (planned.drawRest || planned.redraw) {
            planned.vertexBase = vertexCount;
            planned.indexBase = indexCount;
            vertexCount += uint32_t(list->VtxBuffer.Size);
            indexCount += elements;
        }
        plan.lists.push_back(planned);
    }
    // Unseen lists went away with their windows.
    for (size_t i = b.layers.size(); layered && i-- > 0;) {
        if (b.layers[i].seen) continue;
        ReleaseLayerTexture(b.layers[i]);
        b.layers.erase(b.layers.begin() + ptrdiff_t(i));
        for (PlannedList& planned : plan.lists)
            if (planned.layer > i) --planned.layer;
    }
    b.counts.layersKept = int32_t(b.layers.size());
    for (OverlayPictureTexture& picture : b.pictures) picture.changed = false;

    // The geometry: the lists drawn (onto the target or into a layer) as they are, then a quad a
    // composited layer.
    std::vector<ImDrawVert>& vertices = b.uploadVertices;
    std::vector<ImDrawIdx>& indices = b.uploadIndices;
    vertices.clear();
    indices.clear();
    for (const PlannedList& planned : plan.lists) {
        const ImDrawList* list = planned.list;
        if (!planned.drawRest && !planned.redraw) continue;
        vertices.insert(vertices.end(), list->VtxBuffer.Data, list->VtxBuffer.Data + list->VtxBuffer.Size);
        indices.insert(indices.end(), list->IdxBuffer.Data, list->IdxBuffer.Data + list->IdxBuffer.Size);
    }
    const ImVec2 origin = data->DisplayPos, scale = data->FramebufferScale;
    for (PlannedList& planned : plan.lists) {
        if (!planned.composite) continue;
        const ListLayer& layer = b.layers[planned.layer];
        planned.quadVertex = uint32_t(vertices.size());
        planned.quadIndex = uint32_t(indices.size());
        const float x0 = origin.x + float(layer.x) / scale.x, y0 = origin.y + float(layer.y) / scale.y;
        const float x1 = origin.x + float(layer.x + layer.w) / scale.x;
        const float y1 = origin.y + float(layer.y + layer.h) / scale.y;
        const ImU32 white = 0xFFFFFFFFu;
        vertices.push_back({ImVec2(x0, y0), ImVec2(0, 0), white});
        vertices.push_back({ImVec2(x1, y0), ImVec2(1, 0), white});
        vertices.push_back({ImVec2(x1, y1), ImVec2(1, 1), white});
        vertices.push_back({ImVec2(x0, y1), ImVec2(0, 1), white});
        static const ImDrawIdx kQuad[6] = {0, 1, 2, 0, 2, 3};
        indices.insert(indices.end(), kQuad, kQuad + 6);
    }
    if (vertices.empty()) return false;
    // Index bytes rounded up to whole words, as buffer writes need.
    while ((indices.size() * sizeof(ImDrawIdx)) % 4) indices.push_back(0);
    FrameBuffers& f = b.frames[plan.frame];
    const uint64_t vertexBytes = vertices.size() * sizeof(ImDrawVert);
    const uint64_t indexBytes = indices.size() * sizeof(ImDrawIdx);
    Reserve(b, f.vertices, f.vertexCapacity, vertexBytes, WGPUBufferUsage_Vertex, "overlay vertices");
    Reserve(b, f.indices, f.indexCapacity, indexBytes, WGPUBufferUsage_Index, "overlay indices");
    wgpuQueueWriteBuffer(b.queue, f.vertices, 0, vertices.data(), vertexBytes);
    wgpuQueueWriteBuffer(b.queue, f.indices, 0, indices.data(), indexBytes);

    // Display rectangle to clip space: x' = x * scale + translate, y down.
    const float l = data->DisplayPos.x, r = data->DisplayPos.x + data->DisplaySize.x;
    const float t = data->DisplayPos.y, btm = data->DisplayPos.y + data->DisplaySize.y;
    const float uniforms[4] = {2.0f / (r - l), 2.0f / (t - btm), (r + l) / (l - r), (t + btm) / (btm - t)};
    wgpuQueueWriteBuffer(b.queue, f.uniforms, 0, uniforms, sizeof uniforms);

    for (PlannedList& planned : plan.lists) {
        if (planned.redraw) {
            RedrawLayer(b, f, encoder, data, planned, fbWidth, fbHeight);
            ++b.counts.layersDrawn;
        }
        const bool drawn = planned.drawRest;
        if (planned.composite) ++b.counts.layersComposited;
        if (drawn && planned.composite)
            ++b.counts.endsDrawn;
        else if (drawn)
            ++b.counts.listsDrawn;
    }
    plan.ready = true;
    return true;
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
    MakePipelines(b);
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
    ReleaseLayers(b);
    for (OverlayPictureTexture& picture : b.pictures) ReleasePicture(b, picture);
    b.pictures.clear();
    ReleaseFonts(b);
    if (ImGui::GetCurrentContext()) {
        ImGui::GetIO().Fonts->SetTexID(nullptr);
        ImGui::GetIO().BackendRendererName = nullptr;
        ImGui::GetIO().BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
    }
    if (b.sampler) wgpuSamplerRelease(b.sampler);
    if (b.pipeline) wgpuRenderPipelineRelease(b.pipeline);
    if (b.layerPipeline) wgpuRenderPipelineRelease(b.layerPipeline);
    if (b.compositePipeline) wgpuRenderPipelineRelease(b.compositePipeline);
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

void OverlayRenderPrepare(const ImDrawData* data, WGPUCommandEncoder encoder) {
    if (!gBackend || !gBackend->pipeline || !encoder) return;
    PlanFrame(*gBackend, data, encoder);
}

void OverlayRenderDrawData(const ImDrawData* data, WGPURenderPassEncoder pass) {
    if (!gBackend || !data || !pass || !gBackend->pipeline) return;
    Backend& b = *gBackend;
    if (!(b.plan.ready && b.plan.data == data) && !PlanFrame(b, data, nullptr)) return;
    b.plan.ready = false;
    const FramePlan& plan = b.plan;
    FrameBuffers& f = b.frames[plan.frame];
    WGPURenderPipeline current = b.pipeline;
    SetUpState(f, pass, current, 0, 0, plan.fbWidth, plan.fbHeight);
    for (const PlannedList& planned : plan.lists) {
        if (planned.composite) {
            if (current != b.compositePipeline)
                SetUpState(f, pass, current = b.compositePipeline, 0, 0, plan.fbWidth, plan.fbHeight);
            const ListLayer& layer = b.layers[planned.layer];
            wgpuRenderPassEncoderSetScissorRect(pass, layer.x, layer.y, layer.w, layer.h);
            wgpuRenderPassEncoderSetBindGroup(pass, 1, layer.texture.group, 0, nullptr);
            wgpuRenderPassEncoderDrawIndexed(pass, 6, 1, planned.quadIndex, int32_t(planned.quadVertex), 0);
        }
        const uint32_t elements = uint32_t(planned.list->IdxBuffer.Size);
        if (!planned.drawRest) continue;
        if (current != b.pipeline) SetUpState(f, pass, current = b.pipeline, 0, 0, plan.fbWidth, plan.fbHeight);
        DrawListCommands(b, f, data, planned.list, pass, b.pipeline, planned.vertexBase, planned.indexBase,
                         ClipScissor{0, 0, plan.fbWidth, plan.fbHeight}, plan.fbWidth, plan.fbHeight, planned.drawFrom,
                         elements, true);
    }
    wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, plan.fbWidth, plan.fbHeight);
}

void OverlayRenderUseLayers(bool use) {
    if (!gBackend) return;
    gBackend->useLayers = use;
    if (!use) ReleaseLayers(*gBackend);
}

void* OverlayPicture(uint32_t key, uint32_t width, uint32_t height, const uint32_t* pixels,
                     const OverlayPictureRows* rows, size_t runs) {
    if (!gBackend || !gBackend->pipeline || width == 0 || height == 0) return nullptr;
    Backend& b = *gBackend;
    OverlayPictureTexture* picture = nullptr;
    for (OverlayPictureTexture& p : b.pictures)
        if (p.key == key) picture = &p;
    if (!pixels) {
        const bool kept =
            picture && picture->texture && picture->w == width && picture->h == height && picture->written;
        return kept ? picture->view : nullptr;
    }
    if (!picture) {
        b.pictures.emplace_back();
        picture = &b.pictures.back();
        picture->key = key;
    }
    if (!picture->texture || picture->w != width || picture->h != height) {
        ReleasePicture(b, *picture);
        picture->texture = NewRgba8Texture(b, "overlay picture",
                                           WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst, width, height);
        picture->view = wgpuTextureCreateView(picture->texture, nullptr);
        picture->w = width;
        picture->h = height;
        picture->written = false;
    }
    // The owner gives pixels when they may have changed, and none to draw the picture as it is.
    picture->written = true;
    picture->changed = true;
    const OverlayPictureRows whole{0, height};
    if (!rows) rows = &whole, runs = 1;
    for (size_t i = 0; i < runs; ++i) {
        const uint32_t first = rows[i].first, end = std::min(rows[i].end, height);
        if (first >= end) continue;
        WGPUImageCopyTexture destination{};
        destination.texture = picture->texture;
        destination.origin = {0, first, 0};
        destination.aspect = WGPUTextureAspect_All;
        WGPUTextureDataLayout layout{nullptr, 0, width * 4, end - first};
        WGPUExtent3D size{width, end - first, 1};
        wgpuQueueWriteTexture(b.queue, &destination, pixels + size_t(first) * width, size_t(end - first) * width * 4,
                              &layout, &size);
    }
    return picture->view;
}

OverlayRenderCounts OverlayRenderLastCounts() { return gBackend ? gBackend->counts : OverlayRenderCounts{}; }

}  // namespace tw

/*
 * Translates the engine's numeric render state into WebGPU descriptors and caches the bind group
 * layouts and render pipelines made from them. Each request hashes every input that shapes the
 * object into a 64-bit key, looks it up, and creates the object only on a miss. A layout comes
 * first, from the shader's reflection and the textures bound at that moment; its entry then
 * becomes part of the pipeline's key. Entries stay in the two tables, and their addresses stay
 * valid, until ReleasePipelineCaches empties both.
 */
#include "render/PipelineCache.h"

#include <cstring>
#include <vector>

#include "base/Hash.h"
#include "render/VertexFormat.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/ShaderProgram.h"
#include "render/TextureTable.h"

namespace tw {

// Types without a case, triangle fans among them, become triangle lists; SubmitVertexBuffer
// supplies fan indices to suit. Strips name their index format because WebGPU needs it for indexed
// strip draws, and the batch's indices are 16-bit.
WGPUPrimitiveState ToPrimitiveState(int32_t primType, int32_t cullMode) {
    WGPUPrimitiveState p{};
    switch (primType) {
        case kPrimPointList: p.topology = WGPUPrimitiveTopology_PointList; break;
        case kPrimLineList: p.topology = WGPUPrimitiveTopology_LineList; break;
        case kPrimLineStrip:
            p.topology = WGPUPrimitiveTopology_LineStrip;
            p.stripIndexFormat = WGPUIndexFormat_Uint16;
            break;
        case kPrimTriangleStrip:
            p.topology = WGPUPrimitiveTopology_TriangleStrip;
            p.stripIndexFormat = WGPUIndexFormat_Uint16;
            break;
        default: p.topology = WGPUPrimitiveTopology_TriangleList; break;
    }
    // No face is culled, whatever cullMode says; the mode only chooses which winding counts as the
    // front.
    p.cullMode = WGPUCullMode_None;
    p.frontFace = cullMode == 1 ? WGPUFrontFace_CW : WGPUFrontFace_CCW;
    return p;
}

WGPUBlendOperation ToBlendOperation(int32_t op) {
    switch (op) {
        case 1: return WGPUBlendOperation_Subtract;
        case 2: return WGPUBlendOperation_ReverseSubtract;
        case 3: return WGPUBlendOperation_Min;
        case 4: return WGPUBlendOperation_Max;
        default: return WGPUBlendOperation_Add;
    }
}

// The code is added to the device's Zero, so 0 gives Zero and 1 gives One; codes outside the range
// give Zero.
WGPUBlendFactor ToBlendFactor(int32_t factor) {
    // Codes 0..12 follow the device's order from Zero.
    if (factor < 0 || factor > 12) return WGPUBlendFactor_Zero;
    return static_cast<WGPUBlendFactor>(WGPUBlendFactor_Zero + factor);
}

WGPUBlendState ToBlendState(int32_t op, int32_t src, int32_t dst, int32_t opAlpha, int32_t srcAlpha,
                            int32_t dstAlpha) {
    WGPUBlendState b{};
    b.color = {ToBlendOperation(op), ToBlendFactor(src), ToBlendFactor(dst)};
    b.alpha = {ToBlendOperation(opAlpha), ToBlendFactor(srcAlpha), ToBlendFactor(dstAlpha)};
    return b;
}

// Codes 4 and 7 share one clamping operation, as do 5 and 8. Code 1 and any unknown code keep the
// stored value.
WGPUStencilOperation ToStencilOperation(int32_t op) {
    switch (op) {
        case 2: return WGPUStencilOperation_Zero;
        case 3: return WGPUStencilOperation_Replace;
        case 4:
        case 7: return WGPUStencilOperation_IncrementClamp;
        case 5:
        case 8: return WGPUStencilOperation_DecrementClamp;
        case 6: return WGPUStencilOperation_Invert;
        default: return WGPUStencilOperation_Keep;
    }
}

// The cast works only while codes 1 to 7 equal the device's own numbers. Everything else, such as
// the 8 that ClearTargets uses, compares as Always.
WGPUCompareFunction ToCompareFunction(int32_t func) {
    if (func >= 1 && func <= 7) return static_cast<WGPUCompareFunction>(func);  // Never..GreaterEqual
    return WGPUCompareFunction_Always;
}

// Colour bytes reach the shader as floats from 0 to 1, and UByte4 bytes as whole numbers. An
// unknown type is read as a single float.
WGPUVertexFormat ToVertexFormat(int32_t type) {
    switch (type) {
        case kVertexTypeFloat1: return WGPUVertexFormat_Float32;
        case kVertexTypeFloat2: return WGPUVertexFormat_Float32x2;
        case kVertexTypeFloat3: return WGPUVertexFormat_Float32x3;
        case kVertexTypeFloat4: return WGPUVertexFormat_Float32x4;
        case kVertexTypeColour: return WGPUVertexFormat_Unorm8x4;
        case kVertexTypeUByte4: return WGPUVertexFormat_Uint8x4;
        default: return WGPUVertexFormat_Float32;
    }
}

WGPUFilterMode ToFilterMode(int32_t filter) { return filter == 0 ? WGPUFilterMode_Nearest : WGPUFilterMode_Linear; }

WGPUAddressMode ToAddressMode(int32_t mode) {
    return mode == 0 ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge;
}

// The shifts of the old seed make the result depend on order, so the same fields have to be hashed
// in the same sequence each time to find an entry again.
void HashCombine(uint64_t& seed, const void* data, uint64_t size) {
    uint64_t h = Fnv1a64(data, size);
    seed ^= h + 0x9E3779B9ull + (seed << 6) + (seed >> 2);
}

// Bytes are laid out lowest first by hand, so the hash does not depend on the machine's byte
// order: 0x01020304 is hashed as 04 03 02 01.
void HashCombineU32(uint64_t& seed, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    HashCombine(seed, b, 4);
}

void HashCombineU64(uint64_t& seed, uint64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(value >> (8 * i));
    HashCombine(seed, b, 8);
}

void HashCombineFloat(uint64_t& seed, float value) {
    // The two zeros compare equal but differ in their bits; without this, equal values would give
    // different keys.
    if (value == 0.0f) value = 0.0f;  // -0 as +0
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    HashCombineU32(seed, bits);
}

namespace {

// Both tables own their heap-allocated entries. Callers receive the entry pointers and must not
// delete them or keep them past ReleasePipelineCaches.
HashTable<PointerKey, BindGroupLayoutEntry*, 128> gLayouts;
HashTable<PointerKey, RenderPipelineEntry*, 128> gPipelines;

const Texture* SlotTexture(int32_t slot) {
    if (slot < 0 || slot >= kSamplerSlotCount) return nullptr;
    return FindTexture(GetSamplerSlots()[slot].texture);
}

bool IsDepthTextureFormat(const Texture* t) {
    return t && t->data && (t->data->format == kTextureFormatDepth || t->data->format == kTextureFormatDepthStencil);
}

// A slot out of range or without a GPU texture counts as single-sampled, so its layout entry is
// not multisampled.
int32_t SlotSampleCount(int32_t slot) {
    if (slot < 0 || slot >= kSamplerSlotCount) return 1;
    const GpuTextureEntry* e = FindGpuTexture(GetSamplerSlots()[slot].texture);
    return e ? e->sampleCount : 1;
}

// Without stage data, or for a stage out of range, the answer is 1, which AddStage turns into a
// filtering sampler.
int32_t MagFilterOf(const SamplerStage* stages, int32_t stage) {
    return stages && stage >= 0 && stage < kSamplerStageCount ? stages[stage].magFilter : 1;
}

// Gathers layout entries and their hash side by side. A property that can vary between layouts has
// to go into both, or two different layouts would share one cached object.
struct LayoutBuilder {
    std::vector<WGPUBindGroupLayoutEntry> entries;
    uint64_t key = 0;

    void Sampler(uint32_t binding, WGPUShaderStageFlags visibility, WGPUSamplerBindingType type) {
        HashCombineU32(key, visibility);
        // The constants 1, 2 and 3 mark sampler, texture and uniform entries, so that different
        // kinds at the same binding do not hash alike.
        HashCombineU32(key, 1);
        HashCombineU32(key, binding);
        HashCombineU32(key, uint32_t(type));
        WGPUBindGroupLayoutEntry e{};
        e.binding = binding;
        e.visibility = visibility;
        e.sampler.type = type;
        entries.push_back(e);
    }
    void Texture(uint32_t binding, WGPUShaderStageFlags visibility, WGPUTextureSampleType type, bool multisampled) {
        HashCombineU32(key, visibility);
        HashCombineU32(key, 2);
        HashCombineU32(key, binding);
        HashCombineU32(key, uint32_t(type));
        HashCombineU32(key, multisampled ? 1 : 0);
        WGPUBindGroupLayoutEntry e{};
        e.binding = binding;
        e.visibility = visibility;
        e.texture.sampleType = type;
        e.texture.viewDimension = WGPUTextureViewDimension_2D;
        e.texture.multisampled = multisampled;
        entries.push_back(e);
    }
    void Uniform(uint32_t binding, WGPUShaderStageFlags visibility, uint32_t size) {
        HashCombineU32(key, visibility);
        HashCombineU32(key, 3);
        HashCombineU32(key, binding);
        HashCombineU32(key, size);
        WGPUBindGroupLayoutEntry e{};
        e.binding = binding;
        e.visibility = visibility;
        e.buffer.type = WGPUBufferBindingType_Uniform;
        e.buffer.hasDynamicOffset = false;
        // The block's size is the smallest binding the device accepts for it, which is why the
        // size is part of the key too.
        e.buffer.minBindingSize = size;
        entries.push_back(e);
    }
};

// Turns one stage's reflection into layout entries. The bases shift the stage's own numbering to
// the global slots: after a vertex stage with 1 sampler, the fragment stage's sampler 0 looks at
// slot 1.
void AddStage(LayoutBuilder& b, const StageReflection& r, WGPUShaderStageFlags visibility, int32_t samplerBase,
              int32_t textureBase, const SamplerStage* stages, bool fragment) {
    for (int32_t k = 0; k < r.samplerCount; ++k) {
        int32_t slot = samplerBase + k;
        WGPUSamplerBindingType type = MagFilterOf(stages, slot) != 0 ? WGPUSamplerBindingType_Filtering
                                                                      : WGPUSamplerBindingType_NonFiltering;
        // Depth textures are declared unfilterable below, and WebGPU does not allow those to be
        // sampled through a filtering sampler.
        if (fragment && IsDepthTextureFormat(SlotTexture(slot))) type = WGPUSamplerBindingType_NonFiltering;
        b.Sampler(r.samplers[k].binding, visibility, type);
    }
    for (int32_t k = 0; k < r.textureCount; ++k) {
        int32_t slot = textureBase + k;
        WGPUTextureSampleType type = IsDepthTextureFormat(SlotTexture(slot)) ? WGPUTextureSampleType_UnfilterableFloat
                                                                             : WGPUTextureSampleType_Float;
        b.Texture(r.textures[k].binding, visibility, type, SlotSampleCount(slot) > 1);
    }
    for (int32_t k = 0; k < r.blockCount; ++k) b.Uniform(r.blocks[k].binding, visibility, r.blocks[k].size);
}

}  // namespace

// The result depends on the sampler slots as well as the arguments, so the textures for the draw
// have to be in their slots before the call. Null means an incomplete program, or a miss with no
// device.
BindGroupLayoutEntry* GetOrCreateBindGroupLayout(const ShaderProgram* program, const SamplerStage* stages) {
    if (!program || !program->vertex || !program->fragment) return nullptr;
    const StageReflection& v = program->vertex->reflection;
    const StageReflection& f = program->fragment->reflection;
    LayoutBuilder b;
    AddStage(b, v, WGPUShaderStage_Vertex, 0, 0, stages, false);
    // Fragment slots follow the vertex stage's, so its sampler and texture counts are the bases.
    AddStage(b, f, WGPUShaderStage_Fragment, v.samplerCount, v.textureCount, stages, true);
    // A hit is accepted on the key alone, with no second comparison of the entries.
    if (BindGroupLayoutEntry** hit = gLayouts.Find(b.key)) return *hit;
    if (!Device()) return nullptr;
    WGPUBindGroupLayoutDescriptor d{nullptr, "draw layout", b.entries.size(), b.entries.data()};
    auto* entry = new BindGroupLayoutEntry{b.key, wgpuDeviceCreateBindGroupLayout(Device(), &d)};
    gLayouts.Insert(b.key, entry);
    return entry;
}

namespace {

WGPUTextureFormat PassTargetFormat(int32_t slot) {
    int32_t id = GetPassTargets().colour[slot];
    // The attachment's own format when the target's texture exists, so that the pipeline always
    // matches what the pass draws into; else the texture table's; the window target is BGRA8.
    if (const GpuTextureEntry* e = FindGpuTexture(id); e && e->texture) return wgpuTextureGetFormat(e->texture);
    const Texture* t = FindTexture(id);
    if (!t || !t->data) return WGPUTextureFormat_BGRA8Unorm;
    WGPUTextureFormat f = RenderTargetFormat(t->data->format);
    return f == WGPUTextureFormat_Undefined ? WGPUTextureFormat_BGRA8Unorm : f;
}

// Slot 0 speaks for the whole pass, as WebGPU requires all attachments of a pass to have the same
// sample count.
int32_t PassSampleCount() {
    const RenderTarget* t = FindRenderTarget(GetPassTargets().colour[0]);
    return t && t->sampleCount > 0 ? t->sampleCount : 1;
}

}  // namespace

// Null means an incomplete program, no layout, no vertex format, or a miss with no device. The
// pass targets are read as well as `r`, so they have to be chosen before the call.
RenderPipelineEntry* GetOrCreateRenderPipeline(const RenderState& r, const BindGroupLayoutEntry* layout) {
    const ShaderProgram* program = r.shader;
    if (!program || !program->vertex || !program->fragment || !layout || !r.vertexFormat) return nullptr;
    int32_t outputs = program->fragment->reflection.colourOutputCount;
    // The same 0..4 limits as in BeginRenderPass, so that pipeline and pass agree on the number of
    // colour attachments when both see the same shader.
    if (outputs < 0) outputs = 0;
    if (outputs > 4) outputs = 4;

    uint64_t key = 0;
    // The layout, not the record's address: a deleted format's memory may come back as another.
    HashCombineU32(key, uint32_t(r.vertexFormat->stride));
    for (int32_t i = 0; i < r.vertexFormat->elementCount; ++i) {
        const VertexElement& e = r.vertexFormat->elements[i];
        for (uint32_t v : {uint32_t(e.offset), uint32_t(e.type), e.usage, uint32_t(e.usageIndex)}) HashCombineU32(key, v);
    }
    for (int32_t v : {r.blendOp, r.srcBlend, r.destBlend, r.blendOpAlpha, r.srcBlendAlpha, r.destBlendAlpha})
        HashCombineU32(key, uint32_t(v));
    HashCombineU32(key, r.blendEnable);
    HashCombineU32(key, uint32_t(r.primType));
    HashCombineU64(key, PtrKey(program));
    HashCombineU32(key, uint32_t(r.stencilRef));
    HashCombineU32(key, r.stencilEnable);
    for (uint32_t v : {uint32_t(r.stencilFunc), uint32_t(r.stencilPassOp), uint32_t(r.stencilFailOp),
                       uint32_t(r.stencilDepthFailOp), r.stencilReadMask, r.stencilWriteMask, uint32_t(r.cullMode),
                       uint32_t(r.colourWriteMask)})
        HashCombineU32(key, v);
    HashCombineU32(key, r.depthWriteEnable);
    HashCombineU32(key, r.depthTestEnable);
    HashCombineU32(key, uint32_t(r.depthFunc));
    HashCombineU32(key, r.alphaRef);
    HashCombineU32(key, uint32_t(r.alphaFunc));
    HashCombineU32(key, r.alphaTestEnable);
    // Kept after hashing, so that the colour targets below use exactly the formats the key was
    // made from.
    WGPUTextureFormat formats[4];
    for (int32_t i = 0; i < outputs; ++i) {
        formats[i] = PassTargetFormat(i);
        HashCombineU32(key, uint32_t(formats[i]));
    }
    uint32_t samples = uint32_t(PassSampleCount());
    HashCombineU32(key, samples);
    // The address can stand for the layout because layout entries are freed only together with the
    // pipelines that were keyed by them.
    HashCombineU64(key, PtrKey(layout));

    if (RenderPipelineEntry** hit = gPipelines.Find(key)) return *hit;
    if (!Device()) return nullptr;

    // Vertex inputs read the first element of the same usage and index; a missing one reads
    // float32 at offset 0.
    const StageReflection& vr = program->vertex->reflection;
    std::vector<WGPUVertexAttribute> attributes;
    for (int32_t i = 0; i < vr.inputCount; ++i) {
        const VertexInputInfo& in = vr.inputs[i];
        const VertexElement* e = r.vertexFormat->FindElement(in.usage, in.usageIndex);
        WGPUVertexAttribute a{};
        a.format = e ? ToVertexFormat(e->type) : WGPUVertexFormat_Float32;
        a.offset = e ? uint64_t(e->offset) : 0;
        a.shaderLocation = in.location;
        attributes.push_back(a);
    }
    // The descriptor points into the vector, so it is built after the last push_back, which could
    // have moved the elements.
    WGPUVertexBufferLayout buffer{uint64_t(r.vertexFormat->stride), WGPUVertexStepMode_Vertex, attributes.size(),
                                  attributes.data()};

    WGPUBlendState blend = ToBlendState(r.blendOp, r.srcBlend, r.destBlend, r.blendOpAlpha, r.srcBlendAlpha,
                                        r.destBlendAlpha);
    WGPUColorTargetState targets[4];
    // All targets share one blend state and write mask. A null blend pointer means the output
    // replaces the stored colour, and the mask keeps only the bits the device defines.
    for (int32_t i = 0; i < outputs; ++i)
        targets[i] = {nullptr, formats[i], r.blendEnable ? &blend : nullptr,
                      WGPUColorWriteMaskFlags(uint32_t(r.colourWriteMask) & WGPUColorWriteMask_All)};

    WGPUDepthStencilState ds{};
    // This format is fixed, and WebGPU requires the depth-stencil attachment of the pass using the
    // pipeline to have the same one.
    ds.format = WGPUTextureFormat_Depth24PlusStencil8;
    ds.depthWriteEnabled = r.depthWriteEnable != 0;
    // Turning the depth test off only makes every comparison pass; depth is still written when
    // depthWriteEnable is set.
    ds.depthCompare = r.depthTestEnable ? ToCompareFunction(r.depthFunc) : WGPUCompareFunction_Always;
    if (r.stencilEnable) {
        // The order of this initialiser is compare, fail, depth fail, pass, which differs from the
        // order in which the key hashes the same fields.
        ds.stencilFront = {ToCompareFunction(r.stencilFunc), ToStencilOperation(r.stencilFailOp),
                           ToStencilOperation(r.stencilDepthFailOp), ToStencilOperation(r.stencilPassOp)};
        ds.stencilReadMask = r.stencilReadMask;
        ds.stencilWriteMask = r.stencilWriteMask;
    } else {
        // With stencil off, every pixel passes and nothing is changed, so full masks do no harm.
        ds.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                           WGPUStencilOperation_Keep};
        ds.stencilReadMask = 0xFFFFFFFFu;
        ds.stencilWriteMask = 0xFFFFFFFFu;
    }
    // Front and back faces are treated alike, so the winding chosen in ToPrimitiveState does not
    // alter the stencil result.
    ds.stencilBack = ds.stencilFront;

    WGPUShaderModule vertexModule = GetShaderModule(program->vertex);
    WGPUShaderModule fragmentModule = GetShaderModule(program->fragment);
    WGPUFragmentState fragment{nullptr, fragmentModule, "main", 0, nullptr, size_t(outputs), targets};
    WGPUBindGroupLayout groupLayout = layout->layout;
    // One bind group, number 0, holds the samplers, textures and uniform blocks of both stages.
    WGPUPipelineLayoutDescriptor pld{nullptr, "draw pipeline layout", 1, &groupLayout};
    WGPUPipelineLayout pipelineLayout = wgpuDeviceCreatePipelineLayout(Device(), &pld);

    WGPURenderPipelineDescriptor d{};
    d.label = "draw pipeline";
    d.layout = pipelineLayout;
    d.vertex = {nullptr, vertexModule, "main", 0, nullptr, 1, &buffer};
    d.primitive = ToPrimitiveState(r.primType, r.cullMode);
    d.depthStencil = &ds;
    // The sample count has to equal that of the pass's attachments, which is why it is part of the
    // key.
    d.multisample = {nullptr, samples, 0xFFFFFFFFu, false};
    d.fragment = &fragment;
    auto* entry = new RenderPipelineEntry{key, wgpuDeviceCreateRenderPipeline(Device(), &d)};
    // Only the local reference is dropped; the pipeline keeps what it needs of the layout.
    wgpuPipelineLayoutRelease(pipelineLayout);
    gPipelines.Insert(key, entry);
    return entry;
}

int32_t BindGroupLayoutCacheCount() { return gLayouts.Count(); }
int32_t RenderPipelineCacheCount() { return gPipelines.Count(); }

// Frees pipelines and layouts in one go: a layout address reused after a partial release could
// otherwise match an old pipeline's key.
void ReleasePipelineCaches() {
    for (int32_t i = 0; i < gPipelines.Capacity(); ++i) {
        // A hash of 0 marks an empty slot, which has no entry to release.
        if (gPipelines.SlotAt(i).hash == 0) continue;
        RenderPipelineEntry* e = gPipelines.ValueAt(i);
        if (e->pipeline) wgpuRenderPipelineRelease(e->pipeline);
        delete e;
    }
    // The slots go only after their entries are deleted, since they hold the only pointers to them
    // here.
    gPipelines.FreeSlots();
    for (int32_t i = 0; i < gLayouts.Capacity(); ++i) {
        if (gLayouts.SlotAt(i).hash == 0) continue;
        BindGroupLayoutEntry* e = gLayouts.ValueAt(i);
        if (e->layout) wgpuBindGroupLayoutRelease(e->layout);
        delete e;
    }
    gLayouts.FreeSlots();
}

}  // namespace tw

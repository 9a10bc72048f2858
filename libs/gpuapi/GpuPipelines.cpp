// Bind-group layouts, pipeline layouts and the render and compute pipelines from script
// descriptors. Members are read in the order of the descriptor tables: that order decides which
// error a script sees first.
#include "gpuapi/GpuCreate.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Converters.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// Shared by the vertex, fragment and compute stages. The handle is registered with the scratch
// before it is returned, so the stage struct can carry it bare up to the create call.
WGPUShaderModule PipelineStageModule(VXObjectBase* stage, DescriptorScratch& scratch) {
    const WGPUShaderModule module = CastNative<ShaderModuleBox>(GetMember(stage, "module"))->handle;
    scratch.HoldHandle(module);
    return module;
}

// Gives back the entries and their number together. The count is cleared first, so a stage without
// constants ends with 0 and null instead of a stale count beside a null pointer.
const WGPUConstantEntry* PipelineStageConstants(VXObjectBase* stage, DescriptorScratch& scratch, size_t* count) {
    *count = 0;
    return HasMember(stage, "constants") ? ReadConstants(GetMember(stage, "constants"), scratch, count) : nullptr;
}

// Fills one entry in place. The four binding kinds are tested one after another, not as
// alternatives, so a record naming two of them fills both parts of the entry.
void ReadPipelineLayoutEntry(const twval& value, WGPUBindGroupLayoutEntry& entry) {
    VXObjectBase* o = ExpectDescriptor(value);
    entry.binding = ReadU32(o, "binding");
    entry.visibility = ReadU32(o, "visibility");
    // Both view dimensions hold "2d" even in entries that name no texture.
    entry.texture.viewDimension = WGPUTextureViewDimension_2D;
    entry.storageTexture.viewDimension = WGPUTextureViewDimension_2D;
    if (HasMember(o, "buffer")) {
        VXObjectBase* b = ExpectDescriptor(GetMember(o, "buffer"));
        entry.buffer.type = static_cast<WGPUBufferBindingType>(ReadOptionalEnum(b, "type", GpuEnumTable::BufferBindingType, 0));
        entry.buffer.hasDynamicOffset = ReadOptionalBool(b, "hasDynamicOffset", false);
        entry.buffer.minBindingSize = ReadOptionalU64(b, "minBindingSize", 0);
    }
    if (HasMember(o, "sampler")) {
        VXObjectBase* s = ExpectDescriptor(GetMember(o, "sampler"));
        entry.sampler.type = static_cast<WGPUSamplerBindingType>(ReadOptionalEnum(s, "type", GpuEnumTable::SamplerBindingType, 0));
    }
    if (HasMember(o, "texture")) {
        VXObjectBase* t = ExpectDescriptor(GetMember(o, "texture"));
        entry.texture.sampleType =
            static_cast<WGPUTextureSampleType>(ReadOptionalEnum(t, "sampleType", GpuEnumTable::TextureSampleType, 0));
        // The "2d" set above is replaced only when the record names a dimension. Passing a missing
        // member to the parser would lose that default.
        if (HasMember(t, "viewDimension")) entry.texture.viewDimension = ParseTextureViewDimension(GetMember(t, "viewDimension"));
        entry.texture.multisampled = ReadOptionalBool(t, "multisampled", false);
    }
    if (HasMember(o, "storageTexture")) {
        VXObjectBase* t = ExpectDescriptor(GetMember(o, "storageTexture"));
        entry.storageTexture.access =
            static_cast<WGPUStorageTextureAccess>(ReadOptionalEnum(t, "access", GpuEnumTable::StorageTextureAccess, 0));
        // The format has no default: it is read without a presence check, while access and
        // viewDimension may be left out.
        entry.storageTexture.format = ParseTextureFormat(GetMember(t, "format"));
        if (HasMember(t, "viewDimension"))
            entry.storageTexture.viewDimension = ParseTextureViewDimension(GetMember(t, "viewDimension"));
    }
}

// Reads one vertex buffer layout and its attributes. The attributes go into the scratch because
// the layout stores only a pointer to them, and that pointer is followed again when the pipeline
// is created.
void ReadPipelineVertexBuffer(const twval& value, WGPUVertexBufferLayout& layout, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    layout.arrayStride = ReadU64(o, "arrayStride");
    // A buffer that names no step mode advances once per vertex, not once per instance.
    layout.stepMode = static_cast<WGPUVertexStepMode>(
        ReadOptionalEnum(o, "stepMode", GpuEnumTable::VertexStepMode, WGPUVertexStepMode_Vertex));
    VXArray* attributes = ExpectArray(GetMember(o, "attributes"));
    const uint64_t n = ArrayLength(attributes);
    auto* records = scratch.Array<WGPUVertexAttribute>(n);
    layout.attributeCount = n;
    // The pointer is stored before the records are filled. This works because the loop writes into
    // the same block. Two attributes at offsets 0 and 12 with an arrayStride of 20 give
    // attributeCount 2, with records[0].offset 0 and records[1].offset 12.
    layout.attributes = records;
    for (uint64_t i = 0; i < n; i++) {
        VXObjectBase* a = ExpectDescriptor(ArrayElement(attributes, i));
        records[i].format = static_cast<WGPUVertexFormat>(ParseEnum(GpuEnumTable::VertexFormat, GetMember(a, "format")));
        // Offsets are read as 64-bit values and shader locations as 32-bit ones, to match the
        // fields of the device's struct.
        records[i].offset = ReadU64(a, "offset");
        records[i].shaderLocation = ReadU32(a, "shaderLocation");
    }
}

// Buffers are read before the module, so a script with a bad attribute and a bad module sees the
// attribute's error. Moving these steps changes which error is reported.
WGPUVertexState ReadPipelineVertexState(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUVertexState vertex{};
    // Without buffers the zeroed count and pointer stand, which suits a shader that works out its
    // positions from the vertex index alone.
    if (HasMember(o, "buffers")) {
        VXArray* buffers = ExpectArray(GetMember(o, "buffers"));
        const uint64_t n = ArrayLength(buffers);
        auto* layouts = scratch.Array<WGPUVertexBufferLayout>(n);
        vertex.bufferCount = n;
        vertex.buffers = layouts;
        // Each layout is filled in its slot of the scratch block, so vertex.buffers, set just
        // above, already points at the results.
        for (uint64_t i = 0; i < n; i++) ReadPipelineVertexBuffer(ArrayElement(buffers, i), layouts[i], scratch);
    }
    vertex.module = PipelineStageModule(o, scratch);
    vertex.entryPoint = ReadOptionalText(o, "entryPoint", scratch);
    // The count is written straight into the struct that receives the entries, which keeps the two
    // in step.
    vertex.constants = PipelineStageConstants(o, scratch, &vertex.constantCount);
    return vertex;
}

// Takes the whole pipeline descriptor, not its "primitive" member, because a missing member is
// valid and means the defaults set here: a triangle list, counter-clockwise front faces and no
// culling.
WGPUPrimitiveState ReadPipelinePrimitiveState(VXObjectBase* descriptor) {
    WGPUPrimitiveState primitive{};
    primitive.topology = WGPUPrimitiveTopology_TriangleList;
    primitive.frontFace = WGPUFrontFace_CCW;
    primitive.cullMode = WGPUCullMode_None;
    if (!HasMember(descriptor, "primitive")) return primitive;
    VXObjectBase* o = ExpectDescriptor(GetMember(descriptor, "primitive"));
    // The fallback is the value already in the field, so an empty "primitive" record and a missing
    // one give the same state. Changing a default above changes it for both cases.
    primitive.topology =
        static_cast<WGPUPrimitiveTopology>(ReadOptionalEnum(o, "topology", GpuEnumTable::PrimitiveTopology, primitive.topology));
    // The fallback 0 equals what zeroing left in the field, so here too an empty record and a
    // missing one agree.
    primitive.stripIndexFormat =
        static_cast<WGPUIndexFormat>(ReadOptionalEnum(o, "stripIndexFormat", GpuEnumTable::IndexFormat, 0));
    primitive.frontFace =
        static_cast<WGPUFrontFace>(ReadOptionalEnum(o, "frontFace", GpuEnumTable::FrontFace, primitive.frontFace));
    primitive.cullMode = static_cast<WGPUCullMode>(ReadOptionalEnum(o, "cullMode", GpuEnumTable::CullMode, primitive.cullMode));
    return primitive;
}

// Called only when the pipeline names a depth-stencil state. The result lives in the scratch, and
// the render pipeline descriptor keeps just the pointer.
const WGPUDepthStencilState* ReadPipelineDepthStencil(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    auto* state = scratch.Array<WGPUDepthStencilState>(1);
    // The state of a face the script leaves out: the test passes every time and each outcome keeps
    // the stored value, so that face never changes the stencil.
    const WGPUStencilFaceState keep{WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                                    WGPUStencilOperation_Keep};
    state->format = ParseTextureFormat(GetMember(o, "format"));
    state->depthWriteEnabled = ReadOptionalBool(o, "depthWriteEnabled", false);
    // The compare function is written only when named. There is no fallback value here, unlike for
    // the members around it.
    if (HasMember(o, "depthCompare")) state->depthCompare = ParseCompareFunction(GetMember(o, "depthCompare"));
    // The faces are independent. Naming only stencilFront leaves the back face at `keep` and does
    // not copy the front one.
    state->stencilFront = HasMember(o, "stencilFront") ? ParseStencilFaceState(GetMember(o, "stencilFront")) : keep;
    state->stencilBack = HasMember(o, "stencilBack") ? ParseStencilFaceState(GetMember(o, "stencilBack")) : keep;
    // Missing masks let all bits through. A script's stencilWriteMask of 0x0F would limit writes
    // to the low four bits.
    state->stencilReadMask = ReadOptionalU32(o, "stencilReadMask", 0xFFFFFFFFu);
    state->stencilWriteMask = ReadOptionalU32(o, "stencilWriteMask", 0xFFFFFFFFu);
    state->depthBias = ReadOptionalI32(o, "depthBias", 0);
    state->depthBiasSlopeScale = ReadOptionalFloat(o, "depthBiasSlopeScale", 0.0f);
    state->depthBiasClamp = ReadOptionalFloat(o, "depthBiasClamp", 0.0f);
    return state;
}

// Like the primitive state, this takes the whole descriptor and has an answer for a missing
// member: one sample with the full mask.
WGPUMultisampleState ReadPipelineMultisample(VXObjectBase* descriptor) {
    WGPUMultisampleState multisample{};
    multisample.count = 1;
    // The mask needs an explicit default, since the zero left by the initialiser would mask out
    // every sample and nothing would be drawn.
    multisample.mask = 0xFFFFFFFFu;
    if (!HasMember(descriptor, "multisample")) return multisample;
    VXObjectBase* o = ExpectDescriptor(GetMember(descriptor, "multisample"));
    // These fallbacks repeat the defaults above, so the two sets must be kept equal for an empty
    // record to match a missing one.
    multisample.count = ReadOptionalU32(o, "count", 1);
    multisample.mask = ReadOptionalU32(o, "mask", 0xFFFFFFFFu);
    multisample.alphaToCoverageEnabled = ReadOptionalBool(o, "alphaToCoverageEnabled", false);
    return multisample;
}

// Fills one colour target in place in the fragment state's scratch block.
void ReadPipelineColorTarget(const twval& value, WGPUColorTargetState& target, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    target.format = ParseTextureFormat(GetMember(o, "format"));
    if (HasMember(o, "blend")) {
        VXObjectBase* b = ExpectDescriptor(GetMember(o, "blend"));
        // The target holds blending by pointer, so the block must come from the scratch. A local
        // here would be gone before the pipeline is created.
        auto* blend = scratch.Array<WGPUBlendState>(1);
        // Once blend is named, both components are read without a presence check.
        blend->color = ParseBlendComponent(GetMember(b, "color"));
        blend->alpha = ParseBlendComponent(GetMember(b, "alpha"));
        target.blend = blend;
    }
    // A missing mask writes all four channels. A script's mask of 1 would write red alone.
    target.writeMask = ReadOptionalU32(o, "writeMask", WGPUColorWriteMask_All);
}

// Mirrors the vertex stage: the array member first, then the module, entry point and constants.
// The state, its targets and their blend blocks all sit in the scratch, linked by pointers.
const WGPUFragmentState* ReadPipelineFragment(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    auto* fragment = scratch.Array<WGPUFragmentState>(1);
    VXArray* targets = ExpectArray(GetMember(o, "targets"));
    const uint64_t n = ArrayLength(targets);
    auto* records = scratch.Array<WGPUColorTargetState>(n);
    fragment->targetCount = n;
    fragment->targets = records;
    // A bad target raises out of the loop before the module is looked at, so its error is the one
    // the script sees.
    for (uint64_t i = 0; i < n; i++) ReadPipelineColorTarget(ArrayElement(targets, i), records[i], scratch);
    fragment->module = PipelineStageModule(o, scratch);
    fragment->entryPoint = ReadOptionalText(o, "entryPoint", scratch);
    fragment->constants = PipelineStageConstants(o, scratch, &fragment->constantCount);
    return fragment;
}

}  // namespace

// Reads the entries and then the label. The descriptor points into the scratch, so the caller must
// keep the scratch until the layout is created.
WGPUBindGroupLayoutDescriptor ReadBindGroupLayoutDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUBindGroupLayoutDescriptor descriptor{};
    VXArray* entries = ExpectArray(GetMember(o, "entries"));
    const uint64_t n = ArrayLength(entries);
    auto* records = scratch.Array<WGPUBindGroupLayoutEntry>(n);
    descriptor.entryCount = n;
    descriptor.entries = records;
    // Entries need no scratch, as they hold only numbers, flags and enums and no pointers or
    // handles.
    for (uint64_t i = 0; i < n; i++) ReadPipelineLayoutEntry(ArrayElement(entries, i), records[i]);
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

// Reads an array of layout boxes into an array of bare handles. The order matters, because a
// layout's index here is the group number that shaders use.
WGPUPipelineLayoutDescriptor ReadPipelineLayoutDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUPipelineLayoutDescriptor descriptor{};
    VXArray* layouts = ExpectArray(GetMember(o, "bindGroupLayouts"));
    const uint64_t n = ArrayLength(layouts);
    auto* handles = scratch.Array<WGPUBindGroupLayout>(n);
    descriptor.bindGroupLayoutCount = n;
    descriptor.bindGroupLayouts = handles;
    for (uint64_t i = 0; i < n; i++) {
        handles[i] = CastNative<BindGroupLayoutBox>(ArrayElement(layouts, i))->handle;
        // Each handle is registered as soon as it is read, not after the loop. If element 2 fails
        // its cast, those of elements 0 and 1 are already with the scratch.
        scratch.HoldHandle(handles[i]);
    }
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

// Puts the parts together in the order that errors are meant to appear: vertex, primitive,
// depth-stencil, multisample, fragment, layout, label. Parts returned by value are copied in,
// while the depth-stencil and fragment states are pointers into the scratch.
WGPURenderPipelineDescriptor ReadRenderPipelineDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPURenderPipelineDescriptor descriptor{};
    descriptor.vertex = ReadPipelineVertexState(GetMember(o, "vertex"), scratch);
    descriptor.primitive = ReadPipelinePrimitiveState(o);
    if (HasMember(o, "depthStencil")) descriptor.depthStencil = ReadPipelineDepthStencil(GetMember(o, "depthStencil"), scratch);
    descriptor.multisample = ReadPipelineMultisample(o);
    // Without a fragment stage the pointer stays null from the initialiser, which is how a
    // depth-only pipeline is described.
    if (HasMember(o, "fragment")) descriptor.fragment = ReadPipelineFragment(GetMember(o, "fragment"), scratch);
    bool isAuto = false;
    // The layout is read after the stages, so a bad fragment target is reported before a bad
    // layout.
    descriptor.layout = ParsePipelineLayoutOrAuto(GetMember(o, "layout"), scratch, &isAuto);
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

// The compute stage is read in place instead of through a helper of its own, in the same order as
// the others: module, entry point, constants. Layout and label follow, as in a render pipeline.
WGPUComputePipelineDescriptor ReadComputePipelineDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUComputePipelineDescriptor descriptor{};
    VXObjectBase* stage = ExpectDescriptor(GetMember(o, "compute"));
    descriptor.compute.module = PipelineStageModule(stage, scratch);
    descriptor.compute.entryPoint = ReadOptionalText(stage, "entryPoint", scratch);
    descriptor.compute.constants = PipelineStageConstants(stage, scratch, &descriptor.compute.constantCount);
    bool isAuto = false;
    descriptor.layout = ParsePipelineLayoutOrAuto(GetMember(o, "layout"), scratch, &isAuto);
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

// The scratch is a local that outlasts the create call, since descriptor.entries points into it.
// It is destroyed on return, after the new layout has been wrapped, and also when reading raises
// halfway.
VXObjectBase* CreateGpuBindGroupLayout(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPUBindGroupLayoutDescriptor descriptor = ReadBindGroupLayoutDescriptor(value, scratch);
    return WrapGpuHandle<BindGroupLayoutBox>(wgpuDeviceCreateBindGroupLayout(device, &descriptor));
}

// As for bind-group layouts, the scratch must live through the create call, here for the array of
// layout handles and the references behind it.
VXObjectBase* CreateGpuPipelineLayout(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPUPipelineLayoutDescriptor descriptor = ReadPipelineLayoutDescriptor(value, scratch);
    return WrapGpuHandle<PipelineLayoutBox>(wgpuDeviceCreatePipelineLayout(device, &descriptor));
}

// The descriptor is a tree of pointers into the scratch: buffers, attributes, targets, blends,
// constants and texts. All of it has to stay in place until the device call returns.
VXObjectBase* CreateGpuRenderPipeline(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPURenderPipelineDescriptor descriptor = ReadRenderPipelineDescriptor(value, scratch);
    return WrapGpuHandle<RenderPipelineBox>(wgpuDeviceCreateRenderPipeline(device, &descriptor));
}

// Same shape as the render version. Reading is complete before the device is called, so a bad
// descriptor never reaches it.
VXObjectBase* CreateGpuComputePipeline(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPUComputePipelineDescriptor descriptor = ReadComputePipelineDescriptor(value, scratch);
    return WrapGpuHandle<ComputePipelineBox>(wgpuDeviceCreateComputePipeline(device, &descriptor));
}

}  // namespace tw

// Buffers, textures, samplers, bind groups, query sets, shader modules and the two recorders from
// script descriptors, read in the order of their member tables.
#include "gpuapi/GpuCreate.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuRecords.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// Tries the kinds a resource can be in turn: a sampler, a texture view, and last a dictionary
// naming a buffer. One of `sampler`, `textureView` and `buffer` is written, and the other two stay
// as they were in the caller's record.
void ReadResourceBindGroupEntry(const twval& value, WGPUBindGroupEntry& entry, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    entry.binding = ReadU32(o, "binding");
    // Set before the kind of resource is known, so a buffer binding with no `size` of its own
    // reaches to the buffer's end: for a 256-byte buffer, `{buffer, offset: 64}` binds the last
    // 192 bytes.
    entry.size = WGPU_WHOLE_SIZE;
    const twval resource = GetMember(o, "resource");
    if (SamplerBox* sampler = TryCastNative<SamplerBox>(resource)) {
        entry.sampler = sampler->handle;
        // Later entries and the label are still to be read, and such reads can run script
        // accessors. Holding the handle in `scratch` keeps it valid until the create call,
        // whatever becomes of the script object.
        scratch.HoldHandle(entry.sampler);
        return;
    }
    if (TextureViewBox* view = TryCastNative<TextureViewBox>(resource)) {
        entry.textureView = view->handle;
        scratch.HoldHandle(entry.textureView);
        return;
    }
    // Tested before the dictionary path, so an external texture gets this message and is not
    // searched for a `buffer` member.
    if (IsExternalTexture(resource)) RaiseError("GPUExternalTexture not supported!");
    // A buffer binding: `offset` and `size` count only as the dictionary's own properties.
    VXObjectBase* binding = ExpectDescriptor(resource);
    entry.buffer = CastNative<BufferBox>(GetMember(binding, "buffer"))->handle;
    scratch.HoldHandle(entry.buffer);
    if (binding->HasOwnPropertyByName("offset")) entry.offset = ReadU64(binding, "offset");
    if (binding->HasOwnPropertyByName("size")) entry.size = ReadU64(binding, "size");
}

}  // namespace

// The returned record is a plain value, but its label text belongs to `scratch`, so the caller
// must keep `scratch` until WebGPU has read the record. The same holds for the other readers here.
WGPUBufferDescriptor ReadBufferDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUBufferDescriptor descriptor{};
    descriptor.size = ReadU64(o, "size");
    // The usage bits pass through as they come; whether the combination is legal is left to
    // WebGPU's validation.
    descriptor.usage = ReadU32(o, "usage");
    descriptor.mappedAtCreation = ReadOptionalBool(o, "mappedAtCreation", false);
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

// `size`, `format` and `usage` are read without a default. The rest fall back to one mip level,
// one sample, two dimensions and no extra view formats.
WGPUTextureDescriptor ReadTextureDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUTextureDescriptor descriptor{};
    descriptor.size = ReadExtent(GetMember(o, "size"));
    descriptor.mipLevelCount = ReadOptionalU32(o, "mipLevelCount", 1);
    descriptor.sampleCount = ReadOptionalU32(o, "sampleCount", 1);
    descriptor.dimension = static_cast<WGPUTextureDimension>(
        ReadOptionalEnum(o, "dimension", GpuEnumTable::TextureDimension, WGPUTextureDimension_2D));
    descriptor.format = ParseTextureFormat(GetMember(o, "format"));
    descriptor.usage = ReadU32(o, "usage");
    // When absent, the zeroed pointer and count already mean an empty list. When present, the
    // array goes to `scratch` and its length is written through the last argument, so the two
    // fields agree.
    if (HasMember(o, "viewFormats"))
        descriptor.viewFormats = ReadTextureFormatArray(GetMember(o, "viewFormats"), scratch, &descriptor.viewFormatCount);
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

// Each member is optional here: an empty object gives clamp-to-edge on the three axes, nearest
// filtering, a level range of 0 to 32, anisotropy 1 and no comparison.
WGPUSamplerDescriptor ReadSamplerDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUSamplerDescriptor descriptor{};
    auto address = [&](const char* name) {
        return static_cast<WGPUAddressMode>(ReadOptionalEnum(o, name, GpuEnumTable::AddressMode, WGPUAddressMode_ClampToEdge));
    };
    descriptor.addressModeU = address("addressModeU");
    descriptor.addressModeV = address("addressModeV");
    descriptor.addressModeW = address("addressModeW");
    descriptor.magFilter = static_cast<WGPUFilterMode>(ReadOptionalEnum(o, "magFilter", GpuEnumTable::FilterMode, WGPUFilterMode_Nearest));
    descriptor.minFilter = static_cast<WGPUFilterMode>(ReadOptionalEnum(o, "minFilter", GpuEnumTable::FilterMode, WGPUFilterMode_Nearest));
    descriptor.mipmapFilter = static_cast<WGPUMipmapFilterMode>(
        ReadOptionalEnum(o, "mipmapFilter", GpuEnumTable::MipmapFilterMode, WGPUMipmapFilterMode_Nearest));
    descriptor.lodMinClamp = ReadOptionalFloat(o, "lodMinClamp", 0.0f);
    descriptor.lodMaxClamp = ReadOptionalFloat(o, "lodMaxClamp", 32.0f);
    // There is no default to pass, because the zeroed field means "undefined" to WebGPU and gives
    // an ordinary sampler. Setting it to any function turns the result into a comparison sampler.
    if (HasMember(o, "compare")) descriptor.compare = ParseCompareFunction(GetMember(o, "compare"));
    // Only the low 16 bits reach the field.
    descriptor.maxAnisotropy = static_cast<uint16_t>(ReadOptionalU32(o, "maxAnisotropy", 1));
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

// Reads the layout, then the entries by index, then the label. The handles met on the way are held
// by `scratch`, so it must live until the bind group has been created.
WGPUBindGroupDescriptor ReadBindGroupDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUBindGroupDescriptor descriptor{};
    descriptor.layout = CastNative<BindGroupLayoutBox>(GetMember(o, "layout"))->handle;
    scratch.HoldHandle(descriptor.layout);
    VXArray* entries = ExpectArray(GetMember(o, "entries"));
    // The length is read once and used for the allocation, `entryCount` and the loop, so these
    // three agree even if reading an element changes the script array.
    const uint64_t n = ArrayLength(entries);
    // The descriptor stores only a pointer to the entries, so they must live in `scratch`; a local
    // container would be gone when this function returns.
    auto* records = scratch.Array<WGPUBindGroupEntry>(n);
    descriptor.entryCount = n;
    descriptor.entries = records;
    for (uint64_t i = 0; i < n; i++) ReadResourceBindGroupEntry(ArrayElement(entries, i), records[i], scratch);
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

WGPUQuerySetDescriptor ReadQuerySetDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUQuerySetDescriptor descriptor{};
    // The type has no default, unlike the optional enums above: the member's value goes straight
    // to the parser.
    descriptor.type = static_cast<WGPUQueryType>(ParseEnum(GpuEnumTable::QueryType, GetMember(o, "type")));
    descriptor.count = ReadU32(o, "count");
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

WGPUShaderModuleDescriptor ReadShaderModuleDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUShaderModuleDescriptor descriptor{};
    // The source text is not a field of the module descriptor itself; it travels in a chained
    // record. That record is placed in `scratch` because the returned descriptor only points at
    // it.
    auto* wgsl = scratch.Array<WGPUShaderModuleWGSLDescriptor>(1);
    // WebGPU sees just the generic chain header and uses this tag to tell which structure it
    // belongs to, so it must match the record's real type.
    wgsl->chain.sType = WGPUSType_ShaderModuleWGSLDescriptor;
    wgsl->code = scratch.Text(GetMember(o, "code"));
    descriptor.nextInChain = &wgsl->chain;
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

WGPUCommandEncoderDescriptor ReadCommandEncoderDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPUCommandEncoderDescriptor descriptor{};
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

WGPURenderBundleEncoderDescriptor ReadRenderBundleEncoderDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* o = ExpectDescriptor(value);
    WGPURenderBundleEncoderDescriptor descriptor{};
    descriptor.depthReadOnly = ReadOptionalBool(o, "depthReadOnly", false);
    descriptor.stencilReadOnly = ReadOptionalBool(o, "stencilReadOnly", false);
    descriptor.colorFormats = ReadTextureFormatArray(GetMember(o, "colorFormats"), scratch, &descriptor.colorFormatCount);
    // Left out, the format stays zero, which WebGPU reads as undefined: the bundle is then
    // recorded for passes without a depth-stencil attachment.
    if (HasMember(o, "depthStencilFormat")) descriptor.depthStencilFormat = ParseTextureFormat(GetMember(o, "depthStencilFormat"));
    descriptor.sampleCount = ReadOptionalU32(o, "sampleCount", 1);
    descriptor.label = ReadLabel(o, scratch);
    return descriptor;
}

// `scratch` is declared before the descriptor and destroyed after the create call returns, so the
// pointers in the descriptor stay good for as long as WebGPU reads them. The other create
// functions keep this order too. Reading ends before the device is asked for anything, so an error
// raised by a member comes before any GPU object exists.
VXObjectBase* CreateGpuBuffer(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPUBufferDescriptor descriptor = ReadBufferDescriptor(value, scratch);
    // A buffer made mapped gives a writable range at once, without mapAsync.
    return WrapBuffer(wgpuDeviceCreateBuffer(device, &descriptor), descriptor.mappedAtCreation ? 2 : 0);
}

VXObjectBase* CreateGpuTexture(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPUTextureDescriptor descriptor = ReadTextureDescriptor(value, scratch);
    return WrapGpuHandle<TextureBox>(wgpuDeviceCreateTexture(device, &descriptor));
}

VXObjectBase* CreateGpuSampler(WGPUDevice device, const twval* value) {
    // A null `value` stands for no descriptor at all and leaves the defaults to WebGPU, while an
    // empty script object takes them from ReadSamplerDescriptor.
    if (!value) return WrapGpuHandle<SamplerBox>(wgpuDeviceCreateSampler(device, nullptr));
    DescriptorScratch scratch;
    const WGPUSamplerDescriptor descriptor = ReadSamplerDescriptor(*value, scratch);
    return WrapGpuHandle<SamplerBox>(wgpuDeviceCreateSampler(device, &descriptor));
}

VXObjectBase* CreateGpuCommandEncoder(WGPUDevice device, const twval* value) {
    // As with samplers, no descriptor means a null pointer for WebGPU; the label is the one thing
    // a descriptor would add here.
    if (!value) return WrapGpuHandle<CommandEncoderBox>(wgpuDeviceCreateCommandEncoder(device, nullptr));
    DescriptorScratch scratch;
    const WGPUCommandEncoderDescriptor descriptor = ReadCommandEncoderDescriptor(*value, scratch);
    return WrapGpuHandle<CommandEncoderBox>(wgpuDeviceCreateCommandEncoder(device, &descriptor));
}

VXObjectBase* CreateGpuBindGroup(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPUBindGroupDescriptor descriptor = ReadBindGroupDescriptor(value, scratch);
    return WrapGpuHandle<BindGroupBox>(wgpuDeviceCreateBindGroup(device, &descriptor));
}

VXObjectBase* CreateGpuQuerySet(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPUQuerySetDescriptor descriptor = ReadQuerySetDescriptor(value, scratch);
    return WrapGpuHandle<QuerySetBox>(wgpuDeviceCreateQuerySet(device, &descriptor));
}

VXObjectBase* CreateGpuShaderModule(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    // Both the chained WGSL record and the source text it points to live in `scratch`, so it has
    // to outlast the create call below.
    const WGPUShaderModuleDescriptor descriptor = ReadShaderModuleDescriptor(value, scratch);
    return WrapGpuHandle<ShaderModuleBox>(wgpuDeviceCreateShaderModule(device, &descriptor));
}

VXObjectBase* CreateGpuRenderBundleEncoder(WGPUDevice device, const twval& value) {
    DescriptorScratch scratch;
    const WGPURenderBundleEncoderDescriptor descriptor = ReadRenderBundleEncoderDescriptor(value, scratch);
    return WrapGpuHandle<RenderBundleEncoderBox>(wgpuDeviceCreateRenderBundleEncoder(device, &descriptor));
}

}  // namespace tw

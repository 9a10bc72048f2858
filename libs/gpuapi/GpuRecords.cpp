// The script records that copies, uploads and passes read, and the write-only `label` setter.
#include "gpuapi/GpuRecords.h"

#include <string_view>

#include "gpuapi/GpuDescriptors.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The query index that writes nothing.
constexpr uint32_t kRecQueryIndexUndefined = 0xFFFFFFFFu;

// The references a record takes live in the call's scratch, so an error that leaves the call
// mid-record still gives them back.
void RecHoldTexture(WGPUTexture texture, DescriptorScratch& scratch) {
    // The reference is taken before its release is registered, so the pair balances whenever the
    // scratch runs it.
    wgpuTextureAddRef(texture);
    scratch.Hold(texture, [](void* h) { wgpuTextureRelease(static_cast<WGPUTexture>(h)); });
}
// The same pairing for buffers. The release needs a lambda because the scratch stores untyped
// handles, and each type has its own release function.
void RecHoldBuffer(WGPUBuffer buffer, DescriptorScratch& scratch) {
    wgpuBufferAddRef(buffer);
    scratch.Hold(buffer, [](void* h) { wgpuBufferRelease(static_cast<WGPUBuffer>(h)); });
}
// Checks, holds and returns in one step. The cast comes first, so a value that is no query set
// raises before any reference is taken.
WGPUQuerySet RecReadQuerySet(const twval& value, DescriptorScratch& scratch) {
    QuerySetBox* box = TryCastNative<QuerySetBox>(value);
    if (!box) RaiseGpuCastError(QuerySetBox::kCastMessage);
    wgpuQuerySetAddRef(box->handle);
    scratch.Hold(box->handle, [](void* h) { wgpuQuerySetRelease(static_cast<WGPUQuerySet>(h)); });
    return box->handle;
}

// The fallback covers absence alone. A member that is present goes through ArgToUInt32 whatever it
// holds.
uint32_t RecOptionalUInt32(VXObjectBase* object, const char* name, uint32_t fallback) {
    return HasMember(object, name) ? ArgToUInt32(GetMember(object, name)) : fallback;
}

// Element `index` of a script array: undefined past its end, so a required element that is
// missing fails its conversion.
twval RecElement(VXArray* array, uint64_t index) { return index < array->Length() ? array->Get(index) : kUndefined; }

// Declared but never defined in general form. Using it with a handle type that has no
// specialisation below fails at link time instead of doing nothing at run time.
template <class T>
void RecSetLabel(T handle, const char* label);
// Each use ties a handle type to its own device call: Buffer gives RecSetLabel<WGPUBuffer>, which
// calls wgpuBufferSetLabel.
#define TW_REC_LABEL(Type)                                          \
    template <>                                                     \
    void RecSetLabel<WGPU##Type>(WGPU##Type handle, const char* l) { \
        wgpu##Type##SetLabel(handle, l);                            \
    }
// These types match the DefineGpuLabel instantiations at the end of the file. A new labelled type
// needs a line in both lists.
TW_REC_LABEL(BindGroup)
TW_REC_LABEL(BindGroupLayout)
TW_REC_LABEL(Buffer)
TW_REC_LABEL(CommandBuffer)
TW_REC_LABEL(CommandEncoder)
TW_REC_LABEL(ComputePipeline)
TW_REC_LABEL(PipelineLayout)
TW_REC_LABEL(QuerySet)
TW_REC_LABEL(Queue)
TW_REC_LABEL(RenderBundle)
TW_REC_LABEL(RenderBundleEncoder)
TW_REC_LABEL(RenderPassEncoder)
TW_REC_LABEL(RenderPipeline)
TW_REC_LABEL(Sampler)
TW_REC_LABEL(ShaderModule)
TW_REC_LABEL(Texture)
TW_REC_LABEL(TextureView)
#undef TW_REC_LABEL

template <class Box>
void RecLabelSetter(SelfArg self, const char* label) {
    // One setter body serves each box type. The cast ties it to that type, and the type of
    // box->handle then picks the right RecSetLabel.
    Box* box = CastNative<Box>(BoxObject(self.object));
    RecSetLabel(box->handle, label);
}

}  // namespace

// Reads the texture side of a copy. Only the texture is required: mip level and origin default to
// 0 and the aspect to all. The texture is held in the scratch, which must live until the copy has
// been issued.
WGPUImageCopyTexture ReadCopyTexture(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* record = ExpectDescriptor(value);
    WGPUImageCopyTexture copy{};
    TextureBox* texture = TryCastNative<TextureBox>(GetMember(record, "texture"));
    if (!texture) RaiseGpuCastError(TextureBox::kCastMessage);
    RecHoldTexture(texture->handle, scratch);
    copy.texture = texture->handle;
    copy.mipLevel = RecOptionalUInt32(record, "mipLevel", 0);
    if (HasMember(record, "origin")) {
        const twval origin = GetMember(record, "origin");
        if (VXArray* array = ScriptArrayOf(origin)) {
            const uint64_t length = array->Length();
            // Each index is tested against the length, so a short array leaves the rest at 0: [4,
            // 8] gives x 4, y 8, z 0. Elements past the third are ignored.
            if (length >= 1) copy.origin.x = ArgToUInt32(array->Get(0));
            if (length >= 2) copy.origin.y = ArgToUInt32(array->Get(1));
            if (length >= 3) copy.origin.z = ArgToUInt32(array->Get(2));
        } else {
            VXObjectBase* point = ExpectDescriptor(origin);
            copy.origin.x = RecOptionalUInt32(point, "x", 0);
            copy.origin.y = RecOptionalUInt32(point, "y", 0);
            copy.origin.z = RecOptionalUInt32(point, "z", 0);
        }
    }
    copy.aspect = WGPUTextureAspect_All;
    if (HasMember(record, "aspect")) {
        const std::string_view aspect = ArgToString(GetMember(record, "aspect"))->View();
        // Aspect names are matched exactly, and an unknown one raises instead of falling back to
        // the default.
        if (aspect == "all")
            copy.aspect = WGPUTextureAspect_All;
        else if (aspect == "stencil-only")
            copy.aspect = WGPUTextureAspect_StencilOnly;
        else if (aspect == "depth-only")
            copy.aspect = WGPUTextureAspect_DepthOnly;
        else
            RaiseError("Invalid texture aspect!");
    }
    return copy;
}

// The buffer side of a copy. Offset and strides sit directly in the script's record beside the
// buffer, but go into the nested layout of the device's struct.
WGPUImageCopyBuffer ReadCopyBuffer(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* record = ExpectDescriptor(value);
    WGPUImageCopyBuffer copy{};
    BufferBox* buffer = TryCastNative<BufferBox>(GetMember(record, "buffer"));
    if (!buffer) RaiseGpuCastError(BufferBox::kCastMessage);
    RecHoldBuffer(buffer->handle, scratch);
    copy.buffer = buffer->handle;
    if (HasMember(record, "offset")) copy.layout.offset = static_cast<uint64_t>(ArgToInt64(GetMember(record, "offset")));
    // Missing strides become the "undefined" marker instead of 0, as in writeTexture.
    copy.layout.bytesPerRow = RecOptionalUInt32(record, "bytesPerRow", WGPU_COPY_STRIDE_UNDEFINED);
    copy.layout.rowsPerImage = RecOptionalUInt32(record, "rowsPerImage", WGPU_COPY_STRIDE_UNDEFINED);
    return copy;
}

// Accepts an array or a record. Only the width is required, and the other two default to 1 because
// a copy is at least one row and one layer: [256] gives 256 x 1 x 1, and a record with width 64
// and height 32 gives 64 x 32 x 1.
WGPUExtent3D ReadExtent(const twval& value) {
    WGPUExtent3D extent{0, 1, 1};
    if (VXArray* array = ScriptArrayOf(value)) {
        const uint64_t length = array->Length();
        // RecElement is used for the width so that an empty array hands undefined to the
        // conversion. The other two are read only when the array is long enough.
        extent.width = ArgToUInt32(RecElement(array, 0));
        if (length >= 2) extent.height = ArgToUInt32(array->Get(1));
        if (length >= 3) extent.depthOrArrayLayers = ArgToUInt32(array->Get(2));
        return extent;
    }
    VXObjectBase* record = ExpectDescriptor(value);
    extent.width = ArgToUInt32(GetMember(record, "width"));
    extent.height = RecOptionalUInt32(record, "height", 1);
    extent.depthOrArrayLayers = RecOptionalUInt32(record, "depthOrArrayLayers", 1);
    return extent;
}

// Accepts four array elements or the members r, g, b and a. No channel has a default, alpha
// included: for [0, 0, 0] the fourth read hands undefined to the conversion.
WGPUColor ReadColor(const twval& value) {
    WGPUColor color{};
    if (VXArray* array = ScriptArrayOf(value)) {
        color.r = ArgToReal(RecElement(array, 0));
        color.g = ArgToReal(RecElement(array, 1));
        color.b = ArgToReal(RecElement(array, 2));
        color.a = ArgToReal(RecElement(array, 3));
        return color;
    }
    VXObjectBase* record = ExpectDescriptor(value);
    color.r = ArgToReal(GetMember(record, "r"));
    color.g = ArgToReal(GetMember(record, "g"));
    color.b = ArgToReal(GetMember(record, "b"));
    color.a = ArgToReal(GetMember(record, "a"));
    return color;
}

namespace {

// Both passes' timestamp records have the same three members.
template <class Writes>
const Writes* RecReadTimestampWrites(VXObjectBase* descriptor, DescriptorScratch& scratch) {
    // Absence is valid and gives null, which the pass descriptor takes to mean no timestamps.
    if (!HasMember(descriptor, "timestampWrites")) return nullptr;
    VXObjectBase* record = ExpectDescriptor(GetMember(descriptor, "timestampWrites"));
    Writes* writes = scratch.Array<Writes>(1);
    writes->querySet = RecReadQuerySet(GetMember(record, "querySet"), scratch);
    // Query 0 is a valid target, so a missing index needs the marker. A record with only
    // endOfPassWriteIndex 1 gets 0xFFFFFFFF for the beginning and 1 for the end, and just the end
    // is written.
    writes->beginningOfPassWriteIndex = RecOptionalUInt32(record, "beginningOfPassWriteIndex", kRecQueryIndexUndefined);
    writes->endOfPassWriteIndex = RecOptionalUInt32(record, "endOfPassWriteIndex", kRecQueryIndexUndefined);
    return writes;
}

}  // namespace

// Gives the file-local template a plain name that the pass readers can call. The result lives in
// the scratch.
const WGPURenderPassTimestampWrites* ReadRenderPassTimestampWrites(VXObjectBase* descriptor,
                                                                   DescriptorScratch& scratch) {
    return RecReadTimestampWrites<WGPURenderPassTimestampWrites>(descriptor, scratch);
}

// The compute counterpart, which differs only in the struct it fills.
const WGPUComputePassTimestampWrites* ReadComputePassTimestampWrites(VXObjectBase* descriptor,
                                                                     DescriptorScratch& scratch) {
    return RecReadTimestampWrites<WGPUComputePassTimestampWrites>(descriptor, scratch);
}

// The template body lives in this .cpp file, so other files can use it only for the box types
// instantiated below.
template <class Box>
void DefineGpuLabel(VXObjectBase* prototype) {
    // The null is the getter's place, which makes the property write-only. The setter is a
    // separate builtin for each box type.
    DefineAccessorProperty(prototype, InternAtom("label"), nullptr, Builtin<RecLabelSetter<Box>, "SET_label", "v">,
                           "label", 0);
}
// A box type missing from this list compiles where it is used but fails to link.
template void DefineGpuLabel<BindGroupBox>(VXObjectBase*);
template void DefineGpuLabel<BindGroupLayoutBox>(VXObjectBase*);
template void DefineGpuLabel<BufferBox>(VXObjectBase*);
template void DefineGpuLabel<CommandBufferBox>(VXObjectBase*);
template void DefineGpuLabel<CommandEncoderBox>(VXObjectBase*);
template void DefineGpuLabel<ComputePipelineBox>(VXObjectBase*);
template void DefineGpuLabel<PipelineLayoutBox>(VXObjectBase*);
template void DefineGpuLabel<QuerySetBox>(VXObjectBase*);
template void DefineGpuLabel<QueueBox>(VXObjectBase*);
template void DefineGpuLabel<RenderBundleBox>(VXObjectBase*);
template void DefineGpuLabel<RenderBundleEncoderBox>(VXObjectBase*);
template void DefineGpuLabel<RenderPassEncoderBox>(VXObjectBase*);
template void DefineGpuLabel<RenderPipelineBox>(VXObjectBase*);
template void DefineGpuLabel<SamplerBox>(VXObjectBase*);
template void DefineGpuLabel<ShaderModuleBox>(VXObjectBase*);
template void DefineGpuLabel<TextureBox>(VXObjectBase*);
template void DefineGpuLabel<TextureViewBox>(VXObjectBase*);

}  // namespace tw

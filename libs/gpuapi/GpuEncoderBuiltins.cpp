// The command encoder's members (copies, clears, query resolution, debug groups, the two kinds
// of pass, finish) and the command buffer's label.
#include "gpuapi/GpuDescriptors.h"
#include "gpuapi/GpuMembers.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuPassRecords.h"
#include "gpuapi/GpuRecords.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The handle is only borrowed: no reference is taken, so the encoder's box must stay alive for the
// whole native call. Members that read further arguments call this first, so `self` is cast before
// any of them is looked at.
WGPUCommandEncoder EncoderOf(const SelfArg& self) {
    return CastNative<CommandEncoderBox>(BoxObject(self.object))->handle;
}
// Turns a script value into a buffer handle for the clear, copy and resolve members. `box` is
// dereferenced straight after the check, so this counts on RaiseGpuCastError not returning. The
// handle is borrowed from the box.
WGPUBuffer EncoderBufferArg(const twval& value) {
    BufferBox* box = TryCastNative<BufferBox>(value);
    if (!box) RaiseGpuCastError(BufferBox::kCastMessage);
    return box->handle;
}

VXObjectBase* Impl_encoder_beginComputePass(SelfArg self, Optional<twval> descriptor) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    // A missing descriptor goes to WebGPU as null, which means a pass with no label and no
    // timestamp writes.
    if (!descriptor.present)
        return WrapGpuHandle<ComputePassEncoderBox>(wgpuCommandEncoderBeginComputePass(encoder, nullptr));
    // `scratch` is declared before the descriptor that is read with its help and lives to the end
    // of the scope, so anything the descriptor points to in it is still there during the begin
    // call.
    DescriptorScratch scratch;
    const WGPUComputePassDescriptor pass = ReadComputePassDescriptor(descriptor.value, scratch);
    return WrapGpuHandle<ComputePassEncoderBox>(wgpuCommandEncoderBeginComputePass(encoder, &pass));
}

// Unlike a compute pass, a render pass has no default form, so the descriptor is a plain required
// argument and there is no null path.
VXObjectBase* Impl_encoder_beginRenderPass(SelfArg self, twval descriptor) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    DescriptorScratch scratch;
    const WGPURenderPassDescriptor pass = ReadRenderPassDescriptor(descriptor, scratch);
    return WrapGpuHandle<RenderPassEncoderBox>(wgpuCommandEncoderBeginRenderPass(encoder, &pass));
}

// Without an offset the whole buffer; a size counts only after an offset.
void Impl_encoder_clearBuffer(SelfArg self, twval buffer, Optional<int64_t> offset, Optional<int64_t> size) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    WGPUBuffer target = EncoderBufferArg(buffer);
    // clearBuffer(b) gives start 0 and WGPU_WHOLE_SIZE; clearBuffer(b, 256) clears from byte 256
    // to the buffer's end; clearBuffer(b, 256, 64) clears bytes 256 to 319.
    const uint64_t start = offset.present ? static_cast<uint64_t>(offset.value) : 0;
    const uint64_t bytes = size.present ? static_cast<uint64_t>(size.value) : WGPU_WHOLE_SIZE;
    wgpuCommandEncoderClearBuffer(encoder, target, start, bytes);
}

void Impl_encoder_copyBufferToBuffer(SelfArg self, twval source, int64_t sourceOffset, twval destination,
                                     int64_t destinationOffset, int64_t size) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    WGPUBuffer from = EncoderBufferArg(source);
    WGPUBuffer to = EncoderBufferArg(destination);
    // Range and alignment are left to WebGPU's validation, which wants both offsets and the size
    // in multiples of 4. The casts keep the bit pattern, so an offset of -4 arrives as 2^64 - 4,
    // past the end of any buffer.
    wgpuCommandEncoderCopyBufferToBuffer(encoder, from, static_cast<uint64_t>(sourceOffset), to,
                                         static_cast<uint64_t>(destinationOffset), static_cast<uint64_t>(size));
}

void Impl_encoder_copyBufferToTexture(SelfArg self, twval source, twval destination, twval copySize) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    // One scratch serves both the source and the destination record, so it has to outlive the copy
    // call and not just the reader that used it.
    DescriptorScratch scratch;
    const WGPUImageCopyBuffer from = ReadCopyBuffer(source, scratch);
    const WGPUImageCopyTexture to = ReadCopyTexture(destination, scratch);
    const WGPUExtent3D extent = ReadExtent(copySize);
    wgpuCommandEncoderCopyBufferToTexture(encoder, &from, &to, &extent);
}

void Impl_encoder_copyTextureToBuffer(SelfArg self, twval source, twval destination, twval copySize) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    DescriptorScratch scratch;
    // The readers swap places compared with copyBufferToTexture: the texture record is now the
    // source. Arguments are read in script order, so a bad source is met before a bad destination.
    const WGPUImageCopyTexture from = ReadCopyTexture(source, scratch);
    const WGPUImageCopyBuffer to = ReadCopyBuffer(destination, scratch);
    const WGPUExtent3D extent = ReadExtent(copySize);
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &from, &to, &extent);
}

void Impl_encoder_copyTextureToTexture(SelfArg self, twval source, twval destination, twval copySize) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    DescriptorScratch scratch;
    // Both ends are texture records, so the same reader runs twice and both results share the
    // scratch.
    const WGPUImageCopyTexture from = ReadCopyTexture(source, scratch);
    const WGPUImageCopyTexture to = ReadCopyTexture(destination, scratch);
    const WGPUExtent3D extent = ReadExtent(copySize);
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &extent);
}

// Ends recording and wraps the result as a command buffer. By WebGPU's rules the encoder takes no
// more commands afterwards, though its script object still holds the handle.
VXObjectBase* Impl_encoder_finish(SelfArg self, Optional<twval> descriptor) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    if (!descriptor.present) return WrapGpuHandle<CommandBufferBox>(wgpuCommandEncoderFinish(encoder, nullptr));
    DescriptorScratch scratch;
    VXObjectBase* record = ExpectDescriptor(descriptor.value);
    // Zero initialisation leaves the chain pointer and the label null, so a descriptor without a
    // "label" member still makes a valid record.
    WGPUCommandBufferDescriptor finish{};
    // The label is a bare pointer to text obtained through `scratch`, which therefore has to live
    // until wgpuCommandEncoderFinish returns.
    if (HasMember(record, "label")) finish.label = scratch.Text(GetMember(record, "label"));
    return WrapGpuHandle<CommandBufferBox>(wgpuCommandEncoderFinish(encoder, &finish));
}

void Impl_encoder_insertDebugMarker(SelfArg self, const char* markerLabel) {
    wgpuCommandEncoderInsertDebugMarker(EncoderOf(self), markerLabel);
}
// WebGPU expects each pop to match an earlier push and all groups to be closed by finish; no depth
// is counted here, so an imbalance surfaces as a validation error.
void Impl_encoder_popDebugGroup(SelfArg self) { wgpuCommandEncoderPopDebugGroup(EncoderOf(self)); }
void Impl_encoder_pushDebugGroup(SelfArg self, const char* groupLabel) {
    wgpuCommandEncoderPushDebugGroup(EncoderOf(self), groupLabel);
}

void Impl_encoder_resolveQuerySet(SelfArg self, twval querySet, int32_t firstQuery, int32_t queryCount,
                                  twval destination, int64_t destinationOffset) {
    WGPUCommandEncoder encoder = EncoderOf(self);
    // The query set is checked before the destination buffer, so when both are of the wrong type
    // the error raised is the query set's.
    QuerySetBox* queries = TryCastNative<QuerySetBox>(querySet);
    if (!queries) RaiseGpuCastError(QuerySetBox::kCastMessage);
    WGPUBuffer target = EncoderBufferArg(destination);
    // Each query resolves to one 64-bit value: firstQuery 2, queryCount 3 and destinationOffset
    // 256 write queries 2 to 4 into bytes 256 to 279. WebGPU requires the offset to be a multiple
    // of 256.
    wgpuCommandEncoderResolveQuerySet(encoder, queries->handle, static_cast<uint32_t>(firstQuery),
                                      static_cast<uint32_t>(queryCount), target,
                                      static_cast<uint64_t>(destinationOffset));
}

}  // namespace

// Each builtin lists its script name, then its parameter names in the order of the Impl function's
// arguments after `self`. The last number in the braces equals the count of parameters that are
// not Optional: 1 for clearBuffer, whose offset and size may be left out, and 5 for
// copyBufferToBuffer. Keep both in step when a signature changes.
void DefineGpuCommandEncoderMembers(VXObjectBase* prototype) {
    DefineGpuLabel<CommandEncoderBox>(prototype);
    DefineBuiltin<Impl_encoder_beginComputePass, "beginComputePass", "descriptor">({prototype, 0, 0});
    DefineBuiltin<Impl_encoder_beginRenderPass, "beginRenderPass", "descriptor">({prototype, 0, 1});
    DefineBuiltin<Impl_encoder_clearBuffer, "clearBuffer", "buffer", "offset", "size">({prototype, 0, 1});
    DefineBuiltin<Impl_encoder_copyBufferToBuffer, "copyBufferToBuffer", "source", "sourceOffset", "destination",
                  "destinationOffset", "size">({prototype, 0, 5});
    DefineBuiltin<Impl_encoder_copyBufferToTexture, "copyBufferToTexture", "source", "destination", "copySize">(
        {prototype, 0, 3});
    DefineBuiltin<Impl_encoder_copyTextureToBuffer, "copyTextureToBuffer", "source", "destination", "copySize">(
        {prototype, 0, 3});
    DefineBuiltin<Impl_encoder_copyTextureToTexture, "copyTextureToTexture", "source", "destination", "copySize">(
        {prototype, 0, 3});
    DefineBuiltin<Impl_encoder_finish, "finish", "descriptor">({prototype, 0, 0});
    DefineBuiltin<Impl_encoder_insertDebugMarker, "insertDebugMarker", "markerLabel">({prototype, 0, 1});
    DefineBuiltin<Impl_encoder_popDebugGroup, "popDebugGroup">({prototype, 0, 0});
    DefineBuiltin<Impl_encoder_pushDebugGroup, "pushDebugGroup", "groupLabel">({prototype, 0, 1});
    DefineBuiltin<Impl_encoder_resolveQuerySet, "resolveQuerySet", "querySet", "firstQuery", "queryCount",
                  "destination", "destinationOffset">({prototype, 0, 5});
}

void DefineGpuCommandBufferMembers(VXObjectBase* prototype) { DefineGpuLabel<CommandBufferBox>(prototype); }

}  // namespace tw

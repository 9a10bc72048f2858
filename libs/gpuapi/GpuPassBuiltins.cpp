// The render pass and render bundle encoders (which share their draw and state members), the
// render bundle's label and the compute pass encoder.
#include <string_view>
#include <vector>

#include "gpuapi/GpuDescriptors.h"
#include "gpuapi/GpuMembers.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuRecords.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/EsErrors.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The platform functions of one encoder kind: the render pass and the bundle encoder record the
// same draw and state commands through functions of their own.
struct RenderPassKind {
    using Box = RenderPassEncoderBox;
    using Handle = WGPURenderPassEncoder;
    // These constants are function pointers fixed at compile time, so a template that calls
    // Kind::Draw calls the platform function directly. The templates below find them by name
    // alone: a member renamed here must be renamed in RenderBundleKind and in the templates too.
    static constexpr auto Draw = wgpuRenderPassEncoderDraw;
    static constexpr auto DrawIndexed = wgpuRenderPassEncoderDrawIndexed;
    static constexpr auto DrawIndirect = wgpuRenderPassEncoderDrawIndirect;
    static constexpr auto DrawIndexedIndirect = wgpuRenderPassEncoderDrawIndexedIndirect;
    static constexpr auto InsertDebugMarker = wgpuRenderPassEncoderInsertDebugMarker;
    static constexpr auto PopDebugGroup = wgpuRenderPassEncoderPopDebugGroup;
    static constexpr auto PushDebugGroup = wgpuRenderPassEncoderPushDebugGroup;
    static constexpr auto SetBindGroup = wgpuRenderPassEncoderSetBindGroup;
    static constexpr auto SetIndexBuffer = wgpuRenderPassEncoderSetIndexBuffer;
    static constexpr auto SetPipeline = wgpuRenderPassEncoderSetPipeline;
    static constexpr auto SetVertexBuffer = wgpuRenderPassEncoderSetVertexBuffer;
    // The pass encoder's message has no exclamation mark.
    static constexpr const char* kNotAPipeline = "Not a GPURenderPipeline";
};
// Every name matches one in RenderPassKind, which is what lets one set of templates serve both
// encoders. Besides the box, handle and functions, the text of kNotAPipeline differs too, and
// scripts can see that text in the TypeError.
struct RenderBundleKind {
    using Box = RenderBundleEncoderBox;
    using Handle = WGPURenderBundleEncoder;
    static constexpr auto Draw = wgpuRenderBundleEncoderDraw;
    static constexpr auto DrawIndexed = wgpuRenderBundleEncoderDrawIndexed;
    static constexpr auto DrawIndirect = wgpuRenderBundleEncoderDrawIndirect;
    static constexpr auto DrawIndexedIndirect = wgpuRenderBundleEncoderDrawIndexedIndirect;
    static constexpr auto InsertDebugMarker = wgpuRenderBundleEncoderInsertDebugMarker;
    static constexpr auto PopDebugGroup = wgpuRenderBundleEncoderPopDebugGroup;
    static constexpr auto PushDebugGroup = wgpuRenderBundleEncoderPushDebugGroup;
    static constexpr auto SetBindGroup = wgpuRenderBundleEncoderSetBindGroup;
    static constexpr auto SetIndexBuffer = wgpuRenderBundleEncoderSetIndexBuffer;
    static constexpr auto SetPipeline = wgpuRenderBundleEncoderSetPipeline;
    static constexpr auto SetVertexBuffer = wgpuRenderBundleEncoderSetVertexBuffer;
    static constexpr const char* kNotAPipeline = "Not a GPURenderPipeline!";
};
// Has just the four functions that the debug and bind group templates use. Instantiating a draw or
// render state template with this kind would not compile, as the names it needs are absent.
struct ComputePassKind {
    using Box = ComputePassEncoderBox;
    using Handle = WGPUComputePassEncoder;
    static constexpr auto InsertDebugMarker = wgpuComputePassEncoderInsertDebugMarker;
    static constexpr auto PopDebugGroup = wgpuComputePassEncoderPopDebugGroup;
    static constexpr auto PushDebugGroup = wgpuComputePassEncoderPushDebugGroup;
    static constexpr auto SetBindGroup = wgpuComputePassEncoderSetBindGroup;
};

// Turns the receiver of a script call into its encoder handle. A method called on some other
// object raises the TypeError of Kind::Box here, before anything is recorded. The handle is
// borrowed from the box, which keeps the reference, so callers must not release it.
template <class Kind>
typename Kind::Handle PassOf(const SelfArg& self) {
    return CastNative<typename Kind::Box>(BoxObject(self.object))->handle;
}

// The buffer argument of the draw, dispatch and render state members. RaiseGpuCastError does not
// return, so box is not null at the read below it. The handle stays owned by the script's buffer
// object and gets no extra reference here.
WGPUBuffer PassBufferArg(const twval& value) {
    BufferBox* box = TryCastNative<BufferBox>(value);
    if (!box) RaiseGpuCastError(BufferBox::kCastMessage);
    return box->handle;
}

// The handles of a script array's GPU objects, in index order, each checked before any is used.
// The list borrows them: the array's objects keep them alive for the call.
template <class Box>
std::vector<typename Box::HandleType> PassHandleList(const twval& value, const char* builtin, const char* argument) {
    // Anything that is not a script array is refused with the builtin's and the argument's name in
    // the error.
    VXArray* array = ScriptArrayOf(value);
    if (!array) ArgumentInvalidError(builtin, argument, NewErrorValue(kTypeError, "type error"));
    std::vector<typename Box::HandleType> handles;
    for (uint64_t i = 0; i < array->Length(); i++) {
        // The first element of another kind raises, and the list built so far is dropped, so the
        // caller gets either handles for all elements or none. An empty array gives an empty list
        // and no error.
        Box* box = TryCastNative<Box>(array->Get(i));
        if (!box) RaiseGpuCastError(Box::kCastMessage);
        handles.push_back(box->handle);
    }
    return handles;
}

// Only an index clears the group slot; otherwise a bind group and, when given, its offsets.
template <class Kind>
void Impl_pass_setBindGroup(SelfArg self, int32_t index, Optional<twval> bindGroup, Optional<twval> dynamicOffsets) {
    // The receiver is cast before any argument is looked at, so a call on a wrong object reports
    // that first, whatever its arguments are.
    auto pass = PassOf<Kind>(self);
    // The conversion wraps and is not checked here: an index of -1 becomes 4294967295, and judging
    // the slot is left to WebGPU.
    const uint32_t slot = static_cast<uint32_t>(index);
    if (!bindGroup.present) {
        Kind::SetBindGroup(pass, slot, nullptr, 0, nullptr);
        return;
    }
    // An argument that is present but is no bind group raises; it does not clear the slot as a
    // missing one does.
    BindGroupBox* group = TryCastNative<BindGroupBox>(bindGroup.value);
    if (!group) RaiseGpuCastError(BindGroupBox::kCastMessage);
    // Stays empty when no offsets are given, so the call at the end passes a count of 0 and the
    // data pointer is not read.
    std::vector<uint32_t> offsets;
    if (dynamicOffsets.present) {
        VXArray* array = ScriptArrayOf(dynamicOffsets.value);
        if (!array) ArgumentInvalidError("setBindGroup", "dynamicOffsets", NewErrorValue(kTypeError, "type error"));
        // All offsets are converted before the command is recorded, so an element whose conversion
        // raises leaves the encoder as it was.
        for (uint64_t i = 0; i < array->Length(); i++) offsets.push_back(ArgToUInt32(array->Get(i)));
    }
    Kind::SetBindGroup(pass, slot, group->handle, offsets.size(), offsets.data());
}

template <class Kind>
void Impl_pass_insertDebugMarker(SelfArg self, const char* markerLabel) {
    Kind::InsertDebugMarker(PassOf<Kind>(self), markerLabel);
}
template <class Kind>
void Impl_pass_popDebugGroup(SelfArg self) {
    Kind::PopDebugGroup(PassOf<Kind>(self));
}
// Nothing here counts the open groups. WebGPU itself checks that pushes and pops balance by the
// time the encoder is ended or finished.
template <class Kind>
void Impl_pass_pushDebugGroup(SelfArg self, const char* groupLabel) {
    Kind::PushDebugGroup(PassOf<Kind>(self), groupLabel);
}

// ---- draws and render state, shared by the pass and the bundle encoder ----

template <class Kind>
void Impl_render_draw(SelfArg self, int32_t vertexCount, Optional<int32_t> instanceCount,
                      Optional<int32_t> firstVertex, Optional<int32_t> firstInstance) {
    // With only a vertex count this draws one instance from the start: draw(3) records 3 vertices,
    // 1 instance, first vertex 0 and first instance 0.
    Kind::Draw(PassOf<Kind>(self), static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(instanceCount.Or(1)),
               static_cast<uint32_t>(firstVertex.Or(0)), static_cast<uint32_t>(firstInstance.Or(0)));
}

template <class Kind>
void Impl_render_drawIndexed(SelfArg self, int32_t indexCount, Optional<int32_t> instanceCount,
                             Optional<int32_t> firstIndex, Optional<int32_t> baseVertex,
                             Optional<int32_t> firstInstance) {
    // baseVertex alone keeps its sign, because WebGPU adds it to each index read and it may be
    // negative: with a base of -4, index 10 fetches vertex 6. The other numbers are unsigned and
    // wrap when negative.
    Kind::DrawIndexed(PassOf<Kind>(self), static_cast<uint32_t>(indexCount),
                      static_cast<uint32_t>(instanceCount.Or(1)), static_cast<uint32_t>(firstIndex.Or(0)),
                      baseVertex.Or(0), static_cast<uint32_t>(firstInstance.Or(0)));
}

template <class Kind>
void Impl_render_drawIndexedIndirect(SelfArg self, twval indirectBuffer, int64_t indirectOffset) {
    // Taken in a statement of its own because C++ does not fix the order in which call arguments
    // are evaluated. This way a wrong receiver is reported before a wrong buffer.
    auto pass = PassOf<Kind>(self);
    // The draw's numbers come from the buffer when the GPU runs the command: five 32-bit values,
    // 20 bytes from the offset. A negative offset wraps to a huge unsigned one, far past the end
    // of any buffer.
    Kind::DrawIndexedIndirect(pass, PassBufferArg(indirectBuffer), static_cast<uint64_t>(indirectOffset));
}

template <class Kind>
void Impl_render_drawIndirect(SelfArg self, twval indirectBuffer, int64_t indirectOffset) {
    auto pass = PassOf<Kind>(self);
    // The non-indexed form reads four 32-bit values, 16 bytes from the offset.
    Kind::DrawIndirect(pass, PassBufferArg(indirectBuffer), static_cast<uint64_t>(indirectOffset));
}

template <class Kind>
void Impl_render_setIndexBuffer(SelfArg self, twval buffer, twval indexFormat, Optional<int64_t> offset,
                                Optional<int64_t> size) {
    auto pass = PassOf<Kind>(self);
    // The buffer is checked before the format, so a call with both wrong reports the buffer.
    WGPUBuffer indices = PassBufferArg(buffer);
    // The view borrows the characters of the string, so it is used for the two comparisons right
    // below and not kept.
    const std::string_view text = ArgToString(indexFormat)->View();
    WGPUIndexFormat format = WGPUIndexFormat_Undefined;
    // The match is exact, including case: "Uint16" raises the error below, and so does an empty
    // string.
    if (text == "uint16")
        format = WGPUIndexFormat_Uint16;
    else if (text == "uint32")
        format = WGPUIndexFormat_Uint32;
    else
        RaiseError("Invalid index format!");
    const uint64_t start = offset.present ? static_cast<uint64_t>(offset.value) : 0;
    // A size counts only together with an offset. Offset 256 with size 1024 binds bytes 256 to
    // 1279; offset 256 alone binds from 256 to the end; without an offset the whole buffer is
    // bound, even if a size is present.
    const uint64_t bytes = offset.present && size.present ? static_cast<uint64_t>(size.value) : WGPU_WHOLE_SIZE;
    Kind::SetIndexBuffer(pass, indices, format, start, bytes);
}

template <class Kind>
void Impl_render_setPipeline(SelfArg self, twval pipeline) {
    auto pass = PassOf<Kind>(self);
    RenderPipelineBox* box = TryCastNative<RenderPipelineBox>(pipeline);
    // CastNative would raise the box's own message, so the cast is written out here to raise the
    // text of the encoder kind.
    if (!box) RaiseGpuCastError(Kind::kNotAPipeline);
    Kind::SetPipeline(pass, box->handle);
}

// Only a slot unbinds it.
template <class Kind>
void Impl_render_setVertexBuffer(SelfArg self, int32_t slot, Optional<twval> buffer, Optional<int64_t> offset,
                                 Optional<int64_t> size) {
    auto pass = PassOf<Kind>(self);
    const uint32_t index = static_cast<uint32_t>(slot);
    if (!buffer.present) {
        // A null buffer is how WebGPU is told to empty the slot. The offset and size arguments are
        // not looked at in this case.
        Kind::SetVertexBuffer(pass, index, nullptr, 0, WGPU_WHOLE_SIZE);
        return;
    }
    WGPUBuffer vertices = PassBufferArg(buffer.value);
    // Offset and size are independent here, unlike in setIndexBuffer: a size without an offset
    // binds that many bytes from 0, and an offset without a size binds up to the end of the
    // buffer.
    Kind::SetVertexBuffer(pass, index, vertices, static_cast<uint64_t>(offset.Or(0)),
                          size.present ? static_cast<uint64_t>(size.value) : WGPU_WHOLE_SIZE);
}

// The four draws stand together in the registration order of both encoders, so they can share one
// definer. In each call the names after the script name follow the C++ parameters after self, and
// the last number in braces equals the count of parameters that are not Optional: 1 for draw, 2
// for drawIndirect. Keep these in step when changing a signature.
template <class Kind>
void DefineRenderDraws(VXObjectBase* prototype) {
    DefineBuiltin<Impl_render_draw<Kind>, "draw", "vertexCount", "instanceCount", "firstVertex", "firstInstance">(
        {prototype, 0, 1});
    DefineBuiltin<Impl_render_drawIndexed<Kind>, "drawIndexed", "indexCount", "instanceCount", "firstIndex",
                  "baseVertex", "firstInstance">({prototype, 0, 1});
    DefineBuiltin<Impl_render_drawIndexedIndirect<Kind>, "drawIndexedIndirect", "indirectBuffer", "indirectOffset">(
        {prototype, 0, 2});
    DefineBuiltin<Impl_render_drawIndirect<Kind>, "drawIndirect", "indirectBuffer", "indirectOffset">(
        {prototype, 0, 2});
}

// ---- the render pass encoder's own members ----

WGPURenderPassEncoder RenderPassOf(const SelfArg& self) { return PassOf<RenderPassKind>(self); }

// The index selects an entry of the occlusion query set that the pass was begun with. The query
// stays open until endOcclusionQuery, and WebGPU allows no second one inside it.
void Impl_renderPass_beginOcclusionQuery(SelfArg self, int32_t queryIndex) {
    wgpuRenderPassEncoderBeginOcclusionQuery(RenderPassOf(self), static_cast<uint32_t>(queryIndex));
}
void Impl_renderPass_endOcclusionQuery(SelfArg self) { wgpuRenderPassEncoderEndOcclusionQuery(RenderPassOf(self)); }
// Ends the recording but leaves the handle in the box, which still releases it when the box is
// destroyed.
void Impl_renderPass_end(SelfArg self) { wgpuRenderPassEncoderEnd(RenderPassOf(self)); }
void Impl_renderPass_executeBundles(SelfArg self, twval bundles) {
    WGPURenderPassEncoder pass = RenderPassOf(self);
    // The local list must live until the call below returns, as WebGPU gets a pointer into it.
    // Executing bundles also resets the pass's pipeline, bind groups and vertex and index buffers,
    // so a script has to set them again before its next draw.
    const auto list = PassHandleList<RenderBundleBox>(bundles, "executeBundles", "bundles");
    wgpuRenderPassEncoderExecuteBundles(pass, list.size(), list.data());
}
void Impl_renderPass_setBlendConstant(SelfArg self, twval color) {
    WGPURenderPassEncoder pass = RenderPassOf(self);
    // Read in full before the command, so a colour that cannot be read raises with nothing
    // recorded.
    const WGPUColor constant = ReadColor(color);
    wgpuRenderPassEncoderSetBlendConstant(pass, &constant);
}
void Impl_renderPass_setScissorRect(SelfArg self, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Values are passed on unclamped: an x of -1 becomes 4294967295, which WebGPU refuses as
    // outside the attachments.
    wgpuRenderPassEncoderSetScissorRect(RenderPassOf(self), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                        static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}
void Impl_renderPass_setStencilReference(SelfArg self, int32_t reference) {
    wgpuRenderPassEncoderSetStencilReference(RenderPassOf(self), static_cast<uint32_t>(reference));
}
void Impl_renderPass_setViewport(SelfArg self, double x, double y, double width, double height, double minDepth,
                                 double maxDepth) {
    // Script numbers are doubles and WebGPU takes floats here, so each is rounded to the nearest
    // float. Ranges, such as depths from 0 to 1, are left to WebGPU to check.
    wgpuRenderPassEncoderSetViewport(RenderPassOf(self), static_cast<float>(x), static_cast<float>(y),
                                     static_cast<float>(width), static_cast<float>(height),
                                     static_cast<float>(minDepth), static_cast<float>(maxDepth));
}

// ---- the bundle encoder's finish ----

VXObjectBase* Impl_bundle_finish(SelfArg self, Optional<twval> descriptor) {
    WGPURenderBundleEncoder encoder = PassOf<RenderBundleKind>(self);
    // Finish hands back a new reference, which the bundle's box takes over, so nothing is released
    // here. The encoder's box keeps its own handle.
    if (!descriptor.present) return WrapGpuHandle<RenderBundleBox>(wgpuRenderBundleEncoderFinish(encoder, nullptr));
    // Declared ahead of the descriptor and at function scope so that the label text it provides
    // lasts until Finish has read it.
    DescriptorScratch scratch;
    VXObjectBase* record = ExpectDescriptor(descriptor.value);
    WGPURenderBundleDescriptor finish{};
    // Without the member, label stays null from the zero initialisation, and the bundle has no
    // label.
    if (HasMember(record, "label")) finish.label = scratch.Text(GetMember(record, "label"));
    return WrapGpuHandle<RenderBundleBox>(wgpuRenderBundleEncoderFinish(encoder, &finish));
}

// ---- the compute pass encoder ----

WGPUComputePassEncoder ComputePassOf(const SelfArg& self) { return PassOf<ComputePassKind>(self); }

void Impl_computePass_dispatchWorkgroups(SelfArg self, int32_t workgroupCountX, Optional<int32_t> workgroupCountY,
                                         Optional<int32_t> workgroupCountZ) {
    // Counts left out are 1, not 0, since a zero in any dimension would run nothing:
    // dispatchWorkgroups(8) runs 8 by 1 by 1 workgroups.
    wgpuComputePassEncoderDispatchWorkgroups(ComputePassOf(self), static_cast<uint32_t>(workgroupCountX),
                                             static_cast<uint32_t>(workgroupCountY.Or(1)),
                                             static_cast<uint32_t>(workgroupCountZ.Or(1)));
}
void Impl_computePass_dispatchWorkgroupsIndirect(SelfArg self, twval indirectBuffer, int64_t indirectOffset) {
    WGPUComputePassEncoder pass = ComputePassOf(self);
    // The GPU reads the three workgroup counts from the buffer, 12 bytes from the offset.
    wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass, PassBufferArg(indirectBuffer),
                                                     static_cast<uint64_t>(indirectOffset));
}
void Impl_computePass_end(SelfArg self) { wgpuComputePassEncoderEnd(ComputePassOf(self)); }
void Impl_computePass_setPipeline(SelfArg self, twval pipeline) {
    WGPUComputePassEncoder pass = ComputePassOf(self);
    ComputePipelineBox* box = TryCastNative<ComputePipelineBox>(pipeline);
    if (!box) RaiseGpuCastError(ComputePipelineBox::kCastMessage);
    wgpuComputePassEncoderSetPipeline(pass, box->handle);
}

// The one group of members common to all three encoder kinds, which is why it is apart from
// DefineRenderDraws. It may use only names that ComputePassKind has as well.
template <class Kind>
void DefineDebugAndBindGroup(VXObjectBase* prototype) {
    DefineBuiltin<Impl_pass_insertDebugMarker<Kind>, "insertDebugMarker", "markerLabel">({prototype, 0, 1});
    DefineBuiltin<Impl_pass_popDebugGroup<Kind>, "popDebugGroup">({prototype, 0, 0});
    DefineBuiltin<Impl_pass_pushDebugGroup<Kind>, "pushDebugGroup", "groupLabel">({prototype, 0, 1});
    DefineBuiltin<Impl_pass_setBindGroup<Kind>, "setBindGroup", "index", "bindGroup", "dynamicOffsets">(
        {prototype, 0, 1});
}

}  // namespace

void DefineGpuRenderBundleMembers(VXObjectBase* prototype) { DefineGpuLabel<RenderBundleBox>(prototype); }

// The order of these calls is the registration order of the members, so moving a line changes it.
// The last three cannot join a shared definer with the render pass encoder, which registers
// members of its own between them.
void DefineGpuRenderBundleEncoderMembers(VXObjectBase* prototype) {
    using Kind = RenderBundleKind;
    DefineGpuLabel<RenderBundleEncoderBox>(prototype);
    DefineRenderDraws<Kind>(prototype);
    DefineBuiltin<Impl_bundle_finish, "finish", "descriptor">({prototype, 0, 0});
    DefineDebugAndBindGroup<Kind>(prototype);
    DefineBuiltin<Impl_render_setIndexBuffer<Kind>, "setIndexBuffer", "buffer", "indexFormat", "offset", "size">(
        {prototype, 0, 2});
    DefineBuiltin<Impl_render_setPipeline<Kind>, "setPipeline", "pipeline">({prototype, 0, 1});
    DefineBuiltin<Impl_render_setVertexBuffer<Kind>, "setVertexBuffer", "slot", "buffer", "offset", "size">(
        {prototype, 0, 1});
}

// Mixes the pass's own members with the shared ones in registration order. Each template is
// instantiated with RenderPassKind; naming the other kind would compile, but then every call on a
// pass would fail the receiver cast.
void DefineGpuRenderPassEncoderMembers(VXObjectBase* prototype) {
    using Kind = RenderPassKind;
    DefineGpuLabel<RenderPassEncoderBox>(prototype);
    DefineBuiltin<Impl_renderPass_beginOcclusionQuery, "beginOcclusionQuery", "queryIndex">({prototype, 0, 1});
    DefineRenderDraws<Kind>(prototype);
    // The script name carries an underscore, here and on the compute pass encoder: scripts call
    // end_().
    DefineBuiltin<Impl_renderPass_end, "end_">({prototype, 0, 0});
    DefineBuiltin<Impl_renderPass_endOcclusionQuery, "endOcclusionQuery">({prototype, 0, 0});
    DefineBuiltin<Impl_renderPass_executeBundles, "executeBundles", "bundles">({prototype, 0, 1});
    DefineDebugAndBindGroup<Kind>(prototype);
    DefineBuiltin<Impl_renderPass_setBlendConstant, "setBlendConstant", "color">({prototype, 0, 1});
    DefineBuiltin<Impl_render_setIndexBuffer<Kind>, "setIndexBuffer", "buffer", "indexFormat", "offset", "size">(
        {prototype, 0, 2});
    DefineBuiltin<Impl_render_setPipeline<Kind>, "setPipeline", "pipeline">({prototype, 0, 1});
    DefineBuiltin<Impl_renderPass_setScissorRect, "setScissorRect", "x", "y", "width", "height">({prototype, 0, 4});
    DefineBuiltin<Impl_renderPass_setStencilReference, "setStencilReference", "reference">({prototype, 0, 1});
    DefineBuiltin<Impl_render_setVertexBuffer<Kind>, "setVertexBuffer", "slot", "buffer", "offset", "size">(
        {prototype, 0, 1});
    DefineBuiltin<Impl_renderPass_setViewport, "setViewport", "x", "y", "width", "height", "minDepth", "maxDepth">(
        {prototype, 0, 6});
}

// Takes only the debug and bind group members from the shared templates. Its setPipeline is a
// separate function, because it accepts compute pipelines and raises their cast message.
void DefineGpuComputePassEncoderMembers(VXObjectBase* prototype) {
    DefineBuiltin<Impl_computePass_dispatchWorkgroups, "dispatchWorkgroups", "workgroupCountX", "workgroupCountY",
                  "workgroupCountZ">({prototype, 0, 1});
    DefineBuiltin<Impl_computePass_dispatchWorkgroupsIndirect, "dispatchWorkgroupsIndirect", "indirectBuffer",
                  "indirectOffset">({prototype, 0, 2});
    DefineBuiltin<Impl_computePass_end, "end_">({prototype, 0, 0});
    DefineDebugAndBindGroup<ComputePassKind>(prototype);
    DefineBuiltin<Impl_computePass_setPipeline, "setPipeline", "pipeline">({prototype, 0, 1});
}

}  // namespace tw

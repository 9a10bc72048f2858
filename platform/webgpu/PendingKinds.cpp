// Placeholder definitions of the compute, query, bundle, indirect-draw and futures functions until
// the device implements them; the device work replaces this file.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "webgpu/Internal.h"

// Gives the compute, query, render bundle, indirect draw and future entry points a body that links
// and returns at once. Creation calls hand back null handles, recording calls return without
// touching their arguments, and the getters and waits answer with constants. Only the AddRef,
// Release and SetLabel functions near the end do work, through the Object base that these four
// otherwise empty structs inherit. No state is shared between the functions, so they can be called
// in any order.
struct WGPUComputePassEncoderImpl : tw::gpu::Object {};
struct WGPUComputePipelineImpl : tw::gpu::Object {};
struct WGPURenderBundleImpl : tw::gpu::Object {};
struct WGPURenderBundleEncoderImpl : tw::gpu::Object {};

using tw::gpu::addRef;
using tw::gpu::release;

extern "C" {
// The answer is constant, so a caller that compares two readings sees no change, whatever was
// mapped or unmapped between them.
uint64_t twgpuBufferGetMapGeneration(WGPUBuffer buffer) { return 0; }
// The descriptor is not read and nothing is reported here, so the null result is the only sign
// that no pipeline exists.
WGPUComputePipeline wgpuDeviceCreateComputePipeline(WGPUDevice device, WGPUComputePipelineDescriptor const* descriptor) { return nullptr; }
WGPUBindGroupLayout wgpuComputePipelineGetBindGroupLayout(WGPUComputePipeline pipeline, uint32_t groupIndex) { return nullptr; }
// The encoder is not put into a pass, so this call leaves nothing open on it that an End would
// have to close.
WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass(WGPUCommandEncoder encoder, WGPUComputePassDescriptor const* descriptor) { return nullptr; }
void wgpuComputePassEncoderSetPipeline(WGPUComputePassEncoder pass, WGPUComputePipeline pipeline) {  }
void wgpuComputePassEncoderSetBindGroup(WGPUComputePassEncoder pass, uint32_t groupIndex, WGPUBindGroup group, size_t dynamicOffsetCount, uint32_t const* dynamicOffsets) {  }
// The counts are dropped: a dispatch of 8 by 8 by 1 runs no invocations, and bound storage buffers
// keep their contents.
void wgpuComputePassEncoderDispatchWorkgroups(WGPUComputePassEncoder pass, uint32_t workgroupCountX, uint32_t workgroupCountY, uint32_t workgroupCountZ) {  }
void wgpuComputePassEncoderDispatchWorkgroupsIndirect(WGPUComputePassEncoder pass, WGPUBuffer indirectBuffer, uint64_t indirectOffset) {  }
void wgpuComputePassEncoderEnd(WGPUComputePassEncoder pass) {  }
void wgpuComputePassEncoderInsertDebugMarker(WGPUComputePassEncoder pass, char const* markerLabel) {  }
void wgpuComputePassEncoderPopDebugGroup(WGPUComputePassEncoder pass) {  }
void wgpuComputePassEncoderPushDebugGroup(WGPUComputePassEncoder pass, char const* groupLabel) {  }
WGPUQuerySet wgpuDeviceCreateQuerySet(WGPUDevice device, WGPUQuerySetDescriptor const* descriptor) { return nullptr; }
// Zero makes a caller's loop over the queries run no times; the handle is not dereferenced, so
// null is accepted.
uint32_t wgpuQuerySetGetCount(WGPUQuerySet querySet) { return 0; }
WGPUQueryType wgpuQuerySetGetType(WGPUQuerySet querySet) { return WGPUQueryType_Occlusion; }
void wgpuQuerySetDestroy(WGPUQuerySet querySet) {  }
// Nothing is written to destination: reading it back gives whatever bytes it held before, not
// zeroed results.
void wgpuCommandEncoderResolveQuerySet(WGPUCommandEncoder encoder, WGPUQuerySet querySet, uint32_t firstQuery, uint32_t queryCount, WGPUBuffer destination, uint64_t destinationOffset) {  }
void wgpuRenderPassEncoderBeginOcclusionQuery(WGPURenderPassEncoder pass, uint32_t queryIndex) {  }
void wgpuRenderPassEncoderEndOcclusionQuery(WGPURenderPassEncoder pass) {  }
void wgpuRenderPassEncoderDrawIndirect(WGPURenderPassEncoder pass, WGPUBuffer indirectBuffer, uint64_t indirectOffset) {  }
void wgpuRenderPassEncoderDrawIndexedIndirect(WGPURenderPassEncoder pass, WGPUBuffer indirectBuffer, uint64_t indirectOffset) {  }
// The array is not dereferenced, so three null handles from wgpuRenderBundleEncoderFinish with a
// bundleCount of 3 pass through harmlessly.
void wgpuRenderPassEncoderExecuteBundles(WGPURenderPassEncoder pass, size_t bundleCount, WGPURenderBundle const* bundles) {  }
WGPURenderBundleEncoder wgpuDeviceCreateRenderBundleEncoder(WGPUDevice device, WGPURenderBundleEncoderDescriptor const* descriptor) { return nullptr; }
void wgpuRenderBundleEncoderDraw(WGPURenderBundleEncoder encoder, uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance) {  }
void wgpuRenderBundleEncoderDrawIndexed(WGPURenderBundleEncoder encoder, uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance) {  }
void wgpuRenderBundleEncoderDrawIndirect(WGPURenderBundleEncoder encoder, WGPUBuffer indirectBuffer, uint64_t indirectOffset) {  }
void wgpuRenderBundleEncoderDrawIndexedIndirect(WGPURenderBundleEncoder encoder, WGPUBuffer indirectBuffer, uint64_t indirectOffset) {  }
// The encoder is not released here, so a caller's reference to it stays the caller's to drop.
WGPURenderBundle wgpuRenderBundleEncoderFinish(WGPURenderBundleEncoder encoder, WGPURenderBundleDescriptor const* descriptor) { return nullptr; }
void wgpuRenderBundleEncoderInsertDebugMarker(WGPURenderBundleEncoder encoder, char const* markerLabel) {  }
void wgpuRenderBundleEncoderPopDebugGroup(WGPURenderBundleEncoder encoder) {  }
void wgpuRenderBundleEncoderPushDebugGroup(WGPURenderBundleEncoder encoder, char const* groupLabel) {  }
void wgpuRenderBundleEncoderSetBindGroup(WGPURenderBundleEncoder encoder, uint32_t groupIndex, WGPUBindGroup group, size_t dynamicOffsetCount, uint32_t const* dynamicOffsets) {  }
void wgpuRenderBundleEncoderSetIndexBuffer(WGPURenderBundleEncoder encoder, WGPUBuffer buffer, WGPUIndexFormat format, uint64_t offset, uint64_t size) {  }
void wgpuRenderBundleEncoderSetPipeline(WGPURenderBundleEncoder encoder, WGPURenderPipeline pipeline) {  }
void wgpuRenderBundleEncoderSetVertexBuffer(WGPURenderBundleEncoder encoder, uint32_t slot, WGPUBuffer buffer, uint64_t offset, uint64_t size) {  }
// The callback in callbackInfo is not invoked, so userdata that it would free stays with the
// caller. The future returned has id 0.
WGPUFuture wgpuBufferMapAsync2(WGPUBuffer buffer, WGPUMapModeFlags mode, size_t offset, size_t size, WGPUBufferMapCallbackInfo2 callbackInfo) { return WGPUFuture{0}; }
WGPUFuture wgpuQueueOnSubmittedWorkDone2(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo2 callbackInfo) { return WGPUFuture{0}; }
// Returns immediately whatever timeoutNS says and leaves the entries of futures unwritten. The
// status is neither success nor a timeout, so a waiting loop has to treat it as an end.
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount, WGPUFutureWaitInfo* futures, uint64_t timeoutNS) { return WGPUWaitStatus_Unknown; }
void wgpuComputePassEncoderAddRef(WGPUComputePassEncoder o) { addRef(o); }
void wgpuComputePassEncoderRelease(WGPUComputePassEncoder o) { release(o); }
// The creation calls above return null, so a null handle is skipped. A null label is replaced by a
// literal, so the assignment does not receive a null pointer.
void wgpuComputePassEncoderSetLabel(WGPUComputePassEncoder o, char const* label) { if (o) o->label = label ? label : ""; }
void wgpuComputePipelineAddRef(WGPUComputePipeline o) { addRef(o); }
void wgpuComputePipelineRelease(WGPUComputePipeline o) { release(o); }
void wgpuComputePipelineSetLabel(WGPUComputePipeline o, char const* label) { if (o) o->label = label ? label : ""; }
void wgpuQuerySetAddRef(WGPUQuerySet o) { addRef(o); }
void wgpuQuerySetRelease(WGPUQuerySet o) { release(o); }
// Reaching label needs the complete query set type, which comes with the include; defining it
// beside the four structs above would be a redefinition.
void wgpuQuerySetSetLabel(WGPUQuerySet o, char const* label) { if (o) o->label = label ? label : ""; }
void wgpuRenderBundleAddRef(WGPURenderBundle o) { addRef(o); }
void wgpuRenderBundleRelease(WGPURenderBundle o) { release(o); }
void wgpuRenderBundleSetLabel(WGPURenderBundle o, char const* label) { if (o) o->label = label ? label : ""; }
void wgpuRenderBundleEncoderAddRef(WGPURenderBundleEncoder o) { addRef(o); }
void wgpuRenderBundleEncoderRelease(WGPURenderBundleEncoder o) { release(o); }
void wgpuRenderBundleEncoderSetLabel(WGPURenderBundleEncoder o, char const* label) { if (o) o->label = label ? label : ""; }
}  // extern "C"

// The members of the GPU prototypes, one definer per prototype, each in the file of the part of
// the API it belongs to. RegisterWebGpuModule makes the prototypes in their fixed order and calls
// these in turn; a definer adds its members in registration order.
#pragma once

namespace tw {

class VXObjectBase;

// The GPU object (entry points) and the adapter: GpuEntryBuiltins.cpp.
void DefineGpuObjectMembers(VXObjectBase* gpu);
void DefineGpuAdapterMembers(VXObjectBase* prototype);
// The device's `queue` getter (GpuEntryBuiltins.cpp), which DefineGpuDeviceMembers puts first.
void DefineGpuDeviceQueueMember(VXObjectBase* prototype);
// The device and the query set: GpuCreateBuiltins.cpp.
void DefineGpuDeviceMembers(VXObjectBase* prototype);
void DefineGpuQuerySetMembers(VXObjectBase* prototype);
// The queue: GpuQueueBuiltins.cpp.
void DefineGpuQueueMembers(VXObjectBase* prototype);
// Pipelines, textures, views, modules and the label-only classes: GpuTextureBuiltins.cpp.
void DefineGpuRenderPipelineMembers(VXObjectBase* prototype);
void DefineGpuComputePipelineMembers(VXObjectBase* prototype);
void DefineGpuTextureMembers(VXObjectBase* prototype);
void DefineGpuTextureViewMembers(VXObjectBase* prototype);
void DefineGpuShaderModuleMembers(VXObjectBase* prototype);
void DefineGpuSamplerMembers(VXObjectBase* prototype);
void DefineGpuBindGroupMembers(VXObjectBase* prototype);
void DefineGpuBindGroupLayoutMembers(VXObjectBase* prototype);
void DefineGpuPipelineLayoutMembers(VXObjectBase* prototype);
// Encoders and passes: GpuEncoderBuiltins.cpp, GpuPassBuiltins.cpp.
void DefineGpuCommandEncoderMembers(VXObjectBase* prototype);
void DefineGpuCommandBufferMembers(VXObjectBase* prototype);
void DefineGpuRenderBundleMembers(VXObjectBase* prototype);
void DefineGpuRenderBundleEncoderMembers(VXObjectBase* prototype);
void DefineGpuRenderPassEncoderMembers(VXObjectBase* prototype);
void DefineGpuComputePassEncoderMembers(VXObjectBase* prototype);
// Buffers and mapped ranges: GpuBufferBuiltins.cpp.
void DefineGpuBufferMembers(VXObjectBase* prototype);
void DefineGpuMappedRangeMembers(VXObjectBase* prototype);

}  // namespace tw

// The device's creation methods over script descriptors. Each Read* fills the native record of
// one descriptor (its arrays and states in `scratch`, the handles it names held by it) or raises
// the descriptor's error; each Create* reads, makes the one device call and wraps what the device
// gives, so a raising call has created nothing. The device's own validation raises nothing here:
// it reports through the device's error callback and the returned handle is wrapped as it is.
#pragma once

#include "gpuapi/GpuDescriptors.h"
#include "twvm/Value.h"
#include "webgpu/webgpu.h"

namespace tw {

class VXObjectBase;

// Layouts and pipelines.
WGPUBindGroupLayoutDescriptor ReadBindGroupLayoutDescriptor(const twval& value, DescriptorScratch& scratch);
WGPUPipelineLayoutDescriptor ReadPipelineLayoutDescriptor(const twval& value, DescriptorScratch& scratch);
WGPURenderPipelineDescriptor ReadRenderPipelineDescriptor(const twval& value, DescriptorScratch& scratch);
WGPUComputePipelineDescriptor ReadComputePipelineDescriptor(const twval& value, DescriptorScratch& scratch);

VXObjectBase* CreateGpuBindGroupLayout(WGPUDevice device, const twval& descriptor);
VXObjectBase* CreateGpuPipelineLayout(WGPUDevice device, const twval& descriptor);
VXObjectBase* CreateGpuRenderPipeline(WGPUDevice device, const twval& descriptor);
VXObjectBase* CreateGpuComputePipeline(WGPUDevice device, const twval& descriptor);

// Resources and recorders.
WGPUBufferDescriptor ReadBufferDescriptor(const twval& value, DescriptorScratch& scratch);
WGPUTextureDescriptor ReadTextureDescriptor(const twval& value, DescriptorScratch& scratch);
WGPUSamplerDescriptor ReadSamplerDescriptor(const twval& value, DescriptorScratch& scratch);
WGPUBindGroupDescriptor ReadBindGroupDescriptor(const twval& value, DescriptorScratch& scratch);
WGPUQuerySetDescriptor ReadQuerySetDescriptor(const twval& value, DescriptorScratch& scratch);
WGPUShaderModuleDescriptor ReadShaderModuleDescriptor(const twval& value, DescriptorScratch& scratch);
WGPUCommandEncoderDescriptor ReadCommandEncoderDescriptor(const twval& value, DescriptorScratch& scratch);
WGPURenderBundleEncoderDescriptor ReadRenderBundleEncoderDescriptor(const twval& value, DescriptorScratch& scratch);

VXObjectBase* CreateGpuBuffer(WGPUDevice device, const twval& descriptor);
VXObjectBase* CreateGpuTexture(WGPUDevice device, const twval& descriptor);
// The two optional descriptors: null when the call gave none (the device's defaults apply).
VXObjectBase* CreateGpuSampler(WGPUDevice device, const twval* descriptor);
VXObjectBase* CreateGpuCommandEncoder(WGPUDevice device, const twval* descriptor);
VXObjectBase* CreateGpuBindGroup(WGPUDevice device, const twval& descriptor);
VXObjectBase* CreateGpuQuerySet(WGPUDevice device, const twval& descriptor);
VXObjectBase* CreateGpuShaderModule(WGPUDevice device, const twval& descriptor);
VXObjectBase* CreateGpuRenderBundleEncoder(WGPUDevice device, const twval& descriptor);

}  // namespace tw

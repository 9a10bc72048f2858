// Placeholder until this part of the GPU API lands.
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuRecords.h"

namespace tw {

WGPUImageCopyTexture ReadCopyTexture(const twval&, DescriptorScratch&) { return {}; }
WGPUImageCopyBuffer ReadCopyBuffer(const twval&, DescriptorScratch&) { return {}; }
WGPUExtent3D ReadExtent(const twval&) { return {}; }
WGPUColor ReadColor(const twval&) { return {}; }
const WGPURenderPassTimestampWrites* ReadRenderPassTimestampWrites(VXObjectBase*, DescriptorScratch&) { return nullptr; }
const WGPUComputePassTimestampWrites* ReadComputePassTimestampWrites(VXObjectBase*, DescriptorScratch&) { return nullptr; }
template <class Box>
void DefineGpuLabel(VXObjectBase*) {}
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

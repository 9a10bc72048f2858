// Placeholder until this part of the GPU API lands.
#include "gpuapi/GpuMembers.h"

namespace tw {

void DefineGpuRenderPipelineMembers(VXObjectBase*) {}
void DefineGpuComputePipelineMembers(VXObjectBase*) {}
void DefineGpuTextureMembers(VXObjectBase*) {}
void DefineGpuTextureViewMembers(VXObjectBase*) {}
void DefineGpuShaderModuleMembers(VXObjectBase*) {}
void DefineGpuSamplerMembers(VXObjectBase*) {}
void DefineGpuBindGroupMembers(VXObjectBase*) {}
void DefineGpuBindGroupLayoutMembers(VXObjectBase*) {}
void DefineGpuPipelineLayoutMembers(VXObjectBase*) {}

}  // namespace tw

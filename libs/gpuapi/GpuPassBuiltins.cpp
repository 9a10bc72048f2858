// Placeholder until this part of the GPU API lands.
#include "gpuapi/GpuMembers.h"

namespace tw {

void DefineGpuRenderBundleMembers(VXObjectBase*) {}
void DefineGpuRenderBundleEncoderMembers(VXObjectBase*) {}
void DefineGpuRenderPassEncoderMembers(VXObjectBase*) {}
void DefineGpuComputePassEncoderMembers(VXObjectBase*) {}

}  // namespace tw

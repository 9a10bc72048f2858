// Placeholder until this part of the GPU API lands.
#include "gpuapi/GpuMembers.h"

namespace tw {

void DefineGpuBufferMembers(VXObjectBase*) {}
void DefineGpuMappedRangeMembers(VXObjectBase*) {}

}  // namespace tw

// Placeholder until this part of the GPU API lands.
#include "gpuapi/GpuMembers.h"

namespace tw {

void DefineGpuQueueMembers(VXObjectBase*) {}

}  // namespace tw

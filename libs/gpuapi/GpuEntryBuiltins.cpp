// Placeholder until this part of the GPU API lands.
#include "gpuapi/GpuMembers.h"

namespace tw {

void DefineGpuObjectMembers(VXObjectBase*) {}
void DefineGpuAdapterMembers(VXObjectBase*) {}
void DefineGpuDeviceQueueMember(VXObjectBase*) {}

}  // namespace tw

// Placeholder until this part of the GPU API lands.
#include "gpuapi/GpuApiModule.h"

namespace tw {

void WebGPUModuleInit() {}

}  // namespace tw

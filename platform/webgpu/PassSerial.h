// Which rasterise() call is drawing: a texture a pass samples cannot change while the pass is
// drawn, so what is worked out from its texels can be kept for the pass under this number.
#pragma once
#include <cstdint>

namespace tw::gpu {

uint64_t rasterPassSerial();
// Which command buffer the device is running (counted as they start).
uint64_t commandBufferSerial();
void countCommandBuffer();

}  // namespace tw::gpu

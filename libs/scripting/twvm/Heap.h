// The collector's object table: every traced object is registered here when it is made.
#pragma once

#include <cstdint>

namespace tw {

class TracedGCBase;

// Registers an object and returns its slot in the object table.
int32_t GCRegisterObject(TracedGCBase* object);
void GCUnregisterObject(int32_t index);
TracedGCBase* GCObjectAt(int32_t index);
// Number of objects currently registered.
int32_t GCLiveObjectCount();
uint32_t GCCurrentEpoch();

}  // namespace tw

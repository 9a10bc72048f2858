#include "twroom/WorldLink.h"

namespace tw::roomlink {

// Until the entity store and the instances land, rooms and layers run without them.
uint32_t CreateEntity() { return 0; }
void DestroyEntity(uint32_t) {}
int32_t InstanceId(const CInstance*) { return -1; }
bool IsDeactivated(const CInstance*) { return false; }
bool IsOnLayer(const CInstance*) { return false; }
void SetOnLayer(CInstance*, bool) {}
bool IsInInactiveList(const CInstance*) { return false; }
int32_t InstanceLayerId(const CInstance*) { return -1; }
void SetInstanceLayerId(CInstance*, int32_t) {}
float InstanceDepth(const CInstance*) { return 0; }
void SetInstanceDepth(CInstance*, float) {}
CInstance* FindInstance(int32_t) { return nullptr; }
void DestroyInstanceById(int32_t) {}
void ForEachInstance(void (*)(CInstance*, void*), void*) {}

}  // namespace tw::roomlink

// What rooms and layers use of the entity store and of instances, in one place.
#pragma once

#include <cstdint>

namespace tw {

class CInstance;

namespace roomlink {

uint32_t CreateEntity();
void DestroyEntity(uint32_t entity);

int32_t InstanceId(const CInstance* instance);
bool IsDeactivated(const CInstance* instance);
bool IsOnLayer(const CInstance* instance);
void SetOnLayer(CInstance* instance, bool on);
bool IsInInactiveList(const CInstance* instance);
int32_t InstanceLayerId(const CInstance* instance);
void SetInstanceLayerId(CInstance* instance, int32_t layerId);
float InstanceDepth(const CInstance* instance);
// Gives the instance a layer's depth as a float inside the int32 range: the maximum itself would
// round up to 2^31, so it becomes the largest float below that.
void SetInstanceDepthFromLayer(CInstance* instance, int32_t layerDepth);
// The live instance with that id, or null.
CInstance* FindInstance(int32_t id);
// Destroys the instance with that id (Destroy and Clean Up) unless it is deactivated or destroyed.
void DestroyInstanceById(int32_t id);
// Calls visit for every instance of the instance-id table.
void ForEachInstance(void (*visit)(CInstance* instance, void* context), void* context);

}  // namespace roomlink
}  // namespace tw

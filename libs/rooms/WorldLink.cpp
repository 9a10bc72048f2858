/*
 * Gives room and layer code small functions over the entity store and the fields and flags of
 * instances. Lookups by id go through FindInstanceById and then filter on the flags, so callers
 * need not test for deleted instances themselves.
 */
#include "rooms/WorldLink.h"

#include <algorithm>

#include "entities/EntityStore.h"
#include "instances/Instance.h"

namespace tw::roomlink {

uint32_t CreateEntity() { return GetEntityStore().CreateEntity(); }
void DestroyEntity(uint32_t entity) {
    // Entity 0 stands for no entity and is ignored.
    if (entity != 0) GetEntityStore().DestroyEntity(entity);
}

int32_t InstanceId(const CInstance* instance) { return instance->id; }
bool IsDeactivated(const CInstance* instance) { return (instance->flags & kInstanceDeactivated) != 0; }
bool IsOnLayer(const CInstance* instance) { return (instance->flags & kInstanceOnLayer) != 0; }
void SetOnLayer(CInstance* instance, bool on) {
    instance->flags = on ? instance->flags | kInstanceOnLayer : instance->flags & ~uint32_t{kInstanceOnLayer};
}
bool IsInInactiveList(const CInstance* instance) { return (instance->flags & kInstanceInInactiveList) != 0; }
int32_t InstanceLayerId(const CInstance* instance) { return instance->layer; }
void SetInstanceLayerId(CInstance* instance, int32_t layerId) { instance->layer = layerId; }
float InstanceDepth(const CInstance* instance) { return instance->depth; }
void SetInstanceDepthFromLayer(CInstance* instance, int32_t layerDepth) {
    constexpr float kLargestInRange = 2147483520.0f;
    // A depth of 2147483647 converts to 2147483648.0f and is lowered here. The negative end needs
    // no limit, since -2147483648 is exact as a float.
    instance->depth = std::min(static_cast<float>(layerDepth), kLargestInRange);
}

// Deactivated instances are still returned; only deleted ones are hidden.
CInstance* FindInstance(int32_t id) {
    CInstance* instance = FindInstanceById(id);
    return instance && !(instance->flags & kInstanceDeleted) ? instance : nullptr;
}

void DestroyInstanceById(int32_t id) {
    CInstance* instance = FindInstanceById(id);
    // The deleted test keeps a second call from running Destroy again.
    if (!instance || (instance->flags & (kInstanceDeactivated | kInstanceDeleted))) return;
    instance->Destroy();
}

void ForEachInstance(void (*visit)(CInstance* instance, void* context), void* context) {
    // The visit may place instances on new layers, never add or drop ids: the map stays as it is.
    GetInstanceIdMap().ForEach([&](CInstance* instance) { visit(instance, context); });
}

}  // namespace tw::roomlink

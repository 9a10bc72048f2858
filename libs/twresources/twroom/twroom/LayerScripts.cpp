/*
 * Supplies the layer script and layer effect entry points together with the two component type
 * objects. No call here changes a layer, a room or a component: the hooks and setters return at
 * once, and the lookups by layer answer null whatever layer they get. Only the two script getters
 * read data, straight from the component's fields.
 */
#include "twroom/LayerScripts.h"

#include "entities/EntityStore.h"

namespace tw {

ComponentType LayerScriptComponentType{};
ComponentType LayerEffectComponentType{};

void LayerScriptComponent::OnEntityCreated(uint32_t) {}
void LayerScriptComponent::OnLayerBegin(const VisibleRect&, CRoomTW*, CLayer*, int32_t, int32_t) {}
void LayerScriptComponent::OnLayerEnd(const VisibleRect&, CRoomTW*, CLayer*, int32_t, int32_t) {}
void LayerScriptComponent::OnLayerCopied(CRoomTW*, CRoomTW*, CLayer*, CLayer*) {}
void LayerScriptComponent::SetBeginScript(LayerScriptComponent*, CScriptRef*) {}
void LayerScriptComponent::SetEndScript(LayerScriptComponent*, CScriptRef*) {}
// A null component gives a null script, so the result of GetLayerScriptComponent can be passed in
// without a check.
CScriptRef* LayerScriptComponent::GetBeginScript(const LayerScriptComponent* c) { return c ? c->beginScript : nullptr; }
CScriptRef* LayerScriptComponent::GetEndScript(const LayerScriptComponent* c) { return c ? c->endScript : nullptr; }
void LayerEffectComponent::OnEntityCreated(uint32_t) {}
void LayerEffectComponent::OnLayerBegin(const VisibleRect&, CRoomTW*, CLayer*, int32_t, int32_t) {}
void LayerEffectComponent::OnLayerEnd(const VisibleRect&, CRoomTW*, CLayer*, int32_t, int32_t) {}
void LayerEffectComponent::OnLayerCopied(CRoomTW*, CRoomTW*, CLayer*, CLayer*) {}
LayerScriptComponent* GetLayerScriptComponent(const CLayer*) { return nullptr; }
LayerEffectComponent* GetLayerEffectComponent(const CLayer*) { return nullptr; }
void RegisterLayerScriptHooks() {}
void RunLayerScript(CScriptRef*, int32_t, int32_t) {}
CInstance* LayerScriptInstance() { return nullptr; }

}  // namespace tw

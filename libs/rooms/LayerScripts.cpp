/*
 * Attaches two pooled components to every entity announced through the entity-created hooks, and
 * has the begin, end and copy hooks find them again through the layer's entity id. Script calls
 * all go through RunLayerScript, which lends one shared instance as self, while shader calls go
 * through the gShaders table, which the renderer can swap at run time. RegisterLayerScriptHooks
 * has to run before layers get their entities, because a layer whose entity was announced earlier
 * gets neither component here and the hooks then pass it by.
 */
#include "rooms/LayerScripts.h"

#include "entities/BlockPool.h"
#include "entities/EntityStore.h"
#include "instances/Events.h"
#include "instances/Instance.h"
#include "rooms/LayerManager.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"

namespace tw {

namespace {

// A function-local static is built on the first call, so the pool is ready whatever the order in
// which files initialise their globals.
BlockPool24& ScriptPool() {
    static BlockPool24 pool;
    return pool;
}

BlockPool8& EffectPool() {
    static BlockPool8 pool;
    return pool;
}

void Hold(CScriptRef* script) {
    if (script) GCAddRoot(script);
}

void Drop(CScriptRef* script) {
    if (script) GCReleaseRoot(script);
}

// Both roots are dropped before the block returns to the pool; otherwise the two functions would
// stay rooted with no component left to release them.
void ReleaseScripts(void* component) {
    auto* c = static_cast<LayerScriptComponent*>(component);
    Drop(c->beginScript);
    Drop(c->endScript);
    c->beginScript = c->endScript = nullptr;
    ScriptPool().Free(c);
}

void ReleaseEffect(void* component) { EffectPool().Free(component); }

// Before the view renderer installs its interface no shader is loaded and none is applied.
bool NoShaderLoaded(int32_t) { return false; }
void NoShaderToApply(int32_t) {}
// A number is taken as an index; an object names none.
int32_t NoShaderIndex(const twval& value) { return ValueToObjectOrNull(value) ? -1 : ArgToInt32(value); }
// Counterpart of NoShaderIndex: index 3 goes out as the plain number 3 and reads back as 3.
twval NoShaderReference(int32_t index) { return BoxInt32(index); }
constexpr LayerShaderInterface kNoShaders{NoShaderLoaded, NoShaderToApply, NoShaderIndex, NoShaderReference};
// Never null: it starts at the empty table and SetLayerShaderInterface puts that table back for
// null, so callers use it unchecked.
const LayerShaderInterface* gShaders = &kNoShaders;

CInstance* gScriptInstance = nullptr;

}  // namespace

ComponentType LayerScriptComponentType{0, ReleaseScripts};
ComponentType LayerEffectComponentType{0, ReleaseEffect};

namespace {
// Runs during static initialisation, after the two type objects above because they are defined
// earlier in the same file.
const bool kTypesRegistered = [] {
    NewComponentTypeId(&LayerScriptComponentType);
    NewComponentTypeId(&LayerEffectComponentType);
    return true;
}();
}  // namespace

LayerScriptComponent* GetLayerScriptComponent(const CLayer* layer) {
    if (!layer || layer->entity == 0) return nullptr;
    return GetComponent<LayerScriptComponent>(LayerScriptComponentType, layer->entity);
}

LayerEffectComponent* GetLayerEffectComponent(const CLayer* layer) {
    if (!layer || layer->entity == 0) return nullptr;
    return GetComponent<LayerEffectComponent>(LayerEffectComponentType, layer->entity);
}

// ---- scripts ----

void LayerScriptComponent::OnEntityCreated(uint32_t entity) {
    // The block is cast, not constructed, so both pointers must be cleared before use;
    // SetBeginScript would otherwise drop a leftover pointer as the old script.
    auto* c = static_cast<LayerScriptComponent*>(ScriptPool().Allocate());
    c->beginScript = c->endScript = nullptr;
    GetEntityStore().AttachComponent(&LayerScriptComponentType, entity, c);
}

void LayerScriptComponent::OnLayerBegin(const VisibleRect&, CRoomTW*, CLayer* layer, int32_t type, int32_t number) {
    if (LayerScriptComponent* c = GetLayerScriptComponent(layer)) RunLayerScript(c->beginScript, type, number);
}

void LayerScriptComponent::OnLayerEnd(const VisibleRect&, CRoomTW*, CLayer* layer, int32_t type, int32_t number) {
    if (LayerScriptComponent* c = GetLayerScriptComponent(layer)) RunLayerScript(c->endScript, type, number);
}

// Copies through the setters so that the destination takes its own roots and gives up those of its
// previous scripts. Nothing is copied unless both layers have the component.
void LayerScriptComponent::OnLayerCopied(CRoomTW*, CRoomTW*, CLayer* sourceLayer, CLayer* destLayer) {
    const LayerScriptComponent* from = GetLayerScriptComponent(sourceLayer);
    LayerScriptComponent* to = GetLayerScriptComponent(destLayer);
    if (!from || !to) return;
    SetBeginScript(to, from->beginScript);
    SetEndScript(to, from->endScript);
}

void LayerScriptComponent::SetBeginScript(LayerScriptComponent* component, CScriptRef* script) {
    if (!component) return;
    // The new script is rooted before the old one is dropped, so storing the script already held
    // never leaves it unrooted in between.
    Hold(script);
    CScriptRef* old = component->beginScript;
    component->beginScript = script;
    Drop(old);
}

void LayerScriptComponent::SetEndScript(LayerScriptComponent* component, CScriptRef* script) {
    if (!component) return;
    Hold(script);
    CScriptRef* old = component->endScript;
    component->endScript = script;
    Drop(old);
}

CScriptRef* LayerScriptComponent::GetBeginScript(const LayerScriptComponent* component) {
    return component ? component->beginScript : nullptr;
}

CScriptRef* LayerScriptComponent::GetEndScript(const LayerScriptComponent* component) {
    return component ? component->endScript : nullptr;
}

CInstance* LayerScriptInstance() { return gScriptInstance; }

void RunLayerScript(CScriptRef* script, int32_t eventType, int32_t eventNumber) {
    if (!script) return;
    CurrentEventScope scope(CurrentEventRecord{0, -1, eventType, eventNumber});
    // Created only when a non-null script first runs, then reused for every layer. The global is a
    // plain pointer, so the permanent root is what keeps the collector from freeing the instance.
    if (!gScriptInstance) {
        gScriptInstance = new CInstance;
        GCAddPermanentRoot(gScriptInstance);
    }
    CallFromNative(BoxObject(gScriptInstance->GetWrapper()), BoxObject(script));
}

// ---- the shader ----

void LayerEffectComponent::OnEntityCreated(uint32_t entity) {
    auto* c = static_cast<LayerEffectComponent*>(EffectPool().Allocate());
    c->shaderId = -1;
    GetEntityStore().AttachComponent(&LayerEffectComponentType, entity, c);
}

void LayerEffectComponent::OnLayerBegin(const VisibleRect&, CRoomTW*, CLayer* layer, int32_t, int32_t) {
    const LayerEffectComponent* c = GetLayerEffectComponent(layer);
    if (!c) return;
    // Loading is checked at each begin, so a stored shader that is not loaded at that moment is
    // skipped without losing its id.
    if (gShaders->isLoaded(c->shaderId)) gShaders->apply(c->shaderId);
}

void LayerEffectComponent::OnLayerEnd(const VisibleRect&, CRoomTW*, CLayer* layer, int32_t, int32_t) {
    const LayerEffectComponent* c = GetLayerEffectComponent(layer);
    // Unsigned: -1 and ids above 99999 leave the current shader alone.
    if (c && static_cast<uint32_t>(c->shaderId) <= 99999u) gShaders->apply(-1);
}

void LayerEffectComponent::OnLayerCopied(CRoomTW*, CRoomTW*, CLayer* sourceLayer, CLayer* destLayer) {
    const LayerEffectComponent* from = GetLayerEffectComponent(sourceLayer);
    LayerEffectComponent* to = GetLayerEffectComponent(destLayer);
    if (from && to) to->shaderId = from->shaderId;
}

// A layer without the component still gets a loaded shader applied at once, but nothing is
// remembered for later draws.
bool ApplyLayerShader(CLayer* layer, int32_t shaderIndex) {
    LayerEffectComponent* c = GetLayerEffectComponent(layer);
    if (gShaders->isLoaded(shaderIndex)) {
        gShaders->apply(shaderIndex);
        if (c) c->shaderId = shaderIndex;
        return true;
    }
    // Must read the stored id before the next line clears it. With 5 stored and an unloaded 7
    // passed in, 5 is in range, so the default shader returns and the id becomes -1. With -1
    // stored, the cast gives 4294967295 and apply is not called.
    if (c && static_cast<uint32_t>(c->shaderId) <= 99999u) gShaders->apply(-1);
    if (c) c->shaderId = -1;
    return false;
}

bool ShaderIsLoaded(int32_t shaderIndex) { return gShaders->isLoaded(shaderIndex); }
int32_t LayerShaderIndexOf(const twval& value) { return gShaders->indexOf(value); }
twval LayerShaderReference(int32_t shaderIndex) { return gShaders->reference(shaderIndex); }

// Keeps the pointer, not a copy, so the table passed in must outlive its use here.
void SetLayerShaderInterface(const LayerShaderInterface* shaders) { gShaders = shaders ? shaders : &kNoShaders; }

void RegisterLayerScriptHooks() {
    // A second registration would append every hook again, so each new entity would be given two
    // components of each type and begin scripts would run twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The shader comes before the begin script and is reset before the end script.
    LayerEntityCreatedHooks().push_back(LayerEffectComponent::OnEntityCreated);
    LayerBeginHooks().push_back(LayerEffectComponent::OnLayerBegin);
    LayerEndHooks().push_back(LayerEffectComponent::OnLayerEnd);
    LayerCopiedHooks().push_back(LayerEffectComponent::OnLayerCopied);
    LayerEntityCreatedHooks().push_back(LayerScriptComponent::OnEntityCreated);
    LayerBeginHooks().push_back(LayerScriptComponent::OnLayerBegin);
    LayerEndHooks().push_back(LayerScriptComponent::OnLayerEnd);
    LayerCopiedHooks().push_back(LayerScriptComponent::OnLayerCopied);
}

}  // namespace tw

// Layer scripts and the layer shader. Each layer's entity carries a LayerScriptComponent with an
// optional begin script, run before the layer's elements are drawn, and an end script, run after
// them, and a LayerEffectComponent with the layer's shader id. The hooks below go on the layer
// hook lists of twroom/LayerManager.h (LayerManager::Init appends them), so the layer walk that
// draws a room runs them around each layer.
#pragma once

#include <cstdint>

#include "rooms/Layer.h"
#include "twvm/Value.h"

namespace tw {

class CInstance;
class CScriptRef;
struct ComponentType;

struct LayerScriptComponent {
    CScriptRef* beginScript;  // rooted while held; null for none
    CScriptRef* endScript;

    static void OnEntityCreated(uint32_t entity);
    static void OnLayerBegin(const VisibleRect& rect, CRoomTW* room, CLayer* layer, int32_t type, int32_t number);
    static void OnLayerEnd(const VisibleRect& rect, CRoomTW* room, CLayer* layer, int32_t type, int32_t number);
    static void OnLayerCopied(CRoomTW* sourceRoom, CRoomTW* destRoom, CLayer* sourceLayer, CLayer* destLayer);

    // Roots the new function (null for none), stores it and drops the old one's root.
    static void SetBeginScript(LayerScriptComponent* component, CScriptRef* script);
    static void SetEndScript(LayerScriptComponent* component, CScriptRef* script);
    static CScriptRef* GetBeginScript(const LayerScriptComponent* component);
    static CScriptRef* GetEndScript(const LayerScriptComponent* component);
};

// How the layer hooks reach shaders: the room runtime does not draw, so the view renderer installs
// this (views/ViewRender.h). apply(-1) goes back to the default program.
struct LayerShaderInterface {
    bool (*isLoaded)(int32_t shaderIndex);
    void (*apply)(int32_t shaderIndex);
    // The index a shader argument names (an asset reference), and the reference of an index.
    int32_t (*indexOf)(const twval& value);
    twval (*reference)(int32_t shaderIndex);
};
// Null puts back the interface with no shaders.
void SetLayerShaderInterface(const LayerShaderInterface* shaders);

// The layer's shader; the effect system adds its effect here when it lands.
struct LayerEffectComponent {
    int32_t shaderId;  // -1 for none

    static void OnEntityCreated(uint32_t entity);
    // Makes the stored shader current when it names a loaded shader.
    static void OnLayerBegin(const VisibleRect& rect, CRoomTW* room, CLayer* layer, int32_t type, int32_t number);
    // Brings the default shader back when a shader id in 0..99999 is stored.
    static void OnLayerEnd(const VisibleRect& rect, CRoomTW* room, CLayer* layer, int32_t type, int32_t number);
    static void OnLayerCopied(CRoomTW* sourceRoom, CRoomTW* destRoom, CLayer* sourceLayer, CLayer* destLayer);
};

extern ComponentType LayerScriptComponentType;
extern ComponentType LayerEffectComponentType;

// The layer's components, or null (a pool layer has no entity).
LayerScriptComponent* GetLayerScriptComponent(const CLayer* layer);
LayerEffectComponent* GetLayerEffectComponent(const CLayer* layer);

// layer_shader: a loaded shader becomes current at once and is stored, so the hooks apply it
// whenever the layer is drawn; anything else brings the default shader back when the layer held
// one and clears the stored id. True when the index named a loaded shader.
bool ApplyLayerShader(CLayer* layer, int32_t shaderIndex);
bool ShaderIsLoaded(int32_t shaderIndex);
int32_t LayerShaderIndexOf(const twval& value);
twval LayerShaderReference(int32_t shaderIndex);

// Appends the hooks of both components to the layer hook lists (once).
void RegisterLayerScriptHooks();

// Runs the script with the layer script instance as self and the event values set to (none,
// type, number); they are restored afterwards, also when the script throws. Nothing for null.
void RunLayerScript(CScriptRef* script, int32_t eventType, int32_t eventNumber);

// The instance layer scripts run as: made on first use, rooted for good. Null before that.
CInstance* LayerScriptInstance();

}  // namespace tw

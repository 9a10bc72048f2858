// The layer built-ins: layers created, found, moved and changed in the layer target room, their
// elements listed and moved, instances put on layers, the forced draw depth, layer scripts and the
// layer shader, and the choice of the room the layer functions act on.
#include "rooms/LayerBuiltins.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/StoredFloat.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "framework/Framework.h"
#include "rooms/LayerArguments.h"
#include "rooms/LayerScripts.h"
#include "rooms/Room.h"
#include "rooms/WorldLink.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"

namespace tw {

namespace {

// Each kind of argument has a struct of its own because the parameter's type selects the
// converter: a bare pointer or int32_t would not reach the conversions defined below.
struct InstanceArg {
    CInstance* instance;
};
// Keeps the id unresolved, because the argument of layer_has_instance may name an object as well
// as an instance, and that function has to tell them apart.
struct InstanceIdArg {
    int32_t id;
};
struct RoomIndexArg {
    int32_t index;
};
struct ShaderArg {
    int32_t index;
};

}  // namespace

// A specialisation must be declared in a namespace that encloses the primary template, so the
// unnamed namespace is closed before these converters and opened again after them.
template <>
struct ArgumentConverter<InstanceArg> {
    static InstanceArg Convert(const twval& v) { return InstanceArg{ValueToInstance(v)}; }
};
template <>
struct ArgumentConverter<InstanceIdArg> {
    static InstanceIdArg Convert(const twval& v) { return InstanceIdArg{ValueToInstanceId(v)}; }
};
template <>
struct ArgumentConverter<RoomIndexArg> {
    static RoomIndexArg Convert(const twval& v) { return RoomIndexArg{ToRoomIndex(v)}; }
};
// The shader an asset reference names, through the interface the view renderer installs.
template <>
struct ArgumentConverter<ShaderArg> {
    static ShaderArg Convert(const twval& v) { return ShaderArg{LayerShaderIndexOf(v)}; }
};

namespace {

// The forced depth is kept as a float; whole numbers of this size are exact in one, so the integer
// read back is the integer that was stored.
constexpr int32_t kForcedDepthLimit = 16000;

CRoomTW* Target() { return LayerManager::GetTargetRoom(); }

// The layer, or the script error "<builtin>() - could not find specified layer in current room".
CLayer* RequireLayer(const char* builtin, CRoomTW* room, const LayerArg& arg) {
    // Callers test the room first, since FindLayer gives null for a null room and that would be
    // raised as a missing layer. They use the result without a null test, which rests on the raise
    // not returning.
    CLayer* layer = FindLayer(room, arg);
    if (!layer) RaiseErrorF("%s() - could not find specified layer in current room", builtin);
    return layer;
}

// Goes to standard output, so these messages appear even though the level-5 ones from
// LogLayerMessage are not written by default.
void Print(const char* text) { std::printf("%s\n", text); }

// ---- layers ----

int32_t Impl_layer_create(int32_t depth, Optional<const char*> name) {
    CRoomTW* room = Target();
    if (!room) return -1;
    // The default name contains the id, which exists only once the layer does. An unnamed layer is
    // therefore created with a null name and named in a second step: id 26 gives "_layer_1a".
    CLayer* layer = LayerManager::CreateLayer(room, depth, name.present ? name.value : nullptr);
    if (!layer) RaiseError("layer_create() - can't create layer");
    // Named after the id it was given.
    if (!name.present) LayerManager::SetLayerName(layer, fmt::format("{}_{:x}", "_layer", layer->id).c_str());
    return layer->id;
}

void Impl_layer_destroy(LayerArg arg) {
    CRoomTW* room = Target();
    if (!room) return;
    CLayer* layer = FindLayer(room, arg);
    if (!layer) return Print("layer_destroy() - layer not found in current room");
    // Destroy events may run inside this call and the layer is gone after it, so the pointer must
    // not be used again.
    LayerManager::DestroyLayer(room, layer->id);
}

int32_t Impl_layer_get_id(const char* name) {
    CLayer* layer = LayerManager::GetLayerByName(Target(), name);
    // No live layer has the id -1; a layer holds it only while it lies in the free pool.
    return layer ? layer->id : -1;
}

// With anyDepth set, depth is ignored. The two callers differ in the number type they hand to
// scripts: layer_get_all gives doubles, layer_get_id_at_depth gives int32 values.
VXArray* LayerIds(int32_t depth, bool anyDepth) {
    // Made before the room is looked up, so a script gets an array on each path, empty when there
    // is no room or no match.
    VXArray* ids = VXArray::Create(0);
    CRoomTW* room = Target();
    if (!room) return ids;
    // Follows the room's own layer order and leaves out layers marked dynamic, whatever their
    // depth.
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        if (!layer->dynamic && (anyDepth || layer->depth == depth))
            ids->Push(anyDepth ? BoxDouble(layer->id) : BoxInt32(layer->id));
    return ids;
}

VXArray* Impl_layer_get_id_at_depth(int32_t depth) { return LayerIds(depth, false); }
VXArray* Impl_layer_get_all() { return LayerIds(0, true); }

VXArray* Impl_layer_get_all_elements(LayerArg arg) {
    VXArray* ids = VXArray::Create(0);
    CRoomTW* room = Target();
    if (!room) return ids;
    CLayer* layer = FindLayer(room, arg);
    if (!layer) {
        Print("layer_get_all_elements() - can't find specified layer");
        return ids;
    }
    // The count limits the walk along with the null link, so no more than elementCount ids are
    // returned.
    int32_t n = 0;
    for (CLayerElement* e = layer->first; e && n < layer->elementCount; e = e->next, ++n) ids->Push(BoxDouble(e->id));
    return ids;
}

// Only ids: a string is converted to a number, not looked up as a name.
twval Impl_layer_get_name(int32_t id) {
    CLayer* layer = LayerManager::GetLayerById(Target(), id);
    if (!layer) return BoxInt32(-1);
    // A layer without a name gives an empty string, which keeps -1 for the case that no layer has
    // the id.
    return BoxCString(layer->name ? layer->name : "");
}

void Impl_layer_depth(LayerArg arg, int32_t depth) {
    CRoomTW* room = Target();
    if (!room) return;
    CLayer* layer = RequireLayer("layer_depth", room, arg);
    // An unchanged depth must stop here, or each instance of the layer would be queued for a depth
    // change that does nothing.
    if (depth == layer->depth) return;
    LayerManager::SetLayerDepth(room, layer, depth, false);
    // The instances follow through the pending depth list, which leaves them on this layer.
    for (CLayerElement* e = layer->first; e; e = e->next) {
        if (e->elementType != kElementInstance) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        // An element has its instance bound only while it is started, so unstarted elements are
        // passed over.
        if (!instance) continue;
        roomlink::SetInstanceDepthFromLayer(instance, depth);
        // Keeps one entry per instance when a layer changes depth again before the list is worked
        // off. The search is linear, so the cost grows with the layer's instances times the
        // pending entries.
        if (std::find(LayerPending.begin(), LayerPending.end(), instance) == LayerPending.end())
            LayerPending.push_back(instance);
    }
}

int32_t Impl_layer_get_depth(LayerArg arg) {
    CRoomTW* room = Target();
    if (!room) return -1;
    CLayer* layer = FindLayer(room, arg);
    if (!layer) {
        Print("layer_get_depth() - layer not found in current room");
        return -1;
    }
    // Any int32 can be a depth, including the -1 returned on failure, so a script that must tell
    // the two apart has to ask layer_exists.
    return layer->depth;
}

// Serves layer_x, layer_y, layer_hspeed and layer_vspeed: Field picks the member at compile time
// and Name goes into the script error. A missing room is ignored silently, while an unknown layer
// raises.
template <float CLayer::*Field, NameLiteral Name>
void SetLayerFloat(LayerArg arg, double value) {
    CRoomTW* room = Target();
    if (!room) return;
    RequireLayer(Name.text, room, arg)->*Field = NarrowToFloat(value);
}

// The reading counterpart, with the same rule: 0 when there is no room, a script error when the
// layer is unknown.
template <float CLayer::*Field, NameLiteral Name>
double GetLayerFloat(LayerArg arg) {
    CRoomTW* room = Target();
    if (!room) return 0.0;
    return RequireLayer(Name.text, room, arg)->*Field;
}

void Impl_layer_add_instance(LayerArg arg, InstanceArg inst) {
    CRoomTW* room = Target();
    if (!room) return;
    CLayer* layer = RequireLayer("layer_add_instance", room, arg);
    if (room == GetCurrentRoom()) {
        // Taken off its old layer first, because an instance belongs to one layer at a time and
        // keeps a single layer id.
        LayerManager::RemoveInstanceFromLayer(room, inst.instance);
        LayerManager::AddInstanceToLayer(room, layer, inst.instance);
        return;
    }
    // Recorded for the other room only: the instance stays where it is in the running one.
    LayerManager::RemoveInstanceElementOtherRoom(room, inst.instance);
    auto* element = new CLayerInstanceElement;
    // Only the id is recorded and the instance pointer stays null. That is why walks over a
    // layer's elements have to allow for instance elements with nothing bound.
    element->instanceId = inst.instance->id;
    LayerManager::AddElement(room, layer, element, false);
}

// The argument has two meanings. An object index asks whether the layer holds an instance of that
// object or of a descendant, and is answered by walking the elements; any other id asks about one
// instance, and is answered from the instance's own record.
bool Impl_layer_has_instance(LayerArg arg, InstanceIdArg inst) {
    CRoomTW* room = Target();
    if (!room) return false;
    CLayer* layer = RequireLayer("layer_has_instance", room, arg);
    if (IsObjectIndex(inst.id)) {
        for (CLayerElement* e = layer->first; e; e = e->next) {
            if (e->elementType != kElementInstance) continue;
            const CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
            if (!instance) continue;
            const int32_t index = instance->GetObjectIndex();
            // An exact match needs no object lookup, so it is tested first.
            if (index == inst.id) return true;
            // The index is checked against the table size before the lookup. An instance whose
            // index names no object ends the call with a script error instead of being skipped.
            const CObjectTW* object = index >= 0 && index < ObjectTableSize() ? FindObjectByIndex(index) : nullptr;
            if (!object) RaiseError("asset not found");
            // If object 9 descends from object 7, asking for 7 finds an instance of 9, but asking
            // for 9 does not find an instance of 7.
            if (object->IsDescendantOf(inst.id)) return true;
        }
        return false;
    }
    // Negative ids are not looked up; they end in the same message and false as an id that no
    // instance has.
    CInstance* instance = inst.id >= 0 ? FindInstanceById(inst.id) : nullptr;
    if (!instance) {
        Print("layer_has_instance() - could not find specified instance");
        return false;
    }
    // Both tests are needed: the layer id counts only while the instance is on a layer.
    return roomlink::IsOnLayer(instance) && roomlink::InstanceLayerId(instance) == layer->id;
}

void Impl_layer_set_visible(LayerArg arg, bool visible) {
    CRoomTW* room = Target();
    // Without a room the layer is not looked up at all, so a bad layer argument raises nothing in
    // that case.
    if (room) RequireLayer("layer_set_visible", room, arg)->visible = visible ? 1 : 0;
}

bool Impl_layer_get_visible(LayerArg arg) {
    CRoomTW* room = Target();
    return room && RequireLayer("layer_get_visible", room, arg)->visible != 0;
}

// FindLayer answers null for a null room, so having no target room reads as false without a test
// of its own.
bool Impl_layer_exists(LayerArg arg) { return FindLayer(Target(), arg) != nullptr; }

int32_t Impl_layer_get_element_layer(int32_t elementId) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage("layer_get_element_layer", "room is invalid\n");
        return -1;
    }
    CLayerElement* e = LayerManager::GetElementById(room, elementId);
    if (!e) {
        LogLayerMessage("layer_get_element_layer", "can't find specified element\n");
        return -1;
    }
    // Being in the room's records is not enough: the element also needs a layer whose id can be
    // returned.
    if (!e->layer) {
        LogLayerMessage("layer_get_element_layer", "element is not on a valid layer\n");
        return -1;
    }
    return e->layer->id;
}

int32_t Impl_layer_get_element_type(int32_t elementId) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage("layer_get_element_type", "room is invalid\n");
        return -1;
    }
    CLayerElement* e = LayerManager::GetElementById(room, elementId);
    if (!e) {
        Print("layer_get_element_type() - can't find specified element");
        return -1;
    }
    // This is the LayerElementType number as stored: 1 for a background, 5 for a tilemap, 0 for
    // sequences and particle systems. Only -1 means failure.
    return e->elementType;
}

void Impl_layer_force_draw_depth(bool force, int32_t depth) {
    LayerManager::ForceDrawDepth() = force;
    // The depth is stored even when force is false, and is limited first: 20000 becomes 16000 and
    // -20000 becomes -16000.
    LayerManager::ForcedDrawDepth() = static_cast<float>(std::clamp(depth, -kForcedDepthLimit, kForcedDepthLimit));
}

bool Impl_layer_is_draw_depth_forced() { return LayerManager::ForceDrawDepth(); }

// The stored depth is always inside -16000..16000.
int32_t Impl_layer_get_forced_depth() { return static_cast<int32_t>(LayerManager::ForcedDrawDepth()); }

// A failure gives noone: the instance value that names no instance.
twval Impl_layer_instance_get_instance(int32_t elementId) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage("layer_instance_get_instance", "room is invalid\n");
        return BoxInt32(kTargetNone);
    }
    CLayerElement* e = LayerManager::GetElementById(room, elementId);
    if (!e) {
        LogLayerMessage("layer_instance_get_instance", "could not find specified layer element\n");
        return BoxInt32(kTargetNone);
    }
    // An element of another type gives noone without a message, and so does an instance element
    // that has nothing bound.
    if (e->elementType != kElementInstance) return BoxInt32(kTargetNone);
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    return instance ? BoxObject(instance->GetWrapper()) : BoxInt32(kTargetNone);
}

void Impl_layer_destroy_instances(LayerArg arg) {
    CRoomTW* room = Target();
    if (!room) return LogLayerMessage("layer_destroy_instances", "room is invalid\n");
    CLayer* layer = FindLayer(room, arg);
    if (!layer) return LogLayerMessage("layer_destroy_instances", "could not find specified layer in current room");
    // Destroy events may change the layer, so the elements are gathered first and each is removed
    // only while it is still on this layer. They may also destroy the layer, whose pooled record a
    // layer made next takes over: the layer is known by its id, never by its address.
    const int32_t layerId = layer->id;
    // Ids, not element pointers, because an event run for one element may free others that are
    // still to come.
    std::vector<int32_t> ids;
    for (CLayerElement* e = layer->first; e; e = e->next)
        if (e->elementType == kElementInstance) ids.push_back(e->id);
    for (int32_t id : ids) {
        // Receives the layer the element is on now. An element removed meanwhile is not found, and
        // one moved elsewhere is found with a different layer id; both are skipped.
        CLayer* on = nullptr;
        if (LayerManager::GetElementById(room, id, &on) && on && on->id == layerId)
            LayerManager::RemoveElement(room, id, false, true);
    }
}

void Impl_layer_element_move(int32_t elementId, LayerArg arg) {
    CRoomTW* room = Target();
    if (!room) return LogLayerMessage("layer_element_move", "room is invalid\n");
    CLayerElement* e = LayerManager::GetElementById(room, elementId);
    if (!e) return LogLayerMessage("layer_element_move", "can't find specified element\n");
    // An unknown target layer is only logged here, unlike in layer_add_instance, and the element
    // then stays where it was.
    CLayer* layer = FindLayer(room, arg);
    if (!layer) return LogLayerMessage("layer_element_move", "can't find target layer in current room\n");
    LayerManager::MoveElement(room, e, layer);
}

// ---- scripts and the shader ----

// The layer's script component, or null after logging why.
LayerScriptComponent* ScriptsOf(const char* builtin, LayerArg arg) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage(builtin, "room is invalid\n");
        return nullptr;
    }
    CLayer* layer = FindLayer(room, arg);
    if (!layer) {
        LogLayerMessage(builtin, "could not find specified layer in current room\n");
        return nullptr;
    }
    return GetLayerScriptComponent(layer);
}

// A function becomes the script; -1 clears it; any other number changes nothing.
template <bool Begin>
void SetLayerScript(LayerScriptComponent* c, twval script) {
    // For a missing room or layer ScriptsOf has already logged the reason, so nothing is reported
    // again.
    if (!c) return;
    CScriptRef* function = ValueToFunction(script);
    if (!function) {
        // With -1 the function pointer is still null and goes on to the setter, which is how the
        // script is cleared. A value such as 5 returns here and the old script stays.
        if (ArgToReal(script) != -1.0) return;
    }
    // Begin is a template argument, so the choice between the two script slots is made at compile
    // time and the rules above cannot drift apart.
    if constexpr (Begin)
        LayerScriptComponent::SetBeginScript(c, function);
    else
        LayerScriptComponent::SetEndScript(c, function);
}

void Impl_layer_script_begin(LayerArg arg, twval script) {
    SetLayerScript<true>(ScriptsOf("layer_script_begin", arg), script);
}

void Impl_layer_script_end(LayerArg arg, twval script) {
    SetLayerScript<false>(ScriptsOf("layer_script_end", arg), script);
}

// Mirrors what SetLayerScript accepts, a function or -1, so a value read from one layer can be
// handed to the setter of another.
twval ScriptValue(CScriptRef* script) { return script ? BoxObject(script) : BoxInt32(-1); }

twval Impl_layer_get_script_begin(LayerArg arg) {
    return ScriptValue(LayerScriptComponent::GetBeginScript(ScriptsOf("layer_get_script_begin", arg)));
}

twval Impl_layer_get_script_end(LayerArg arg) {
    return ScriptValue(LayerScriptComponent::GetEndScript(ScriptsOf("layer_get_script_end", arg)));
}

void Impl_layer_shader(LayerArg arg, ShaderArg shader) {
    CRoomTW* room = Target();
    if (!room) return LogLayerMessage("layer_shader", "room is invalid\n");
    // An unknown layer is a script error here, whereas layer_get_shader logs it and answers -1.
    ApplyLayerShader(RequireLayer("layer_shader", room, arg), shader.index);
}

twval Impl_layer_get_shader(LayerArg arg) {
    CRoomTW* room = Target();
    if (!room) {
        LogLayerMessage("layer_get_shader", "room is invalid\n");
        return BoxInt32(-1);
    }
    CLayer* layer = FindLayer(room, arg);
    if (!layer) {
        LogLayerMessage("layer_get_shader", "could not find specified layer in current room\n");
        return BoxInt32(-1);
    }
    const LayerEffectComponent* c = GetLayerEffectComponent(layer);
    // Whether the shader is loaded is asked on each read, so a layer whose recorded shader is not
    // loaded reads -1, the same as a layer without an effect component.
    return c && ShaderIsLoaded(c->shaderId) ? LayerShaderReference(c->shaderId) : BoxInt32(-1);
}

// ---- the target room ----

void Impl_layer_set_target_room(RoomIndexArg room) { LayerManager::LayerTargetRoom() = room.index; }

twval Impl_layer_get_target_room() {
    // Looks up the stored index itself and does not ask Target(), so the answer is the room that
    // was set, or -1 when the index gives no room.
    CRoomTW* room = GetRoom(LayerManager::LayerTargetRoom());
    return room ? BoxObject(room->GetWrapperUntraced()) : BoxInt32(-1);
}

// The index is shared state that outlives the call: a room set as target stays so for the layer
// calls that follow, which is why scripts need a way to put it back.
void Impl_layer_reset_target_room() { LayerManager::LayerTargetRoom() = -1; }

}  // namespace

void DefineLayerBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    // The name is optional, so the length is given by hand as 1 to count only the required depth.
    DefineBuiltin<Impl_layer_create, "layer_create", "depth", "name">({.attributes = 0, .length = 1});
    // Destroying a layer's instances runs their Destroy events, which may collect.
    constexpr BuiltinOptions kRunsEvents{.attributes = 0, .runsScripts = true};
    // Any built-in that can reach a Destroy event has to be registered with these options, not the
    // plain ones.
    DefineBuiltin<Impl_layer_destroy, "layer_destroy", "layer">(kRunsEvents);
    DefineBuiltin<Impl_layer_get_id, "layer_get_id", "layername">(kOptions);
    DefineBuiltin<Impl_layer_get_id_at_depth, "layer_get_id_at_depth", "depth">(kOptions);
    DefineBuiltin<Impl_layer_get_all, "layer_get_all">(kOptions);
    DefineBuiltin<Impl_layer_get_all_elements, "layer_get_all_elements", "layer">(kOptions);
    DefineBuiltin<Impl_layer_get_name, "layer_get_name", "layer">(kOptions);
    DefineBuiltin<Impl_layer_depth, "layer_depth", "layer", "depth">(kOptions);
    DefineBuiltin<Impl_layer_get_depth, "layer_get_depth", "layer">(kOptions);
    // The name in the template goes into script errors and the second one is what scripts call;
    // they must be kept the same by hand.
    DefineBuiltin<SetLayerFloat<&CLayer::xOffset, "layer_x">, "layer_x", "layer", "x">(kOptions);
    DefineBuiltin<SetLayerFloat<&CLayer::yOffset, "layer_y">, "layer_y", "layer", "y">(kOptions);
    DefineBuiltin<SetLayerFloat<&CLayer::hspeed, "layer_hspeed">, "layer_hspeed", "layer", "hspeed">(kOptions);
    DefineBuiltin<SetLayerFloat<&CLayer::vspeed, "layer_vspeed">, "layer_vspeed", "layer", "vspeed">(kOptions);
    DefineBuiltin<GetLayerFloat<&CLayer::xOffset, "layer_get_x">, "layer_get_x", "layer">(kOptions);
    DefineBuiltin<GetLayerFloat<&CLayer::yOffset, "layer_get_y">, "layer_get_y", "layer">(kOptions);
    DefineBuiltin<GetLayerFloat<&CLayer::hspeed, "layer_get_hspeed">, "layer_get_hspeed", "layer">(kOptions);
    DefineBuiltin<GetLayerFloat<&CLayer::vspeed, "layer_get_vspeed">, "layer_get_vspeed", "layer">(kOptions);
    DefineBuiltin<Impl_layer_add_instance, "layer_add_instance", "layer", "inst">(kOptions);
    DefineBuiltin<Impl_layer_has_instance, "layer_has_instance", "layer", "inst">(kOptions);
    DefineBuiltin<Impl_layer_set_visible, "layer_set_visible", "layer", "visible">(kOptions);
    DefineBuiltin<Impl_layer_get_visible, "layer_get_visible", "layer">(kOptions);
    DefineBuiltin<Impl_layer_exists, "layer_exists", "layer">(kOptions);
    DefineBuiltin<Impl_layer_get_element_layer, "layer_get_element_layer", "elem">(kOptions);
    DefineBuiltin<Impl_layer_get_element_type, "layer_get_element_type", "elem">(kOptions);
    DefineBuiltin<Impl_layer_force_draw_depth, "layer_force_draw_depth", "force", "depth">(kOptions);
    DefineBuiltin<Impl_layer_is_draw_depth_forced, "layer_is_draw_depth_forced">(kOptions);
    DefineBuiltin<Impl_layer_get_forced_depth, "layer_get_forced_depth">(kOptions);
    DefineBuiltin<Impl_layer_instance_get_instance, "layer_instance_get_instance", "instanceElement">(kOptions);
    // Each removal in its loop may run a Destroy event, hence the same options as layer_destroy.
    DefineBuiltin<Impl_layer_destroy_instances, "layer_destroy_instances", "layer">(kRunsEvents);
    DefineBuiltin<Impl_layer_element_move, "layer_element_move", "element", "layer">(kOptions);
}

// Registered apart from the main set: running DefineLayerBuiltins alone leaves these three names
// undefined.
void DefineLayerTargetRoomBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_layer_set_target_room, "layer_set_target_room", "room">(kOptions);
    DefineBuiltin<Impl_layer_get_target_room, "layer_get_target_room">(kOptions);
    DefineBuiltin<Impl_layer_reset_target_room, "layer_reset_target_room">(kOptions);
}

// The setters store a script without running it, so the plain options are enough for them.
void DefineLayerScriptBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_layer_script_begin, "layer_script_begin", "layer", "script">(kOptions);
    DefineBuiltin<Impl_layer_script_end, "layer_script_end", "layer", "script">(kOptions);
    DefineBuiltin<Impl_layer_shader, "layer_shader", "layer", "shader">(kOptions);
    DefineBuiltin<Impl_layer_get_script_begin, "layer_get_script_begin", "layer">(kOptions);
    DefineBuiltin<Impl_layer_get_script_end, "layer_get_script_end", "layer">(kOptions);
    DefineBuiltin<Impl_layer_get_shader, "layer_get_shader", "layer">(kOptions);
}

}  // namespace tw

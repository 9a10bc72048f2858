// The object module: the instance variables on "[[TWObject]]" (position, transform, flags, depth,
// layer, object), the object and event built-ins and the read-only event-state variables.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "instances/Events.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "modules/ModuleInits.h"
#include "physics/PhysicsComponents.h"
#include "instances/VariableAccess.h"
#include "sprites/SpriteComponent.h"
#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Interpreter.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

namespace tw {

namespace {

// An "obj" or "parent" argument: an object's script value or its index.
struct ObjectRef {
    // Not checked when it is made, so it may name no object. The built-ins pass it through
    // ObjectNamed and deal with a null result themselves.
    int32_t index;
};

}  // namespace

// A specialization must be declared in a namespace that encloses its primary template, so the
// unnamed namespace closes before this one and opens again after it.
template <>
struct ArgumentConverter<ObjectRef> {
    static ObjectRef Convert(const twval& v) { return ObjectRef{ToAssetIndex<CObjectTW>(v)}; }
};

namespace {

// ---- helpers ----

CObjectTW* ObjectNamed(int32_t index) { return IsObjectIndex(index) ? FindObjectByIndex(index) : nullptr; }

// A null object becomes the number -1, so a script gets either the object's wrapper or -1. The
// const_cast lets callers that look an object up as const still reach its wrapper.
twval ObjectValue(const CObjectTW* object) {
    return object ? BoxObject(const_cast<CObjectTW*>(object)->GetWrapperUntraced()) : BoxInt32(-1);
}

// For the event built-ins, which convert their arguments by hand. The built-in's name is a
// template argument and the parameter's name a run-time one; both go to the helper together with
// the conversion to run.
template <class T, NameLiteral Builtin>
T ConvertArgument(const char* name, twval v) {
    return detail::ConvertInNativeFrame(Builtin.text, &name, [&] { return ArgumentConverter<T>::Convert(v); });
}

// ---- instance variables ----

template <float CInstance::*Field>
twval GetFloat(twval self, twval, int32_t, twval*) {
    // Widening is exact, so the script sees the rounding of the stored float: a field holding the
    // float nearest 0.1 reads as 0.10000000149011612.
    return BoxDouble(static_cast<double>(ReceiverInstance(self)->*Field));
}

// Stored as they are: no hook runs.
template <float CInstance::*Field, NameLiteral Name>
twval SetPlainFloat(twval self, twval, int32_t argc, twval* argv) {
    // The value is converted before the receiver is looked up: if the conversion raises, the field
    // still holds its old value.
    const float value = NarrowToFloat(SetterValue<double, Name>(argc, argv));
    ReceiverInstance(self)->*Field = value;
    return kUndefined;
}

// Through the transform setters, which mark the box and run the transform hooks.
template <void (CInstance::*Setter)(float), NameLiteral Name>
twval SetTransformFloat(twval self, twval, int32_t argc, twval* argv) {
    // Converted first, as in SetPlainFloat, so a value that raises runs no transform hook.
    const float value = NarrowToFloat(SetterValue<double, Name>(argc, argv));
    (ReceiverInstance(self)->*Setter)(value);
    return kUndefined;
}

// The direct entries of the float variables: a number written to or read from an instance, as
// the functions above do it; anything else goes through them.
bool DirectNumber(twval v, double* out) {
    if (ValueIsDouble(v)) {
        *out = ValueDouble(v);
        return true;
    }
    // On false, *out has not been written. Callers must test the result before they read the
    // number.
    if (!ValueIsInt32(v)) return false;
    *out = ValueInt32(v);
    return true;
}

// Reports a receiver that is no instance by returning false rather than raising, and leaves *out
// alone, so the same read can still be made through GetFloat.
template <float CInstance::*Field>
bool DirectGetFloat(twval self, twval* out) {
    CInstance* instance = ValueAsInstance(self);
    if (!instance) return false;
    *out = BoxDouble(static_cast<double>(instance->*Field));
    return true;
}

template <float CInstance::*Field>
bool DirectSetPlainFloat(twval self, twval value) {
    double number;
    // The number is tested first and the receiver second, so a non-null instance also proves that
    // number was filled in. The narrowing below relies on that.
    CInstance* instance = DirectNumber(value, &number) ? ValueAsInstance(self) : nullptr;
    if (!instance) return false;
    // Narrowed just as SetPlainFloat does it, so both ways of writing the variable store the same
    // float for the same number.
    instance->*Field = NarrowToFloat(number);
    return true;
}

// Calls the same Setter as SetTransformFloat. Writing the field here instead would skip marking
// the box and running the transform hooks.
template <void (CInstance::*Setter)(float)>
bool DirectSetTransformFloat(twval self, twval value) {
    double number;
    CInstance* instance = DirectNumber(value, &number) ? ValueAsInstance(self) : nullptr;
    if (!instance) return false;
    (instance->*Setter)(NarrowToFloat(number));
    return true;
}

template <uint32_t Flag>
twval GetFlag(twval self, twval, int32_t, twval*) {
    return BoxBool((ReceiverInstance(self)->flags & Flag) != 0);
}

// Writes the flag word and nothing else, so code that depends on the flag has to read it again to
// notice the change.
template <uint32_t Flag, NameLiteral Name>
twval SetFlag(twval self, twval, int32_t argc, twval* argv) {
    const bool on = SetterValue<bool, Name>(argc, argv);
    CInstance* instance = ReceiverInstance(self);
    // Touches the bits of Flag alone: with flags 5 (binary 101) and Flag 4, switching off gives 1
    // and switching on leaves 5.
    instance->flags = on ? instance->flags | Flag : instance->flags & ~Flag;
    return kUndefined;
}

// The value of id is the boxed instance itself, not its number.
twval GetId(twval self, twval, int32_t, twval*) { return BoxLeaf(ReceiverInstance(self)); }

twval GetLayer(twval self, twval, int32_t, twval*) {
    CInstance* instance = ReceiverInstance(self);
    // The flag is tested before the field, because SetLayer can leave in layer the id of a layer
    // the instance is not on.
    if (!(instance->flags & kInstanceOnLayer)) return BoxInt32(-1);
    CLayer* layer = LayerManager::GetLayerById(GetCurrentRoom(), instance->layer);
    // The id is looked up in the current room on each read, so an instance whose layer cannot be
    // found there reads -1 although the field still holds the id.
    return BoxInt32(layer ? instance->layer : -1);
}

twval SetLayer(twval self, twval, int32_t argc, twval* argv) {
    const int32_t id = SetterValue<int32_t, "SET_layer">(argc, argv);
    CRoomTW* room = GetCurrentRoom();
    // Without a current room there are no layers to move between: the value has been converted,
    // but the instance keeps its old layer id.
    if (!room) return kUndefined;
    CInstance* instance = ReceiverInstance(self);
    // Taken off its old layer while the layer field still holds the old id; the new id is written
    // after that.
    LayerManager::RemoveInstanceFromLayer(room, instance);
    instance->layer = id;
    // An id the room lacks leaves the instance on no layer, remembering the id.
    if (CLayer* layer = LayerManager::GetLayerById(room, id)) LayerManager::AddInstanceToLayer(room, layer, instance);
    return kUndefined;
}

twval SetDepth(twval self, twval, int32_t argc, twval* argv) {
    // Narrowed before the comparison so that both sides are floats. Setting 0.1 twice then matches
    // the second time and queues nothing, whereas the double 0.1 would never equal the stored
    // float.
    const float depth = NarrowToFloat(SetterValue<double, "SET_depth">(argc, argv));
    CInstance* instance = ReceiverInstance(self);
    if (depth == instance->depth) return kUndefined;  // a NaN never equals: it always goes on
    // Only the number changes here. The instance stays where it is among the layers until the
    // pending list is flushed, so the two can disagree for a while.
    instance->depth = depth;
    // Placed again on a layer at the next flush of the pending lists.
    LayerPending.push_back(instance);
    return kUndefined;
}

// Gives the object's wrapper, or -1 when the index finds no object, rather than the bare index.
twval GetObjectIndex(twval self, twval, int32_t, twval*) {
    return ObjectValue(ObjectNamed(ReceiverInstance(self)->GetObjectIndex()));
}

// Takes both kinds of receiver, since object wrappers copy the properties of "[[TWObject]]" and so
// carry this function too. An instance gives its type name, an object its own name, and other
// values raise.
twval InstanceToString(twval self, twval, int32_t, twval*) {
    if (CInstance* instance = ValueAsInstance(self)) return BoxStdString(std::string(instance->typeName));
    if (CObjectTW* object = ValueAs<CObjectTW>(self)) return BoxStdString(std::string(object->name));
    RaiseScriptError(kTypeError, "type error");
}

// One row of kInstanceVariables. A null setter marks a read-only variable, and the direct entries
// stay null for a variable that has no short way in.
struct Variable {
    const char* name;
    NativeFunction getter;
    NativeFunction setter;
    DirectGetter directGetter = nullptr;
    DirectSetter directSetter = nullptr;
};

// A float variable stored as it is, and one stored through its transform setter.
template <float CInstance::*Field, NameLiteral Name>
constexpr Variable PlainFloat(const char* name) {
    return {name, GetFloat<Field>, SetPlainFloat<Field, Name>, DirectGetFloat<Field>, DirectSetPlainFloat<Field>};
}

// Reads use Field and writes use Setter, so the two template arguments must belong to the same
// variable, or a script would read back something other than what it wrote.
template <float CInstance::*Field, void (CInstance::*Setter)(float), NameLiteral Name>
constexpr Variable TransformFloat(const char* name) {
    return {name, GetFloat<Field>, SetTransformFloat<Setter, Name>, DirectGetFloat<Field>,
            DirectSetTransformFloat<Setter>};
}

// A row without direct entries is served by its getter and setter alone. Depth has a direct getter
// but no direct setter, because a write has to go through SetDepth to queue the instance.
const Variable kInstanceVariables[] = {
    {"id", GetId, nullptr},
    TransformFloat<&CInstance::x, &CInstance::SetX, "SET_x">("x"),
    TransformFloat<&CInstance::y, &CInstance::SetY, "SET_y">("y"),
    PlainFloat<&CInstance::xprevious, "SET_xprevious">("xprevious"),
    PlainFloat<&CInstance::yprevious, "SET_yprevious">("yprevious"),
    PlainFloat<&CInstance::xstart, "SET_xstart">("xstart"),
    PlainFloat<&CInstance::ystart, "SET_ystart">("ystart"),
    TransformFloat<&CInstance::imageXScale, &CInstance::SetImageXScale, "SET_image_xscale">("image_xscale"),
    TransformFloat<&CInstance::imageYScale, &CInstance::SetImageYScale, "SET_image_yscale">("image_yscale"),
    TransformFloat<&CInstance::imageAngle, &CInstance::SetImageAngle, "SET_image_angle">("image_angle"),
    {"visible", GetFlag<kInstanceVisible>, SetFlag<kInstanceVisible, "SET_visible">},
    {"persistent", GetFlag<kInstancePersistent>, SetFlag<kInstancePersistent, "SET_persistent">},
    {"in_sequence", GetFlag<kInstanceSequenceManaged>, nullptr},
    {"layer", GetLayer, SetLayer},
    {"depth", GetFloat<&CInstance::depth>, SetDepth, DirectGetFloat<&CInstance::depth>},
    {"object_index", GetObjectIndex, nullptr},
};

// ---- event-state variables ----

twval GetEventAction(twval, twval, int32_t, twval*) { return BoxInt32(0); }
// Read from CurrentEvent at the moment of access, so a script that keeps the value across a nested
// event must store it itself.
twval GetEventNumber(twval, twval, int32_t, twval*) { return BoxInt32(CurrentEvent.number); }
twval GetEventType(twval, twval, int32_t, twval*) { return BoxInt32(CurrentEvent.type); }
twval GetEventObject(twval, twval, int32_t, twval*) {
    // ownerIndex is an object index only when the owner is an object. For another kind of owner
    // the same number could match an unrelated object, so the type is tested first.
    if (CurrentEvent.ownerType != CObjectTW::StaticTypeId()) return BoxInt32(-1);
    return ObjectValue(ObjectNamed(CurrentEvent.ownerIndex));
}

// ---- object built-ins ----

bool Impl_object_exists(ObjectRef obj) { return ObjectNamed(obj.index) != nullptr; }

// An index that finds no object gives the text "<undefined>" and raises nothing.
twval Impl_object_get_name(ObjectRef obj) {
    const CObjectTW* object = ObjectNamed(obj.index);
    return BoxStdString(object ? std::string(object->name) : std::string("<undefined>"));
}

// No system registers the object-level sprite, collision or physics components yet: every object
// reads as one without them, and the setters find nothing to change.
// The object's default sprite or mask as a sprite's script object; -1 without one.
twval DefaultSpriteValue(ObjectRef obj, int32_t ObjectSpriteComponent::*field) {
    const CObjectTW* object = ObjectNamed(obj.index);
    const ObjectSpriteComponent* defaults = object ? GetObjectSpriteComponent(object) : nullptr;
    // Three misses end in the same -1: no such object, an object without the component, and a
    // stored index for which there is no sprite.
    CSpriteTW* sprite = defaults ? GetSprite(defaults->*field) : nullptr;
    return sprite ? BoxObject(sprite->GetWrapperUntraced()) : BoxInt32(-1);
}

// The value is converted only once the object and its component are found; a script object that
// is no sprite stores -1 without an error.
void SetDefaultSprite(ObjectRef obj, twval value, int32_t ObjectSpriteComponent::*field) {
    const CObjectTW* object = ObjectNamed(obj.index);
    ObjectSpriteComponent* defaults = object ? GetObjectSpriteComponent(object) : nullptr;
    if (defaults) defaults->*field = ToAssetIndex<CSpriteTW>(value);
}

// The sprite and mask built-ins share one body and differ only in the member pointer that picks
// the field.
twval Impl_object_get_sprite(ObjectRef obj) { return DefaultSpriteValue(obj, &ObjectSpriteComponent::spriteIndex); }
twval Impl_object_get_mask(ObjectRef obj) { return DefaultSpriteValue(obj, &ObjectSpriteComponent::maskIndex); }
bool Impl_object_get_solid(ObjectRef) { return false; }
bool Impl_object_get_physics(ObjectRef obj) {
    const ObjectPhysicsComponent* c = GetObjectPhysicsComponent(ObjectNamed(obj.index));
    return c && c->physicsObject;
}
void Impl_object_set_sprite(ObjectRef obj, twval spr) { SetDefaultSprite(obj, spr, &ObjectSpriteComponent::spriteIndex); }
void Impl_object_set_mask(ObjectRef obj, twval spr) { SetDefaultSprite(obj, spr, &ObjectSpriteComponent::maskIndex); }
void Impl_object_set_solid(ObjectRef, bool) {}

// Gives -1 both for an object without a parent and for an index that finds no object, so a script
// cannot tell the two apart.
twval Impl_object_get_parent(ObjectRef obj) {
    const CObjectTW* object = ObjectNamed(obj.index);
    return ObjectValue(object ? object->GetParent() : nullptr);
}

// An index that finds no object reads as false, the same as an object that is not persistent.
bool Impl_object_get_persistent(ObjectRef obj) {
    const CObjectTW* object = ObjectNamed(obj.index);
    return object && object->GetPersistent();
}

bool Impl_object_get_visible(ObjectRef obj) {
    const CObjectTW* object = ObjectNamed(obj.index);
    return object && object->GetVisible();
}

bool Impl_object_is_ancestor(ObjectRef obj, ObjectRef parent) {
    const CObjectTW* object = ObjectNamed(obj.index);
    // An unknown first argument raises here, while the second is only compared as a number and
    // need not name an object.
    if (!object) RaiseError("asset not found");
    // The comparison comes first: every chain ends in -1, and an object is not its own ancestor.
    for (int32_t steps = 0; steps <= ObjectTableSize(); ++steps) {
        // Take object 5 with parent 3, whose parent is -1. Asking for 3 is true on the first turn
        // and asking for -1 is true on the second. Asking for 5 matches neither link and ends as
        // false.
        if (object->parent == parent.index) return true;
        object = ObjectNamed(object->parent);
        if (!object) return false;
    }
    // Reached when the chain is longer than the table, which means that it loops. The step limit
    // turns that into false instead of an endless walk.
    return false;
}

// Changes the default on the object alone. CreateInstance copies it into new instances, so those
// that exist already keep their own flag.
void Impl_object_set_persistent(ObjectRef obj, bool value) {
    if (CObjectTW* object = ObjectNamed(obj.index)) object->persistent = value;
}

void Impl_object_set_visible(ObjectRef obj, bool value) {
    if (CObjectTW* object = ObjectNamed(obj.index)) object->visible = value;
}

// ---- event built-ins ----

void PerformOnSelf(twval self, int32_t type, int64_t subtype) {
    // Self is reduced to an instance id and looked up again in the id map. A caller that is no
    // instance, or one that is no longer in the map, ends the call without an error.
    const int32_t id = ValueToInstanceId(CallerSelf(self));
    if (!IsInstanceId(id)) return;
    CInstance* instance = GetInstanceIdMap().Find(id);
    if (!instance || !instance->object) return;
    // Event subtypes are 32-bit: a larger one names no event.
    if (subtype < INT32_MIN || subtype > INT32_MAX) return;
    // Undefined, null and unset all count as having no other and are passed on as a null pointer.
    // A remaining value that is no object raises before the event runs.
    const twval other = CurrentThread().other;
    VXObjectBase* otherObject = nullptr;
    if (other != kUndefined && other != kNull && other != kUnset) {
        otherObject = ValueToObjectOrNull(other);
        if (!otherObject) RaiseError("expected object");
    }
    instance->PerformEvent(type, static_cast<int32_t>(subtype), otherObject);
}

// The event built-ins hold nothing the collector cannot see (the instances they name are the room's,
// the objects rooted), so the events they run may collect when their caller may.
twval Native_event_perform(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    // Too few arguments raise before anything is converted; extra ones are ignored.
    if (argc < 2) ArgumentCountError("event_perform", argc, 2);
    const int32_t type = ConvertArgument<int32_t, "event_perform">("type", argv[0]);
    const int32_t numb = ConvertArgument<int32_t, "event_perform">("numb", argv[1]);
    PerformOnSelf(self, type, numb);
    return kUndefined;
}

twval Native_event_perform_object(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    if (argc < 3) ArgumentCountError("event_perform_object", argc, 3);
    const ObjectRef obj = ConvertArgument<ObjectRef, "event_perform_object">("obj", argv[0]);
    const int32_t type = ConvertArgument<int32_t, "event_perform_object">("type", argv[1]);
    const int32_t numb = ConvertArgument<int32_t, "event_perform_object">("numb", argv[2]);
    CObjectTW* object = ObjectNamed(obj.index);
    if (!object) RaiseError("asset not found");
    // The event is run from the named object, with the caller's self and other. Self is handed on
    // as it is, without the instance lookup that PerformOnSelf makes.
    object->PerformEvent(type, numb, CallerSelf(self), CurrentThread().other);
    return kUndefined;
}

twval Native_event_user(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    if (argc < 1) ArgumentCountError("event_user", argc, 1);
    const int32_t numb = ConvertArgument<int32_t, "event_user">("numb", argv[0]);
    // User events start at subtype 10, so 0 becomes 10 and 15 becomes 25. The sum is made in 64
    // bits: 2147483647 gives 2147483657, which PerformOnSelf turns away, where a 32-bit sum would
    // overflow.
    PerformOnSelf(self, kEventOther, int64_t{numb} + 10);
    return kUndefined;
}

twval Native_event_inherited(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    if (CurrentEvent.ownerType != CObjectTW::StaticTypeId()) return kUndefined;
    // The climb starts from the object that owns the running event, not from the instance's own
    // object. With 5 a child of 4 and 4 a child of 3, a handler owned by 5 goes to 4, and one
    // owned by 4 goes to 3. Starting from the instance would reach 4 each time.
    const CObjectTW* owner = ObjectNamed(CurrentEvent.ownerIndex);
    CObjectTW* parent = owner ? owner->GetParent() : nullptr;
    if (!parent) return kUndefined;
    parent->PerformEvent(CurrentEvent.type, CurrentEvent.number, CallerSelf(self), CurrentThread().other);
    return kUndefined;
}

}  // namespace

void ObjectModuleInit() {
    VXObjectBase* global = GetGlobalObject();
    // The event-state variables get no setter, which is what makes them read-only.
    DefineAccessorProperty(global, InternAtom("event_action"), GetEventAction, nullptr, "event_action", 0);
    DefineAccessorProperty(global, InternAtom("event_number"), GetEventNumber, nullptr, "event_number", 0);
    DefineAccessorProperty(global, InternAtom("event_object"), GetEventObject, nullptr, "event_object", 0);
    DefineAccessorProperty(global, InternAtom("event_type"), GetEventType, nullptr, "event_type", 0);

    DefineBuiltin<Impl_object_exists, "object_exists", "obj">();
    DefineBuiltin<Impl_object_get_name, "object_get_name", "obj">();
    DefineBuiltin<Impl_object_get_sprite, "object_get_sprite", "obj">();
    DefineBuiltin<Impl_object_get_mask, "object_get_mask", "obj">();
    DefineBuiltin<Impl_object_get_parent, "object_get_parent", "obj">();
    DefineBuiltin<Impl_object_get_persistent, "object_get_persistent", "obj">();
    DefineBuiltin<Impl_object_get_visible, "object_get_visible", "obj">();
    DefineBuiltin<Impl_object_get_solid, "object_get_solid", "obj">();
    DefineBuiltin<Impl_object_get_physics, "object_get_physics", "obj">();
    DefineBuiltin<Impl_object_is_ancestor, "object_is_ancestor", "obj", "parent">();
    DefineBuiltin<Impl_object_set_sprite, "object_set_sprite", "obj", "spr">();
    DefineBuiltin<Impl_object_set_mask, "object_set_mask", "obj", "spr">();
    DefineBuiltin<Impl_object_set_persistent, "object_set_persistent", "obj", "pers">();
    DefineBuiltin<Impl_object_set_visible, "object_set_visible", "obj", "vis">();
    DefineBuiltin<Impl_object_set_solid, "object_set_solid", "obj", "solid">();

    // These need self, which the Impl_ functions above do not receive, so they are native
    // functions that check and convert their own arguments. The number given with each is the
    // count its own check asks for.
    DefineNativeFunction(global, InternAtom("event_perform"), Native_event_perform, 2, "event_perform", 0);
    DefineNativeFunction(global, InternAtom("event_perform_object"), Native_event_perform_object, 3,
                         "event_perform_object", 0);
    DefineNativeFunction(global, InternAtom("event_user"), Native_event_user, 1, "event_user", 0);
    DefineNativeFunction(global, InternAtom("event_inherited"), Native_event_inherited, 0, "event_inherited", 0);
    DefineEventPerformAsync();

    // CObjectTW::CreateWrapper copies the properties of "[[TWObject]]" when it makes a wrapper.
    // This has to run before the first object gets one, or that wrapper lacks the instance
    // variables.
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("Object", "[[TWObject]]", 0);
    for (const Variable& v : kInstanceVariables)
        prototype->PutOwnProperty(InternAtom(v.name),
                                  NewDirectAccessorValue(v.getter, v.directGetter, v.setter, v.directSetter, v.name), 0);
    DefineNativeFunction(prototype, InternAtom("toString"), InstanceToString, 0, "toString", 0);
}

}  // namespace tw

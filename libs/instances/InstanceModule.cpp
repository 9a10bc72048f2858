// The instance built-ins: creation on a layer or at a depth, copy, change, destroy, the queries
// (exists, count, number, find, nearest, furthest, the index-th instance, the instances a placed
// caller or a point meets) and (de)activation by object, by region, by layer and of everything.
//
// Walks that run events or change flags read their lists by position and re-read the length, or
// work on a copy taken first: events may create instances of the very object being walked.
#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "base/StoredFloat.h"
#include "collision/CollisionQueries.h"
#include "collision/InstanceCollision.h"
#include "instances/Instance.h"
#include "instances/InstanceIterator.h"
#include "instances/RoomInterface.h"
#include "collision/CollisionBuiltins.h"
#include "data/DsList.h"
#include "modules/ModuleInits.h"
#include "instances/TargetArgument.h"
#include "instances/WithTargets.h"
#include "rooms/Layer.h"
#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Interpreter.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

namespace tw {

namespace {

constexpr int32_t kNone = kTargetNone;

// Null becomes the number -4, so a script that finds nothing gets the "none" target and not
// undefined.
twval InstanceValue(CInstance* instance) { return instance ? BoxObject(instance->GetWrapper()) : BoxInt32(kNone); }

CInstance* AsInstance(VXObjectBase* object) { return object ? ValueAsInstance(BoxObject(object)) : nullptr; }

// The caller as an instance, or the TypeError "type error".
CInstance* RequireInstance(SelfArg self) {
    CInstance* instance = AsInstance(self.object);
    if (!instance) RaiseScriptError(kTypeError, "type error");
    return instance;
}

// Without a self object the value is undefined, which is no instance, so an InstanceIterator over
// target -1 yields nothing.
twval SelfValue(SelfArg self) { return self.object ? BoxObject(self.object) : kUndefined; }

// Converts a value inside a built-in's implementation, reporting a refusal as the argument error.
template <class Convert>
auto ConvertArgument(const char* builtin, const char* argument, Convert&& convert) {
    // The converter takes the address of the argument's name, so the name is kept in a local that
    // outlives the call.
    const char* name = argument;
    return detail::ConvertInNativeFrame(builtin, &name, convert);
}

// A layer named by a string (without regard to case) or by its id; null when the room has none.
CLayer* FindLayer(CRoomTW* room, const char* builtin, twval layer) {
    return ConvertArgument(builtin, "layer", [&] { return LayerManager::GetLayerByValue(room, layer); });
}

// Creation never leaves an instance on no layer: a layer the room lacks is an error naming it.
[[noreturn]] void RaiseNoSuchLayer(twval layer) {
    // A string is quoted and anything else is shown as an id: "Walls" gives `layer "Walls" does
    // not exist in the current room`, 12 gives `layer id 12 does not exist in the current room`.
    std::string text;
    if (ValueIsString(layer))
        text = fmt::format("layer \"{}\" does not exist in the current room", ValueCString(layer));
    else
        text = fmt::format("layer id {} does not exist in the current room", ArgToInt32(layer));
    RaiseError(text.c_str());
}

// The optional variable struct: only the fifth argument counts, and it must be an object.
VXObjectBase* VariableStruct(const Optional<twval>& vars) {
    // An omitted argument is fine and gives null; one that is passed but is no object, such as the
    // number 5, raises the error.
    if (!vars.present) return nullptr;
    VXObjectBase* object = ValueToObjectOrNull(vars.value);
    if (!object) RaiseError("expected object");
    return object;
}

int32_t ObjectReference(const char* builtin, twval obj) {
    return ConvertArgument(builtin, "obj", [&] { return ToAssetIndex<CObjectTW>(obj); });
}

// ---- counting ----

int32_t Impl_get_instance_count() {
    // The list's size as it stands, with no test of flags, so it can be larger than InstanceCount
    // gives for -3, which counts only active entries. Without a list the result is -1, where
    // InstanceCount gives 0.
    const InstanceList* active = CurrentActiveInstances();
    return active ? static_cast<int32_t>(active->size()) : -1;
}

// The index-th active instance of the room's active list.
twval InstanceAtIndex(int32_t index) {
    if (index < 0) return BoxInt32(kNone);
    int32_t seen = 0;
    // Entries that are not active take no index. With A active, B deactivated and C active, index
    // 0 gives A and index 1 gives C. Each call walks from the start of the list, so a script that
    // loops over all indexes does quadratic work.
    for (InstanceIterator it(kTargetAll, kUndefined, kUndefined); CInstance* instance = it.Current(); it.Next()) {
        if (!instance->IsActive()) continue;
        if (seen++ == index) return InstanceValue(instance);
    }
    return BoxInt32(kNone);
}

twval Impl_get_instance_id(int32_t index) { return InstanceAtIndex(index); }

// Matches the object index exactly, so instances of descendants are not counted. The default
// requiredFlags of 0 accepts any active instance, since flags & 0 is 0.
int32_t CountActiveOfObject(const InstanceList& list, int32_t objectIndex, uint32_t requiredFlags = 0) {
    int32_t n = 0;
    for (const CInstance* instance : list)
        if (instance->IsActive() && instance->objectIndex == objectIndex && (instance->flags & requiredFlags) == requiredFlags)
            ++n;
    return n;
}

int32_t InstanceCount(int32_t target) {
    const InstanceList* active = CurrentActiveInstances();
    // This comes before the target is looked at, so with no active list even an existing instance
    // id counts 0.
    if (!active) return 0;
    if (target == kTargetAll) {
        int32_t n = 0;
        for (const CInstance* instance : *active)
            if (instance->IsActive()) ++n;
        return n;
    }
    if (IsInstanceId(target)) {
        const CInstance* instance = FindInstanceById(target);
        return instance && instance->IsActive() ? 1 : 0;
    }
    if (IsObjectIndex(target)) {
        const CObjectTW* object = FindObjectByIndex(target);
        if (!object) return 0;
        // A changed instance sits in its new object's lists and in ChangedInstances: it is left out
        // of the first count so that it counts once.
        constexpr uint32_t kSkipped = kInstanceDeleted | kInstanceDeactivated | kInstanceObjectChanged;
        // The mask is 0x40003. A visible instance changed in this step has 0x40010 among its
        // flags; the AND leaves 0x40000, so the loop passes it over and the ChangedInstances count
        // below picks it up.
        int32_t n = 0;
        for (const CInstance* instance : object->recursiveInstances)
            if (!(instance->flags & kSkipped)) ++n;
        // Of the pending activations only those still in the inactive list, which is outside the
        // object's lists: one deactivated and activated again within the step is counted above.
        return n + CountActiveOfObject(ChangedInstances, target) +
               CountActiveOfObject(ActivationPending, target, kInstanceInInactiveList);
    }
    return 0;
}

int32_t Impl_instance_number(SelfArg self, TargetArg obj) {
    const int32_t target = obj.id;
    // Self and other are answered here because InstanceCount knows only -3, instance ids and
    // object indexes and gives 0 for the rest. A value that is no object counts 0, but an object
    // that is not an instance is a type error.
    if (target == kTargetSelf || target == kTargetOther) {
        const twval value = target == kTargetSelf ? SelfValue(self) : CurrentThread().other;
        VXObjectBase* object = ValueToObjectOrNull(value);
        if (!object) return 0;
        CInstance* instance = AsInstance(object);
        if (!instance) RaiseScriptError(kTypeError, "type error");
        return instance->IsActive() ? 1 : 0;
    }
    return InstanceCount(target);
}

// ---- creation, copy, change, destroy ----

twval Impl_instance_create_layer(double x, double y, twval layer, twval obj, Optional<twval> vars) {
    CRoomTW* room = GetCurrentRoom();
    // With no room the call returns -4 before any argument is converted, so a bad layer or object
    // goes unreported. Otherwise the checks run in the order layer, variable struct, object, and
    // the first to fail decides the error. All of them come before the room is asked to create
    // anything, so a refused call creates no instance.
    if (!room) return BoxInt32(kNone);
    CLayer* target = FindLayer(room, "instance_create_layer", layer);
    if (!target) RaiseNoSuchLayer(layer);
    VXObjectBase* variables = VariableStruct(vars);
    const int32_t objectIndex = ObjectReference("instance_create_layer", obj);
    return InstanceValue(CRoomTW::CreateInstanceLayer(room, objectIndex, -1, target, static_cast<float>(x),
                                                      static_cast<float>(y), 1.0f, 1.0f, 0.0f, variables));
}

twval Impl_instance_create_depth(double x, double y, int32_t depth, twval obj, Optional<twval> vars) {
    CRoomTW* room = GetCurrentRoom();
    if (!room) return BoxInt32(kNone);
    // The struct is checked before the object reference, as in instance_create_layer; there is no
    // layer to look up, only a depth handed to the room.
    VXObjectBase* variables = VariableStruct(vars);
    const int32_t objectIndex = ObjectReference("instance_create_depth", obj);
    return InstanceValue(CRoomTW::CreateInstanceDepth(room, objectIndex, -1, depth, static_cast<float>(x),
                                                      static_cast<float>(y), 1.0f, 1.0f, 0.0f, variables));
}

void Impl_instance_destroy(SelfArg self, Optional<TargetArg> obj, Optional<bool> perf) {
    // Called without arguments, it destroys the caller and runs its Destroy event. Other is passed
    // along because the target may be -2.
    const int32_t target = obj.present ? obj.value.id : kTargetSelf;
    DestroyInstances(SelfValue(self), CurrentThread().other, target, perf.Or(true));
}

bool Impl_instance_exists(SelfArg self, TargetArg obj) {
    const int32_t target = obj.id;
    // Stops at the first active instance. The walk also yields deactivated and deleted ones, so a
    // target whose instances are all in such states does not exist for the script.
    for (InstanceIterator it(target, SelfValue(self), CurrentThread().other); CInstance* instance = it.Current();
         it.Next())
        if (instance->IsActive()) return true;
    return false;
}

void Impl_instance_change(SelfArg self, twval obj, bool perf) {
    CInstance* instance = RequireInstance(self);
    const int32_t objectIndex = ObjectReference("instance_change", obj);
    // The range test keeps negative indexes and instance ids away from the lookup; they end in the
    // same "asset not found" error as an index that no object has.
    CObjectTW* object = IsObjectIndex(objectIndex) ? FindObjectByIndex(objectIndex) : nullptr;
    if (!object) RaiseError("asset not found");
    instance->ChangeObject(object, perf);
}

twval Impl_instance_copy(SelfArg self, bool perf) {
    // The caller is checked before the room, so a self that is no instance raises the type error
    // even when there is no room.
    CInstance* source = RequireInstance(self);
    CRoomTW* room = GetCurrentRoom();
    if (!room) return BoxInt32(kNone);
    return InstanceValue(CRoomTW::CopyInstance(room, source, perf));
}

// ---- finding ----

twval Impl_instance_find(SelfArg self, TargetArg obj, int32_t n) {
    if (n < 0) return BoxInt32(kNone);
    const int32_t target = obj.id;
    // The walk over an object lists an instance changed into it, or activated again, within this
    // step a second time: each counts once.
    InstanceList seen;
    for (InstanceIterator it(target, SelfValue(self), CurrentThread().other); CInstance* instance = it.Current();
         it.Next()) {
        // The size of `seen` is the index of the instance at hand, so it is compared before the
        // instance is added. Say the object's list yields A and B and the pending lists yield B
        // and D: for n = 2, A and B are stored, the second B is skipped, and D is met with size 2
        // and returned. The list never holds more than n entries.
        if (!instance->IsActive() || std::find(seen.begin(), seen.end(), instance) != seen.end()) continue;
        if (static_cast<int32_t>(seen.size()) == n) return InstanceValue(instance);
        seen.push_back(instance);
    }
    return BoxInt32(kNone);
}

// The list nearest and furthest search: the room's active list for -3, an object's recursive list.
const InstanceList* DistanceCandidates(TargetArg obj) {
    // Self, other and single instance ids have no list here, so nearest and furthest answer -4 for
    // them. ChangedInstances and ActivationPending are not read either: an instance activated
    // while in the inactive list becomes a candidate only once it is back in the list searched.
    const int32_t target = obj.id;
    if (target == kTargetAll) return CurrentActiveInstances();
    if (IsObjectIndex(target))
        if (const CObjectTW* object = FindObjectByIndex(target)) return &object->recursiveInstances;
    return nullptr;
}

// Squared distances in floats; the first found wins ties.
template <bool kNearest>
twval FindByDistance(double x, double y, TargetArg obj) {
    const InstanceList* list = DistanceCandidates(obj);
    if (!list) return BoxInt32(kNone);
    const float px = static_cast<float>(x);
    const float py = static_cast<float>(y);
    // The start values let the first active instance win: a squared distance is at least 0, which
    // is above -1, and is normally below FLT_MAX. From (0, 0), an instance at (3, 4) has 25 and
    // one at (6, 8) has 100, so nearest gives the first and furthest the second. A NaN distance
    // fails both comparisons and is never chosen. The caller is not left out, so an instance that
    // searches for its own object from its own position can find itself at distance 0.
    float best = kNearest ? FLT_MAX : -1.0f;
    CInstance* found = nullptr;
    for (CInstance* instance : *list) {
        if (!instance->IsActive()) continue;
        const float dx = instance->x - px;
        const float dy = instance->y - py;
        const float d = dx * dx + dy * dy;
        if (kNearest ? d < best : d > best) {
            best = d;
            found = instance;
        }
    }
    return InstanceValue(found);
}

twval Impl_instance_furthest(double x, double y, TargetArg obj) { return FindByDistance<false>(x, y, obj); }
twval Impl_instance_nearest(double x, double y, TargetArg obj) { return FindByDistance<true>(x, y, obj); }

// Shares InstanceAtIndex with the instance_id property, so both number the instances alike.
twval Impl_instance_id_get(SelfArg, int32_t index) { return InstanceAtIndex(index); }

// ---- what a placed caller or a point meets ----

twval Impl_instance_place(SelfArg self, double x, double y, TargetArg obj) {
    CInstance* instance = RequireInstance(self);
    // With null as the last argument the single instance met is the return value; the list variant
    // passes a vector to be filled and ignores the return value.
    return InstanceValue(Collision_InstancePlace(instance, NarrowToFloat(x), NarrowToFloat(y), obj.id, nullptr));
}

int32_t Impl_instance_place_list(SelfArg self, double x, double y, TargetArg obj, CDS_List* list, bool ordered) {
    CInstance* instance = RequireInstance(self);
    // Narrowed once, so that the collision test and the ordering by distance use the very same
    // point.
    const float px = NarrowToFloat(x);
    const float py = NarrowToFloat(y);
    std::vector<CInstance*> found;
    Collision_InstancePlace(instance, px, py, obj.id, &found);
    Collision_FillList(found, list, px, py, ordered);
    // The number found by this call, taken from the local vector and not from the script's list.
    return static_cast<int32_t>(found.size());
}

twval Impl_instance_position(double x, double y, TargetArg obj) {
    // Only a point is tested, so unlike instance_place this needs no instance as its caller.
    return InstanceValue(Collision_InstancePosition(NarrowToFloat(x), NarrowToFloat(y), obj.id, nullptr));
}

// Ordered sorts by the distance from the point, as instance_place_list does.
int32_t Impl_instance_position_list(double x, double y, TargetArg obj, CDS_List* list, bool ordered) {
    const float px = NarrowToFloat(x);
    const float py = NarrowToFloat(y);
    std::vector<CInstance*> found;
    Collision_InstancePosition(px, py, obj.id, &found);
    Collision_FillList(found, list, px, py, ordered);
    return static_cast<int32_t>(found.size());
}

// ---- activation ----

void Impl_instance_activate_all(SelfArg) {
    // The loop runs over a list returned by value, so Activate may alter the room's own lists
    // without disturbing it.
    for (CInstance* instance : CollectDeactivatedInstances()) instance->Activate();
}

void Impl_instance_activate_object(SelfArg self, TargetArg obj) {
    const int32_t target = obj.id;
    for (InstanceIterator it(target, SelfValue(self), CurrentThread().other); CInstance* instance = it.Current();
         it.Next())
        instance->Activate();
    // Only an object index needs the second pass. Instances in the inactive list are outside their
    // object's lists, so the walk above does not find them there, while an instance id is looked
    // up in the id map whatever list holds the instance.
    if (!IsObjectIndex(target) || !FindObjectByIndex(target)) return;
    const InstanceList* inactive = CurrentInactiveInstances();
    if (!inactive) return;
    // Read by position with the size taken anew each time, because the list belongs to the room
    // and Activate runs inside the loop.
    for (size_t i = 0; i < inactive->size(); ++i) {
        CInstance* instance = (*inactive)[i];
        // Takes descendants too, to match the recursive list of the first pass. The object link
        // can be null, hence the test before IsDescendantOf.
        if (instance->objectIndex == target || (instance->object && instance->object->IsDescendantOf(target)))
            instance->Activate();
    }
}

// The region of instance_activate_region and instance_deactivate_region; touching counts as inside.
struct Region {
    float left, top, right, bottom;

    // The far edges are added up in double and narrowed once, so they do not gather the rounding
    // of an already narrowed left or top.
    Region(double left, double top, double width, double height)
        : left(NarrowToFloat(left)),
          top(NarrowToFloat(top)),
          right(NarrowToFloat(left + width)),
          bottom(NarrowToFloat(top + height)) {}

    bool Outside(double boxLeft, double boxTop, double boxRight, double boxBottom) const {
        // The comparisons are strict. For a region from 0 to 100, a box that starts at 100 is not
        // outside, since 100 > 100 is false; one that starts at 101 is.
        return boxRight < left || boxBottom < top || boxLeft > right || boxTop > bottom;
    }
    bool OutsideBox(CInstance* instance) const {
        // The box is in whole numbers, in the order left, top, right, bottom. An instance without
        // a collision component gets a box of no size at its truncated position: x = 100.7 becomes
        // 100 and still touches a region that ends at 100.
        int32_t box[4] = {0, 0, 0, 0};
        if (InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance))
            c->GetBBox(box);
        else
            box[0] = box[2] = TruncateToInt32(instance->x), box[1] = box[3] = TruncateToInt32(instance->y);
        return Outside(box[0], box[1], box[2], box[3]);
    }
};

// A sleeping instance with a sprite (or a mask) is tested by its box, one without as its position.
void Impl_instance_activate_region(SelfArg, double left, double top, double width, double height, bool inside) {
    const Region region(left, top, width, height);
    for (CInstance* instance : CollectDeactivatedInstances()) {
        const bool outside = GetInstanceMaskSprite(instance)
                                 ? region.OutsideBox(instance)
                                 : region.Outside(instance->x, instance->y, instance->x, instance->y);
        // Differing values select the wanted side. With inside true, an instance that is not
        // outside gives false != true and is activated; with inside false, the ones that are
        // outside are activated.
        if (outside != inside) instance->Activate();
    }
}

// Applies `change` to the instance of each instance element of the layer.
template <class Change>
void ForEachLayerInstance(const char* builtin, twval layer, Change&& change) {
    // A missing room or layer quietly does nothing here, unlike creation, which raises an error
    // for an unknown layer.
    CRoomTW* room = GetCurrentRoom();
    if (!room) return;
    CLayer* found = FindLayer(room, builtin, layer);
    if (!found) return;
    // The next link is read after `change` has run, so `change` must leave the current element
    // alive and linked.
    for (CLayerElement* e = found->first; e; e = e->next) {
        if (e->elementType != kElementInstance) continue;
        auto* element = static_cast<CLayerInstanceElement*>(e);
        // An element may carry only an id and no pointer yet; it is then looked up by that id, and
        // skipped if nothing is found.
        CInstance* instance = element->instance ? element->instance : FindInstanceById(element->instanceId);
        if (instance) change(instance);
    }
}

void Impl_instance_activate_layer(SelfArg, twval layer) {
    ForEachLayerInstance("instance_activate_layer", layer, [](CInstance* instance) {
        if (instance->flags & kInstanceDeactivated) instance->Activate();
    });
}

void Impl_instance_deactivate_all(SelfArg self, bool notme) {
    // The caller is put to sleep with the rest and woken again below when notme is set. The flags
    // are tested once more at each entry, since the list was collected before the first
    // Deactivate.
    for (CInstance* instance : CollectActiveInstances())
        if (instance->IsActive()) instance->Deactivate();
    if (!notme) return;
    CInstance* me = AsInstance(self.object);
    // A caller that is deleted or held out is not woken: notme undoes a deactivation and nothing
    // else.
    if (me && !(me->flags & (kInstanceDeleted | kInstanceHeldOut))) me->Activate();
}

void Impl_instance_deactivate_object(SelfArg self, TargetArg obj) {
    const int32_t target = obj.id;
    // The walk includes ActivationPending, so instances of exactly this object that were activated
    // earlier in the step, but still sit in the inactive list, are reached too. One yielded twice
    // is skipped once it is no longer active.
    for (InstanceIterator it(target, SelfValue(self), CurrentThread().other); CInstance* instance = it.Current();
         it.Next())
        if (instance->IsActive()) instance->Deactivate();
}

void Impl_instance_deactivate_region(SelfArg self, double left, double top, double width, double height, bool inside,
                                     bool notme) {
    const Region region(left, top, width, height);
    // As in instance_activate_region, the inequality picks the side: inside true takes instances
    // that are not outside, inside false the others. Every instance is tested through OutsideBox
    // here, with or without a mask sprite.
    for (CInstance* instance : CollectActiveInstances())
        if (instance->IsActive() && region.OutsideBox(instance) != inside) instance->Deactivate();
    if (!notme) return;
    CInstance* me = AsInstance(self.object);
    // Only a caller whose sole inactive flag is Deactivated is woken. The mask is 0x100003: flags
    // 0x12 leave 0x2 and the caller is activated; 0x10 leaves 0, as the caller was never put to
    // sleep; 0x13 leaves 0x3, as it is deleted as well, and it stays as it is.
    if (me && (me->flags & kInstanceInactiveMask) == kInstanceDeactivated) me->Activate();
}

void Impl_instance_deactivate_layer(SelfArg, twval layer) {
    ForEachLayerInstance("instance_deactivate_layer", layer, [](CInstance* instance) {
        if (!(instance->flags & kInstanceDeactivated)) instance->Deactivate();
    });
}

}  // namespace

void InstanceModuleInit() {
    InstallWithTargetCollector();
    constexpr BuiltinOptions kOptions{.attributes = 0};
    // Creation, copy, change and destroy run events; what they keep across them is the room's.
    constexpr BuiltinOptions kRunsEvents{.attributes = 0, .runsScripts = true};
    // instance_count and instance_id are properties backed by getters, with null given in place of
    // a setter; the second takes an index.
    DefineAccessorProperty(nullptr, InternAtom("instance_count"),
                           Builtin<Impl_get_instance_count, "GET_instance_count">, nullptr, "instance_count", 0);
    DefineIndexedAccessorProperty(nullptr, InternAtom("instance_id"),
                                  Builtin<Impl_get_instance_id, "GET_instance_id", "index">, nullptr, "instance_id", 0);
    // The strings after the built-in's name are its script arguments, in the order of the
    // implementation's parameters. A leading SelfArg is not an argument and gets no name. A new
    // built-in whose work can run events belongs with kRunsEvents, as the ones here do.
    DefineBuiltin<Impl_instance_create_layer, "instance_create_layer", "x", "y", "layer", "obj", "vars">(kRunsEvents);
    DefineBuiltin<Impl_instance_create_depth, "instance_create_depth", "x", "y", "depth", "obj", "vars">(kRunsEvents);
    DefineBuiltin<Impl_instance_destroy, "instance_destroy", "obj", "perf">(kRunsEvents);
    DefineBuiltin<Impl_instance_exists, "instance_exists", "obj">(kOptions);
    DefineBuiltin<Impl_instance_change, "instance_change", "obj", "perf">(kRunsEvents);
    DefineBuiltin<Impl_instance_copy, "instance_copy", "perf">(kRunsEvents);
    DefineBuiltin<Impl_instance_find, "instance_find", "obj", "n">(kOptions);
    DefineBuiltin<Impl_instance_furthest, "instance_furthest", "x", "y", "obj">(kOptions);
    DefineBuiltin<Impl_instance_nearest, "instance_nearest", "x", "y", "obj">(kOptions);
    DefineBuiltin<Impl_instance_number, "instance_number", "obj">(kOptions);
    DefineBuiltin<Impl_instance_id_get, "instance_id_get", "index">(kOptions);
    DefineBuiltin<Impl_instance_place, "instance_place", "x", "y", "obj">(kOptions);
    DefineBuiltin<Impl_instance_place_list, "instance_place_list", "x", "y", "obj", "list", "ordered">(kOptions);
    DefineBuiltin<Impl_instance_position, "instance_position", "x", "y", "obj">(kOptions);
    DefineBuiltin<Impl_instance_position_list, "instance_position_list", "x", "y", "obj", "list", "ordered">(kOptions);
    DefineBuiltin<Impl_instance_activate_all, "instance_activate_all">(kOptions);
    DefineBuiltin<Impl_instance_activate_object, "instance_activate_object", "obj">(kOptions);
    DefineBuiltin<Impl_instance_activate_region, "instance_activate_region", "left", "top", "width", "height",
                  "inside">(kOptions);
    DefineBuiltin<Impl_instance_activate_layer, "instance_activate_layer", "layer">(kOptions);
    DefineBuiltin<Impl_instance_deactivate_all, "instance_deactivate_all", "notme">(kOptions);
    DefineBuiltin<Impl_instance_deactivate_object, "instance_deactivate_object", "obj">(kOptions);
    DefineBuiltin<Impl_instance_deactivate_region, "instance_deactivate_region", "left", "top", "width", "height",
                  "inside", "notme">(kOptions);
    DefineBuiltin<Impl_instance_deactivate_layer, "instance_deactivate_layer", "layer">(kOptions);
}

}  // namespace tw

/*
 * Keeps the table of game objects, fills it from the "OBJT" chunk and gives objects the wrappers
 * through which scripts use them. Loading has a fixed order: entries are checked, registered and
 * filled, then looping parent links are cut and the rest become prototypes, then the loaded hooks
 * run, and the event lists come last because they follow parent links. Objects also list their own
 * instances and those of their descendants, which the wrapper operations use to pass reads and
 * writes on to instances. The table, the event lists and the hook lists are shared by the whole
 * program.
 */
#include "instances/Objects.h"

#include <algorithm>
#include <memory>

#include "entities/EntityStore.h"
#include "instances/Events.h"
#include "instances/Instance.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/VM.h"
#include "wad/ComponentRegistry.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {

// These run while an entry is being parsed and get just the new entity, before the object points
// to it. ObjectLoadedHooks run later, once the hierarchy stands.
std::vector<EntityHook> ObjectEntityCreatedHooks;
std::vector<ObjectHook> ObjectLoadedHooks;

namespace {

// A static inside the function is made on first use, so the table is ready even for code that runs
// during static initialisation.
ResourceTable& Objects() {
    static ResourceTable table;
    return table;
}

// 120 KB made when a game's objects are first sorted into events: a run without a game never
// touches (nor, at exit, destroys) them.
using EventListRow = ObjectEventList[kEventSubtypeCount];
// make_unique does not accept an array of known bound, so the array sits in a struct.
struct EventLists {
    EventListRow cells[kEventTypeCount];
};
std::unique_ptr<EventLists> gEventLists;

// The type is not checked here: callers pass event constants. Numbers from outside go through
// GetObjectEventList, which checks them.
EventListRow& EventListsOfType(int32_t type) {
    if (!gEventLists) gEventLists = std::make_unique<EventLists>();
    return gEventLists->cells[type];
}

// Five 4-byte fields: name, parent, persistent, visible and the event count. An event record below
// has three, hence 12.
constexpr int64_t kObjectEntryHeader = 20;
constexpr int64_t kEventRecordSize = 12;

CObjectTW* ObjectAt(int32_t index) {
    const auto& items = Objects().items;
    // The cast turns a negative index into a huge one, -1 into 4294967295, so a single comparison
    // refuses both ends. An empty slot gives null too.
    return static_cast<uint32_t>(index) < items.size() ? static_cast<CObjectTW*>(items[static_cast<uint32_t>(index)])
                                                       : nullptr;
}

// Keeps the order of the rest, which matters because the wrapper reads from the front of these
// lists. An instance that is not in the list changes nothing.
void RemoveFirst(InstanceList& list, CInstance* instance) {
    auto found = std::find(list.begin(), list.end(), instance);
    if (found != list.end()) list.erase(found);
}

}  // namespace

// ---- CObjectTW ----

CObjectTW::CObjectTW() = default;

CObjectTW::~CObjectTW() {
    // The last collection frees objects and instances in no particular order: their links are not
    // followed then.
    if (!(gGCHeap && gGCHeap->ShuttingDown())) {
        // Instances can outlive their object, so their back pointers are cleared before it goes.
        for (CInstance* i : instances) i->object = nullptr;
        for (CInstance* i : recursiveInstances) i->object = nullptr;
    }
    // Entity 0 means none. This runs during shutdown as well, since it follows no link to another
    // collected object.
    if (entity) GetEntityStore().DestroyEntity(entity);
}

// The parent is held as an index and needs no marking. Events recorded without a function are
// skipped.
void CObjectTW::TraceChildren() {
    for (const ObjectEvent& e : events)
        if (e.function) GCMarkObject(e.function);
}

CObjectTW* CObjectTW::GetParent() const { return parent == -1 ? nullptr : ObjectAt(parent); }

// The index is stored first because GetParent reads it. An object without a parent gets the plain
// object prototype, or unset while that does not exist yet. The parent's children are not updated
// here; BuildObjectHierarchy does that.
void CObjectTW::SetParent(int32_t index) {
    parent = index;
    CObjectTW* p = GetParent();
    VXObjectBase* w = GetWrapperUntraced();
    if (p)
        w->SetPrototypeRaw(BoxObject(p->GetWrapperUntraced()));
    else
        w->SetPrototypeRaw(gIntrinsics.objectPrototype ? BoxObject(gIntrinsics.objectPrototype) : kUnset);
}

// Starts at the parent, so an object is not its own descendant. The walk ends only if the chain
// does, which BuildObjectHierarchy ensures by cutting loops.
bool CObjectTW::IsDescendantOf(int32_t index) const {
    for (const CObjectTW* o = GetParent(); o; o = o->GetParent())
        if (o->GetIndex() == index) return true;
    return false;
}

bool CObjectTW::HasEvent(int32_t type, int32_t subtype, bool alsoAncestors) const {
    // Without alsoAncestors the step gives null, so the loop ends after this object. An event
    // recorded with a null function still counts as present.
    for (const CObjectTW* o = this; o; o = alsoAncestors ? o->GetParent() : nullptr)
        for (const ObjectEvent& e : o->events)
            if (e.type == type && e.subtype == subtype) return true;
    return false;
}

void CObjectTW::AddInstance(CInstance* instance) {
    instances.push_back(instance);
    // The walk starts at this object, so the instance lands in both of its lists. With 5 a child
    // of 3, an instance of 5 joins instances of 5 and recursiveInstances of 5 and of 3.
    for (CObjectTW* o = this; o; o = o->GetParent()) o->recursiveInstances.push_back(instance);
}

void CObjectTW::RemoveInstance(CInstance* instance) {
    RemoveFirst(instances, instance);
    RemoveFirst(recursiveInstances, instance);
}

CInstance* CObjectTW::CreateInstance() {
    auto* instance = new CInstance;
    instance->CreateEntity();
    instance->SetObject(this);
    // The object's defaults are copied as they are at this moment; the instance's flags go their
    // own way from here.
    instance->SetPersistent(persistent);
    instance->SetVisible(visible);
    return instance;
}

// ---- the table ----

CObjectTW* FindObjectByIndex(int32_t id) {
    // Takes either an object index or an instance id. An id leads to the instance's object, but
    // only while the instance is active.
    if (IsObjectIndex(id)) return ObjectAt(id);
    if (IsInstanceId(id)) {
        CInstance* instance = GetInstanceIdMap().Find(id);
        return instance && instance->IsActive() ? instance->object : nullptr;
    }
    return nullptr;
}

// Counts slots, empty ones included, so it is a bound for indices rather than a number of objects.
int32_t ObjectTableSize() { return static_cast<int32_t>(Objects().items.size()); }
int32_t ObjectCount() { return Objects().count; }

void RegisterResourceName(ResourceRefs* refs, const char* name, CObjectTW* object) {
    // Only an object without a table slot takes the name. One that has a slot keeps the name it
    // got first and is merely registered again.
    if (object->tableIndex == -1) object->name = name;
    AddResourceByName(Objects(), refs, object, name);
}

void AddObjectEvent(CObjectTW* object, int32_t type, int32_t subtype, CScriptRef* function) {
    // Recorded even without a function, so that HasEvent still finds the event.
    object->events.push_back(ObjectEvent{function, type, subtype});
    if (!function) return;
    // A collection in progress may already have traced this object, so the collector has to be
    // told of the new link or it could free the function.
    GCWriteBarrier(object, function);
    const std::string method = EventMethodName(type, subtype);
    if (!method.empty()) object->GetWrapperUntraced()->SetPropertyByName(method.c_str(), BoxObject(function));
}

// ---- loading ----

namespace {

// An entry checked whole before anything is built from it.
struct ObjectEntry {
    std::string name;
    int32_t parent = -1;
    int32_t persistent = 0;
    int32_t visible = 0;
    struct Event {
        int32_t subtype, type, script;
    };
    std::vector<Event> events;
    // Offset in the wad where the component list starts, worked out from the event count.
    int64_t components = 0;
};

bool ReadObjectEntry(LoadedWad* wad, int64_t entry, ObjectEntry* out) {
    int32_t nameRef;
    uint32_t count;
    if (!WadReadI32(wad, entry, &nameRef) || !WadReadI32(wad, entry + 4, &out->parent) ||
        !WadReadI32(wad, entry + 8, &out->persistent) || !WadReadI32(wad, entry + 12, &out->visible) ||
        !WadReadU32(wad, entry + 16, &count))
        return false;
    // A name reference of 0 is allowed and leaves the name empty.
    if (nameRef != 0) {
        const char* text;
        uint32_t length;
        if (!WadString(wad, nameRef, &text) || !WadReadU32(wad, nameRef, &length)) return false;
        out->name.assign(text, length);
    }
    // Parents are object indices; anything at or past the first instance id is damage.
    if (out->parent >= kFirstInstanceId) return false;
    const int64_t offsets = entry + kObjectEntryHeader;
    // Multiplied in 64 bits, because a damaged count such as 4294967295 times 4 does not fit in
    // 32. This also proves the offsets readable before memory is reserved for the events.
    if (!WadRangeOk(wad, offsets, int64_t{count} * 4)) return false;
    out->events.reserve(std::min<uint32_t>(count, 4096));
    for (uint32_t i = 0; i < count; ++i) {
        int32_t at;
        ObjectEntry::Event e;
        if (!WadReadI32(wad, offsets + 4 * int64_t{i}, &at) || at <= 0 || !WadRangeOk(wad, at, kEventRecordSize) ||
            !WadReadI32(wad, at, &e.subtype) || !WadReadI32(wad, at + 4, &e.type) || !WadReadI32(wad, at + 8, &e.script))
            return false;
        // Both numbers later index the event lists, so one outside the tables refuses the whole
        // entry.
        if (e.type < 0 || e.type >= kEventTypeCount || e.subtype < 0 || e.subtype >= kEventSubtypeCount) return false;
        out->events.push_back(e);
    }
    // Each event takes 16 bytes, a 4-byte offset and a 12-byte record. With 3 events the
    // components start at 20 + 48 = 68 bytes past the entry, which takes the records to lie right
    // after the offsets.
    out->components = entry + kObjectEntryHeader + 16 * int64_t{count};
    return true;
}

}  // namespace

bool ParseObjectEntry(CObjectTW* object, ResourceRefs* refs, int64_t entry, LoadedWad* wad) {
    ObjectEntry e;
    // A damaged entry is refused here, before the object has a name, a slot or a root.
    if (!ReadObjectEntry(wad, entry, &e)) return false;
    RegisterResourceName(refs, e.name.c_str(), object);
    // Its global holds its wrapper untraced: an object that took no table slot is rooted too.
    if (object->tableIndex == -1) GCAddRoot(object);
    // Stored directly and not through SetParent, because the parent may be an entry that has not
    // been read yet.
    object->parent = e.parent;
    object->persistent = e.persistent != 0;
    object->visible = e.visible != 0;
    for (const ObjectEntry::Event& event : e.events)
        AddObjectEvent(object, event.type, event.subtype, GetScriptFunction(event.script));

    EntityStore& store = GetEntityStore();
    // The new entity is made and shown to the hooks before the old one is destroyed, so both exist
    // for a moment when an object is parsed again.
    const uint32_t entity = store.CreateEntity();
    for (EntityHook hook : ObjectEntityCreatedHooks) hook(entity);
    if (object->entity) store.DestroyEntity(object->entity);
    object->entity = entity;

    return ObjectComponents().WalkList(wad, e.components, object, nullptr) >= 0;
}

bool BuildObjectHierarchy() {
    auto& items = Objects().items;
    // With objects 0 and 1 as each other's parents the limit is 3. The walk from 0 reaches 4
    // steps, so 0 loses its parent, and the walk from 1 then ends after one step.
    const size_t limit = items.size() + 1;
    bool acyclic = true;
    // A chain longer than the table loops. The loop is cut where its walk started, so that no
    // later walk of the table (a later load's, or a parent lookup) runs for ever.
    for (TWResource* slot : items) {
        auto* object = static_cast<CObjectTW*>(slot);
        if (!object) continue;
        size_t steps = 0;
        for (const CObjectTW* o = object->GetParent(); o && steps <= limit; o = o->GetParent()) ++steps;
        if (steps > limit) {
            object->parent = -1;
            acyclic = false;
        }
    }
    // A second pass, because prototypes may be linked only after the loops are gone from the whole
    // table.
    for (TWResource* slot : items) {
        auto* object = static_cast<CObjectTW*>(slot);
        if (!object) continue;
        object->SetParent(object->parent);
        if (CObjectTW* p = object->GetParent()) p->children.insert(object->GetIndex());
    }
    // False tells the caller that a loop was found. The links have been repaired by then, so the
    // table can be walked either way.
    return acyclic;
}

// Finishes all hooks for one object before the next. The table is walked in place, so a hook must
// not add objects to it.
void RunObjectLoadedHooks() {
    for (TWResource* slot : Objects().items)
        if (slot)
            for (ObjectHook hook : ObjectLoadedHooks) hook(static_cast<CObjectTW*>(slot));
}

namespace {

void BuildEventList(int32_t type, int32_t maxSubtype) {
    EventListRow& cells = EventListsOfType(type);
    // Clears the whole row, also past maxSubtype. The old indices stay in the vectors, so readers
    // must stop at count and not at the vector's size.
    for (ObjectEventList& cell : cells) cell.count = 0;
    for (int32_t s = 0; s <= maxSubtype; ++s) {
        ObjectEventList& cell = cells[s];
        for (TWResource* slot : Objects().items) {
            auto* start = static_cast<CObjectTW*>(slot);
            // Inherited events count, so a child without a handler of its own is listed along with
            // the parent that has one.
            if (!start || !start->HasEvent(type, s, true)) continue;
            // Grows by five at a time: the first match makes room for 5 and the sixth for 10, with
            // unused places set to -1.
            if (cell.count >= static_cast<int32_t>(cell.objects.size())) cell.objects.resize(cell.count + 5, -1);
            cell.objects[static_cast<size_t>(cell.count++)] = start->GetIndex();
        }
    }
}

}  // namespace

// The second argument is the last subtype included, so 12 for alarms fills 13 cells. Parent links
// must be final, since the lists take in inherited events.
void BuildEventTables() {
    BuildEventList(kEventPreCreate, 0);
    BuildEventList(kEventCreate, 0);
    BuildEventList(kEventDestroy, 0);
    BuildEventList(kEventAlarm, 12);
    BuildEventList(kEventStep, 16);
    for (ObjectEventList& cell : EventListsOfType(kEventCollision)) cell.count = 0;
    BuildEventList(kEventKeyboard, 128);
    BuildEventList(kEventMouse, 128);
    BuildEventList(kEventOther, 128);
    BuildEventList(kEventDraw, 77);
    BuildEventList(kEventKeyPress, 128);
    BuildEventList(kEventKeyRelease, 128);
    BuildEventList(kEventGesture, 128);
    BuildEventList(kEventPreCreate, 0);
}

const ObjectEventList& GetObjectEventList(int32_t type, int32_t subtype) {
    static const ObjectEventList kEmpty;
    // Numbers out of range, and calls made before the first build, get the shared empty list, so
    // callers need no check of their own.
    if (type < 0 || type >= kEventTypeCount || subtype < 0 || subtype >= kEventSubtypeCount || !gEventLists)
        return kEmpty;
    return gEventLists->cells[type][subtype];
}

bool ObjectChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t entry = records.Offset(wad, i);
        if (entry == 0) continue;
        auto* object = new CObjectTW;
        // A refused entry's object stays rooted: its global may already name it.
        if (!ParseObjectEntry(object, refs, entry, wad)) return false;
    }
    // A loop refuses the chunk here, before a hook has run or an event list has been built.
    if (!BuildObjectHierarchy()) return false;
    RunObjectLoadedHooks();
    BuildEventTables();
    return true;
}

void RegisterObjectChunkHandler() {
    // Set on each call, while the chunk handler below is registered just once.
    gConverterLookups.idToScriptObject = IdToScriptObject;
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("OBJT"), ObjectChunkHandler);
}

namespace {

std::vector<ObjectStepHook>& StepHookList(StepPhase phase) {
    static std::vector<ObjectStepHook> lists[kStepPhaseCount];
    return lists[static_cast<int32_t>(phase)];
}

}  // namespace

// Placed by order rather than added at the end, so the sequence in which systems register does not
// decide when their hooks run.
void AddObjectStepHook(StepPhase phase, int32_t order, ObjectHook hook) {
    InsertByOrder(StepHookList(phase), ObjectStepHook{order, hook});
}

const std::vector<ObjectStepHook>& ObjectStepHooks(StepPhase phase) { return StepHookList(phase); }

void RunObjectStepHooks(CObjectTW* object, int32_t phase) {
    // The phase arrives as a plain number and would index an array, so one out of range does
    // nothing. The list is walked in place: a hook must not add another to the same phase.
    if (phase < 0 || phase >= kStepPhaseCount) return;
    for (const ObjectStepHook& h : StepHookList(static_cast<StepPhase>(phase))) h.hook(object);
}

// ---- the object wrapper ----

namespace {

CObjectTW* WrappedObject(VXObjectBase* wrapper) {
    auto* object = static_cast<CObjectTW*>(NativeSlotObject(wrapper->nativeSlot));
    // Raises both when the slot holds no object and when it holds one of another type.
    if (!object || !TypeIdIsA(object->typeId, CObjectTW::StaticTypeId())) RaiseScriptError(kTypeError, "type error");
    return object;
}

twval ObjectWrapperGet(VXObjectBase* wrapper, uint32_t atom, twval receiver, PropertySlotCache*) {
    CObjectTW* object = WrappedObject(wrapper);
    // Reads come from the first own instance, or failing that from the first instance of a
    // descendant. With neither, the wrapper's own properties answer.
    CInstance* first = !object->instances.empty()            ? object->instances.front()
                       : !object->recursiveInstances.empty() ? object->recursiveInstances.front()
                                                             : nullptr;
    if (!first) return OrdinaryGet(wrapper, atom, receiver, nullptr);
    VXObjectBase* w = first->GetWrapper();
    // The instance's wrapper is passed as the receiver, so that a getter such as x works on the
    // instance and not on the object.
    return w->ops->get(w, atom, BoxObject(w), nullptr);
}

bool ObjectWrapperSet(VXObjectBase* wrapper, twval value, uint32_t atom, VXObjectBase*, PropertySlotCache*) {
    CObjectTW* object = WrappedObject(wrapper);
    // The list may change under a setter: walk a copy.
    const InstanceList own = object->instances;
    // Writes reach the object's own instances but not those of its descendants. Without instances
    // nothing is stored, and the result is still true.
    for (CInstance* instance : own) {
        VXObjectBase* w = instance->GetWrapper();
        w->ops->set(w, value, atom, w, nullptr);
    }
    return true;
}

PropertyDescriptor* ObjectWrapperGetOwnProperty(PropertyDescriptor* out, VXObjectBase* wrapper, uint32_t atom,
                                                PropertySlotCache*) {
    CObjectTW* object = WrappedObject(wrapper);
    if (!object->instances.empty()) {
        VXObjectBase* w = object->instances.front()->GetWrapper();
        w->ops->getOwnProperty(out, w, atom, nullptr);
        if (!out->absent) return out;
    }
    return OrdinaryGetOwnProperty(out, wrapper, atom, nullptr);
}

twval ObjectWrapperDelete(VXObjectBase* wrapper, uint32_t atom) { return OrdinaryDelete(wrapper, atom); }

bool ObjectWrapperDefineOwnProperty(VXObjectBase* wrapper, uint32_t atom, const PropertyDescriptor& desc) {
    CObjectTW* object = WrappedObject(wrapper);
    // A descriptor without a value takes the first instance's current one, or undefined, and
    // stores it on the wrapper with the new attributes.
    if (desc.value == kUnset) {
        if (object->instances.empty()) return OrdinaryDefineOwnProperty(wrapper, atom, desc);
        PropertyDescriptor current;
        VXObjectBase* w = object->instances.front()->GetWrapper();
        w->ops->getOwnProperty(&current, w, atom, nullptr);
        wrapper->PutOwnProperty(atom, current.absent ? kUndefined : current.value, desc.attributes);
        return true;
    }
    // With a value, the property is defined on the wrapper and the value then set on each own
    // instance, again from a copy of the list.
    OrdinaryDefineOwnProperty(wrapper, atom, desc);
    const InstanceList own = object->instances;
    for (CInstance* instance : own) {
        VXObjectBase* w = instance->GetWrapper();
        OrdinarySet(w, desc.value, atom, w, nullptr);
    }
    return true;
}

}  // namespace

// Filled by position, so the entries must keep the order of the members of ObjectOps. Those with
// an Ordinary name act on the wrapper itself and look at no instance.
const ObjectOps kObjectWrapperOps = {
    ObjectWrapperGet,
    ObjectWrapperSet,
    ObjectWrapperGetOwnProperty,
    ObjectWrapperDelete,
    ObjectWrapperDefineOwnProperty,
    OrdinarySetPrototypeOf,
    OrdinaryGetPrototypeOf,
    OrdinaryOwnPropertyKeys,
    OrdinaryHasProperty,
    OrdinaryIsExtensible,
    OrdinaryPreventExtensions,
};

VXObjectBase* CObjectTW::CreateWrapper() {
    VXObjectBase* w = NewEmptyObject();
    // Without a global object or its "[[TWObject]]", the wrapper is made without the instance
    // variables.
    if (VXObjectBase* global = GetGlobalObject()) {
        if (VXObjectBase* proto = ValueToObjectOrNull(global->GetPropertyByName("[[TWObject]]")))
            w->CopyOwnProperties(proto);
    }
    // Only a wrapper that exists: making the parent's here could loop through a damaged chain.
    // The hierarchy build gives every object of the table its wrapper and prototype.
    if (CObjectTW* p = GetParent(); p && p->wrapper) w->SetPrototypeRaw(BoxObject(p->wrapper));
    // Set last, so the copying and linking above work on an ordinary object. The new operations
    // need the native slot, which is not filled in here.
    w->ops = &kObjectWrapperOps;
    return w;
}

}  // namespace tw

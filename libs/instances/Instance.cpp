/*
 * Manages an instance's life and its place in what refers to it: its object's and ancestors'
 * lists, the id map, the step lists, its entity and its script wrapper. A change of object or
 * activation shows on the instance at once, while the room's lists catch up when the Flush
 * functions work through the pending lists. Other systems take part through the hook vectors,
 * called at fixed points here. The last part defines how scripts read and write an instance's
 * variables: own properties first, then the object's wrapper chain, then the global object.
 */
#include "instances/Instance.h"

#include <algorithm>
#include <cmath>

#include "entities/EntityStore.h"
#include "instances/InstanceIterator.h"
#include "instances/RoomInterface.h"
#include "twvm/Accessor.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

namespace tw {

int32_t NextInstanceId = kFirstInstanceId;
InstanceList ChangedInstances;
InstanceList ActivationPending;
InstanceList LayerPending;
int32_t DestroyedCount = 0;
int64_t StepCounter = 0;

std::vector<EntityHook> InstanceEntityCreatedHooks;
std::vector<InstanceHook> InstanceCreatedHooks;
std::vector<InstanceHook> InstanceRemovedHooks;
std::vector<InstancePairHook> InstanceCopiedHooks;
std::vector<InstanceHook> TransformChangedHooks;
std::vector<ObjectChangedHook> ObjectChangedHooks;

RoomInterface& CurrentRoomInterface() {
    static RoomInterface room;
    return room;
}

// NextInstanceId holds the last id taken: the increment comes first, so from its starting value
// the first id given is kFirstInstanceId + 1.
int32_t TakeNextInstanceId() { return ++NextInstanceId; }

namespace {

bool Contains(const InstanceList& list, const CInstance* instance) {
    return std::find(list.begin(), list.end(), instance) != list.end();
}

void RemoveAll(InstanceList& list, const CInstance* instance) {
    list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

// Takes the instance out of the lists of its object and of each ancestor.
void RemoveFromChain(CInstance* instance) {
    for (CObjectTW* o = instance->object; o; o = o->GetParent()) o->RemoveInstance(instance);
}

std::vector<InstanceStepHook>& StepHookList(StepPhase phase) {
    static std::vector<InstanceStepHook> lists[kStepPhaseCount];
    return lists[static_cast<int32_t>(phase)];
}

// Out of every system's step list: the instance has left its room, or is going.
void LeaveStepLists(CInstance* instance) {
    instance->stepList = nullptr;
    // Places in a step list are looked up by entity id, so this must run while the instance still
    // has its entity. A list that does not hold the instance, or was already visited under another
    // phase, ignores the call.
    for (int32_t phase = 0; phase < kStepPhaseCount; ++phase)
        for (const InstanceStepHook& h : StepHookList(static_cast<StepPhase>(phase))) h.list->Remove(instance);
}

void NoteTransformChange(CInstance* instance) {
    if (instance->bboxDirty) return;
    // Set before the hooks run, so a hook that moves the instance again does not start them a
    // second time. Until SetBBoxDirty(false), further changes call no hook: SetX followed by SetY
    // gives one round.
    instance->bboxDirty = true;
    for (InstanceHook hook : TransformChangedHooks) hook(instance);
}

}  // namespace

// ---- life ----

CInstance::CInstance() : createdStep(StepCounter) {}

CInstance::~CInstance() {
    InstanceIdMap& map = GetInstanceIdMap();
    // Only an entry that leads to this very instance is removed, as another instance may be mapped
    // under the same id.
    if (id >= kFirstInstanceId && map.Find(id) == this) map.Remove(id);
    // The last collection frees objects and instances in no particular order: the object link
    // and the hooks are left alone then.
    if (gGCHeap && gGCHeap->ShuttingDown()) {
        object = nullptr;
        if (entity) GetEntityStore().DestroyEntity(entity);
        entity = 0;
        return;
    }
    Finalize();
}

void CInstance::CreateEntity() {
    EntityStore& store = GetEntityStore();
    const uint32_t made = store.CreateEntity();
    // The hooks get the new entity while the member still names the old one. Destroying the old
    // one last keeps both alive at once, so the new id cannot equal the old.
    for (EntityHook hook : InstanceEntityCreatedHooks) hook(made);
    if (entity) store.DestroyEntity(entity);
    entity = made;
}

void CInstance::SetPersistent(uint8_t value) {
    flags = (value & 1) ? flags | kInstancePersistent : flags & ~uint32_t{kInstancePersistent};
}

void CInstance::SetVisible(uint8_t value) {
    flags = (value & 1) ? flags | kInstanceVisible : flags & ~uint32_t{kInstanceVisible};
}

// Copies placement, layer, depth and the persistent and visible flags; id, object and the
// remaining flags stay this instance's own. The copy hooks run once all these fields are in place.
void CInstance::CopyFrom(CInstance* source) {
    SetX(source->x);
    SetY(source->y);
    xstart = source->xstart;
    ystart = source->ystart;
    xprevious = source->xprevious;
    yprevious = source->yprevious;
    SetImageXScale(source->imageXScale);
    SetImageYScale(source->imageYScale);
    SetImageAngle(source->imageAngle);
    layer = source->layer;
    depth = source->depth;
    const uint32_t copied = kInstancePersistent | kInstanceVisible;
    flags = (flags & ~copied) | (source->flags & copied);
    for (InstancePairHook hook : InstanceCopiedHooks) hook(source, this);
    if (source->bboxDirty) NoteTransformChange(this);
}

void CInstance::Destroy() {
    // Once: a second destroy in the same step (or one after a destroy without the event) adds
    // nothing, so DestroyedCount counts each instance once.
    if (flags & (kInstanceDestroyRun | kInstanceDeleted)) return;
    // Set before the events, so a script that destroys the instance again from its own Destroy or
    // CleanUp event returns at the test above. The deleted flag waits until both have run.
    flags |= kInstanceDestroyRun;
    PerformEvent(kEventDestroy, 0);
    PerformEvent(kEventCleanUp, 0);
    flags |= kInstanceDeleted;
    ++DestroyedCount;
}

// Detaches the instance but keeps its entity, unlike Finalize. The hooks come first, while the
// object link is still there; RemoveFromChain needs the link too, so it is cleared last.
void CInstance::OnRemove() {
    for (InstanceHook hook : InstanceRemovedHooks) hook(this);
    LeaveStepLists(this);
    RemoveFromChain(this);
    object = nullptr;
}

// Purges the instance from the pending lists, whose flushes would otherwise use a pointer to an
// instance that has gone. The room's dropInstance is called only while activations are pending.
void CInstance::Unlink() {
    if (!ActivationPending.empty()) {
        RemoveAll(ActivationPending, this);
        if (auto drop = CurrentRoomInterface().dropInstance) drop(this);
    }
    RemoveAll(LayerPending, this);
    RemoveAll(ChangedInstances, this);
    RemoveFromChain(this);
    object = nullptr;
}

void CInstance::Finalize() {
    for (InstanceHook hook : InstanceRemovedHooks) hook(this);
    LeaveStepLists(this);
    RemoveFromChain(this);
    object = nullptr;
    if (entity) {
        const uint32_t e = entity;
        // Zeroed before the store is called, so a second Finalize, as when the collector destroys
        // an instance that ClearInstanceIdMap already finalised, destroys no entity.
        entity = 0;
        GetEntityStore().DestroyEntity(e);
    }
}

// The flag changes at once; only the move between the room's lists is queued. An instance
// deactivated and then activated before the flush was queued by Deactivate, is not queued again
// here, and reaches the flush with the deactivated flag clear.
void CInstance::Activate() {
    if ((flags & kInstanceInInactiveList) && !Contains(ActivationPending, this)) ActivationPending.push_back(this);
    flags &= ~uint32_t{kInstanceDeactivated};
}

void CInstance::Deactivate() {
    if (!(flags & kInstanceInInactiveList) && !Contains(ActivationPending, this)) ActivationPending.push_back(this);
    flags |= kInstanceDeactivated;
}

// ---- object link ----

void CInstance::SetObject(CObjectTW* newObject) {
    CObjectTW* old = object;
    // Must precede the assignment: the chain to leave is found through the old object link.
    RemoveFromChain(this);
    object = newObject;
    objectIndex = newObject ? newObject->GetIndex() : -1;
    // Built-in variables and event methods are inherited through the prototype, so an existing
    // wrapper has to follow the new object.
    if (wrapper) wrapper->SetPrototypeRaw(newObject ? BoxObject(newObject->GetWrapperUntraced()) : kUnset);
    if (newObject) newObject->AddInstance(this);
    // A first assignment is no change: with no old object the flag, the queues and the hooks are
    // skipped.
    if (old) {
        flags |= kInstanceObjectChanged;
        if (!Contains(ChangedInstances, this)) {
            ChangedInstances.push_back(this);
            LayerPending.push_back(this);
        }
        for (ObjectChangedHook hook : ObjectChangedHooks) hook(this, newObject);
    }
}

void CInstance::ChangeObject(CObjectTW* newObject, bool performEvents) {
    const int32_t newIndex = newObject ? newObject->GetIndex() : -1;
    if (newIndex == GetObjectIndex()) return;
    if (!performEvents) {
        SetObject(newObject);
        return;
    }
    // Skipped when Destroy has already started these events, as in a change made from the Destroy
    // event itself; they would otherwise run twice. Unlike Destroy, this sets no flags and counts
    // nothing, as the instance lives on.
    if (!(flags & kInstanceDestroyRun)) {
        PerformEvent(kEventDestroy, 0);
        PerformEvent(kEventCleanUp, 0);
    }
    // Events before this line run as the old object, those after it as the new one.
    SetObject(newObject);
    PerformEvent(kEventPreCreate, 0);
    PerformEvent(kEventCreate, 0);
}

void CInstance::LinkToObject() {
    if (object) object->AddInstance(this);
}

void CInstance::UnlinkFromObject() { RemoveFromChain(this); }

void CInstance::Relink() {
    UnlinkFromObject();
    LinkToObject();
    if (flags & kInstanceDeactivated) return;
    InstanceList* active = CurrentActiveInstances();
    if (!active) return;
    // Only an instance the active list holds moves to its end: persistent instances live in the
    // persistent list and must not join the room's.
    auto found = std::find(active->begin(), active->end(), this);
    if (found == active->end()) return;
    active->erase(found);
    // Reports the reference from the room to the instance to the collector before the pointer is
    // stored in the list again.
    if (auto owner = CurrentRoomInterface().currentRoomObject)
        if (TracedGCBase* room = owner()) GCWriteBarrier(room, this);
    active->push_back(this);
    NoteStepList(this, active);
}

// ---- transform ----

void CInstance::SetX(float value) {
    x = value;
    NoteTransformChange(this);
}

void CInstance::SetY(float value) {
    y = value;
    NoteTransformChange(this);
}

void CInstance::SetPosition(float newX, float newY) {
    // Both coordinates are stored before the single notice, so hooks do not see the new x with the
    // old y.
    x = newX;
    y = newY;
    NoteTransformChange(this);
}

void CInstance::SetImageXScale(float value) {
    imageXScale = value;
    NoteTransformChange(this);
}

void CInstance::SetImageYScale(float value) {
    imageYScale = value;
    NoteTransformChange(this);
}

void CInstance::SetImageAngle(float value) {
    imageAngle = value;
    NoteTransformChange(this);
}

// Clearing the flag is what lets the next change call the hooks again.
void CInstance::SetBBoxDirty(bool dirty) {
    if (dirty)
        NoteTransformChange(this);
    else
        bboxDirty = false;
}

// ---- the id map ----

InstanceIdMap::InstanceIdMap() = default;

InstanceIdMap::~InstanceIdMap() { Clear(); }

void InstanceIdMap::Insert(int32_t key, CInstance* instance) {
    // The mask picks a bucket by the low bits, which needs kBuckets to be a power of two; the cast
    // keeps negative keys in range. Duplicates are not checked: a second node for a key goes
    // behind the first, and Find and Remove meet the older one.
    Bucket& b = buckets_[static_cast<uint32_t>(key) & (kBuckets - 1)];
    Node* node = new Node{b.last, nullptr, key, instance};
    if (b.last)
        b.last->newer = node;
    else
        b.first = node;
    b.last = node;
    ++count_;
}

CInstance* InstanceIdMap::Find(int32_t key) const {
    const Bucket& b = buckets_[static_cast<uint32_t>(key) & (kBuckets - 1)];
    for (Node* n = b.first; n; n = n->newer)
        if (n->key == key) return n->instance;
    return nullptr;
}

bool InstanceIdMap::Remove(int32_t key) {
    Bucket& b = buckets_[static_cast<uint32_t>(key) & (kBuckets - 1)];
    for (Node* n = b.first; n; n = n->newer) {
        if (n->key != key) continue;
        (n->older ? n->older->newer : b.first) = n->newer;
        (n->newer ? n->newer->older : b.last) = n->older;
        delete n;
        --count_;
        return true;
    }
    return false;
}

void InstanceIdMap::Clear() {
    for (Bucket& b : buckets_) {
        for (Node* n = b.first; n;) {
            Node* next = n->newer;
            delete n;
            n = next;
        }
        // Leaves the bucket empty rather than dangling, so the map can be filled again or cleared
        // twice, as when its destructor follows an earlier Clear.
        b = Bucket{};
    }
    count_ = 0;
}

InstanceIdMap& GetInstanceIdMap() {
    static InstanceIdMap map;
    return map;
}

void ClearInstanceIdTable() { GetInstanceIdMap().Clear(); }

void ClearInstanceIdMap() {
    // Finalised here; their storage is the collector's, which frees it at its last collection.
    InstanceList mapped;
    // Finalize runs hooks, so the instances are first copied out and the map emptied; a hook that
    // looks up or changes the map cannot disturb the walk.
    GetInstanceIdMap().ForEach([&](CInstance* i) { mapped.push_back(i); });
    GetInstanceIdMap().Clear();
    for (CInstance* i : mapped) i->Finalize();
}

// ---- values and ids ----

CInstance* ValueAsInstance(const twval& value) {
    // Most often an instance's wrapper, whose native slot holds the instance: every variable
    // access on an instance asks, so that case is answered here without the general lookup.
    if (const VXObjectBase* o = ValueToObjectOrNull(value)) {
        const twval& slot = o->nativeSlot;
        TaggedBase* native = nullptr;
        if (ValueIsLeafTag(slot))
            native = static_cast<TracedGCBase*>(ValuePointer(slot));
        else if (ValueIsPtr(slot))
            native = static_cast<TaggedBase*>(ValuePointer(slot));
        if (native && native->typeId == CInstance::StaticTypeId()) return static_cast<CInstance*>(native);
    }
    return ValueAs<CInstance>(value);
}

// An instance gives its id, an object its index, another value its rounded number: 2.5 gives 2,
// 3.5 gives 4. NaN, infinities and numbers outside 32 bits give INT32_MIN, which FindInstanceById
// answers with null.
int32_t ValueToInstanceId(const twval& value) {
    if (CInstance* instance = ValueAsInstance(value)) return instance->id;
    if (CObjectTW* object = ValueAs<CObjectTW>(value)) return object->GetIndex();
    const double d = ArgToReal(value);
    if (!std::isfinite(d)) return INT32_MIN;
    const double rounded = std::nearbyint(d);  // the default rounding mode: ties to even
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

CInstance* FindInstanceById(int32_t id) { return id < 0 ? nullptr : GetInstanceIdMap().Find(id); }

// Resolves to active instances only. An object index gives the first active entry of its
// recursiveInstances; an id that is neither kind gives null.
CInstance* FindActiveInstance(int32_t id) {
    if (IsInstanceId(id)) {
        CInstance* instance = GetInstanceIdMap().Find(id);
        return instance && instance->IsActive() ? instance : nullptr;
    }
    if (IsObjectIndex(id)) {
        if (CObjectTW* object = FindObjectByIndex(id))
            for (CInstance* instance : object->recursiveInstances)
                if (instance->IsActive()) return instance;
    }
    return nullptr;
}

CInstance* ValueToInstance(const twval& value) {
    // An instance given directly is accepted even when inactive; only the lookup by id demands an
    // active one.
    if (CInstance* instance = ValueAsInstance(value)) return instance;
    CInstance* found = FindActiveInstance(ValueToInstanceId(value));
    if (!found) RaiseError("could not coerce to instance");
    return found;
}

// Activity is not checked. An unknown instance id gives -1 as a double, an unknown object index -1
// as an int32, and an id of neither kind comes back as its own number.
twval IdToValue(int32_t id) {
    if (IsInstanceId(id)) {
        CInstance* instance = GetInstanceIdMap().Find(id);
        return instance ? BoxLeaf(instance) : BoxDouble(-1);
    }
    if (IsObjectIndex(id)) {
        CObjectTW* object = FindObjectByIndex(id);
        return object ? BoxObject(object->GetWrapperUntraced()) : BoxInt32(-1);
    }
    return BoxDouble(id);
}

VXObjectBase* IdToScriptObject(int32_t id) {
    if (id == kTargetGlobal) return CurrentThread().globalObject;
    if (id == kTargetOther) return ValueToObjectOrNull(CurrentThread().other);
    if (IsObjectIndex(id)) {
        CObjectTW* object = FindObjectByIndex(id);
        return object ? object->GetWrapperUntraced() : nullptr;
    }
    if (IsInstanceId(id)) {
        CInstance* instance = GetInstanceIdMap().Find(id);
        return instance ? instance->GetWrapper() : nullptr;
    }
    return nullptr;
}

// ---- flushes and walks ----

void FlushChangedInstances() {
    // Relinking runs no script, but walk by position in case a hook appends.
    for (size_t i = 0; i < ChangedInstances.size(); ++i) {
        CInstance* instance = ChangedInstances[i];
        instance->Relink();
        instance->flags &= ~uint32_t{kInstanceObjectChanged};
    }
    ChangedInstances.clear();
}

void FlushPendingInstances() {
    if (auto flush = CurrentRoomInterface().flushActivation) flush();
    ActivationPending.clear();
}

void FlushPendingLayerInstances() {
    InstanceList pending;
    // Swapped out first, so an instance queued by the callback lands in the empty list and waits
    // for the next flush instead of disturbing this walk.
    pending.swap(LayerPending);
    if (auto update = CurrentRoomInterface().updateInstanceLayer)
        for (CInstance* instance : pending) update(instance);
}

InstanceList CollectActiveInstances(void (*f)(CInstance*)) {
    InstanceList result;
    auto visit = [&](const InstanceList* list) {
        if (!list) return;
        for (size_t i = 0; i < list->size(); ++i) {
            CInstance* instance = (*list)[i];
            if (!instance->IsActive()) continue;
            // Either called or collected: with a callback the returned list is empty, unlike in
            // CollectDeactivatedInstances, which does both.
            if (f)
                f(instance);
            else
                result.push_back(instance);
        }
    };
    visit(CurrentActiveInstances());
    // A just-activated instance sits in the inactive list until the pending flush, so that list
    // matters only while something is pending.
    if (!ActivationPending.empty()) visit(CurrentInactiveInstances());
    return result;
}

InstanceList CollectDeactivatedInstances(void (*f)(CInstance*)) {
    InstanceList result;
    auto visit = [&](const InstanceList* list) {
        if (!list) return;
        for (size_t i = 0; i < list->size(); ++i) {
            CInstance* instance = (*list)[i];
            // The whole mask is compared, so an instance that also has another of the mask's bits
            // set is passed over.
            if ((instance->flags & kInstanceInactiveMask) != kInstanceDeactivated) continue;
            if (f) f(instance);
            result.push_back(instance);
        }
    };
    if (!ActivationPending.empty()) visit(CurrentActiveInstances());
    visit(CurrentInactiveInstances());
    return result;
}

void DestroyInstances(twval self, twval other, int32_t target, bool runDestroyEvent) {
    for (InstanceIterator it(target, self, other); CInstance* instance = it.Current(); it.Next()) {
        // Tested at each step, as the events of an earlier instance may have destroyed or
        // deactivated this one.
        if (!instance->IsActive()) continue;
        if (runDestroyEvent) {
            instance->Destroy();
        } else {
            // CleanUp runs even without the Destroy event. The deleted flag alone makes a later
            // Destroy return early, so the count stays one per instance.
            instance->PerformEvent(kEventCleanUp, 0);
            instance->flags |= kInstanceDeleted;
            ++DestroyedCount;
        }
    }
}

void RunInstanceCreatedHooks(CInstance* instance) {
    for (InstanceHook hook : InstanceCreatedHooks) hook(instance);
}

void RunInstanceStepHooks(CInstance* instance, int32_t phase) {
    if (phase < 0 || phase >= kStepPhaseCount) return;
    for (const InstanceStepHook& h : StepHookList(static_cast<StepPhase>(phase))) h.hook(instance);
}

// The list must not be null and has to outlive the registration: LeaveStepLists calls Remove
// through it for each departing instance.
void AddInstanceStepHook(StepPhase phase, int32_t order, InstanceHook hook, InstanceStepList* list) {
    std::vector<InstanceStepHook>& hooks = StepHookList(phase);
    // The room step marks an instance's hooks in a 32-bit mask.
    if (hooks.size() >= 32) RaiseError("too many instance step hooks");
    InsertByOrder(hooks, InstanceStepHook{order, hook, list});
}

const std::vector<InstanceStepHook>& InstanceStepHooks(StepPhase phase) { return StepHookList(phase); }

namespace {

uint64_t gStepOrder = 0;

}  // namespace

void NoteStepList(CInstance* instance, const InstanceList* list) {
    instance->stepList = list;
    // 0 means in no list; the counter is raised first, so real orders start at 1 and later calls
    // get higher ones.
    instance->stepOrder = list ? ++gStepOrder : 0;
}

// ---- step lists ----

void InstanceStepList::Add(CInstance* instance) {
    const uint32_t entity = instance->entity;
    if (entity == 0) return;  // no entity, no components: nothing to step
    // places_ maps an entity id to its position plus one, 0 meaning absent. Entity 9 added as the
    // third entry grows a shorter table to 10 and stores 3; adding it again returns at the next
    // test.
    if (entity >= places_.size()) places_.resize(entity + 1, 0);
    if (places_[entity] != 0) return;
    instances_.push_back(instance);
    places_[entity] = static_cast<uint32_t>(instances_.size());
}

void InstanceStepList::Remove(CInstance* instance) {
    const uint32_t entity = instance->entity;
    if (entity >= places_.size() || places_[entity] == 0) return;
    // A null is left instead of closing the gap, so the other entries keep their positions;
    // whoever walks the list must skip nulls.
    instances_[places_[entity] - 1] = nullptr;
    places_[entity] = 0;
    // With 65 holes, a list of 129 entries is compacted (130 > 129), one of 130 is not yet.
    ++holes_;
    // Most removals come in bursts (a room's instances going): close the holes once they are many.
    if (holes_ > 64 && holes_ * 2 > instances_.size()) Compact();
}

// The pointer comparison rejects an instance whose entity id has an entry made for a different
// instance.
bool InstanceStepList::Contains(const CInstance* instance) const {
    const uint32_t entity = instance->entity;
    return entity < places_.size() && places_[entity] != 0 && instances_[places_[entity] - 1] == instance;
}

void InstanceStepList::Compact() {
    if (holes_ == 0) return;
    size_t kept = 0;
    // Order is kept: [A, null, C] becomes [A, C] and C's place goes from 3 to 2. Places are found
    // by entity id, so an instance's entity must not change while it is listed.
    for (CInstance* instance : instances_) {
        if (!instance) continue;
        instances_[kept++] = instance;
        places_[instance->entity] = static_cast<uint32_t>(kept);
    }
    instances_.resize(kept);
    holes_ = 0;
}

void InstanceStepList::Clear() {
    for (CInstance* instance : instances_)
        if (instance) places_[instance->entity] = 0;
    instances_.clear();
    holes_ = 0;
}

// ---- the instance wrapper ----

namespace {

// An instance's wrapper inherits from its object's wrapper, which holds the built-in variables'
// accessors and the event methods, up the parent chain. Reached as a prototype, an object's
// wrapper is a plain object: its own property operations read the object's first instance, and
// going through them would show one instance's variables to every other instance of the object.
PropertyDescriptor FindInObjectChain(VXObjectBase* wrapper, uint32_t atom) {
    PropertyDescriptor d = PropertyDescriptor::Absent();
    // Starts above the wrapper itself: callers check own properties first, and the nearest object
    // in the chain wins.
    for (VXObjectBase* p = ValueToObjectOrNull(wrapper->prototype); p; p = ValueToObjectOrNull(p->prototype)) {
        if (p->ops == &kObjectWrapperOps)
            OrdinaryGetOwnProperty(&d, p, atom, nullptr);
        else
            p->ops->getOwnProperty(&d, p, atom, nullptr);
        if (!d.absent) return d;
    }
    return d;
}

bool InstanceWrapperHas(VXObjectBase* wrapper, uint32_t atom) {
    PropertyDescriptor own;
    OrdinaryGetOwnProperty(&own, wrapper, atom, nullptr);
    // Globals are not counted, although InstanceWrapperGet falls back to them when reading.
    return !own.absent || !FindInObjectChain(wrapper, atom).absent;
}

// The object's wrapper carries a copy of the built-in variables' accessors, so a variable read
// on an instance stops one step up. The site's cache remembers that step, checked by the two
// shapes: a hit skips both lookups. The interpreter serves data properties found there from the
// same fields; accessors come back here.
VXAccessor* CachedObjectAccessor(VXObjectBase* wrapper, const PropertySlotCache* cache) {
    if (!cache) return nullptr;
    VXObjectBase* holder = CachedPrototypeHolder(wrapper, cache);
    if (!holder || cache->protoMiddle) return nullptr;
    const twval v = holder->slots[cache->protoSlot];
    // Only a getter-setter record: the other records in slots (indexed accessors, built-ins not
    // yet made) take the slow path.
    if (!HoldsAccessorRecord(v)) return nullptr;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(v));
    return leaf->typeId == VXAccessor::StaticTypeId() ? static_cast<VXAccessor*>(leaf) : nullptr;
}

void RememberObjectStep(VXObjectBase* wrapper, uint32_t atom, PropertySlotCache* cache) {
    VXObjectBase* holder = ValueToObjectOrNull(wrapper->prototype);
    // The object's wrapper may be a dictionary (it carries every variable): its layout version
    // stands in for the shape there. The instance's own shape must be a tree's, as an addition to
    // a dictionary keeps its version.
    if (!cache || !holder || holder->ops != &kObjectWrapperOps || !wrapper->shape->IsCacheable()) return;
    const ObjectShape::Lookup found = holder->shape->Find(atom);
    // Only the direct prototype is remembered; a name found further up is not recorded here.
    if (!found.found) return;
    cache->protoReceiverShape = wrapper->shape;
    cache->protoReceiverOps = wrapper->ops;
    cache->protoMiddle = nullptr;
    cache->protoMiddleShape = nullptr;
    cache->protoHolder = holder;
    cache->protoHolderShape = holder->shape;
    cache->protoHolderVersion = holder->shape->LayoutVersion();
    cache->protoSlot = found.slot;
}

twval InstanceWrapperGet(VXObjectBase* wrapper, uint32_t atom, twval receiver, PropertySlotCache* cache) {
    // A hit may skip the own-property check: the step was remembered after that check failed, for
    // a wrapper of the same shape, and equal shapes have the same own names.
    VXAccessor* accessor = CachedObjectAccessor(wrapper, cache);
    if (!accessor) {
        PropertyDescriptor own;
        OrdinaryGetOwnProperty(&own, wrapper, atom, nullptr);
        if (!own.absent) return OrdinaryGet(wrapper, atom, receiver, cache);
        const PropertyDescriptor found = FindInObjectChain(wrapper, atom);
        if (found.absent) {
            // Names unknown to the instance and its objects are read from the global object, with
            // the receiver passed on unchanged.
            VXObjectBase* global = GetGlobalObject();
            return global ? global->ops->get(global, atom, receiver, nullptr) : kUndefined;
        }
        RememberObjectStep(wrapper, atom, cache);
        accessor = DescriptorAccessor(found.value);
        if (!accessor) return found.value;
    }
    if (!accessor->HasGetter()) return kUndefined;
    return InvokeFunctionCollecting(receiver, BoxObject(accessor->Getter()), 0, nullptr, cache && RunningFrameCollects());
}

bool InstanceWrapperSet(VXObjectBase* wrapper, twval value, uint32_t atom, VXObjectBase* receiver,
                        PropertySlotCache* cache) {
    // Only a write to the wrapper itself may take the remembered step: the setter gets the receiver.
    VXAccessor* accessor = receiver == wrapper ? CachedObjectAccessor(wrapper, cache) : nullptr;
    if (!accessor) {
        PropertyDescriptor own;
        OrdinaryGetOwnProperty(&own, wrapper, atom, nullptr);
        if (!own.absent) return OrdinarySet(wrapper, value, atom, receiver, cache);
        PropertyDescriptor found = FindInObjectChain(wrapper, atom);
        if (found.absent) {
            VXObjectBase* global = GetGlobalObject();
            // An existing global is assigned; otherwise the write makes a new variable on the
            // receiver.
            if (global && global->ops->hasProperty(global, atom))
                return OrdinarySet(global, value, atom, receiver, nullptr);
            return JS_DefineOwnProperty(receiver, atom, PropertyDescriptor::Data(value, kAttrDefault));
        }
        accessor = DescriptorAccessor(found.value);
        if (!accessor) {
            // A plain value on an object's wrapper is shadowed, not overwritten: the receiver gets
            // its own property, and a read-only value refuses the write.
            if (!found.Writable()) return false;
            return JS_DefineOwnProperty(receiver, atom, PropertyDescriptor::Data(value, kAttrDefault));
        }
        if (receiver == wrapper) RememberObjectStep(wrapper, atom, cache);
    }
    if (!accessor->HasSetter()) return true;  // a variable without a setter ignores writes
    InvokeFunctionCollecting(BoxObject(receiver), BoxObject(accessor->Setter()), 1, &value,
                             cache && RunningFrameCollects());
    return true;
}

}  // namespace

// Get, set and has are the instance's own; the rest are ordinary, so listing own keys or getting
// an own property shows nothing inherited from the object.
const ObjectOps kInstanceWrapperOps = {
    InstanceWrapperGet,
    InstanceWrapperSet,
    OrdinaryGetOwnProperty,
    OrdinaryDelete,
    OrdinaryDefineOwnProperty,
    OrdinarySetPrototypeOf,
    OrdinaryGetPrototypeOf,
    OrdinaryOwnPropertyKeys,
    InstanceWrapperHas,
    OrdinaryIsExtensible,
    OrdinaryPreventExtensions,
};

namespace {
// Script functions called with an instance wrapper as their this run as that instance.
const bool kInstanceOpsNamed = (gInstanceOps = &kInstanceWrapperOps, true);
}  // namespace

VXObjectBase* CInstance::CreateWrapper() {
    VXObjectBase* w = NewEmptyObject();
    if (object) w->SetPrototypeRaw(BoxObject(object->GetWrapperUntraced()));
    w->ops = &kInstanceWrapperOps;
    return w;
}

}  // namespace tw

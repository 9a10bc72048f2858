// A room's run: building it from its records, creating instances in it, the room step, and
// leaving and resetting it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

#include "base/NestedLists.h"
#include "entities/EntityStore.h"
#include "instances/Events.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "instances/RoomInterface.h"
#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "rooms/WorldLink.h"
#include "twvm/Calls.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

bool IsDeleted(const CInstance* instance) { return (instance->flags & kInstanceDeleted) != 0; }

bool EraseFirst(InstanceList& list, CInstance* instance) {
    auto found = std::find(list.begin(), list.end(), instance);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

bool ChangePending() { return GetPendingRoomChange().Pending(); }

void AddToActive(CRoomTW* room, CInstance* instance) {
    GCWriteBarrier(room, instance);
    room->active.push_back(instance);
    NoteStepList(instance, &room->active);
}

void AddToPersistent(CInstance* instance) {
    GCAddRoot(instance);
    PersistentInstances().push_back(instance);
    NoteStepList(instance, &PersistentInstances());
}

// Runs the event on the first `count` entries of the list (fewer if it shrinks meanwhile).
void EventOverList(InstanceList& list, int32_t type, int32_t subtype, VXObjectBase* other, bool skipDeleted) {
    // Instances of one object mostly follow each other: the function that runs the event for
    // the object (or an ancestor) is looked up once per run of them, and instances without one
    // are passed over. The running event's record is set once per run too: the events it runs put
    // back what they change, and the scope puts back the caller's record when the walk ends (also
    // by an error).
    const CObjectTW* lastObject = nullptr;
    CScriptRef* function = nullptr;
    twval functionValue = kUndefined;
    const twval otherValue = other ? BoxObject(other) : kUnset;
    CurrentEventScope eventScope(CurrentEvent);
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); ++i) {
        CInstance* instance = list[i];
        if (skipDeleted && IsDeleted(instance)) continue;
        if (instance->object != lastObject) {
            lastObject = instance->object;
            function = lastObject ? lastObject->FindEventFunction(type, subtype) : nullptr;
            if (!function) continue;
            functionValue = BoxObject(function);
            CurrentEvent = CurrentEventRecord{CObjectTW::StaticTypeId(), lastObject->GetIndex(), type, subtype};
        }
        if (!function) continue;
        const twval self = BoxObject(instance->wrapper ? instance->wrapper : instance->GetWrapper());
        CallFromNative(self, functionValue, 0, nullptr, other ? otherValue : self);
    }
}

// Whether any object has the event itself (inherited events are some ancestor's own).
bool AnyObjectHasEvent(int32_t type, int32_t subtype) {
    const int32_t objects = ObjectTableSize();
    for (int32_t i = 0; i < objects; ++i) {
        const CObjectTW* object = FindObjectByIndex(i);
        if (object && object->HasEvent(type, subtype, false)) return true;
    }
    return false;
}

void LiveEvent(CRoomTW* room, int32_t type, int32_t subtype) {
    // A game's objects are far fewer than its instances: an event no object has walks no list.
    if (!AnyObjectHasEvent(type, subtype)) return;
    EventOverList(PersistentInstances(), type, subtype, nullptr, true);
    EventOverList(room->active, type, subtype, nullptr, true);
}

// The object lists of the phases under way, kept from step to step so that a step allocates
// nothing for them; a hook that steps a room inside a phase takes the next list.
class PhaseObjects {
public:
    explicit PhaseObjects(CRoomTW* room) : objects_(pool_) {
        for (int32_t i = 0; i < room->objectSet.Capacity(); ++i)
            if (room->objectSet.SlotAt(i).hash != 0)
                objects_.List().push_back(static_cast<int32_t>(room->objectSet.SlotAt(i).key));
    }

    const std::vector<int32_t>& Objects() const { return objects_.List(); }

private:
    static inline NestedListPool pool_;
    NestedList objects_;
};

void RunObjectHooks(CRoomTW* room, StepPhase phase) {
    if (ObjectStepHooks(phase).empty()) return;
    const PhaseObjects objects(room);
    for (int32_t index : objects.Objects())
        if (CObjectTW* object = FindObjectByIndex(index)) RunObjectStepHooks(object, static_cast<int32_t>(phase));
}

// One instance of a phase's walk: its place in the walk and the hooks (bits by position in the
// phase's list) whose lists hold it.
struct StepEntry {
    uint64_t place;
    CInstance* instance;
    uint32_t hooks;
};

bool EarlierInWalk(const StepEntry& a, const StepEntry& b) { return a.place < b.place; }

// The entry lists of the phases under way, reused like the object lists.
class PhaseEntries {
public:
    PhaseEntries() : list_(Take()) { list_.clear(); }
    ~PhaseEntries() { --depth_; }
    PhaseEntries(const PhaseEntries&) = delete;
    PhaseEntries& operator=(const PhaseEntries&) = delete;

    std::vector<StepEntry>& List() { return list_; }

private:
    static std::vector<StepEntry>& Take() {
        if (depth_ == lists_.size()) lists_.emplace_back();
        return lists_[depth_++];
    }

    static inline std::deque<std::vector<StepEntry>> lists_;  // a deque: deeper lists leave the others in place
    static inline size_t depth_ = 0;
    std::vector<StepEntry>& list_;
};

// The walk's order: the room's active list, then the persistent list, each in list order.
constexpr uint64_t kPersistentPlace = uint64_t{1} << 63;

bool InWalk(const CRoomTW* room, const CInstance* instance) {
    return instance->stepList == &room->active || instance->stepList == &PersistentInstances();
}

// Takes in the instances that a hook's list holds and that the room's walk reaches, by place.
void TakeListed(CRoomTW* room, InstanceStepList& list, uint32_t bit, std::vector<StepEntry>& out) {
    list.Compact();
    for (CInstance* instance : list.Entries()) {
        if (!InWalk(room, instance)) continue;
        const uint64_t place = instance->stepList == &room->active ? instance->stepOrder
                                                                   : instance->stepOrder | kPersistentPlace;
        out.push_back({place, instance, bit});
    }
    // A list is mostly in place order already: instances join it as they are made.
    if (!std::is_sorted(out.begin(), out.end(), EarlierInWalk)) std::sort(out.begin(), out.end(), EarlierInWalk);
}

// The instance hooks of a phase, each over the instances its list holds, as if the room's lists
// were walked with every hook called on every instance: the instances in the walk's order, each
// with its hooks in key order. Instances that join the room during the phase wait for the next
// step; one that leaves the room's lists during the phase is passed over.
void RunInstanceHooks(CRoomTW* room, StepPhase phase) {
    const std::vector<InstanceStepHook>& hooks = InstanceStepHooks(phase);
    size_t listed = 0;
    for (const InstanceStepHook& h : hooks) listed += h.list->Size();
    // Most steps have nothing to step: no list is walked for nothing.
    if (listed == 0) return;

    PhaseEntries walk, taken, merged;
    for (size_t h = 0; h < hooks.size(); ++h) {
        if (hooks[h].list->Size() == 0) continue;
        taken.List().clear();
        TakeListed(room, *hooks[h].list, uint32_t{1} << h, taken.List());
        merged.List().clear();
        std::merge(walk.List().begin(), walk.List().end(), taken.List().begin(), taken.List().end(),
                   std::back_inserter(merged.List()), EarlierInWalk);
        walk.List().swap(merged.List());
    }
    // An instance in several lists: one entry with all its hooks.
    std::vector<StepEntry>& entries = walk.List();
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].instance == entries[i].instance)
            entries[kept - 1].hooks |= entries[i].hooks;
        else
            entries[kept++] = entries[i];
    }
    entries.resize(kept);

    // The hooks may change the systems' lists: the walk reads only its own entries.
    for (const StepEntry& entry : entries) {
        if (!InWalk(room, entry.instance)) continue;
        for (size_t h = 0; h < hooks.size(); ++h)
            if (entry.hooks & (uint32_t{1} << h)) hooks[h].hook(entry.instance);
    }
}

void Phase(CRoomTW* room, StepPhase phase) {
    RunObjectHooks(room, phase);
    ++StepCounter;
    RunInstanceHooks(room, phase);
    for (const RoomStepHook& h : RoomStepHooks(phase)) h.hook(room);
}

// Calls a record's code with the instance as self: "asset not found" for an index naming no
// script, nothing for a script without a function.
void RunRecordCode(int32_t index, CInstance* instance) {
    if (index < 0) return;
    CScriptTW* script = GetScript(index);
    if (!script) RaiseError("asset not found");
    if (!script->function) return;
    CallFromNative(BoxObject(instance->GetWrapper()), BoxObject(script->function));
}

RoomInstanceRecord LoadRecord(const RoomInstanceRecord* at) {
    RoomInstanceRecord record;
    std::memcpy(&record, at, sizeof record);
    return record;
}

// The name of a record read from the game file, or null.
const char* RecordName(const CRoomTW* room, const RoomInstanceRecord& record) {
    if (!room->wad || record.name == 0 || record.name == -1) return nullptr;
    const char* name = nullptr;
    return WadString(room->wad, record.name, &name) ? name : nullptr;
}

// Takes an instance out of its room without events, keeping the layer id it had.
void DropWithoutEvents(CRoomTW* room, CInstance* instance) {
    instance->OnRemove();
    instance->Unlink();
    const int32_t layer = instance->layer;
    LayerManager::RemoveInstanceFromLayer(room, instance);
    instance->layer = layer;
    if (GetInstanceIdMap().Find(instance->id) == instance) GetInstanceIdMap().Remove(instance->id);
}

void MoveToInactive(CRoomTW* room, CInstance* instance) {
    GCWriteBarrier(room, instance);
    room->inactive.push_back(instance);
    NoteStepList(instance, nullptr);
    instance->UnlinkFromObject();
    instance->flags |= kInstanceInInactiveList;
    LayerManager::RepositionInstanceElement(room, instance);
}

}  // namespace

std::vector<CInstance*>& PersistentInstances() {
    static std::vector<CInstance*> list;
    return list;
}

// ---- creating instances ----

CInstance* CRoomTW::CreateInstance(CRoomTW* room, int32_t objectIndex, int32_t id, float x, float y, float xscale,
                                   float yscale, float angle) {
    if (id == -1) id = TakeNextInstanceId();
    CObjectTW* object = IsObjectIndex(objectIndex) ? FindObjectByIndex(objectIndex) : nullptr;
    if (!object) RaiseError("asset not found");
    room->objectSet.Insert(static_cast<uint32_t>(objectIndex), nullptr);
    if (object->GetPersistent()) {
        for (CInstance* p : PersistentInstances())
            if (p->id == id) return nullptr;
    }
    CInstance* instance = object->CreateInstance();
    instance->id = id;
    GetInstanceIdMap().Insert(id, instance);
    // The hooks see the place and transform the instance is made with (a physics body starts
    // there); the setters below still note the change.
    instance->x = x;
    instance->y = y;
    instance->imageXScale = xscale;
    instance->imageYScale = yscale;
    instance->imageAngle = angle;
    RunInstanceCreatedHooks(instance);
    instance->SetX(x);
    instance->SetY(y);
    instance->xprevious = instance->xstart = x;
    instance->yprevious = instance->ystart = y;
    instance->SetImageXScale(xscale);
    instance->SetImageYScale(yscale);
    instance->SetImageAngle(angle);
    if (instance->GetPersistent())
        AddToPersistent(instance);
    else
        AddToActive(room, instance);
    if (!room->instancesAttached) instance->UnlinkFromObject();
    return instance;
}

namespace {

// The variable struct's own properties onto the new instance; its methods are bound to the
// instance, so `this` in them is the instance and not the struct they came from.
void CopyVariables(CInstance* instance, VXObjectBase* vars) {
    VXObjectBase* wrapper = instance->GetWrapper();
    const std::vector<uint32_t> atoms = vars->OwnAtoms();
    for (uint32_t atom : atoms) {
        twval value = vars->GetPropertyByAtom(atom);
        if (CScriptRef* method = ValueToFunction(value)) value = BoxObject(NewBoundMethod(BoxObject(wrapper), method));
        wrapper->SetPropertyByAtom(atom, value);
    }
}

CInstance* FinishCreation(CInstance* instance, VXObjectBase* vars) {
    instance->PerformEvent(kEventPreCreate, 0);
    if (vars) CopyVariables(instance, vars);
    instance->PerformEvent(kEventCreate, 0);
    return instance;
}

}  // namespace

CInstance* CRoomTW::CreateInstanceLayer(CRoomTW* room, int32_t objectIndex, int32_t id, CLayer* layer, float x,
                                        float y, float xscale, float yscale, float angle, VXObjectBase* vars) {
    CInstance* instance = CreateInstance(room, objectIndex, id, x, y, xscale, yscale, angle);
    if (!instance) return nullptr;
    if (layer) {
        roomlink::SetInstanceDepthFromLayer(instance, layer->depth);
        LayerManager::AddInstanceToLayer(room, layer, instance);
    } else {
        LayerManager::PlaceInstance(room, instance);
    }
    return FinishCreation(instance, vars);
}

CInstance* CRoomTW::CreateInstanceDepth(CRoomTW* room, int32_t objectIndex, int32_t id, int32_t depth, float x,
                                        float y, float xscale, float yscale, float angle, VXObjectBase* vars) {
    CInstance* instance = CreateInstance(room, objectIndex, id, x, y, xscale, yscale, angle);
    if (!instance) return nullptr;
    roomlink::SetInstanceDepthFromLayer(instance, depth);
    LayerManager::PlaceInstance(room, instance);
    return FinishCreation(instance, vars);
}

CInstance* CRoomTW::CopyInstance(CRoomTW* room, CInstance* source, bool runEvents) {
    CLayer* layer = LayerManager::GetLayerById(room, source->layer);
    CInstance* copy = CreateInstance(room, source->GetObjectIndex(), -1, 0, 0, 1, 1, 0);
    if (!copy) return nullptr;
    copy->CopyFrom(source);
    if (layer) {
        roomlink::SetInstanceDepthFromLayer(copy, layer->depth);
        LayerManager::AddInstanceToLayer(room, layer, copy);
    } else {
        // The source's layer is gone: the copy goes where its depth puts it.
        copy->layer = -1;
        LayerManager::PlaceInstance(room, copy);
    }
    if (runEvents) {
        copy->PerformEvent(kEventPreCreate, 0);
        copy->PerformEvent(kEventCreate, 0);
    }
    return copy;
}

// ---- events over the room ----

void CRoomTW::PerformEventAll(CRoomTW* room, int32_t type, int32_t subtype, CInstance* other) {
    VXObjectBase* otherObject = other ? other->GetWrapper() : nullptr;
    EventOverList(room->active, type, subtype, otherObject, false);
    EventOverList(PersistentInstances(), type, subtype, otherObject, false);
}

void CRoomTW::PerformEventAllLive(CRoomTW* room, int32_t type, int32_t subtype) { LiveEvent(room, type, subtype); }

// ---- the lists ----

void CRoomTW::ApplyActivation(CRoomTW* room) {
    if (!room) return;
    for (size_t i = room->inactive.size(); i-- > 0;) {
        if (i >= room->inactive.size()) continue;
        CInstance* instance = room->inactive[i];
        if (instance->flags & kInstanceDeactivated) continue;
        EraseFirst(room->inactive, instance);
        if (instance->GetPersistent())
            AddToPersistent(instance);
        else
            AddToActive(room, instance);
        instance->flags &= ~uint32_t{kInstanceInInactiveList};
        instance->LinkToObject();
        LayerManager::RepositionInstanceElement(room, instance);
    }
    for (size_t i = room->active.size(); i-- > 0;) {
        CInstance* instance = room->active[i];
        if (!(instance->flags & kInstanceDeactivated)) continue;
        room->active.erase(room->active.begin() + static_cast<std::ptrdiff_t>(i));
        MoveToInactive(room, instance);
    }
    InstanceList& persistent = PersistentInstances();
    for (size_t i = persistent.size(); i-- > 0;) {
        CInstance* instance = persistent[i];
        if (!(instance->flags & kInstanceDeactivated)) continue;
        persistent.erase(persistent.begin() + static_cast<std::ptrdiff_t>(i));
        MoveToInactive(room, instance);
        GCReleaseRoot(instance);
    }
}

void CRoomTW::FlushPending(CRoomTW* room) {
    // Every change of activation is listed in ActivationPending, whose flush applies them: the
    // lists are not walked again when nothing changed.
    if (!ActivationPending.empty()) FlushPendingInstances();
    if (!ChangedInstances.empty()) FlushChangedInstances();
    if (!LayerPending.empty()) FlushPendingLayerInstances();
    (void)room;
}

void CRoomTW::GatherDestroyed(CRoomTW* room, std::vector<CInstance*>& out) {
    for (RoomHook hook : RoomPurgeHooks()) hook(room);
    if (DestroyedCount > 0) {
        auto gather = [&](const InstanceList& list) {
            for (CInstance* instance : list) {
                if (!IsDeleted(instance)) continue;
                EraseFirst(LayerPending, instance);
                out.push_back(instance);
                --DestroyedCount;
            }
        };
        gather(room->active);
        if (DestroyedCount > 0) {
            gather(room->inactive);
            if (DestroyedCount > 0) gather(PersistentInstances());
        }
    }
    for (RoomHook hook : RoomGatheredHooks()) hook(room);
    DestroyedCount = 0;
}

void CRoomTW::RemoveInstance(CRoomTW* room, CInstance* instance) {
    instance->OnRemove();
    instance->Unlink();
    LayerManager::RemoveInstanceFromLayer(room, instance);
    if (GetInstanceIdMap().Find(instance->id) == instance) GetInstanceIdMap().Remove(instance->id);
    if (instance->flags & kInstanceDeactivated)
        EraseFirst(room->inactive, instance);
    else
        EraseFirst(room->active, instance);
    if (EraseFirst(PersistentInstances(), instance)) GCReleaseRoot(instance);
}

void CRoomTW::ForgetInstance(CRoomTW* room, CInstance* instance) {
    const size_t before = room->inactive.size() + room->active.size();
    room->inactive.erase(std::remove(room->inactive.begin(), room->inactive.end(), instance), room->inactive.end());
    room->active.erase(std::remove(room->active.begin(), room->active.end(), instance), room->active.end());
    if (room->inactive.size() + room->active.size() != before) instance->OnRemove();
}

// ---- the step ----

void CRoomTW::Step(CRoomTW* room) {
    if (!room) return;
    FlushPending(room);
    std::vector<CInstance*> destroyed;
    GatherDestroyed(room, destroyed);
    if (!ChangePending()) {
        for (CInstance* instance : room->active) instance->SavePrevious();
        for (CInstance* instance : PersistentInstances()) instance->SavePrevious();
        LiveEvent(room, kEventStep, kStepBegin);
        for (RoomHook hook : RoomAsyncEventHooks()) hook(room);
        FlushPending(room);
    }
    if (!ChangePending()) Phase(room, StepPhase::AfterBeginStep);
    if (!ChangePending()) LiveEvent(room, kEventStep, kStepNormal);
    if (!ChangePending()) Phase(room, StepPhase::AfterStep);
    FlushPending(room);
    if (!ChangePending()) LiveEvent(room, kEventStep, kStepEnd);
    FlushPending(room);
    if (!ChangePending()) Phase(room, StepPhase::AfterEndStep);
    for (CInstance* instance : destroyed) RemoveInstance(room, instance);
}

// ---- building, leaving, resetting ----

void CRoomTW::CopyFrom(CRoomTW* target, CRoomTW* source) {
    target->width = source->width;
    target->height = source->height;
    for (int j = 0; j < kRoomViewCount; ++j) {
        const int32_t camera = target->views[j]->cameraId;
        *target->views[j] = *source->views[j];
        target->views[j]->cameraId = camera;
    }
    for (RoomPairHook hook : RoomCopyHooks()) hook(target, source);
    LayerManager::CopyRoomLayers(target, source);
}

void CRoomTW::Build(CRoomTW* room) {
    auto* copy = new CRoomTW;
    room->runCopy = copy;
    GCWriteBarrier(room, copy);
    const uint32_t entity = roomlink::CreateEntity();
    for (EntityHook hook : RoomEntityCreatedHooks()) hook(entity);
    roomlink::DestroyEntity(copy->entity);
    copy->entity = entity;
    CopyFrom(copy, room);

    VXObjectBase* run = NewEmptyObject();
    run->SetPrototypeRaw(BoxObject(room->GetWrapper()));
    run->extensible = 1;
    run->SetNativePointer(room);
    room->runObject = run;
    GCWriteBarrier(room, run);
    // The size record marks the room as built until its reset (a persistent room left and
    // entered again is not built twice).
    GetSizeInfo(room);

    for (CInstance* instance : PersistentInstances()) {
        const int32_t index = instance->GetObjectIndex();
        if (index >= 0) room->objectSet.Insert(static_cast<uint32_t>(index), nullptr);
    }

    struct Made {
        CInstance* instance;
        RoomInstanceRecord record;
    };
    std::vector<Made> made;
    for (const RoomInstanceRecord* at : room->instanceRecords) {
        const RoomInstanceRecord record = LoadRecord(at);
        CInstance* instance = CreateInstance(room, record.objectIndex, record.instanceId, static_cast<float>(record.x),
                                             static_cast<float>(record.y), record.xscale, record.yscale, record.angle);
        if (!instance) continue;
        const RoomInstanceData data{record.imageSpeed, record.imageIndex, record.colour};
        for (RoomInstanceDataHook hook : RoomInstanceDataHooks()) hook(instance, &data);
        made.push_back({instance, record});
        if (const char* name = RecordName(room, record))
            GetGlobalObject()->SetPropertyByName(name, BoxObject(instance->GetWrapper()));
    }
    for (RoomHook hook : RoomInstancesCreatedHooks()) hook(room);
    LayerManager::StartRoomLayers(room);
    for (const Made& m : made) {
        m.instance->PerformEvent(kEventPreCreate, 0);
        RunRecordCode(m.record.creationCode, m.instance);
        m.instance->PerformEvent(kEventCreate, 0);
        RunRecordCode(m.record.preCreationCode, m.instance);
    }
    if (room->creationCode)
        CallFromNative(BoxObject(GetGlobalObject()), BoxObject(room->creationCode));
}

bool CRoomTW::NeedsBuild(CRoomTW* room) {
    if (!room->sizeInfo) return true;
    if (!room->persistent) {
        Reset(room);
        return true;
    }
    if (!room->instancesAttached) {
        room->instancesAttached = 1;
        for (CInstance* instance : room->active) instance->LinkToObject();
        for (CInstance* instance : room->inactive) instance->LinkToObject();
    }
    // The systems take up the room's instances again as if they had just been built.
    for (RoomHook hook : RoomInstancesCreatedHooks()) hook(room);
    return false;
}

bool CRoomTW::PrepareLeave(CRoomTW* room) {
    if (room->persistent && room->instancesAttached) {
        room->instancesAttached = 0;
        for (CInstance* instance : room->active) instance->UnlinkFromObject();
        for (CInstance* instance : room->inactive) instance->UnlinkFromObject();
    }
    return !room->persistent;
}

void CRoomTW::Reset(CRoomTW* room) {
    if (!room->runObject) return;
    delete room->sizeInfo;
    room->sizeInfo = nullptr;
    if (room->wad) {
        for (const RoomInstanceRecord* at : room->instanceRecords)
            if (const char* name = RecordName(room, LoadRecord(at))) GetGlobalObject()->OpDeleteByName(name);
    }
    FlushPending(room);
    std::vector<CInstance*> destroyed;
    GatherDestroyed(room, destroyed);
    for (CInstance* instance : destroyed) RemoveInstance(room, instance);
    for (RoomHook hook : RoomResetHooks()) hook(room);

    InstanceList dropped = room->active;
    dropped.insert(dropped.end(), room->inactive.begin(), room->inactive.end());
    for (CInstance* instance : dropped) DropWithoutEvents(room, instance);
    room->active.clear();
    room->inactive.clear();

    room->runObject->ClearNativeData();
    room->runObject = nullptr;
    LayerManager::EndRoomLayers(room);
    if (CRoomTW* copy = room->runCopy) {
        CopyFrom(room, copy);
        LayerManager::ClearRoomLayers(copy);
        for (RoomHook hook : RoomEndHooks()) hook(copy);
        roomlink::DestroyEntity(copy->entity);
        copy->entity = 0;
        room->runCopy = nullptr;
    }
}

// ---- what instances see of the current room ----

void InstallRoomInterface() {
    RoomInterface& link = CurrentRoomInterface();
    link.activeInstances = []() -> InstanceList* {
        CRoomTW* room = GetCurrentRoom();
        return room ? &room->active : nullptr;
    };
    link.inactiveInstances = []() -> InstanceList* {
        CRoomTW* room = GetCurrentRoom();
        return room ? &room->inactive : nullptr;
    };
    link.dropInstance = [](CInstance* instance) {
        if (CRoomTW* room = GetCurrentRoom()) CRoomTW::ForgetInstance(room, instance);
    };
    link.flushActivation = [] { CRoomTW::ApplyActivation(GetCurrentRoom()); };
    link.updateInstanceLayer = [](CInstance* instance) {
        LayerManager::UpdateInstanceDepth(GetCurrentRoom(), instance);
    };
    link.currentRoomObject = []() -> TracedGCBase* { return GetCurrentRoom(); };
    link.objectsPresent = []() -> const IdHashMap* {
        CRoomTW* room = GetCurrentRoom();
        return room ? &room->objectSet : nullptr;
    };
}

}  // namespace tw

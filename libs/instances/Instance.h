// Instances: the live things of a room. An instance has a position and transform, an object, an id
// by which scripts name it (100000 and above), state flags and an entity that carries the
// systems' components. Ids 0 to 99999 name objects; the negative ids are special targets.
//
// The room owns the lists of active, inactive and persistent instances and the order of each
// step; it installs itself through RoomInterface (instances/RoomInterface.h).
#pragma once

#include <cstdint>
#include <vector>

#include "core/FrameOrder.h"
#include "instances/Objects.h"
#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

enum InstanceFlag : uint32_t {
    kInstanceDeleted = 0x1,
    kInstanceDeactivated = 0x2,
    kInstanceVisible = 0x10,
    kInstancePersistent = 0x40,
    kInstanceDestroyRun = 0x80,
    kInstanceOnLayer = 0x400,
    kInstanceOutsideRoom = 0x2000,  // outside the room at the last outside-room test
    kInstanceSequenceCreated = 0x10000,
    kInstanceSequenceManaged = 0x20000,
    kInstanceObjectChanged = 0x40000,
    kInstanceInInactiveList = 0x80000,
    kInstanceHeldOut = 0x100000,
};
// An instance is active when none of these is set.
constexpr uint32_t kInstanceInactiveMask = kInstanceDeleted | kInstanceDeactivated | kInstanceHeldOut;

// Special targets.
constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetNone = -4;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kFirstInstanceId = 100000;

inline bool IsObjectIndex(int32_t id) { return static_cast<uint32_t>(id) < static_cast<uint32_t>(kFirstInstanceId); }
inline bool IsInstanceId(int32_t id) { return id >= kFirstInstanceId; }
inline int32_t ToObjectIndex(int32_t id) { return IsObjectIndex(id) ? id : -1; }
inline int32_t ToInstanceId(int32_t id) { return IsInstanceId(id) ? id : -1; }

class CInstance : public TaggedInherit<CInstance, TWInstance> {
public:
    static constexpr const char* kTypeName = "TWInstanceObject";

    CInstance();
    // Finalize: removal hooks, out of the object's lists, entity destroyed.
    ~CInstance() override;

    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override {}
    int32_t ScriptId() const override { return id; }

    bool IsActive() const { return (flags & kInstanceInactiveMask) == 0; }
    int32_t GetId() const { return id; }
    int32_t GetObjectIndex() const { return object ? objectIndex : -1; }
    bool GetPersistent() const { return (flags & kInstancePersistent) != 0; }
    void SetPersistent(uint8_t value);
    bool GetVisible() const { return (flags & kInstanceVisible) != 0; }
    void SetVisible(uint8_t value);

    // ---- object link ----
    // Moves the instance from its old object's chain to the new one's. A change of an existing
    // link is recorded (ObjectChanged, ChangedInstances, LayerPending) and reported to the hooks.
    void SetObject(CObjectTW* newObject);
    // instance_change: with events, Destroy and CleanUp of the old object (unless Destroy ran)
    // and PreCreate and Create of the new one.
    void ChangeObject(CObjectTW* newObject, bool performEvents);
    void LinkToObject();
    void UnlinkFromObject();
    void Relink();

    // ---- life ----
    void CreateEntity();
    void CopyFrom(CInstance* source);
    // Runs Destroy and CleanUp once, then marks the instance Deleted; the room removes it at the
    // end of the next step.
    void Destroy();
    // Removal hooks and out of the object's chain.
    void OnRemove();
    // Out of the pending lists, the room's lists and the object's chain.
    void Unlink();
    void Finalize();
    void Activate();
    void Deactivate();

    // ---- events ----
    // The object's event with self = this instance and other = `other` (this one when null).
    bool PerformEvent(int32_t type, int32_t subtype, VXObjectBase* other = nullptr);
    bool PerformCollisionEvent(int32_t type, CObjectTW* otherObject, VXObjectBase* other = nullptr);
    bool HasEventMethod(int32_t type, int32_t subtype);
    bool HasCollisionMethod(int32_t type, CObjectTW* otherObject);
    // The default drawing: the instance's sprite as its sprite variables say (defined with the
    // layer drawers, views/TileDraw).
    void DrawSelf();

    // ---- transform: a change sets bboxDirty and, on its clear-to-set edge, runs the hooks ----
    void SetX(float value);
    void SetY(float value);
    void SetPosition(float newX, float newY);
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void SetImageAngle(float value);
    void SetBBoxDirty(bool dirty);
    void SavePrevious() {
        xprevious = x;
        yprevious = y;
    }

    int32_t id = -1;
    const char* typeName = "[[TWInstance]]";
    float x = 0, y = 0;
    float xprevious = 0, yprevious = 0;
    float xstart = 0, ystart = 0;
    float imageXScale = 1, imageYScale = 1;
    float imageAngle = 0;
    bool bboxDirty = false;
    CObjectTW* object = nullptr;
    int32_t objectIndex = -1;
    uint32_t flags = kInstanceVisible;
    int32_t layer = -1;
    float depth = 0;
    int64_t createdStep = 0;
    uint32_t entity = 0;
    // The list of the room step's walk that holds the instance (a room's active list or the
    // persistent list; null in the inactive list and out of any room), and its place there: a
    // number that grows with every entry appended to such a list, so each list is in its order.
    const InstanceList* stepList = nullptr;
    uint64_t stepOrder = 0;
};

// ---- ids ----

// The last id handed out; new ids count up from the project's last instance id.
extern int32_t NextInstanceId;
// Increments NextInstanceId and returns it.
int32_t TakeNextInstanceId();

// Id -> instance: 512 buckets chosen by the id's low bits, each a chain in insertion order.
class InstanceIdMap {
public:
    static constexpr uint32_t kBuckets = 512;
    InstanceIdMap();
    ~InstanceIdMap();
    InstanceIdMap(const InstanceIdMap&) = delete;
    InstanceIdMap& operator=(const InstanceIdMap&) = delete;

    // Appends without looking for the key.
    void Insert(int32_t id, CInstance* instance);
    CInstance* Find(int32_t id) const;
    // Removes the first entry with the key; false when there is none.
    bool Remove(int32_t id);
    // Drops every node (not the instances).
    void Clear();
    int32_t Count() const { return count_; }
    // Calls `f` on every mapped instance.
    template <class F>
    void ForEach(F&& f) const {
        for (const Bucket& b : buckets_)
            for (Node* n = b.first; n; n = n->newer) f(n->instance);
    }

private:
    struct Node {
        Node* older;
        Node* newer;
        int32_t key;
        CInstance* instance;
    };
    struct Bucket {
        Node* first = nullptr;
        Node* last = nullptr;
    };
    Bucket buckets_[kBuckets];
    int32_t count_ = 0;
};
InstanceIdMap& GetInstanceIdMap();
// Empties the map (the framework's loop end); the instances stay with their owners.
void ClearInstanceIdTable();
// At program end: finalises and frees every mapped instance.
void ClearInstanceIdMap();

// ---- values and ids ----

// An instance value gives its id, an object value its index; other values are rounded to the
// nearest integer (ties to even); NaN, infinities and numbers outside i32 give INT32_MIN.
int32_t ValueToInstanceId(const twval& value);
// An instance value as it is; else the active instance that the id names, or the Error
// "could not coerce to instance".
CInstance* ValueToInstance(const twval& value);
// The instance in the value, whatever its flags, or null.
CInstance* ValueAsInstance(const twval& value);
CInstance* FindInstanceById(int32_t id);
// An instance id: that instance when active. An object index: its first active instance (the
// object's or a descendant's).
CInstance* FindActiveInstance(int32_t id);
twval IdToValue(int32_t id);
VXObjectBase* IdToScriptObject(int32_t id);

// ---- global lists and counters ----

extern InstanceList ChangedInstances;
extern InstanceList ActivationPending;
extern InstanceList LayerPending;
extern int32_t DestroyedCount;
extern int64_t StepCounter;

void FlushChangedInstances();
void FlushPendingInstances();
void FlushPendingLayerInstances();
// The current room's active instances (and, while activations are pending, those of the inactive
// list that are active again); with a function, it is called on each and the result stays empty.
InstanceList CollectActiveInstances(void (*f)(CInstance*) = nullptr);
InstanceList CollectDeactivatedInstances(void (*f)(CInstance*) = nullptr);
// instance_destroy over a target: Destroy (or CleanUp only) for every active instance yielded.
void DestroyInstances(twval self, twval other, int32_t target, bool runDestroyEvent);

// ---- hooks the engine systems append to at start-up (the room keeps the hooks of instances
// built from its records) ----

using InstanceHook = void (*)(CInstance* instance);
using InstancePairHook = void (*)(CInstance* first, CInstance* second);
using ObjectChangedHook = void (*)(CInstance* instance, CObjectTW* newObject);

extern std::vector<EntityHook> InstanceEntityCreatedHooks;
extern std::vector<InstanceHook> InstanceCreatedHooks;
extern std::vector<InstanceHook> InstanceRemovedHooks;
extern std::vector<InstancePairHook> InstanceCopiedHooks;  // (source, copy)
extern std::vector<InstanceHook> TransformChangedHooks;
extern std::vector<ObjectChangedHook> ObjectChangedHooks;

void RunInstanceCreatedHooks(CInstance* instance);

// Records that the instance was appended to `list`, a list the room step walks, or (null) that it
// is in none now. The room calls it wherever its active and persistent lists gain or lose one.
void NoteStepList(CInstance* instance, const InstanceList* list);

// The instances one system has step work for, kept by the system as their state changes, so that
// a step walks those and not every instance of the room. Kept in no particular order (the room
// step sorts what it takes by CInstance::stepOrder); an instance leaves every list when it leaves
// its room or is finalised.
class InstanceStepList {
public:
    // Adding a listed instance, or removing one not listed, changes nothing.
    void Add(CInstance* instance);
    void Remove(CInstance* instance);
    bool Contains(const CInstance* instance) const;
    size_t Size() const { return instances_.size() - holes_; }
    // The listed instances, with null for removed ones until the next Compact.
    const std::vector<CInstance*>& Entries() const { return instances_; }
    // Closes the holes, keeping the order of the rest.
    void Compact();
    void Clear();

private:
    std::vector<CInstance*> instances_;
    std::vector<uint32_t> places_;  // by entity id: the place in instances_ plus one, 0 when unlisted
    size_t holes_ = 0;
};

// A system's instance step hook: in its phase of the room step, the hook runs on every instance
// of the room that its list holds, in the order of the room's lists (active, then persistent). An
// instance in several lists gets their hooks in key order before the next instance gets any.
struct InstanceStepHook {
    int32_t order;
    InstanceHook hook;
    InstanceStepList* list;
};
// At most 32 hooks a phase; a hook already registered stays where it is.
void AddInstanceStepHook(StepPhase phase, int32_t order, InstanceHook hook, InstanceStepList* list);
const std::vector<InstanceStepHook>& InstanceStepHooks(StepPhase phase);
// Every hook of the phase (0, 1 or 2; any other does nothing) on the instance, listed or not.
void RunInstanceStepHooks(CInstance* instance, int32_t phase);

// The instance wrapper's property operations.
extern const ObjectOps kInstanceWrapperOps;

}  // namespace tw

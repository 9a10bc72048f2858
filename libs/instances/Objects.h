// Object resources: one object type of the game, with its name, index, parent, default
// persistent and visible flags, its events (type and subtype mapped to a script function), an
// entity for the systems' object-level components, and the lists of its live instances.
// Objects are made only while a game file loads (the OBJT chunk) and live until the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/FrameOrder.h"
#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class CInstance;
class CScriptRef;
class ResourceRefs;
struct LoadedWad;
struct ObjectOps;

using InstanceList = std::vector<CInstance*>;

// Event types and the names that event methods are formed from ("Step_2", "KeyPress_65").
constexpr int32_t kEventTypeCount = 15;
constexpr int32_t kEventSubtypeCount = 256;
enum EventType : int32_t {
    kEventCreate = 0,
    kEventDestroy = 1,
    kEventAlarm = 2,
    kEventStep = 3,
    kEventCollision = 4,
    kEventKeyboard = 5,
    kEventMouse = 6,
    kEventOther = 7,
    kEventDraw = 8,
    kEventKeyPress = 9,
    kEventKeyRelease = 10,
    kEventTrigger = 11,
    kEventCleanUp = 12,
    kEventGesture = 13,
    kEventPreCreate = 14,
};
extern const char* const kEventTypeNames[kEventTypeCount];

// Subtypes the engine itself performs.
enum : int32_t {
    kStepNormal = 0,
    kStepBegin = 1,
    kStepEnd = 2,
    kOtherGameStart = 2,
    kOtherGameEnd = 3,
    kOtherRoomStart = 4,
    kOtherRoomEnd = 5,
};

struct ObjectEvent {
    CScriptRef* function = nullptr;  // stored through the write barrier; may be null
    int32_t type = 0;
    int32_t subtype = 0;
};

class CObjectTW : public TaggedInherit<CObjectTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWObject";

    CObjectTW();
    ~CObjectTW() override;

    // A plain object holding a copy of the instance prototype's own properties, whose property
    // operations read and write the variables of the object's instances.
    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override;

    int32_t GetIndex() const { return tableIndex; }
    // Null when there is no parent, the index is out of range or its slot is empty.
    CObjectTW* GetParent() const;
    // Stores the index and makes the wrapper's prototype the parent's wrapper (or
    // Object.prototype without a parent).
    void SetParent(int32_t index);
    // Whether `index` is an ancestor (an object is not its own ancestor).
    bool IsDescendantOf(int32_t index) const;
    bool HasEvent(int32_t type, int32_t subtype, bool alsoAncestors) const;

    void AddInstance(CInstance* instance);
    // Removes the first occurrence from this object's own and recursive lists only.
    void RemoveInstance(CInstance* instance);
    const InstanceList& GetInstances() const { return instances; }
    const InstanceList& GetInstancesRecursive() const { return recursiveInstances; }
    int32_t GetInstanceCount() const { return static_cast<int32_t>(instances.size()); }
    int32_t GetRecursiveCount() const { return static_cast<int32_t>(recursiveInstances.size()); }

    bool GetPersistent() const { return persistent; }
    void SetPersistent(int32_t value) { persistent = static_cast<uint8_t>(value) != 0; }
    bool GetVisible() const { return visible; }
    void SetVisible(int32_t value) { visible = static_cast<uint8_t>(value) != 0; }

    // A new instance of this object: an entity, the object link and the default flags. Its id
    // and its place in a room are the caller's work.
    CInstance* CreateInstance();

    // Runs the event for `self`, looked up on this object and then up the parent chain. False
    // when nothing in the chain has the event, or the first match has no function.
    bool PerformEvent(int32_t type, int32_t subtype, twval self, twval other);
    // PerformEvent in two halves, for walks that run one event on many instances of an object:
    // the function of the first match in the chain (null when none runs), then its run.
    CScriptRef* FindEventFunction(int32_t type, int32_t subtype) const;
    void RunEventFunction(CScriptRef* function, int32_t type, int32_t subtype, twval self, twval other) const;

    std::string name;
    std::vector<ObjectEvent> events;
    int32_t parent = -1;
    uint32_t entity = 0;
    std::unordered_set<int32_t> children;
    bool persistent = false;
    bool visible = false;
    InstanceList instances;           // instances of exactly this object
    InstanceList recursiveInstances;  // of this object and every descendant
};

// ---- the object table ----

// Null for an index out of range or an empty slot. For an instance id: the object of that
// instance when it is active.
CObjectTW* FindObjectByIndex(int32_t id);
// The table's length (slots by index; empty slots hold no object) and the count of registered
// objects.
int32_t ObjectTableSize();
int32_t ObjectCount();

// Takes the object's index from the load's names and enters it in the table (rooted), then
// defines its global; see AddResourceByName.
void RegisterResourceName(ResourceRefs* refs, const char* name, CObjectTW* object);
// Appends the event and sets "<TypeName>_<subtype>" on the object's wrapper to the function.
void AddObjectEvent(CObjectTW* object, int32_t type, int32_t subtype, CScriptRef* function);

// ---- loading ----

// Reads one OBJT entry at an absolute offset into a new object. False (the chunk is refused) when
// the entry or anything it points to lies outside the file, an event type is not 0 to 14, a
// subtype is not 0 to 255 or the parent index is 100,000 or more.
bool ParseObjectEntry(CObjectTW* object, ResourceRefs* refs, int64_t entry, LoadedWad* wad);
// The steps after all entries of a chunk. BuildObjectHierarchy is false when the parent indices
// form a cycle.
bool BuildObjectHierarchy();
void RunObjectLoadedHooks();
void BuildEventTables();

bool ObjectChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
// Registers the OBJT chunk reader (run by the init that registers the core chunks).
void RegisterObjectChunkHandler();

// ---- per-event object lists ----

// Every object that handles (type, subtype) itself or through an ancestor, once, in index order.
struct ObjectEventList {
    std::vector<int32_t> objects;  // may be longer than count (unused entries are -1)
    int32_t count = 0;
};
const ObjectEventList& GetObjectEventList(int32_t type, int32_t subtype);

// ---- hooks the engine systems append to at start-up ----

using EntityHook = void (*)(uint32_t entity);
using ObjectHook = void (*)(CObjectTW* object);
extern std::vector<EntityHook> ObjectEntityCreatedHooks;
extern std::vector<ObjectHook> ObjectLoadedHooks;

// A system's object step hook: in its phase of the room step, run on every object present in the
// room, in key order with the phase's other object hooks.
struct ObjectStepHook {
    int32_t order;
    ObjectHook hook;
};
// A hook already registered stays where it is.
void AddObjectStepHook(StepPhase phase, int32_t order, ObjectHook hook);
const std::vector<ObjectStepHook>& ObjectStepHooks(StepPhase phase);
// Phases 0, 1 and 2; any other phase does nothing.
void RunObjectStepHooks(CObjectTW* object, int32_t phase);

// The object wrapper's property operations.
extern const ObjectOps kObjectWrapperOps;

}  // namespace tw

// Rooms: the ROOM records of the game file, the room table and the current room, and a room's
// run (build, step, reset) with its instance lists. Layers are in twroom/LayerManager.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Hash.h"
#include "core/FrameOrder.h"
#include "twvm/OwnedData.h"

namespace tw {

class CInstance;
class CLayer;
class CLayerElement;
class CLayerInstanceElement;
class CScriptRef;
class ResourceRefs;
class VXObjectBase;
struct LoadedWad;
struct ResourceTable;

constexpr int kRoomViewCount = 8;

struct RoomView {
    uint8_t enabled = 0;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    int32_t portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int32_t hborder = 0, vborder = 0, hspeed = 0, vspeed = 0;
    int32_t objectFollowed = -15;
    int32_t cameraId = -1;
    int32_t surfaceId = -1;  // the surface the view draws into; -1 for the screen
};

// The running room's size: made on first use, dropped by the reset.
struct RoomSizeInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t viewsEnabled = 0;
    int32_t currentView = 0;  // view_current: set when the record is made, not advanced
};

// A room instance record (52 bytes), in the game file or made at run time.
struct RoomInstanceRecord {
    int32_t name;  // string reference; -1 for records made at run time
    int32_t x, y;
    int32_t objectIndex;
    int32_t instanceId;
    int32_t preCreationCode;
    float xscale, yscale;
    float imageSpeed;
    int32_t imageIndex;
    uint32_t colour;
    float angle;
    int32_t creationCode;
};
static_assert(sizeof(RoomInstanceRecord) == 52);

// What an instance made from a record receives besides its position, scale and angle.
struct RoomInstanceData {
    float imageSpeed;
    int32_t imageIndex;
    uint32_t colour;  // blend in the low 24 bits, alpha in the top byte
};

class CRoomTW : public TaggedInherit<CRoomTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWRoom";

    // Index -1, 640 x 460, eight disabled views, no layers, no game file.
    CRoomTW();
    ~CRoomTW() override;

    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override;

    // ---- the record ----

    // Reads the room record at that absolute offset. False when the record does not fit the file
    // or is malformed (an offset or count outside it, more than eight views, an offset of 0, a
    // layer kind without a reader); the ROOM handler then fails.
    static bool ReadRecord(CRoomTW* room, ResourceRefs* refs, int64_t record, LoadedWad* wad);

    // ---- the run (all on the main thread) ----

    static CInstance* CreateInstance(CRoomTW* room, int32_t objectIndex, int32_t id, float x, float y, float xscale,
                                     float yscale, float angle);
    static CInstance* CreateInstanceLayer(CRoomTW* room, int32_t objectIndex, int32_t id, CLayer* layer, float x,
                                          float y, float xscale, float yscale, float angle, VXObjectBase* vars);
    static CInstance* CreateInstanceDepth(CRoomTW* room, int32_t objectIndex, int32_t id, int32_t depth, float x,
                                          float y, float xscale, float yscale, float angle, VXObjectBase* vars);
    static CInstance* CopyInstance(CRoomTW* room, CInstance* source, bool runEvents);

    // Every active, then every persistent instance; deleted ones too.
    static void PerformEventAll(CRoomTW* room, int32_t type, int32_t subtype, CInstance* other = nullptr);
    // Persistent first, then active, skipping deleted instances.
    static void PerformEventAllLive(CRoomTW* room, int32_t type, int32_t subtype);

    static void FlushPending(CRoomTW* room);
    static void ApplyActivation(CRoomTW* room);
    static void GatherDestroyed(CRoomTW* room, std::vector<CInstance*>& out);
    static void RemoveInstance(CRoomTW* room, CInstance* instance);
    static void ForgetInstance(CRoomTW* room, CInstance* instance);

    // True when the room is not persistent (the caller runs Clean Up and resets it).
    static bool PrepareLeave(CRoomTW* room);
    static void Reset(CRoomTW* room);
    // True when the room must be built before it runs (a room that is not persistent is reset
    // first); a persistent room left earlier gets its instances back and answers false.
    static bool NeedsBuild(CRoomTW* room);
    static void Build(CRoomTW* room);
    static void CopyFrom(CRoomTW* target, CRoomTW* source);
    static RoomSizeInfo* GetSizeInfo(CRoomTW* room);
    // A record made at run time for an instance of the object at (x, y), with the next instance
    // id (returned) and default values; the instance is made when the room is next built.
    static int32_t AddInstanceRecord(CRoomTW* room, int32_t x, int32_t y, int32_t objectIndex);
    // Frees the records made at run time and empties the record list.
    static void ClearInstanceRecords(CRoomTW* room);
    static IdHashMap& GetObjectSet(CRoomTW* room) { return room->objectSet; }

    // One frame of the room: Begin Step, Step, End Step with the phase hooks.
    static void Step(CRoomTW* room);

    // ---- fields ----

    std::string name;
    uint8_t persistent = 0;
    int32_t width = 640;
    int32_t height = 460;
    uint8_t viewsEnabled = 0;
    CScriptRef* creationCode = nullptr;
    RoomSizeInfo* sizeInfo = nullptr;
    VXObjectBase* runObject = nullptr;  // present while the room is built
    CRoomTW* runCopy = nullptr;         // the stored state during a run
    RoomView* views[kRoomViewCount] = {};
    LoadedWad* wad = nullptr;
    uint8_t instancesAttached = 1;

    // Layers, in ascending depth.
    CLayer* firstLayer = nullptr;
    CLayer* lastLayer = nullptr;
    int32_t layerCount = 0;
    int32_t layerOwnership = 1;
    IdHashMap layerMap;            // layer id -> CLayer
    IdHashMap elementMap;          // element id -> CLayerElement
    CLayerElement* elementCache = nullptr;
    IdHashMap instanceElementMap;  // instance id -> CLayerInstanceElement

    std::vector<CInstance*> active;
    std::vector<CInstance*> inactive;
    std::vector<RoomInstanceRecord*> instanceRecords;
    std::vector<RoomInstanceRecord*> ownedRecords;  // those made at run time
    IdHashMap objectSet;  // object index -> the same index
    uint32_t entity = 0;
};

// ---- the room table ----

ResourceTable& GetRoomTable();
// The room at that index, or null.
CRoomTW* GetRoom(int32_t index);
int32_t RoomTableLength();

// Enters a freshly read room under its name (index from the load's names, global variable).
void AddRoomByName(ResourceRefs* refs, const char* name, CRoomTW* room);
// A room made at run time, entered at the end of the room table.
CRoomTW* AddNewRoom();

int32_t GetCurrentRoomIndex();
CRoomTW* GetCurrentRoom();
void SetCurrentRoom(CRoomTW* room);

// The room indices in play order (from the project record, extended by rooms made at run time)
// and the position of the current room in it.
std::vector<int32_t>& RoomOrder();
int32_t& RoomOrderPosition();

// A room change asked for by a script: kind 0 go to the target room, 1 end the game, 2 restart.
// No change is kind 0 with target -1.
struct PendingRoomChange {
    uint16_t kind = 0;
    int32_t target = -1;
    int32_t exitCode = 0;
    bool Pending() const { return kind != 0 || static_cast<uint32_t>(target) < 100000; }
    void Clear() { *this = PendingRoomChange{}; }
};
PendingRoomChange& GetPendingRoomChange();

// Active persistent instances, beside the rooms: each holds a collector root while listed.
std::vector<CInstance*>& PersistentInstances();

// Gives the instances library the current room's lists and flushes.
void InstallRoomInterface();

// The highest layer id read from any room record.
int32_t MaxLoadedLayerId();

// ---- hooks: plain function lists, run in registration order ----

using EntityHook = void (*)(uint32_t entity);
using RoomHook = void (*)(CRoomTW* room);
using RoomPairHook = void (*)(CRoomTW* target, CRoomTW* source);
using RoomInstanceDataHook = void (*)(CInstance* instance, const RoomInstanceData* data);
using RoomInfoHook = void (*)(CRoomTW* room, VXObjectBase* info);

std::vector<EntityHook>& RoomEntityCreatedHooks();
std::vector<RoomInstanceDataHook>& RoomInstanceDataHooks();
// After a room is built, before its instances' PreCreate and Create events; also when a persistent
// room is entered again.
std::vector<RoomHook>& RoomInstancesCreatedHooks();
// A system's room hook in a phase of the room step: run after the phase's object and instance
// hooks, in key order (core/FrameOrder.h). A hook already registered stays where it is.
struct RoomStepHook {
    int32_t order;
    RoomHook hook;
};
void AddRoomStepHook(StepPhase phase, int32_t order, RoomHook hook);
const std::vector<RoomStepHook>& RoomStepHooks(StepPhase phase);
std::vector<RoomHook>& RoomPurgeHooks();
std::vector<RoomHook>& RoomGatheredHooks();
std::vector<RoomHook>& RoomResetHooks();
std::vector<RoomHook>& RoomEndHooks();
std::vector<RoomPairHook>& RoomCopyHooks();
std::vector<RoomInfoHook>& RoomInfoHooks();
// Delivers the frame's asynchronous events to the room, after its Begin Step events.
std::vector<RoomHook>& RoomAsyncEventHooks();

// ---- the ROOM chunk ----

bool RoomChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
// Registers the ROOM handler and gives the instances library the current room (once per process).
void RegisterRoomChunkHandler();

}  // namespace tw

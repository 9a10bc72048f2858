// Rooms running over tests/wad/games/roomrun, built by wadtool: obj_a reports each of its events
// through probe(tag, this), obj_keep is its persistent child; rm_one (two instances on an
// instances layer, instance and room creation codes), rm_two (persistent), rm_three (a persistent
// instance 100010). The tests drive room changes the way the framework does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "instances/Instance.h"
#include "instances/Objects.h"
#include "modules/Modules.h"
#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

// Loads one game for the whole process, then builds, steps and leaves its rooms and checks the
// exact order in which events reach the instances. The game's scripts call the probe function,
// which adds "tag:id" to this log and then runs gAction, so a test can destroy an instance or ask
// for another room from inside an event. Goto and Step carry out room changes, and Take hands over
// the log and empties it. The later tests add step hooks that write to the same log. Rooms,
// instances and the log are shared between tests, so TearDown has to undo whatever a test built.
std::vector<std::string> gProbes;
// Runs inside the event that reported (tag, instance).
std::function<void(const std::string&, CInstance*)> gAction;

// Logs -1 when the second argument is missing or is no instance, which is how room creation code
// appears as "room:-1". The entry is written before gAction runs, so events set off by the action
// follow it in the log: "Step:100001", then "Destroy:100001".
twval ProbeNative(twval, twval, int32_t argc, twval* argv) {
    CInstance* instance = argc > 1 ? ValueAsInstance(argv[1]) : nullptr;
    const std::string tag = argc > 0 ? ValueCString(argv[0]) : "";
    gProbes.push_back(tag + ":" + std::to_string(instance ? instance->id : -1));
    if (gAction) gAction(tag, instance);
    return kUndefined;
}

class RunEnvironment : public ::testing::Environment {
public:
    // Runs once, before the first test. The modules and the probe are in place before the game is
    // loaded, so its scripts can find them.
    void SetUp() override {
        VMInit(2, false);
        RegisterAllModules();
        GetGlobalObject()->SetPropertyByName("probe", BoxObject(NewNativeFunction(ProbeNative, 2, false, "probe")));
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(ROOMRUN_GAME);
        // The capture is ended before the check, whether or not loading worked, and the text is
        // shown only on failure.
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
    }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering it at
// static initialisation makes it run without a main of its own.
[[maybe_unused]] ::testing::Environment* const gRun = ::testing::AddGlobalTestEnvironment(new RunEnvironment);

// Empty slots of the table are skipped. An unknown name is recorded as a failure but does not stop
// the test, and the caller gets null.
CRoomTW* Room(const char* name) {
    for (TWResource* r : GetRoomTable().items)
        if (r && static_cast<CRoomTW*>(r)->name == name) return static_cast<CRoomTW*>(r);
    ADD_FAILURE() << name;
    return nullptr;
}

std::vector<int32_t> Ids(const std::vector<CInstance*>& list) {
    std::vector<int32_t> ids;
    for (CInstance* i : list) ids.push_back(i->id);
    return ids;
}

class RoomRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        gProbes.clear();
        gAction = nullptr;
        GetPendingRoomChange().Clear();
    }
    // Ends the game as the framework does, then forgets the persistent instances too.
    void TearDown() override {
        // Dropped first: the Destroy calls below raise events that reach the probe, and the action
        // may refer to locals of a test that has already returned.
        gAction = nullptr;
        GetPendingRoomChange().Clear();
        if (CRoomTW* room = GetCurrentRoom()) {
            // Walks a copy, so the room may change its own list while instances are being
            // destroyed.
            for (CInstance* i : std::vector<CInstance*>(room->active)) i->Destroy();
            if (CRoomTW::PrepareLeave(room)) CRoomTW::Reset(room);
            for (CInstance* i : std::vector<CInstance*>(PersistentInstances())) CRoomTW::RemoveInstance(room, i);
        }
        // A persistent room that was left earlier still holds its instances, so resetting the
        // current room alone would let them into the next test.
        for (TWResource* r : GetRoomTable().items)
            if (r) CRoomTW::Reset(static_cast<CRoomTW*>(r));
        SetCurrentRoom(nullptr);
    }

    // The room change: leave the current room, then start the next one.
    void Goto(CRoomTW* next) {
        // Null for the first room of a test, which is what later decides whether Game Start is
        // sent.
        CRoomTW* current = GetCurrentRoom();
        if (current) {
            CRoomTW::PerformEventAll(current, kEventOther, kOtherRoomEnd);
            // False for a room that is to be kept, such as rm_two: its instances then get Room End
            // but no Clean Up, and the room is not reset.
            if (CRoomTW::PrepareLeave(current)) {
                for (CInstance* i : std::vector<CInstance*>(current->active))
                    if (!i->GetPersistent()) i->PerformEvent(kEventCleanUp, 0);
                CRoomTW::Reset(current);
            }
        }
        // The room becomes current before it is built, so creation events and creation codes
        // already run with it as the current room.
        SetCurrentRoom(next);
        // A persistent room that was built before is not built again; its instances get just Room
        // Start.
        if (CRoomTW::NeedsBuild(next)) CRoomTW::Build(next);
        // Sent once, when there was no room before, after the instances exist and ahead of Room
        // Start.
        if (!current) CRoomTW::PerformEventAll(next, kEventOther, kOtherGameStart);
        CRoomTW::PerformEventAll(next, kEventOther, kOtherRoomStart);
    }

    void Step() {
        CRoomTW::Step(GetCurrentRoom());
        if (GetPendingRoomChange().Pending()) {
            CRoomTW* next = GetRoom(GetPendingRoomChange().target);
            // The target is read and the request cleared before Goto runs. Clearing it afterwards
            // would wipe a new request made by an event during the change.
            GetPendingRoomChange().Clear();
            Goto(next);
        }
    }

    // Calling it without using the result simply discards what was logged so far.
    std::vector<std::string> Take() { return std::exchange(gProbes, {}); }
};

using Log = std::vector<std::string>;

TEST_F(RoomRunTest, TheFirstRoomBuildsInRecordOrderThenStartsTheGame) {
    // The project record gives the play order, and new ids follow the records' ids.
    EXPECT_EQ(RoomOrder(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_GE(NextInstanceId, 100011);
    Goto(Room("rm_one"));
    // Instance 100001 is finished with its events and codes before 100002 begins. The room's own
    // code follows once both exist, and then each event goes to both instances before the next
    // event starts.
    EXPECT_EQ(Take(), (Log{"PreCreate:100001", "code:100001", "Create:100001", "precode:100001", "PreCreate:100002",
                           "Create:100002", "room:-1", "GameStart:100001", "GameStart:100002", "RoomStart:100001",
                           "RoomStart:100002"}));
    // The named record is a global while the room runs.
    EXPECT_EQ(ValueAsInstance(GetGlobalObject()->OpGetByName("inst_first")), FindInstanceById(100001));
    // The record's layer holds both, bound.
    CLayer* layer = LayerManager::GetLayerById(GetCurrentRoom(), 1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(FindInstanceById(100002)->layer, 1);
    EXPECT_NE(FindInstanceById(100002)->flags & kInstanceOnLayer, 0u);
    EXPECT_EQ(layer->elementCount, 2);

    Step();
    EXPECT_EQ(Take(), (Log{"BeginStep:100001", "BeginStep:100002", "Step:100001", "Step:100002", "EndStep:100001",
                           "EndStep:100002"}));
}

TEST_F(RoomRunTest, AnInstanceDestroyedInStepLeavesAtTheEndOfTheNextStep) {
    Goto(Room("rm_one"));
    CInstance* first = FindInstanceById(100001);
    // The instance destroys itself from within its own Step event.
    gAction = [&](const std::string& tag, CInstance* self) {
        if (tag == "Step" && self == first) first->Destroy();
    };
    Take();
    Step();
    gAction = nullptr;
    // Destroy and Clean Up run at once, inside the Step event, and the instance gets no End Step.
    // The other instance carries on as usual.
    EXPECT_EQ(Take(), (Log{"BeginStep:100001", "BeginStep:100002", "Step:100001", "Destroy:100001", "CleanUp:100001",
                           "Step:100002", "EndStep:100002"}));
    EXPECT_EQ(Ids(GetCurrentRoom()->active), (std::vector<int32_t>{100001, 100002}));
    // Still listed: everything but the live walks reaches it.
    CRoomTW::PerformEventAll(GetCurrentRoom(), kEventOther, kOtherRoomStart);
    CRoomTW::PerformEventAllLive(GetCurrentRoom(), kEventOther, kOtherRoomEnd);
    // The plain walk still reaches the destroyed instance with Room Start, while the live walk
    // sends Room End to the other one alone.
    EXPECT_EQ(Take(), (Log{"RoomStart:100001", "RoomStart:100002", "RoomEnd:100002"}));
    Step();
    // The second step drops it from the room's list, the id lookup and its layer, whose count
    // falls from two to one.
    EXPECT_EQ(Ids(GetCurrentRoom()->active), (std::vector<int32_t>{100002}));
    EXPECT_EQ(FindInstanceById(100001), nullptr);
    EXPECT_EQ(LayerManager::GetLayerById(GetCurrentRoom(), 1)->elementCount, 1);
}

TEST_F(RoomRunTest, AGotoInBeginStepSkipsTheRestButDeliversAsyncEventsAndRemovesTheDestroyed) {
    Goto(Room("rm_one"));
    CInstance* second = FindInstanceById(100002);
    second->Destroy();
    // Static, so the hook can count without a capture. It is set to 0 apart from its declaration
    // because a static keeps its value if the test runs again in the same process.
    static int asyncRuns;
    asyncRuns = 0;
    RoomAsyncEventHooks().push_back([](CRoomTW*) { ++asyncRuns; });
    gAction = [&](const std::string& tag, CInstance*) {
        if (tag == "BeginStep") GetPendingRoomChange().target = Room("rm_two")->tableIndex;
    };
    Take();
    // Calls the room's step directly, not the fixture's Step, so the requested change is not
    // carried out and rm_one can still be inspected.
    CRoomTW::Step(GetCurrentRoom());
    // The hook list is shared, so the hook is taken out again before later tests step a room.
    RoomAsyncEventHooks().pop_back();
    gAction = nullptr;
    // The request made in Begin Step keeps Step and End Step from running, yet the async hook runs
    // once and the destroyed instance is gone from the list.
    EXPECT_EQ(Take(), (Log{"BeginStep:100001"}));
    EXPECT_EQ(asyncRuns, 1);
    EXPECT_EQ(Ids(GetCurrentRoom()->active), (std::vector<int32_t>{100001}));
}

TEST_F(RoomRunTest, RoomsAreRebuiltUnlessPersistent) {
    // This first round builds both rooms, so the log taken later shows what a second visit does.
    Goto(Room("rm_one"));
    Goto(Room("rm_two"));
    Goto(Room("rm_one"));
    Take();
    // Leaving rm_one resets it; entering again builds it again with its creation codes.
    Goto(Room("rm_two"));
    Goto(Room("rm_one"));
    Log log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "room:-1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Create:100001"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "CleanUp:100001"), 1);
    // rm_two keeps its instance: no Create, but Room Start again.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Create:100003"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "RoomStart:100003"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "CleanUp:100003"), 0);
    // Left, its instance is out of its object's lists; back, it is in them again.
    CObjectTW* a = FindObjectByIndex(0);
    // While rm_two is left, its instance must not be counted among the object's instances,
    // although the room keeps it.
    EXPECT_EQ(std::count(a->instances.begin(), a->instances.end(), FindInstanceById(100003)), 0);
    Goto(Room("rm_two"));
    EXPECT_EQ(std::count(a->instances.begin(), a->instances.end(), FindInstanceById(100003)), 1);
    EXPECT_EQ(Ids(Room("rm_two")->active), (std::vector<int32_t>{100003}));
}

TEST_F(RoomRunTest, AResetRestoresTheStoredStateAndDropsTheRunningSize) {
    CRoomTW* one = Room("rm_one");
    Goto(one);
    EXPECT_NE(one->runObject, nullptr);
    // Changes the running size, the stored width and a view, so the checks below show that a reset
    // undoes all three.
    CRoomTW::GetSizeInfo(one)->width = 99;
    one->width = 1234;
    one->views[3]->portX = 7;
    Goto(Room("rm_two"));
    EXPECT_EQ(one->width, 640);
    EXPECT_EQ(one->views[3]->portX, 0);
    EXPECT_EQ(one->sizeInfo, nullptr);
    EXPECT_EQ(one->runObject, nullptr);
    EXPECT_EQ(one->runCopy, nullptr);
    EXPECT_TRUE(one->active.empty());
    // The layers are back as read: the record's instance layer, its elements unbound.
    CLayer* layer = LayerManager::GetLayerById(one, 1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->elementCount, 2);
    // The element keeps the id of its instance but no pointer, which lets the next build bind it
    // again.
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->first)->instanceId, 100001);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->first)->instance, nullptr);
    EXPECT_EQ(GetGlobalObject()->OpGetByName("inst_first"), kUndefined);
}

TEST_F(RoomRunTest, APersistentInstanceIsMadeOnceAndStepsFirst) {
    Goto(Room("rm_three"));
    EXPECT_EQ(Ids(PersistentInstances()), (std::vector<int32_t>{100010}));
    EXPECT_EQ(Ids(GetCurrentRoom()->active), (std::vector<int32_t>{100011}));
    // The id is already taken by the persistent instance, so nothing is made and the result is
    // null.
    EXPECT_EQ(CRoomTW::CreateInstance(GetCurrentRoom(), 1, 100010, 0, 0, 1, 1, 0), nullptr);
    Take();
    Step();
    // In each event the persistent instance comes before the room's own.
    EXPECT_EQ(Take(), (Log{"BeginStep:100010", "BeginStep:100011", "Step:100010", "Step:100011", "EndStep:100010",
                           "EndStep:100011"}));
    // Entering rm_three again (through another room) finds the persistent instance: not made twice.
    Goto(Room("rm_one"));
    Goto(Room("rm_three"));
    EXPECT_EQ(Ids(PersistentInstances()), (std::vector<int32_t>{100010}));
}

TEST_F(RoomRunTest, AnUnknownObjectIsNoAsset) {
    Goto(Room("rm_one"));
    // An unknown object index throws, unlike an id already in use, which gives null.
    EXPECT_THROW(CRoomTW::CreateInstance(GetCurrentRoom(), 57, -1, 0, 0, 1, 1, 0), ScriptException);
}

TEST_F(RoomRunTest, DeactivatedInstancesMoveToTheInactiveListAndTheEndOfTheirLayer) {
    Goto(Room("rm_one"));
    CRoomTW* room = GetCurrentRoom();
    CInstance* first = FindInstanceById(100001);
    CLayer* layer = LayerManager::GetLayerById(room, 1);
    first->Deactivate();
    // The move between the lists is checked after a flush, since no step runs in this test.
    CRoomTW::FlushPending(room);
    EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100002}));
    EXPECT_EQ(Ids(room->inactive), (std::vector<int32_t>{100001}));
    EXPECT_NE(first->flags & kInstanceInInactiveList, 0u);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->last)->instance, first);
    first->Activate();
    CRoomTW::FlushPending(room);
    EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100002, 100001}));
    // The reactivated instance ends up last in the active list but first on its layer, so the two
    // orders differ.
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->first)->instance, first);
}

// ---- instances on layers ----

TEST_F(RoomRunTest, InstancesPlacedByDepthShareADynamicLayer) {
    Goto(Room("rm_one"));
    CRoomTW* room = GetCurrentRoom();
    // This layer has the matching depth but was not made for placing by depth, so the instances
    // must not join it.
    CLayer* fixed = LayerManager::CreateLayer(room, 12, "Fixed");
    CInstance* a = CRoomTW::CreateInstance(room, 0, -1, 0, 0, 1, 1, 0);
    a->depth = 12.7f;
    LayerManager::PlaceInstance(room, a);
    CInstance* b = CRoomTW::CreateInstance(room, 0, -1, 0, 0, 1, 1, 0);
    b->depth = 12.2f;
    LayerManager::PlaceInstance(room, b);
    CLayer* dynamic = LayerManager::GetLayerById(room, a->layer);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_NE(dynamic, fixed);
    EXPECT_EQ(dynamic->dynamic, 1);
    // Both 12.7 and 12.2 lead to the layer at depth 12, which is why the two instances share it.
    EXPECT_EQ(dynamic->depth, 12);
    EXPECT_EQ(b->layer, a->layer);
    EXPECT_EQ(b->depth, 12.0f);  // the layer's depth
}

TEST_F(RoomRunTest, ADepthChangeMovesALoneInstancesLayerOrTheInstance) {
    Goto(Room("rm_one"));
    CRoomTW* room = GetCurrentRoom();
    CInstance* a = CRoomTW::CreateInstanceDepth(room, 0, -1, 40, 0, 0, 1, 1, 0, nullptr);
    const int32_t first = a->layer;
    a->depth = 59.0f;  // under 20 away: the whole layer moves
    LayerManager::UpdateInstanceDepth(room, a);
    EXPECT_EQ(a->layer, first);
    EXPECT_EQ(LayerManager::GetLayerById(room, first)->depth, 59);
    a->depth = 79.0f;  // 20 away: the instance moves and its emptied layer goes
    LayerManager::UpdateInstanceDepth(room, a);
    EXPECT_NE(a->layer, first);
    EXPECT_EQ(LayerManager::GetLayerById(room, first), nullptr);
    // The distance counts from where the layer is now: from 40 to 59 is 19, so the layer moved
    // along, and from 59 to 79 is 20, so the instance got another layer.
    EXPECT_EQ(LayerManager::GetLayerById(room, a->layer)->depth, 79);
}

TEST_F(RoomRunTest, DestroyingALayerDestroysItsInstancesClearingTheRoomDoesNot) {
    Goto(Room("rm_one"));
    CRoomTW* room = GetCurrentRoom();
    Take();
    LayerManager::DestroyLayer(room, 1);
    // The instances are taken one after the other, with Destroy and Clean Up for the first before
    // the second begins.
    EXPECT_EQ(Take(), (Log{"Destroy:100001", "CleanUp:100001", "Destroy:100002", "CleanUp:100002"}));
    EXPECT_EQ(LayerManager::GetLayerById(room, 1), nullptr);
    EXPECT_EQ(FindInstanceById(100001)->flags & kInstanceOnLayer, 0u);

    CInstance* c = CRoomTW::CreateInstanceDepth(room, 0, -1, 5, 0, 0, 1, 1, 0, nullptr);
    Take();
    // Read after layer 1 is gone, so the one layer given back below is the one made for c.
    const int32_t pooled = LayerPool::FreeCount();
    LayerManager::ClearRoomLayers(room);
    EXPECT_TRUE(Take().empty());
    // The instance survives the clearing: it is not marked deleted and is merely no longer on a
    // layer.
    EXPECT_EQ(c->flags & (kInstanceDeleted | kInstanceOnLayer), 0u);
    EXPECT_EQ(LayerPool::FreeCount(), pooled + 1);
}

TEST_F(RoomRunTest, ACopyOfASourceWhoseLayerIsGoneIsPlacedByDepth) {
    Goto(Room("rm_one"));
    CRoomTW* room = GetCurrentRoom();
    CInstance* source = CRoomTW::CreateInstanceDepth(room, 0, -1, 33, 0, 0, 1, 1, 0, nullptr);
    CLayer* sourceLayer = LayerManager::GetLayerById(room, source->layer);
    // A copy while the layer lives joins it.
    CInstance* copy = CRoomTW::CopyInstance(room, source, false);
    EXPECT_EQ(copy->layer, source->layer);
    EXPECT_EQ(sourceLayer->elementCount, 2);
    // The source keeps a layer id that no longer names a layer.
    LayerManager::RemoveInstanceFromLayer(room, copy);
    const int32_t goneId = source->layer;
    LayerManager::RemoveInstanceFromLayer(room, source);
    // Put back by hand to make the case: the id is set, but both instances have left the layer and
    // it no longer exists.
    source->layer = goneId;
    source->depth = 33.0f;
    ASSERT_EQ(LayerManager::GetLayerById(room, goneId), nullptr);
    Take();
    CInstance* late = CRoomTW::CopyInstance(room, source, true);
    ASSERT_NE(late, nullptr);
    // With true as the last argument the copy gets its Pre-Create and Create events.
    EXPECT_EQ(Take(), (Log{"PreCreate:" + std::to_string(late->id), "Create:" + std::to_string(late->id)}));
    CLayer* placed = LayerManager::GetLayerById(room, late->layer);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->depth, 33);
    EXPECT_NE(late->flags & kInstanceOnLayer, 0u);
}

// ---- instance step hooks ----

// Two probe hooks after End Step, each over a list of its own; the second is registered first
// but runs second by its key.
InstanceStepList gFirstListed, gSecondListed;
// Runs inside the first hook, so a test can change the lists in the middle of a walk.
std::function<void(CInstance*)> gOnFirst;

void FirstProbe(CInstance* instance) {
    gProbes.push_back("first:" + std::to_string(instance->id));
    if (gOnFirst) gOnFirst(instance);
}

void SecondProbe(CInstance* instance) { gProbes.push_back("second:" + std::to_string(instance->id)); }

class StepListTest : public RoomRunTest {
protected:
    void SetUp() override {
        RoomRunTest::SetUp();
        // The key orders the hooks, not the order of registration: 10 runs before 20.
        AddInstanceStepHook(StepPhase::AfterEndStep, 20, SecondProbe, &gSecondListed);
        AddInstanceStepHook(StepPhase::AfterEndStep, 10, FirstProbe, &gFirstListed);
    }
    void TearDown() override {
        gOnFirst = nullptr;
        // The lists are global and are emptied before the base class destroys the instances in
        // them.
        gFirstListed.Clear();
        gSecondListed.Clear();
        RoomRunTest::TearDown();
    }
    // The probes of one step, without the events.
    Log Walk() {
        // Drops earlier entries, so the result holds the probes of this one step.
        Take();
        Step();
        Log walk;
        for (const std::string& p : Take())
            if (p.starts_with("first:") || p.starts_with("second:")) walk.push_back(p);
        return walk;
    }
};

TEST_F(StepListTest, EachListedInstanceGetsItsHooksInTheRoomsOrder) {
    Goto(Room("rm_three"));
    CRoomTW* room = GetCurrentRoom();
    CInstance* kept = FindInstanceById(100010);  // persistent: walked after the room's active list
    CInstance* a = FindInstanceById(100011);
    // Sits between two listed instances in the room's list and is in neither step list, so the
    // walk has to pass over it.
    CInstance* unlisted = CRoomTW::CreateInstance(room, 0, -1, 0, 0, 1, 1, 0);
    CInstance* b = CRoomTW::CreateInstance(room, 0, -1, 0, 0, 1, 1, 0);
    ASSERT_EQ(Ids(room->active), (std::vector<int32_t>{100011, unlisted->id, b->id}));
    // Listed in no particular order.
    for (CInstance* i : {b, kept, a}) gSecondListed.Add(i);
    for (CInstance* i : {kept, b}) gFirstListed.Add(i);
    gFirstListed.Add(b);  // once is enough
    const std::string B = std::to_string(b->id);
    // The walk goes by instance, not by hook: b gets both of its hooks before the persistent
    // instance gets its first. Instance 100011 is in the second list alone.
    EXPECT_EQ(Walk(), (Log{"second:100011", "first:" + B, "second:" + B, "first:100010", "second:100010"}));
    gSecondListed.Remove(b);
    EXPECT_EQ(Walk(), (Log{"second:100011", "first:" + B, "first:100010", "second:100010"}));
}

TEST_F(StepListTest, AnInstanceMadeDuringTheWalkWaitsForTheNextStep) {
    Goto(Room("rm_one"));
    CInstance* first = FindInstanceById(100001);
    gFirstListed.Add(first);
    CInstance* made = nullptr;
    gOnFirst = [&](CInstance*) {
        // The hook runs again in the next step, and without this check it would make another
        // instance then.
        if (made) return;
        made = CRoomTW::CreateInstance(GetCurrentRoom(), 0, -1, 0, 0, 1, 1, 0);
        gFirstListed.Add(made);
    };
    // The new instance is added to the list during the walk but is not reached in the same step.
    EXPECT_EQ(Walk(), (Log{"first:100001"}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Walk(), (Log{"first:100001", "first:" + std::to_string(made->id)}));
}

TEST_F(StepListTest, AnInstanceOutsideTheRoomsListsIsNotWalked) {
    Goto(Room("rm_one"));
    CInstance* first = FindInstanceById(100001);
    CInstance* second = FindInstanceById(100002);
    gFirstListed.Add(first);
    gFirstListed.Add(second);
    // Deactivated, it waits in the inactive list; activated again, it comes last.
    first->Deactivate();
    EXPECT_EQ(Walk(), (Log{"first:100002"}));
    first->Activate();
    // Activation puts the instance at the end of the active list, and the walk follows that order.
    EXPECT_EQ(Walk(), (Log{"first:100002", "first:100001"}));
    // Destroyed, it is walked until the room lets it go, and then it is out of the list.
    second->Destroy();
    EXPECT_EQ(Walk(), (Log{"first:100002", "first:100001"}));
    EXPECT_EQ(Walk(), (Log{"first:100001"}));
    // The list let go of the destroyed instance without a call to Remove.
    EXPECT_EQ(gFirstListed.Size(), 1u);
    // A persistent room's instance is walked only while its room runs.
    Goto(Room("rm_two"));
    EXPECT_EQ(gFirstListed.Size(), 0u);  // rm_one was reset on leaving
    gFirstListed.Add(FindInstanceById(100003));
    EXPECT_EQ(Walk(), (Log{"first:100003"}));
    Goto(Room("rm_one"));
    // Leaving rm_two does not reset it, so its instance is merely passed over. On return it is
    // walked again without being added a second time.
    EXPECT_EQ(Walk(), Log{});
    Goto(Room("rm_two"));
    EXPECT_EQ(Walk(), (Log{"first:100003"}));
}

}  // namespace
}  // namespace tw

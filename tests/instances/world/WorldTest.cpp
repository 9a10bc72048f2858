// Objects, instances and events over tests/wad/games/world, built by wadtool: obj_grand (events
// PreCreate, Create, Step 0 and 2, Destroy, CleanUp, KeyPress 65, Collision with obj_other),
// obj_parent (its child, persistent, no events), obj_child (obj_parent's child, Alarm 3) and
// obj_other (Step 0) with its child obj_other_child. The event scripts call probe(tag, this), which the tests define.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "entities/EntityStore.h"
#include "instances/Events.h"
#include "instances/Instance.h"
#include "instances/InstanceIterator.h"
#include "instances/Objects.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"
#include "WorldModel.h"

namespace tw {
namespace {

// Tests the object and instance layer against one small game, which a global environment loads
// once, so every test shares the same objects. The event scripts call probe, and each call appends
// the tag, the event record of that moment and the id of the script's instance to gProbes. A test
// spawns instances, performs events or destroys and changes them, then reads that log along with
// the pending lists and flags. The fixture empties the log before each test, and afterwards takes
// the spawned instances out of the shared lists and id map. A test that alters a shared object or
// adds a hook has to undo that itself.
struct Probe {
    std::string tag;
    CurrentEventRecord event;
    int32_t self;
};
// In call order, so the tests read the order of events from the indices: destroy at 0 and cleanup
// at 1, for example.
std::vector<Probe> gProbes;
bool gProbeThrows = false;

// probe(tag, self): the event's this comes as the second argument.
twval ProbeNative(twval, twval, int32_t argc, twval* argv) {
    CInstance* instance = argc > 1 ? ValueAsInstance(argv[1]) : nullptr;
    // The event record is copied here because it is restored once the event ends, so a test could
    // not read it afterwards. The entry goes in before the raise below, which lets a test that
    // makes the probe throw still see which event ran. A second argument that is missing or no
    // instance is logged as -1.
    gProbes.push_back({argc > 0 ? ValueCString(argv[0]) : "", CurrentEvent, instance ? instance->id : -1});
    if (gProbeThrows) RaiseError("probe failed");
    return kUndefined;
}

// The objects' indices in the loaded game. They double as collision subtypes: a collision with
// obj_other is event number 3, hence the method name Collision_3.
enum : int32_t { kGrand = 0, kParent = 1, kChild = 2, kOther = 3, kOtherChild = 4 };

class WorldEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        test::StartWorldModel();
        GetGlobalObject()->SetPropertyByName("probe", BoxObject(NewNativeFunction(ProbeNative, 1, false, "probe")));
        // The loader's output is held back and shown only if loading fails. The capture has to end
        // before the assertion, which returns from SetUp at once on failure. A fatal failure here
        // also keeps googletest from running the tests, which would otherwise work on objects that
        // do not exist.
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(WORLD_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
    }
};
// The initializer registers the environment before main runs the tests. Googletest owns the
// pointer from then on, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const gWorld = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

CObjectTW* Object(int32_t index) {
    CObjectTW* object = FindObjectByIndex(index);
    // ASSERT_NE can only be used in a function returning void, so a missing object is reported
    // here and null is still returned.
    EXPECT_NE(object, nullptr) << index;
    return object;
}

std::vector<int32_t> Listed(int32_t type, int32_t subtype) {
    // Only the first count entries belong to the result. Copying them into a vector lets the tests
    // compare against a literal list, order included.
    const ObjectEventList& cell = GetObjectEventList(type, subtype);
    return {cell.objects.begin(), cell.objects.begin() + cell.count};
}

// Each test makes its own instances; they leave every list and the id map when it ends.
class WorldTest : public ::testing::Test {
protected:
    // Makes an instance that is reachable by id and through its object's lists, but runs no
    // events: gProbes is still empty afterwards even for an object with a Create event. The id has
    // to be set before the insertion, which uses it as the key.
    CInstance* Spawn(int32_t objectIndex) {
        CInstance* instance = Object(objectIndex)->CreateInstance();
        instance->id = TakeNextInstanceId();
        GetInstanceIdMap().Insert(instance->id, instance);
        spawned_.push_back(instance);
        return instance;
    }
    void SetUp() override {
        gProbes.clear();
        // The script error test leaves this set, so it is reset here and not at that test's end.
        gProbeThrows = false;
    }
    void TearDown() override {
        // The objects and the id map outlive the test, so an instance left in them would turn up
        // in the next test's walks and lookups.
        for (CInstance* instance : spawned_) {
            instance->Unlink();
            GetInstanceIdMap().Remove(instance->id);
        }
        // These lists hold instance pointers that only a flush would otherwise take out, and
        // several tests end without one. DestroyedCount is reset because tests compare it with an
        // absolute 1.
        ChangedInstances.clear();
        LayerPending.clear();
        ActivationPending.clear();
        DestroyedCount = 0;
    }
    // Googletest builds a new fixture object for each test, so this starts empty without being
    // cleared.
    std::vector<CInstance*> spawned_;
};

// ---- objects ----

TEST_F(WorldTest, ObjectsKeepTheirNamesParentsFlagsAndEntities) {
    CObjectTW* grand = Object(kGrand);
    CObjectTW* parent = Object(kParent);
    CObjectTW* child = Object(kChild);
    EXPECT_EQ(grand->name, "obj_grand");
    EXPECT_EQ(child->name, "obj_child");
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(parent->GetParent(), grand);
    EXPECT_EQ(grand->GetParent(), nullptr);
    EXPECT_TRUE(child->IsDescendantOf(kGrand));
    EXPECT_TRUE(child->IsDescendantOf(kParent));
    // An object does not count as its own descendant, so code that wants "this object or below"
    // has to compare the index as well.
    EXPECT_FALSE(child->IsDescendantOf(kChild));
    EXPECT_FALSE(grand->IsDescendantOf(kChild));
    // Direct children only: obj_child is a descendant of obj_grand but is missing from this set.
    EXPECT_EQ(grand->children, (std::unordered_set<int32_t>{kParent}));
    EXPECT_EQ(parent->children, (std::unordered_set<int32_t>{kChild}));
    EXPECT_FALSE(grand->GetVisible());
    EXPECT_TRUE(parent->GetPersistent());
    EXPECT_TRUE(child->GetVisible());
    // The parent is persistent and the child is not, so the flag is each object's own and does not
    // come down the chain.
    EXPECT_FALSE(child->GetPersistent());
    // Every object has an entity of its own, events or not.
    EXPECT_TRUE(GetEntityStore().IsAlive(parent->entity));
    EXPECT_NE(parent->entity, child->entity);
    EXPECT_EQ(FindObjectByIndex(-1), nullptr);
    EXPECT_EQ(FindObjectByIndex(99999), nullptr);
}

TEST_F(WorldTest, EventsAreMethodsOfTheObjectWrapperAndItsChildrenInheritThem) {
    VXObjectBase* grand = Object(kGrand)->GetWrapperUntraced();
    for (const char* name : {"PreCreate_0", "Create_0", "Step_0", "Step_2", "Destroy_0", "CleanUp_0", "KeyPress_65",
                             "Collision_3"})
        EXPECT_NE(ObjectFunctionData(ValueToObjectOrNull(grand->GetPropertyByName(name))), nullptr) << name;
    // Inheritance of events is plain prototype lookup: obj_child's wrapper leads to obj_parent's,
    // and that one to obj_grand's, where the methods are.
    VXObjectBase* child = Object(kChild)->GetWrapperUntraced();
    EXPECT_EQ(ValueToObjectOrNull(child->prototype), Object(kParent)->GetWrapperUntraced());
    EXPECT_EQ(ValueToObjectOrNull(Object(kParent)->GetWrapperUntraced()->prototype), grand);
    EXPECT_EQ(ValueToObjectOrNull(GetGlobalObject()->GetPropertyByName("obj_child")), child);
    EXPECT_EQ(EventMethodName(kEventOther, 10), "Other_10");
    // Type 15 has no method name. The string form answers with an empty name, the atom form at the
    // end of this test with false.
    EXPECT_EQ(EventMethodName(15, 0), "");
    // The atoms of those names, kept or not, are the names' own, asked once or twice.
    struct Case {
        int32_t type, subtype;
        const char* name;
    };
    for (const Case& c : {Case{kEventOther, 10, "Other_10"}, Case{kEventDraw, 0, "Draw_0"},
                          Case{kEventKeyPress, 511, "KeyPress_511"}, Case{kEventCollision, 4000, "Collision_4000"},
                          Case{kEventAlarm, -1, "Alarm_-1"}})
        for (int32_t round = 0; round < 2; ++round) {
            // Reset in each round, so that the name checked below comes from this call and not
            // from the round before.
            uint32_t atom = 0;
            ASSERT_TRUE(EventMethodAtom(c.type, c.subtype, &atom)) << c.name;
            EXPECT_STREQ(AtomName(atom), c.name);
        }
    uint32_t atom = 0;
    EXPECT_FALSE(EventMethodAtom(15, 0, &atom));
}

TEST_F(WorldTest, EventListsNameEveryObjectThatHandlesTheEventItselfOrThroughAnAncestor) {
    // The comparison includes the order, which is ascending by object index here, with inheriting
    // objects listed beside the one that has the script.
    EXPECT_EQ(Listed(kEventStep, kStepNormal), (std::vector<int32_t>{kGrand, kParent, kChild, kOther, kOtherChild}));
    EXPECT_EQ(Listed(kEventStep, kStepEnd), (std::vector<int32_t>{kGrand, kParent, kChild}));
    // Handlers are inherited downwards only: obj_child's alarm does not put its parent or
    // grandparent in the list.
    EXPECT_EQ(Listed(kEventAlarm, 3), (std::vector<int32_t>{kChild}));
    EXPECT_EQ(Listed(kEventKeyPress, 65), (std::vector<int32_t>{kGrand, kParent, kChild}));
    EXPECT_EQ(Listed(kEventPreCreate, 0), (std::vector<int32_t>{kGrand, kParent, kChild}));
    // No lists for Collision, Trigger and CleanUp.
    EXPECT_TRUE(Listed(kEventCollision, kOther).empty());
    // Empty although obj_grand has a CleanUp script, as it has one for the collision above. For
    // these event types an empty list does not mean that nobody handles the event; the object
    // chain has to be asked.
    EXPECT_TRUE(Listed(kEventCleanUp, 0).empty());
    EXPECT_TRUE(Listed(kEventStep, 1).empty());
}

// ---- events ----

TEST_F(WorldTest, AGrandparentsStepRunsWithTheInstancesOwnObjectAsOwner) {
    CInstance* instance = Spawn(kChild);
    // Saved so the end of the test can show that performing the event left the thread's other as
    // it was.
    const twval otherBefore = CurrentThread().other;
    ASSERT_TRUE(instance->PerformEvent(kEventStep, kStepNormal));
    ASSERT_EQ(gProbes.size(), 1u);
    EXPECT_EQ(gProbes[0].tag, "step");
    EXPECT_EQ(gProbes[0].self, instance->id);
    EXPECT_EQ(gProbes[0].event.ownerType, CObjectTW::StaticTypeId());
    // The script belongs to obj_grand (0), yet the owner recorded is the instance's own object
    // (2). Code that needs the object where the script was found cannot take it from here.
    EXPECT_EQ(gProbes[0].event.ownerIndex, kChild);
    EXPECT_EQ(gProbes[0].event.type, kEventStep);
    EXPECT_EQ(gProbes[0].event.number, kStepNormal);
    EXPECT_EQ(ArgToReal(instance->GetWrapper()->GetPropertyByName("steps")), 1);
    // Afterwards the record is what it was before any event.
    EXPECT_EQ(CurrentEvent.ownerType, 0);
    EXPECT_EQ(CurrentEvent.ownerIndex, -1);
    EXPECT_EQ(CurrentEvent.type, 0);
    EXPECT_EQ(CurrentEvent.number, 0);
    EXPECT_EQ(CurrentThread().other, otherBefore);
    // Nothing in the chain handles Step 1.
    EXPECT_FALSE(instance->PerformEvent(kEventStep, kStepBegin));
}

TEST_F(WorldTest, AScriptErrorInAnEventStillRestoresTheRecord) {
    CInstance* instance = Spawn(kOther);
    gProbeThrows = true;
    EXPECT_THROW(instance->PerformEvent(kEventStep, kStepNormal), ScriptException);
    EXPECT_EQ(gProbes.size(), 1u);
    EXPECT_EQ(gProbes[0].event.ownerIndex, kOther);
    // -1 is the idle value, so the record was put back while the exception passed through
    // PerformEvent.
    EXPECT_EQ(CurrentEvent.ownerIndex, -1);
    EXPECT_EQ(CurrentEvent.type, 0);
}

TEST_F(WorldTest, AnEventEntryWithoutAFunctionStopsTheSearch) {
    // obj_parent gets an End Step of its own with no function: obj_grand's does not run for it.
    AddObjectEvent(Object(kParent), kEventStep, kStepEnd, nullptr);
    CInstance* child = Spawn(kChild);
    // The search goes up from obj_child and meets obj_parent's empty entry first. It ends there
    // with false, although obj_grand has a script for the same event.
    EXPECT_FALSE(child->PerformEvent(kEventStep, kStepEnd));
    EXPECT_TRUE(gProbes.empty());
    // A search that starts at obj_grand begins above the empty entry, so the same event still
    // runs.
    CInstance* grand = Spawn(kGrand);
    EXPECT_TRUE(grand->PerformEvent(kEventStep, kStepEnd));
    EXPECT_EQ(gProbes.size(), 1u);
    // The objects are shared by all tests. Left in place, this entry would go on hiding
    // obj_grand's End Step from obj_child. Taking the last element relies on the entry having been
    // appended.
    Object(kParent)->events.pop_back();
}

TEST_F(WorldTest, EventMethodsAndCollisionEventsAreFoundThroughTheChain) {
    CInstance* child = Spawn(kChild);
    EXPECT_TRUE(child->HasEventMethod(kEventKeyPress, 65));
    EXPECT_TRUE(child->HasEventMethod(kEventAlarm, 3));
    EXPECT_FALSE(child->HasEventMethod(kEventOther, 10));
    EXPECT_TRUE(child->HasCollisionMethod(kEventCollision, Object(kOther)));
    EXPECT_FALSE(child->HasCollisionMethod(kEventCollision, Object(kGrand)));
    EXPECT_TRUE(child->PerformCollisionEvent(kEventCollision, Object(kOther)));
    ASSERT_EQ(gProbes.size(), 1u);
    EXPECT_EQ(gProbes[0].event.number, kOther);
    EXPECT_FALSE(child->PerformCollisionEvent(kEventCollision, Object(kChild)));
    // A collision event for obj_other answers for its child too, once the child's own index found
    // nothing.
    gProbes.clear();
    EXPECT_TRUE(child->HasCollisionMethod(kEventCollision, Object(kOtherChild)));
    EXPECT_TRUE(child->PerformCollisionEvent(kEventCollision, Object(kOtherChild)));
    ASSERT_EQ(gProbes.size(), 1u);
    // The number recorded is 3, the object the event was written for, and not 4, the object that
    // was passed in.
    EXPECT_EQ(gProbes[0].event.number, kOther);
}

// ---- ids ----

TEST_F(WorldTest, ValuesBecomeIdsRoundingHalfwayToEven) {
    struct Case {
        double value;
        int32_t id;
    };
    // The first two cases together pin down the rounding: truncation would give 100001 for
    // 100001.5, and rounding halves up would give 100001 for 100000.5. NaN, the infinity and
    // numbers outside the int32 range, such as -3e9, become INT32_MIN.
    for (const Case& c : {Case{100000.5, 100000}, Case{100001.5, 100002}, Case{100001.49, 100001}, Case{-0.5, 0},
                          Case{2.5, 2}, Case{std::nan(""), INT32_MIN}, Case{INFINITY, INT32_MIN},
                          Case{1e300, INT32_MIN}, Case{-3e9, INT32_MIN}})
        EXPECT_EQ(ValueToInstanceId(BoxDouble(c.value)), c.id) << c.value;
    CInstance* instance = Spawn(kOther);
    EXPECT_EQ(ValueToInstanceId(BoxObject(instance->GetWrapper())), instance->id);
    EXPECT_EQ(ValueToInstanceId(BoxLeaf(instance)), instance->id);
    // An object's wrapper converts to the object's index, so one conversion serves both instances
    // and objects as targets.
    EXPECT_EQ(ValueToInstanceId(BoxObject(Object(kChild)->GetWrapperUntraced())), kChild);
}

TEST_F(WorldTest, IdsThatShareABucketAreAllFound) {
    CInstance* a = Spawn(kOther);
    CInstance* b = Spawn(kOther);
    // A map of its own, so that these made-up keys do not touch the shared one.
    InstanceIdMap map;
    // All three keys leave 167 when divided by 512, so they collide in a table of that size.
    map.Insert(100007, a);
    map.Insert(100007 + 512, b);
    // The map goes by the key it is given and does not compare it with the instance's id, so one
    // instance can stand under two keys.
    map.Insert(100007 + 1024, a);
    EXPECT_EQ(map.Find(100007), a);
    EXPECT_EQ(map.Find(100007 + 512), b);
    // This key leaves 167 as well but was not inserted, so the search has to compare keys and stop
    // at the end of the bucket.
    EXPECT_EQ(map.Find(100007 + 1536), nullptr);
    // Removing one entry must leave the others in its bucket reachable, which the finds below
    // check.
    EXPECT_TRUE(map.Remove(100007));
    EXPECT_EQ(map.Find(100007), nullptr);
    EXPECT_EQ(map.Find(100007 + 512), b);
    EXPECT_EQ(map.Find(100007 + 1024), a);
    EXPECT_FALSE(map.Remove(100007));
    // Three insertions less one removal; the failed second removal does not change the count.
    EXPECT_EQ(map.Count(), 2);
}

TEST_F(WorldTest, NewInstancesTakeConsecutiveIdsAndAreFoundByIdAndObject) {
    CInstance* first = Spawn(kChild);
    CInstance* second = Spawn(kChild);
    EXPECT_EQ(second->id, first->id + 1);
    EXPECT_EQ(FindInstanceById(first->id), first);
    EXPECT_EQ(FindActiveInstance(kGrand), first);  // through obj_grand's recursive list
    // Deactivation shows at once in the lookups of active instances, before any flush, while the
    // lookup by id goes on finding the instance.
    first->Deactivate();
    EXPECT_EQ(FindActiveInstance(kGrand), second);
    EXPECT_EQ(FindActiveInstance(first->id), nullptr);
    EXPECT_EQ(FindInstanceById(first->id), first);
    // Given an instance id, this answers with that instance's object, but only while the instance
    // is active, as the next line shows.
    EXPECT_EQ(FindObjectByIndex(second->id), Object(kChild));
    EXPECT_EQ(FindObjectByIndex(first->id), nullptr);
    EXPECT_EQ(IdToValue(first->id), BoxLeaf(first));
    EXPECT_EQ(IdToValue(kChild), BoxObject(Object(kChild)->GetWrapperUntraced()));
    EXPECT_EQ(IdToScriptObject(second->id), second->GetWrapper());
    EXPECT_EQ(IdToScriptObject(kTargetGlobal), CurrentThread().globalObject);
    EXPECT_EQ(IdToScriptObject(kTargetNone), nullptr);
    // Unmapped ids and empty slots are no error.
    EXPECT_EQ(IdToValue(999999), BoxDouble(-1));
    // The two misses differ in type: an instance id that is not mapped gives a double -1, an empty
    // object slot an int32 -1. The comparison is between boxed values, so that difference counts.
    EXPECT_EQ(IdToValue(777), BoxInt32(-1));
    EXPECT_EQ(FindInstanceById(-3), nullptr);
}

// ---- life ----

TEST_F(WorldTest, DestroyingTwiceRunsTheEventsOnce) {
    CInstance* instance = Spawn(kGrand);
    instance->Destroy();
    instance->Destroy();
    ASSERT_EQ(gProbes.size(), 2u);
    EXPECT_EQ(gProbes[0].tag, "destroy");
    EXPECT_EQ(gProbes[1].tag, "cleanup");
    EXPECT_EQ(DestroyedCount, 1);
    EXPECT_TRUE(instance->flags & kInstanceDeleted);
    EXPECT_TRUE(instance->flags & kInstanceDestroyRun);
    // Queries skip it, but its own value still passes and its id is kept until the purge.
    EXPECT_EQ(FindInstanceById(instance->id), instance);
    EXPECT_EQ(ValueToInstance(BoxLeaf(instance)), instance);
    try {
        // The number has to be looked up, and that refuses a deleted instance, while the boxed
        // pointer above is accepted. Only ScriptException is caught, so an exception of another
        // type would fail the test.
        ValueToInstance(BoxDouble(instance->id));
        ADD_FAILURE() << "a destroyed instance's id was coerced";
    } catch (const ScriptException&) {
    }
}

TEST_F(WorldTest, DestroyingWithoutTheEventRunsCleanUpOnly) {
    CInstance* a = Spawn(kGrand);
    Spawn(kOther);
    // The first two arguments would supply self and other, which an object index as target does
    // not need. The last one chooses whether the Destroy event runs.
    DestroyInstances(kUndefined, kUndefined, kGrand, false);
    ASSERT_EQ(gProbes.size(), 1u);
    EXPECT_EQ(gProbes[0].tag, "cleanup");
    // Masking both bits checks two things at once: the instance is deleted, and its Destroy event
    // is not marked as run.
    EXPECT_EQ(a->flags & (kInstanceDeleted | kInstanceDestroyRun), kInstanceDeleted);
    // The instance is no longer active: a second destroy of the target finds nothing to do.
    DestroyInstances(kUndefined, kUndefined, kGrand, true);
    EXPECT_EQ(gProbes.size(), 1u);
    // This count is what shows that the obj_other instance was left alone: it has no Destroy or
    // CleanUp script, so the log would be silent about it.
    EXPECT_EQ(DestroyedCount, 1);
}

TEST_F(WorldTest, ChangingTheObjectTwiceInAStepRecordsTheInstanceOnce) {
    CInstance* instance = Spawn(kGrand);
    int hookRuns = 0;
    // The hook below captures nothing, so it can reach the counter only through a variable with
    // static storage.
    static int* runs;
    runs = &hookRuns;
    ObjectChangedHooks.push_back([](CInstance*, CObjectTW*) { ++*runs; });
    instance->SetObject(Object(kChild));
    instance->SetObject(Object(kOther));
    // Removed before the checks, since the hook list is global and a hook left in it would run in
    // later tests.
    ObjectChangedHooks.pop_back();
    EXPECT_EQ(hookRuns, 2);
    EXPECT_EQ(std::count(ChangedInstances.begin(), ChangedInstances.end(), instance), 1);
    EXPECT_EQ(std::count(LayerPending.begin(), LayerPending.end(), instance), 1);
    EXPECT_TRUE(instance->flags & kInstanceObjectChanged);
    // The object index and the wrapper's prototype change at once; only leaving the old objects'
    // lists waits for the flush.
    EXPECT_EQ(instance->objectIndex, kOther);
    EXPECT_EQ(ValueToObjectOrNull(instance->GetWrapper()->prototype), Object(kOther)->GetWrapperUntraced());

    FlushChangedInstances();
    EXPECT_TRUE(ChangedInstances.empty());
    EXPECT_FALSE(instance->flags & kInstanceObjectChanged);
    // The instance passed through obj_child on its way to obj_other, so the recursive lists of
    // obj_child's ancestors have to be cleared of it too, not just the lists of the object it
    // started with.
    for (int32_t index : {kGrand, kParent, kChild}) {
        EXPECT_EQ(std::count(Object(index)->instances.begin(), Object(index)->instances.end(), instance), 0);
        const InstanceList& all = Object(index)->recursiveInstances;
        EXPECT_EQ(std::count(all.begin(), all.end(), instance), 0);
    }
    EXPECT_EQ(Object(kOther)->instances.back(), instance);
    EXPECT_EQ(std::count(Object(kOther)->instances.begin(), Object(kOther)->instances.end(), instance), 1);
}

TEST_F(WorldTest, ChangingTheObjectWithEventsRunsTheOldEndAndTheNewStart) {
    CInstance* instance = Spawn(kOther);
    instance->ChangeObject(Object(kOther), true);  // the same object: nothing
    EXPECT_TRUE(gProbes.empty());
    instance->ChangeObject(Object(kChild), true);  // obj_other has no Destroy; obj_child inherits PreCreate and Create
    ASSERT_EQ(gProbes.size(), 2u);
    EXPECT_EQ(gProbes[0].event.type, kEventPreCreate);
    EXPECT_EQ(gProbes[1].event.type, kEventCreate);
    gProbes.clear();
    // The opposite direction: obj_child inherits Destroy and CleanUp from obj_grand, and obj_other
    // has no creation events to follow them.
    instance->ChangeObject(Object(kOther), true);
    ASSERT_EQ(gProbes.size(), 2u);
    EXPECT_EQ(gProbes[0].tag, "destroy");
    EXPECT_EQ(gProbes[1].tag, "cleanup");
}

TEST_F(WorldTest, TransformChangesReachTheHooksOncePerRebuild) {
    static int runs;
    runs = 0;
    TransformChangedHooks.push_back([](CInstance*) { ++runs; });
    CInstance* instance = Spawn(kOther);
    // Three changes in a row cause no more than one hook call, because the bounding box is already
    // marked dirty after the first. Clearing the mark below stands in for a rebuild, and the next
    // change is then reported again.
    instance->SetX(3);
    instance->SetX(4);
    instance->SetImageAngle(90);
    EXPECT_EQ(runs, 1);
    instance->SetBBoxDirty(false);
    instance->SetPosition(1, 2);
    EXPECT_EQ(runs, 2);
    CInstance* copy = Spawn(kOther);
    copy->SetBBoxDirty(false);
    // Taken after the copy was spawned and marked clean, so that only the calls made by CopyFrom
    // are counted.
    const int before = runs;
    copy->CopyFrom(instance);
    TransformChangedHooks.pop_back();
    EXPECT_EQ(runs, before + 1);
    EXPECT_EQ(copy->x, 1);
    EXPECT_EQ(copy->y, 2);
    EXPECT_EQ(copy->imageAngle, 90);
}

// ---- the iterator ----

std::vector<CInstance*> Walk(int32_t target, twval self = kUndefined, twval other = kUndefined) {
    std::vector<CInstance*> seen;
    // The loop ends at the first null from Current, so a target with no instances gives an empty
    // vector.
    for (InstanceIterator it(target, self, other); CInstance* i = it.Current(); it.Next()) seen.push_back(i);
    return seen;
}

TEST_F(WorldTest, TheIteratorWalksAnObjectsDescendantsThenItsPendingChanges) {
    CInstance* grand = Spawn(kGrand);
    CInstance* child = Spawn(kChild);
    CInstance* other = Spawn(kOther);
    EXPECT_EQ(Walk(kGrand), (std::vector<CInstance*>{grand, child}));
    EXPECT_EQ(Walk(kParent), (std::vector<CInstance*>{child}));
    // Changed into obj_grand this step: in its lists already, and listed again by the change.
    other->SetObject(Object(kGrand));
    EXPECT_EQ(Walk(kGrand), (std::vector<CInstance*>{grand, child, other, other}));
    // A deactivated instance is still yielded until the flush; callers skip it by its flags.
    child->Deactivate();
    EXPECT_EQ(Walk(kParent), (std::vector<CInstance*>{child}));
    EXPECT_EQ(Walk(child->id), std::vector<CInstance*>{child});
    EXPECT_EQ(Walk(kTargetSelf, BoxObject(grand->GetWrapper())), std::vector<CInstance*>{grand});
    EXPECT_EQ(Walk(kTargetOther, kUndefined, BoxLeaf(other)), std::vector<CInstance*>{other});
    // A self that is a plain number naming no instance yields an empty walk and not an error.
    EXPECT_TRUE(Walk(kTargetSelf, BoxDouble(1)).empty());
    // The iterator does not expand kTargetAll, so a caller has to handle that target itself. The
    // last two are an object index and an instance id with nothing behind them.
    for (int32_t nothing : {kTargetNone, kTargetGlobal, kTargetAll, -9, 99999, 5000000})
        EXPECT_TRUE(Walk(nothing).empty()) << nothing;
}

TEST_F(WorldTest, AnInstanceActivatedThisStepIsFoundThroughThePendingActivations) {
    CInstance* kept = Spawn(kOther);
    // As the room's flush leaves a deactivated instance: in its inactive list, out of the object's.
    CInstance* sleeper = Spawn(kOther);
    sleeper->UnlinkFromObject();
    // UnlinkFromObject and these flags build the state by hand, as no room runs a flush in this
    // test.
    sleeper->flags |= kInstanceDeactivated | kInstanceInInactiveList;
    EXPECT_EQ(Walk(kOther), std::vector<CInstance*>{kept});
    sleeper->Activate();
    sleeper->Activate();
    EXPECT_EQ(std::count(ActivationPending.begin(), ActivationPending.end(), sleeper), 1);
    // Active right away, although the instance is not yet back in its object's lists; until then
    // the walk finds it in ActivationPending, after the listed ones.
    EXPECT_TRUE(sleeper->IsActive());
    EXPECT_EQ(Walk(kOther), (std::vector<CInstance*>{kept, sleeper}));
    // Only for its own object: obj_other has no ancestors to be found through.
    EXPECT_TRUE(Walk(kGrand).empty());
}

TEST_F(WorldTest, InstancesMadeDuringAWalkAreNotVisited) {
    CInstance* first = Spawn(kOther);
    std::vector<CInstance*> seen;
    for (InstanceIterator it(kOther, kUndefined, kUndefined); CInstance* i = it.Current(); it.Next()) {
        seen.push_back(i);
        // Spawning on the first step only keeps the test finite: if the iterator did visit new
        // instances, spawning at every step would give it another each time. As it is, such an
        // iterator would fail the comparison with two instances.
        if (seen.size() == 1) Spawn(kOther);
    }
    EXPECT_EQ(seen, std::vector<CInstance*>{first});
}

// ---- wrappers ----

TEST_F(WorldTest, AnObjectNamesTheVariablesOfItsInstances) {
    CObjectTW* parent = Object(kParent);
    // With no instance of obj_parent or its descendants alive, the read gives undefined and raises
    // nothing. This depends on earlier tests having unlinked theirs.
    EXPECT_EQ(parent->GetWrapperUntraced()->OpGetByName("hp"), kUndefined);
    CInstance* child = Spawn(kChild);
    child->GetWrapper()->SetPropertyByName("hp", BoxInt32(7));
    // No instance of obj_parent itself: read from the first of its descendants', written nowhere.
    EXPECT_EQ(parent->GetWrapperUntraced()->OpGetByName("hp"), BoxInt32(7));
    parent->GetWrapperUntraced()->OpSetByName("hp", BoxInt32(9));
    EXPECT_EQ(child->GetWrapper()->GetPropertyByName("hp"), BoxInt32(7));
    // obj_child's own instances are written, each one.
    CInstance* second = Spawn(kChild);
    // The second instance has no hp of its own yet, so the write also creates the variable where
    // it is missing.
    Object(kChild)->GetWrapperUntraced()->OpSetByName("hp", BoxInt32(11));
    EXPECT_EQ(child->GetWrapper()->GetPropertyByName("hp"), BoxInt32(11));
    EXPECT_EQ(second->GetWrapper()->GetPropertyByName("hp"), BoxInt32(11));
}

TEST_F(WorldTest, AnInstanceReadsItsEventsThroughItsObjectAndGlobalsWhereItHasNoVariable) {
    CInstance* child = Spawn(kChild);
    VXObjectBase* w = child->GetWrapper();
    // Step_0 is defined on obj_grand's wrapper, so the lookup goes from the instance through
    // obj_child and obj_parent to reach it.
    EXPECT_NE(ObjectFunctionData(ValueToObjectOrNull(w->OpGetByName("Step_0"))), nullptr);
    // An unknown name falls through to the global object.
    EXPECT_EQ(w->OpGetByName("probe"), GetGlobalObject()->GetPropertyByName("probe"));
    // A name that the global object lacks too reads as undefined; the read does not raise.
    EXPECT_EQ(w->OpGetByName("no_such_variable_anywhere"), kUndefined);
}

}  // namespace
}  // namespace tw

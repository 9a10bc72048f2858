// The alarm component and the countdown over tests/alarms/breeder, built by wadtool:
// obj_breeder's Alarm 0 calls breed(this), which the tests define, and obj_idle has no events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entities/EntityStore.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "alarms/Alarms.h"
#include "data/DsMap.h"
#include "modules/Modules.h"
#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

// Object indices in the test game, in the form FindObjectByIndex takes.
enum : int32_t { kBreeder = 0, kIdle = 1 };

// Instances made by Spawn, including those bred inside a countdown, kept so that TearDown can
// unlink them.
std::vector<CInstance*> gSpawned;
int32_t gBred = 0;

// Gives the new instance an id and enters it in the id map by hand. TearDown removes the entry by
// that same id, so a test must not change it.
CInstance* Spawn(int32_t objectIndex) {
    CInstance* instance = FindObjectByIndex(objectIndex)->CreateInstance();
    instance->id = TakeNextInstanceId();
    GetInstanceIdMap().Insert(instance->id, instance);
    gSpawned.push_back(instance);
    return instance;
}

// breed(self): three more breeders, each with alarm 0 at 1, so that the list under the countdown
// grows (and moves) while it is walked.
twval BreedNative(twval, twval, int32_t, twval*) {
    // Counts calls, not instances: one call adds 1 here and makes three breeders.
    ++gBred;
    for (int i = 0; i < 3; ++i)
        GetComponent<AlarmComponent>(AlarmComponentType, Spawn(kBreeder)->entity)->Set(0, 1);
    return kUndefined;
}

// Prepares the VM, the modules and the test game once for the whole program. The breed function
// goes onto the global object before LoadWad, so it is there by the time the game's code arrives.
class BreederEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        VMInit(2, false);
        RegisterAllModules();
        GetGlobalObject()->SetPropertyByName("breed", BoxObject(NewNativeFunction(BreedNative, 1, false, "breed")));
        // The loader's output is held back and shown only as the message of a failed load.
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(BREEDER_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const gBreeder = ::testing::AddGlobalTestEnvironment(new BreederEnvironment);

AlarmComponent* Alarms(CInstance* instance) { return GetComponent<AlarmComponent>(AlarmComponentType, instance->entity); }

class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override { gBred = 0; }
    void TearDown() override {
        // The instance lists and the id map outlive a test. A breeder left behind would raise the
        // instance count that the breeding test expects to be exactly 8.
        for (CInstance* instance : gSpawned) {
            instance->Unlink();
            GetInstanceIdMap().Remove(instance->id);
        }
        gSpawned.clear();
    }
};

TEST_F(AlarmTest, CountersStartOffAndKeepOnlyValidNumbers) {
    AlarmComponent* alarms = Alarms(Spawn(kIdle));
    ASSERT_NE(alarms, nullptr);
    for (int32_t i = 0; i < kAlarmCount; ++i) EXPECT_EQ(alarms->Get(i), -1) << i;
    struct Case {
        int32_t index, value, reads;
    };
    // First and last index, then the value edges: 0 is kept as a real counter, any negative value
    // reads back as -1, and INT32_MAX is stored unchanged.
    const Case cases[] = {{0, 3, 3}, {11, 0, 0}, {5, -7, -1}, {2, INT32_MAX, INT32_MAX}, {7, INT32_MIN, -1}};
    for (const Case& c : cases) {
        alarms->Set(c.index, c.value);
        EXPECT_EQ(alarms->Get(c.index), c.reads) << c.index;
    }
    // One past each end of the range 0 to 11: the writes do nothing and the reads give -1, the
    // same as a counter that is off.
    alarms->Set(12, 5);
    alarms->Set(-1, 5);
    EXPECT_EQ(alarms->Get(12), -1);
    EXPECT_EQ(alarms->Get(-1), -1);
    EXPECT_EQ(alarms->Get(INT32_MIN), -1);
}

TEST_F(AlarmTest, ObjectsCarryTheMarkerAndACopyTakesEveryCounter) {
    // The marker sits on the object's own entity, not on an instance, and even obj_idle with its
    // empty event list has it.
    EXPECT_NE(GetEntityStore().GetComponent(ObjectAlarmComponentType, FindObjectByIndex(kIdle)->entity), nullptr);
    CInstance* source = Spawn(kIdle);
    Alarms(source)->Set(0, 4);
    Alarms(source)->Set(11, 9);
    CInstance* copy = Spawn(kIdle);
    // Counters 0 and 11 cover both ends of the copy; counter 1 was never set and must stay off.
    copy->CopyFrom(source);
    EXPECT_EQ(Alarms(copy)->Get(0), 4);
    EXPECT_EQ(Alarms(copy)->Get(11), 9);
    EXPECT_EQ(Alarms(copy)->Get(1), -1);
}

TEST_F(AlarmTest, AnAlarmThatBreedsInstancesOfItsObjectRunsOncePerRunningCounter) {
    // Both counters go from 1 to 0 in the first step and fire, so breed runs twice and adds 2 * 3
    // = 6 breeders to the first 2, giving 8.
    CInstance* first = Spawn(kBreeder);
    CInstance* second = Spawn(kBreeder);
    Alarms(first)->Set(0, 1);
    Alarms(second)->Set(0, 1);
    RunAlarmStep();
    // The six breeders made during the countdown are newer than it and wait for the next one.
    EXPECT_EQ(gBred, 2);
    EXPECT_EQ(FindObjectByIndex(kBreeder)->GetInstanceCount(), 8);
    EXPECT_EQ(Alarms(first)->Get(0), 0);
    RunAlarmStep();
    // Now the six bred instances go from 1 to 0 and fire: 2 + 6 = 8. The first two only go from 0
    // to -1, which fires nothing.
    EXPECT_EQ(gBred, 8);
    EXPECT_EQ(Alarms(first)->Get(0), -1);
}

TEST_F(AlarmTest, InactiveInstancesKeepTheirCountersAndAnObjectWithoutTheEventIsNotCounted) {
    CInstance* asleep = Spawn(kBreeder);
    CInstance* idle = Spawn(kIdle);
    Alarms(asleep)->Set(0, 1);
    Alarms(idle)->Set(0, 1);
    // The flag alone takes the instance out of the countdown: its counter stays at 1 and is
    // neither lowered nor fired.
    asleep->flags |= kInstanceDeactivated;
    RunAlarmStep();
    EXPECT_EQ(gBred, 0);
    EXPECT_EQ(Alarms(asleep)->Get(0), 1);
    // With no alarm event on the object, the counter is not even lowered.
    EXPECT_EQ(Alarms(idle)->Get(0), 1);
    asleep->flags &= ~kInstanceDeactivated;
}

TEST_F(AlarmTest, TheAlarmVariableReadsANumberAndWritesThroughTheInt32Converter) {
    CInstance* instance = Spawn(kIdle);
    // The global property holds an accessor, not a number. The instance is passed as self on each
    // call, so one accessor serves them all.
    auto* alarm = ValueAs<VXIndexedAccessor>(GetGlobalObject()->GetPropertyByName("alarm"));
    ASSERT_NE(alarm, nullptr);
    const twval self = BoxLeaf(instance);
    // The index may be a double, and 7.9 is cut to 7 on its way to the int32 counter.
    CallIndexedSetter(self, BoxDouble(3), BoxDouble(7.9), alarm);
    EXPECT_EQ(Alarms(instance)->Get(3), 7);
    EXPECT_EQ(CallIndexedGetter(self, BoxInt32(3), alarm), BoxDouble(7));
    // An index past the end reads as -1 and raises no error.
    EXPECT_EQ(CallIndexedGetter(self, BoxDouble(12), alarm), BoxDouble(-1));
    CallIndexedSetter(self, BoxDouble(3), BoxDouble(-7), alarm);
    EXPECT_EQ(Alarms(instance)->Get(3), -1);
}

// Each module defines its names in this order.
TEST(AlarmModuleTest, NamesAreDefinedInOrder) {
    std::vector<std::string> seen;
    const std::vector<std::string> wanted = {"alarm", "alarm_get", "alarm_set", "ds_map_create", "ds_map_destroy",
                                             "ds_map_add", "ds_map_find_value", "async_load"};
    // Walks the global names in their stored order and keeps the wanted ones, so other names may
    // lie between them. A missing, repeated or misplaced name makes the lists differ.
    for (uint32_t atom : GetGlobalObject()->OwnAtoms()) {
        const std::string name = AtomName(atom);
        for (const std::string& w : wanted)
            if (name == w) seen.push_back(name);
    }
    EXPECT_EQ(seen, wanted);
}

// ---- the map that carries asynchronous events ----

TEST(DsMapTest, TheBucketCountFollowsTheSizeHint) {
    struct Case {
        int32_t hint;
        size_t buckets;
    };
    // A hint of 0 or less gives 256 buckets. Others round up to a power of two of at least 2, so 3
    // gives 4 and 257 gives 512, with a ceiling of 65536: 100000 would need 131072 and is held
    // there.
    const Case cases[] = {{-5, 256}, {0, 256}, {1, 2}, {2, 2}, {3, 4}, {257, 512}, {100000, 65536}, {INT32_MAX, 65536}};
    for (const Case& c : cases) EXPECT_EQ(CDS_Map::CreateSized(c.hint)->BucketCount(), c.buckets) << c.hint;
}

TEST(DsMapTest, KeysMatchAcrossNumberKindsButNotAcrossTextOrSignedZero) {
    CDS_Map* map = CDS_Map::Create();
    // True and 1 are the same key, so the second Add is refused and the value stays 10. The text
    // "1" is a different key, and so is -0.0 beside 0.
    EXPECT_TRUE(map->Add(BoxDouble(1), BoxDouble(10), 0));
    EXPECT_FALSE(map->Add(BoxBool(true), BoxDouble(11), 0));
    EXPECT_EQ(map->FindEntry(BoxInt32(1))->value, BoxDouble(10));
    EXPECT_EQ(map->FindEntry(BoxLeaf(VXString::FromCString("1"))), nullptr);
    EXPECT_TRUE(map->Add(BoxDouble(0), BoxDouble(1), 0));
    EXPECT_EQ(map->FindEntry(BoxDouble(-0.0)), nullptr);
    // A payload field set twice keeps one entry with the second value.
    map->AddReal("status", 1)->AddReal("status", 2);
    EXPECT_EQ(map->FindEntry(BoxLeaf(VXString::FromCString("status")))->value, BoxDouble(2));
    // The keys are 1, 0 and "status". Unlike Add, AddReal replaces the value of a key it finds.
    EXPECT_EQ(map->Size(), 3);
}

}  // namespace
}  // namespace tw

// The physics components through a room's life: room_get_info's keys, the world a room keeps, the
// copies its run starts from, the world a script made in a room without settings, room copies
// made by scripts, object_get_physics, and the registrations.
#include <gtest/gtest.h>

#include <box2d/b2_world.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ComponentsGame.h"
#include "QuickExit.h"
#include "ScriptCalls.h"
#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "physics/PhysicsWorld.h"
#include "twvm/Converters.h"
#include "wad/ComponentRegistry.h"

namespace tw::physics_test {
namespace {

class PhysicsComponentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadComponentsGame(); }

    void TearDown() override {
        if (CRoomTW* room = GetCurrentRoom()) {
            for (CInstance* i : std::vector<CInstance*>(room->active)) i->Destroy();
            CRoomTW::Reset(room);
        }
        SetCurrentRoom(nullptr);
    }

    static void Start(CRoomTW* room) {
        SetCurrentRoom(room);
        if (CRoomTW::NeedsBuild(room)) CRoomTW::Build(room);
    }

    static RoomPhysicsComponent* Component(CRoomTW* room) { return GetRoomPhysicsComponent(room); }
};

double InfoNumber(VXObjectBase* info, const char* key) { return ArgToReal(info->GetPropertyByName(key)); }

TEST_F(PhysicsComponentTest, RoomInfoReportsTheStoredSettingsUnderItsOwnKeys) {
    struct Case {
        const char* room;
        double world, gravityX, gravityY, scale;
    };
    const Case cases[] = {
        {"rm_world", 1, 0, -12, 0.1f},
        {"rm_off", 0, 0, 0, 0.05f},
        {"rm_plain", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        VXObjectBase* info = ValueToObjectOrNull(test::CallGlobal("room_get_info", {Global(c.room)}));
        ASSERT_NE(info, nullptr) << c.room;
        EXPECT_EQ(InfoNumber(info, "physicsWorld"), c.world) << c.room;
        EXPECT_EQ(InfoNumber(info, "physicsGravityX"), c.gravityX) << c.room;
        EXPECT_EQ(InfoNumber(info, "physicsGravityY"), c.gravityY) << c.room;
        EXPECT_EQ(InfoNumber(info, "physicsPixToMeters"), c.scale) << c.room;
    }
}

TEST_F(PhysicsComponentTest, ARoomWithSettingsRunsItsWorldAndStartsTheNextRunFromAFreshCopy) {
    CRoomTW* room = GetRoom(kWorldRoom);
    CPhysicsWorld* loaded = Component(room)->world;
    ASSERT_NE(loaded, nullptr);
    Start(room);
    // The room keeps its world for the run; the saved copy holds a world of its own.
    EXPECT_EQ(Component(room)->world, loaded);
    EXPECT_EQ(GetCurrentPhysicsWorld(), loaded);
    ASSERT_NE(room->runCopy, nullptr);
    const RoomPhysicsComponent* saved = Component(room->runCopy);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->physicsWorld);
    EXPECT_EQ(saved->gravityY, -12);
    ASSERT_NE(saved->world, nullptr);
    EXPECT_NE(saved->world, loaded);
    EXPECT_EQ(saved->world->scale, 0.1f);
    EXPECT_EQ(saved->world->updateSpeed, 1);
    EXPECT_EQ(saved->world->world->GetGravity(), b2Vec2(0, -12));
    // A gravity set during the run is the run's alone.
    loaded->SetGravity(3, 4);

    CRoomTW::Reset(room);
    SetCurrentRoom(nullptr);
    CPhysicsWorld* next = Component(room)->world;
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, loaded);
    EXPECT_EQ(next->scale, 0.1f);
    EXPECT_EQ(next->world->GetGravity(), b2Vec2(0, -12));
    EXPECT_TRUE(Component(room)->physicsWorld);
    EXPECT_EQ(room->runCopy, nullptr);
    EXPECT_EQ(GetCurrentPhysicsWorld(), nullptr);
}

std::vector<float> gSteps;

TEST_F(PhysicsComponentTest, TheRoomStepUpdatesTheWorldAtTheGameSpeed) {
    TimingInit();
    CRoomTW* room = GetRoom(kWorldRoom);
    Start(room);
    gSteps.clear();
    PhysicsStepObserver = [](CPhysicsWorld*, float step) { gSteps.push_back(step); };
    StepRoomPhysics(room);
    StepRoomPhysics(GetRoom(kOffRoom));  // no world: nothing
    PhysicsStepObserver = nullptr;
    // The room's settings give update speed 1: one step of a frame's length.
    const float frame = 1.0f / static_cast<float>(static_cast<int32_t>(FrameTimer_GetSpeed()));
    EXPECT_EQ(gSteps, std::vector<float>{frame});
}

TEST_F(PhysicsComponentTest, AWorldAScriptMadeGoesWhenTheRoomEnds) {
    CRoomTW* room = GetRoom(kPlainRoom);
    Start(room);
    EXPECT_EQ(GetCurrentPhysicsWorld(), nullptr);
    // As physics_world_create does: a world, but no settings asking for one.
    SetRoomPhysicsWorld(Component(room), new CPhysicsWorld(0.1f, 60));
    EXPECT_NE(GetCurrentPhysicsWorld(), nullptr);
    CRoomTW::Reset(room);
    EXPECT_EQ(Component(room)->world, nullptr);
    EXPECT_FALSE(Component(room)->physicsWorld);
    Start(room);
    EXPECT_EQ(GetCurrentPhysicsWorld(), nullptr);
}

TEST_F(PhysicsComponentTest, RoomCopiesGiveSettingsAndAWorldOnlyToRoomsWithTheComponent) {
    CRoomTW* plain = GetRoom(kPlainRoom);
    RoomPhysicsComponent* c = Component(plain);
    test::CallGlobal("room_assign", {Global("rm_plain"), Global("rm_world")});
    EXPECT_TRUE(c->physicsWorld);
    EXPECT_EQ(c->gravityX, 0);
    EXPECT_EQ(c->gravityY, -12);
    EXPECT_EQ(c->pixelToMetreScale, 0.1f);
    ASSERT_NE(c->world, nullptr);
    EXPECT_NE(c->world, Component(GetRoom(kWorldRoom))->world);

    // A source without a world leaves the target's world where it was.
    CPhysicsWorld* kept = c->world;
    test::CallGlobal("room_assign", {Global("rm_plain"), Global("rm_off")});
    EXPECT_FALSE(c->physicsWorld);
    EXPECT_EQ(c->pixelToMetreScale, 0.05f);
    EXPECT_EQ(c->world, kept);
    SetRoomPhysicsWorld(c, nullptr);
    *c = RoomPhysicsComponent{};
    c->pixelToMetreScale = 1.0f;

    // A room made at run time has no entity, so no component: it gets nothing.
    const twval made = test::CallGlobal("room_duplicate", {Global("rm_world")});
    CRoomTW* duplicate = GetRoom(ToAssetIndex<CRoomTW>(made));
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(GetRoomPhysicsComponent(duplicate), nullptr);
    VXObjectBase* info = ValueToObjectOrNull(test::CallGlobal("room_get_info", {made}));
    ASSERT_NE(info, nullptr);
    const twval world = info->GetPropertyByName("physicsWorld");
    EXPECT_TRUE(world == kUnset || world == kUndefined);
}

TEST_F(PhysicsComponentTest, ObjectGetPhysicsReadsTheObjectsFlag) {
    EXPECT_EQ(test::CallGlobal("object_get_physics", {Global("obj_crate")}), kTrue);
    EXPECT_EQ(test::CallGlobal("object_get_physics", {Global("obj_sensor")}), kFalse);
    EXPECT_EQ(test::CallGlobal("object_get_physics", {Global("obj_plain")}), kFalse);
}

TEST_F(PhysicsComponentTest, ASecondRegistrationEndsTheProcess) {
    const size_t hooks = RoomCopyHooks().size();
    PhysicsSystemInit();
    EXPECT_EQ(RoomCopyHooks().size(), hooks);
    // The message goes to standard output: the child sends it where the death test reads.
    const char* handler = "^Handler already exists for component with ID: TW.Systems.physics\n$";
    EXPECT_EXIT((test::QuickExitInChild(), dup2(2, 1),
                 RegisterRoomComponentHandler("TW.Systems.physics", ApplyRoomPhysicsRecord)),
                testing::ExitedWithCode(1), handler);
    EXPECT_EXIT((test::QuickExitInChild(), dup2(2, 1),
                 RegisterObjectComponentHandler("TW.Systems.physics", ApplyObjectPhysicsRecord)),
                testing::ExitedWithCode(1), handler);
    EXPECT_EXIT((test::QuickExitInChild(), dup2(2, 1),
                 RegisterRoomComponentWriter("TW.Systems.physics", WriteRoomPhysicsRecord)),
                testing::ExitedWithCode(1), "^Writer already exists for component with ID: TW.Systems.physics\n$");
}

}  // namespace
}  // namespace tw::physics_test

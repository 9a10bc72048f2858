// The joint built-ins: argument counts, instance resolution, the order of their errors, values
// read back through the selectors, and deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuiltinsGame.h"
#include "physics/PhysicsJoint.h"

namespace tw::physics_test {
namespace {

using test::CallGlobal;

// Text raised when the room's component has a null world pointer. The creator test compares it in
// full, for creating a joint and for deleting one.
constexpr const char* kNoWorldText = "The current room does not have a physics world representation";

// Builds the seven arguments of a distance joint with anchors at (0, 0) and (100, 0) pixels, so
// its length should read back as 100. The instances stay raw values, which lets a test pass an
// object index, an id or -1 in their place.
std::vector<twval> DistanceArgs(twval a, twval b) {
    return {a, b, Num(0), Num(0), Num(100), Num(0), BoxBool(false)};
}

TEST_F(PhysicsBuiltinsTest, JointCreatorsCheckCountInstancesBodiesAndWorld) {
    Start(kWorldRoom);
    const twval a = Create("obj_crate", 0, 0);
    const twval b = Create("obj_crate", 100, 0);
    const twval ball = Create("obj_ball", 50, 50);

    // Six arguments are one short. The message is searched for the function's name and the digit
    // 7, so its other wording may change.
    std::vector<twval> six = DistanceArgs(a, b);
    six.pop_back();
    const std::string count = Raised("physics_joint_distance_create", six);
    EXPECT_NE(count.find("physics_joint_distance_create"), std::string::npos) << count;
    EXPECT_NE(count.find('7'), std::string::npos) << count;

    // The ball resolves as an instance but has no body, so this reaches the check that follows
    // instance resolution.
    EXPECT_EQ(Raised("physics_joint_distance_create", DistanceArgs(a, ball)),
              "physics_joint_distance_create: An instance does not have an associated physics representation");
    EXPECT_EQ(Raised("physics_joint_rope_create", {a, ball, Num(0), Num(0), Num(1), Num(1), Num(50), BoxBool(false)}),
              "physics_rope_distance_create: An instance does not have an associated physics representation");
    // Object indices and ids that name no instance are refused before any body is looked at.
    EXPECT_EQ(Raised("physics_joint_distance_create", DistanceArgs(Global("obj_crate"), b)),
              "Unable to find instance: 1");
    EXPECT_EQ(Raised("physics_joint_distance_create", DistanceArgs(Int(999999), b)), "Unable to find instance: 999999");
    {
        // With this recorder in scope a raised type error reads as "5:type error". The calling
        // object is a plain one, so -1 has no instance to resolve to.
        test::RecordErrors kinds;
        EXPECT_EQ(Raised("physics_joint_distance_create", DistanceArgs(Int(-1), b), BoxObject(NewEmptyObject())),
                  "5:type error");
    }
    // Self (-1) resolves to the calling instance.
    const int32_t id = ArgToInt32(CallGlobal("physics_joint_distance_create", DistanceArgs(Int(-1), b), a));
    EXPECT_GT(id, 0);
    EXPECT_NEAR(ArgToReal(CallGlobal("physics_joint_get_value", {Int(id), Global("phy_joint_length_1")})), 100.0,
                1e-3);

    // The same creator without a world.
    RoomPhysicsComponent* component = GetRoomPhysicsComponent(GetCurrentRoom());
    // The world is unhooked by hand. The checks until it is put back are EXPECTs, which do not
    // leave the function, so the restoring line is reached.
    CPhysicsWorld* world = component->world;
    component->world = nullptr;
    // The ball has no body, yet the world text is expected: the world is checked before the
    // bodies.
    EXPECT_EQ(Raised("physics_joint_distance_create", DistanceArgs(a, ball)), kNoWorldText);
    EXPECT_EQ(Raised("physics_joint_distance_create", DistanceArgs(a, b)), kNoWorldText);
    EXPECT_EQ(Raised("physics_joint_delete", {Int(id)}), kNoWorldText);
    // Must come before TearDown, which destroys the instances and resets the room.
    component->world = world;
}

TEST_F(PhysicsBuiltinsTest, JointValuesAndDeletion) {
    Start(kWorldRoom);
    const twval a = Create("obj_crate", 0, 0);
    const twval b = Create("obj_crate", 100, 0);
    const int32_t revolute = ArgToInt32(CallGlobal(
        "physics_joint_revolute_create", {a, b, Num(50), Num(0), Num(-45), Num(45), BoxBool(true), Num(10), Num(1),
                                          BoxBool(false), BoxBool(false)}));
    const int32_t distance = ArgToInt32(CallGlobal("physics_joint_distance_create", DistanceArgs(a, b)));
    ASSERT_GT(revolute, 0);
    // Ids grow in the order of creation, across joint kinds.
    ASSERT_GT(distance, revolute);

    const twval lower = Global("phy_joint_lower_angle_limit");
    EXPECT_NEAR(ArgToReal(CallGlobal("physics_joint_get_value", {Int(revolute), lower})), -45.0, 1e-3);
    CallGlobal("physics_joint_set_value", {Int(revolute), Global("phy_joint_upper_angle_limit"), Num(90)});
    // Box2D sets both angle limits in one call, so a change of the upper one has to pass the old
    // lower one along; -45 must survive.
    EXPECT_NEAR(ArgToReal(CallGlobal("physics_joint_get_value", {Int(revolute), lower})), -45.0, 1e-3);
    CallGlobal("physics_joint_enable_motor", {Int(revolute), BoxBool(true)});

    EXPECT_EQ(Raised("physics_joint_gear_create", {a, b, Int(revolute), Int(-5), Num(1)}), "A joint does not exist");
    // Both ids exist, but Box2D gears join revolute or prismatic joints. Two distance joints give
    // -1 and no error, unlike the unknown id above.
    EXPECT_EQ(ArgToInt32(CallGlobal("physics_joint_gear_create", {a, b, Int(distance), Int(distance), Num(1)})), -1);

    CallGlobal("physics_joint_delete", {Int(distance)});
    EXPECT_EQ(FindJoint(distance), nullptr);
    // Deleting an id that is already gone is silent, while reading, writing or driving it raises.
    EXPECT_EQ(Raised("physics_joint_delete", {Int(distance)}), "<nothing raised>");
    for (const char* name : {"physics_joint_get_value", "physics_joint_enable_motor"})
        EXPECT_EQ(Raised(name, {Int(distance), Int(0)}), "A joint does not exist") << name;
    EXPECT_EQ(Raised("physics_joint_set_value", {Int(distance), Int(0), Num(1)}), "A joint does not exist");
    EXPECT_NE(FindJoint(revolute), nullptr);
}

// Joint ids are global; a joint of a world that is not the current room's is not reached through it.
TEST_F(PhysicsBuiltinsTest, DeletingAnotherWorldsJointLeavesItAlone) {
    Start(kWorldRoom);
    const twval a = Create("obj_crate", 0, 0);
    const twval b = Create("obj_crate", 100, 0);
    const int32_t id = ArgToInt32(CallGlobal("physics_joint_distance_create", DistanceArgs(a, b)));
    ASSERT_GT(id, 0);
    RoomPhysicsComponent* component = GetRoomPhysicsComponent(GetCurrentRoom());
    CPhysicsWorld* world = component->world;
    // A second world of the same scale stands in as the current one, so the deletion runs against
    // a world that does not own the joint.
    CPhysicsWorld other(0.1f, 60);
    component->world = &other;
    CallGlobal("physics_joint_delete", {Int(id)});
    // The real world goes back before the checks, so a failed ASSERT cannot leave the component
    // pointing at a dead local.
    component->world = world;
    CPhysicsJoint* joint = FindJoint(id);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->world, world);
    other.Destroy();
}

}  // namespace
}  // namespace tw::physics_test

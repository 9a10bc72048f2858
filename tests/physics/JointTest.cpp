// Joints: ids, creation from room values, the value table by kind, gears, and what deleting a
// body, a joint or a world does to the records.
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_joint.h>

#include <cmath>
#include <functional>

#include "PhysicsTestSupport.h"
#include "physics/PhysicsJoint.h"

namespace tw::physicstest {
namespace {

// The tests create joints between two bodies from room values and check the records that stand for
// them. A create function returns an id, FindJoint turns it into the record, and GetValue and
// SetValue reach the library joint's settings through selectors. SetUp makes the world before the
// bodies, and `a` and `b` are good just as long as that world and its bodies exist. Records go
// when their joint, one of its bodies or their world goes, and the tests follow each of those
// paths.
class JointTest : public PhysicsTest {
protected:
    // The base class makes the world that MakeBox binds into, so it runs first. Zero gravity
    // leaves the joints as the main influence on the bodies, which are dynamic and start at (10,
    // 10) and (20, 10) metres.
    void SetUp() override {
        PhysicsTest::SetUp();
        world->SetGravity(0, 0);
        a = GetPhysicsBody(MakeBox(kCrate, 100, 100, 8, 1.0f));
        b = GetPhysicsBody(MakeBox(kCrate, 200, 100, 8, 1.0f));
    }
    // A hinge halfway between the two boxes, with its limits switched on, a motor torque of 10 and
    // the motor itself off. The limits are in degrees.
    int32_t Revolute(double lower, double upper) {
        return CreateRevoluteJoint(world.get(), a, b, 150, 100, lower, upper, true, 10.0f, 1.0f, false, false);
    }
    PhysicsBody* a = nullptr;
    PhysicsBody* b = nullptr;
};

TEST_F(JointTest, IdsKeepRisingAcrossWorlds) {
    const int32_t first = CreateDistanceJoint(world.get(), a, b, 100, 100, 200, 100, false);
    // A refused joint gives -1, so a positive id shows that the joint was made.
    ASSERT_GT(first, 0);
    EXPECT_NE(FindJoint(first), nullptr);
    // Called by hand to swap the world inside one test. TearDown empties `made` and resets the
    // world, so the framework's own call at the end starts from the second set. SetUp also points
    // `a` and `b` at the new bodies.
    TearDown();
    SetUp();
    EXPECT_EQ(FindJoint(first), nullptr) << "the old world took its joints' records";
    const int32_t second = CreateDistanceJoint(world.get(), a, b, 100, 100, 200, 100, false);
    // The id counter is not part of a world, so it carries on after the old one is gone.
    EXPECT_EQ(second, first + 1);
    // Both lookups, by id and by the library's pointer, must lead to the same record.
    EXPECT_EQ(FindJointByLibraryJoint(FindJoint(second)->joint), FindJoint(second));
}

TEST_F(JointTest, ADistanceJointKeepsItsLengthInPixels) {
    CPhysicsJoint* joint = FindJoint(CreateDistanceJoint(world.get(), a, b, 100, 100, 200, 100, false));
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->kind, kJointDistance);
    // The anchors are 100 pixels apart, which is 100 * 0.1 = 10 metres in the library; GetValue
    // divides by the scale again and gives 100.
    EXPECT_FLOAT_EQ(static_cast<b2DistanceJoint*>(joint->joint)->GetLength(), 10.0f);
    EXPECT_FLOAT_EQ(joint->GetValue(kJointLength1), 100.0f);
    EXPECT_FLOAT_EQ(joint->GetValue(kJointAnchor2X), 200.0f);
    // A distance joint has no motor, so the selector reads 0 and a write to it is ignored.
    EXPECT_EQ(joint->GetValue(kJointMotorSpeed), 0.0f);
    joint->SetValue(kJointMotorSpeed, 5.0f);
    EXPECT_EQ(joint->GetValue(kJointMotorSpeed), 0.0f);
    joint->SetValue(kJointLength1, 5.0f);
    EXPECT_FLOAT_EQ(joint->GetValue(kJointLength1), 50.0f) << "set in metres, read in pixels";
    // Held rigidly at the new length.
    a->body->SetLinearVelocity(b2Vec2(-3.0f, 0.0f));
    // Two seconds of updates give the solver time to pull the boxes from 10 metres apart to the
    // new length of 5.
    for (int32_t i = 0; i < 120; ++i) world->Update(60, false);
    EXPECT_NEAR((b->body->GetPosition() - a->body->GetPosition()).Length(), 5.0f, 0.05f);
    // Selectors outside the table, above or below, read as 0.
    EXPECT_EQ(joint->GetValue(99), 0.0f);
    EXPECT_EQ(joint->GetValue(-1), 0.0f);
}

TEST_F(JointTest, RevoluteLimitsReadInDegreesAndChangeOneAtATime) {
    CPhysicsJoint* joint = FindJoint(Revolute(-45.0, 45.0));
    EXPECT_FLOAT_EQ(joint->GetValue(kJointLowerAngleLimit), -45.0f);
    EXPECT_FLOAT_EQ(joint->GetValue(kJointUpperAngleLimit), 45.0f);
    EXPECT_EQ(joint->GetValue(kJointAngleLimits), 1.0f);
    // Box2D sets both limits in one call, so the lower one has to be carried over from the joint.
    joint->SetValue(kJointUpperAngleLimit, 90.0f);
    EXPECT_FLOAT_EQ(joint->GetValue(kJointLowerAngleLimit), -45.0f);
    EXPECT_FLOAT_EQ(joint->GetValue(kJointUpperAngleLimit), 90.0f);
    // An upper limit below the lower one is kept in order rather than handed to the library.
    joint->SetValue(kJointUpperAngleLimit, -60.0f);
    // The joint held -45 and 90. Replacing the upper limit gives the pair (-45, -60), which is
    // swapped, so the value just written reads back as the lower limit.
    EXPECT_FLOAT_EQ(joint->GetValue(kJointLowerAngleLimit), -60.0f);
    EXPECT_FLOAT_EQ(joint->GetValue(kJointUpperAngleLimit), -45.0f);
    // The switch is stored as a flag, and 0.4 counts as off.
    joint->SetValue(kJointAngleLimits, 0.4f);
    EXPECT_EQ(joint->GetValue(kJointAngleLimits), 0.0f);
    EXPECT_FLOAT_EQ(joint->GetValue(kJointMaxMotorTorque), 10.0f);
    joint->SetValue(kJointMotorSpeed, 2.5f);
    EXPECT_EQ(joint->GetValue(kJointMotorSpeed), 2.5f);
    joint->EnableMotor(true);
    EXPECT_TRUE(a->body->IsAwake());
}

TEST_F(JointTest, AWheelJointReadsBackItsFrequencyAndDamping) {
    CPhysicsJoint* joint = FindJoint(
        CreateWheelJoint(world.get(), a, b, 200, 100, 0, 1, true, 5.0f, 2.0f, 4.0f, 0.5f, false));
    ASSERT_NE(joint, nullptr);
    // Compared exactly: the frequency and damping ratio must come back as they were given, with no
    // rounding from a conversion.
    EXPECT_EQ(joint->GetValue(kJointFrequency), 4.0f);
    EXPECT_EQ(joint->GetValue(kJointDampingRatio), 0.5f);
    EXPECT_EQ(joint->GetValue(kJointMotorSpeed), 2.0f);
    joint->SetValue(kJointFrequency, 2.0f);
    EXPECT_EQ(joint->GetValue(kJointFrequency), 2.0f);
}

TEST_F(JointTest, GearsNeedRevoluteOrPrismaticJoints) {
    PhysicsBody* c = GetPhysicsBody(MakeBox(kCrate, 300, 100, 8, 1.0f));
    // Density 0 makes this body static, so both hinges turn a box against something fixed.
    PhysicsBody* ground = GetPhysicsBody(MakeBox(kCrate, 0, 0, 8, 0.0f));
    CPhysicsJoint* distance = FindJoint(CreateDistanceJoint(world.get(), a, b, 100, 100, 200, 100, false));
    CPhysicsJoint* hinge1 = FindJoint(
        CreateRevoluteJoint(world.get(), ground, b, 200, 100, 0, 0, false, 0, 0, false, false));
    // Box2D can gear only revolute and prismatic joints, so the distance joint makes the call
    // return -1.
    EXPECT_EQ(CreateGearJoint(world.get(), b, c, hinge1, distance, 1.0f), -1);
    CPhysicsJoint* hinge2 = FindJoint(
        CreateRevoluteJoint(world.get(), ground, c, 300, 100, 0, 0, false, 0, 0, false, false));
    const int32_t gear = CreateGearJoint(world.get(), b, c, hinge1, hinge2, 2.0f);
    ASSERT_GT(gear, 0);
    // Deleting a joint under a gear takes the gear too: the library would keep a freed pointer.
    EXPECT_TRUE(world->DeleteJoint(hinge1->id));
    EXPECT_EQ(FindJoint(gear), nullptr);
    // Stepping the world would reach the deleted hinge if the gear were still in it.
    for (int32_t i = 0; i < 5; ++i) world->Update(60, false);
}

TEST_F(JointTest, DestroyingABodyRemovesItsJointsRecords) {
    const int32_t id = CreateDistanceJoint(world.get(), a, b, 100, 100, 200, 100, false);
    world->DestroyBody(a);
    // The instance may still point to the destroyed body, so that pointer is cleared before
    // teardown destroys the instances. The comparison uses the pointer's value and does not read
    // the body.
    for (CInstance* instance : made)
        if (GetPhysicsBody(instance) == a) GetInstancePhysics(instance)->body = nullptr;
    // Box2D destroys the joints attached to a body along with it, and the record has to go at the
    // same time.
    EXPECT_EQ(FindJoint(id), nullptr);
    EXPECT_EQ(world->world->GetJointCount(), 0);
}

TEST_F(JointTest, DeletingGoesThroughTheJointsOwnWorld) {
    const int32_t id = Revolute(0, 0);
    CPhysicsWorld other(0.1f, 60);
    // Ids are shared between worlds, so DeleteJoint must check that the joint belongs to the world
    // it is called on.
    EXPECT_FALSE(other.DeleteJoint(id)) << "a joint of another room's world is not this world's";
    EXPECT_NE(FindJoint(id), nullptr);
    EXPECT_TRUE(world->DeleteJoint(id));
    // The record is already gone, so the second call finds nothing and returns false.
    EXPECT_FALSE(world->DeleteJoint(id));
    EXPECT_EQ(world->world->GetJointCount(), 0);
}

TEST_F(JointTest, EveryKindIsMadeAndReportsItsOwnValues) {
    struct Case {
        const char* name;
        // Run inside the loop below, so the joints are made one after another on the same two
        // boxes.
        std::function<int32_t()> make;
        int32_t kind;
        // A setting that this kind of joint has. For the pulley it is the first rope's length,
        // from the ground point (100, 0) to box `a` at (100, 100), which is 100 pixels.
        int32_t selector;
        float expected;
    };
    const Case cases[] = {
        {"rope", [&] { return CreateRopeJoint(world.get(), a, b, 100, 100, 200, 100, 150, true); }, kJointRope,
         kJointMaxLength, 150.0f},
        {"prismatic",
         [&] { return CreatePrismaticJoint(world.get(), a, b, 150, 100, 1, 0, -10, 10, true, 7, 1, true, false); },
         kJointPrismatic, kJointMaxMotorForce, 7.0f},
        {"pulley",
         [&] { return CreatePulleyJoint(world.get(), a, b, 100, 0, 200, 0, 0, 0, 0, 0, 1.0f, false); }, kJointPulley,
         kJointLength1, 100.0f},
        {"weld", [&] { return CreateWeldJoint(world.get(), a, b, 150, 100, 90, 3, 0.25f, false); }, kJointWeld,
         kJointFrequency, 3.0f},
        {"friction", [&] { return CreateFrictionJoint(world.get(), a, b, 150, 100, 4, 6, false); }, kJointFriction,
         kJointMaxTorque, 6.0f},
    };
    for (const Case& c : cases) {
        CPhysicsJoint* joint = FindJoint(c.make());
        ASSERT_NE(joint, nullptr) << c.name;
        EXPECT_EQ(joint->kind, c.kind) << c.name;
        EXPECT_NEAR(joint->GetValue(c.selector), c.expected, 1e-3f) << c.name;
        // None of these kinds has a lower angle limit, so the selector falls back to 0.
        EXPECT_EQ(joint->GetValue(kJointLowerAngleLimit), 0.0f) << c.name;
    }
    // The five joints are still in the world and are solved together here.
    for (int32_t i = 0; i < 10; ++i) world->Update(60, false);
}

TEST_F(JointTest, BadJointsRaiseErrorsInsteadOfReachingTheLibrary) {
    PhysicsBody* elsewhere = nullptr;
    CPhysicsWorld other(0.1f, 60);
    CInstance* stranger = Make(kCrate, 0, 0);
    // This body belongs to `other`, so a joint made in `world` must refuse it.
    other.BindFixture(Box(8, 8, 1.0f), stranger, 0, 0, false);
    elsewhere = GetPhysicsBody(stranger);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"0:physics_joint_distance_create: a joint needs two different instances",
         [&] { CreateDistanceJoint(world.get(), a, a, 0, 0, 1, 1, false); }},
        {"0:physics_joint_distance_create: the values must be finite numbers",
         [&] { CreateDistanceJoint(world.get(), a, b, NAN, 0, 1, 1, false); }},
        {"0:physics_joint_revolute_create: both instances must have bodies in the current room's physics world",
         [&] { CreateRevoluteJoint(world.get(), a, elsewhere, 0, 0, 0, 0, false, 0, 0, false, false); }},
        {"0:physics_joint_pulley_create: the ratio must be a positive number",
         [&] { CreatePulleyJoint(world.get(), a, b, 0, 0, 1, 0, 0, 0, 0, 0, 0.0f, false); }},
        {"0:physics_joint_wheel_create: the axis must not be (0, 0)",
         [&] { CreateWheelJoint(world.get(), a, b, 0, 0, 0, 0, false, 0, 0, 1, 1, false); }},
        {"0:physics_joint_friction_create: An instance does not have an associated physics representation",
         [&] { CreateFrictionJoint(world.get(), a, nullptr, 0, 0, 1, 1, false); }},
    };
    for (const auto& [expected, call] : cases) EXPECT_EQ(ErrorOf(call), expected);
    // The refused calls must not leave a half-made joint in the world.
    EXPECT_EQ(world->world->GetJointCount(), 0);
}

}  // namespace
}  // namespace tw::physicstest

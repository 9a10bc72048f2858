// The phy_ instance variables: their order on the instance prototype, units on read and write, the
// velocity rule, the errors and silences of a missing room, world or body, and the contact points
// of a record being dispatched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

#include "BuiltinsGame.h"
#include "physics/PhysicsContacts.h"
#include "twvm/Atoms.h"

namespace tw::physics_test {
namespace {


// The prototype lists its own properties in the order they were defined, so keeping those that
// start with "phy_" gives the order of registration. A variable added, dropped or moved fails the
// comparison. The test starts no room.
TEST(PhysicsVariableRegistration, DefinesTheTwentyEightVariablesInOrder) {
    VXObjectBase* prototype = ValueToObjectOrNull(Global("[[TWObject]]"));
    ASSERT_NE(prototype, nullptr);
    std::vector<std::string> names;
    // An atom may have no name; the null test comes first because a string_view cannot be built
    // from a null pointer.
    for (uint32_t atom : prototype->OwnAtoms())
        if (const char* name = AtomName(atom); name && std::string_view(name).starts_with("phy_")) names.push_back(name);
    const std::vector<std::string> expected = {
        "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
        "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping",
        "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y",
        "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
        "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
        "phy_col_normal_y",
    };
    EXPECT_EQ(names, expected);
}

TEST_F(PhysicsBuiltinsTest, PositionRotationAndVelocityReadAndWriteInScriptUnits) {
    Start(kWorldRoom);
    const twval crate = Create("obj_crate", 0, 0);
    b2Body* body = BodyOf(crate);
    ASSERT_NE(body, nullptr);
    // The body is set directly in Box2D's metres and radians, so the reads below test the
    // conversion alone: 3.2 m at 0.1 metres a pixel is 32 pixels, and 0.5 radians is 28.64789
    // degrees.
    body->SetTransform(b2Vec2(3.2f, 1.5f), 0.5f);
    body->SetLinearVelocity(b2Vec2(6.0f, 0.0f));
    EXPECT_FLOAT_EQ(Real(Read(crate, "phy_position_x")), 32.0);
    EXPECT_FLOAT_EQ(Real(Read(crate, "phy_position_y")), 15.0);
    EXPECT_NEAR(Real(Read(crate, "phy_rotation")), 28.64789, 1e-4);
    // Linear velocity is in pixels a second: 6 / 0.1 = 60. The speed variables are in pixels a
    // frame, and at the 60 frames a second set in SetUp that is 60 / 60 = 1.
    EXPECT_FLOAT_EQ(Real(Read(crate, "phy_linear_velocity_x")), 60.0);
    EXPECT_FLOAT_EQ(Real(Read(crate, "phy_speed_x")), 1.0);
    EXPECT_FLOAT_EQ(Real(Read(crate, "phy_speed")), 1.0);
    EXPECT_TRUE(ArgToBool(Read(crate, "phy_dynamic")));
    EXPECT_FALSE(ArgToBool(Read(crate, "phy_kinematic")));

    // Put to sleep first, so that being awake afterwards can be credited to the position write.
    body->SetAwake(false);
    Write(crate, "phy_position_x", Num(64));
    EXPECT_FLOAT_EQ(body->GetPosition().x, 6.4f);
    // Writing one coordinate must carry the other over unchanged.
    EXPECT_FLOAT_EQ(body->GetPosition().y, 1.5f);
    EXPECT_TRUE(body->IsAwake());
    Write(crate, "phy_rotation", Num(90));
    EXPECT_FLOAT_EQ(body->GetAngle(), 1.5707963f);
    // Pixels a frame back to metres a second: 2 * 60 * 0.1 = 12.
    Write(crate, "phy_speed_x", Num(2));
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 12.0f);
    Write(crate, "phy_linear_velocity_y", Num(-30));
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().y, -3.0f);
    // Damping has no unit to convert, and 0.25 is exact as a float.
    Write(crate, "phy_linear_damping", Num(0.25));
    EXPECT_FLOAT_EQ(Real(Read(crate, "phy_linear_damping")), 0.25);
    Write(crate, "phy_bullet", BoxBool(true));
    EXPECT_TRUE(body->IsBullet());
    Write(crate, "phy_active", BoxBool(false));
    EXPECT_FALSE(ArgToBool(Read(crate, "phy_active")));
}

TEST_F(PhysicsBuiltinsTest, MassAndInertiaAboutTheOrigin) {
    Start(kWorldRoom);
    const twval crate = Create("obj_crate", 0, 0);
    ASSERT_NE(BodyOf(crate), nullptr);
    // A 3.2 m square of density 0.5 with its corner on the origin: m = 5.12, the centre at
    // (1.6, 1.6); about the centre I = m (w^2 + h^2) / 12, then m |c|^2 more about the origin.
    const double m = 5.12;
    EXPECT_NEAR(Real(Read(crate, "phy_mass")), m, 1e-4);
    // In numbers: 8.738 about the centre plus 26.214 for the offset, about 34.95. Box2D reports
    // inertia about the body's origin, and the variable passes that on.
    EXPECT_NEAR(Real(Read(crate, "phy_inertia")), m * 2 * 3.2 * 3.2 / 12 + m * 2 * 1.6 * 1.6, 1e-3);
    EXPECT_NEAR(Real(Read(crate, "phy_com_x")), 16.0, 1e-4);

    // physics_mass_properties: the centre in pixels, the inertia about that centre.
    test::CallGlobal("physics_mass_properties", {Num(2), Num(5), Num(10), Num(3)}, crate);
    EXPECT_FLOAT_EQ(Real(Read(crate, "phy_mass")), 2.0);
    // The centre was given as (5, 10) pixels and comes back in pixels, so it went through the
    // scale both ways. The mass is not scaled.
    EXPECT_FLOAT_EQ(Real(Read(crate, "phy_com_y")), 10.0);
}

TEST_F(PhysicsBuiltinsTest, VelocityOnAStaticBodyMakesItKinematicUnlessItIsZero) {
    Start(kWorldRoom);
    const twval ground = Create("obj_ground", 0, 0);
    b2Body* body = BodyOf(ground);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->GetType(), b2_staticBody);
    // A zero velocity must not change the body's type, or resetting an instance's speed would turn
    // static ground kinematic.
    Write(ground, "phy_linear_velocity_x", Num(0));
    EXPECT_EQ(body->GetType(), b2_staticBody);
    Write(ground, "phy_angular_velocity", Num(90));
    // An angular write does not convert the body, and Box2D ignores angular velocity on a static
    // one, so it stays 0.
    EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
    // The type has to change before the velocity is set, because Box2D drops a velocity given to a
    // static body. 10 pixels a second is then 1 m/s.
    Write(ground, "phy_linear_velocity_x", Num(10));
    EXPECT_TRUE(ArgToBool(Read(ground, "phy_kinematic")));
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 1.0f);
}

TEST_F(PhysicsBuiltinsTest, WithoutABodyReadsAreUndefinedAndWritesNameTheObject) {
    Start(kWorldRoom);
    const twval ball = Create("obj_ball", 0, 0);
    for (const char* name : {"phy_rotation", "phy_position_x", "phy_speed", "phy_mass", "phy_sleeping", "phy_bullet"})
        EXPECT_EQ(Read(ball, name), kUndefined) << name;
    // The point count is the exception among these reads: without a body it is 0, not undefined.
    EXPECT_EQ(Read(ball, "phy_collision_points"), BoxInt32(0));
    EXPECT_EQ(RaisedBy([&] { Write(ball, "phy_rotation", Num(1)); }),
              "Can not set the physics property for object \"obj_ball\", as physics have not been enabled for this "
              "object.");
    // A boolean variable is refused with the same text as a numeric one.
    EXPECT_EQ(RaisedBy([&] { Write(ball, "phy_bullet", BoxBool(true)); }),
              "Can not set the physics property for object \"obj_ball\", as physics have not been enabled for this "
              "object.");
    // Created after the message comparisons, since errors under it are reported as kind and text.
    // A plain object is not an instance, so reading and writing both raise a type error.
    test::RecordErrors kinds;
    EXPECT_EQ(RaisedBy([&] { Read(BoxObject(NewEmptyObject()), "phy_mass"); }), "5:type error");
    EXPECT_EQ(RaisedBy([&] { Write(BoxObject(NewEmptyObject()), "phy_rotation", Num(1)); }), "5:type error");
}

TEST_F(PhysicsBuiltinsTest, WithoutARoomOrWorldPositionWritesAreIgnoredOrRefused) {
    Start(kWorldRoom);
    const twval crate = Create("obj_crate", 0, 0);
    b2Body* body = BodyOf(crate);
    ASSERT_NE(body, nullptr);
    CRoomTW* room = GetCurrentRoom();
    // Position needs the scale of the current room's world, so without a room its read is
    // undefined and its write is dropped. Rotation converts between degrees and radians alone and
    // keeps working.
    SetCurrentRoom(nullptr);
    EXPECT_EQ(Read(crate, "phy_position_x"), kUndefined);
    EXPECT_NE(Read(crate, "phy_rotation"), kUndefined);
    Write(crate, "phy_position_x", Num(500));
    EXPECT_EQ(body->GetPosition().x, 0.0f);
    Write(crate, "phy_rotation", Num(90));
    EXPECT_FLOAT_EQ(body->GetAngle(), 1.5707963f);
    // TearDown cleans up the current room, so it has to be current again.
    SetCurrentRoom(room);

    // A world that is not there: the room's component without one.
    RoomPhysicsComponent* component = GetRoomPhysicsComponent(room);
    CPhysicsWorld* world = component->world;
    component->world = nullptr;
    EXPECT_EQ(RaisedBy([&] { Write(crate, "phy_speed_x", Num(1)); }),
              "Can not set any physics properties as physics has not been in this room.");
    // With a room but no world the count is undefined, not the 0 that an instance without a body
    // gets.
    EXPECT_EQ(Read(crate, "phy_collision_points"), kUndefined);
    component->world = world;
}

TEST_F(PhysicsBuiltinsTest, CollisionPointsCountThroughTheManifoldsOfTheCurrentContact) {
    Start(kWorldRoom);
    const twval a = Create("obj_crate", 0, 0);
    // One box width to the right, so the two crates share the edge at x = 32.
    const twval b = Create("obj_crate", 32, 0);
    const twval bystander = Create("obj_crate", 300, 0);
    ASSERT_NE(BodyOf(a), nullptr);
    ASSERT_NE(BodyOf(b), nullptr);

    EXPECT_EQ(ReadAt(a, "phy_collision_x", Int(0)), kUndefined);
    // A negative index raises even when no contact is current, and the message names the variable
    // and the index. Index 0 just reads as undefined.
    EXPECT_EQ(RaisedBy([&] { ReadAt(a, "phy_collision_x", Int(-1)); }), "Invalid index passed to phy_collision_x -1");
    EXPECT_EQ(RaisedBy([&] { ReadAt(a, "phy_col_normal_y", Int(-2)); }),
              "Invalid index passed to phy_col_normal_y -2");

    // The record is filled by hand instead of stepping the world. Its two manifolds hold 2 points
    // and 1, so script indices 0 and 1 fall in the first and index 2 is the first point of the
    // second.
    ContactRecord record;
    record.fixtureA = BodyOf(a)->GetFixtureList();
    record.fixtureB = BodyOf(b)->GetFixtureList();
    record.manifoldCount = 2;
    record.manifolds[0].pointCount = 2;
    record.worldManifolds[0].normal = b2Vec2(1, 0);
    record.worldManifolds[0].points[0] = b2Vec2(3.2f, 0.5f);
    record.worldManifolds[0].points[1] = b2Vec2(3.2f, 1.5f);
    record.manifolds[1].pointCount = 1;
    record.worldManifolds[1].normal = b2Vec2(0, -1);
    record.worldManifolds[1].points[0] = b2Vec2(1.0f, 2.0f);
    World()->currentContact = &record;

    EXPECT_EQ(Read(a, "phy_collision_points"), BoxInt32(3));
    // The bystander owns neither fixture of the record, so the contact is not visible to it.
    EXPECT_EQ(Read(bystander, "phy_collision_points"), BoxInt32(0));
    EXPECT_FLOAT_EQ(Real(ReadAt(b, "phy_collision_y", Int(1))), 15.0);
    EXPECT_FLOAT_EQ(Real(ReadAt(a, "phy_collision_x", Int(2))), 10.0);
    // Index 1 takes the normal of the first manifold, index 2 that of the second. Normals are unit
    // vectors and are not scaled.
    EXPECT_FLOAT_EQ(Real(ReadAt(a, "phy_col_normal_x", Int(1))), 1.0);
    EXPECT_FLOAT_EQ(Real(ReadAt(a, "phy_col_normal_y", Int(2))), -1.0);
    EXPECT_EQ(ReadAt(a, "phy_collision_x", Int(3)), kUndefined);
    EXPECT_EQ(ReadAt(bystander, "phy_collision_x", Int(0)), kUndefined);
    // The record is a local, so the world must let go of it before it goes out of scope.
    World()->currentContact = nullptr;
}

}  // namespace
}  // namespace tw::physics_test

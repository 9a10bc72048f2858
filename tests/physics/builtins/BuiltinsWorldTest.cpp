// The world, fixture-description, body and force built-ins, and the module's registration: names
// in order, argument counts, the enums, the errors in the order the built-ins check them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include "BuiltinsGame.h"
#include "physics/PhysicsFixture.h"
#include "twvm/Atoms.h"

namespace tw::physics_test {
namespace {

using test::CallGlobal;

// The two refusals most tests here compare in full; which of them is raised shows the order of the
// checks.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";

// Returns the wanted names in the order the global object holds them, not in the order asked for.
// The result equals the argument only if the names are all defined, and in that order.
std::vector<std::string> GlobalsAmong(const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) {
        const char* name = AtomName(atom);
        if (name && std::find(names.begin(), names.end(), name) != names.end()) found.push_back(name);
    }
    return found;
}

TEST(PhysicsRegistration, DefinesTheWorldAndJointBuiltinsInTheirGroupsOrder) {
    const std::vector<std::string> expected = {
        "physics_fixture_create", "physics_fixture_set_kinematic", "physics_fixture_set_awake",
        "physics_fixture_set_circle_shape", "physics_fixture_set_box_shape", "physics_fixture_set_edge_shape",
        "physics_fixture_set_polygon_shape", "physics_fixture_set_chain_shape", "physics_fixture_add_point",
        "physics_fixture_bind", "physics_fixture_bind_ext", "physics_fixture_set_density",
        "physics_fixture_set_restitution", "physics_fixture_set_friction", "physics_fixture_set_collision_group",
        "physics_fixture_set_sensor", "physics_fixture_set_linear_damping", "physics_fixture_set_angular_damping",
        "physics_world_create", "physics_world_gravity", "physics_world_update_speed",
        "physics_world_update_iterations", "physics_world_draw_debug", "physics_draw_debug", "physics_pause_enable",
        "physics_mass_properties", "physics_apply_torque", "physics_apply_angular_impulse", "physics_apply_force",
        "physics_apply_impulse", "physics_apply_local_force", "physics_apply_local_impulse", "physics_test_overlap",
        "physics_remove_fixture", "physics_get_friction", "physics_get_density", "physics_get_restitution",
        "physics_set_friction", "physics_set_density", "physics_set_restitution", "physics_fixture_delete",
        "physics_joint_distance_create", "physics_joint_rope_create", "physics_joint_revolute_create",
        "physics_joint_prismatic_create", "physics_joint_pulley_create", "physics_joint_wheel_create",
        "physics_joint_gear_create", "physics_joint_weld_create", "physics_joint_friction_create",
        "physics_joint_delete", "physics_joint_enable_motor", "physics_joint_get_value", "physics_joint_set_value",
    };
    // Globals outside the list are skipped, so others may be defined in between; the relative
    // order is what counts.
    EXPECT_EQ(GlobalsAmong(expected), expected);
}

TEST(PhysicsRegistration, PublishesEachFunctionsArgumentCount) {
    const struct {
        const char* name;
        int32_t length;
    } cases[] = {
        {"physics_fixture_create", 0},         {"physics_fixture_set_edge_shape", 5}, {"physics_fixture_bind", 2},
        {"physics_fixture_bind_ext", 4},       {"physics_draw_debug", 0},             {"physics_mass_properties", 4},
        {"physics_apply_local_impulse", 4},    {"physics_test_overlap", 4},           {"physics_remove_fixture", 2},
        {"physics_set_restitution", 2},        {"physics_joint_prismatic_create", 13}, {"physics_joint_gear_create", 5},
        {"physics_joint_set_value", 3},        {"physics_joint_wheel_create", 12},
    };
    for (const auto& c : cases) {
        VXObjectBase* function = ValueToObjectOrNull(Global(c.name));
        ASSERT_NE(function, nullptr) << c.name;
        // A script sees a function's argument count as its "length" property.
        EXPECT_EQ(ArgToInt32(function->GetPropertyByName("length")), c.length) << c.name;
    }
}

TEST(PhysicsRegistration, DefinesTheFiveEnumTypesAndTheirConstants) {
    for (const char* type : {"TWPhysicsJoint", "TWPhysicsDebug", "TWPhysicsParticleFLag", "TWPhysicsParticleGroup",
                             "TWPhysicsParticleDataFlag"})
        EXPECT_NE(ValueToObjectOrNull(Global(type)), nullptr) << type;
    const struct {
        const char* name;
        int64_t value;
    } cases[] = {
        {"phy_joint_anchor_1_x", 0},          {"phy_joint_max_force", 24},           {"phy_joint_angle_limits", 21},
        {"phy_debug_render_shapes", 1},       {"phy_debug_render_collision_pairs", 64},
        {"phy_particle_flag_water", 0},       {"phy_particle_flag_colormixing", 256},
        {"phy_particle_group_flag_rigid", 2}, {"phy_particle_data_flag_color", 8},
        {"phy_particle_data_flag_category", 16},
    };
    for (const auto& c : cases) {
        const twval v = Global(c.name);
        // The constants must be of the 64-bit integer kind, not doubles or 32-bit integers. This
        // is an ASSERT because the next line reads the value as that kind.
        ASSERT_EQ(ValueKind(v), kKindInt64) << c.name;
        EXPECT_EQ(Int64KindValue(v), c.value) << c.name;
    }
}

// ---- fixture descriptions ----

TEST_F(PhysicsBuiltinsTest, DescriptionSettersStoreTheirValuesAndRefuseUnknownIds) {
    // A room without a world is enough here: descriptions are found by id, and these setters store
    // values that need no scale.
    Start(kPlainRoom);
    const int32_t first = ArgToInt32(CallGlobal("physics_fixture_create", {}));
    const int32_t id = ArgToInt32(CallGlobal("physics_fixture_create", {}));
    // Two descriptions created back to back get consecutive ids.
    EXPECT_EQ(id, first + 1);
    CPhysicsFixture* fixture = FindPhysicsFixture(id);
    ASSERT_NE(fixture, nullptr);

    // 0.3 counts as true. Truncating it to an integer first would give 0 and put the body to
    // sleep.
    CallGlobal("physics_fixture_set_awake", {Int(id), Num(0.3)});
    EXPECT_TRUE(fixture->awake);
    CallGlobal("physics_fixture_set_awake", {Int(id), Num(0)});
    EXPECT_FALSE(fixture->awake);
    CallGlobal("physics_fixture_set_friction", {Int(id), Num(-1)});
    // A negative friction is stored as 0.
    EXPECT_EQ(fixture->Friction(), 0.0f);
    // The group is a signed 16-bit number, as in Box2D, so 65535 wraps to -1.
    CallGlobal("physics_fixture_set_collision_group", {Int(id), Int(65535)});
    EXPECT_EQ(fixture->CollisionGroup(), -1);
    CallGlobal("physics_fixture_set_density", {Int(id), Num(2.5)});
    EXPECT_EQ(fixture->Density(), 2.5f);
    CallGlobal("physics_fixture_set_kinematic", {Int(id)});
    EXPECT_TRUE(fixture->kinematic);
    CallGlobal("physics_fixture_set_linear_damping", {Int(id), Num(0.75)});
    EXPECT_EQ(fixture->linearDamping, 0.75f);

    // Without a world the shapes with lengths refuse, the point lists do not; an unknown id is
    // reported first.
    EXPECT_EQ(Raised("physics_fixture_set_polygon_shape", {Int(id)}), "<nothing raised>");
    EXPECT_EQ(Raised("physics_fixture_set_circle_shape", {Int(id), Num(32)}), kNoWorld);
    EXPECT_EQ(Raised("physics_fixture_add_point", {Int(id), Num(0), Num(0)}), kNoWorld);
    // There is no world here either, but the unknown id wins, so the id is looked up before the
    // world.
    EXPECT_EQ(Raised("physics_fixture_set_circle_shape", {Int(-7), Num(32)}), kNoFixture);
    EXPECT_EQ(Raised("physics_fixture_set_polygon_shape", {Int(-7)}), kNoFixture);
    EXPECT_EQ(Raised("physics_fixture_set_sensor", {Int(-7), BoxBool(true)}), kNoFixture);
    EXPECT_EQ(Raised("physics_fixture_bind", {Int(-7), Global("obj_ball")}), kNoFixture);

    CallGlobal("physics_fixture_delete", {Int(id)});
    EXPECT_EQ(FindPhysicsFixture(id), nullptr);
    // Deleting twice is silent.
    EXPECT_EQ(Raised("physics_fixture_delete", {Int(id)}), "<nothing raised>");
    // TearDown clears instances and the room, not descriptions, so a test deletes the ones it
    // made.
    CallGlobal("physics_fixture_delete", {Int(first)});
}

TEST_F(PhysicsBuiltinsTest, ShapeLengthsAreScaledIntoMetres) {
    Start(kWorldRoom);
    const int32_t id = ArgToInt32(CallGlobal("physics_fixture_create", {}));
    CallGlobal("physics_fixture_set_circle_shape", {Int(id), Num(32)});
    CPhysicsFixture* fixture = FindPhysicsFixture(id);
    ASSERT_NE(fixture, nullptr);
    ASSERT_EQ(fixture->ShapeKind(), kShapeCircle);
    // 32 pixels * 0.1 metres a pixel = 3.2.
    EXPECT_FLOAT_EQ(fixture->shape->m_radius, 3.2f);

    CallGlobal("physics_fixture_set_polygon_shape", {Int(id)});
    // Eight points on a circle of 100 pixels, 45 degrees apart: (100, 0), (70.7, 70.7), (0, 100)
    // and so on. With y pointing down, as on screen, this runs clockwise, the order the message
    // below asks for.
    for (int i = 0; i < 8; ++i) {
        const double a = i * 2 * M_PI / 8;
        CallGlobal("physics_fixture_add_point", {Int(id), Num(100 * std::cos(a)), Num(100 * std::sin(a))});
    }
    EXPECT_EQ(fixture->pointCount, 8);
    // The polygon is already full, so this ninth point is refused. The one message covers the
    // count, the order and the convexity alike.
    EXPECT_EQ(Raised("physics_fixture_add_point", {Int(id), Num(50), Num(50)}),
              "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    CallGlobal("physics_fixture_delete", {Int(id)});
}

// ---- the world ----

TEST_F(PhysicsBuiltinsTest, WorldBuiltinsNeedACurrentRoomThenItsWorld) {
    // No room has been started yet, so these calls fail on the room. The same table is run again
    // below in a room without a world, where they fail on the world instead.
    const struct {
        const char* name;
        std::vector<twval> args;
    } settings[] = {
        {"physics_world_gravity", {Num(0), Num(10)}},
        {"physics_world_update_speed", {Int(60)}},
        {"physics_world_update_iterations", {Int(8)}},
    };
    for (const auto& c : settings)
        EXPECT_EQ(Raised(c.name, c.args), "No room is available to create a physics world for") << c.name;
    EXPECT_EQ(Raised("physics_world_create", {Num(0.1)}), "No room is available to create a physics world for");
    // The debug drawing and pause calls have no text of their own for a missing room; they report
    // the missing world.
    EXPECT_EQ(Raised("physics_world_draw_debug", {Int(1)}), kNoWorld);
    EXPECT_EQ(Raised("physics_pause_enable", {BoxBool(true)}),
              "physics_pause_enable() The current room does not have a physics world representation");
    // Descriptions are shared by the whole process, so id 1 may be left from another test. The
    // expected text follows from whether it exists.
    EXPECT_EQ(Raised("physics_fixture_set_box_shape", {Int(1), Num(1), Num(1)}),
              FindPhysicsFixture(1) ? kNoWorld : kNoFixture);

    Start(kPlainRoom);
    for (const auto& c : settings) EXPECT_EQ(Raised(c.name, c.args), kNoWorld) << c.name;
}

TEST_F(PhysicsBuiltinsTest, WorldCreateMakesAWorldThenOnlyRescalesIt) {
    Start(kPlainRoom);
    // A fractional frame rate is cut, not rounded: 30.7 gives an update speed of 30.
    FrameTimer_SetSpeed(30.7);
    CallGlobal("physics_world_create", {Num(0.05)});
    CPhysicsWorld* world = World();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->scale, 0.05f);
    EXPECT_EQ(world->updateSpeed, 30);
    // The component's own flag stays false although a world now exists, so code must not take the
    // flag as proof that there is none.
    EXPECT_FALSE(GetRoomPhysicsComponent(GetCurrentRoom())->physicsWorld);

    // Iterations and speed are moved off their starting values, so that the second create shows
    // which of them it keeps.
    CallGlobal("physics_world_update_iterations", {Int(4)});
    CallGlobal("physics_world_update_speed", {Int(120)});
    CallGlobal("physics_pause_enable", {BoxBool(true)});
    EXPECT_TRUE(world->paused);
    FrameTimer_SetSpeed(60);
    CallGlobal("physics_world_create", {Num(0.1)});
    // The second create keeps the same world object and its 4 iterations, but sets the scale to
    // 0.1 and takes the speed from the frame timer again, replacing 120 with 60.
    EXPECT_EQ(World(), world);
    EXPECT_EQ(world->scale, 0.1f);
    EXPECT_EQ(world->updateSpeed, 60);
    EXPECT_EQ(world->iterations, 4);

    // A scale that is not a positive number would divide by zero in every write-back.
    for (double bad : {0.0, -0.1, double(NAN)}) EXPECT_NE(Raised("physics_world_create", {Num(bad)}), "<nothing raised>");
    // The refused calls must leave the old scale in place.
    EXPECT_EQ(world->scale, 0.1f);
}

TEST_F(PhysicsBuiltinsTest, AnUpdateSpeedOfABillionStillEndsTheUpdate) {
    Start(kWorldRoom);
    CallGlobal("physics_world_update_speed", {Int(1000000000)});
    // The huge speed is stored as given; the limit applies when the world is updated.
    EXPECT_EQ(World()->updateSpeed, 1000000000);
    // Static, so that the lambda can count without a capture, and set to 0 separately so that a
    // repeated run starts afresh.
    static int32_t steps;
    steps = 0;
    PhysicsStepObserver = [](CPhysicsWorld*, float) { ++steps; };
    testing::internal::CaptureStdout();
    // At 60 frames a second a billion updates a second would be about 16.7 million steps in one
    // frame. The update stops at kMaxSubsteps.
    World()->Update(60, false);
    testing::internal::GetCapturedStdout();
    // The observer is global and would go on counting the steps of later tests.
    PhysicsStepObserver = nullptr;
    EXPECT_EQ(steps, CPhysicsWorld::kMaxSubsteps);
}

// A room made at run time carries no physics component: the built-ins refuse rather than read it.
TEST_F(PhysicsBuiltinsTest, ARoomAddedAtRunTimeHasNoWorldToReach) {
    const int32_t added = ToAssetIndex<CRoomTW>(CallGlobal("room_add", {}));
    CRoomTW* room = GetRoom(added);
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(GetRoomPhysicsComponent(room), nullptr);
    SetCurrentRoom(room);
    // There is a current room, so the message is about the world and not about a missing room.
    // Creating a world cannot help here, because there is no component to hold it.
    EXPECT_EQ(Raised("physics_world_create", {Num(0.1)}), kNoWorld);
    EXPECT_EQ(Raised("physics_world_gravity", {Num(0), Num(1)}), kNoWorld);
    EXPECT_EQ(Raised("physics_joint_delete", {Int(1)}), kNoWorld);
    // A valid id, so that the refusals below come from the missing world and not from the lookup
    // of the fixture.
    const int32_t id = ArgToInt32(CallGlobal("physics_fixture_create", {}));
    EXPECT_EQ(Raised("physics_fixture_set_box_shape", {Int(id), Num(4), Num(4)}), kNoWorld);
    // Binding has its own text for a missing world.
    EXPECT_EQ(Raised("physics_fixture_bind", {Int(id), Global("obj_ball")}),
              "Cannot bind a fixture if no physics world exists for the current room");
    CallGlobal("physics_fixture_delete", {Int(id)});
    // Cleared by hand, so TearDown finds no current room and does not reset the added one.
    SetCurrentRoom(nullptr);
}

// ---- binding ----

TEST_F(PhysicsBuiltinsTest, BindGivesEachInstanceItsNextFixtureIndex) {
    Start(kWorldRoom);
    const int32_t id = ArgToInt32(CallGlobal("physics_fixture_create", {}));
    CallGlobal("physics_fixture_set_box_shape", {Int(id), Num(16), Num(16)});
    CallGlobal("physics_fixture_set_density", {Int(id), Num(1)});
    // No ball exists yet, so nothing is bound and the answer is -1.
    EXPECT_EQ(ArgToInt32(CallGlobal("physics_fixture_bind", {Int(id), Global("obj_ball")})), -1);

    const twval ball = Create("obj_ball", 100, 50);
    // The object has no physics settings; the first bind below is what gives the instance its
    // body.
    EXPECT_EQ(BodyOf(ball), nullptr);
    EXPECT_EQ(ArgToInt32(CallGlobal("physics_fixture_bind", {Int(id), Global("obj_ball")})), 0);
    // The index belongs to the instance: the same description bound a second time, 8 pixels to the
    // side, becomes fixture 1.
    EXPECT_EQ(ArgToInt32(CallGlobal("physics_fixture_bind_ext", {Int(id), ball, Num(8), Num(0)})), 1);
    ASSERT_NE(BodyOf(ball), nullptr);
    // An instance that is being destroyed is passed over.
    const twval gone = Create("obj_ball", 10, 10);
    InstanceOf(gone)->Destroy();
    EXPECT_EQ(ArgToInt32(CallGlobal("physics_fixture_bind", {Int(id), gone})), -1);
    EXPECT_EQ(BodyOf(gone), nullptr);

    // Bound fixtures by index, from the instance's own code.
    EXPECT_FLOAT_EQ(ArgToReal(CallGlobal("physics_get_density", {Int(1)}, ball)), 1.0);
    // An index that was not bound reads as 0 and raises nothing; the restitution write to index 9
    // below is ignored in the same way.
    EXPECT_EQ(ArgToReal(CallGlobal("physics_get_density", {Int(9)}, ball)), 0.0);
    // As in a description, a negative friction ends up as 0.
    CallGlobal("physics_set_friction", {Int(0), Num(-3)}, ball);
    EXPECT_EQ(ArgToReal(CallGlobal("physics_get_friction", {Int(0)}, ball)), 0.0);
    CallGlobal("physics_set_restitution", {Int(9), Num(1)}, ball);
    // The instance is named by its object (an instance argument is read as self, -1).
    EXPECT_TRUE(ArgToBool(CallGlobal("physics_remove_fixture", {Global("obj_ball"), Int(0)})));
    // Fixture 0 is gone, so removing it again answers false.
    EXPECT_FALSE(ArgToBool(CallGlobal("physics_remove_fixture", {Global("obj_ball"), Int(0)})));
    // Fixture 1 keeps its index after fixture 0 is removed; indices do not move down.
    EXPECT_TRUE(ArgToBool(CallGlobal("physics_remove_fixture", {ball, Int(1)}, ball)));
    CallGlobal("physics_fixture_delete", {Int(id)});
}

// ---- bodies and forces ----

TEST_F(PhysicsBuiltinsTest, BodyBuiltinsCheckSelfThenItsBodyThenTheWorld) {
    Start(kWorldRoom);
    const twval ball = Create("obj_ball", 0, 0);
    // The arguments are valid in number and the room has a world, so what is left to fail is the
    // calling instance or its body.
    const struct {
        const char* name;
        std::vector<twval> args;
    } cases[] = {
        {"physics_apply_force", {Num(0), Num(0), Num(1), Num(1)}},
        {"physics_apply_local_impulse", {Num(0), Num(0), Num(1), Num(1)}},
        {"physics_apply_torque", {Num(1)}},
        {"physics_mass_properties", {Num(1), Num(0), Num(0), Num(1)}},
        {"physics_get_friction", {Int(0)}},
        {"physics_test_overlap", {Num(0), Num(0), Num(0), Global("obj_ball")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Raised(c.name, c.args, ball), "The instance does not have an associated physics representation")
            << c.name;
        // Recorded inside the loop after the first comparison, which needs the plain message. A
        // plain object as self fails before a body is looked for.
        test::RecordErrors kinds;
        EXPECT_EQ(Raised(c.name, c.args, BoxObject(NewEmptyObject())), "5:type error") << c.name;
    }
}

TEST_F(PhysicsBuiltinsTest, ForcesAreAppliedAtScaledWorldPoints) {
    Start(kWorldRoom);
    // The box has its corner on the instance's position, so a crate at (84, 34) has its centre at
    // (100, 50) pixels, exactly where the force is applied.
    const twval crate = Create("obj_crate", 84, 34);
    b2Body* body = BodyOf(crate);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->GetType(), b2_dynamicBody);
    // (100, 50) px is (10, 5) m; with no gravity one step of dt changes the velocities by
    // F / m dt and (r x F) / I dt, r from the centre of mass.
    const b2Vec2 centre = body->GetWorldCenter();
    const float mass = body->GetMass();
    // Box2D gives inertia about the body's origin. Taking off mass times the squared distance to
    // the centre leaves the inertia about the centre, which governs the spin.
    const float inertia = body->GetInertia() - mass * body->GetLocalCenter().LengthSquared();
    CallGlobal("physics_apply_force", {Num(100), Num(50), Num(0), Num(-20)}, crate);
    const float dt = 1.0f / 60.0f;
    // The Box2D world is stepped directly, so exactly one step of dt is taken, whatever the update
    // speed.
    World()->world->Step(dt, 10, 10);
    EXPECT_NEAR(body->GetLinearVelocity().x, 0.0f, 1e-6);
    // The mass is 5.12, so the change is -20 / 5.12 / 60, about -0.065 m/s.
    EXPECT_NEAR(body->GetLinearVelocity().y, -20.0f / mass * dt, 1e-4);
    // The force has no x part, so only the horizontal arm counts. That arm is about 0 here, and so
    // is the expected spin; a point that was not scaled would show up as a large one.
    const float torque = (10.0f - centre.x) * -20.0f;
    EXPECT_NEAR(body->GetAngularVelocity(), torque / inertia * dt, 1e-4);

    // An impulse on a static body changes nothing.
    const twval ground = Create("obj_ground", 200, 200);
    // Box2D ignores impulses on bodies that are not dynamic, and the call must not turn the ground
    // kinematic as a velocity write would.
    CallGlobal("physics_apply_impulse", {Num(200), Num(200), Num(5), Num(5)}, ground);
    EXPECT_EQ(BodyOf(ground)->GetLinearVelocity().LengthSquared(), 0.0f);
}

TEST_F(PhysicsBuiltinsTest, OverlapAnswersOneOrMinusOne) {
    Start(kWorldRoom);
    const twval crate = Create("obj_crate", 0, 0);
    const twval ground = Create("obj_ground", 300, 300);
    EXPECT_FLOAT_EQ(BodyOf(ground)->GetPosition().x, 30.0f);
    // The pose to test comes from the arguments, not from where the crate is. At (0, 0) it is far
    // from the ground box, which spans 300 to 332 pixels.
    EXPECT_EQ(ArgToInt32(CallGlobal("physics_test_overlap", {Num(0), Num(0), Num(0), Global("obj_ground")}, crate)),
              -1);
    EXPECT_EQ(
        ArgToInt32(CallGlobal("physics_test_overlap", {Num(310), Num(310), Num(45), Global("obj_ground")}, crate)),
        1);
    // The same place, but no ball exists to be hit, so the answer is -1 and not an error.
    EXPECT_EQ(ArgToInt32(CallGlobal("physics_test_overlap", {Num(310), Num(310), Num(0), Global("obj_ball")}, crate)),
              -1);
}

}  // namespace
}  // namespace tw::physics_test

// Bodies: made from an object's settings, moved and pushed by the body operations, their bound
// fixtures by index, and the checks that keep bad numbers away from the library.
#include <box2d/b2_circle_shape.h>

#include <cmath>
#include <functional>

#include "LogCapture.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsJoint.h"

namespace tw::physicstest {
namespace {

class BodyTest : public PhysicsTest {
protected:
    // The scale is set after the instance is made but before a body exists. CreateBodyFromSettings
    // reads it from the instance, so a test has to call this first.
    CInstance* MakeScaled(int32_t object, float x, float y, float xscale, float yscale) {
        CInstance* instance = Make(object, x, y);
        instance->imageXScale = xscale;
        instance->imageYScale = yscale;
        return instance;
    }
};

// The two points are the circle's centre (16, 16) and, in the second point's x, its radius 16. The
// object is scaled by 2 and stands at 100, so the centre lies at 100 + 32 = 132 pixels, or 13.2 in
// the world's units at a tenth per pixel, and the radius is 3.2.
TEST_F(BodyTest, ACircleObjectPutsTheBodyOnTheCircleCentre) {
    const float points[] = {16, 16, 16, 0};
    ObjectBodySettings settings;
    settings.physicsObject = true;
    settings.shape = 0;
    // A density of 0 is what makes the body static, as the type check below expects.
    settings.density = 0.0f;
    settings.points = points;
    settings.pointCount = 2;
    CInstance* instance = MakeScaled(kCrate, 100.0f, 100.0f, 2.0f, 2.0f);
    CreateBodyFromSettings(instance, world.get(), settings);
    b2Body* body = BodyOf(instance);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetType(), b2_staticBody);
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetShape()->m_radius, 3.2f);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 13.2f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 13.2f);
    // The body sits on the circle's centre, not on the instance's origin, so writing the position
    // back has to take the offset of 32 off again. Without that the instance would jump to 132
    // after its first update.
    world->Update(60, false);
    EXPECT_NEAR(instance->x, 100.0f, 1e-4f);
    EXPECT_NEAR(instance->y, 100.0f, 1e-4f);
    // Turned a quarter, the instance's origin swings round the centre with it.
    body->SetTransform(body->GetPosition(), 1.5707963f);
    world->Update(60, false);
    EXPECT_NEAR(instance->x, 132.0f + 32.0f, 1e-3f);
    EXPECT_NEAR(instance->y, 132.0f - 32.0f, 1e-3f);
}

// Goes through the ways in which settings fail to give a body: two raise an error, and an empty
// point list only logs a line. The settings object is shared by the steps, and each step changes
// just the point count or the instance.
TEST_F(BodyTest, ObjectSettingsErrorsAndTheEmptyShape) {
    const float circle[] = {0, 0, 8, 0};
    ObjectBodySettings settings;
    settings.physicsObject = true;
    settings.points = circle;
    settings.pointCount = 2;
    // A circle can't be stretched into an ellipse, so the two scales have to agree within a small
    // tolerance: a difference of 0.0002 is refused here, and 0.00005 further down is accepted.
    CInstance* uneven = MakeScaled(kCrate, 0, 0, 1.0f, 1.0002f);
    EXPECT_EQ(ErrorOf([&] { CreateBodyFromSettings(uneven, world.get(), settings); }),
              "0:Image scale for physics object using circle collision should not vary across axes: obj_crate\n");
    EXPECT_EQ(GetPhysicsBody(uneven), nullptr);
    CInstance* nearly = MakeScaled(kCrate, 0, 0, 1.0f, 1.00005f);
    CreateBodyFromSettings(nearly, world.get(), settings);
    EXPECT_NE(GetPhysicsBody(nearly), nullptr);

    // One point gives a centre without a radius, which counts as corrupt data.
    settings.pointCount = 1;
    EXPECT_EQ(ErrorOf([&] { CreateBodyFromSettings(Make(kCrate, 0, 0), world.get(), settings); }),
              "0:Corrupt shape data for obj_crate\n");

    // The capture starts only now, so its text holds the message of the empty case and nothing
    // from the steps above.
    test::LogCapture log(5);
    settings.pointCount = 0;
    CInstance* none = Make(kCrate, 0, 0);
    CreateBodyFromSettings(none, world.get(), settings);
    EXPECT_EQ(GetPhysicsBody(none), nullptr);
    EXPECT_EQ(log.Text(), "Physics data with no vertices found, ignoring\n");
}

// A negative x scale turns the corners into (0, 0), (-16, 0), (-16, 16), (0, 16), which run round
// the shape the other way. Adding them in reverse restores the order that the unmirrored square
// has.
TEST_F(BodyTest, AMirroredPolygonIsAddedInReverseAndAccepted) {
    const float square[] = {0, 0, 16, 0, 16, 16, 0, 16};
    ObjectBodySettings settings;
    settings.physicsObject = true;
    settings.shape = 2;
    settings.points = square;
    settings.pointCount = 4;
    CInstance* mirrored = MakeScaled(kCrate, 50, 50, -1.0f, 1.0f);
    CreateBodyFromSettings(mirrored, world.get(), settings);
    ASSERT_NE(BodyOf(mirrored), nullptr);
    EXPECT_EQ(BodyOf(mirrored)->GetType(), b2_dynamicBody) << "the settings' density 0.5";
}

// The library ignores velocities on static bodies, so setting a linear velocity has to change the
// body's type first. A velocity of zero is no reason for that and leaves the body static.
TEST_F(BodyTest, VelocityOnAStaticBodyMakesItKinematic) {
    CInstance* instance = MakeBox(kCrate, 100, 100, 8, 0.0f);
    PhysicsBody* body = GetPhysicsBody(instance);
    body->SetLinearVelocity(0.0f, 0.0f);
    EXPECT_EQ(body->body->GetType(), b2_staticBody);
    body->SetAngularVelocity(90.0f);
    // An angular velocity alone doesn't get that treatment: the body is still static at this
    // point, and the value is dropped.
    EXPECT_EQ(body->body->GetAngularVelocity(), 0.0f);
    body->SetLinearVelocity(1.0f, 0.0f);
    EXPECT_EQ(body->body->GetType(), b2_kinematicBody);
    EXPECT_EQ(body->body->GetLinearVelocity().x, 1.0f);
    // The type change matters only if the body then moves, so one update checks that the instance
    // was carried along.
    world->Update(60, false);
    EXPECT_GT(instance->x, 100.0f);
}

// A force or impulse on a kinematic body must have no effect at all, and that includes waking it.
// The fixture is therefore bound asleep, and the sleeping state is checked as well as the speed.
TEST_F(BodyTest, ForcesMoveOnlyDynamicBodies) {
    CInstance* kinematic = Make(kCrate, 100, 100);
    CPhysicsFixture* f = Box(8, 8, 0.0f);
    f->kinematic = true;
    f->awake = false;
    world->BindFixture(f, kinematic, 0, 0, false);
    PhysicsBody* k = GetPhysicsBody(kinematic);
    k->ApplyForce(10, 10, 100, 0);
    k->ApplyImpulse(10, 10, 100, 0);
    EXPECT_FALSE(k->body->IsAwake());
    EXPECT_EQ(k->body->GetLinearVelocity().x, 0.0f);

    CInstance* dynamic = MakeBox(kCrate, 100, 100, 8, 1.0f);
    PhysicsBody* d = GetPhysicsBody(dynamic);
    world->SetGravity(0, 0);
    // An impulse of mass times 2 gives a velocity change of exactly 2. It acts at (10, 10), the
    // body's centre for an instance at 100 pixels, so it causes no spin.
    d->ApplyImpulse(10.0f, 10.0f, d->body->GetMass() * 2.0f, 0.0f);
    EXPECT_NEAR(d->body->GetLinearVelocity().x, 2.0f, 1e-5f);
    EXPECT_NEAR(d->body->GetAngularVelocity(), 0.0f, 1e-5f) << "pushed through the centre";
    // A force, unlike an impulse, changes the velocity only when the world steps, hence the update
    // before the check. Gravity is off, so the upward speed can come from nothing else.
    d->ApplyForce(10.0f, 11.0f, 0.0f, -20.0f);
    world->Update(60, false);
    EXPECT_LT(d->body->GetLinearVelocity().y, 0.0f);
}

TEST_F(BodyTest, PositionAndAngleOperationsWakeTheBody) {
    CInstance* instance = Make(kCrate, 100, 100);
    CPhysicsFixture* f = Box(8, 8, 1.0f);
    f->awake = false;
    world->BindFixture(f, instance, 0, 0, false);
    PhysicsBody* body = GetPhysicsBody(instance);
    // Body operations work in the world's units and not in pixels, so the value arrives in the
    // library unchanged.
    body->SetPosition(6.4f, 1.5f);
    EXPECT_TRUE(body->body->IsAwake());
    EXPECT_EQ(body->body->GetPosition().x, 6.4f);
    // Angles are given in degrees and stored in radians, so 90 becomes half of pi.
    body->SetAngle(90.0f);
    EXPECT_FLOAT_EQ(body->body->GetAngle(), 1.5707963f);
}

// Fixture indices are handed out in rising order: MakeBox's own fixture is 0, and the next ones
// are 1 and 2 even though 0 has been removed in between. Game code can so keep an index without it
// coming to mean another fixture.
TEST_F(BodyTest, BoundFixturesHaveIndicesThatAreNeverReused) {
    CInstance* instance = MakeBox(kCrate, 100, 100, 8, 1.0f);
    PhysicsBody* body = GetPhysicsBody(instance);
    EXPECT_EQ(world->BindFixture(Box(4, 4, 1.0f), instance, 0, 0, false), 1);
    EXPECT_TRUE(body->RemoveFixture(0));
    // The second removal finds nothing and reports false instead of failing.
    EXPECT_FALSE(body->RemoveFixture(0));
    EXPECT_EQ(world->BindFixture(Box(4, 4, 1.0f), instance, 0, 0, false), 2);
    // A negative friction is stored as 0.
    body->SetFriction(1, -3.0f);
    EXPECT_EQ(body->GetFriction(1), 0.0f);
    EXPECT_EQ(body->GetFriction(0), 0.0f) << "removed";
    // The library doesn't update a body's mass when a fixture's density changes, so SetDensity has
    // to ask for that itself. Comparing the mass before and after shows that it did.
    const float mass = body->body->GetMass();
    body->SetDensity(1, 4.0f);
    EXPECT_EQ(body->GetDensity(1), 4.0f);
    EXPECT_GT(body->body->GetMass(), mass);
    body->SetRestitution(2, 0.5f);
    EXPECT_EQ(body->GetRestitution(2), 0.5f);
    // Index 7 was never bound: the setter does nothing, and the getter answers 0.
    body->SetRestitution(7, 0.5f);
    EXPECT_EQ(body->GetRestitution(7), 0.0f);
}

// The position and angle given apply to the body the call is made on, while the other is tested at
// its own place. The second box stands at (20, 20) in world units and reaches 0.8 to each side, so
// the first overlaps it from (19.5, 20) but not from the origin.
TEST_F(BodyTest, OverlapTestsPlaceThisBodyAndLeaveTheOtherWhereItIs) {
    CInstance* a = MakeBox(kCrate, 0, 0, 8, 1.0f);
    CInstance* b = MakeBox(kCrate, 200, 200, 8, 1.0f);
    PhysicsBody* body = GetPhysicsBody(a);
    EXPECT_FALSE(body->TestOverlap(b, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(body->TestOverlap(b, 19.5f, 20.0f, 0.3f));
    EXPECT_FALSE(body->TestOverlap(Make(kCrate, 0, 0), 0.0f, 0.0f, 0.0f)) << "no body, no overlap";
}

// Each call passes a value that would trip an assertion in the library or spread through the
// simulation. The check has to come first and raise an error that starts with the name listed
// here.
TEST_F(BodyTest, BadNumbersRaiseErrorsBeforeTheLibrary) {
    CInstance* instance = MakeBox(kCrate, 100, 100, 8, 1.0f);
    PhysicsBody* body = GetPhysicsBody(instance);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"physics_apply_force", [&] { body->ApplyForce(0, 0, NAN, 0); }},
        {"physics_apply_impulse", [&] { body->ApplyImpulse(INFINITY, 0, 1, 0); }},
        {"physics_apply_local_force", [&] { body->ApplyLocalForce(0, NAN, 1, 0); }},
        {"physics_apply_torque", [&] { body->ApplyTorque(NAN); }},
        {"phy_position", [&] { body->SetPosition(NAN, 0); }},
        {"phy_rotation", [&] { body->SetAngle(INFINITY); }},
        {"phy_linear_velocity", [&] { body->SetLinearVelocity(0, NAN); }},
        {"physics_mass_properties", [&] { body->SetMassData(1, 0, 0, NAN); }},
        {"physics_mass_properties", [&] { body->SetMassData(10, 1, 1, 1); }},
        {"physics_set_density", [&] { body->SetDensity(0, -1.0f); }},
    };
    for (const auto& [name, call] : cases) {
        const std::string raised = ErrorOf(call);
        // rfind with position 0 can only match at the very start, so this is a prefix test; the
        // rest of the message is left open.
        EXPECT_EQ(raised.rfind(std::string("0:") + name, 0), 0u) << raised;
    }
    // One step after the refused calls shows that none of the bad values got into the body, since
    // a stored NaN would turn up in its position.
    world->Update(60, false);
    EXPECT_TRUE(std::isfinite(BodyOf(instance)->GetPosition().y));
}

// A joint can't exist without both of its bodies, so destroying one body has to take the joint
// along and drop its id from the lookup. The other body stays, which leaves a count of 1.
TEST_F(BodyTest, ChangingObjectDestroysTheBodyAndItsJoints) {
    CInstance* instance = MakeBox(kCrate, 100, 100, 8, 1.0f);
    CInstance* other = MakeBox(kCrate, 200, 100, 8, 1.0f);
    const int32_t joint = CreateDistanceJoint(world.get(), GetPhysicsBody(instance), GetPhysicsBody(other), 100, 100,
                                              200, 100, false);
    instance->SetObject(FindObjectByIndex(kPlain));
    PhysicsObjectChanged(instance, instance->object);
    EXPECT_EQ(GetPhysicsBody(instance), nullptr) << "obj_plain asks for no physics";
    EXPECT_EQ(world->world->GetBodyCount(), 1);
    EXPECT_EQ(FindJoint(joint), nullptr);
    // A step after the change would touch the old body if the world or the instance still referred
    // to it.
    world->Update(60, false);
}

// The body's lifetime hangs on the physics component: removing it from the entity destroys the
// body in the world, without a separate call. The update afterwards checks that the world no
// longer tries to move that instance.
TEST_F(BodyTest, DestroyingTheInstanceEntityTakesTheBodyWithIt) {
    CInstance* instance = MakeBox(kCrate, 100, 100, 8, 1.0f);
    ASSERT_EQ(world->world->GetBodyCount(), 1);
    GetEntityStore().RemoveComponent(&InstancePhysicsComponentType, instance->entity);
    EXPECT_EQ(world->world->GetBodyCount(), 0);
    world->Update(60, false);
}

}  // namespace
}  // namespace tw::physicstest

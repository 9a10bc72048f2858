// The world's update: substeps, the step cap, write-back, pausing, gravity and the collision
// categories that decide which objects collide.
#include <cmath>

#include "LogCapture.h"
#include "PhysicsTestSupport.h"
#include "collision/CollisionComponents.h"
#include "movement/Movement.h"

namespace tw::physicstest {
namespace {

// The tests drive the world's Update with chosen speeds, flags and bodies, and check the steps
// taken, the positions written back to instances and the collision filters. An observer installed
// by SetUp appends the length of each step to this list, which is global and so has to be cleared
// between tests and between cases. Update takes the room speed and a flag that lets instances
// follow their paths. Bodies are in metres and instances in pixels, with a scale of 0.1 between
// them.
std::vector<float> gSteps;
void RecordStep(CPhysicsWorld*, float dt) { gSteps.push_back(dt); }

class WorldTest : public PhysicsTest {
protected:
    // The base TearDown removes the observer again, so it has to be installed anew for each test,
    // and the list still holds the steps of the test before.
    void SetUp() override {
        PhysicsTest::SetUp();
        gSteps.clear();
        PhysicsStepObserver = RecordStep;
    }
};

TEST_F(WorldTest, SubstepsFollowTheUpdateSpeedAndTheRoomSpeed) {
    struct Case {
        int32_t updateSpeed, roomSpeed;
        std::vector<float> steps;
    };
    // The steps of one update add up to one room frame. 150 at 60 asks for 150 / 60 = 2.5 steps:
    // two of 1/150 and a half one, together 1/60. An update speed of 1 at 30 still gives one step
    // of a whole frame. A zero update speed, or a room speed of zero or less, gives no step.
    const Case cases[] = {
        {60, 60, {1.0f / 60.0f}},
        {1, 30, {1.0f / 30.0f * (30.0f / 30.0f)}},
        {150, 60, {1.0f / 150.0f, 1.0f / 150.0f, 0.5f / 150.0f}},
        {120, 60, {1.0f / 120.0f, 1.0f / 120.0f}},
        {0, 60, {}},
        {60, 0, {}},
        {60, -5, {}},
    };
    for (const Case& c : cases) {
        gSteps.clear();
        world->updateSpeed = c.updateSpeed;
        world->Update(c.roomSpeed, false);
        // Stops the test on a mismatch, because the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(gSteps.size(), c.steps.size()) << c.updateSpeed << " at " << c.roomSpeed;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_FLOAT_EQ(gSteps[i], c.steps[i]) << c.updateSpeed << " at " << c.roomSpeed << ", step " << i;
    }
}

TEST_F(WorldTest, UpdateSpeedOneAtThirtyStepsOneThirtieth) {
    world->updateSpeed = 1;
    world->Update(30, false);
    ASSERT_EQ(gSteps.size(), 1u);
    // Exact equality, where the table above allows for float rounding.
    EXPECT_EQ(gSteps[0], 1.0f / 30.0f);
}

TEST_F(WorldTest, AHugeUpdateSpeedIsCappedAndLogged) {
    test::LogCapture log(3);
    // At room speed 60 this asks for more than 16 million steps in one update.
    world->updateSpeed = 1000000000;
    world->Update(60, false);
    EXPECT_EQ(gSteps.size(), static_cast<size_t>(CPhysicsWorld::kMaxSubsteps));
    EXPECT_NE(log.Text().find("more than 1000 steps"), std::string::npos) << log.Text();
}

TEST_F(WorldTest, FreeFallFollowsTheSemiImplicitSum) {
    CInstance* box = MakeBox(kCrate, 100.0f, 50.0f, 8.0f, 1.0f);
    const float y0 = BodyOf(box)->GetPosition().y;
    const float g = 10.0f, h = 1.0f / 60.0f;
    for (int32_t n = 1; n <= 40; ++n) {
        world->Update(60, false);
        // The solver changes the velocity first and then moves by the new velocity, so n steps
        // cover g * h * h * (1 + 2 + ... + n). After 40 updates that is 10 / 3600 * 820, about
        // 2.28 metres.
        const float expected = y0 + g * h * h * static_cast<float>(n * (n + 1)) / 2.0f;
        // The tolerance grows with n because each step adds its own float rounding.
        EXPECT_NEAR(BodyOf(box)->GetPosition().y, expected, 2e-5f * static_cast<float>(n)) << "update " << n;
        EXPECT_NEAR(box->y, BodyOf(box)->GetPosition().y / world->scale, 1e-3f) << "written back, update " << n;
        EXPECT_FLOAT_EQ(box->x, 100.0f);
    }
}

TEST_F(WorldTest, WriteBackTurnsTheOffsetWithTheBodyAndSetsTheAngle) {
    // Density 0 makes the body static, so the step itself does not move it from the transform set
    // below.
    CInstance* box = MakeBox(kCrate, 100.0f, 100.0f, 8.0f, 0.0f);
    PhysicsBody* body = GetPhysicsBody(box);
    body->offsetX = 10.0f;
    body->offsetY = 0.0f;
    // A quarter turn carries the offset of (10, 0) pixels to (0, 10). The body is at 10 metres, or
    // 100 pixels, on both axes, so the instance lands at (100, 110). The body's angle grows
    // clockwise on screen and the image angle the other way, hence -90.
    body->body->SetTransform(b2Vec2(10.0f, 10.0f), 1.5707963f);
    world->Update(60, false);
    EXPECT_NEAR(box->x, 100.0f, 1e-3f);
    EXPECT_NEAR(box->y, 110.0f, 1e-3f);
    EXPECT_NEAR(box->imageAngle, -90.0f, 1e-3f);
}

// Path-following instances lead static and kinematic bodies; a dynamic body is not moved by the
// path (the write-back puts its instance back where the body is). The path advances while paused.
TEST_F(WorldTest, PathsMoveStaticBodiesAndNotDynamicOnes) {
    CInstance* post = MakeBox(kCrate, 0.0f, 100.0f, 8.0f, 0.0f);
    CInstance* ball = MakeBox(kCrate, 0.0f, 200.0f, 8.0f, 1.0f);
    world->SetGravity(0, 0);
    for (CInstance* instance : {post, ball}) {
        // The path moves an instance 10 pixels per update, which is 1 metre for its body.
        GetMovement(instance)->StartPath(0, 10.0f, 1.0f, 0.0f, true, 0);
        ASSERT_EQ(GetMovement(instance)->path->pathIndex, 0);
    }
    world->paused = true;
    world->Update(60, true);
    EXPECT_NEAR(post->x, 10.0f, 1e-3f);
    EXPECT_NEAR(BodyOf(post)->GetPosition().x, 1.0f, 1e-4f) << "moved while paused";
    world->paused = false;
    world->Update(60, true);
    EXPECT_NEAR(BodyOf(post)->GetPosition().x, 2.0f, 1e-4f);
    EXPECT_NEAR(post->x, 20.0f, 1e-3f);
    // The path took the ball's instance along, but its body stayed at 0, and the write-back after
    // the step returns the instance there.
    EXPECT_NEAR(BodyOf(ball)->GetPosition().x, 0.0f, 1e-4f);
    EXPECT_NEAR(ball->x, 0.0f, 1e-3f) << "written back from the body";
}

TEST_F(WorldTest, APausedWorldNeitherStepsNorWritesBack) {
    CInstance* box = MakeBox(kCrate, 100.0f, 50.0f, 8.0f, 1.0f);
    world->paused = true;
    for (int32_t i = 0; i < 5; ++i) world->Update(60, false);
    EXPECT_TRUE(gSteps.empty());
    EXPECT_FLOAT_EQ(BodyOf(box)->GetPosition().y, 5.0f);
    world->paused = false;
    world->Update(60, false);
    // The five paused updates are not made up for: a single step follows.
    EXPECT_EQ(gSteps.size(), 1u);
    EXPECT_GT(box->y, 50.0f);
}

TEST_F(WorldTest, GravityOtherThanZeroWakesSleepingBodies) {
    CPhysicsFixture* f = Box(8.0f, 8.0f, 1.0f);
    // Read when the fixture is bound, so the box is bound by hand here; MakeBox would bind it
    // before the flag could be cleared.
    f->awake = false;
    CInstance* box = Make(kCrate, 100.0f, 100.0f);
    world->BindFixture(f, box, 0.0f, 0.0f, false);
    ASSERT_FALSE(BodyOf(box)->IsAwake());
    world->SetGravity(0.0f, 0.0f);
    EXPECT_FALSE(BodyOf(box)->IsAwake());
    world->SetGravity(0.0f, 5.0f);
    EXPECT_TRUE(BodyOf(box)->IsAwake());
    EXPECT_EQ(world->world->GetGravity().y, 5.0f);
    // NaN is refused with an error before it can become the world's gravity.
    EXPECT_EQ(ErrorOf([&] { world->SetGravity(NAN, 1.0f); }).rfind("0:physics_world_gravity", 0), 0u);
}

TEST_F(WorldTest, ADeletedInstanceLosesItsBodyBeforeTheStep) {
    CInstance* box = MakeBox(kCrate, 100.0f, 50.0f, 8.0f, 1.0f);
    ASSERT_EQ(world->world->GetBodyCount(), 1);
    // Marks the instance as deleted without destroying it, so the test can still look at it after
    // the update has taken its body.
    box->flags |= kInstanceDeleted;
    world->Update(60, false);
    EXPECT_EQ(world->world->GetBodyCount(), 0);
    EXPECT_EQ(GetPhysicsBody(box), nullptr);
    // Cleared again before teardown destroys the instance.
    box->flags &= ~uint32_t{kInstanceDeleted};
}

TEST_F(WorldTest, RemoveDeletedBodiesRecordsThePreviousPosition) {
    CInstance* box = MakeBox(kCrate, 100.0f, 50.0f, 8.0f, 1.0f);
    world->Update(60, false);
    const float before = BodyOf(box)->GetPosition().y;
    world->Update(60, false);
    // The second update stores the position before it steps, so this is where the first one ended.
    // The value is a plain copy in metres and can be compared exactly.
    EXPECT_EQ(GetPhysicsBody(box)->previousY, before);
}

TEST_F(WorldTest, ACopyKeepsSpeedIterationsScaleAndGravityButNoBodies) {
    MakeBox(kCrate, 100.0f, 50.0f, 8.0f, 1.0f);
    world->iterations = 4;
    // Differs from the 60 the world was built with, so a copy that kept the constructor's value
    // would show.
    world->updateSpeed = 30;
    world->world->SetGravity(b2Vec2(1.0f, 2.0f));
    world->paused = true;
    std::unique_ptr<CPhysicsWorld> copy = CPhysicsWorld::CopyFrom(*world);
    EXPECT_EQ(copy->iterations, 4);
    EXPECT_EQ(copy->updateSpeed, 30);
    EXPECT_EQ(copy->scale, 0.1f);
    // The pause is not carried over, although the source world is paused.
    EXPECT_FALSE(copy->paused);
    EXPECT_EQ(copy->world->GetGravity().x, 1.0f);
    EXPECT_EQ(copy->world->GetBodyCount(), 0);
    // The contact list and the particle system are set up for the copy itself.
    EXPECT_EQ(copy->contacts.capacity, 10);
    EXPECT_NE(copy->particleSystem, nullptr);
}

TEST_F(WorldTest, DestroyingTheWorldClearsTheInstancesBodies) {
    CInstance* box = MakeBox(kCrate, 100.0f, 50.0f, 8.0f, 1.0f);
    ASSERT_NE(GetPhysicsBody(box), nullptr);
    // The instance outlives its world here, so its pointer must be cleared. TearDown's own reset
    // then finds nothing to do.
    world.reset();
    EXPECT_EQ(GetPhysicsBody(box), nullptr);
}

// Objects collide only through collision-event pairs: obj_box with obj_ground, not obj_crate.
TEST_F(WorldTest, OnlyObjectsPairedByCollisionEventsCollide) {
    MakeBox(kGround, 100.0f, 200.0f, 50.0f, 0.0f);
    CInstance* box = MakeBox(kBox, 100.0f, 100.0f, 8.0f, 1.0f);
    CInstance* crate = MakeBox(kCrate, 110.0f, 100.0f, 8.0f, 1.0f);
    // Two seconds. The ground's top is at 200 - 50 = 150, so the box, 8 pixels in half height,
    // stops at 142. The crate falls about 20 metres, or 200 pixels, to around 300. It starts
    // overlapping the box, and the two do not push each other apart.
    for (int32_t i = 0; i < 120; ++i) world->Update(60, false);
    EXPECT_NEAR(box->y, 200.0f - 50.0f - 8.0f, 1.0f) << "the box rests on the ground";
    EXPECT_GT(crate->y, 250.0f) << "the crate fell through";
}

TEST_F(WorldTest, CategorySlotsPastSixteenReachNoFilterAndTheThirtyThirdKeyIsRefused) {
    std::vector<CInstance*> bound;
    // These objects each have a collision event, so each takes a slot, in the order they are
    // bound.
    for (int32_t i = 0; i < 32; ++i) bound.push_back(MakeBox(kFirstNumbered + i, 20.0f * i, 0.0f, 4.0f, 0.0f));
    for (int32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(world->categories[i].key, kFirstNumbered + i);
        EXPECT_EQ(world->categories[i].categoryBits, 1u << i);
        const b2Filter& filter = BodyOf(bound[i])->GetFixtureList()->GetFilterData();
        // The table's category bits are 32 wide but a Box2D filter holds 16. Slot 15 gives 0x8000,
        // and the bit of slot 16 is cut off, leaving 0.
        EXPECT_EQ(filter.categoryBits, i < 16 ? (1u << i) : 0u) << "slot " << i;
    }
    // All 32 bits are taken by now, so this object cannot get a category and its bind fails.
    CInstance* last = Make(kFirstNumbered + 32, 700.0f, 0.0f);
    CPhysicsFixture* f = Box(4.0f, 4.0f, 0.0f);
    EXPECT_EQ(ErrorOf([&] { world->BindFixture(f, last, 0.0f, 0.0f, false); }),
              "0:Unable to assign a collision category for object obj_c32.\nConsider using parenting to reduce "
              "collision overheads where possible.");
    EXPECT_EQ(GetPhysicsBody(last), nullptr);
}

TEST_F(WorldTest, PartnersBoundLaterMergeTheirMasksBothWays) {
    CInstance* box = MakeBox(kBox, 0.0f, 0.0f, 4.0f, 0.0f);
    const int32_t boxSlot = GetPhysicsBody(box)->categorySlot;
    // obj_ground is also a partner of obj_box but has no slot yet, so its bit is missing from the
    // mask.
    EXPECT_EQ(world->categories[boxSlot].maskBits, 1u << boxSlot) << "obj_box collides with itself";
    CInstance* ground = MakeBox(kGround, 0.0f, 100.0f, 4.0f, 0.0f);
    const int32_t groundSlot = GetPhysicsBody(ground)->categorySlot;
    EXPECT_EQ(world->categories[groundSlot].maskBits, 1u << boxSlot);
    // Binding the ground also updates its partner. With the box in slot 0 and the ground in slot
    // 1, the box's mask goes from 1 to 3 while the ground's is 1.
    EXPECT_EQ(world->categories[boxSlot].maskBits, (1u << boxSlot) | (1u << groundSlot));
    // The box's fixture picked up the new mask.
    EXPECT_EQ(BodyOf(box)->GetFixtureList()->GetFilterData().maskBits, (1u << boxSlot) | (1u << groundSlot));
    // An object in no pair gets no slot and collides with nothing.
    CInstance* crate = MakeBox(kCrate, 50.0f, 0.0f, 4.0f, 0.0f);
    EXPECT_EQ(GetPhysicsBody(crate)->categorySlot, -1);
    EXPECT_EQ(BodyOf(crate)->GetFixtureList()->GetFilterData().maskBits, 0u);
}

}  // namespace
}  // namespace tw::physicstest

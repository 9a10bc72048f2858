// Contacts: records gathered over the substeps of an update, the Collision events they run, the
// queries made during those events, a fixture removed during one, and the debug drawing.
#include <box2d/b2_contact.h>

#include "LogCapture.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsJoint.h"
#include "twvm/Function.h"
#include "twvm/Registration.h"

namespace tw::physicstest {
namespace {

// What the probe saw in each Collision event, and what it does there.
struct ProbeSeen {
    // The instance whose event ran, as passed to probe. The fields below keep their starting zeros
    // when no contact is current or a query finds nothing.
    CInstance* instance;
    int32_t manifolds;
    int32_t points;
    bool pointFound;
    float normalY;
};
// Probe is a native function with a fixed signature and can't capture anything, so the tests share
// their state with it through these globals.
std::vector<ProbeSeen> gSeen;
CPhysicsWorld* gWorld = nullptr;
std::function<void(CInstance*)> gProbeAction;

// Stands in for a game's own code in a Collision event. It asks the world the questions an event
// may ask about the current contact and stores the answers.
twval Probe(twval, twval, int32_t argc, twval* argv) {
    CInstance* instance = argc > 0 ? ValueAsInstance(argv[0]) : nullptr;
    ProbeSeen seen{instance, 0, 0, false, 0.0f};
    if (gWorld && gWorld->currentContact) seen.manifolds = gWorld->currentContact->manifoldCount;
    if (gWorld) {
        seen.points = gWorld->GetContactPointCount(instance);
        float x = 0, y = 0;
        seen.pointFound = gWorld->GetContactPoint(instance, 0, &x, &y);
        float nx = 0, ny = 0;
        if (gWorld->GetContactNormal(instance, 0, &nx, &ny)) seen.normalY = ny;
    }
    // The answers are stored before the action runs, so they describe the contact as it was before
    // a test removes a fixture or marks an instance as deleted.
    gSeen.push_back(seen);
    if (gProbeAction) gProbeAction(instance);
    return kUndefined;
}

class ContactTest : public PhysicsTest {
protected:
    // The base class has to run first, as it makes the world that gWorld then borrows. The event
    // list and the action are reset because globals carry over from one test to the next.
    void SetUp() override {
        PhysicsTest::SetUp();
        gSeen.clear();
        gWorld = world.get();
        gProbeAction = nullptr;
        // A static initialiser runs once per process, so the first test defines the function on
        // the global object and the later ones find it there.
        static const bool defined = [] {
            DefineNativeFunction(CurrentThread().globalObject, InternAtom("probe"), Probe, 1, "probe", 0);
            return true;
        }();
        (void)defined;
    }
    // Clears the globals before the base class takes the world down. The action captures a test's
    // local variables by reference and must not outlive them.
    void TearDown() override {
        gProbeAction = nullptr;
        gWorld = nullptr;
        PhysicsTest::TearDown();
    }
};

// The pair index keeps every pair through its growth, finds a pair in either stored order only as
// stored, and forgets everything at a clear.
TEST(ContactIndexTest, PairsSurviveGrowthAndAClearForgetsThemAll) {
    ContactIndex index;
    // Made-up addresses, 64 bytes apart. The index uses the pointers only as keys and doesn't
    // follow them, and the first one, for 0, is a null pointer that has to work like the others.
    auto fixture = [](uintptr_t n) { return reinterpret_cast<const b2Fixture*>(n * 64); };
    // The second round repeats the work on an index that has already grown and been cleared, where
    // old slots could show through.
    for (int round = 0; round < 2; ++round) {
        for (int32_t i = 0; i < 1000; ++i) index.Set(fixture(i), fixture(i + 1), i);
        for (int32_t i = 0; i < 1000; ++i) {
            // Find returns a slot even when the pair is absent. Only a stamp equal to the index's
            // own marks the slot as filled, so it has to be compared before the stored number is
            // used.
            const ContactIndex::Slot& slot = index.Find(fixture(i), fixture(i + 1));
            ASSERT_EQ(slot.stamp, index.stamp);
            EXPECT_EQ(slot.index, i);
        }
        EXPECT_NE(index.Find(fixture(1), fixture(0)).stamp, index.stamp);
        // Setting a pair that is already there replaces its number, here 5 by 42.
        index.Set(fixture(5), fixture(6), 42);
        EXPECT_EQ(index.Find(fixture(5), fixture(6)).index, 42);
        index.Clear();
        for (int32_t i = 0; i < 1000; ++i) EXPECT_NE(index.Find(fixture(i), fixture(i + 1)).stamp, index.stamp);
    }
}

// The ground's top edge and the box's lower edge are both at y 150, so the box rests on the
// ground. At an update speed of 120, an update for 60 steps the world twice; both steps report the
// same pair, and they have to end up in one record with 2 manifolds of 2 points each.
TEST_F(ContactTest, TwoSubstepsGiveOneRecordOfTwoManifolds) {
    MakeBox(kGround, 100, 200, 50, 0.0f);
    CInstance* box = MakeBox(kBox, 100, 142, 8, 1.0f);
    // Lets the box settle first, so that both substeps of the measured update find the contact in
    // place.
    for (int32_t i = 0; i < 10; ++i) world->Update(60, false);
    gSeen.clear();
    world->updateSpeed = 120;
    world->Update(60, false);
    ASSERT_EQ(gSeen.size(), 1u) << "obj_ground has no event for obj_box";
    EXPECT_EQ(gSeen[0].instance, box);
    EXPECT_EQ(gSeen[0].manifolds, 2);
    EXPECT_EQ(gSeen[0].points, 4);
    EXPECT_TRUE(gSeen[0].pointFound);
    EXPECT_NE(gSeen[0].normalY, 0.0f);
    // The contact is current only while its events run, and the records are emptied at the end of
    // the update.
    EXPECT_EQ(world->currentContact, nullptr);
    EXPECT_EQ(world->contacts.count, 0);
    // Outside an event nothing is reported.
    EXPECT_EQ(world->GetContactPointCount(box), 0);
}

// The sensor covers the box from the start. Five updates give just one event, because a sensor
// reports the beginning of an overlap and not each step of it. The library computes no contact
// points for sensors, so the queries have to answer with none.
TEST_F(ContactTest, ASensorReportsOnceWhenTheOverlapBeginsAndHasNoPoints) {
    CInstance* ground = Make(kGround, 100, 100);
    CPhysicsFixture* sensor = Box(50, 50, 0.0f);
    sensor->SetSensor(true);
    world->BindFixture(sensor, ground, 0, 0, false);
    CInstance* box = MakeBox(kBox, 100, 100, 8, 1.0f);
    // Without gravity the box stays inside the sensor, so there is no second beginning.
    world->SetGravity(0, 0);
    for (int32_t i = 0; i < 5; ++i) world->Update(60, false);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].instance, box);
    EXPECT_EQ(gSeen[0].points, 0);
    EXPECT_FALSE(gSeen[0].pointFound);
}

// Eleven boxes hang half a pixel above a wide ground whose top is at y 0, 50 pixels apart so that
// they don't touch each other. They start at the same height and land together, which needs 11
// records in one update: one more than the first 10, so the capacity goes to 20.
TEST_F(ContactTest, TheStackGrowsByTenRecords) {
    MakeBox(kGround, 320, 300, 300, 0.0f);
    for (int32_t i = 0; i < 11; ++i) MakeBox(kBox, 40.0f + 50.0f * i, -8.5f, 8, 1.0f);
    EXPECT_EQ(world->contacts.capacity, 10);
    for (int32_t i = 0; i < 20; ++i) world->Update(60, false);
    EXPECT_EQ(world->contacts.capacity, 20);
    EXPECT_GE(gSeen.size(), 11u);
}

// Removing a fixture of the pair during the first event clears the record being dispatched, so
// the queries and the second event do not follow a freed fixture.
TEST_F(ContactTest, AFixtureRemovedDuringTheEventIsForgotten) {
    // The boxes reach 8 pixels to each side and stand 14 apart, so they overlap by 2 and touch in
    // the first steps. Gravity is off to keep other movement out of it.
    world->SetGravity(0, 0);
    CInstance* a = MakeBox(kBox, 100, 100, 8, 1.0f);
    CInstance* b = MakeBox(kBox, 114, 100, 8, 1.0f);
    gProbeAction = [&](CInstance* self) {
        CInstance* other = self == a ? b : a;
        // The pointer is kept for comparison only; after RemoveFixture the fixture it names is
        // gone and must not be followed.
        b2Fixture* removed = BodyOf(other)->GetFixtureList();
        ASSERT_TRUE(GetPhysicsBody(other)->RemoveFixture(0));
        ASSERT_NE(gWorld->currentContact, nullptr);
        EXPECT_NE(gWorld->currentContact->fixtureA, removed);
        EXPECT_NE(gWorld->currentContact->fixtureB, removed);
        EXPECT_TRUE(gWorld->currentContact->fixtureA == nullptr || gWorld->currentContact->fixtureB == nullptr);
        // The copied points still answer for this instance; the other one is no longer found.
        gWorld->GetContactPointCount(self);
        EXPECT_EQ(gWorld->GetContactPointCount(other), 0);
    };
    // Stops after the update that brings the first event, so the count below belongs to a single
    // dispatch of the pair.
    for (int32_t i = 0; i < 3 && gSeen.empty(); ++i) world->Update(60, false);
    ASSERT_EQ(gSeen.size(), 1u) << "the second event of the pair does not run";
    // Probe counted the points before the action removed the fixture.
    EXPECT_GT(gSeen[0].points, 0);
}

// Each instance of a pair gets its own event, one after the other. Marking the other one as
// deleted during the first has to keep the second from running, so the flag must be checked again
// between the two.
TEST_F(ContactTest, AnInstanceDestroyedByTheFirstEventMissesTheSecond) {
    world->SetGravity(0, 0);
    CInstance* a = MakeBox(kBox, 100, 100, 8, 1.0f);
    CInstance* b = MakeBox(kBox, 114, 100, 8, 1.0f);
    gProbeAction = [&](CInstance* self) { (self == a ? b : a)->flags |= kInstanceDeleted; };
    for (int32_t i = 0; i < 3 && gSeen.empty(); ++i) world->Update(60, false);
    EXPECT_EQ(gSeen.size(), 1u);
    // The flag was set by hand, without the work of a real deletion, so it is taken off again
    // before the test ends.
    a->flags &= ~uint32_t{kInstanceDeleted};
    b->flags &= ~uint32_t{kInstanceDeleted};
}

// Uses a record built by hand instead of a simulated contact, so that the points and normals are
// known. Point numbers run on across the manifolds: 0 and 1 are in the first, 2 and 3 in the
// second.
TEST_F(ContactTest, QueriesCountPointsAcrossManifolds) {
    ContactRecord record;
    CInstance* a = MakeBox(kBox, 0, 0, 8, 1.0f);
    CInstance* stranger = MakeBox(kBox, 300, 0, 8, 1.0f);
    // Both sides are the same fixture, which is enough here because the queries only need to
    // recognise the instance as part of the record.
    record.fixtureA = BodyOf(a)->GetFixtureList();
    record.fixtureB = BodyOf(a)->GetFixtureList();
    for (int32_t m = 0; m < 2; ++m) {
        b2Manifold manifold{};
        manifold.pointCount = 2;
        b2WorldManifold worldManifold{};
        worldManifold.normal.Set(0.0f, m == 0 ? 1.0f : -1.0f);
        worldManifold.points[0].Set(1.0f + m, 0.0f);
        worldManifold.points[1].Set(1.5f + m, 0.0f);
        record.AddManifold(manifold, worldManifold);
    }
    // The world borrows a local variable here, so the pointer has to be cleared before the test
    // returns.
    world->currentContact = &record;
    EXPECT_EQ(world->GetContactPointCount(a), 4);
    EXPECT_EQ(world->GetContactPointCount(stranger), 0);
    float x = 0, y = 0;
    ASSERT_TRUE(world->GetContactPoint(a, 2, &x, &y));
    // Point 2 is the first of the second manifold, at 2.0 in world units, and the query gives it
    // back in pixels.
    EXPECT_FLOAT_EQ(x, 20.0f);
    // The normal belongs to a whole manifold: points 2 and 1 lie in different ones and so have
    // opposite normals.
    ASSERT_TRUE(world->GetContactNormal(a, 2, &x, &y));
    EXPECT_EQ(y, -1.0f);
    ASSERT_TRUE(world->GetContactNormal(a, 1, &x, &y));
    EXPECT_EQ(y, 1.0f);
    EXPECT_FALSE(world->GetContactPoint(a, 4, &x, &y));
    EXPECT_FALSE(world->GetContactPoint(a, -1, &x, &y));
    test::LogCapture log(3);
    // The record already holds 2 manifolds, so 6 of these 7 fit before it is full at 8. The last
    // is dropped with one log line rather than written past the array.
    for (int32_t i = 0; i < 7; ++i) record.AddManifold(record.manifolds[0], record.worldManifolds[0]);
    EXPECT_EQ(record.manifoldCount, 8);
    EXPECT_EQ(log.Text(), "Too many manifolds in collision\n");
    world->currentContact = nullptr;
}

// The draw calls, recorded.
struct DrawLog {
    int32_t lines = 0, triangles = 0, ellipses = 0, filledEllipses = 0, colours = 0;
};
DrawLog gDrawn;
// The drawing operations are plain functions without captures, so they count into the global
// gDrawn.
PhysicsDrawOps RecordingOps() {
    return {[](uint32_t) { ++gDrawn.colours; },
            [](float, float, float, float) { ++gDrawn.lines; },
            [](float, float, float, float, float, float) { ++gDrawn.triangles; },
            [](float, float, float, float) { ++gDrawn.ellipses; },
            [](float, float, float, float) { ++gDrawn.filledEllipses; }};
}

// Counts the drawing calls for different flags. In these checks 2 brings the joints, 8 the
// bounding boxes and 1 the filled shapes, and flags together give the sum of their lines.
TEST_F(ContactTest, DebugDrawingFollowsTheFlags) {
    // The drawing operations are global; the real ones are kept here and put back at the end for
    // later tests.
    const PhysicsDrawOps saved = GetPhysicsDrawOps();
    GetPhysicsDrawOps() = RecordingOps();
    world->SetGravity(0, 0);
    CInstance* a = MakeBox(kCrate, 100, 100, 8, 1.0f);
    CInstance* b = MakeBox(kCrate, 200, 100, 8, 1.0f);
    CreateDistanceJoint(world.get(), GetPhysicsBody(a), GetPhysicsBody(b), 100, 100, 200, 100, false);
    auto linesFor = [&](uint32_t flags) {
        gDrawn = {};
        world->DrawDebug(flags);
        // DrawDebug sets the flags for a single call and has to leave them at 0.
        EXPECT_EQ(world->debugRender->GetFlags(), 0u);
        return gDrawn.lines;
    };
    // Bounding boxes: a closed outline of 4 lines per fixture; the joint adds its segments.
    const int32_t joint = linesFor(2);
    EXPECT_GE(joint, 1);
    // Two boxes with one fixture each, at 4 lines an outline.
    EXPECT_EQ(linesFor(8), 8);
    EXPECT_EQ(linesFor(8 + 2), 8 + joint);
    for (uint32_t flags : {16u, 32u, 48u, 0u}) EXPECT_EQ(linesFor(flags), 0) << flags;
    gDrawn = {};
    world->DrawDebug(1);
    // A filled box of four corners is drawn as two triangles, so two boxes give 4.
    EXPECT_EQ(gDrawn.triangles, 2 * 2) << "two filled boxes";
    CPhysicsFixture* round = CreatePhysicsFixture();
    fixtures.push_back(round->id);
    round->SetCircleShape(1.0f);
    round->SetDensity(1.0f);
    world->BindFixture(round, Make(kCrate, 300, 300), 0, 0, false);
    gDrawn = {};
    world->DrawDebug(1);
    // A filled circle uses the filled ellipse alone, without an outline on top.
    EXPECT_EQ(gDrawn.filledEllipses, 1);
    EXPECT_EQ(gDrawn.ellipses, 0);
    gDrawn = {};
    // Drawing a single body takes the factor from world units to pixels and gives an outline of 4
    // lines plus one more line. It sets no colour, so it draws in the colour that is current.
    GetPhysicsBody(a)->DrawDebug(1.0f / world->scale);
    EXPECT_EQ(gDrawn.lines, 4 + 1);
    EXPECT_EQ(gDrawn.colours, 0);
    GetPhysicsDrawOps() = saved;
}

// Each part is multiplied by 256 and cut to a whole number, with red in the lowest byte and blue
// in the highest of the three. So 0.25 becomes 0x40 and 0.5 becomes 0x80, while 1.0 gives 256,
// whose low byte is 0. In the second colour 0.9 gives 230, or 0xE6, and 0.7 gives 179, or 0xB3.
TEST_F(ContactTest, LibraryColoursBecomeDrawColoursTimes256) {
    EXPECT_EQ(PhysicsDrawColour(b2Color(1.0f, 0.5f, 0.25f)), 0x408000u);
    EXPECT_EQ(PhysicsDrawColour(b2Color(0.9f, 0.7f, 0.7f)), 0xB3B3E6u);
}

}  // namespace
}  // namespace tw::physicstest

// The particle system on its own beside a Box2D world: indices, zombie removal and compaction,
// groups as ranges, lattice fills, joins, the goodbye hook, and the simple simulation.
#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/particles/ParticleSystem.h"

namespace tw {
namespace {

// Keeps the groups passed to the goodbye hook in call order, repeats included, so a test can check
// both the order and that each came once. The pointers are only compared, never followed, since a
// group may be gone by then.
struct Goodbyes {
    std::vector<ParticleGroup*> groups;
    // Static, so that it fits a plain function pointer; the object to record into arrives as the
    // context.
    static void Record(void* context, ParticleGroup* group) {
        static_cast<Goodbyes*>(context)->groups.push_back(group);
    }
};

// The world is declared before the system because the system is built with its address, and
// members are destroyed in reverse, so the system goes first. No CPhysicsWorld is involved, so all
// lengths here are in metres.
class ParticleSystemTest : public ::testing::Test {
protected:
    // Gravity is positive in y, so y grows downwards and a falling particle gains y.
    b2World world{b2Vec2(0.0f, 10.0f)};
    ParticleSystem system{&world, ParticleSystemDef{}};
    Goodbyes goodbyes;

    void SetUp() override { system.SetGroupGoodbye(Goodbyes::Record, &goodbyes); }

    // The tag travels in the particle's user data, which lets a test recognise a particle after
    // compaction has changed its index. Returns the new index, or -1 if the system refuses the
    // particle.
    int32_t Particle(int32_t tag, b2Vec2 at = b2Vec2(0.0f, 0.0f)) {
        ParticleDef def;
        def.position = at;
        def.userData = tag;
        return system.CreateParticle(def);
    }

    // Tags in index order over the whole count, so particles deleted since the last step would
    // still be included.
    std::vector<int32_t> Tags() const {
        const int32_t* data = system.GetUserDataBuffer();
        return std::vector<int32_t>(data, data + system.GetParticleCount());
    }

    // A group of the box with half extents (hw, hh) metres, particles tagged `tag`.
    ParticleGroup* BoxGroup(float hw, float hh, int32_t tag, b2Vec2 at = b2Vec2(0.0f, 0.0f)) {
        ParticleGroupDef def;
        auto* box = new b2PolygonShape;
        box->SetAsBox(hw, hh);
        def.shape = box;
        def.userData = tag;
        def.position = at;
        return system.CreateParticleGroup(def);
    }
};

// Destroying 1 and 3 of five leaves the count at 5. The step then closes the gaps and keeps the
// order 0, 2, 4, so the next particle gets index 3. Indices held across a step may therefore name
// another particle.
TEST_F(ParticleSystemTest, AZombieStaysCountedUntilTheNextStepWhichClosesTheGapsInOrder) {
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Particle(i), i);
    system.DestroyParticle(1);
    system.DestroyParticle(3);
    system.DestroyParticle(7);  // outside: nothing
    EXPECT_EQ(system.GetParticleCount(), 5);
    system.Step(1.0f / 60.0f);
    EXPECT_EQ(Tags(), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(Particle(9), 3);
}

TEST_F(ParticleSystemTest, AGroupFillsALatticeOfThreeQuarterDiametersOverItsShape) {
    // Radius 1 m: stride 1.5 m. Lattice points k * 1.5 inside |x| <= 10, |y| <= 5: 13 x 7.
    ParticleGroup* group = BoxGroup(10.0f, 5.0f, 1);
    ASSERT_NE(group, nullptr);
    // The system was empty, so the group's range starts at index 0.
    EXPECT_EQ(group->GetBufferIndex(), 0);
    // Across, k runs from -6 to 6, since 6 * 1.5 = 9 is inside and 10.5 is not; down, it runs from
    // -3 to 3.
    EXPECT_EQ(group->GetParticleCount(), 13 * 7);
    // A smaller radius, a denser lattice: stride 0.75 m, |k| <= 13 and |k| <= 6.
    system.SetRadius(0.5f);
    // The new radius shapes only this group; the first keeps its 91 particles. The outermost
    // points are 13 * 0.75 = 9.75 and 6 * 0.75 = 4.5.
    ParticleGroup* dense = BoxGroup(10.0f, 5.0f, 2);
    EXPECT_EQ(dense->GetBufferIndex(), 13 * 7);
    EXPECT_EQ(dense->GetParticleCount(), 27 * 13);
}

// No step is taken, so these are the velocities given at creation: the linear velocity plus the
// spin crossed with the offset from the group's position. A particle at offset (0, 2) would get (1
// - 0.5 * 2, 2) = (0, 2).
TEST_F(ParticleSystemTest, GroupParticlesMoveWithTheGroupsVelocityAndSpin) {
    ParticleGroupDef def;
    auto* circle = new b2CircleShape;
    circle->m_radius = 4.0f;
    def.shape = circle;
    def.position.Set(10.0f, 20.0f);
    def.linearVelocity.Set(1.0f, 2.0f);
    def.angularVelocity = 0.5f;
    ParticleGroup* group = system.CreateParticleGroup(def);
    ASSERT_GT(group->GetParticleCount(), 1);
    for (int32_t i = group->GetBufferIndex(); i < group->GetBufferIndex() + group->GetParticleCount(); ++i) {
        const b2Vec2 r = system.GetPositionBuffer()[i] - def.position;
        const b2Vec2 v = system.GetVelocityBuffer()[i];
        EXPECT_FLOAT_EQ(v.x, 1.0f - 0.5f * r.y);
        EXPECT_FLOAT_EQ(v.y, 2.0f + 0.5f * r.x);
    }
}

// Creation order gives the indices: the loose 100, a with 1, b with 5, the loose 200, c with 25.
// The groups lie far apart so that the step does not mix them.
TEST_F(ParticleSystemTest, GroupRangesFollowCompactionAndJoinsKeepThemContiguous) {
    Particle(100);
    ParticleGroup* a = BoxGroup(1.0f, 1.0f, 1);
    ParticleGroup* b = BoxGroup(3.0f, 1.0f, 2, b2Vec2(50.0f, 0.0f));
    Particle(200);
    ParticleGroup* c = BoxGroup(3.0f, 3.0f, 3, b2Vec2(-50.0f, 0.0f));
    const int32_t aCount = a->GetParticleCount(), bCount = b->GetParticleCount(), cCount = c->GetParticleCount();
    // At a stride of 1.5 m, a half extent of 1 holds only the centre point and a half extent of 3
    // holds five, its edges included: 1 * 1, 5 * 1 and 5 * 5.
    ASSERT_EQ(aCount, 1);
    ASSERT_EQ(bCount, 5);
    ASSERT_EQ(cCount, 25);
    // One loose particle and the first of b are deleted, so ranges must both shift and shrink.
    // After the step a is at 0, b at 1 to 4, the 200 at 5 and c from 6.
    system.DestroyParticle(0);
    system.DestroyParticle(b->GetBufferIndex());
    system.Step(1.0f / 60.0f);
    EXPECT_EQ(a->GetBufferIndex(), 0);
    EXPECT_EQ(b->GetBufferIndex(), 1);
    EXPECT_EQ(b->GetParticleCount(), bCount - 1);
    EXPECT_EQ(c->GetBufferIndex(), 1 + bCount - 1 + 1);

    // Joining c into a: the two ranges end up together at the end, a first; b and the loose
    // particle keep their order before them; c says goodbye once.
    system.JoinParticleGroups(a, c);
    EXPECT_EQ(goodbyes.groups, std::vector<ParticleGroup*>{c});
    const int32_t count = system.GetParticleCount();
    // 31 particles remain, so a now starts at 31 - 1 - 25 = 5, behind b at 0 to 3 and the loose
    // one at 4.
    EXPECT_EQ(a->GetBufferIndex(), count - aCount - cCount);
    EXPECT_EQ(a->GetParticleCount(), aCount + cCount);
    EXPECT_EQ(b->GetBufferIndex(), 0);
    const std::vector<int32_t> tags = Tags();
    EXPECT_EQ(tags[bCount - 1], 200);
    EXPECT_EQ(tags[a->GetBufferIndex()], 1);
    for (int32_t i = a->GetBufferIndex() + 1; i < count; ++i) EXPECT_EQ(tags[i], 3) << i;
    // The particles that came from c must name a as their group too, not just lie in its range.
    for (int32_t i = a->GetBufferIndex(); i < count; ++i) EXPECT_EQ(system.GetParticleGroup(i), a);
    EXPECT_EQ(system.GetGroupCount(), 2);
}

TEST_F(ParticleSystemTest, AGroupEmptiedByDeletesSaysGoodbyeAtTheNextStepAndADestroyedOneAtOnce) {
    ParticleGroup* emptied = BoxGroup(3.0f, 3.0f, 1);
    ParticleGroup* destroyed = BoxGroup(3.0f, 3.0f, 2, b2Vec2(100.0f, 0.0f));
    b2CircleShape around;
    around.m_radius = 10.0f;
    b2Transform identity;
    identity.SetIdentity();
    // The farthest particles of the first group are about 4.24 m from the centre, so the circle
    // takes all 25, while the group at x = 100 is out of reach.
    EXPECT_EQ(system.DestroyParticlesInShape(around, identity), 25);
    // Deleting the last particles of a group only marks them; the group itself lives on until the
    // step.
    EXPECT_TRUE(goodbyes.groups.empty());
    system.DestroyGroup(destroyed, false);
    EXPECT_EQ(goodbyes.groups, std::vector<ParticleGroup*>{destroyed});
    system.DestroyGroup(destroyed, false);  // twice: still one goodbye
    system.Step(1.0f / 60.0f);
    // `destroyed` comes first although it was made second, because its goodbye was sent at the
    // call and the other only in the step.
    EXPECT_EQ(goodbyes.groups, (std::vector<ParticleGroup*>{destroyed, emptied}));
    EXPECT_EQ(system.GetParticleCount(), 0);
    EXPECT_EQ(system.GetGroupCount(), 0);
}

// The velocity is updated first and the position then moves with the new velocity, so the first
// step already covers 10 * dt * dt. Moving with the old velocity would leave the particle at 0.
TEST_F(ParticleSystemTest, AFreeParticleFallsWithGravityAndTheGravityScale) {
    Particle(0, b2Vec2(0.0f, 0.0f));
    const float dt = 1.0f / 60.0f;
    system.Step(dt);
    EXPECT_FLOAT_EQ(system.GetVelocityBuffer()[0].y, 10.0f * dt);
    EXPECT_FLOAT_EQ(system.GetPositionBuffer()[0].y, 10.0f * dt * dt);
    // Scale 0 stops the acceleration, not the motion: the speed gained in the first step stays.
    system.SetGravityScale(0.0f);
    system.Step(dt);
    EXPECT_FLOAT_EQ(system.GetVelocityBuffer()[0].y, 10.0f * dt);
}

TEST_F(ParticleSystemTest, WallParticlesStayPut) {
    ParticleDef def;
    def.flags = kParticleWall;
    // Without the wall flag this velocity would carry the particle about 0.83 m along x in the ten
    // steps, and gravity would act as well.
    def.velocity.Set(5.0f, 5.0f);
    system.CreateParticle(def);
    for (int i = 0; i < 10; ++i) system.Step(1.0f / 60.0f);
    EXPECT_EQ(system.GetPositionBuffer()[0], b2Vec2(0.0f, 0.0f));
}

TEST_F(ParticleSystemTest, ParticlesLandOnFixturesAndPushDynamicBodies) {
    b2BodyDef groundDef;
    groundDef.position.Set(0.0f, 10.0f);
    b2Body* ground = world.CreateBody(&groundDef);
    b2PolygonShape slab;
    slab.SetAsBox(50.0f, 1.0f);
    ground->CreateFixture(&slab, 0.0f);

    // The crate ignores gravity, so only the thrown particle can move it. Its top face is at y =
    // 4, in the path of the particle coming down at x = 20.
    b2BodyDef crateDef;
    crateDef.type = b2_dynamicBody;
    crateDef.position.Set(20.0f, 5.0f);
    crateDef.gravityScale = 0.0f;
    b2Body* crate = world.CreateBody(&crateDef);
    b2PolygonShape box;
    box.SetAsBox(1.0f, 1.0f);
    crate->CreateFixture(&box, 1.0f);

    system.SetRadius(0.1f);
    Particle(0, b2Vec2(0.0f, 0.0f));
    ParticleDef thrown;
    thrown.position.Set(20.0f, 0.0f);
    thrown.velocity.Set(0.0f, 10.0f);
    system.CreateParticle(thrown);
    // Four seconds of simulation; free fall over the 9 m to the ground takes about 1.34 s.
    // Particles step before bodies, so a push on the crate can move it in the same round.
    for (int i = 0; i < 240; ++i) {
        system.Step(1.0f / 60.0f);
        world.Step(1.0f / 60.0f, 8, 3);
    }
    // The first rests on the ground's top face (y = 9), the second was stopped by the crate and
    // pushed it down.
    EXPECT_LE(system.GetPositionBuffer()[0].y, 9.0f);
    // The lower bound shows that the particle has arrived, where the upper one alone would also
    // hold for a particle still in the air.
    EXPECT_GT(system.GetPositionBuffer()[0].y, 8.9f);
    EXPECT_GT(crate->GetPosition().y, 5.01f);
}

TEST_F(ParticleSystemTest, ARigidGroupTurnsAsOneAndItsTransformFollows) {
    ParticleGroupDef def;
    auto* box = new b2PolygonShape;
    box->SetAsBox(3.0f, 3.0f);
    def.shape = box;
    def.groupFlags = kGroupRigid;
    def.angularVelocity = 1.0f;
    ParticleGroup* group = system.CreateParticleGroup(def);
    // With gravity off, the spin is the only motion left.
    system.SetGravityScale(0.0f);
    const int32_t n = group->GetParticleCount();
    ASSERT_EQ(n, 25);
    const b2Vec2 first = system.GetPositionBuffer()[0], last = system.GetPositionBuffer()[n - 1];
    const float span = (last - first).Length();
    for (int i = 0; i < 30; ++i) system.Step(1.0f / 60.0f);
    EXPECT_NEAR((system.GetPositionBuffer()[n - 1] - system.GetPositionBuffer()[0]).Length(), span, 1e-3f);
    const b2Rot q = group->GetTransform().q;
    EXPECT_NEAR(std::atan2(q.s, q.c), 0.5f, 1e-3f);
}

// At the limit the new particle is refused with -1; no older one is dropped to make room.
TEST_F(ParticleSystemTest, TheMaximumCountRefusesNewParticles) {
    system.SetMaxParticleCount(2);
    EXPECT_EQ(Particle(0), 0);
    EXPECT_EQ(Particle(1), 1);
    EXPECT_EQ(Particle(2), -1);
    EXPECT_EQ(system.GetParticleCount(), 2);
}

// Position and velocity are both checked, for infinity as well as NaN. A refused particle leaves
// the count unchanged.
TEST_F(ParticleSystemTest, AParticleThatIsNowhereIsRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Particle(0, b2Vec2(std::nanf(""), 0.0f)), -1);
    ParticleDef fast;
    fast.velocity.Set(0.0f, inf);
    EXPECT_EQ(system.CreateParticle(fast), -1);
    EXPECT_EQ(system.GetParticleCount(), 0);
}

// Two outcomes to keep apart: a position that is not a number gives no group at all, while an
// unusable shape gives a real group with no particles, which callers receive as a non-null
// pointer.
TEST_F(ParticleSystemTest, UnusableGroupDefinitionsMakeNoParticlesAndNeverHang) {
    ParticleGroupDef nan;
    nan.position.Set(std::nanf(""), 0.0f);
    EXPECT_EQ(system.CreateParticleGroup(nan), nullptr);
    // A shape far too large for the particle size: an empty group, not billions of particles.
    ParticleGroupDef huge;
    auto* circle = new b2CircleShape;
    // At a stride of 1.5 m this circle spans about 13 million lattice points each way, so walking
    // the lattice at all would stall the test.
    circle->m_radius = 1.0e7f;
    huge.shape = circle;
    ParticleGroup* group = system.CreateParticleGroup(huge);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetParticleCount(), 0);
    ParticleGroupDef undefinedRadius;
    auto* nanCircle = new b2CircleShape;
    nanCircle->m_radius = std::nanf("");
    undefinedRadius.shape = nanCircle;
    EXPECT_EQ(system.CreateParticleGroup(undefinedRadius)->GetParticleCount(), 0);
    EXPECT_EQ(system.GetParticleCount(), 0);
}

}  // namespace
}  // namespace tw

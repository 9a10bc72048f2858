// The world's particle operations in room pixels: the group table, group building, flags,
// region deletes, particle data into buffers, group statistics and the settings.
#include <gtest/gtest.h>

#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <vector>

#include "base/buffer/IBuffer.h"
#include "physics/PhysicsWorld.h"

namespace tw {
namespace {

// Calls on the world take room pixels, and groups are named by their slot in groupTable;
// world.Particles() reaches the system below, which works in metres. Tests go through the first
// and look at the second where units or raw state matter.
class ParticleWorldTest : public ::testing::Test {
protected:
    // 0.1 metres per pixel: 10 pixels are 1 metre in the expected values below.
    CPhysicsWorld world{0.1f, 60};

    // Steps the particle system alone, which is enough to remove deleted particles and emptied
    // groups.
    void Step() { world.Particles().Step(1.0f / 60.0f); }

    // A one-particle group: a box smaller than the lattice stride at (x, y) pixels.
    int32_t SmallGroup(float x, float y, int32_t category = 0) {
        // The order matters: GroupBegin fills the shared definition, GroupBox gives it a shape,
        // and GroupEnd makes the group and returns its slot.
        world.GroupBegin(0, 0, x, y, 0, 0, 0, 0, 0xFFFFFF, 1, 1, category);
        world.GroupBox(1, 1);
        return world.GroupEnd();
    }

    // Read from the system itself, in index order.
    std::vector<uint32_t> Flags() {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < world.ParticleCount(); ++i) out.push_back(world.Particles().GetParticleFlags(i));
        return out;
    }
};

// A full table of n slots grows to (n + 1) * 3 / 2, rounded down: 0, 1, 3, 6, 10, 16. It grows
// only when no slot is free.
TEST_F(ParticleWorldTest, GroupsTakeTheFirstFreeSlotAndTheTableGrowsByHalfPlusOne) {
    EXPECT_EQ(SmallGroup(0, 0), 0);
    EXPECT_EQ(world.groupSlots, 1);
    EXPECT_EQ(SmallGroup(100, 0), 1);
    EXPECT_EQ(world.groupSlots, 3);
    EXPECT_EQ(SmallGroup(200, 0), 2);
    // The slot is emptied by the call, without a step, so the next group takes 1 again and the
    // table stays at 3.
    world.DeleteGroup(1);
    EXPECT_EQ(world.groupTable[1], nullptr);
    EXPECT_EQ(SmallGroup(300, 0), 1);
    // Slots 0 to 2 are taken. The next three groups fill 3 to 5 of a table of 6, four more fill 6
    // to 9 of 10, and the eighth makes it 16.
    const int32_t expectedSlots[] = {6, 6, 6, 10, 10, 10, 10, 16};
    for (int32_t slots : expectedSlots) {
        SmallGroup(0, 300);
        EXPECT_EQ(world.groupSlots, slots);
    }
}

// The size is replaced in pixels, before scaling: 0 becomes 1 pixel, which is 0.1 m. A negative
// radius loses its sign, so -30 gives 3 m.
TEST_F(ParticleWorldTest, TheGroupShapeIsScaledAndAZeroHalfExtentBecomesOne) {
    world.GroupBox(0, 10);
    const auto* box = static_cast<const b2PolygonShape*>(world.groupDef.shape);
    ASSERT_EQ(box->m_count, 4);
    // Absolute values, because the sign depends on which corner the library stores first.
    EXPECT_FLOAT_EQ(std::fabs(box->m_vertices[0].x), 0.1f);
    EXPECT_FLOAT_EQ(std::fabs(box->m_vertices[0].y), 1.0f);
    world.GroupCircle(-30);
    EXPECT_FLOAT_EQ(world.groupDef.shape->m_radius, 3.0f);
}

// The angle is negated on the way in and not on the way out, so 30 reads back as -30. The angular
// velocity keeps its sign both ways: 90 degrees become pi / 2 radians and come back as 90.
TEST_F(ParticleWorldTest, GroupBeginStoresTheInstanceAngleConventionAndTheGroupReadsItBack) {
    world.GroupBegin(0, 0, 50, 60, 30, 0, 0, 90, 0, 1, 1, 0);
    EXPECT_FLOAT_EQ(world.groupDef.angle, -30.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(world.groupDef.angularVelocity, static_cast<float>(M_PI / 2));
    world.GroupCircle(40);
    const int32_t g = world.GroupEnd();
    EXPECT_NEAR(world.GroupStatistic(g, ParticleGroupValue::kAngle), -30.0f, 1e-4f);
    EXPECT_NEAR(world.GroupStatistic(g, ParticleGroupValue::kX), 50.0f, 1e-4f);
    EXPECT_NEAR(world.GroupStatistic(g, ParticleGroupValue::kY), 60.0f, 1e-4f);
    EXPECT_NEAR(world.GroupStatistic(g, ParticleGroupValue::kAngularVelocity), 90.0f, 1e-2f);
    EXPECT_GT(world.GroupStatistic(g, ParticleGroupValue::kMass), 0.0f);
    // A slot outside the table gives 0 rather than an error, so 0 alone does not tell a script
    // that the group exists.
    EXPECT_EQ(world.GroupStatistic(7, ParticleGroupValue::kMass), 0.0f);
    EXPECT_EQ(world.GroupStatistic(-1, ParticleGroupValue::kX), 0.0f);
}

TEST_F(ParticleWorldTest, PositionsGoInAndOutInPixels) {
    const int32_t i = world.CreateParticle(0, 100, 50, 6, -3, 0, 1, 0);
    IBuffer buffer(1, kBufferGrow, 1);
    // The end of the range is exclusive, so i to i + 1 is one particle. Bit 2 writes x and y, bit
    // 4 the velocity after them, four bytes each.
    world.WriteParticleData(&buffer, 2 | 4, i, i + 1);
    EXPECT_NEAR(BufferValueReal(buffer.Peek(0, kBufferF32)), 100.0, 1e-4);
    EXPECT_NEAR(BufferValueReal(buffer.Peek(4, kBufferF32)), 50.0, 1e-4);
    EXPECT_NEAR(BufferValueReal(buffer.Peek(8, kBufferF32)), 6.0, 1e-5);
    EXPECT_NEAR(BufferValueReal(buffer.Peek(12, kBufferF32)), -3.0, 1e-5);
}

TEST_F(ParticleWorldTest, DataOfTwoParticlesWithPositionAndColourTakes24BytesAndTheCursorStays) {
    world.CreateParticle(0, 10, 20, 0, 0, 0x332211, 0.5f, 0);
    world.CreateParticle(0, 30, 40, 0, 0, 0x665544, 2.0f, 0);
    IBuffer buffer(1, kBufferGrow, 1);
    // Puts the cursor at a known place, so that the relative seek by 0 below, which returns the
    // position, can show that the write did not move it.
    buffer.Seek(kBufferSeekStart, 0);
    // Each particle takes 12 bytes, two floats and a colour, so the second starts at 12 and the
    // colours are at 8 and 20.
    world.WriteParticleData(&buffer, 2 | 8, 0, world.ParticleCount());
    EXPECT_EQ(buffer.usedSize, 24);
    EXPECT_EQ(buffer.Seek(kBufferSeekRelative, 0), 0);
    EXPECT_NEAR(BufferValueReal(buffer.Peek(12, kBufferF32)), 30.0, 1e-4);
    // Colour bytes r, g, b, a: alpha 0.5 -> 127; alpha 2 -> int(510) & 0xFF = 254.
    EXPECT_EQ(BufferValueInteger(buffer.Peek(8, kBufferU32)), 0x7F332211);
    EXPECT_EQ(BufferValueInteger(buffer.Peek(20, kBufferU32)), 0xFE665544);
}

TEST_F(ParticleWorldTest, DataRangesOutsideTheSystemWriteNothing) {
    world.CreateParticle(0, 10, 20, 0, 0, 0, 1, 5);
    struct Case {
        int32_t first, last;
    };
    // With one particle the only valid range is 0 to 1. These start below 0, start at the count,
    // end past the count, and run backwards; a bad range is dropped whole, not clipped.
    for (const Case& c : {Case{-1, 1}, Case{1, 1}, Case{0, 2}, Case{1, 0}}) {
        IBuffer buffer(1, kBufferGrow, 1);
        world.WriteParticleData(&buffer, 31, c.first, c.last);
        EXPECT_EQ(buffer.usedSize, 0) << c.first << ".." << c.last;
    }
    IBuffer buffer(1, kBufferGrow, 1);
    // Four bytes for each of the two fields; fields follow the order of their bits, so the
    // category of bit 16 is at offset 4.
    world.WriteParticleData(&buffer, 1 | 16, 0, 1);
    EXPECT_EQ(buffer.usedSize, 8);
    EXPECT_EQ(BufferValueInteger(buffer.Peek(4, kBufferS32)), 5);
}

TEST_F(ParticleWorldTest, ADeletedParticleCountsUntilTheNextStep) {
    world.CreateParticle(0, 0, 0, 0, 0, 0, 1, 0);
    world.CreateParticle(0, 100, 0, 0, 0, 0, 1, 0);
    world.DeleteParticle(0);
    // An index past the end is ignored.
    world.DeleteParticle(5);
    EXPECT_EQ(world.ParticleCount(), 2);
    Step();
    EXPECT_EQ(world.ParticleCount(), 1);
}

TEST_F(ParticleWorldTest, SettingOneParticlesFlagsLeavesTheOthersFlags) {
    world.CreateParticle(kParticleViscous, 0, 0, 0, 0, 0, 1, 1);
    world.CreateParticle(kParticleTensile, 100, 0, 0, 0, 0, 1, 2);
    world.CreateParticle(kParticleSpring, 200, 0, 0, 0, 0, 1, 1);
    world.SetParticleFlags(1, kParticleWall);
    // Index 3 is one past the last particle, so nothing changes.
    world.SetParticleFlags(3, kParticleWall);
    EXPECT_EQ(Flags(), (std::vector<uint32_t>{kParticleViscous, kParticleWall, kParticleSpring}));
    // Particles 0 and 2 are in category 1. Their flags are replaced, not added to: viscous and
    // spring are gone afterwards.
    world.SetCategoryFlags(1, kParticlePowder);
    EXPECT_EQ(Flags(), (std::vector<uint32_t>{kParticlePowder, kParticleWall, kParticlePowder}));
    // Category 0 stands for all particles, as in drawing, so the wall particle of category 2
    // changes too.
    world.SetCategoryFlags(0, kParticleElastic);
    EXPECT_EQ(Flags(), (std::vector<uint32_t>(3, kParticleElastic)));
}

TEST_F(ParticleWorldTest, GroupFlagsHideTheSystemsOwnBitsAndBadIndicesDoNothing) {
    world.GroupBegin(0, kGroupSolid, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0);
    world.GroupBox(1, 1);
    const int32_t g = world.GroupEnd();
    EXPECT_EQ(world.GetGroupFlags(g), kGroupSolid);
    // Bits 8 and 16 are passed in but must not come back out; only the other two are visible to
    // scripts.
    world.SetGroupFlags(g, kGroupRigid | kGroupSolid | 8 | 16);
    EXPECT_EQ(world.GetGroupFlags(g), kGroupRigid | kGroupSolid);
    world.SetGroupFlags(9, 1);
    EXPECT_EQ(world.GetGroupFlags(9), 0u);
    EXPECT_EQ(world.GetGroupFlags(-1), 0u);
}

TEST_F(ParticleWorldTest, PolygonsTakeEightPointsAndDegenerateOnesBecomeTheMetreBox) {
    world.GroupPolygon();
    // Nine distinct points around one circle, so each would be a proper corner and the ninth is
    // dropped only because of the limit of eight.
    for (int32_t i = 0; i < 9; ++i) world.GroupAddPoint(100 * std::cos(i * 0.7f), 100 * std::sin(i * 0.7f));
    EXPECT_EQ(static_cast<const b2PolygonShape*>(world.groupDef.shape)->m_count, 8);
    world.GroupCircle(10);
    world.GroupAddPoint(1, 1);  // not a polygon: nothing
    EXPECT_EQ(world.groupDef.shape->GetType(), b2Shape::e_circle);

    // Each of these ends the process in the library's own setter; here each is the 1 m box.
    const float nan = std::nanf("");
    const std::vector<std::vector<float>> degenerate = {
        {},                                  // no points
        {0, 0, 10, 10},                      // two
        {0, 0, 10, 10, 20, 20, 30, 30},      // collinear
        {0, 0, 0.2f, 0, 0, 0.2f},            // closer than 0.05 m: welded into one
        {0, 0, 100, 0, nan, 50},             // a number that is not one
    };
    // The box replaces the points by the time GroupEnd has returned, and the group is still made,
    // so a script gets a valid slot. Corner 2 of a Box2D box is its positive half extents, which
    // gives (1, 1) in metres whatever the pixel scale.
    for (const auto& points : degenerate) {
        world.GroupPolygon();
        for (size_t i = 0; i + 1 < points.size(); i += 2) world.GroupAddPoint(points[i], points[i + 1]);
        const int32_t g = world.GroupEnd();
        ASSERT_GE(g, 0);
        const auto* box = static_cast<const b2PolygonShape*>(world.groupDef.shape);
        EXPECT_EQ(box->m_count, 4);
        EXPECT_FLOAT_EQ(box->m_vertices[2].x, 1.0f);
        EXPECT_FLOAT_EQ(box->m_vertices[2].y, 1.0f);
    }
}

TEST_F(ParticleWorldTest, RegionDeletesCountTheParticlesInside) {
    // Ten particles at x = 0, 10, ... 90. The deletes below take separate ones, and only 20 and 90
    // are left for the final count.
    for (int32_t i = 0; i < 10; ++i) world.CreateParticle(0, i * 10.0f, 0, 0, 0, 0, 1, 0);
    const float triangle[] = {50, -10, 80, -10, 65, 20};        // 55..75 at y = 0
    EXPECT_EQ(world.DeleteParticlesInPolygon(triangle, 3), 2);  // 60 and 70
    EXPECT_EQ(world.DeleteParticlesInCircle(0, 0, 15), 2);      // 0 and 10
    EXPECT_EQ(world.DeleteParticlesInBox(40, 0, -15, 1), 3);    // 25..55: a negative extent as its size
    // An undefined centre matches nothing instead of everything.
    EXPECT_EQ(world.DeleteParticlesInCircle(std::nanf(""), 0, 10), 0);
    EXPECT_EQ(world.DeleteParticlesInBox(80, 0, 0, 0), 1);      // the point itself
    Step();
    EXPECT_EQ(world.ParticleCount(), 2);
}

TEST_F(ParticleWorldTest, AGroupTheSystemRemovesLeavesItsSlot) {
    const int32_t a = SmallGroup(0, 0);
    const int32_t b = SmallGroup(500, 0);
    EXPECT_EQ(world.GroupParticleCount(a), 1);
    // 20 pixels around the origin reach only the first group; the other is 500 pixels away.
    world.DeleteParticlesInCircle(0, 0, 20);
    Step();
    // The step removes the emptied group and its slot is cleared with it, so the table keeps no
    // pointer to a dead group and the number can be used again.
    EXPECT_EQ(world.groupTable[a], nullptr);
    EXPECT_EQ(world.GroupParticleCount(a), 0);
    EXPECT_EQ(SmallGroup(0, 0), a);

    // The second group is merged into the first, and its slot is empty straight away, without a
    // step.
    world.JoinGroups(a, b);
    EXPECT_EQ(world.groupTable[b], nullptr);
    EXPECT_EQ(world.GroupParticleCount(a), 2);
    int32_t first = -1, last = -1;
    EXPECT_TRUE(world.GroupRange(a, &first, &last));
    // `last` is exclusive, so the difference is the particle count.
    EXPECT_EQ(last - first, 2);
    world.JoinGroups(a, b);  // an empty slot: nothing
    // Joining a group to itself must leave it whole, not empty it or count its particles twice.
    world.JoinGroups(a, a);
    EXPECT_EQ(world.GroupParticleCount(a), 2);
}

TEST_F(ParticleWorldTest, SettingsReadBackInScriptUnits) {
    // Of these settings the radius is the one checked in both units: 5 pixels for the script, 0.5
    // m in the system.
    world.SetParticleRadius(5);
    EXPECT_FLOAT_EQ(world.GetParticleRadius(), 5.0f);
    EXPECT_FLOAT_EQ(world.Particles().GetRadius(), 0.5f);
    world.SetParticleDensity(2);
    world.SetParticleDamping(0.5f);
    world.SetParticleGravityScale(-1);
    world.SetParticleMaxCount(3);
    EXPECT_FLOAT_EQ(world.GetParticleDensity(), 2.0f);
    EXPECT_FLOAT_EQ(world.GetParticleDamping(), 0.5f);
    EXPECT_FLOAT_EQ(world.GetParticleGravityScale(), -1.0f);
    EXPECT_EQ(world.GetParticleMaxCount(), 3);
    // The fourth particle is refused by the maximum of 3.
    for (int32_t i = 0; i < 4; ++i) world.CreateParticle(0, 0, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(world.ParticleCount(), 3);
}

}  // namespace
}  // namespace tw

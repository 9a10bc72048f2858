// The "TW.Systems.physics" records: what the tool-built game's records put in the components, the
// engine's writers against the bytes the game-file tool wrote, and the writers' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ComponentsGame.h"
#include "ScriptCalls.h"
#include "physics/PhysicsWorld.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"

namespace tw::physics_test {
namespace {

using test::ArrayValue;

// Ties three things together: the components filled when the game loads, the records inside the
// game file, and the records the engine's writers make from description objects. The descriptions
// repeat the project's settings, so the written bytes can be searched for in the game file and
// then read back into a component. The last test breaks one part of a good description at a time
// and expects the writer to raise. Components are shared with the other tests, so whatever is read
// into one must be undone.
class PhysicsRecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadComponentsGame(); }
};

VXObjectBase* Point(double x, double y) {
    VXObjectBase* p = NewEmptyObject();
    p->SetNumberPropertyByName("x", x);
    p->SetNumberPropertyByName("y", y);
    return p;
}

// obj_crate's project keys, as a description object.
VXObjectBase* CrateDescription() {
    // Flags are given as booleans here and numbers elsewhere, so the writer has to take both. The
    // fractions are exact in binary, which lets the component tests compare floats for equality.
    VXObjectBase* d = NewEmptyObject();
    d->SetPropertyByName("physicsObject", kTrue);
    d->SetPropertyByName("physicsSensor", kFalse);
    d->SetNumberPropertyByName("physicsShape", 1);
    d->SetNumberPropertyByName("physicsDensity", 0.75);
    d->SetNumberPropertyByName("physicsRestitution", 0.25);
    d->SetNumberPropertyByName("physicsGroup", -3);
    d->SetNumberPropertyByName("physicsLinearDamping", 0.5);
    d->SetNumberPropertyByName("physicsAngularDamping", 0.125);
    d->SetNumberPropertyByName("physicsFriction", 0.625);
    d->SetPropertyByName("physicsStartAwake", kFalse);
    d->SetPropertyByName("physicsKinematic", kTrue);
    d->SetPropertyByName("physicsShapePoints", ArrayValue({BoxObject(Point(0, 0)), BoxObject(Point(32, 0)),
                                                           BoxObject(Point(32, 32)), BoxObject(Point(0.5, 32))}));
    return d;
}

// Gravity has fractions on purpose: the readers' components show 0 and -12, so a description with
// whole numbers would not exercise the truncation.
VXObjectBase* WorldRoomDescription() {
    VXObjectBase* d = NewEmptyObject();
    d->SetNumberPropertyByName("physicsWorld", 1);
    d->SetNumberPropertyByName("physicsWorldGravityX", 0.9);
    d->SetNumberPropertyByName("physicsWorldGravityY", -12.7);
    d->SetNumberPropertyByName("physicsWorldPixToMetres", 0.1);
    return d;
}

bool GameFileHolds(const std::vector<uint8_t>& record) {
    const std::vector<uint8_t> file = GameFileBytes();
    // An empty record is ruled out first, because std::search finds an empty range at the very
    // start and would report a match.
    return !record.empty() && std::search(file.begin(), file.end(), record.begin(), record.end()) != file.end();
}

TEST_F(PhysicsRecordTest, AnObjectRecordFillsEveryFieldAndThePoints) {
    const ObjectPhysicsComponent* c = GetObjectPhysicsComponent(FindObjectByIndex(kCrate));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->physicsObject);
    EXPECT_FALSE(c->physicsSensor);
    EXPECT_FALSE(c->physicsStartAwake);
    EXPECT_TRUE(c->physicsKinematic);
    EXPECT_EQ(c->physicsShape, 1);
    EXPECT_EQ(c->physicsGroup, -3);
    EXPECT_EQ(c->physicsDensity, 0.75f);
    EXPECT_EQ(c->physicsRestitution, 0.25f);
    EXPECT_EQ(c->physicsLinearDamping, 0.5f);
    EXPECT_EQ(c->physicsAngularDamping, 0.125f);
    EXPECT_EQ(c->physicsFriction, 0.625f);
    ASSERT_EQ(c->pointCount, 4);
    // Points lie flat as x, y pairs, so four points take eight floats.
    EXPECT_EQ(std::vector<float>(c->points, c->points + 8), (std::vector<float>{0, 0, 32, 0, 32, 32, 0.5f, 32}));

    // A record without points leaves none; an object without a record keeps the zero-filled component.
    const ObjectPhysicsComponent* sensor = GetObjectPhysicsComponent(FindObjectByIndex(kSensor));
    ASSERT_NE(sensor, nullptr);
    EXPECT_TRUE(sensor->physicsSensor);
    EXPECT_FALSE(sensor->physicsObject);
    EXPECT_EQ(sensor->pointCount, 0);
    EXPECT_EQ(sensor->points, nullptr);
    const ObjectPhysicsComponent* plain = GetObjectPhysicsComponent(FindObjectByIndex(kPlain));
    ASSERT_NE(plain, nullptr);
    // With no record applied the density stays zero; there is no fallback value to expect here.
    EXPECT_FALSE(plain->physicsObject);
    EXPECT_EQ(plain->physicsDensity, 0.0f);
    EXPECT_EQ(plain->points, nullptr);
}

TEST_F(PhysicsRecordTest, RoomRecordsTruncateGravityAndMakeAWorldOnlyWhenAsked) {
    const RoomPhysicsComponent* world = GetRoomPhysicsComponent(GetRoom(kWorldRoom));
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(world->physicsWorld);
    // Truncation goes toward zero: 0.9 becomes 0 and -12.7 becomes -12, where rounding down would
    // have given -13.
    EXPECT_EQ(world->gravityX, 0);
    EXPECT_EQ(world->gravityY, -12);
    EXPECT_EQ(world->pixelToMetreScale, 0.1f);
    ASSERT_NE(world->world, nullptr);
    EXPECT_EQ(world->world->scale, 0.1f);
    EXPECT_EQ(world->world->updateSpeed, 1);

    const RoomPhysicsComponent* off = GetRoomPhysicsComponent(GetRoom(kOffRoom));
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->physicsWorld);
    // The scale is stored even when no world is wanted, so a missing world doesn't mean the record
    // was ignored.
    EXPECT_EQ(off->pixelToMetreScale, 0.05f);
    EXPECT_EQ(off->world, nullptr);

    const RoomPhysicsComponent* plain = GetRoomPhysicsComponent(GetRoom(kPlainRoom));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->physicsWorld);
    EXPECT_EQ(plain->gravityX, 0);
    EXPECT_EQ(plain->gravityY, 0);
    // Unlike the other fields, the scale of a room without physics keys is 1 and not 0.
    EXPECT_EQ(plain->pixelToMetreScale, 1.0f);
    EXPECT_EQ(plain->world, nullptr);
}

TEST_F(PhysicsRecordTest, TheWritersWriteTheBytesTheToolWroteAndTheReadersReadThemBack) {
    const std::vector<uint8_t> object = WrittenRecord(WriteObjectPhysicsRecord, CrateDescription());
    // The fixed part is 48 bytes and each point adds two 4-byte floats, so four points make 80
    // bytes.
    ASSERT_EQ(object.size(), 48u + 8u * 4u);
    // The whole record must appear as one unbroken run, so a single differing byte or a shifted
    // field fails the match.
    EXPECT_TRUE(GameFileHolds(object));
    const std::vector<uint8_t> room = WrittenRecord(WriteRoomPhysicsRecord, WorldRoomDescription());
    ASSERT_EQ(room.size(), 32u);
    EXPECT_TRUE(GameFileHolds(room));
    // The 16 bytes after the first four must be zero. Checking them separately pins down that
    // region even if both the tool and the writer changed together.
    EXPECT_EQ(std::vector<uint8_t>(room.begin() + 4, room.begin() + 20), std::vector<uint8_t>(16, 0));

    // Read into obj_plain's component, then put it back as it was.
    ObjectPhysicsComponent* c = GetObjectPhysicsComponent(FindObjectByIndex(kPlain));
    // The copy keeps the old points pointer. The array read below has to be deleted before the
    // copy is put back, or it would be lost.
    const ObjectPhysicsComponent saved = *c;
    RecordFile file(object);
    ASSERT_TRUE(ApplyObjectPhysicsRecord(file.wad.data, &file.wad, FindObjectByIndex(kPlain), nullptr));
    EXPECT_TRUE(c->physicsKinematic);
    EXPECT_EQ(c->physicsGroup, -3);
    ASSERT_EQ(c->pointCount, 4);
    // Index 6 is the x of the fourth point, the one coordinate with a fraction.
    EXPECT_EQ(c->points[6], 0.5f);
    delete[] c->points;
    *c = saved;
}

TEST_F(PhysicsRecordTest, WritersRefuseWhatIsNoArrayOfPointsAndMissingKeys) {
    test::RecordErrors errors;
    struct Case {
        const char* what;
        twval points;
        const char* raised;
    };
    // This point has an x but no y, so it passes as an object and fails only when its second
    // coordinate is converted.
    VXObjectBase* numberPoint = NewEmptyObject();
    numberPoint->SetNumberPropertyByName("x", 1);
    const Case cases[] = {
        {"a number", BoxDouble(4), "5:type error"},
        {"a plain object", BoxObject(NewEmptyObject()), "5:type error"},
        {"a string", test::Str("points"), "5:type error"},
        {"an element that is no object", ArrayValue({BoxDouble(1)}), "not a point"},
        {"a point without y", ArrayValue({BoxObject(numberPoint)}), "argument is"},
    };
    for (const Case& c : cases) {
        // A fresh, otherwise complete description for each case makes the points the only possible
        // cause of the error.
        VXObjectBase* d = CrateDescription();
        d->SetPropertyByName("physicsShapePoints", c.points);
        const std::string raised = test::RaisedBy([&] { WrittenRecord(WriteObjectPhysicsRecord, d); });
        EXPECT_NE(raised.find(c.raised), std::string::npos) << c.what << ": " << raised;
    }
    VXObjectBase* noFriction = CrateDescription();
    noFriction->OpDeleteByName("physicsFriction");
    // For a missing key the test asks only that something is raised and leaves the message open.
    EXPECT_NE(test::RaisedBy([&] { WrittenRecord(WriteObjectPhysicsRecord, noFriction); }), "<nothing raised>");
    VXObjectBase* noScale = WorldRoomDescription();
    noScale->OpDeleteByName("physicsWorldPixToMetres");
    EXPECT_NE(test::RaisedBy([&] { WrittenRecord(WriteRoomPhysicsRecord, noScale); }), "<nothing raised>");
}

}  // namespace
}  // namespace tw::physics_test

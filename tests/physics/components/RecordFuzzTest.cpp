// Both record readers over truncated and bit-flipped copies of the records the writers make: every
// reader stays inside the bytes it is given (the sanitizers watch), a record cut short is refused,
// and a point count the bytes cannot hold (or a negative one) is refused with its log line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ComponentsGame.h"
#include "ScriptCalls.h"
#include "twvm/Array.h"

namespace tw::physics_test {
namespace {

// Feeds damaged physics records to the object and room readers and checks which ones they accept.
// Descriptions built here go through the real writers to get good bytes, which are then cut short
// or changed by one bit and read into the components of obj_plain and rm_plain. Those components
// belong to the game that the tests share, so each read helper puts its component back before the
// next read.
class PhysicsRecordFuzzTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadComponentsGame(); }
};

// Every key gets a value the writer can convert, so a damaged record differs from a good one only
// by what the test does to it. The point count sets the record's length.
VXObjectBase* Shape(int points) {
    VXObjectBase* d = NewEmptyObject();
    for (const char* key : {"physicsObject", "physicsSensor", "physicsShape", "physicsGroup", "physicsStartAwake",
                            "physicsKinematic"})
        d->SetNumberPropertyByName(key, 1);
    for (const char* key : {"physicsDensity", "physicsRestitution", "physicsLinearDamping", "physicsAngularDamping",
                            "physicsFriction"})
        d->SetNumberPropertyByName(key, 0.5);
    std::vector<twval> list;
    for (int i = 0; i < points; ++i) {
        VXObjectBase* p = NewEmptyObject();
        p->SetNumberPropertyByName("x", i);
        p->SetNumberPropertyByName("y", -i);
        list.push_back(BoxObject(p));
    }
    d->SetPropertyByName("physicsShapePoints", test::ArrayValue(list));
    return d;
}

VXObjectBase* World() {
    VXObjectBase* d = NewEmptyObject();
    d->SetNumberPropertyByName("physicsWorld", 1);
    d->SetNumberPropertyByName("physicsWorldGravityX", 3.5);
    d->SetNumberPropertyByName("physicsWorldGravityY", 9.5);
    d->SetNumberPropertyByName("physicsWorldPixToMetres", 0.1);
    return d;
}

// The point count sits at byte 32, inside the 48-byte fixed part. Copying it out avoids an
// unaligned read; the record must hold at least 36 bytes.
int32_t CountOf(const std::vector<uint8_t>& record) {
    int32_t n;
    std::memcpy(&n, record.data() + 32, 4);
    return n;
}

// Runs the reader over the bytes into obj_plain's component and rm_plain's, putting both back.
bool ReadObject(const std::vector<uint8_t>& bytes) {
    CObjectTW* object = FindObjectByIndex(kPlain);
    ObjectPhysicsComponent* c = GetObjectPhysicsComponent(object);
    // A shallow copy, which includes the points pointer, so the restore at the end brings back the
    // very pointer held before the read.
    const ObjectPhysicsComponent saved = *c;
    RecordFile file(bytes);
    const bool read = ApplyObjectPhysicsRecord(file.wad.data, &file.wad, object, nullptr);
    if (read) {
        EXPECT_GE(c->pointCount, 0);
        // An accepted count must fit behind the fixed part: 48 bytes plus 8 for each point, two
        // floats. Widening to 64 bits keeps a huge count from overflowing the product.
        EXPECT_LE(48 + int64_t{8} * c->pointCount, static_cast<int64_t>(bytes.size()));
        // The points from a successful read belong to this helper. They must be freed before the
        // restore overwrites the only pointer to them.
        delete[] c->points;
    }
    *c = saved;
    return read;
}

bool ReadRoom(const std::vector<uint8_t>& bytes) {
    CRoomTW* room = GetRoom(kPlainRoom);
    RoomPhysicsComponent* c = GetRoomPhysicsComponent(room);
    RecordFile file(bytes);
    const bool read = ApplyRoomPhysicsRecord(file.wad.data, &file.wad, room, nullptr);
    // The world goes first, through its setter, since the assignment below would otherwise drop
    // the pointer to it.
    SetRoomPhysicsWorld(c, nullptr);
    *c = RoomPhysicsComponent{};
    // A default component doesn't stand for the loaded state: rm_plain starts with a scale of 1,
    // which other tests check.
    c->pixelToMetreScale = 1.0f;
    return read;
}

TEST_F(PhysicsRecordFuzzTest, TruncatedRecordsAreRefused) {
    const std::vector<uint8_t> object = WrittenRecord(WriteObjectPhysicsRecord, Shape(3));
    ASSERT_EQ(object.size(), 48u + 24u);
    testing::internal::CaptureStdout();
    // Sizes below 48 lack part of the fixed fields. From 48 to 71 the count of 3 is readable but
    // needs 72 bytes, and that is the case that logs the line looked for below.
    for (size_t size = 0; size < object.size(); ++size)
        EXPECT_FALSE(ReadObject(std::vector<uint8_t>(object.begin(), object.begin() + size))) << size;
    EXPECT_TRUE(ReadObject(object));
    const std::vector<uint8_t> room = WrittenRecord(WriteRoomPhysicsRecord, World());
    ASSERT_EQ(room.size(), 32u);
    for (size_t size = 0; size < room.size(); ++size)
        EXPECT_FALSE(ReadRoom(std::vector<uint8_t>(room.begin(), room.begin() + size))) << size;
    EXPECT_TRUE(ReadRoom(room));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("The physics record of an object has 3 shape points, more than the file holds"),
              std::string::npos);
}

TEST_F(PhysicsRecordFuzzTest, EveryFlippedBitIsReadOrRefusedInsideTheRecord) {
    const std::vector<uint8_t> object = WrittenRecord(WriteObjectPhysicsRecord, Shape(2));
    const std::vector<uint8_t> room = WrittenRecord(WriteRoomPhysicsRecord, World());
    testing::internal::CaptureStdout();
    for (size_t bit = 0; bit < 8 * object.size(); ++bit) {
        std::vector<uint8_t> flipped = object;
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        // Only the count decides: the points must fit in what is there.
        const int32_t n = CountOf(flipped);
        // The record is 64 bytes with a count of 2. Turning the count into 3 asks for 72 bytes and
        // is refused, while turning it into 0 leaves unused bytes at the end and is accepted.
        // Flips outside the count change only values, so they must still read.
        EXPECT_EQ(ReadObject(flipped), n >= 0 && 48 + int64_t{8} * n <= static_cast<int64_t>(flipped.size())) << bit;
    }
    for (size_t bit = 0; bit < 8 * room.size(); ++bit) {
        std::vector<uint8_t> flipped = room;
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        // A room record has a fixed length and no count, so no single flipped bit may make the
        // reader refuse it.
        EXPECT_TRUE(ReadRoom(flipped)) << bit;
    }
    const std::string log = testing::internal::GetCapturedStdout();
    // The sign bit of the count makes it negative.
    EXPECT_NE(log.find("has -2147483646 shape points"), std::string::npos) << log;
}

}  // namespace
}  // namespace tw::physics_test

// The collision system's records over tests/collision/records/game, built by wadtool: obj_wall
// is solid; obj_a has collision events with obj_b, obj_wall and the missing object 40; obj_b
// (written not solid) has one with obj_a; obj_child inherits from obj_a; obj_plain has nothing.
// The options ask for the compatibility rules.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <unistd.h>
#include <vector>

#include "QuickExit.h"
#include "collision/CollisionComponents.h"
#include "collision/InstanceCollision.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "twvm/Object.h"
#include "wad/ComponentRegistry.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

// Checks the collision data that a loaded game leaves on objects, instances and rooms, and the
// functions that read and write it as single 32-bit words. The game is loaded once for the whole
// suite, so object components, the pair set and the compatibility option are shared by the tests.
// A test that overwrites them saves and restores the values or runs the post-load step again. The
// reader tests feed words from a small in-memory file, while the writer tests write a real
// temporary file and read the word back.
enum : int32_t { kWall = 0, kA = 1, kB = 2, kChild = 3, kPlain = 4 };

class CollisionRecordsTest : public ::testing::Test {
protected:
    // Standard output is captured during the load so that its text appears only as the failure
    // message.
    static void SetUpTestSuite() {
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(COLLISION_RECORDS_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
    }

    static ObjectCollisionComponent* Component(int32_t index) {
        CObjectTW* object = FindObjectByIndex(index);
        return object ? GetObjectCollisionComponent(object) : nullptr;
    }

    // The index must name an object of the game, as the lookup is not checked. The created hooks
    // are run by hand here, after CreateInstance has returned.
    static CInstance* NewInstance(int32_t index) {
        CInstance* instance = FindObjectByIndex(index)->CreateInstance();
        RunInstanceCreatedHooks(instance);
        return instance;
    }
};

TEST_F(CollisionRecordsTest, TheLoadMarksEveryObjectAndReadsSolidAndTheOptions) {
    for (int32_t i : {kWall, kA, kB, kChild, kPlain}) {
        ASSERT_NE(Component(i), nullptr) << i;
        // The mask picks out three flags and expects two, so this also requires kFiledByQuery to
        // be clear. Other bits are ignored.
        EXPECT_EQ(Component(i)->flags & (kCollisionEvents | kCollisionKnown | kFiledByQuery),
                  kCollisionEvents | kCollisionKnown)
            << i;
    }
    EXPECT_EQ(Component(kWall)->solid, 1u);
    EXPECT_EQ(Component(kB)->solid, 0u);
    EXPECT_EQ(Component(kPlain)->solid, 0u);
    EXPECT_TRUE(CollisionCompatibility);
}

TEST_F(CollisionRecordsTest, PairsHoldOneKeyPerPairAndNoneForAMissingObject) {
    // The larger index fills the high 32 bits and the smaller the low ones: obj_b (2) with obj_a
    // (1) is 2 << 32 | 1. Both objects have an event for that pair, yet it gives one key.
    const std::unordered_set<uint64_t> wanted = {uint64_t{kB} << 32 | kA, uint64_t{kA} << 32 | kWall};
    EXPECT_EQ(CollisionPairSet(), wanted);
    EXPECT_EQ(CollisionPairKey(7, 3), CollisionPairKey(3, 7));
    // Indices compare as unsigned: -1 is the larger.
    EXPECT_EQ(CollisionPairKey(-1, 2), uint64_t{0xFFFFFFFF} << 32 | 2);
}

TEST_F(CollisionRecordsTest, OnlyObjectsInACollisionEventAreMarkedTracked) {
    // Wipes the marks left by the load, so that a kCollisionEvents found below can only come from
    // BuildCollisionPairs.
    for (int32_t i : {kWall, kA, kB, kChild, kPlain}) Component(i)->flags = kCollisionKnown;
    BuildCollisionPairs();
    EXPECT_EQ(Component(kA)->flags, kCollisionKnown | kCollisionEvents);
    EXPECT_EQ(Component(kB)->flags, kCollisionKnown | kCollisionEvents);
    // The wall is marked as the target of obj_a's event. obj_child, which only inherits from
    // obj_a, is not.
    EXPECT_EQ(Component(kWall)->flags, kCollisionKnown | kCollisionEvents);
    EXPECT_EQ(Component(kChild)->flags, kCollisionKnown);
    EXPECT_EQ(Component(kPlain)->flags, kCollisionKnown);
    // Building again over a filled set still leaves two keys.
    EXPECT_EQ(CollisionPairSet().size(), 2u);
    // The flags were overwritten above and outlive this test, so the post-load step is run again
    // for the tests that follow.
    Collision_PostLoad(nullptr);
}

TEST_F(CollisionRecordsTest, InstancesTakeSolidFromTheirObjectAndCopiesKeepItButNotTheTree) {
    CInstance* wall = NewInstance(kWall);
    InstanceCollisionComponent* c = GetInstanceCollisionComponent(wall);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->instance, wall);
    EXPECT_TRUE(c->solid);
    EXPECT_TRUE(wall->bboxDirty);
    EXPECT_EQ((std::vector<int32_t>{c->left, c->top, c->right, c->bottom}), (std::vector<int32_t>{0, 0, 0, 0}));

    // Four different values, so that a side copied into the wrong field would show.
    c->left = 1, c->top = 2, c->right = 3, c->bottom = 4;
    c->precise = 1;
    c->inSpatialIndex = 1;
    // The copy starts from an object that is not solid, so a solid copy must have got it from the
    // wall instance.
    CInstance* copy = FindObjectByIndex(kPlain)->CreateInstance();
    copy->CopyFrom(wall);
    const InstanceCollisionComponent* d = GetInstanceCollisionComponent(copy);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->solid);
    EXPECT_TRUE(d->precise);
    EXPECT_EQ(d->inSpatialIndex, 0);
    EXPECT_EQ((std::vector<int32_t>{d->left, d->top, d->right, d->bottom}), (std::vector<int32_t>{1, 2, 3, 4}));

    // Changing the object takes solid afresh from the new one: obj_plain clears it and obj_wall
    // sets it again.
    wall->SetObject(FindObjectByIndex(kPlain));
    EXPECT_FALSE(c->solid);
    wall->SetObject(FindObjectByIndex(kWall));
    EXPECT_TRUE(c->solid);
    NewInstance(kB);
    EXPECT_FALSE(GetInstanceCollisionComponent(NewInstance(kB))->solid);
}

TEST_F(CollisionRecordsTest, EveryRoomHasItsComponent) {
    CRoomTW* room = GetRoom(0);
    ASSERT_NE(room, nullptr);
    const RoomCollisionComponent* c = GetRoomCollisionComponent(room->entity);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->treeDropped, 0);
}

// A record's word at the end of a file of `size` bytes: `tail` of its bytes lie inside.
struct ShortFile {
    std::vector<uint8_t> bytes;
    LoadedWad wad;
    // The buffer always holds 12 bytes, 8 of lead and the 4 of the word. Only the stated end
    // moves: a tail of 3 gives a size of 11. The wad points into this object's own bytes, so it
    // must not outlive them.
    ShortFile(uint32_t word, int32_t tail) : bytes(8 + 4, 0) {
        std::memcpy(bytes.data() + 8, &word, 4);
        wad.data = bytes.data();
        wad.size = 8 + tail;
        wad.start = wad.data;
        wad.end = wad.data + wad.size;
    }
    const uint8_t* Record() const { return bytes.data() + 8; }
};

TEST_F(CollisionRecordsTest, TheReadersTakeTheirWord) {
    struct Case {
        uint32_t word;
        bool compatibility;
        uint32_t solid;
    };
    // Compatibility follows bit 1, so 2 and 3 turn it on. Solid needs the whole word to equal 1: 3
    // and 0x101 both have bit 0 set and still give 0.
    const Case cases[] = {{0, false, 0}, {1, false, 1}, {2, true, 0}, {3, true, 0}, {0x101, false, 0}};
    CObjectTW* object = FindObjectByIndex(kWall);
    ObjectCollisionComponent* c = GetObjectCollisionComponent(object);
    // Both readers store into state shared by the suite, so the old values are put back after the
    // loop.
    const bool keptCompatibility = CollisionCompatibility;
    const uint32_t keptSolid = c->solid;
    for (const Case& k : cases) {
        ShortFile file(k.word, 4);
        EXPECT_TRUE(Collision_ReadOptionsComponent(file.Record(), &file.wad, nullptr, nullptr)) << k.word;
        EXPECT_EQ(CollisionCompatibility, k.compatibility) << k.word;
        EXPECT_TRUE(Collision_ReadObjectComponent(file.Record(), &file.wad, object, nullptr)) << k.word;
        EXPECT_EQ(c->solid, k.solid) << k.word;
    }
    CollisionCompatibility = keptCompatibility;
    c->solid = keptSolid;
}

TEST_F(CollisionRecordsTest, ARecordCutShortByTheFilesEndIsRefused) {
    CObjectTW* object = FindObjectByIndex(kWall);
    ObjectCollisionComponent* c = GetObjectCollisionComponent(object);
    const bool keptCompatibility = CollisionCompatibility;
    const uint32_t keptSolid = c->solid;
    for (int32_t tail : {0, 1, 3}) {
        // The wall's solid is 1 and a word of 3 would read as 0, so a store made before the length
        // check would show up below.
        ShortFile file(3, tail);
        EXPECT_FALSE(Collision_ReadOptionsComponent(file.Record(), &file.wad, nullptr, nullptr)) << tail;
        EXPECT_FALSE(Collision_ReadObjectComponent(file.Record(), &file.wad, object, nullptr)) << tail;
    }
    EXPECT_EQ(CollisionCompatibility, keptCompatibility);
    EXPECT_EQ(c->solid, keptSolid);
}

// The word the writer puts in a chunk of its own.
uint32_t WrittenWord(bool (*writer)(VXObjectBase*, WAD*), VXObjectBase* description) {
    const std::string path = testing::TempDir() + "collision_writer.wad";
    {
        // The inner block destroys the WAD before the file is opened for reading.
        WAD wad(path);
        wad.BeginChunk("TEST");
        EXPECT_TRUE(writer(description, &wad));
        wad.EndForm();
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const size_t at = bytes.find("TEST");
    // A value no caller expects, so a missing or short chunk fails the test instead of passing as
    // 0.
    uint32_t word = 0xDEADBEEF;
    // The word starts 8 bytes from the start of the tag, after the tag's four bytes and four more,
    // so 12 bytes must be present.
    if (at != std::string::npos && at + 12 <= bytes.size()) std::memcpy(&word, bytes.data() + at + 8, 4);
    return word;
}

TEST_F(CollisionRecordsTest, TheWritersPackTheDescription) {
    VXObjectBase* solid = NewEmptyObject();
    solid->SetPropertyByName("solid", BoxBool(true));
    EXPECT_EQ(WrittenWord(Collision_WriteObjectComponent, solid), 1u);
    EXPECT_EQ(WrittenWord(Collision_WriteObjectComponent, NewEmptyObject()), 0u);

    struct Case {
        double fast, compatibility;
        uint32_t word;
    };
    // A description without the keys writes 0.
    EXPECT_EQ(WrittenWord(Collision_WriteOptionsComponent, NewEmptyObject()), 0u);
    // Fast collision is bit 0 and compatibility bit 1. Any nonzero number counts as set: 5 gives
    // 1, -1 gives 2, and both together give 3.
    for (const Case& k : {Case{0, 0, 0}, Case{5, 0, 1}, Case{0, -1, 2}, Case{1, 1, 3}}) {
        VXObjectBase* options = NewEmptyObject();
        options->SetPropertyByName("useFastCollision", BoxDouble(k.fast));
        options->SetPropertyByName("collisionCompatibility", BoxDouble(k.compatibility));
        EXPECT_EQ(WrittenWord(Collision_WriteOptionsComponent, options), k.word) << k.fast << " " << k.compatibility;
    }
}

TEST_F(CollisionRecordsTest, ASecondCollisionHandlerEndsTheProcess) {
    // A repeated init must not add its hooks twice, so the count stays the same.
    const size_t hooks = InstanceCreatedHooks.size();
    CollisionSystemInit();
    EXPECT_EQ(InstanceCreatedHooks.size(), hooks);
    // The message goes to standard output: the child sends it where the death test reads.
    EXPECT_EXIT((test::QuickExitInChild(), dup2(2, 1), RegisterObjectComponentHandler("TW.Systems.collision", Collision_ReadObjectComponent)),
                testing::ExitedWithCode(1), "^Handler already exists for component with ID: TW.Systems.collision\n$");
    // The component registry is separate from the object one but refuses a repeated ID with the
    // same message. The exit happens in the death test's child process, so this process goes on.
    EXPECT_EXIT((test::QuickExitInChild(), dup2(2, 1), RegisterComponentHandler("TW.Systems.collision", Collision_ReadOptionsComponent)),
                testing::ExitedWithCode(1), "^Handler already exists for component with ID: TW.Systems.collision\n$");
}

}  // namespace
}  // namespace tw

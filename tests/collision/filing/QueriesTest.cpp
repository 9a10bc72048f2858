// The collision queries: targets, filing on demand, the tree and direct paths, and a random oracle
// of queries against a walk over every instance.
#include <cmath>
#include <limits>
#include <functional>
#include <random>
#include <set>

#include "CollisionWorld.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {
namespace {

using QueriesTest = CollisionWorld;

// Keeps the order of the list, so results can be compared both in tree order and, through Sorted,
// as plain sets of ids.
std::vector<int32_t> Ids(const std::vector<CInstance*>& list) {
    std::vector<int32_t> ids;
    for (CInstance* instance : list) ids.push_back(instance->id);
    return ids;
}
// Takes its argument by value, so it sorts a copy and accepts temporaries. Use it where the order
// in which the tree yields hits is not part of the expectation.
std::vector<int32_t> Sorted(std::vector<int32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Runs f and returns the text of the script error it raises: the message property when an object
// was thrown, otherwise the thrown value itself. An empty result means that nothing was raised, so
// comparing with a non-empty text also fails when the call succeeds. Other C++ exceptions pass
// through.
std::string RaisedText(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        // A script can throw a plain value as well as an error object, so both forms are read.
        const VXObjectBase* error = ValueToObjectOrNull(e.value);
        const twval message = error ? error->GetPropertyByName("message") : e.value;
        return ValueIsString(message) ? ValueCString(message) : "<not a string>";
    }
    return "";
}

// The result of Collision_PrepareTarget is -1 when there is nothing to test, 1 when the tree is to
// be searched and 2 when the target's instances are tested one by one.
TEST_F(QueriesTest, PrepareTargetChoosesThePath) {
    CInstance* a = Spawn(kMover, 0, 0);
    Spawn(kChild, 50, 0);
    CObjectTW* object = nullptr;
    // An instance id names a single candidate, so it takes the direct path and leaves the object
    // pointer null.
    EXPECT_EQ(Collision_PrepareTarget(a->id, &object), 2);
    EXPECT_EQ(object, nullptr);
    // The self, other and none targets are not resolved here, -5 and 999 match no object of the
    // game, and kLonely exists but has no instances. All of them end the query early.
    for (const int32_t nothing : {kTargetSelf, kTargetOther, kTargetNone, -5, 999, kLonely}) {
        EXPECT_EQ(Collision_PrepareTarget(nothing, &object), -1) << nothing;
    }
    // Even when an object has no instances, the object itself is handed back to the caller.
    EXPECT_EQ(Collision_PrepareTarget(kLonely, &object), -1);
    EXPECT_EQ(object, FindObjectByIndex(kLonely));
    // The parent has no instance of its own, yet the child at (50, 0) counts for it, so the result
    // is 1 and not -1.
    EXPECT_EQ(Collision_PrepareTarget(kParent, &object), 1);
    EXPECT_EQ(object, FindObjectByIndex(kParent));
    // Preparing a single object must not switch on filing for all; only the kTargetAll call below
    // does that.
    EXPECT_FALSE(AllObjectsFiled);
    EXPECT_EQ(Collision_PrepareTarget(kTargetAll, &object), 1);
    EXPECT_TRUE(AllObjectsFiled);

    // An object with fewer instances than the tree is deep is tested directly.
    for (int i = 0; i < 40; ++i) Spawn(kPlain, static_cast<float>(i) * 40, 300);
    UpdateDirtyBoxes();
    // The 40 boxes and the first two instances make 42, enough for a root at level 2 or more.
    // Without that depth, the one instance of kMover would not be fewer than the tree is deep, and
    // the next line would not reach the direct path.
    ASSERT_GE(InstanceSpatialIndex->Root()->level, 2);
    EXPECT_EQ(Collision_PrepareTarget(kMover, &object), 2);
    // The direct path must give the same answers as the tree: the mover covers 0 to 31 both ways,
    // so it holds this small rectangle, and the line below enters it through its left side.
    EXPECT_EQ(Collision_Rectangle(nullptr, 10, 10, 11, 11, kMover, false, false, nullptr), a);
    EXPECT_EQ(Collision_Line(nullptr, -5, 10, 5, 10, kMover, false, false, nullptr), a);
}

TEST_F(QueriesTest, FilingOnDemandFilesTheTargetAndItsDescendantsOnce) {
    // With only kCollisionKnown set, an instance stays out of the tree until it is solid or a
    // query asks for its object.
    for (int32_t i = 0; i < kObjectCount; ++i) Marks(i)->flags = kCollisionKnown;
    CInstance* parent = Spawn(kParent, 0, 0);
    CInstance* child = Spawn(kChild, 100, 0);
    CInstance* solid = Spawn(kChild, 200, 0);
    C(solid)->SetSolid(true);
    CInstance* other = Spawn(kMover, 300, 0);
    UpdateDirtyBoxes();
    ASSERT_TRUE(Filed(solid));
    ASSERT_FALSE(Filed(parent));

    CObjectTW* object = nullptr;
    // This one call marks kParent and its descendant kChild, and files their instances that have
    // no entry yet. The mover belongs to neither object and stays out.
    EXPECT_EQ(Collision_PrepareTarget(kParent, &object), 1);
    EXPECT_TRUE(Filed(parent));
    EXPECT_TRUE(Filed(child));
    EXPECT_TRUE(Filed(solid));  // one entry, not two
    EXPECT_FALSE(Filed(other));
    EXPECT_EQ(Marks(kChild)->flags, kCollisionKnown | kFiledByQuery);

    // The filed instances now follow their boxes; destroying one leaves no entry behind.
    child->SetPosition(400, 400);
    // UpdateDirtyBoxes is not called between the move and this query, so the query itself must
    // bring the queued box into the tree before searching.
    EXPECT_EQ(Collision_Rectangle(nullptr, 400, 400, 401, 401, kParent, false, false, nullptr), child);
    solid->Destroy();
    StepRoom();
    // EntriesOf only compares pointers and never reads through them, so it can be asked about an
    // instance that has been destroyed and stepped away.
    EXPECT_EQ(EntriesOf(solid), 0);
}

// Filing for all marks objects, but an instance also needs a box, must be active and must belong
// to a known object before it gets an entry.
TEST_F(QueriesTest, FilingForAllSkipsMasklessAndInactiveInstances) {
    for (int32_t i = 0; i < kObjectCount; ++i) Marks(i)->flags = kCollisionKnown;
    CInstance* box = Spawn(kMover, 0, 0);
    CInstance* bare = Spawn(kBare, 50, 50);
    CInstance* asleep = Spawn(kPlain, 100, 100);
    asleep->Deactivate();
    Marks(kLonely)->flags = 0;  // not collision-enabled: never filed, whoever asks
    CInstance* unknown = Spawn(kLonely, 150, 150);
    C(unknown)->SetSolid(true);
    EXPECT_EQ(Collision_PrepareTarget(kTargetAll, nullptr), 1);
    EXPECT_TRUE(Filed(box));
    EXPECT_FALSE(Filed(bare));
    EXPECT_EQ(EntriesOf(asleep), 0);
    // The mark is set on the object although its only instance has no sprite and could not be
    // filed.
    EXPECT_EQ(Marks(kBare)->flags, kCollisionKnown | kFiledByQuery);
    // Resets the flags after the query for all, so the next call starts from an object that is
    // neither known nor marked.
    Marks(kLonely)->flags = 0;
    // The instance count alone decides for the tree path; that the object is not known shows only
    // in the search finding nothing.
    EXPECT_EQ(Collision_PrepareTarget(kLonely, nullptr), 1);
    // Moving queues the box again, which gives filing another chance. Being solid is not enough
    // without kCollisionKnown, so no entry appears.
    unknown->SetPosition(160, 150);
    UpdateDirtyBoxes();
    EXPECT_EQ(EntriesOf(unknown), 0);
    // The box now covers (160, 150) to (191, 181), well inside this rectangle, but an unfiled
    // instance is invisible to a tree search.
    EXPECT_EQ(Collision_Rectangle(nullptr, 150, 150, 200, 200, kTargetAll, false, false, nullptr), nullptr);
    asleep->Activate();
}

TEST_F(QueriesTest, PlaceFreeSeesOnlyOtherSolidsAndPlaceEmptyEveryoneElse) {
    CInstance* self = Spawn(kMover, 0, 0);
    CInstance* wall = Spawn(kWall, 100, 0);
    CInstance* plain = Spawn(kPlain, 0, 100);
    // The asker is made solid so that the first check proves it is left out of its own test.
    C(self)->SetSolid(true);
    EXPECT_TRUE(Collision_PlaceFree(self, 0, 0));     // itself, solid
    // At x = 69 the 32 pixel box covers columns 69 to 100 and the wall begins at column 100. At x
    // = 67 it ends at column 98 and stays clear.
    EXPECT_FALSE(Collision_PlaceFree(self, 69, 0));   // touches the wall's left column
    EXPECT_TRUE(Collision_PlaceFree(self, 67, 0));
    EXPECT_TRUE(Collision_PlaceFree(self, 0, 90));    // the plain box is not solid
    // At y = 90 the asker covers rows 90 to 121 and overlaps the plain box, which starts at row
    // 100. The wall is elsewhere, so asking for its id finds the place empty.
    EXPECT_FALSE(Collision_PlaceEmpty(self, 0, 90, kTargetAll));
    EXPECT_FALSE(Collision_PlaceEmpty(self, 0, 90, plain->id));
    EXPECT_TRUE(Collision_PlaceEmpty(self, 0, 90, wall->id));
    EXPECT_TRUE(Collision_PlaceEmpty(self, 0, 0, kTargetAll));
    // Here self, other and none are not resolved to an instance: they match nothing, so the place
    // counts as empty. Collision_PositionMeeting treats self and other differently.
    for (const int32_t nothing : {kTargetSelf, kTargetOther, kTargetNone}) {
        EXPECT_TRUE(Collision_PlaceEmpty(self, 0, 90, nothing)) << nothing;
        EXPECT_EQ(Collision_InstancePlace(self, 0, 90, nothing, nullptr), nullptr) << nothing;
    }
    // The trial moves leave the instance where it was.
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(self->y, 0.0f);
}

// At the trial place (30, 0) the asker covers columns 30 to 61 and overlaps the parent, the child
// and the sleeping instance; the last must not be reported.
TEST_F(QueriesTest, InstancePlaceFindsChildrenAndListsInTreeOrder) {
    CInstance* self = Spawn(kMover, 0, 0);
    CInstance* parent = Spawn(kParent, 40, 0);
    CInstance* child = Spawn(kChild, 44, 10);
    CInstance* asleep = Spawn(kParent, 40, 5);
    asleep->Deactivate();
    for (int32_t target : {kParent, kTargetAll}) {
        SCOPED_TRACE(target);
        std::vector<CInstance*> list;
        // With a list, the hits go into the list and the result is null. Without one, the first
        // hit is returned, and it must be the one that would head the list.
        EXPECT_EQ(Collision_InstancePlace(self, 30, 0, target, &list), nullptr);
        EXPECT_EQ(Sorted(Ids(list)), Sorted({parent->id, child->id}));
        CInstance* first = Collision_InstancePlace(self, 30, 0, target, nullptr);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(first, list.front());
        EXPECT_TRUE(Collision_PlaceMeeting(self, target, 30, 0));
        EXPECT_FALSE(Collision_PlaceMeeting(self, target, -40, 0));
    }
    // Asking for the child's object leaves out its parent: matching goes down to descendants,
    // never up.
    EXPECT_EQ(Collision_InstancePlace(self, 30, 0, kChild, nullptr), child);
    // The tree path puts the real box back.
    int32_t box[4];
    C(self)->GetBBox(box);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 31, 31}));
    asleep->Activate();
}

TEST_F(QueriesTest, PositionMeetingFindsTheAskerAndResolvesSelfAndOther) {
    // Unlike the place queries, a position query does not leave out the asker.
    CInstance* self = Spawn(kMover, 0, 0);
    CInstance* box = Spawn(kPlain, 100, 0);
    EXPECT_TRUE(Collision_PositionMeeting(self, 5, 5, kTargetAll));
    EXPECT_TRUE(Collision_PositionMeeting(self, 5, 5, kTargetSelf));
    // The box's last column and row hold points up to, not including, their far edges.
    EXPECT_TRUE(Collision_PositionMeeting(self, 130.99f, 30.99f, kPlain));
    EXPECT_FALSE(Collision_PositionMeeting(self, 131, 5, kPlain));
    EXPECT_FALSE(Collision_PositionMeeting(self, 105, 5, kTargetNone));
    EXPECT_EQ(Collision_InstancePosition(105, 5, kTargetAll, nullptr), box);

    // Resolving the self target needs an asker, so a null one raises a script error instead of
    // returning false.
    EXPECT_EQ(RaisedText([] { Collision_PositionMeeting(nullptr, 0, 0, kTargetSelf); }),
              "current self is not an instance");
    ThreadContext& thread = CurrentThread();
    // The thread context outlives this test, so its other value is saved here and put back at the
    // end. The checks in between use EXPECT, which does not return early, so the restore is
    // reached.
    const twval saved = thread.other;
    thread.other = kUndefined;
    EXPECT_EQ(RaisedText([&] { Collision_PositionMeeting(self, 0, 0, kTargetOther); }),
              "current other is not an instance");
    thread.other = BoxObject(box->GetWrapper());
    EXPECT_TRUE(Collision_PositionMeeting(self, 105, 5, kTargetOther));
    // The point lies in the asker but not in the box that is now other, which shows that the
    // target was really resolved.
    EXPECT_FALSE(Collision_PositionMeeting(self, 5, 5, kTargetOther));
    thread.other = saved;
}

TEST_F(QueriesTest, ShapesSkipTheAskerWithNotmeAndNeverReportDeactivatedInstances) {
    CInstance* self = Spawn(kMover, 0, 0);
    CInstance* box = Spawn(kPlain, 20, 0);
    CInstance* asleep = Spawn(kPlain, 10, 0);
    asleep->Deactivate();
    using Query = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool, std::vector<CInstance*>*);
    // These three share one signature and can run through one table. Collision_Point takes a
    // single position, so it is checked separately below.
    const std::pair<const char*, Query> queries[] = {
        {"rectangle", Collision_Rectangle}, {"ellipse", Collision_Ellipse}, {"line", Collision_Line}};
    for (const auto& [name, query] : queries) {
        for (const int32_t target : {kTargetAll, kPlain, kMover}) {
            std::vector<CInstance*> list;
            // The area from (0, 10) to (60, 20) meets the asker at columns 0 to 31, the box at 20
            // to 51 and the sleeping one at 10 to 41. Only the first two may be listed.
            query(self, 0, 10, 60, 20, target, false, false, &list);
            std::vector<int32_t> wanted;
            if (target != kPlain) wanted.push_back(self->id);
            if (target != kMover) wanted.push_back(box->id);
            EXPECT_EQ(Sorted(Ids(list)), Sorted(wanted)) << name << " " << target;
            // Emptied so that the hits of the notme query stand alone.
            list.clear();
            query(self, 0, 10, 60, 20, target, false, true, &list);
            wanted.erase(std::remove(wanted.begin(), wanted.end(), self->id), wanted.end());
            // Once the asker is removed at most one id is left, so no sorting is needed.
            EXPECT_EQ(Ids(list), wanted) << name << " notme " << target;
        }
        // Notme applies even when the asker is named by its own id.
        EXPECT_EQ(query(self, 0, 10, 60, 20, self->id, false, true, nullptr), nullptr) << name;
        EXPECT_EQ(query(self, 0, 10, 60, 20, self->id, false, false, nullptr), self) << name;
        for (const int32_t nothing : {kTargetSelf, kTargetOther, kTargetNone})
            EXPECT_EQ(query(self, 0, 10, 60, 20, nothing, false, false, nullptr), nullptr) << name << " " << nothing;
    }
    for (const int32_t nothing : {kTargetSelf, kTargetOther, kTargetNone})
        EXPECT_EQ(Collision_Point(self, 5, 5, nothing, false, false, nullptr), nullptr) << nothing;
    std::vector<CInstance*> list;
    // The point (15, 5) is in the asker and the sleeping instance, but left of the box, which
    // starts at column 20. At x = 25 all three overlap, and notme leaves the box.
    EXPECT_EQ(Collision_Point(self, 15, 5, kTargetAll, false, false, &list), nullptr);
    EXPECT_EQ(Ids(list), std::vector<int32_t>{self->id});
    EXPECT_EQ(Collision_Point(self, 25, 5, kTargetAll, false, true, nullptr), box);
    asleep->Activate();
}

TEST_F(QueriesTest, NaNAndHugeCoordinatesFindNothingAndStaySafe) {
    Spawn(kPlain, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const int32_t target : {kTargetAll, kPlain}) {
        // A NaN in either end of the shape must give no hit, on the path for all as well as for a
        // single object.
        EXPECT_EQ(Collision_Line(nullptr, nan, 0, 10, 10, target, false, false, nullptr), nullptr);
        EXPECT_EQ(Collision_Line(nullptr, 0, 0, 10, nan, target, false, false, nullptr), nullptr);
        EXPECT_EQ(Collision_Rectangle(nullptr, nan, nan, nan, nan, target, false, false, nullptr), nullptr);
        EXPECT_EQ(Collision_Point(nullptr, nan, 0, target, false, false, nullptr), nullptr);
        // A null asker is accepted here because these targets do not refer to it.
        EXPECT_FALSE(Collision_PositionMeeting(nullptr, 0, nan, target));
        // Infinite ends clamp; the segment from far left to far right crosses the box.
        EXPECT_NE(Collision_Line(nullptr, -inf, 5, inf, 5, target, false, false, nullptr), nullptr);
        EXPECT_NE(Collision_Rectangle(nullptr, -inf, -inf, inf, inf, target, false, false, nullptr), nullptr);
    }
}

TEST_F(QueriesTest, WithoutATreeQueriesReadAnEmptyIndex) {
    CInstance* self = Spawn(kWall, 0, 0);
    CInstance* other = Spawn(kWall, 10, 0);
    UpdateDirtyBoxes();
    // As before the first room start: no tree, and nothing filed.
    delete InstanceSpatialIndex;
    // The pointer and both flags are reset together with the delete. Otherwise the pointer would
    // dangle and the walls would claim entries in a tree that no longer exists.
    InstanceSpatialIndex = nullptr;
    C(self)->inSpatialIndex = 0;
    C(other)->inSpatialIndex = 0;
    EXPECT_EQ(Collision_PrepareTarget(kMover, nullptr), -1);
    // Choosing the path looks at the instances and not at the tree, so the answer is 1 even with
    // no tree to search.
    EXPECT_EQ(Collision_PrepareTarget(kWall, nullptr), 1);
    EXPECT_EQ(Collision_Line(nullptr, 0, 5, 100, 5, kTargetAll, false, false, nullptr), nullptr);
    EXPECT_FALSE(Collision_PositionMeeting(nullptr, 15, 5, kTargetAll));
    // Reading without a tree must not create one.
    EXPECT_EQ(InstanceSpatialIndex, nullptr);
    // The trial box files the asker into a new tree; the other wall is not in it yet.
    EXPECT_TRUE(Collision_PlaceFree(self, 0, 0));
    ASSERT_NE(InstanceSpatialIndex, nullptr);
    // The move queues the other wall's box, and the next query files it. At columns 20 to 51 it
    // overlaps the asker's 0 to 31, so the place is no longer free.
    other->SetPosition(20, 0);
    EXPECT_FALSE(Collision_PlaceFree(self, 0, 0));
    EXPECT_TRUE(Filed(other));
}

// ---- the oracle ----

struct BruteQuery {
    int kind;  // 0 rectangle, 1 line, 2 point, 3 ellipse, 4 instance place, 5 position
    // The second point counts only for rectangles, lines and ellipses; the other kinds use x1 and
    // y1 alone.
    float x1, y1, x2, y2;
    int32_t target;
    // Read only for kinds 0 to 3, because the instance place and position queries take no such
    // argument.
    bool notme;
};

// States target matching without the tree or the filing marks, so the oracle does not share their
// mistakes. Inactive instances never match, an id matches one instance, an object index also
// matches descendants, and any other value matches nothing.
bool OfTarget(const CInstance* instance, int32_t target) {
    if (!instance->IsActive()) return false;
    if (target == kTargetAll) return true;
    if (IsInstanceId(target)) return instance->id == target;
    if (!IsObjectIndex(target)) return false;
    return instance->GetObjectIndex() == target || instance->object->IsDescendantOf(target);
}

TEST_F(QueriesTest, RandomQueriesMatchAWalkOverEveryInstance) {
    // The fixed seed makes a failing round repeatable with the same build. Adding, removing or
    // reordering draws changes everything that follows.
    std::mt19937 random(2813);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    // Gives a number from 0 to n - 1; n must be positive.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const int32_t objects[] = {kWall, kMover, kParent, kChild, kPlain};
    // Covers enlarged, shrunken and mirrored boxes; one instance in four is also rotated below.
    const float scales[] = {1, 0.5f, 2, -1, 0.25f};
    std::vector<CInstance*> all;
    for (int i = 0; i < 80; ++i) {
        CInstance* instance = Spawn(objects[pick(5)], uniform(-50, 450), uniform(-50, 450), scales[pick(5)],
                                    scales[pick(5)]);
        if (pick(4) == 0) instance->SetImageAngle(uniform(0, 360));
        all.push_back(instance);
    }
    // One instance alone in its object: fewer than the tree is deep, so it is tested directly.
    all.push_back(Spawn(kLonely, 200, 200));
    // The asker is part of the walked list too, so queries that do not leave it out are expected
    // to report it.
    CInstance* self = Spawn(kMover, 0, 0);
    all.push_back(self);

    for (int round = 0; round < 400; ++round) {
        // Some instances move, change size or sleep between queries.
        for (int m = 0; m < 3; ++m) {
            CInstance* moved = all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
            moved->SetPosition(uniform(-50, 450), uniform(-50, 450));
            if (pick(3) == 0) moved->SetImageXScale(scales[pick(5)]);
            // The asker is never put to sleep, so it stays a valid candidate in each round.
            if (moved != self && pick(20) == 0) {
                if (moved->flags & kInstanceDeactivated)
                    moved->Activate();
                else
                    moved->Deactivate();
            }
        }
        CInstance* toggled = all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
        // Changing solid alters both the answers of Collision_PlaceFree and whether an instance of
        // an unmarked object belongs in the tree.
        if (pick(8) == 0) C(toggled)->SetSolid(!C(toggled)->solid);
        // Now and then a room start: some objects untracked, so that queries file them on demand.
        if (round % 50 == 0) {
            // Assigning the flags also drops kFiledByQuery. The rebuild must follow, since writing
            // marks directly does not touch the entries already in the tree.
            for (int32_t o : objects) Marks(o)->flags = pick(2) ? kCollisionKnown : kCollisionKnown | kCollisionEvents;
            AllObjectsFiled = false;
            RebuildSpatialIndex(true);
        }
        // Seven fixed targets and one random instance id make the eight that pick(8) chooses from.
        // The id may belong to a sleeping instance, in which case nothing is expected.
        const int32_t targets[] = {kTargetAll, kWall, kMover, kParent, kChild, kPlain, kLonely,
                                   all[static_cast<size_t>(pick(static_cast<int>(all.size())))]->id};
        BruteQuery q{pick(6), uniform(-60, 460), uniform(-60, 460), 0, 0, targets[pick(8)], pick(2) == 0};
        // The offsets may be negative, so corners also arrive in reverse order: x1 = 100 with an
        // offset of -30 gives x2 = 70.
        q.x2 = q.x1 + uniform(-120, 120);
        q.y2 = q.y1 + uniform(-120, 120);
        const bool precise = pick(2) == 0;

        // Each query runs twice on the same state, once to collect all hits and once for the first
        // hit alone, so the two forms can be compared.
        std::vector<CInstance*> found;
        CInstance* first = nullptr;
        switch (q.kind) {
            case 0:
                Collision_Rectangle(self, q.x1, q.y1, q.x2, q.y2, q.target, precise, q.notme, &found);
                first = Collision_Rectangle(self, q.x1, q.y1, q.x2, q.y2, q.target, precise, q.notme, nullptr);
                break;
            case 1:
                Collision_Line(self, q.x1, q.y1, q.x2, q.y2, q.target, precise, q.notme, &found);
                first = Collision_Line(self, q.x1, q.y1, q.x2, q.y2, q.target, precise, q.notme, nullptr);
                break;
            case 2:
                Collision_Point(self, q.x1, q.y1, q.target, precise, q.notme, &found);
                first = Collision_Point(self, q.x1, q.y1, q.target, precise, q.notme, nullptr);
                break;
            case 3:
                Collision_Ellipse(self, q.x1, q.y1, q.x2, q.y2, q.target, precise, q.notme, &found);
                first = Collision_Ellipse(self, q.x1, q.y1, q.x2, q.y2, q.target, precise, q.notme, nullptr);
                break;
            case 4:
                Collision_InstancePlace(self, q.x1, q.y1, q.target, &found);
                first = Collision_InstancePlace(self, q.x1, q.y1, q.target, nullptr);
                break;
            default:
                Collision_InstancePosition(q.x1, q.y1, q.target, &found);
                first = Collision_InstancePosition(q.x1, q.y1, q.target, nullptr);
                break;
        }

        // The walk: every instance of the room, tested alone.
        std::vector<int32_t> wanted;
        // Kind 4 moves the asker during the walk, so its real position is kept to return it after
        // each candidate.
        const float sx = self->x, sy = self->y;
        for (CInstance* instance : all) {
            if (!OfTarget(instance, q.target)) continue;
            InstanceCollisionComponent* c = C(instance);
            bool hit = false;
            switch (q.kind) {
                case 0: hit = c->CollideRectangle(q.x1, q.y1, q.x2, q.y2, precise); break;
                case 1: hit = c->CollideLine(q.x1, q.y1, q.x2, q.y2, precise); break;
                case 2: hit = c->CollidePoint(q.x1, q.y1, precise); break;
                case 3: hit = c->CollideEllipse(q.x1, q.y1, q.x2, q.y2, precise); break;
                case 4:
                    // CollideInstance compares two instances as they stand, so the asker is really
                    // moved to the trial place and back.
                    self->SetPosition(q.x1, q.y1);
                    hit = c->CollideInstance(C(self), true);
                    self->SetPosition(sx, sy);
                    break;
                default: hit = c->CollidePoint(q.x1, q.y1, true); break;
            }
            // The place query always leaves out the asker, kinds 0 to 3 only with notme, and the
            // position query never does.
            const bool skipsSelf = q.kind == 4 || (q.kind < 4 && q.notme);
            if (hit && !(skipsSelf && instance == self)) wanted.push_back(instance->id);
        }
        const std::vector<int32_t> got = Ids(found);
        // The walk goes in spawn order and the query in tree order, so only the sorted ids can be
        // equal.
        ASSERT_EQ(Sorted(got), Sorted(wanted)) << "round " << round << " kind " << q.kind << " target " << q.target;
        ASSERT_EQ(std::set<int32_t>(got.begin(), got.end()).size(), got.size()) << "round " << round;
        if (got.empty())
            ASSERT_EQ(first, nullptr) << "round " << round;
        else
            ASSERT_EQ(first, found.front()) << "round " << round << " kind " << q.kind;
        // The yes-or-no forms agree with the lists.
        if (q.kind == 4) {
            // Collision_PlaceMeeting takes the target before the coordinates, Collision_PlaceEmpty
            // after them.
            ASSERT_EQ(Collision_PlaceMeeting(self, q.target, q.x1, q.y1), !wanted.empty()) << "round " << round;
            ASSERT_EQ(Collision_PlaceEmpty(self, q.x1, q.y1, q.target), wanted.empty()) << "round " << round;
            bool blocked = false;
            for (CInstance* instance : all) {
                // Collision_PlaceFree takes no target, so this second walk ignores q.target and
                // tests each active solid except the asker.
                if (instance == self || !instance->IsActive() || !C(instance)->solid) continue;
                self->SetPosition(q.x1, q.y1);
                blocked = blocked || C(instance)->CollideInstance(C(self), true);
                self->SetPosition(sx, sy);
            }
            ASSERT_EQ(Collision_PlaceFree(self, q.x1, q.y1), !blocked) << "round " << round;
        }
        if (q.kind == 5) {
            ASSERT_EQ(Collision_PositionMeeting(self, q.x1, q.y1, q.target), !wanted.empty()) << "round " << round;
        }
        // Every filed instance has exactly one entry.
        if (round % 50 == 0) {
            // The flag is 0 or 1, so the comparison also proves that an unfiled instance has no
            // entry. Each call collects the whole tree, which is why this runs in only 8 of the
            // 400 rounds.
            for (CInstance* instance : all)
                ASSERT_EQ(EntriesOf(instance), C(instance)->inSpatialIndex) << "round " << round;
        }
    }
    for (CInstance* instance : all)
        if (instance->flags & kInstanceDeactivated) instance->Activate();
}

}  // namespace
}  // namespace tw

// Which instances the room's tree holds, how an entry follows its box, and the rebuilds at room
// start and around a mass removal.
#include "CollisionWorld.h"

namespace tw {
namespace {

using FilingTest = CollisionWorld;

TEST_F(FilingTest, TheFilingRuleDecidesWhoEntersTheTree) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool solid;
        bool allFiled;
        bool filed;
    };
    const Case cases[] = {
        {"tracked", kCollisionKnown | kCollisionEvents, false, false, true},
        {"filed by a query", kCollisionKnown | kFiledByQuery, false, false, true},
        {"solid", kCollisionKnown, true, false, true},
        {"all filed", kCollisionKnown, false, true, true},
        {"known only", kCollisionKnown, false, false, false},
        {"solid but not known", kCollisionEvents, true, false, false},
        {"tracked but not known", kCollisionEvents | kFiledByQuery, false, true, false},
    };
    for (const Case& c : cases) {
        Marks(kMover)->flags = c.flags;
        AllObjectsFiled = c.allFiled;
        CInstance* a = Spawn(kMover, 100, 100);
        C(a)->SetSolid(c.solid);
        a->SetPosition(110, 100);
        UpdateDirtyBoxes();
        EXPECT_EQ(Filed(a), c.filed) << c.name;
        EXPECT_EQ(EntriesOf(a), c.filed ? 1 : 0) << c.name;
        a->Destroy();
        StepRoom();
        EXPECT_EQ(EntriesOf(a), 0) << c.name;
    }
}

TEST_F(FilingTest, AnEntryFollowsItsBox) {
    CInstance* a = Spawn(kMover, 100, 100);
    UpdateDirtyBoxes();
    ASSERT_TRUE(Filed(a));
    a->SetPosition(300, 40);
    a->SetImageXScale(2);
    UpdateDirtyBoxes();
    EXPECT_TRUE(Filed(a));
    EXPECT_TRUE(EntriesIn(100, 100, 131, 131).empty());
    EXPECT_EQ(EntriesIn(363, 71, 363, 71), std::vector<CInstance*>{a});  // (300, 40, 363, 71)
    EXPECT_EQ(DirtyBoxQueue.count, 0);
    EXPECT_EQ(DirtyBoxQueue.first, nullptr);
}

TEST_F(FilingTest, AStaleEntryIsStillRemoved) {
    CInstance* a = Spawn(kMover, 100, 100);
    CInstance* b = Spawn(kMover, 500, 500);
    UpdateDirtyBoxes();
    ASSERT_TRUE(Filed(a));
    // The box changes behind the tree's back: the entry is reached through the root's cover.
    C(a)->left = C(a)->right = 9000;
    C(a)->top = C(a)->bottom = 9000;
    C(a)->Unfile();
    EXPECT_EQ(EntriesOf(a), 0);
    EXPECT_EQ(C(a)->inSpatialIndex, 0);
    EXPECT_TRUE(Filed(b));
}

TEST_F(FilingTest, ClearingSolidOnAnUnmarkedObjectUnfiles) {
    Marks(kMover)->flags = kCollisionKnown;
    CInstance* a = Spawn(kMover, 100, 100);
    C(a)->SetSolid(true);
    UpdateDirtyBoxes();
    ASSERT_TRUE(Filed(a));
    C(a)->SetSolid(false);
    EXPECT_EQ(EntriesOf(a), 0);
    EXPECT_EQ(C(a)->inSpatialIndex, 0);
}

TEST_F(FilingTest, DeactivationKeepsAnEntryAndFilesNoNewOne) {
    CInstance* kept = Spawn(kMover, 100, 100);
    UpdateDirtyBoxes();
    ASSERT_TRUE(Filed(kept));
    kept->Deactivate();
    kept->SetPosition(200, 100);
    UpdateDirtyBoxes();
    EXPECT_TRUE(Filed(kept));
    EXPECT_EQ(EntriesIn(100, 100, 100, 100), std::vector<CInstance*>{kept});

    // Waking, it takes its entry to where it moved while asleep.
    kept->Activate();
    UpdateDirtyBoxes();
    EXPECT_TRUE(Filed(kept));
    EXPECT_EQ(EntriesIn(200, 100, 200, 100), std::vector<CInstance*>{kept});
    EXPECT_TRUE(EntriesIn(100, 100, 100, 100).empty());

    CInstance* asleep = Spawn(kMover, 300, 300);
    asleep->Deactivate();
    C(asleep)->ComputeBBox(true);
    UpdateDirtyBoxes();
    EXPECT_EQ(EntriesOf(asleep), 0);
    asleep->Activate();
}

TEST_F(FilingTest, FilingAnObjectTreeMarksDescendantsAndStopsAtMarkedOnes) {
    for (int32_t i = 0; i < kObjectCount; ++i) Marks(i)->flags = kCollisionKnown;
    ObjectCollisionComponent::FileObjectTree(FindObjectByIndex(kParent));
    EXPECT_EQ(Marks(kParent)->flags, kCollisionKnown | kFiledByQuery);
    EXPECT_EQ(Marks(kChild)->flags, kCollisionKnown | kFiledByQuery);
    EXPECT_EQ(Marks(kMover)->flags, kCollisionKnown);

    // A tracked object is not descended into.
    Marks(kParent)->flags = kCollisionKnown | kCollisionEvents;
    Marks(kChild)->flags = kCollisionKnown;
    ObjectCollisionComponent::FileObjectTree(FindObjectByIndex(kParent));
    EXPECT_EQ(Marks(kParent)->flags, kCollisionKnown | kCollisionEvents);
    EXPECT_EQ(Marks(kChild)->flags, kCollisionKnown);
}

// A marker entry no instance owns shows whether the tree survived the step.
TEST_F(FilingTest, TwoHundredFiftyRemovalsKeepTheTreeAndMoreRebuildIt) {
    static int marker;
    auto* const fake = reinterpret_cast<CInstance*>(&marker);
    for (const int destroyed : {250, 251}) {
        SCOPED_TRACE(destroyed);
        std::vector<CInstance*> doomed;
        for (int i = 0; i < destroyed; ++i) doomed.push_back(Spawn(kPlain, static_cast<float>(i % 40) * 8, 0));
        CInstance* survivor = Spawn(kWall, 1000, 1000);
        Marks(kWall)->flags |= kFiledByQuery;
        UpdateDirtyBoxes();
        InstanceSpatialIndex->Insert(InstanceTree::Rect{-5000, -5000, -4990, -4990}, fake);
        for (CInstance* instance : doomed) instance->Destroy();
        StepRoom();
        const bool kept = EntriesOf(fake) == 1;
        EXPECT_EQ(kept, destroyed <= 250);
        if (kept) InstanceSpatialIndex->RemoveAnywhere(InstanceTree::Rect{-5000, -5000, -4990, -4990}, fake);
        // Either way only the survivor is left, and a rebuild after a removal keeps the query marks.
        EXPECT_EQ(Entries(), std::vector<CInstance*>{survivor});
        EXPECT_TRUE(Filed(survivor));
        EXPECT_NE(Marks(kWall)->flags & kFiledByQuery, 0u);
        survivor->Destroy();
        StepRoom();
        EXPECT_TRUE(Entries().empty());
    }
}

TEST_F(FilingTest, ARoomStartFilesTheNewRoomAndClearsQueryMarks) {
    Marks(kPlain)->flags = kCollisionKnown | kFiledByQuery;
    Marks(kWall)->flags = kCollisionKnown | kFiledByQuery;
    Spawn(kMover, 10, 10);
    CInstance* keeper = Spawn(kKeeper, 40, 40);
    UpdateDirtyBoxes();
    ASSERT_EQ(Entries().size(), 2u);

    GoToRoom(1);
    ASSERT_EQ(GetCurrentRoom()->name, "rm_second");
    // The walls are solid and filed, and so is the persistent instance that came along; the plain
    // box's object lost its query mark, so it waits.
    EXPECT_EQ(FiledObjects(), (std::vector<int32_t>{kWall, kWall, kKeeper}));
    EXPECT_EQ(Marks(kPlain)->flags, kCollisionKnown);
    EXPECT_EQ(Marks(kWall)->flags, kCollisionKnown);

    GoToRoom(0);
    ASSERT_EQ(GetCurrentRoom()->name, "rm_first");
    EXPECT_EQ(FiledObjects(), std::vector<int32_t>{kKeeper});
    spawned_ = {keeper};  // the mover went with the first visit
}

TEST_F(FilingTest, APersistentRoomEnteredAgainIsFiledAgain) {
    GoToRoom(2);
    ASSERT_EQ(GetCurrentRoom()->name, "rm_kept");
    EXPECT_EQ(FiledObjects(), std::vector<int32_t>{kWall});
    GoToRoom(0);
    EXPECT_TRUE(Entries().empty());
    GoToRoom(2);
    ASSERT_EQ(GetCurrentRoom()->name, "rm_kept");
    ASSERT_EQ(FiledObjects(), std::vector<int32_t>{kWall});
    CInstance* wall = Entries().front();
    EXPECT_TRUE(Filed(wall));
    // A box still queued when the room is left stays out of the next room's tree.
    wall->SetPosition(520, 500);
    GotoRoom(0);
    ASSERT_EQ(GetCurrentRoom()->name, "rm_first");
    UpdateDirtyBoxes();
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace tw

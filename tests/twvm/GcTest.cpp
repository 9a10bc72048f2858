#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/CellPool.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/HeldValues.h"
#include "HeapTestPeer.h"
#include "twvm/Leaves.h"
#include "os/Timer.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/VMInstructions.h"
#include "twvm/WeakRef.h"

using namespace tw;

namespace {

std::set<int> gFreed;  // ids of the probes destroyed so far

// Every test runs against a collector of its own, so collections see only the test's objects.
class Gc : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gGCHeap;
        gGCHeap = new GCHeap;
        gFreed.clear();
    }
    void TearDown() override {
        gGCHeap->FinalCollect();  // frees whatever the test left, without running "dispose"
        delete gGCHeap;
        gGCHeap = saved_;
    }
    GCHeap& heap() { return *gGCHeap; }

private:
    GCHeap* saved_ = nullptr;
};

// A script object that records its own destruction, so tests never touch freed memory.
class Probe : public TaggedInherit<Probe, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "Probe";
    explicit Probe(int i) : id(i) {}
    ~Probe() override { gFreed.insert(id); }
    int id;
};

bool Freed(int id) { return gFreed.count(id) != 0; }

void Link(VXObjectBase* from, const char* name, VXObjectBase* to) { from->SetPropertyByName(name, BoxObject(to)); }

bool InRemembered(int generation, TracedGCBase* o) {
    return GCHeapTestPeer(gGCHeap).generations()[generation].remembered.Find(PtrKey(o)) != nullptr;
}

uint32_t RootCount(int generation, TracedGCBase* o) {
    const uint32_t* c = GCHeapTestPeer(gGCHeap).generations()[generation].rootCounts.Find(PtrKey(o));
    return c ? *c : 0;
}

// ---- object table ----

TEST_F(Gc, FreeSlotSearchStartsAtTheHint) {
    std::vector<Probe*> probes;
    for (int i = 0; i < 4; i++) probes.push_back(new Probe(i));
    EXPECT_EQ(probes[3]->objectIndex, 3);
    delete probes[1];
    GCHeapTestPeer(heap()).freeIndices().clear();  // with no free index, the search starts at the hint, not at slot 1
    auto* a = new Probe(10);
    auto* b = new Probe(11);
    EXPECT_EQ(a->objectIndex, 4);
    EXPECT_EQ(b->objectIndex, 5);
    EXPECT_EQ(GCHeapTestPeer(heap()).searchHint(), 6);
}

TEST_F(Gc, TheTableGrowsToOneAndAHalfTimesWhatIsNeeded) {
    for (int i = 0; i < 128; i++) new Probe(i);
    EXPECT_EQ(GCHeapTestPeer(heap()).objects().size(), 128u);
    auto* extra = new Probe(128);
    EXPECT_EQ(GCHeapTestPeer(heap()).objects().size(), 193u);  // (128 + 1) * 3 / 2
    EXPECT_EQ(extra->objectIndex, 128);
}

TEST_F(Gc, FreedSlotsAreReusedMostRecentFirst) {
    auto* a = new Probe(1);
    auto* b = new Probe(2);
    int32_t ia = a->objectIndex, ib = b->objectIndex;
    delete a;
    delete b;
    EXPECT_EQ((new Probe(3))->objectIndex, ib);
    EXPECT_EQ((new Probe(4))->objectIndex, ia);
}

// ---- roots ----

TEST_F(Gc, RootCountsBalance) {
    auto* o = new Probe(1);
    GCAddRoot(o);
    GCAddRoot(o);
    GCReleaseRoot(o);
    EXPECT_EQ(RootCount(0, o), 1u);
    EXPECT_TRUE(o->flags & kFlagRooted);
    GCReleaseRoot(o);
    EXPECT_EQ(RootCount(0, o), 0u);
    EXPECT_FALSE(o->flags & kFlagRooted);
    GCReleaseRoot(o);  // unbalanced: ignored
}

TEST_F(Gc, PermanentRootKeepsItsRootCount) {
    auto* o = new Probe(1);
    for (int i = 0; i < 3; i++) GCAddRoot(o);
    GCAddPermanentRoot(o);
    EXPECT_EQ(o->generation, 4);
    EXPECT_EQ(RootCount(4, o), 3u);
    EXPECT_EQ(RootCount(0, o), 0u);
    EXPECT_TRUE(InRemembered(4, o));
}

TEST_F(Gc, RootValueAndRelease) {
    twval holder = kUndefined;
    auto* o = new Probe(1);
    RootValue(&holder, BoxObject(o));
    EXPECT_EQ(holder, BoxObject(o));
    EXPECT_EQ(RootCount(0, o), 1u);
    EXPECT_EQ(ReleaseRootedValue(&holder), kUndefined);
    EXPECT_EQ(holder, kUndefined);
    EXPECT_EQ(RootCount(0, o), 0u);
}

// ---- barrier ----

TEST_F(Gc, BarrierRecordsOldToYoung) {
    auto* owner = new Probe(1);
    auto* target = new Probe(2);
    heap().SetGeneration(owner, 3);
    GCWriteBarrier(owner, target);
    // The holder is remembered, from the target's generation up to its own.
    EXPECT_TRUE(InRemembered(0, owner));
    EXPECT_FALSE(InRemembered(0, target));
    EXPECT_TRUE(InRemembered(1, owner));
    EXPECT_TRUE(InRemembered(2, owner));
    EXPECT_FALSE(InRemembered(3, owner));

    auto* young = new Probe(3);
    auto* other = new Probe(4);
    GCWriteBarrier(young, other);  // generation 0 owner: nothing
    EXPECT_FALSE(InRemembered(0, other));
    EXPECT_FALSE(InRemembered(0, young));
}

// Bitwise results between -32768 and 65535 reuse one leaf per value: no allocation, nothing for the
// barrier to remember, and the leaf outlives the collector it was first made under.
TEST_F(Gc, SmallBitwiseResultsShareLeavesThatOutliveTheirCollector) {
    const int32_t live = heap().LiveCount();
    const twval two = DoAnd(BoxDouble(6), BoxDouble(3));
    EXPECT_EQ(DoAnd(BoxDouble(7), BoxDouble(2)).bits, two.bits);
    EXPECT_EQ(DoShiftRight(BoxDouble(8), BoxDouble(2)).bits, two.bits);
    EXPECT_EQ(heap().LiveCount(), live);

    struct Row {
        int64_t value;
        bool shared;
    };
    for (const Row& r : {Row{-32768, true}, Row{65535, true}, Row{-32769, false}, Row{65536, false}}) {
        const twval first = DoXor(BoxDouble(static_cast<double>(r.value)), BoxDouble(0));
        const twval second = DoXor(BoxDouble(static_cast<double>(r.value)), BoxDouble(0));
        EXPECT_EQ(UnboxInt64(first), r.value);
        EXPECT_EQ(UnboxInt64(second), r.value);
        EXPECT_EQ(first.bits == second.bits, r.shared) << r.value;
    }

    auto* holder = new Probe(1);
    heap().SetGeneration(holder, 3);
    WriteBarrierValue(holder, two);
    EXPECT_FALSE(InRemembered(0, holder));

    GCCollectFull();
    gGCHeap->FinalCollect();
    delete gGCHeap;
    gGCHeap = new GCHeap;
    EXPECT_EQ(UnboxInt64(two), 2);
    EXPECT_EQ(DoOr(BoxDouble(2), BoxDouble(0)).bits, two.bits);
}

// ---- collections ----

TEST_F(Gc, FirstFrameCollectsGenerationZeroAndSmallCollectionsStayThere) {
    // Without the frame's time budget (-1; 0 is the least work a step can do, a few scans): the
    // roots scanned at its start include the constants of every function the process has loaded,
    // which earlier tests may have made plenty of. They are the process's collector's objects,
    // which this one neither marks nor counts.
    GCHeapTestPeer(heap()).frameStepBudget() = -1;
    auto* kept = new Probe(1);
    GCAddRoot(kept);
    new Probe(2);
    GCFrameStep();
    EXPECT_EQ(GCHeapTestPeer(heap()).generations()[0].lastStep, 0);
    EXPECT_LE(GCHeapTestPeer(heap()).generations()[0].markedCount, GCHeap::kMarkedLimit);
    // A small collection stays at generation 0 when it was also quick (a loaded machine may be slower).
    if (GCHeapTestPeer(heap()).generations()[0].collectionTime <= GCHeap::kTimeLimit) {
        EXPECT_EQ(GCHeapTestPeer(heap()).nextGeneration(), 0);
    }
    EXPECT_TRUE(Freed(2));
    EXPECT_FALSE(Freed(1));
}

// A permanent root that a young collection met through another root (a native's held values, the
// thread's "other") is scanned there as a holder of nothing young, outside that collection's
// remembered set. It must stay a permanent root through the full collections after.
TEST_F(Gc, APermanentRootMetAsAHolderStaysPermanent) {
    auto* permanent = new Probe(1);
    GCAddPermanentRoot(permanent);
    // A young collection walks its remembered set only when something old holds something young.
    auto* old = new Probe(2);
    GCAddRoot(old);
    heap().SetGeneration(old, 3);
    Link(old, "young", new Probe(3));
    {
        twval held[] = {BoxObject(permanent)};
        HeldValues hold(held, std::size(held));
        GCPolicyStep(0);
    }
    for (int i = 0; i < 3; i++) GCCollectFull();
    EXPECT_TRUE(InRemembered(kGenerationCount - 1, permanent));
    EXPECT_FALSE(Freed(1));
    EXPECT_FALSE(Freed(3));
    GCReleaseRoot(old);
}

TEST_F(Gc, RootedObjectsSurviveUntilReleased) {
    auto* o = new Probe(1);
    auto* child = new Probe(2);
    Link(o, "child", child);
    GCAddRoot(o);
    for (int i = 0; i < 3; i++) GCPolicyStep(0);
    EXPECT_FALSE(Freed(1));
    EXPECT_FALSE(Freed(2));
    GCReleaseRoot(o);
    GCPolicyStep(0);
    EXPECT_TRUE(Freed(1));
    EXPECT_TRUE(Freed(2));
}

// Another collector's collection may mark objects of this one (roots of the process reach them,
// as they reach the global object): the stamp it leaves must never pass for a mark of a later
// collection here. An old object that young collections do not trace keeps such a stamp until it
// comes to hold something young; the collection whose epoch met the stamp then left it untraced
// and swept what it held.
TEST_F(Gc, StampsLeftByAnotherCollectorDoNotPassForMarks) {
    auto* kept = new Probe(1);
    GCAddPermanentRoot(kept);

    GCHeap* outer = gGCHeap;
    gGCHeap = new GCHeap;
    auto* holder = new Probe(2);
    Link(holder, "kept", kept);
    GCAddRoot(holder);
    for (int i = 0; i < 4; i++) GCCollectFull();
    GCReleaseRoot(holder);
    gGCHeap->FinalCollect();
    delete gGCHeap;
    gGCHeap = outer;

    // Young collections up to the epoch before the stamp, if this collector's epochs may meet it.
    const uint32_t stamp = kept->markStamp;
    for (int i = 0; i < 64 && GCHeapTestPeer(heap()).markEpoch() + 1 < stamp; i++) GCPolicyStep(0);
    Link(kept, "young", new Probe(3));
    GCPolicyStep(0);
    EXPECT_FALSE(Freed(3));
    GCCollectFull();
    EXPECT_FALSE(Freed(3));
    EXPECT_FALSE(Freed(1));
}

TEST_F(Gc, RememberedReferenceFromAnOldObjectKeepsAYoungOne) {
    auto* owner = new Probe(1);
    heap().SetGeneration(owner, 3);
    GCHeapTestPeer(heap()).generations()[3].NoteIndex(owner->objectIndex);
    auto* young = new Probe(2);
    Link(owner, "young", young);  // through the barrier
    // The owner is unreachable, but its recorded reference keeps the young object through
    // collections of generations 0 to 2.
    for (int g = 0; g <= 2; g++) {
        GCPolicyStep(g);
        EXPECT_FALSE(Freed(1)) << g;
        EXPECT_FALSE(Freed(2)) << g;
    }
    GCPolicyStep(3);
    EXPECT_TRUE(Freed(1));
    EXPECT_TRUE(Freed(2));
}

TEST_F(Gc, GenerationTwoPromotesAndPacks) {
    std::vector<Probe*> gen0, gen1, gen2;
    auto* root = new Probe(100);
    GCAddRoot(root);
    for (int i = 0; i < 3; i++) {
        auto* a = new Probe(i);
        auto* dead = new Probe(50 + i);  // leaves a hole
        (void)dead;
        Link(root, ("a" + std::to_string(i)).c_str(), a);
        gen0.push_back(a);
    }
    auto* one = new Probe(10);
    auto* two = new Probe(11);
    Link(root, "one", one);
    Link(root, "two", two);
    heap().SetGeneration(one, 1);
    heap().SetGeneration(two, 2);
    GCHeapTestPeer(heap()).generations()[1].NoteIndex(one->objectIndex);
    GCHeapTestPeer(heap()).generations()[2].NoteIndex(two->objectIndex);

    std::vector<Probe*> survivors = {root, gen0[0], gen0[1], gen0[2], one, two};
    std::sort(survivors.begin(), survivors.end(), [](Probe* a, Probe* b) { return a->objectIndex < b->objectIndex; });
    GCPolicyStep(2);
    for (Probe* p : gen0) EXPECT_EQ(p->generation, 1);
    EXPECT_EQ(one->generation, 1);
    EXPECT_EQ(two->generation, 2);
    EXPECT_EQ(root->generation, 1);
    // The survivors are packed towards the start of the range, in their old order.
    for (size_t i = 0; i < survivors.size(); i++) EXPECT_EQ(survivors[i]->objectIndex, static_cast<int32_t>(i));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(Freed(50 + i));
}

TEST_F(Gc, GrowthAboveTwoSelectsGenerationThree) {
    auto* root = new Probe(0);
    GCAddRoot(root);
    for (int i = 0; i < 300; i++) Link(root, ("p" + std::to_string(i)).c_str(), new Probe(i + 1));
    GCGeneration& g3 = GCHeapTestPeer(heap()).generations()[3];
    g3.lastStep = 0;
    g3.referenceMarkedCount = 100;
    g3.referenceFreedCount = 0;
    GCHeapTestPeer(heap()).policyStepCount() = 1;
    GCPolicyStep(3);
    EXPECT_GT(g3.markedCount, 200);
    EXPECT_EQ(GCHeapTestPeer(heap()).nextGeneration(), 3);
}

TEST_F(Gc, Modes) {
    struct Case {
        uint8_t mode;
        bool enabled, full;
    };
    for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{2, false, true}}) {
        GCSetMode(c.mode);
        EXPECT_EQ(GCHeapTestPeer(heap()).enabled(), c.enabled);
        EXPECT_EQ(GCHeapTestPeer(heap()).fullEveryFrame(), c.full);
    }
    GCSetMode(0);
}

TEST_F(Gc, FullEveryFrameCollectsGenerationFour) {
    GCSetMode(1);
    auto* root = new Probe(0);
    GCAddRoot(root);
    auto* child = new Probe(1);
    Link(root, "c", child);
    GCFrameStep();
    EXPECT_EQ(GCHeapTestPeer(heap()).generations()[4].lastStep, 0);
    EXPECT_EQ(child->generation, 1);
    GCFrameStep();
    EXPECT_EQ(GCHeapTestPeer(heap()).generations()[4].lastStep, 1);
    EXPECT_EQ(child->generation, 2);
    GCFrameStep();
    EXPECT_EQ(child->generation, 3);
    GCFrameStep();
    EXPECT_EQ(child->generation, 3);  // nothing reaches generation 4 by promotion
}

TEST_F(Gc, DisabledCollectorNeverFrees) {
    GCSetMode(2);
    new Probe(1);
    for (int i = 0; i < 3; i++) GCFrameStep();
    EXPECT_FALSE(Freed(1));
    // Once collection is back on, the garbage made meanwhile goes with the next one.
    GCSetMode(0);
    GCPolicyStep(0);
    EXPECT_TRUE(Freed(1));
}

TEST_F(Gc, WeakReferencesClearWhenTheTargetIsFreed) {
    auto* holder = new Probe(0);
    GCAddRoot(holder);
    auto* weak = new CWeakRef;
    Link(holder, "weak", weak);
    auto* target = new Probe(1);
    weak->SetTarget(target);
    target->AddWeakRef(weak);
    GCPolicyStep(0);
    EXPECT_TRUE(Freed(1));
    EXPECT_FALSE(weak->IsAlive());
}

// ---- finalisation ----

struct DisposeLog {
    std::vector<int> ran;
    VXObjectBase* keepAlive = nullptr;  // when set, dispose stores `this` on it
};
DisposeLog gDispose;

twval RecordDispose(twval self, twval, int32_t, twval*) {
    auto* p = static_cast<Probe*>(ValueToObjectOrNull(self));
    EXPECT_FALSE(Freed(p->id));
    // What the object references is still alive while it finalises.
    if (VXObjectBase* child = ValueToObjectOrNull(p->GetPropertyByName("child"))) {
        EXPECT_FALSE(Freed(static_cast<Probe*>(child)->id));
    }
    gDispose.ran.push_back(p->id);
    if (gDispose.keepAlive) gDispose.keepAlive->SetPropertyByName("saved", self);
    return kUndefined;
}

TEST_F(Gc, DisposeRunsBeforeAnythingItReachesIsFreed) {
    gDispose = DisposeLog{};
    auto* o = new Probe(1);
    auto* child = new Probe(2);
    Link(o, "child", child);
    o->SetPropertyByName("dispose", BoxObject(NewNativeFunction(RecordDispose, 0, false, "dispose")));
    GCPolicyStep(0);
    EXPECT_EQ(gDispose.ran, std::vector<int>{1});
    EXPECT_FALSE(Freed(1));  // kept for this collection
    EXPECT_FALSE(Freed(2));
    GCPolicyStep(0);
    EXPECT_TRUE(Freed(1));
    EXPECT_TRUE(Freed(2));
    EXPECT_EQ(gDispose.ran, std::vector<int>{1});  // once
}

TEST_F(Gc, DisposeThatStoresThisResurrectsTheObject) {
    gDispose = DisposeLog{};
    auto* keeper = new Probe(0);
    GCAddRoot(keeper);
    gDispose.keepAlive = keeper;
    auto* o = new Probe(1);
    o->SetPropertyByName("dispose", BoxObject(NewNativeFunction(RecordDispose, 0, false, "dispose")));
    GCPolicyStep(0);
    gDispose.keepAlive = nullptr;
    for (int i = 0; i < 3; i++) GCPolicyStep(0);
    EXPECT_FALSE(Freed(1));
    EXPECT_EQ(keeper->GetPropertyByName("saved"), BoxObject(o));
    // Dropped again: it finalises again, then goes.
    keeper->DeleteOwnPropertyByAtom(InternAtom("saved"));
    GCPolicyStep(0);
    GCPolicyStep(0);
    EXPECT_TRUE(Freed(1));
    EXPECT_EQ(gDispose.ran, (std::vector<int>{1, 1}));
}

TEST_F(Gc, ShutdownCollectionFreesEverythingWithoutDispose) {
    gDispose = DisposeLog{};
    auto* global = new Probe(1);
    GCAddPermanentRoot(global);
    auto* o = new Probe(2);
    Link(global, "o", o);
    o->SetPropertyByName("dispose", BoxObject(NewNativeFunction(RecordDispose, 0, false, "dispose")));
    heap().FinalCollect();
    EXPECT_TRUE(Freed(1));
    EXPECT_TRUE(Freed(2));
    EXPECT_TRUE(gDispose.ran.empty());
}

// ---- permanent roots record what they already reference ----

TEST_F(Gc, PermanentRootKeepsYoungObjectsItAlreadyHolds) {
    auto* prototype = new Probe(1);
    auto* method = new Probe(2);
    Link(prototype, "method", method);  // filled while both are young
    GCAddPermanentRoot(prototype);
    for (int i = 0; i < 3; i++) GCPolicyStep(0);
    GCPolicyStep(2);
    GCPolicyStep(0);
    EXPECT_FALSE(Freed(2));
}

// ---- native roots outside traced memory ----

twval gScannedValue = kUndefined;
void ScanTestRoot() { GCMarkRootValue(gScannedValue); }

TEST_F(Gc, RootScannersKeepTheirValues) {
    static bool registered = false;
    if (!registered) GCAddRootScanner(ScanTestRoot);
    registered = true;
    auto* o = new Probe(1);
    gScannedValue = BoxObject(o);
    GCPolicyStep(0);
    EXPECT_FALSE(Freed(1));
    gScannedValue = kUndefined;
    GCPolicyStep(0);
    EXPECT_TRUE(Freed(1));
}

// ---- wrappers ----

class Native : public TaggedInherit<Native, OwnedData> {
public:
    static constexpr const char* kTypeName = "GcNative";
    void TraceChildren() override {}
};

TEST_F(Gc, WrapperOfAnOlderNativeObjectSurvivesAYoungCollection) {
    auto* native = new Native;
    GCAddRoot(native);
    heap().SetGeneration(native, 2);
    VXObjectBase* wrapper = native->GetWrapper();  // younger than its native object
    EXPECT_EQ(wrapper->generation, 0);
    int32_t index = wrapper->objectIndex;
    GCPolicyStep(0);
    EXPECT_EQ(GCHeapTestPeer(heap()).objects()[index], wrapper);
    EXPECT_EQ(native->GetWrapper(), wrapper);
}

// ---- pacing of old collections ----

TEST_F(Gc, AnOldCollectionRemembersWhatItKept) {
    std::vector<Probe*> kept;
    for (int i = 0; i < 10; i++) {
        kept.push_back(new Probe(i));
        GCAddRoot(kept.back());
    }
    for (int i = 10; i < 30; i++) new Probe(i);
    GCPolicyStep(1);
    EXPECT_EQ(GCHeapTestPeer(heap()).liveAfterOldCollection(), 0);  // a young collection says nothing of the old garbage
    GCPolicyStep(2);
    EXPECT_EQ(GCHeapTestPeer(heap()).liveAfterOldCollection(), 10);
    for (Probe* p : kept) GCReleaseRoot(p);
}

TEST_F(Gc, OldCollectionStepsGetMoreTimeOnceTheHeapHasGrown) {
    struct Case {
        int32_t generation;
        int64_t liveAfterOld;
        int32_t live;
        int64_t frameBudget;
        int64_t expected;
    };
    constexpr int64_t kBase = GCHeap::kFrameStepBudget, kMax = GCHeap::kMaxFrameStepBudget;
    // Heaps of these many times what the last old collection kept (1000 objects).
    constexpr auto kFrom = static_cast<int32_t>(GCHeap::kPaceFrom * 1000);
    constexpr auto kTo = static_cast<int32_t>(GCHeap::kPaceTo * 1000);
    const Case cases[] = {
        {1, 1000, kTo, kBase, kBase},  // young collections free no old garbage
        {2, 0, kTo, kBase, kBase},     // no old collection yet to compare with
        {2, 1000, kFrom, kBase, kBase},
        {2, 1000, (kFrom + kTo) / 2, kBase, kBase + (kMax - kBase) / 2},
        {3, 1000, kTo, kBase, kMax},
        {4, 1000, 3 * kTo, kBase, kMax},
        {2, 1000, 3 * kTo, 0, 0},  // a zero budget still asks for the least work
    };
    const int32_t live = heap().LiveCount();
    for (const Case& c : cases) {
        GCHeapTestPeer(heap()).nextGeneration() = c.generation;
        GCHeapTestPeer(heap()).liveAfterOldCollection() = c.liveAfterOld;
        GCHeapTestPeer(heap()).liveCount() = c.live;
        GCHeapTestPeer(heap()).frameStepBudget() = c.frameBudget;
        EXPECT_EQ(GCHeapTestPeer(heap()).StepBudget(), c.expected) << c.generation << " " << c.live;
    }
    GCHeapTestPeer(heap()).liveCount() = live;
    GCHeapTestPeer(heap()).nextGeneration() = 0;
    GCHeapTestPeer(heap()).frameStepBudget() = GCHeap::kFrameStepBudget;
}

TEST_F(Gc, ACollectionSpreadOverStepsIsFollowedByAnOldOneOnceTheHeapHasDoubled) {
    // What the last old collection kept: 300 objects.
    std::vector<Probe*> rooted;
    auto make = [&](int count) {
        for (int i = 0; i < count; i++) {
            rooted.push_back(new Probe(static_cast<int>(rooted.size())));
            GCAddRoot(rooted.back());
        }
    };
    make(300);
    GCPolicyStep(2);
    ASSERT_EQ(GCHeapTestPeer(heap()).liveAfterOldCollection(), 300);
    struct Case {
        int more;     // objects made since
        bool spread;  // the young collection runs in steps of the least work
        bool old;     // the next collection is of generation 2
    };
    const Case cases[] = {
        {200, true, false},  // 500: not yet twice what was kept
        {100, true, true},   // 600
        {0, false, false},   // a whole collection leaves the choice to the policy alone
    };
    GCHeapTestPeer(heap()).frameStepBudget() = 0;
    for (const Case& c : cases) {
        make(c.more);
        GCHeapTestPeer(heap()).nextGeneration() = 0;
        if (c.spread) {
            do {
                heap().PolicyStep(-1, 0);
            } while (GCHeapTestPeer(heap()).inProgress());
            ASSERT_GT(GCHeapTestPeer(heap()).stepsTaken(), 1);
        } else {
            GCPolicyStep(0);
        }
        EXPECT_EQ(GCHeapTestPeer(heap()).nextGeneration() >= 2, c.old) << heap().LiveCount();
    }
    EXPECT_EQ(GCHeapTestPeer(heap()).liveAfterOldCollection(), 300);
    for (Probe* p : rooted) GCReleaseRoot(p);
}

TEST_F(Gc, AMarkingStepsFloorOfWorkGivesWayAfterAWhile) {
    // A step keeps marking past its budget while it has done less than the program made since the
    // last one, but not for ever: a program that made a great many objects does not get a step
    // that marks the whole heap.
    VXObjectBase* root = VXObjectBase::Create();
    GCAddRoot(root);
    for (int h = 0; h < 12500; h++) {
        VXObjectBase* holder = VXObjectBase::Create();
        for (int k = 0; k < 16; k++) Link(holder, ("c" + std::to_string(k)).c_str(), VXObjectBase::Create());
        Link(root, ("h" + std::to_string(h)).c_str(), holder);
    }
    heap().Collect(0, heap().PolicySteps(), 0);
    ASSERT_TRUE(GCHeapTestPeer(heap()).inProgress());
    ASSERT_EQ(GCHeapTestPeer(heap()).phase(), GCHeap::kPhaseMark);
    GCHeapTestPeer(heap()).allocatedSinceCollection() = INT32_MAX;
    heap().Collect(0, heap().PolicySteps(), 0);
    EXPECT_EQ(GCHeapTestPeer(heap()).phase(), GCHeap::kPhaseMark) << "one step marked all of 200,000 objects";
    while (GCHeapTestPeer(heap()).inProgress()) heap().Collect(0, heap().PolicySteps(), -1);
    GCReleaseRoot(root);
}

// A script object whose trace keeps the thread off the processor for a while, as a busy machine
// does to a step; it holds the objects its trace marks besides its properties.
class Sleeper : public TaggedInherit<Sleeper, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "GcSleeper";
    void Trace() override {
        markedBefore = GCHeapTestPeer(gGCHeap).markedCount();
        if (sleepUs) SleepMicroseconds(static_cast<uint64_t>(sleepUs));
        // On the processor all along, as a read of cold memory on a loaded machine can be.
        for (const int64_t end = MonotonicMicroseconds() + spinUs; MonotonicMicroseconds() < end;) {
        }
        VXObjectBase::Trace();
        for (VXObjectBase* o : held) GCMarkObject(o);
    }
    std::vector<VXObjectBase*> held;
    int64_t sleepUs = 0;
    int64_t spinUs = 0;
    int32_t markedBefore = 0;  // objects the collection had marked when this one was traced
};

TEST_F(Gc, AStepThatLostTheProcessorEndsAtItsDeadlineWithoutItsFloor) {
    // The floor of work would keep the step marking past its deadline; the time the step spent
    // off the processor counts against it instead, and the rest of the marking waits.
    auto* sleeper = new Sleeper;
    for (int i = 0; i < 20000; i++) sleeper->held.push_back(VXObjectBase::Create());
    VXObjectBase* root = VXObjectBase::Create();
    GCAddRoot(root);
    Link(root, "s", sleeper);
    // Siblings enough that the first step's floor of reads does not reach the sleeper.
    for (int i = 0; i < 500; i++) Link(root, ("p" + std::to_string(i)).c_str(), VXObjectBase::Create());
    heap().Collect(0, heap().PolicySteps(), 0);  // the first step marks a little
    ASSERT_EQ(GCHeapTestPeer(heap()).phase(), GCHeap::kPhaseMark);
    ASSERT_NE(sleeper->markStamp, GCHeapTestPeer(heap()).markEpoch());
    GCHeapTestPeer(heap()).grayList().push_back(GrayEntry{sleeper, false});  // the next step's first
    sleeper->sleepUs = 600;  // within the floor (GCHeap::kFloorStep), past the budget of 0
    GCHeapTestPeer(heap()).allocatedSinceCollection() = 1 << 20;  // a floor of work the step cannot reach
    heap().Collect(0, heap().PolicySteps(), 0);
    sleeper->sleepUs = 0;
    ASSERT_EQ(sleeper->markStamp, GCHeapTestPeer(heap()).markEpoch()) << "the step did not reach the sleeper";
    EXPECT_EQ(GCHeapTestPeer(heap()).phase(), GCHeap::kPhaseMark);
    // After the sleeper, at most the step's floor of reads (64) before it looked at the clock.
    EXPECT_LE(GCHeapTestPeer(heap()).markedCount() - sleeper->markedBefore, 64);
    while (GCHeapTestPeer(heap()).inProgress()) heap().Collect(0, heap().PolicySteps(), -1);
    for (VXObjectBase* o : sleeper->held) EXPECT_EQ(o->markStamp, GCHeapTestPeer(heap()).markEpoch());
    GCReleaseRoot(root);
}

TEST_F(Gc, AStepsFloorOfReadsGivesWayWhenReadsAreSlow) {
    // Every step reads a few objects however short its budget, but not for however long they take:
    // once the step has run past GCHeap::kFloorStep, it ends at its next look at the clock.
    auto* sleeper = new Sleeper;
    VXObjectBase* root = VXObjectBase::Create();
    GCAddRoot(root);
    Link(root, "s", sleeper);
    for (int i = 0; i < 500; i++) Link(root, ("p" + std::to_string(i)).c_str(), VXObjectBase::Create());
    heap().Collect(0, heap().PolicySteps(), 0);
    ASSERT_EQ(GCHeapTestPeer(heap()).phase(), GCHeap::kPhaseMark);
    ASSERT_NE(sleeper->markStamp, GCHeapTestPeer(heap()).markEpoch());
    GCHeapTestPeer(heap()).grayList().push_back(GrayEntry{sleeper, false});  // the next step's first read
    sleeper->spinUs = GCHeap::kFloorStep + 600;
    GCHeapTestPeer(heap()).allocatedSinceCollection() = 0;  // no floor of work beyond the reads
    heap().Collect(0, heap().PolicySteps(), 0);
    sleeper->spinUs = 0;
    ASSERT_EQ(sleeper->markStamp, GCHeapTestPeer(heap()).markEpoch()) << "the step did not reach the sleeper";
    EXPECT_EQ(GCHeapTestPeer(heap()).phase(), GCHeap::kPhaseMark);
    // The first look comes within a look's worth of reads, and ends the step.
    EXPECT_LE(GCHeapTestPeer(heap()).markedCount() - sleeper->markedBefore, 8) << "the step read its whole floor";
    while (GCHeapTestPeer(heap()).inProgress()) heap().Collect(0, heap().PolicySteps(), -1);
    EXPECT_EQ(sleeper->markStamp, GCHeapTestPeer(heap()).markEpoch());
    GCReleaseRoot(root);
}

// ---- the GC thread ----

TEST_F(Gc, ThreadModeFreesScriptObjectsOnTheGcThread) {
    GCHeapTestPeer(heap()).threadModeRequested() = true;
    heap().StartThread();
    for (int i = 0; i < 20; i++) new Probe(i);
    GCPolicyStep(0);  // switches thread mode on; frees on the main thread this time
    for (int i = 20; i < 40; i++) new Probe(i);
    GCPolicyStep(0);  // hands the dead objects to the thread
    GCCollectFull();  // waits for the thread
    for (int i = 0; i < 40; i++) EXPECT_TRUE(Freed(i)) << i;
    heap().StopThread();
    GCHeapTestPeer(heap()).threadModeRequested() = false;
    GCPolicyStep(0);
    EXPECT_FALSE(GCHeapTestPeer(heap()).threadModeActive());
}

// ---- remembered sets ----

TEST_F(Gc, AHolderThatNoLongerHoldsAYoungObjectLeavesTheRememberedSet) {
    auto* holder = new Probe(1);
    auto* keeper = new Probe(2);
    heap().SetGeneration(holder, 3);
    heap().SetGeneration(keeper, 3);
    GCHeapTestPeer(heap()).generations()[3].NoteIndex(holder->objectIndex);
    GCHeapTestPeer(heap()).generations()[3].NoteIndex(keeper->objectIndex);
    Link(holder, "item", new Probe(10));
    Link(keeper, "item", new Probe(11));
    ASSERT_TRUE(InRemembered(0, holder));
    // The holder's young item is replaced by a number; the keeper keeps its own.
    holder->SetPropertyByName("item", BoxInt32(5));
    GCPolicyStep(0);
    EXPECT_FALSE(InRemembered(0, holder));
    EXPECT_TRUE(InRemembered(0, keeper));
    EXPECT_TRUE(Freed(10));
    EXPECT_FALSE(Freed(11));
    // Sets of older generations drop it when they are collected.
    EXPECT_TRUE(InRemembered(1, holder));
    GCPolicyStep(1);
    EXPECT_FALSE(InRemembered(1, holder));
    EXPECT_TRUE(InRemembered(1, keeper));
}

// ---- collections spread over frame steps ----

// A rooted head and a chain of `length` objects behind it, so that marking takes many steps.
struct Chain {
    Probe* head;
    Probe* tail;
    std::vector<Probe*> all;
};
Chain MakeChain(int firstId, int length) {
    auto* head = new Probe(firstId);
    GCAddRoot(head);
    Chain chain{head, head, {head}};
    for (int i = 1; i < length; i++) {
        auto* next = new Probe(firstId + i);
        Link(chain.tail, "next", next);
        chain.tail = next;
        chain.all.push_back(next);
    }
    return chain;
}

// Frame steps until the collection in progress ends; returns how many it took.
int StepToTheEnd() {
    int steps = 0;
    do {
        GCFrameStep();
        steps++;
    } while (GCHeapTestPeer(gGCHeap).inProgress() && steps < 1000000);
    return steps;
}

TEST_F(Gc, MarkingSpreadOverStepsKeepsWhatTheProgramMovesAndMakes) {
    GCHeapTestPeer(heap()).frameStepBudget() = 0;
    Chain chain = MakeChain(0, 4000);
    auto* moved = new Probe(9000);
    Link(chain.tail, "moved", moved);
    auto* carried = new Probe(9005);
    Link(chain.tail, "carried", carried);
    // The first steps may go to what the process's roots hold (constants of programs that earlier
    // tests loaded): step until marking has reached the head, and not yet the tail.
    int steps = 0;
    do GCFrameStep();
    while (!GCIsMarked(chain.head) && ++steps < 100);
    ASSERT_TRUE(GCHeapTestPeer(heap()).inProgress());
    ASSERT_EQ(GCHeapTestPeer(heap()).phase(), GCHeap::kPhaseMark);
    ASSERT_TRUE(GCIsMarked(chain.head));
    ASSERT_FALSE(GCIsMarked(chain.tail));
    // Into the scanned head, out of the unscanned tail: only the barrier can keep it.
    Link(chain.head, "moved", moved);
    chain.tail->SetPropertyByName("moved", kUndefined);
    // Made while marking: one held by the scanned head, one held only by a new object.
    auto* made = new Probe(9001);
    auto* inner = new Probe(9002);
    Link(made, "inner", inner);
    Link(chain.head, "made", made);
    auto* rooted = new Probe(9003);
    GCAddRoot(rooted);
    auto* garbage = new Probe(9004);
    (void)garbage;
    // Out of the unscanned tail into an object made meanwhile, which marking never scans: the
    // barrier of that store is all that keeps it.
    auto* carrier = new Probe(9006);
    Link(carrier, "carried", carried);
    Link(chain.head, "carrier", carrier);
    chain.tail->SetPropertyByName("carried", kUndefined);
    EXPECT_GT(StepToTheEnd(), 2);
    for (int id : {0, 3999, 9000, 9001, 9002, 9003, 9005, 9006}) EXPECT_FALSE(Freed(id)) << id;
    // Objects made while marking count as marked: the garbage goes with the next collection.
    EXPECT_FALSE(Freed(9004));
    GCPolicyStep(0);
    EXPECT_TRUE(Freed(9004));
    EXPECT_FALSE(Freed(9000));
    GCReleaseRoot(rooted);
}

TEST_F(Gc, ACollectionSpreadOverStepsFreesExactlyWhatAFullOneFrees) {
    // The same heap twice: once collected in one call, once over many frame steps.
    std::set<int> freedAtOnce;
    for (int spread = 0; spread < 2; spread++) {
        gFreed.clear();
        GCHeapTestPeer(heap()).frameStepBudget() = spread ? 0 : GCHeap::kFrameStepBudget;
        Chain chain = MakeChain(spread * 100000, 3000);
        for (int i = 0; i < 3000; i += 3) {
            // Every third object of the chain has a dead pair that points back at it.
            auto* dead = new Probe(spread * 100000 + 50000 + i);
            Link(dead, "back", chain.all[static_cast<size_t>(i)]);
            Link(dead, "other", new Probe(spread * 100000 + 70000 + i));
        }
        if (spread) {
            EXPECT_GT(StepToTheEnd(), 10);
        } else {
            GCPolicyStep(0);
        }
        std::set<int> freed;
        for (int id : gFreed) freed.insert(id - spread * 100000);
        EXPECT_EQ(freed.size(), 2000u);
        if (spread)
            EXPECT_EQ(freed, freedAtOnce);
        else
            freedAtOnce = freed;
        GCReleaseRoot(chain.head);
        GCCollectFull();
    }
}

TEST_F(Gc, ExactEntryPointsFinishASpreadCollectionFirst) {
    GCHeapTestPeer(heap()).frameStepBudget() = 0;
    Chain chain = MakeChain(0, 3000);
    GCFrameStep();
    ASSERT_TRUE(GCHeapTestPeer(heap()).inProgress());
    auto* garbage = new Probe(9000);  // counted as marked by the collection in progress
    (void)garbage;
    int32_t steps = heap().PolicySteps();
    GCPolicyStep(0);
    EXPECT_FALSE(GCHeapTestPeer(heap()).inProgress());
    EXPECT_EQ(heap().PolicySteps(), steps + 2);  // the one in progress, then the one asked for
    EXPECT_TRUE(Freed(9000));

    GCFrameStep();
    ASSERT_TRUE(GCHeapTestPeer(heap()).inProgress());
    GCReleaseRoot(chain.head);
    GCCollectFull();
    EXPECT_FALSE(GCHeapTestPeer(heap()).inProgress());
    for (int id : {0, 1500, 2999}) EXPECT_TRUE(Freed(id)) << id;

    // The shutdown collection (TearDown) ends one in progress as well.
    Chain again = MakeChain(5000, 3000);
    (void)again;
    GCFrameStep();
    EXPECT_TRUE(GCHeapTestPeer(heap()).inProgress());
}

twval Answer(twval, twval, int32_t, twval*) { return BoxInt32(42); }

// What is made while collection is off is young all the same. Once it is back on, an exact
// collection promotes the young generation (its holders' remembered entries move up with it), and
// frame steps then collect the young objects made after, whose slots lie around those made while it
// was off: an old holder still keeps what it got back then, a built-in read then or between the
// steps among it.
TEST_F(Gc, WhatWasMadeWhileCollectionWasOffOutlivesLaterYoungCollections) {
    auto* holder = new Probe(0);
    GCAddPermanentRoot(holder);
    for (int i = 0; i < 64; i++) new Probe(100 + i);  // garbage in the slots below what comes next
    GCSetMode(2);
    Link(holder, "held", new Probe(1));
    const uint32_t readOff = InternAtom("readWhileOff"), readLater = InternAtom("readBetweenSteps");
    DefineNativeFunction(holder, readOff, Answer, 0, "readWhileOff", 0);
    DefineNativeFunction(holder, readLater, Answer, 0, "readBetweenSteps", 0);
    ASSERT_NE(ValueToFunction(holder->GetPropertyByAtom(readOff)), nullptr);
    GCSetMode(0);
    GCCollectFull();
    ASSERT_TRUE(Freed(100));
    GCHeapTestPeer(heap()).frameStepBudget() = 0;
    for (int i = 0; i < 2000; i++) new Probe(1000 + i);
    GCFrameStep();
    ASSERT_TRUE(GCHeapTestPeer(heap()).inProgress());
    EXPECT_EQ(GCHeapTestPeer(heap()).runningGeneration(), 0);
    ASSERT_NE(ValueToFunction(holder->GetPropertyByAtom(readLater)), nullptr);
    for (int i = 0; i < 100; i++) new Probe(5000 + i);
    StepToTheEnd();
    EXPECT_TRUE(Freed(1000));
    ASSERT_FALSE(Freed(1));
    for (uint32_t atom : {readOff, readLater})
        EXPECT_EQ(InvokeFunction(kUndefined, holder->GetPropertyByAtom(atom), 0, nullptr), BoxInt32(42));
}

TEST_F(Gc, RememberedHoldersSeededOverStepsKeepWhatTheyHold) {
    // Old holders of young items: a young collection walks their remembered set a few at a time,
    // while the program moves items between holders and remembers new holders, so many that the
    // set grows and its entries move under the walk.
    GCHeapTestPeer(heap()).frameStepBudget() = 0;
    auto oldHolder = [&](int id) {
        auto* h = new Probe(id);
        heap().SetGeneration(h, 3);
        GCHeapTestPeer(heap()).generations()[3].NoteIndex(h->objectIndex);
        return h;
    };
    std::vector<Probe*> holders;
    for (int i = 0; i < 600; i++) {
        holders.push_back(oldHolder(i));
        Link(holders.back(), "item", new Probe(10000 + i));
    }
    const int32_t slotsBefore = GCHeapTestPeer(heap()).generations()[0].remembered.Capacity();
    // Half way through the walk (the first 200 holders' items are kept by nothing else):
    for (int step = 0; step < 10; step++) GCFrameStep();
    ASSERT_TRUE(GCHeapTestPeer(heap()).inProgress());
    ASSERT_EQ(GCHeapTestPeer(heap()).phase(), GCHeap::kPhaseMark);
    // the items of the last 200 holders move to the 200 before them, the last 200 are left with
    // nothing young, and 300 new holders take new items.
    for (size_t i = 200; i < 400; i++) holders[i]->SetPropertyByName("item", holders[i + 200]->GetPropertyByName("item"));
    for (size_t i = 400; i < holders.size(); i++) holders[i]->SetPropertyByName("item", BoxInt32(1));
    std::vector<Probe*> added;
    for (int i = 0; i < 300; i++) {
        added.push_back(oldHolder(1000 + i));
        Link(added.back(), "item", new Probe(20000 + i));
    }
    ASSERT_GT(GCHeapTestPeer(heap()).generations()[0].remembered.Capacity(), slotsBefore);
    EXPECT_GT(StepToTheEnd(), 5);
    for (int i = 0; i < 200; i++) EXPECT_FALSE(Freed(10000 + i)) << i;
    for (int i = 400; i < 600; i++) EXPECT_FALSE(Freed(10000 + i)) << i;
    for (int i = 0; i < 300; i++) EXPECT_FALSE(Freed(20000 + i)) << i;
    for (size_t i = 0; i < 400; i++) EXPECT_TRUE(InRemembered(0, holders[i])) << i;
    for (Probe* h : added) EXPECT_TRUE(InRemembered(0, h));
    // The items replaced while marking ran may have been marked before; the next collection frees
    // them and drops the holders left with nothing young (which the walk may have scanned before
    // they lost their items).
    GCPolicyStep(0);
    for (int i = 0; i < 600; i++) EXPECT_EQ(Freed(10000 + i), i >= 200 && i < 400) << i;
    for (int i = 0; i < 300; i++) EXPECT_FALSE(Freed(20000 + i)) << i;
    for (size_t i = 0; i < holders.size(); i++) EXPECT_EQ(InRemembered(0, holders[i]), i < 400) << i;
}

TEST_F(Gc, ASpreadSweepHandsEachStepsDeadObjectsToTheGcThread) {
    GCHeapTestPeer(heap()).threadModeRequested() = true;
    heap().StartThread();
    GCPolicyStep(0);  // switches thread mode on
    GCHeapTestPeer(heap()).frameStepBudget() = 0;
    for (int i = 0; i < 3000; i++) new Probe(i);
    int sweepSteps = 0;
    int32_t requested = GCHeapTestPeer(heap()).passesRequested().load();
    do {
        bool sweeping = GCHeapTestPeer(heap()).inProgress() && GCHeapTestPeer(heap()).phase() == GCHeap::kPhaseSweep;
        GCFrameStep();
        if (sweeping) sweepSteps++;
    } while (GCHeapTestPeer(heap()).inProgress());
    EXPECT_GT(sweepSteps, 1);
    // A step whose batch finds the thread still busy leaves it for a later step, so a loaded
    // machine may see the batches joined into fewer passes.
    EXPECT_GE(GCHeapTestPeer(heap()).passesRequested().load() - requested, 1);
    GCCollectFull();  // waits for the thread
    for (int i = 0; i < 3000; i++) ASSERT_TRUE(Freed(i)) << i;
    heap().StopThread();
    GCHeapTestPeer(heap()).threadModeRequested() = false;
    GCPolicyStep(0);
}

int64_t gTrimNow = 0;  // the clock the pool's trims read in the test below

// A game that made a large heap and dropped it gets its memory back from the frame steps, once the
// heap has stayed small for a while.
TEST_F(Gc, AHeapThatShrankGivesItsMemoryBackFromTheFrameSteps) {
    // Enough that the policy finds it worth giving back whatever else the process holds.
    constexpr size_t kBytes = size_t{32} << 20;
    gTrimNow = 0;
    SetCellTrimClock([] { return gTrimNow; });
    GCFrameStep();
    TrimFreeCells(0);  // what earlier tests left free is not this test's to give back
    const size_t held = CellBytesHeld();
    const size_t inUse = CellBytesInUse();
    auto* head = new Probe(-1);
    GCAddRoot(head);
    VXObjectBase* last = head;
    for (int i = 0; CellBytesInUse() < inUse + kBytes; i++) {
        auto* next = new Probe(i);
        Link(last, "n", next);
        last = next;
    }
    GCCollectFull();
    EXPECT_GE(CellBytesHeld(), held + kBytes / 2);
    GCReleaseRoot(head);
    GCCollectFull();
    EXPECT_LT(CellBytesInUse(), inUse + (size_t{1} << 20));
    // Frames of a tenth of a second: the pool keeps its pages until the heap has been small for a
    // whole window of the trim's policy, then gives them back.
    for (int64_t frame = 0; frame < 3 * CellTrimPolicy::kWindowMs / 100; frame++) {
        gTrimNow += 100;
        GCFrameStep();
    }
    WaitForCellTrim();
    SetCellTrimClock(nullptr);
    // Down to what it held before, or to what the policy keeps for a heap of this size.
    EXPECT_LE(CellBytesHeld(), std::max(held, inUse + inUse / 4 + 2 * CellTrimPolicy::kSlackBytes));
}

}  // namespace

// Marking shared between the main thread and helper threads gives exactly what one thread gives,
// also when it is spread over steps while the program changes the heap between them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Heap.h"
#include "HeapTestPeer.h"
#include "twvm/Object.h"

using namespace tw;

namespace {

// A script object whose trace must run on the main thread: it records the thread and then traces
// as any script object.
std::atomic<int> gMainOnlyTraces{0};
std::atomic<int> gMainOnlyTracesElsewhere{0};
std::thread::id gMainThread;

class MainOnly : public TaggedInherit<MainOnly, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "MainOnlyProbe";
    void Trace() override {
        gMainOnlyTraces++;
        if (std::this_thread::get_id() != gMainThread) gMainOnlyTracesElsewhere++;
        VXObjectBase::Trace();
    }
};

class GcParallelMark : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gGCHeap;
        gGCHeap = new GCHeap;
        gMainThread = std::this_thread::get_id();
        gMainOnlyTraces = 0;
        gMainOnlyTracesElsewhere = 0;
    }
    void TearDown() override {
        gGCHeap->FinalCollect();
        delete gGCHeap;
        gGCHeap = saved_;
    }
    static GCHeap& heap() { return *gGCHeap; }
    // The next collections mark on `helpers` helper threads besides the main thread.
    static void UseHelpers(int helpers) {
        heap().SetWorkerHelpers(helpers);
        GCHeapTestPeer(heap()).forceParallelMark() = helpers > 0;
    }
    // What `run` gives on the main thread alone and with three helpers, each on a heap of its own
    // that `prepare` sets up. Objects of another collector (atoms interned under an earlier heap)
    // keep the mark stamps it left, and a collection of the same epoch does not count them: both
    // runs come right after the same run alone, so that they meet the same stamps.
    template <class Run, class Prepare>
    auto AloneAndShared(Run run, Prepare prepare) {
        UseHelpers(0);
        prepare();
        run();
        TearDown();
        SetUp();
        UseHelpers(0);
        prepare();
        const auto alone = run();
        TearDown();
        SetUp();
        UseHelpers(3);
        prepare();
        const auto shared = run();
        return std::make_pair(alone, shared);
    }
    template <class Run>
    auto AloneAndShared(Run run) {
        return AloneAndShared(run, [] {});
    }

private:
    GCHeap* saved_ = nullptr;
};

constexpr int kFanOut = 16;

// A rooted 16-ary tree of holders over items. Every eighth item is traced by the main thread only
// and holds a plain object that nothing else holds; as many are arrays.
class Forest {
public:
    explicit Forest(int items) {
        for (int i = 0; i < kFanOut; i++) atoms_[i] = InternAtom(("c" + std::to_string(i)).c_str());
        std::vector<VXObjectBase*> level;
        for (int i = 0; i < items; i++) level.push_back(NewItem());
        bool leaves = true;
        while (level.size() > 1) {
            std::vector<VXObjectBase*> up;
            for (size_t i = 0; i < level.size(); i += kFanOut) {
                VXObjectBase* holder = VXObjectBase::Create();
                for (size_t k = 0; k < kFanOut && i + k < level.size(); k++)
                    holder->SetPropertyByAtom(atoms_[k], BoxObject(level[i + k]));
                up.push_back(holder);
            }
            if (leaves) leafHolders_ = up;
            if (!leaves && parents_.empty()) parents_ = up;
            leaves = false;
            level.swap(up);
        }
        root_ = level[0];
        GCAddRoot(root_);
    }
    ~Forest() { GCReleaseRoot(root_); }

    // One frame of a program: items replaced by new ones, items moved between holders (also from
    // holders marking has not reached into ones it has scanned), and now and then a whole holder
    // replaced by a new one.
    void Change(int frame) {
        for (int i = 0; i < 150; i++) Set(Random(), BoxObject(NewItem()));
        for (int i = 0; i < 40; i++) {
            const uint64_t a = Random(), b = Random();
            const twval moved = Get(a);
            Set(b, moved);
            Set(a, BoxInt32(i));
        }
        if (frame % 7 == 0) {
            const size_t h = Random() % leafHolders_.size();
            VXObjectBase* fresh = VXObjectBase::Create();
            for (int k = 0; k < kFanOut; k++) fresh->SetPropertyByAtom(atoms_[k], BoxObject(NewItem()));
            parents_[h / kFanOut]->SetPropertyByAtom(atoms_[h % kFanOut], BoxObject(fresh));
            leafHolders_[h] = fresh;
        }
    }

    // Objects reachable from the root; reading each one (under the address sanitizer) fails if
    // one was freed.
    size_t Reachable() const {
        std::unordered_set<const void*> seen;
        std::vector<VXObjectBase*> stack{root_};
        while (!stack.empty()) {
            VXObjectBase* o = stack.back();
            stack.pop_back();
            if (!seen.insert(o).second) continue;
            for (uint32_t i = 0; i < o->slotCount; i++)
                if (VXObjectBase* child = ValueToObjectOrNull(o->slots[i])) stack.push_back(child);
            TaggedBase* native = NativeSlotObject(o->nativeSlot);
            if (native && native->typeId == VXArray::StaticTypeId()) {
                auto* array = static_cast<VXArray*>(native);
                seen.insert(array);
                for (uint64_t i = 0; i < array->Length(); i++)
                    if (VXObjectBase* child = ValueToObjectOrNull(array->Get(i))) stack.push_back(child);
            }
        }
        return seen.size();
    }

private:
    VXObjectBase* NewItem() {
        const uint32_t n = next_++;
        if (n % 8 == 4) {
            // An array (traced by helpers too) whose elements nothing else holds.
            VXArray* array = VXArray::Create(0);
            array->Push(BoxObject(VXObjectBase::Create()));
            array->Push(BoxInt32(static_cast<int32_t>(n)));
            return array->GetWrapper();
        }
        VXObjectBase* item = n % 8 == 0 ? new MainOnly : VXObjectBase::Create();
        item->SetPropertyByName("v", BoxInt32(static_cast<int32_t>(n)));
        if (n % 8 == 0) item->SetPropertyByName("inner", BoxObject(VXObjectBase::Create()));
        return item;
    }
    uint64_t Random() {  // xorshift64
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        return random_ % (leafHolders_.size() * kFanOut);
    }
    twval Get(uint64_t item) { return leafHolders_[item / kFanOut]->GetPropertyByAtom(atoms_[item % kFanOut]); }
    void Set(uint64_t item, twval v) { leafHolders_[item / kFanOut]->SetPropertyByAtom(atoms_[item % kFanOut], v); }

    uint32_t atoms_[kFanOut];
    VXObjectBase* root_ = nullptr;
    std::vector<VXObjectBase*> leafHolders_;
    std::vector<VXObjectBase*> parents_;  // the holders of the leaf holders
    uint32_t next_ = 0;
    uint64_t random_ = 0x9e3779b97f4a7c15ull;
};

// Exact collections of every generation between program frames: what each one marks and leaves.
std::vector<int64_t> ExactCollections(int frames) {
    Forest forest(12000);
    GCPolicyStep(3);
    GCPolicyStep(3);
    std::vector<int64_t> seen;
    for (int frame = 0; frame < frames; frame++) {
        forest.Change(frame);
        const int g = frame % 5;
        GCPolicyStep(g);
        seen.push_back(GCHeapTestPeer(gGCHeap).generations()[g].markedCount);
        seen.push_back(gGCHeap->LiveCount());
    }
    GCCollectFull();
    EXPECT_EQ(static_cast<size_t>(gGCHeap->LiveCount()), forest.Reachable());
    return seen;
}

TEST_F(GcParallelMark, ExactCollectionsMarkWhatOneThreadMarks) {
    const auto [alone, shared] = AloneAndShared([] { return ExactCollections(15); });
    EXPECT_EQ(shared, alone);
    EXPECT_GT(gMainOnlyTraces.load(), 0);
    EXPECT_EQ(gMainOnlyTracesElsewhere.load(), 0);
}

// Collections of every generation spread over many small steps, the program changing the heap
// between them: nothing reachable is freed, and a full collection afterwards leaves only what is
// reachable.
TEST_F(GcParallelMark, MarkingSpreadOverStepsKeepsWhatTheProgramMovesAndMakes) {
    for (int helpers : {0, 3}) {
        TearDown();
        SetUp();
        UseHelpers(helpers);
        Forest forest(12000);
        GCPolicyStep(3);
        GCPolicyStep(3);
        int collections = 0, markSteps = 0;
        for (int frame = 0; collections < 5 && frame < 5000; frame++) {
            if (!GCHeapTestPeer(heap()).inProgress()) {
                GCHeapTestPeer(heap()).nextGeneration() = collections % 4;
                collections++;
            }
            forest.Change(frame);
            // Marking as little as a step can; the other phases in one step.
            const bool marking = !GCHeapTestPeer(heap()).inProgress() || GCHeapTestPeer(heap()).phase() == GCHeap::kPhaseMark;
            GCHeapTestPeer(heap()).frameStepBudget() = marking ? 0 : 1000000;
            if (marking) markSteps++;
            GCFrameStep();
            if (frame % 16 == 0) {
                ASSERT_GT(forest.Reachable(), 5000u);  // reads every reachable object
            }
        }
        while (GCHeapTestPeer(heap()).inProgress()) GCFrameStep();
        EXPECT_GT(markSteps, 20) << helpers;
        const size_t reachable = forest.Reachable();
        GCCollectFull();
        EXPECT_EQ(static_cast<size_t>(heap().LiveCount()), reachable) << helpers;
        EXPECT_EQ(gMainOnlyTracesElsewhere.load(), 0);
    }
}

// Objects only the main thread may trace, reached by helpers, are traced, and so is what they
// alone hold.
TEST_F(GcParallelMark, KindsHelpersMayNotTraceAreTracedOnTheMainThread) {
    UseHelpers(3);
    // What the process's own roots hold of other collectors' objects (constants of the programs
    // earlier tests loaded) is marked and counted too: a collection before the test's objects
    // exist counts it.
    GCCollectFull();
    const int32_t elsewhere = GCHeapTestPeer(heap()).generations()[4].markedCount - heap().LiveCount();
    VXObjectBase* root = VXObjectBase::Create();
    GCAddRoot(root);
    // A wide fan: plain holders, each with main-only objects that alone hold plain chains.
    int mainOnly = 0;
    for (int i = 0; i < 200; i++) {
        VXObjectBase* holder = VXObjectBase::Create();
        root->SetPropertyByName(("h" + std::to_string(i)).c_str(), BoxObject(holder));
        for (int k = 0; k < 8; k++) {
            auto* special = new MainOnly;
            mainOnly++;
            holder->SetPropertyByName(("m" + std::to_string(k)).c_str(), BoxObject(special));
            VXObjectBase* chain = special;
            for (int d = 0; d < 4; d++) {
                VXObjectBase* next = VXObjectBase::Create();
                chain->SetPropertyByName("next", BoxObject(next));
                chain = next;
            }
        }
    }
    const int32_t live = heap().LiveCount();
    for (int i = 0; i < 500; i++) VXObjectBase::Create();  // garbage
    GCCollectFull();
    EXPECT_EQ(heap().LiveCount(), live);
    EXPECT_EQ(GCHeapTestPeer(heap()).generations()[4].markedCount, live + elsewhere);
    EXPECT_EQ(gMainOnlyTraces.load(), mainOnly);
    EXPECT_EQ(gMainOnlyTracesElsewhere.load(), 0);
    GCReleaseRoot(root);
}

// Waits for helpers that grow their mark bits, which they do outside the collector's rounds.
void WaitForHelpersBits() {
    for (int i = 0; i < 5000 && GCHeapTestPeer(gGCHeap).HelpersGrowingBits(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Collections of everything in steps as small as they come (the helpers' bits merged a few words a
// step); the program changes the heap before each. What each marks and leaves, how many of those
// marks helpers made, and how many steps merges took.
struct MergedInSteps {
    std::vector<int64_t> seen;
    int64_t helperMarks = 0;
    int mergeSteps = 0;
};
MergedInSteps CollectionsMergedInSteps(int collections) {
    Forest forest(12000);
    GCHeapTestPeer(gGCHeap).mergeChunkWords() = 8;
    GCHeapTestPeer(gGCHeap).frameStepBudget() = 0;
    MergedInSteps result;
    for (int c = 0; c < collections; c++) {
        WaitForHelpersBits();
        forest.Change(c);
        for (int i = 0; i < 2000; i++) VXObjectBase::Create();  // garbage
        const int64_t helperMarks = GCHeapTestPeer(gGCHeap).helperMarks();
        GCHeapTestPeer(gGCHeap).nextGeneration() = 3;
        do {
            const bool merging = GCHeapTestPeer(gGCHeap).inProgress() && GCHeapTestPeer(gGCHeap).phase() == GCHeap::kPhaseFinalizeScan;
            GCFrameStep();
            if (merging) result.mergeSteps++;
        } while (GCHeapTestPeer(gGCHeap).inProgress());
        result.seen.push_back(GCHeapTestPeer(gGCHeap).generations()[3].markedCount);
        result.seen.push_back(gGCHeap->LiveCount());
        result.helperMarks += GCHeapTestPeer(gGCHeap).helperMarks() - helperMarks;
    }
    GCCollectFull();
    EXPECT_EQ(static_cast<size_t>(gGCHeap->LiveCount()), forest.Reachable());
    return result;
}

// The helpers' bits reach the heap's bitmap over many steps, the program running between them:
// the counts (an object two threads scanned counted once) and what the sweep frees are those of one
// thread.
TEST_F(GcParallelMark, HelpersBitsMergedOverStepsGiveWhatOneThreadMarks) {
    // Steps of no budget end before a helper the system is slow to run has joined them: on a busy
    // machine the shared run is tried again until the helpers have marked some of it.
    for (int attempt = 0; attempt < 5; attempt++) {
        if (attempt > 0) {
            TearDown();
            SetUp();
        }
        const auto [alone, shared] = AloneAndShared([] { return CollectionsMergedInSteps(4); });
        EXPECT_EQ(shared.seen, alone.seen);
        EXPECT_GT(shared.mergeSteps, 4 * 4);  // several steps a collection
        if (shared.helperMarks > 0) return;
    }
    ADD_FAILURE() << "the helpers marked nothing in five tries";
}

// Exact collections while the table grows eightfold: helpers grow their bits between collections,
// and neither old bits nor bits past the heap's bitmap make a later collection keep garbage.
std::vector<int64_t> CollectionsWhileTheTableGrows() {
    Forest forest(2000);
    std::vector<VXObjectBase*> kept;
    std::vector<int64_t> seen;
    for (int round = 0; round < 8; round++) {
        WaitForHelpersBits();
        // More kept objects each round, and garbage made between them so that they spread out.
        VXObjectBase* holder = VXObjectBase::Create();
        GCAddRoot(holder);
        kept.push_back(holder);
        for (int i = 0; i < 2500 << (round / 2); i++) {
            VXObjectBase* o = VXObjectBase::Create();
            if (i % 3 == 0) holder->SetPropertyByName(("k" + std::to_string(i)).c_str(), BoxObject(o));
        }
        forest.Change(round);
        GCPolicyStep(3);
        seen.push_back(GCHeapTestPeer(gGCHeap).generations()[3].markedCount);
        seen.push_back(gGCHeap->LiveCount());
        // Half of the kept objects become garbage for the next collection.
        if (round % 2 == 1) {
            GCReleaseRoot(kept[round - 1]);
        }
    }
    for (size_t i = 0; i < kept.size(); i++)
        if (i % 2 == 1) GCReleaseRoot(kept[i]);
    return seen;
}

TEST_F(GcParallelMark, HelpersBitsGrownWithTheTableKeepNothingStale) {
    const auto [alone, shared] = AloneAndShared(CollectionsWhileTheTableGrows);
    EXPECT_EQ(shared, alone);
    EXPECT_GT(GCHeapTestPeer(heap()).helperMarks(), 0);
}

// The first helper that steps out of a round stays out until the collections are over, as one the
// system does not run again for a long time would.
std::atomic<int> gStepsOut{0};
std::atomic<bool> gStallOver{false};
std::atomic<bool> gStallHeldUp{false};
void StallFirstHelperOut(int) {
    if (gStepsOut.fetch_add(1) != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!gStallOver.load()) {
        if (std::chrono::steady_clock::now() > until) {
            gStallHeldUp = true;  // the collections waited for it
            return;
        }
        std::this_thread::yield();
    }
}

// Marking, sweeping and compaction rounds end without a helper that stepped out and stalls, and
// what the collections mark and leave is still what one thread gives.
TEST_F(GcParallelMark, AStalledHelperOutsideItsRoundHoldsNoCollectionUp) {
    const auto [alone, shared] = AloneAndShared([] { return ExactCollections(15); },
                                                [] {
                                                    GCHeapTestPeer(heap()).parallelFromSlots() = 1024;
                                                    if (GCHeapTestPeer(heap()).forceParallelMark())
                                                        GCHeapTestPeer(heap()).helperSteppedOut() = StallFirstHelperOut;
                                                });
    gStallOver = true;
    EXPECT_EQ(shared, alone);
    EXPECT_GT(gStepsOut.load(), 0);
    EXPECT_FALSE(gStallHeldUp.load());
}

}  // namespace

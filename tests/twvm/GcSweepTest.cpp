// The freeing side of collections: sweeps and compactions shared with helper threads, and the
// free-slot search of the object table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "twvm/Heap.h"
#include "HeapTestPeer.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Value.h"
#include "twvm/WeakRef.h"

using namespace tw;

namespace {

std::set<int> gProbesFreed;

// A script object of its own type (so the main thread frees it) that records its destruction.
class Probe : public TaggedInherit<Probe, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "SweepProbe";
    explicit Probe(int i) : id(i) {}
    ~Probe() override { gProbesFreed.insert(id); }
    int id;
};

// A collector of its own for the duration of a scope.
class ScopedHeap {
public:
    ScopedHeap() : saved_(gGCHeap) { gGCHeap = new GCHeap; }
    ~ScopedHeap() {
        gGCHeap->FinalCollect();
        delete gGCHeap;
        gGCHeap = saved_;
    }
    ScopedHeap(const ScopedHeap&) = delete;
    ScopedHeap& operator=(const ScopedHeap&) = delete;
    GCHeap& operator*() const { return *gGCHeap; }
    GCHeap* operator->() const { return gGCHeap; }

private:
    GCHeap* saved_;
};

std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

VXObjectBase* Item(int id) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("id", BoxInt32(id));
    return o;
}

// What a collection left: each slot's occupant by name, every object's generation, the
// generations' index ranges, and which weak references still have a target.
struct Outcome {
    std::vector<std::string> slots;
    std::vector<int> generations;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    std::vector<bool> weakAlive;
    std::vector<int32_t> freeList;  // the slots new objects take next
    int32_t liveCount = 0;
    bool operator==(const Outcome&) const = default;
};

std::string NameOf(TracedGCBase* o) {
    if (o->kind == kTracedString) return "s:" + static_cast<VXString*>(o)->Copy();
    auto* object = static_cast<VXObjectBase*>(o);
    if (TypeIdIsA(object->typeId, Probe::StaticTypeId())) return Name("p", static_cast<Probe*>(object)->id);
    if (TypeIdIsA(object->typeId, CWeakRef::StaticTypeId())) return "weak";
    const twval id = object->GetPropertyByName("id");
    return ValueIsInt32(id) ? Name("o", ValueInt32(id)) : "other";
}

// A heap of old holders, each holding items: plain objects, strings, probes, and plain objects with
// weak references to them. Part of it is dropped and replaced (all of it twice more before a young
// collection); then one collection of `generation` runs, in one call or spread over steps (`budget` 0) with the
// program changing the heap between steps, and what it left is returned. `parallelFrom` is the
// heap's parallelFromSlots.
class OldHeap {
public:
    static constexpr int kHolders = 300;
    static constexpr int kSlotsPerHolder = 16;

    Outcome Run(int helpers, int32_t parallelFrom, bool spread, int32_t generation = 3) {
        ScopedHeap heap;
        gProbesFreed.clear();
        heap->SetWorkerHelpers(helpers);
        GCHeapTestPeer(heap).parallelFromSlots() = parallelFrom;
        // Both runs free in the same chunks, so that the program between steps meets the same heap.
        GCHeapTestPeer(heap).chunkWithoutHelpers() = true;
        // A young sweep of a heap this small shares its work only when told to.
        GCHeapTestPeer(heap).parallelYoungFromLive() = parallelFrom;
        // Steps cut by work, not time: on a busy machine the two runs would otherwise end their
        // steps at different places, and the program change the heap at different points.
        GCHeapTestPeer(heap).countedSteps() = true;
        root_ = Item(-1);
        GCAddRoot(root_);
        int next = 0;
        for (int h = 0; h < kHolders; h++) {
            VXObjectBase* holder = Item(100000 + h);
            root_->SetPropertyByName(Name("h", h).c_str(), BoxObject(holder));
            holders_.push_back(holder);
            for (int k = 0; k < kSlotsPerHolder; k++) Store(holder, k, next++);
        }
        // Old: generation 2 by two collections of generation 3.
        GCPolicyStep(3);
        GCPolicyStep(3);
        // Old garbage: every third holder is dropped with all it holds, every fifth item replaced.
        for (int h = 0; h < kHolders; h += 3) root_->SetPropertyByName(Name("h", h).c_str(), kUndefined);
        for (int h = 1; h < kHolders; h += 3)
            for (int k = 0; k < kSlotsPerHolder; k += 5) Store(holders_[static_cast<size_t>(h)], k, next++);
        // For a young collection, young garbage over several sweep chunks: every kept item replaced
        // twice.
        if (generation < 2)
            for (int round = 0; round < 2; round++)
                for (int h = 1; h < kHolders; h++)
                    if (h % 3 != 0)
                        for (int k = 0; k < kSlotsPerHolder; k++) Store(holders_[static_cast<size_t>(h)], k, next++);
        // A dropped item held by a native root lives; a rooted one released dies.
        VXObjectBase* held = ValueToObjectOrNull(holders_[2]->GetPropertyByName("c0"));
        EXPECT_NE(held, nullptr);
        GCAddRoot(held);
        holders_[2]->SetPropertyByName("c0", kUndefined);

        // A young rooted object, whose promotion moves its root count.
        VXObjectBase* young = Item(400000);
        GCAddRoot(young);
        rootedNow_.push_back(young);

        GCHeapTestPeer(heap).frameStepBudget() = 0;
        Outcome out;
        if (spread) {
            int steps = 0;
            heap->Collect(generation, heap->PolicySteps(), 0);
            while (GCHeapTestPeer(heap).inProgress()) {
                Meddle(steps++, next);
                heap->Collect(generation, heap->PolicySteps(), 0);
            }
            EXPECT_GT(steps, generation >= 2 ? 10 : 2);
        } else {
            heap->Collect(generation, heap->PolicySteps(), -1);
        }
        EXPECT_TRUE(GCHeapTestPeer(heap).SlotGenerationsAgree());
        out.freeList = GCHeapTestPeer(heap).freeIndices();
        for (TracedGCBase* o : GCHeapTestPeer(heap).objects()) {
            out.slots.push_back(o ? NameOf(o) : "");
            if (o) {
                EXPECT_EQ(GCHeapTestPeer(heap).objects()[static_cast<size_t>(o->objectIndex)], o);
                out.generations.push_back(o->generation);
                const GCGeneration& gen = GCHeapTestPeer(heap).generations()[o->generation];
                EXPECT_LE(gen.lowestIndex, o->objectIndex);
                EXPECT_GE(gen.highestIndex, o->objectIndex);
                if (o->flags & kFlagRooted) {
                    EXPECT_NE(gen.rootCounts.Find(PtrKey(o)), nullptr);
                }
                out.liveCount++;
            }
        }
        EXPECT_EQ(out.liveCount, heap->LiveCount());
        for (const GCGeneration& gen : GCHeapTestPeer(heap).generations()) out.ranges.emplace_back(gen.lowestIndex, gen.highestIndex);
        for (CWeakRef* weak : weaks_) out.weakAlive.push_back(weak->IsAlive());
        CheckReachable(held);
        GCReleaseRoot(held);
        GCReleaseRoot(root_);
        for (CWeakRef* weak : weaks_) GCReleaseRoot(weak);
        holders_.clear();
        weaks_.clear();
        return out;
    }

private:
    // Slot k of a holder gets a new item: a plain object, a string, a probe, or (every seventh) a
    // plain object that a rooted weak reference points at.
    void Store(VXObjectBase* holder, int k, int id) {
        twval value;
        switch (id % 4) {
            case 1: value = BoxStdString(Name("text", id)); break;
            case 2: value = BoxObject(new Probe(id)); break;
            default: {
                VXObjectBase* item = Item(id);
                if (id % 7 == 0) {
                    auto* weak = new CWeakRef;
                    GCAddRoot(weak);
                    weak->SetTarget(item);
                    item->AddWeakRef(weak);
                    weaks_.push_back(weak);
                }
                value = BoxObject(item);
            }
        }
        holder->SetPropertyByName(Name("c", k).c_str(), value);
    }

    // Between steps the program stores new items into old holders, drops others, roots and
    // releases objects, and makes garbage. What it drops while marking runs may or may not live
    // through the collection, depending on the order of marking, which follows the objects'
    // addresses: it drops nothing before the sweep.
    void Meddle(int step, int& next) {
        const bool marking = GCHeapTestPeer(gGCHeap).phase() == GCHeap::kPhaseMark;
        VXObjectBase* holder = holders_[static_cast<size_t>(1 + 3 * (step % (kHolders / 3)))];
        if (marking)
            holder->SetPropertyByName(Name("n", step).c_str(), BoxObject(Item(next++)));
        else
            Store(holder, step % kSlotsPerHolder, next++);  // the item it replaces is dropped
        if (!marking && step % 3 == 0)
            holder->SetPropertyByName(Name("c", (step + 7) % kSlotsPerHolder).c_str(), kUndefined);
        if (step % 4 == 0) {
            VXObjectBase* rooted = Item(200000 + step);
            GCAddRoot(rooted);
            rootedNow_.push_back(rooted);
        }
        if (!marking && step % 4 == 2 && !rootedNow_.empty()) {
            GCReleaseRoot(rootedNow_.back());
            rootedNow_.pop_back();
        }
        for (int i = 0; i < 5; i++) Item(300000 + step * 5 + i);
    }

    // Everything the root reaches, and what native roots hold, is still in the table.
    void CheckReachable(VXObjectBase* held) {
        std::set<TracedGCBase*> live;
        for (TracedGCBase* o : GCHeapTestPeer(gGCHeap).objects())
            if (o) live.insert(o);
        EXPECT_TRUE(live.count(held));
        for (VXObjectBase* r : rootedNow_) EXPECT_TRUE(live.count(r));
        for (int h = 0; h < kHolders; h++) {
            VXObjectBase* holder = ValueToObjectOrNull(root_->GetPropertyByName(Name("h", h).c_str()));
            if (!holder) continue;
            ASSERT_TRUE(live.count(holder));
            for (int k = 0; k < kSlotsPerHolder; k++) {
                const twval v = holder->GetPropertyByName(Name("c", k).c_str());
                if (ValueIsObjectTag(v) || ValueIsLeafTag(v)) {
                    EXPECT_TRUE(live.count(static_cast<TracedGCBase*>(ValuePointer(v)))) << h << " " << k;
                }
            }
        }
        for (CWeakRef* weak : weaks_)
            if (weak->IsAlive()) {
                EXPECT_TRUE(live.count(weak->target));
            }
        for (VXObjectBase* r : rootedNow_) GCReleaseRoot(r);
        rootedNow_.clear();
    }

    VXObjectBase* root_ = nullptr;
    std::vector<VXObjectBase*> holders_;
    std::vector<CWeakRef*> weaks_;
    std::vector<VXObjectBase*> rootedNow_;
};

TEST(GcSweep, HelpersSweepAndPackAnOldCollectionAsTheMainThreadAloneDoes) {
    OldHeap world;
    const Outcome alone = world.Run(0, INT32_MAX, false);
    const Outcome shared = world.Run(3, 0, false);
    EXPECT_EQ(shared, alone);
    // The dropped holders' items are gone, with the weak references to them cleared; the slots are
    // packed from the start of the table.
    const size_t used = static_cast<size_t>(alone.liveCount);
    for (size_t i = 0; i < alone.slots.size(); i++) EXPECT_EQ(alone.slots[i].empty(), i >= used) << i;
    int cleared = 0;
    for (bool alive : alone.weakAlive) cleared += alive ? 0 : 1;
    EXPECT_GT(cleared, 0);
    EXPECT_LT(cleared, static_cast<int>(alone.weakAlive.size()));
}

TEST(GcSweep, AnOldCollectionSpreadOverStepsEndsAlikeWithAndWithoutHelpers) {
    // The same steps, with the program changing the heap between them: the helpers change nothing
    // in what is freed, where the survivors are packed, or their generations.
    OldHeap world;
    const Outcome alone = world.Run(0, 0, true);
    const Outcome shared = world.Run(3, 0, true);
    EXPECT_EQ(shared, alone);
    // Survivors of generation 0 and 1 were promoted; what the steps made is young.
    int young = 0, old = 0;
    for (int g : shared.generations) (g <= 1 ? young : old)++;
    EXPECT_GT(young, 0);
    EXPECT_GT(old, 0);
}

TEST(GcSweep, HelpersSweepAYoungCollectionAndListItsFreedSlotsAsTheMainThreadAloneDoes) {
    // Young sweeps list the slots they empty, which new objects take next: the helpers' lists join
    // in the order one thread would have made.
    struct Case {
        int32_t generation;
        bool spread;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{0, true}, Case{1, true}}) {
        OldHeap world;
        // Spread over steps, both runs sweep a chunk at a time, so that the program between steps
        // finds the same lists.
        const Outcome alone = world.Run(0, c.spread ? 0 : INT32_MAX, c.spread, c.generation);
        const Outcome shared = world.Run(3, 0, c.spread, c.generation);
        EXPECT_EQ(shared, alone) << c.generation << " " << c.spread;
        // (New objects made while a sweep goes on pass over the slots it has listed so far.)
        if (!c.spread) {
            EXPECT_FALSE(alone.freeList.empty());
        }
        EXPECT_TRUE(std::is_sorted(alone.freeList.begin(), alone.freeList.end())) << c.generation;
    }
}

TEST(GcSweep, AnObjectMadeInAHoleTheCompactionHasLeftBehindStaysWhereItIs) {
    // Objects made while an old collection marks take slots past its sweep range, which its
    // compaction then packs: the holes it leaves there may be given to new objects between its
    // steps, and the slide must pass over those rather than write over them.
    ScopedHeap heap;
    heap->SetWorkerHelpers(2);
    GCHeapTestPeer(heap).parallelFromSlots() = 0;
    VXObjectBase* root = Item(-1);
    GCAddRoot(root);
    std::vector<VXObjectBase*> holders;
    for (int h = 0; h < 900; h++) {
        VXObjectBase* holder = Item(h);
        root->SetPropertyByName(Name("h", h).c_str(), BoxObject(holder));
        holders.push_back(holder);
        for (int k = 0; k < 16; k++) holder->SetPropertyByName(Name("c", k).c_str(), BoxObject(Item(1000 * h + k)));
    }
    GCPolicyStep(3);
    GCPolicyStep(3);
    // Every other holder dies with its items.
    for (int h = 0; h < 900; h += 2) root->SetPropertyByName(Name("h", h).c_str(), kUndefined);
    GCHeapTestPeer(heap).frameStepBudget() = 0;
    heap->Collect(3, heap->PolicySteps(), 0);
    int made = 0;
    while (GCHeapTestPeer(heap).phase() == GCHeap::kPhaseMark) {
        for (int i = 0; i < 400; i++, made++)
            holders[static_cast<size_t>(1 + 2 * (made % 450))]->SetPropertyByName(Name("n", made).c_str(),
                                                                             BoxObject(Item(900000 + made)));
        heap->Collect(3, heap->PolicySteps(), 0);
    }
    VXObjectBase* placed = nullptr;
    while (GCHeapTestPeer(heap).inProgress()) {
        if (GCHeapTestPeer(heap).phase() == GCHeap::kPhaseCompact && !placed && GCHeapTestPeer(heap).compactNext() > GCHeapTestPeer(heap).sweepHigh() &&
            GCHeapTestPeer(heap).compactCursor() + 1 < GCHeapTestPeer(heap).compactNext()) {
            GCHeapTestPeer(heap).searchHint() = std::max(GCHeapTestPeer(heap).sweepHigh(), GCHeapTestPeer(heap).compactCursor() + 1);
            placed = Item(-2);
            holders[1]->SetPropertyByName("placed", BoxObject(placed));
            ASSERT_GT(placed->objectIndex, GCHeapTestPeer(heap).compactCursor());
            ASSERT_LT(placed->objectIndex, GCHeapTestPeer(heap).compactNext());
        }
        heap->Collect(3, heap->PolicySteps(), 0);
    }
    ASSERT_NE(placed, nullptr) << "no hole was left behind between steps";
    EXPECT_EQ(GCHeapTestPeer(heap).objects()[static_cast<size_t>(placed->objectIndex)], placed);
    int32_t occupied = 0;
    for (TracedGCBase* o : GCHeapTestPeer(heap).objects())
        if (o) {
            occupied++;
            EXPECT_EQ(GCHeapTestPeer(heap).objects()[static_cast<size_t>(o->objectIndex)], o);
        }
    EXPECT_EQ(occupied, heap->LiveCount());
    EXPECT_TRUE(GCHeapTestPeer(heap).SlotGenerationsAgree());
    GCReleaseRoot(root);
}

TEST(GcSweep, ObjectsMadeWhileACompactionGoesOnArePackedWithTheRest) {
    // Old collections spread over steps, one after another, while the program replaces items
    // between every two steps: what it makes while a compaction runs is packed by that compaction,
    // so that the next collection's range, and the table, stay the size of the heap.
    struct Case {
        int helpers;
        int32_t parallelFrom;
    };
    for (const Case c : {Case{0, INT32_MAX}, Case{2, 0}}) {
        ScopedHeap heap;
        heap->SetWorkerHelpers(c.helpers);
        GCHeapTestPeer(heap).parallelFromSlots() = c.parallelFrom;
        VXObjectBase* root = Item(-1);
        GCAddRoot(root);
        std::vector<VXObjectBase*> holders;
        // Enough slots that a shared compaction (a window of 4096 slots a step) takes several steps.
        constexpr int kHolders = 1000;
        for (int h = 0; h < kHolders; h++) {
            VXObjectBase* holder = Item(h);
            root->SetPropertyByName(Name("h", h).c_str(), BoxObject(holder));
            holders.push_back(holder);
            for (int k = 0; k < 8; k++) holder->SetPropertyByName(Name("c", k).c_str(), BoxObject(Item(1000 * h + k)));
        }
        GCPolicyStep(3);
        GCPolicyStep(3);
        GCHeapTestPeer(heap).frameStepBudget() = 0;
        int made = 0;
        for (int round = 0; round < 8; round++) {
            bool madeWhileCompacting = false;
            do {
                for (int i = 0; i < 10; i++, made++) {
                    madeWhileCompacting |= GCHeapTestPeer(heap).phase() == GCHeap::kPhaseCompact;
                    holders[static_cast<size_t>(made * 7 % kHolders)]->SetPropertyByName(Name("c", made % 8).c_str(),
                                                                                 BoxObject(Item(500000 + made)));
                }
                heap->Collect(2, heap->PolicySteps(), 0);
            } while (GCHeapTestPeer(heap).inProgress());
            ASSERT_TRUE(madeWhileCompacting) << round;
            int32_t highest = -1;
            for (TracedGCBase* o : GCHeapTestPeer(heap).objects())
                if (o) {
                    highest = std::max(highest, o->objectIndex);
                    const GCGeneration& gen = GCHeapTestPeer(heap).generations()[o->generation];
                    EXPECT_LE(gen.lowestIndex, o->objectIndex);
                    EXPECT_GE(gen.highestIndex, o->objectIndex);
                }
            // Only the slots the program filled between the compaction's steps may stay apart.
            EXPECT_LT(highest, heap->LiveCount() + heap->LiveCount() / 8) << c.helpers << " round " << round;
            EXPECT_LT(GCHeapTestPeer(heap).generations()[0].highestIndex, heap->LiveCount() + heap->LiveCount() / 8) << round;
            EXPECT_TRUE(GCHeapTestPeer(heap).SlotGenerationsAgree());
        }
        // The table grows while a collection runs by the rule that keeps a slot outside its range
        // for every live object, and no further.
        EXPECT_LE(GCHeapTestPeer(heap).objects().size(), 4u * static_cast<size_t>(heap->LiveCount())) << c.helpers;
        GCReleaseRoot(root);
    }
}

// ---- the free-slot search ----

// The slot the search must find: the first empty one in the order [hint, low), [max(hint, high),
// capacity), [0, min(hint, low)), [high, hint).
int32_t ExpectedFreeSlot(const SlotArray<TracedGCBase*>& table, int32_t hint, int32_t low, int32_t high) {
    const auto cap = static_cast<int32_t>(table.size());
    auto search = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; i++)
            if (!table[static_cast<size_t>(i)]) return i;
        return -1;
    };
    int32_t found = -1;
    if (hint < low) found = search(hint, low);
    if (found < 0) found = search(std::max(hint, high), cap);
    if (found < 0) found = search(0, std::min(hint, low));
    if (found < 0 && hint > high) found = search(high, hint);
    return found;
}

TEST(GcFreeSlot, SearchFindsTheSlotsItsOrderNamesWhileSlotsEmptyAndFill) {
    ScopedHeap heap;
    std::vector<VXObjectBase*> objects;
    for (int i = 0; i < 20000; i++) objects.push_back(Item(i));
    uint64_t random = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        return random;
    };
    const auto cap = static_cast<int32_t>(GCHeapTestPeer(heap).objects().size());
    for (int round = 0; round < 400; round++) {
        // Empty a few slots (some in blocks earlier searches found full), fill a few.
        for (int i = 0; i < 3; i++) {
            const size_t k = next() % objects.size();
            if (objects[k]) {
                delete objects[k];
                objects[k] = nullptr;
            }
        }
        GCHeapTestPeer(heap).freeIndices().clear();
        const auto a = static_cast<int32_t>(next() % static_cast<uint64_t>(cap));
        const auto b = static_cast<int32_t>(next() % static_cast<uint64_t>(cap));
        const int32_t low = round % 3 == 0 ? 0 : std::min(a, b), high = round % 3 == 0 ? 0 : std::max(a, b);
        GCHeapTestPeer(heap).searchHint() = static_cast<int32_t>(next() % static_cast<uint64_t>(cap));
        const int32_t expected = ExpectedFreeSlot(GCHeapTestPeer(heap).objects(), GCHeapTestPeer(heap).searchHint(), low, high);
        if (expected < 0) continue;  // the search would grow the table
        const int32_t found = GCHeapTestPeer(heap).FindFreeSlot(low, high);
        ASSERT_EQ(found, expected) << round;
        EXPECT_TRUE(found < low || found >= high);
        if (round % 2) objects.push_back(Item(50000 + round));  // fills the slot found
    }
}

TEST(GcFreeSlot, ASearchPassesOverFullSlotsOnlyOnce) {
    // A full table whose single empty slot lies behind the search hint, again and again: each
    // search has to come round to it, past every occupied slot.
    ScopedHeap heap;
    std::vector<VXObjectBase*> objects;
    while (heap->LiveCount() < static_cast<int32_t>(GCHeapTestPeer(heap).objects().size()) || heap->LiveCount() < 60000)
        objects.push_back(Item(static_cast<int>(objects.size())));
    ASSERT_EQ(heap->LiveCount(), static_cast<int32_t>(GCHeapTestPeer(heap).objects().size()));
    uint64_t random = 12345;
    constexpr int kSearches = 2000;
    const int64_t before = GCHeapTestPeer(heap).slotsSearched();
    for (int i = 0; i < kSearches; i++) {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        const size_t k = (random >> 33) % objects.size();
        const int32_t slot = objects[k]->objectIndex;
        delete objects[k];
        GCHeapTestPeer(heap).freeIndices().clear();
        GCHeapTestPeer(heap).searchHint() = static_cast<int32_t>(GCHeapTestPeer(heap).objects().size()) - 1;
        ASSERT_EQ(GCHeapTestPeer(heap).FindFreeSlot(0, 0), slot);
        objects[k] = Item(100000 + i);
        ASSERT_EQ(objects[k]->objectIndex, slot);
    }
    // A slot per slot passed would be tens of thousands a search.
    EXPECT_LT((GCHeapTestPeer(heap).slotsSearched() - before) / kSearches, 300);
}

}  // namespace

// Marking: the scan of one object, the gray list drained under a deadline, the remembered holders
// seeded as marking goes, and the search for dead objects whose "dispose" has to run.
#include "twvm/Heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>

#include "twvm/HeapInternal.h"

namespace tw {

namespace {
std::vector<void (*)()>& RootScanners() {
    static std::vector<void (*)()> scanners;
    return scanners;
}

// Epochs are drawn from one count for every collector of the process. A collection may stamp
// objects that another collector registered (objects that roots of the process reach, such as the
// constants of loaded functions): were epochs counted per collector, that collector could later
// begin an epoch equal to such a stamp, take the object for marked without setting its bit and
// sweep it.
uint32_t NextMarkEpoch() {
    static std::atomic<uint32_t> last{0};
    uint32_t epoch = last.fetch_add(1, std::memory_order_relaxed) + 1;
    // 0 is the stamp of objects made with no collector.
    if (epoch == 0) epoch = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return epoch;
}
}  // namespace

constinit thread_local GCMarker* tMarker = nullptr;

// ---- marking ----

void GCHeap::MarkObject(TracedGCBase* object, bool forced) {
    if (!object) return;
    if (GCMarker* m = tMarker) {
        // Another marking thread may stamp the object meanwhile: the scan decides who traces it.
        m->visits++;
        if (m->tracingHolder && object->generation < m->youngestHeld) m->youngestHeld = object->generation;
        if (std::atomic_ref<uint32_t>(object->markStamp).load(std::memory_order_relaxed) == markEpoch) return;
        if (!forced && object->generation > collectingGeneration) return;
        __builtin_prefetch(reinterpret_cast<const char*>(object) + 64);
        m->gray.push_back(GrayEntry{object, forced});
        return;
    }
    if (gBarrierOwner) {
        RememberOldToYoung(gBarrierOwner, object);
        return;
    }
    markVisits_++;
    if (tracingHolder_ && object->generation < youngestHeld_) youngestHeld_ = object->generation;
    if (object->markStamp == markEpoch) return;
    if (!forced && object->generation > collectingGeneration) return;
    // Its scan comes soon: its slot values are fetched meanwhile.
    __builtin_prefetch(reinterpret_cast<const char*>(object) + 64);
    grayList.push_back(GrayEntry{object, forced});
}

void GCHeap::MarkValue(const twval& value) {
    if (IsTracedValue(value)) MarkObject(TracedOf(value), false);
}

void GCHeap::ScanObject(const GrayEntry& entry, uint64_t capacity) {
    TracedGCBase* object = entry.object;
    if (!entry.forced && object->generation > collectingGeneration) return;
    if (OfAnotherCollector(object)) return;
    if (object->markStamp == markEpoch) return;
    object->markStamp = markEpoch;
    markedCount++;
    int32_t index = object->objectIndex;
    // Only objects of this table count: objects outside it (the shared empty string, or objects of
    // another collector in tests) must not mark whatever sits at their index here.
    if (index >= 0 && object->heapTag == tag && static_cast<uint64_t>(index) < capacity)
        markBitmap[index / 32] |= 1u << (index % 32);
    // A holder from the remembered set that no longer holds anything this collection collects
    // leaves the set.
    bool holder = object->generation > collectingGeneration;
    if (holder) {
        tracingHolder_ = true;
        youngestHeld_ = kGenerationCount;
    }
    if (!(object->flags & kFlagNothingToTrace)) object->Trace();
    if (holder) {
        tracingHolder_ = false;
        const bool drop = youngestHeld_ > collectingGeneration && collectingGeneration < kGenerationCount;
        if (seeding_ == kSeedNone) {
            if (drop) generations[collectingGeneration].remembered.Remove(PtrKey(object));
        } else if (drop) {
            object->flags |= kFlagDropPending;  // the drop walk takes it out (SeedRemembered)
        } else {
            object->flags &= ~kFlagDropPending;
        }
    }
}


void GCHeap::DrainForMarkOnly() {
    markBitmap.Begin((objects.size() + 31) / 32);
    freshLowWord_ = freshHighWord_ = 0;  // nothing was cleared
    ChooseMarkThreads(false);
    Drain(objects.size());
    MergeHelperMarks(INT64_MAX);
}

bool GCHeap::Drain(uint64_t capacity, int64_t deadline, int64_t minimum) {
    int64_t work = 0;
    if (!parallelMark_) return DrainHere(capacity, deadline, minimum, work) == kDrained;
    // Depth first, the gray list of a big heap stays short while the work behind it is large:
    // whatever is gray is shared. This thread alone walks the holders to drop.
    for (;;) {
        if (seeding_ == kSeedWalk || !grayList.empty()) {
            if (!MarkInParallel(capacity, deadline, minimum, work)) return false;
            continue;
        }
        const DrainEnd end = DrainHere(capacity, deadline, minimum, work, 1);
        if (end == kWorthSharing) continue;
        // Marking is over (until the program shades more). The helpers' bits are merged into the
        // bitmap before anything reads it (MergeHelperMarks).
        return end != kOutOfTime;
    }
}

GCHeap::DrainEnd GCHeap::DrainHere(uint64_t capacity, int64_t deadline, int64_t minimum, int64_t& work,
                                   size_t shareFrom) {
    // Work counts the entries scanned and the objects whose headers their scans read.
    StepLooks looks(clock, deadline, floorDeadline_, countedSteps);
    auto pastDeadline = [&] {
        const int64_t now = looks.Now();
        if (now < deadline) return false;
        return (work >= minimum && looks.FloorDone()) || now >= floorDeadline_ || StepLostTime(now);
    };
    for (;;) {
        if (grayList.empty()) {
            if (seeding_ == kSeedNone) return kDrained;
            if (seeding_ == kSeedWalk && shareFrom != SIZE_MAX) return kWorthSharing;
            work += SeedRemembered(grayList);
            if (looks.Due() && pastDeadline()) return grayList.empty() && seeding_ == kSeedNone ? kDrained : kOutOfTime;
            continue;
        }
        if (grayList.size() >= shareFrom) return kWorthSharing;
        PrefetchGray(grayList, &markBitmap[0], capacity);
        GrayEntry entry = grayList.back();
        grayList.pop_back();
        const uint64_t visits = markVisits_;
        ScanObject(entry, capacity);
        work += 1 + static_cast<int64_t>(markVisits_ - visits);
        if (looks.Due() && pastDeadline()) return grayList.empty() && seeding_ == kSeedNone ? kDrained : kOutOfTime;
    }
}

int64_t GCHeap::SeedRemembered(std::vector<GrayEntry>& gray, int32_t holders) {
    PtrHashMap& set = generations[runningGeneration].remembered;
    const int32_t slots = set.Capacity();
    if (slots == 0) {
        seeding_ = kSeedNone;
        return 0;
    }
    if (seeding_ == kSeedWalk) {
        // The set grew (the barrier went on inserting): every entry may have moved.
        if (slots != seedSlots_) {
            seedSlots_ = slots;
            seedCursor_ = 0;
            seedWrapped_ = false;
        }
        int32_t pushed = 0, c = seedCursor_;
        for (; pushed < holders; c++) {
            if (c >= slots) {
                // Insertions push entries forward, the last ones round to the first slots: the run
                // of entries at the start is walked once more.
                c = -1;
                seedWrapped_ = true;
                continue;
            }
            const auto& slot = set.SlotAt(c);
            if (slot.hash == 0) {
                if (!seedWrapped_) continue;
                // The walk is over; the holders it found to hold nothing young are dropped next.
                seeding_ = kSeedDrop;
                c = 0;
                break;
            }
            gray.push_back(GrayEntry{reinterpret_cast<TracedGCBase*>(static_cast<uintptr_t>(slot.key)), true});
            pushed++;
        }
        seedCursor_ = c;
        return pushed;
    }
    // The drop walk (never while helpers mark: it reads the flags their scans write): a holder
    // leaves the set only while it is the one under the cursor, which then
    // stays put (a removal shifts the entries after it back by one slot). An entry that insertions
    // moved past the cursor meanwhile stays in the set until a later collection looks again.
    constexpr int32_t kSlots = 4 * kReadsPerLook, kFetch = 16;
    const int32_t end = std::min(slots, seedCursor_ + kSlots);
    int32_t c = seedCursor_;
    while (c < end) {
        if (c + kFetch < slots) {
            const auto& ahead = set.SlotAt(c + kFetch);
            if (ahead.hash != 0) __builtin_prefetch(reinterpret_cast<const void*>(static_cast<uintptr_t>(ahead.key)));
        }
        const auto& slot = set.SlotAt(c);
        auto* holder = reinterpret_cast<TracedGCBase*>(static_cast<uintptr_t>(slot.key));
        // Only a holder older than what is collected leaves: the oldest generation's set holds the
        // permanent roots, which a collection of that generation scans as plain objects. A flag an
        // earlier collection left on one of them (scanned as a holder through another root, while
        // outside the set being walked) must not drop it, or the next full collection frees it.
        if (slot.hash != 0 && (holder->flags & kFlagDropPending) && holder->markStamp == markEpoch &&
            holder->generation > runningGeneration) {
            holder->flags &= ~kFlagDropPending;
            set.Remove(PtrKey(holder));
            continue;
        }
        c++;
    }
    seedCursor_ = c;
    if (c >= slots) seeding_ = kSeedNone;
    return kSlots;
}

// ---- finalisation ----

namespace {
// A dead script object that still has to run its own "dispose".
bool NeedsFinalizing(TracedGCBase* object) {
    if (object->kind != kTracedObject) return false;
    auto* o = static_cast<VXObjectBase*>(object);
    return !o->disposeCalled && ValueToFunction(o->GetPropertyByAtom(gAtomDispose)) != nullptr;
}
}  // namespace

bool GCHeap::FindObjectsToFinalize(int64_t deadline) {
    // Marking is over: what is unmarked in the range stays unreachable, so the program may run
    // between the steps of this search.
    if (!runFinalizers || !gDisposeDefined) return true;
    int32_t examined = 0;
    while (sweepCursor < sweepHigh) {
        int32_t i = sweepCursor++;
        uint32_t word = markBitmap[i / 32];
        if (i % 32 == 0 && word == 0xFFFFFFFFu && i + 32 <= sweepHigh) {
            sweepCursor = i + 32;  // a word of marked objects
            continue;
        }
        if (!(word & (1u << (i % 32))) && slotGenerations[i] <= runningGeneration) {
            TracedGCBase* object = objects[i];
            if (object && object->markStamp != markEpoch && object->generation <= runningGeneration &&
                NeedsFinalizing(object))
                pendingFinalize_.push_back(static_cast<VXObjectBase*>(object));
        }
        // A dead object's "dispose" is looked up in cold memory: the clock is looked at every few
        // slots, and the floor of slots gives way as a step's floor of reads does (StepLooks).
        if (++examined % kReadsPerLook == 0 && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline &&
            (examined >= 8 * static_cast<int32_t>(kReadsPerLook) || clock.ElapsedMicroseconds() >= floorDeadline_))
            break;
    }
    return sweepCursor >= sweepHigh;
}

void GCHeap::KeepObjectsToFinalize(uint64_t capacity) {
    // They, and everything they reach, live through this collection.
    for (VXObjectBase* o : pendingFinalize_) MarkObject(o, true);
    Drain(capacity);
    MergeHelperMarks(INT64_MAX);  // only what they reach: few
}

void GCHeap::RunPendingFinalizers() {
    std::vector<VXObjectBase*> found;
    found.swap(pendingFinalize_);
    if (!runFinalizers || found.empty()) return;
    // A "dispose" may collect when the collection came from a script safe point, where nothing but
    // the interpreter's registers holds values. The objects still waiting for theirs are held
    // meanwhile: they lived through this collection only.
    const bool collecting = finalizersMayCollect;
    std::vector<twval> pending;
    pending.reserve(found.size());
    for (VXObjectBase* o : found) pending.push_back(BoxObject(o));
    HandleScope handles;
    handles.HoldVector(pending);
    for (size_t i = 0; i < pending.size(); i++) {
        VXObjectBase* o = ValueToObjectOrNull(pending[i]);
        if (!o || o->disposeCalled) continue;
        twval dispose = o->GetPropertyByAtom(gAtomDispose);
        if (!ValueToFunction(dispose)) continue;
        o->disposeCalled = 1;
        InvokeFunctionCollecting(BoxObject(o), dispose, 0, nullptr, collecting);
    }
}

void GCHeap::BeginCollection(int32_t g) {
    runningGeneration = g;
    markEpoch = NextMarkEpoch();
    generations[g].collectionTime = 0;
    int32_t low = INT32_MAX, high = -1;
    for (int32_t i = 0; i <= g; i++) {
        low = std::min(low, generations[i].lowestIndex);
        high = std::max(high, generations[i].highestIndex);
    }
    sweepLow = low <= high ? low : 0;
    sweepHigh = low <= high ? high + 1 : 0;
    sweepLive = liveCount;
    stepsTaken = 1;
    grayList.clear();
    inProgress = 1;
    phase = kPhaseMark;
    markedCount = 0;
    collectingGeneration = g;
    // Helpers pay for waking when many holders are to be seeded or the heap is big.
    ChooseMarkThreads(generations[g].remembered.Count() >= kParallelHolders || liveCount >= kParallelLive);
    // The remembered holders are seeded as marking goes (SeedRemembered).
    seeding_ = generations[g].remembered.Count() > 0 ? kSeedWalk : kSeedNone;
    seedCursor_ = 0;
    seedSlots_ = generations[g].remembered.Capacity();
    seedWrapped_ = false;
    // A new epoch has begun: nothing is marked yet, so the seeds go in without reading their headers.
    auto seed = [this](TracedGCBase* o) { grayList.push_back(GrayEntry{o, true}); };
    for (int32_t i = 0; i <= g; i++) ForEachKey(generations[i].rootCounts, seed, false);
    for (void (*scan)() : RootScanners()) scan();
}

void GCHeap::Remark(uint64_t capacity) {
    // The roots may name objects that no marked object holds any more.
    // Holders remembered meanwhile are older than what is collected, and what they stored was
    // marked by the barrier; the native roots and the scanned tables are looked at again.
    auto seed = [this](TracedGCBase* o) {
        if (o->markStamp != markEpoch) grayList.push_back(GrayEntry{o, true});
    };
    for (int32_t i = 0; i <= runningGeneration; i++) ForEachKey(generations[i].rootCounts, seed);
    for (void (*scan)() : RootScanners()) scan();
    Drain(capacity);
}

void GCMarkObject(TracedGCBase* object) {
    if (gGCHeap) gGCHeap->MarkObject(object, false);
}

void GCMarkValue(const twval& value) {
    if (gGCHeap) gGCHeap->MarkValue(value);
}

bool GCIsMarked(const TracedGCBase* object) { return gGCHeap && object && object->markStamp == gGCHeap->MarkEpoch(); }

bool GCRunFinalizers() { return !gGCHeap || gGCHeap->runFinalizers; }

void GCBeginMark() {
    if (!gGCHeap) return;
    gGCHeap->markEpoch = NextMarkEpoch();
    gGCHeap->grayList.clear();
    gGCHeap->collectingGeneration = kGenerationCount - 1;
}

void GCDrainMarkStack() {
    if (!gGCHeap) return;
    gGCHeap->DrainForMarkOnly();
    gGCHeap->collectingGeneration = kGenerationCount;
}

void GCAddRootScanner(void (*scan)()) { RootScanners().push_back(scan); }

void GCMarkRootValue(const twval& value) {
    if (gGCHeap && IsTracedValue(value)) {
        TracedGCBase* o = TracedOf(value);
        if (o->markStamp != gGCHeap->markEpoch) gGCHeap->grayList.push_back(GrayEntry{o, true});
    }
}

}  // namespace tw

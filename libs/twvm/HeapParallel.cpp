#include "twvm/Heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>

#include <sys/mman.h>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/CellPool.h"
#include "twvm/Function.h"
#include "twvm/GCWorkers.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Tagged.h"
#include "twvm/WeakRef.h"

namespace tw {

GCHeap* gGCHeap = nullptr;

namespace {
constexpr size_t kInitialTableSize = 128;
constexpr uint32_t kRemeberedMinimum = 16;
constexpr uint32_t kRootCountMinimum = 128;

std::vector<void (*)()>& RootScanners() {
    static std::vector<void (*)()> scanners;
    return scanners;
}

// While set, the trace calls record references from this owner instead of marking.
TracedGCBase* gBarrierOwner = nullptr;

bool IsTracedValue(const twval& v) { return ValueIsObjectTag(v) || ValueIsLeafTag(v); }
TracedGCBase* TracedOf(const twval& v) { return static_cast<TracedGCBase*>(ValuePointer(v)); }

// Visits the objects of a pointer-keyed map in slot order. The visits read the objects' headers,
// which are fetched a few slots ahead so that their cache misses overlap.
// Visits that do not read the headers pass `fetchAhead` false.
template <class Map, class Visit>
void ForEachKey(const Map& map, Visit visit, bool fetchAhead = true) {
    constexpr int32_t kLookahead = 8;
    const int32_t capacity = map.Capacity();
    for (int32_t i = 0; i < capacity; i++) {
        if (fetchAhead && i + kLookahead < capacity) {
            const auto& ahead = map.SlotAt(i + kLookahead);
            if (ahead.hash != 0) __builtin_prefetch(reinterpret_cast<const void*>(static_cast<uintptr_t>(ahead.key)));
        }
        const auto& slot = map.SlotAt(i);
        if (slot.hash != 0) visit(reinterpret_cast<TracedGCBase*>(static_cast<uintptr_t>(slot.key)));
    }
}

int64_t GCThreadMain(void* record);

// Tags of collectors made one after another (tests and benchmarks make several) differ.
uint16_t NextHeapTag() {
    static std::atomic<uint32_t> last{0};
    uint16_t tag;
    do {
        tag = static_cast<uint16_t>(last.fetch_add(1, std::memory_order_relaxed) + 1);
    } while (tag == 0);
    return tag;
}
}  // namespace

namespace {
// Zeroed words for a helper's mark bits, mapped in whole large pages: the system is slow to fault
// in small pages one by one (a megabyte of bits took a helper tens of milliseconds), and one large
// page holds the bits of sixteen million objects.
class MarkWords {
public:
    MarkWords() = default;
    MarkWords(const MarkWords&) = delete;
    MarkWords& operator=(const MarkWords&) = delete;
    ~MarkWords() { Release(); }

    uint32_t* get() const { return words_; }
    explicit operator bool() const { return words_ != nullptr; }
    uint32_t& operator[](size_t i) { return words_[i]; }

    void Allocate(size_t count) {
        Release();
        bytes_ = (count * sizeof(uint32_t) + kLargePage - 1) & ~(kLargePage - 1);
        void* start = MapOnLargePage(bytes_);
        madvise(start, bytes_, MADV_HUGEPAGE);
        words_ = static_cast<uint32_t*>(start);
    }
    void Swap(MarkWords& other) {
        std::swap(words_, other.words_);
        std::swap(bytes_, other.bytes_);
    }
    void Release() {
        if (words_) munmap(words_, bytes_);
        words_ = nullptr;
        bytes_ = 0;
    }

private:
    uint32_t* words_ = nullptr;
    size_t bytes_ = 0;
};
}  // namespace

// The marking state of one thread in a round of parallel marking. Trace operations reach it through
// tMarker; on the main thread outside a round tMarker is null and the heap's own state is used.
struct alignas(64) GCMarker {
    std::vector<GrayEntry> gray;       // a stack, as the heap's gray list
    std::vector<GrayEntry> handBack;   // entries of kinds only the main thread traces
    std::vector<TracedGCBase*> drops;  // holders to take out of the collected generation's set
    // A helper's mark bits, merged into the heap's bitmap when marking is over. Bits set at random
    // by several threads into one bitmap would move its cache lines from core to core on most
    // marks, an atomic read-modify-write each: that cost more than the rest of a scan together.
    // The main thread sets the heap's bits itself. [lowWord, highWord) holds every set bit.
    MarkWords bits;
    size_t bitWords = 0;
    size_t lowWord = SIZE_MAX;
    size_t highWord = 0;
    uint64_t visits = 0;
    int32_t marked = 0;
    int32_t duplicates = 0;  // bits a merge found set by another thread too (see MergeOnWorker)
    bool tracingHolder = false;
    uint8_t youngestHeld = kGenerationCount;

    void SetBit(size_t index) {
        const size_t w = index / 32;
        bits[w] |= 1u << (index % 32);
        lowWord = std::min(lowWord, w);
        highWord = std::max(highWord, w + 1);
    }
    bool HasBits() const { return lowWord < highWord; }

    const ParallelMark* round = nullptr;  // its own copy of the heap's pointer, on this thread's line

    // Bits too few for the table are grown by the helper itself, out of the round (see MarkOnWorker):
    // mapping and faulting in a megabyte took milliseconds, which a step waited for. While `grow`
    // is kGrowing the helper owns `grown`; once kGrowReady, the main thread takes it between rounds.
    enum : uint8_t { kGrowNone, kGrowing, kGrowReady };
    std::atomic<uint8_t> grow{kGrowNone};
    MarkWords grown;
    size_t grownWords = 0;
};

namespace {
constinit thread_local GCMarker* tMarker = nullptr;
}  // namespace

// What the marking threads of a round share.
struct ParallelMark {
    explicit ParallelMark(GCWorkers& pool) : workers(pool), markers(static_cast<size_t>(pool.Count())) {
        for (GCMarker& m : markers) m.round = this;
        // Kinds whose trace only reads the object and calls the marking functions: plain script
        // objects (functions and weak references trace as those), arrays and the leaves. Any
        // other trace may touch state a helper must not, and runs on the main thread.
        for (uint16_t id : {VXObjectBase::StaticTypeId(), CScriptRef::StaticTypeId(), CWeakRef::StaticTypeId(),
                            VXArray::StaticTypeId(), VXString::StaticTypeId(), VXInt64::StaticTypeId(),
                            VXSymbolBox::StaticTypeId(), VXBigIntBox::StaticTypeId()})
            if (id < kTypeRegistryCapacity) helperTraces[id] = 1;
    }

    bool HelperMayTrace(const TracedGCBase* object) const {
        return object->typeId < kTypeRegistryCapacity && helperTraces[object->typeId];
    }

    // An empty packet to fill, and the pool to put it in.
    std::vector<GrayEntry> NewPacket() {
        std::lock_guard<std::mutex> hold(poolLock);
        if (spare.empty()) return {};
        std::vector<GrayEntry> packet = std::move(spare.back());
        spare.pop_back();
        return packet;
    }
    void Publish(std::vector<GrayEntry>&& packet) {
        std::lock_guard<std::mutex> hold(poolLock);
        pool.push_back(std::move(packet));
        packets.fetch_add(1, std::memory_order_release);
    }

    // Moves the older half of a busy thread's stack into the pool.
    void Share(std::vector<GrayEntry>& gray) {
        const size_t half = gray.size() / 2;
        std::vector<GrayEntry> packet = NewPacket();
        packet.assign(gray.begin(), gray.begin() + static_cast<ptrdiff_t>(half));
        gray.erase(gray.begin(), gray.begin() + static_cast<ptrdiff_t>(half));
        Publish(std::move(packet));
    }

    // Gives an idle thread (its stack empty) a packet from the pool.
    bool Take(std::vector<GrayEntry>& gray) {
        if (packets.load(std::memory_order_acquire) == 0) return false;
        std::lock_guard<std::mutex> hold(poolLock);
        if (pool.empty()) return false;
        gray.swap(pool.back());
        spare.push_back(std::move(pool.back()));
        pool.pop_back();
        packets.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }

    GCWorkers& workers;  // the heap's
    std::vector<GCMarker> markers;  // one a thread; the main thread's first
    std::array<uint8_t, kTypeRegistryCapacity> helperTraces{};

    // What every scan reads, written only between rounds. What the threads write while they mark
    // is kept off this line and off each other's: a line written by one is fetched again by all.
    alignas(64) int64_t deadline = INT64_MAX;
    int64_t minimum = 0;
    int64_t floorDeadline = INT64_MAX;  // the heap's floorDeadline_
    uint64_t capacity = 0;
    size_t bitmapWords = 0;  // the heap's mark bitmap's size in words this round
    size_t freshLowWord = 0, freshHighWord = 0;  // as the heap's freshLowWord_, freshHighWord_
    bool flagDrops = false;  // holders that hold nothing young are flagged rather than listed

    alignas(64) std::mutex poolLock;
    std::vector<std::vector<GrayEntry>> pool;
    std::vector<std::vector<GrayEntry>> spare;  // emptied packets, kept for reuse
    alignas(64) std::atomic<int32_t> packets{0};
    alignas(64) std::atomic<int32_t> joined{0};  // threads in the round (helpers late to wake skip it)
    std::atomic<int32_t> idle{0};    // threads whose stack ran empty with nothing in the pool
    std::atomic<bool> stop{false};  // the deadline passed
    alignas(64) std::atomic<int64_t> work{0};

    // The merge of the helpers' bits into the heap's bitmap, a chunk of words at a time: chunks
    // [0, mergeNext) are done (or taken by a thread in the round).
    alignas(64) std::atomic<size_t> mergeNext{0};
    size_t mergeLow = 0, mergeHigh = 0, mergeWords = 0, mergeChunks = 0;
    bool merging = false;
};

// What one thread of a parallel sweep or compaction did, on a cache line of its own. Kept from step
// to step with the lists' room: fresh memory costs a fault a page, in the middle of a step.
struct alignas(64) GCWorkerTally {
    int64_t seen = 0;
    int64_t freed = 0;
    int32_t low[kGenerationCount];
    int32_t high[kGenerationCount];
    std::vector<TracedGCBase*> mainThread;  // objects the main thread finishes
    // A sweep that lists the slots it empties: those of each chunk taken, in slot order, and where
    // each chunk's run of them begins.
    std::vector<int32_t> freedSlots;
    std::vector<std::pair<int32_t, int32_t>> chunkStarts;  // {chunk, first entry of freedSlots}
    // A helper that wakes too late for a round leaves its tally as the main thread reset it: empty.
    GCWorkerTally() { Reset(); }
    void Reset() {
        seen = freed = 0;
        for (int32_t g = 0; g < kGenerationCount; g++) {
            low[g] = INT32_MAX;
            high[g] = -1;
        }
        mainThread.clear();
        freedSlots.clear();
        chunkStarts.clear();
    }
};

GCHeap::GCHeap()
    : tag(NextHeapTag()), objects(kInitialTableSize, nullptr), slotGenerations(kInitialTableSize, kEmptySlot) {
    freeIndices.reserve(kInitialTableSize);
    SizeFullMarks();
    clock.Start();
}

GCHeap::~GCHeap() {
    StopThread();
    // A helper that stepped out of a round may still read the marking state until it returns.
    workers.reset();
}

// ---- mark bits ----

void MarkBitmap::Buffer::Allocate(size_t size) {
    words = std::make_unique_for_overwrite<uint32_t[]>(size);
    capacity = size;
    touched = 0;
}

void MarkBitmap::Buffer::Touch(size_t upTo) {
    upTo = std::min(upTo, capacity);
    if (upTo > touched) std::fill(words.get() + touched, words.get() + upTo, 0u);
    touched = std::max(touched, upTo);
}

void MarkBitmap::Begin(size_t words) {
    if (words > active_.capacity) {
        if (next_.capacity >= words) {
            active_ = std::move(next_);
            next_ = Buffer{};
        } else {
            active_.Allocate(std::max<size_t>(words * 2, 256));
        }
    }
    active_.Touch(words);
    words_ = active_.words.get();
    used_ = words;
}

void MarkBitmap::Clear(size_t from, size_t to) {
    to = std::min(to, used_);
    if (from < to) std::fill(words_ + from, words_ + to, 0u);
}

MarkBitmap::Buffer& MarkBitmap::BufferFor(size_t words) {
    if (words <= active_.capacity) return active_;
    if (next_.capacity < words) next_.Allocate(words * 2);
    return next_;
}

void MarkBitmap::Prepare(size_t words, size_t step) {
    // What the table needs now comes first, and fast; then room for it to grow, slowly.
    Buffer& now = BufferFor(words);
    if (now.touched < words) {
        now.Touch(std::min(words, now.touched + step * 8));
        return;
    }
    Buffer& ahead = BufferFor(words * 2);
    ahead.Touch(std::min(words * 2, ahead.touched + step));
}

// ---- object table ----

int32_t GCHeap::AllocateIndex(TracedGCBase* object) {
    int32_t index = -1;
    while (!freeIndices.empty()) {
        int32_t candidate = freeIndices.back();
        freeIndices.pop_back();
        bool inSweep = inProgress && candidate >= sweepLow && candidate < sweepHigh;
        if (objects[candidate] == nullptr && !inSweep) {
            index = candidate;
            break;
        }
    }
    if (index < 0) {
        index = FindFreeSlot(inProgress ? sweepLow : 0, inProgress ? sweepHigh : 0);
        searchHint = index + 1;
    }
    objects[index] = object;
    slotGenerations[index] = object->generation;
    liveCount++;
    allocatedSinceCollection++;
    return index;
}

void GCHeap::SizeFullMarks() {
    const size_t slots = objects.size();
    fullBlocks_.resize((slots + kGroupSlots - 1) / kGroupSlots, 0);
    fullGroups_.resize((slots + kGroupSlots * 64 - 1) / (kGroupSlots * 64), 0);
}

void GCHeap::NoteEmptied(int32_t from, int32_t to) {
    if (from >= to) return;
    for (int32_t block = from / kBlockSlots; block <= (to - 1) / kBlockSlots; block++) {
        fullBlocks_[static_cast<size_t>(block) / 64] &= ~(1ull << (block % 64));
        const int32_t group = block / 64;
        fullGroups_[static_cast<size_t>(group) / 64] &= ~(1ull << (group % 64));
    }
}

int32_t GCHeap::FindFreeSlot(int32_t low, int32_t high) {
    int64_t capacity = static_cast<int64_t>(objects.size());
    high = static_cast<int32_t>(std::min<int64_t>(high, capacity));
    low = std::min(low, high);
    int64_t needed = static_cast<int64_t>(liveCount) + high - low + 1;
    if (capacity < needed) {
        objects.resize(static_cast<size_t>(needed * 3 / 2), nullptr);
        slotGenerations.resize(objects.size(), kEmptySlot);
        capacity = static_cast<int64_t>(objects.size());
        SizeFullMarks();
    }
    int32_t cap = static_cast<int32_t>(capacity);
    searchHint = std::min(searchHint, cap);
    int32_t hint = searchHint;
    // The first empty slot of [from, to). Blocks and groups of blocks found full are marked so, until
    // a slot of theirs is emptied, and later searches pass them by: a search through a densely
    // occupied table costs a look per 4096 or 262144 slots rather than one per slot.
    constexpr int32_t kWideSlots = kGroupSlots * 64;
    auto search = [&](int32_t from, int32_t to) {
        int32_t i = from;
        while (i < to) {
            const auto group = static_cast<size_t>(i / kGroupSlots);
            if (i % kWideSlots == 0 && fullGroups_[group / 64] == ~0ull) {
                i += kWideSlots;
                continue;
            }
            if (i % kGroupSlots == 0 && (fullGroups_[group / 64] >> (group % 64) & 1)) {
                i += kGroupSlots;
                continue;
            }
            const int32_t block = i / kBlockSlots;
            uint64_t& blocks = fullBlocks_[static_cast<size_t>(block) / 64];
            if (blocks >> (block % 64) & 1) {
                i = (block + 1) * kBlockSlots;
                continue;
            }
            const int32_t blockStart = block * kBlockSlots, blockEnd = blockStart + kBlockSlots;
            const bool whole = i == blockStart && blockEnd <= to;
            const int32_t end = std::min(to, blockEnd);
            for (; i < end; i++) {
                slotsSearched++;
                if (objects[static_cast<size_t>(i)] == nullptr) return i;
            }
            if (whole) {
                blocks |= 1ull << (block % 64);
                if (blocks == ~0ull) fullGroups_[group / 64] |= 1ull << (group % 64);
            }
        }
        return -1;
    };
    int32_t found = -1;
    if (hint < low) found = search(hint, low);
    if (found < 0) found = search(std::max(hint, high), cap);
    if (found < 0) found = search(0, std::min(hint, low));
    if (found < 0 && hint > high) found = search(high, hint);
    return found;
}

void GCHeap::ReleaseIndex(TracedGCBase* object) {
    int32_t index = object->objectIndex;
    // An object is only ever in the remembered sets of its own generation and younger ones, and
    // only once it has held a younger object: most objects die without looking.
    if (object->flags & (kFlagRemembered | kFlagRooted)) ReleaseSetEntries(object);
    objects[index] = nullptr;
    slotGenerations[index] = kEmptySlot;
    NoteEmptied(index);
    if (noteFreedIndices_) freeIndices.push_back(index);
    liveCount--;
    object->objectIndex = -1;
    object->generation = 0;
}

void GCHeap::ReleaseSetEntries(TracedGCBase* object) {
    if (object->flags & kFlagRemembered) {
        for (int g = 0; g <= object->generation && g < kGenerationCount; g++)
            generations[g].remembered.Remove(PtrKey(object));
        // The set being seeded has lost an entry under or behind its cursor: the walk starts over
        // (the holders it finds again are marked already). Objects hardly die while marking runs.
        if (seeding_ == kSeedWalk) seedCursor_ = 0;
        // A set detached for a compaction is being walked: the entry stays, emptied.
        if (detachedLevel_ >= 0)
            if (void** held = detachedRemembered_[detachedLevel_].Find(PtrKey(object))) *held = nullptr;
        object->flags &= ~kFlagRemembered;
    }
    if (object->flags & kFlagRooted) {
        generations[object->generation].rootCounts.Remove(PtrKey(object));
        object->flags &= ~kFlagRooted;
    }
}

// ---- roots and barrier ----

void GCHeap::AddRoot(TracedGCBase* object) {
    if (MarkingInProgress()) MarkObject(object, true);
    RootCountMap& counts = generations[object->generation].rootCounts;
    if (!(object->flags & kFlagRooted)) {
        counts.Insert(PtrKey(object), 1);
        object->flags |= kFlagRooted;
    } else if (uint32_t* count = counts.Find(PtrKey(object))) {
        (*count)++;
    }
}

void GCHeap::ReleaseRoot(TracedGCBase* object) {
    if (shuttingDown || !(object->flags & kFlagRooted)) return;
    RootCountMap& counts = generations[object->generation].rootCounts;
    uint32_t* count = counts.Find(PtrKey(object));
    if (count && *count > 1) {
        (*count)--;
        return;
    }
    counts.Remove(PtrKey(object));
    object->flags &= ~kFlagRooted;
}

void GCHeap::SetGeneration(TracedGCBase* object, uint8_t generation) {
    if ((object->flags & kFlagRooted) && object->generation != generation) {
        RootCountMap& from = generations[object->generation].rootCounts;
        uint32_t count = 1;
        if (uint32_t* c = from.Find(PtrKey(object))) count = *c;
        from.Remove(PtrKey(object));
        generations[generation].rootCounts.Insert(PtrKey(object), count);
    }
    object->generation = generation;
    const int32_t index = object->objectIndex;
    if (index >= 0 && static_cast<size_t>(index) < objects.size() && objects[index] == object)
        slotGenerations[index] = generation;
}

bool GCHeap::SlotGenerationsAgree() const {
    if (slotGenerations.size() != objects.size()) return false;
    for (size_t i = 0; i < objects.size(); i++) {
        const uint8_t expected = objects[i] ? objects[i]->generation : kEmptySlot;
        if (slotGenerations[i] != expected) return false;
    }
    return true;
}

void GCHeap::AddPermanentRoot(TracedGCBase* object) {
    SetGeneration(object, kGenerationCount - 1);
    generations[kGenerationCount - 1].remembered.Insert(PtrKey(object), object);
    object->flags |= kFlagRemembered;
    // The object skips the generations between: record the young objects it already references, or a
    // young collection would free them.
    gBarrierOwner = object;
    object->Trace();
    gBarrierOwner = nullptr;
}

void GCHeap::RememberOldToYoung(TracedGCBase* owner, TracedGCBase* target) {
    if (!owner || !target) return;
    int32_t ownerGeneration = owner->generation;
    // A compaction spread over frames promotes the objects it has not reached yet: an owner it will
    // promote is recorded as of its new generation, since the target may stay where it is.
    if (inProgress && phase == kPhaseCompact && owner->generation < runningGeneration - 1 &&
        owner->objectIndex >= compactNext && owner->objectIndex <= compactHigh)
        ownerGeneration++;
    if (ownerGeneration <= target->generation) return;
    // The holder, not the object it stores, is remembered: a collection that rescans it can tell
    // whether it still holds anything young.
    for (int k = target->generation; k < ownerGeneration; k++) {
        PtrHashMap& set = generations[k].remembered;
        // A holder new to the set that is being seeded held nothing young before this store, whose
        // target the barrier marks: its walk need not trace it.
        if (k == runningGeneration && seeding_ == kSeedWalk && !set.Find(PtrKey(owner))) owner->markStamp = markEpoch;
        set.Insert(PtrKey(owner), owner);
    }
    // It holds something young again: it stays in the sets.
    owner->flags &= ~kFlagDropPending;
    owner->flags |= kFlagRemembered;
}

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

void GCHeap::ScanOnWorker(GCMarker& m, const GrayEntry& entry) {
    TracedGCBase* object = entry.object;
    if (!entry.forced && object->generation > collectingGeneration) return;
    std::atomic_ref<uint32_t> stamp(object->markStamp);
    uint32_t seen = stamp.load(std::memory_order_relaxed);
    if (seen == markEpoch) return;
    const ParallelMark& p = *m.round;
    if (!p.HelperMayTrace(object)) {
        m.handBack.push_back(entry);
        return;
    }
    const int32_t index = object->objectIndex;
    const bool hasBit = index >= 0 && object->heapTag == tag && static_cast<uint64_t>(index) < p.capacity;
    const bool holder = object->generation > collectingGeneration;
    const size_t word = static_cast<size_t>(index) / 32;
    if (!holder && hasBit && word >= p.freshLowWord && word < p.freshHighWord) {
        // Several threads may have pushed it, and two that look at once may both scan it: tracing
        // twice only pushes children again, and the merge of the mark bits counts it once (its bit
        // was clear when the collection began). A locked exchange here would wait for every store
        // before it, and cost more than the rest of the scan.
        stamp.store(markEpoch, std::memory_order_relaxed);
    } else if (!stamp.compare_exchange_strong(seen, markEpoch, std::memory_order_relaxed)) {
        // A holder's flags are written by its scan, and a bit that may be left from an earlier
        // collection cannot count a second scan: these are scanned once, by the thread that stamps.
        return;
    }
    m.marked++;
    if (hasBit) {
        if (m.bits)
            m.SetBit(static_cast<size_t>(index));
        else
            markBitmap[word] |= 1u << (index % 32);  // the main thread's: no helper writes the bitmap
    }
    if (holder) {
        m.tracingHolder = true;
        m.youngestHeld = kGenerationCount;
    }
    // A holder's flags are this thread's to read and write now: no other thread scans it.
    if (!(object->flags & kFlagNothingToTrace)) object->Trace();
    if (holder) {
        m.tracingHolder = false;
        const bool drop = m.youngestHeld > collectingGeneration && collectingGeneration < kGenerationCount;
        if (!p.flagDrops) {
            if (drop) m.drops.push_back(object);
        } else if (drop) {
            object->flags |= kFlagDropPending;
        } else {
            object->flags &= ~kFlagDropPending;
        }
    }
}

void GCHeap::ChooseMarkThreads(bool worthIt) {
    GCWorkers& pool = Workers();
    parallelMark_ = pool.Count() > 1 && (worthIt || forceParallelMark);
    if (parallelMark_ && (!parallel_ || &parallel_->workers != &pool)) parallel_ = std::make_unique<ParallelMark>(pool);
}

void GCHeap::DrainForMarkOnly() {
    markBitmap.Begin((objects.size() + 31) / 32);
    freshLowWord_ = freshHighWord_ = 0;  // nothing was cleared
    ChooseMarkThreads(false);
    Drain(objects.size());
    MergeHelperMarks(INT64_MAX);
}

namespace {
// The prefetch helpers are forced inline: a call to one that is not inlined early is taken for a
// call without effects, and dropped.

// Asks for the lines of a script object's slots.
[[gnu::always_inline]] inline void PrefetchSlots(const TracedGCBase* object) {
    if (object->kind != kTracedObject) return;
    const auto* o = static_cast<const VXObjectBase*>(object);
    const uint32_t count = std::min<uint32_t>(o->slotCount, VXObjectBase::kInlineSlots);
    if (count == 0) return;
    const auto* first = reinterpret_cast<const char*>(o->slots);
    const auto* last = reinterpret_cast<const char*>(o->slots + count - 1);
    for (uintptr_t line = reinterpret_cast<uintptr_t>(first) & ~uintptr_t{63}; line <= reinterpret_cast<uintptr_t>(last);
         line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// Asks for the objects a script object's slots name (most of what a trace reads).
[[gnu::always_inline]] inline void PrefetchChildren(const TracedGCBase* object) {
    if (object->kind != kTracedObject) return;
    const auto* o = static_cast<const VXObjectBase*>(object);
    const uint32_t count = std::min<uint32_t>(o->slotCount, VXObjectBase::kInlineSlots);
    const twval* slots = o->slots;
    for (uint32_t i = 0; i < count; i++)
        if (IsTracedValue(slots[i])) __builtin_prefetch(ValuePointer(slots[i]));
}

// Depth first: an object's children are scanned right after it, while the headers that MarkObject
// read to push them are still in the cache. Entries further down are fetched in stages, so that
// the cache misses of several objects overlap: first the object's first lines, a few entries later
// the lines of its slots, then the objects its slots name and the word of the mark bits (`bits`,
// of `capacity` objects) its scan sets.
[[gnu::always_inline]] inline void PrefetchGray(const std::vector<GrayEntry>& gray, const uint32_t* bits,
                                                uint64_t capacity) {
    constexpr size_t kFetchObject = 12, kFetchSlots = 8, kFetchChildren = 4;
    const size_t n = gray.size();
    if (n > kFetchObject) {
        const auto* far = reinterpret_cast<const char*>(gray[n - 1 - kFetchObject].object);
        __builtin_prefetch(far);
        __builtin_prefetch(far + 64);
    }
    if (n > kFetchSlots) PrefetchSlots(gray[n - 1 - kFetchSlots].object);
    if (n > kFetchChildren) {
        const TracedGCBase* near = gray[n - 1 - kFetchChildren].object;
        PrefetchChildren(near);
        // A negative index (an object of no table) turns into one past any capacity.
        const auto index = static_cast<uint64_t>(static_cast<int64_t>(near->objectIndex));
        if (index < capacity) __builtin_prefetch(bits + index / 32);
    }
}

// The gray entries a busy thread keeps before it shares.
constexpr size_t kShareFrom = 16;
// Work (scans and the references they read) a marking thread does between looks at the clock.
constexpr int64_t kWorkPerLook = 512;
// Remembered holders the main thread seeds at a time while helpers mark with it.
constexpr int32_t kSharedSeeds = 32;
// Words of fresh mark bits a helper writes to fault in each of their small pages.
constexpr size_t kWordsPerPage = 4096 / sizeof(uint32_t);

// Maps `words` zeroed words of mark bits into `into` and faults every page in, on the calling
// helper's own time.
void FaultInBits(MarkWords& into, size_t words) {
    into.Allocate(words);
    uint32_t* bits = into.get();
    for (size_t w = 0; w < words; w += kWordsPerPage) static_cast<volatile uint32_t*>(bits)[w] = 0;
}
}  // namespace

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

bool GCHeap::MergeHelperMarks(int64_t deadline) {
    if (!parallel_) return true;
    ParallelMark& p = *parallel_;
    if (!p.merging) {
        size_t low = SIZE_MAX, high = 0;
        for (const GCMarker& m : p.markers) {
            if (!m.HasBits()) continue;
            low = std::min(low, m.lowWord);
            high = std::max(high, m.highWord);
        }
        if (low >= high) return true;
        p.mergeLow = low;
        p.mergeHigh = high;
        p.mergeWords = std::max<size_t>(mergeChunkWords, 1);
        p.mergeChunks = (high - low + p.mergeWords - 1) / p.mergeWords;
        p.mergeNext.store(0, std::memory_order_relaxed);
        p.merging = true;
    }
    p.deadline = deadline;
    if (p.mergeChunks > 1 && p.workers.Count() > 1) {
        auto job = [this](int worker) { MergeOnWorker(worker); };
        p.workers.RunWithThoseAwake(job);
    } else {
        MergeOnWorker(0);
    }
    for (GCMarker& m : p.markers) {
        markedCount -= m.duplicates;
        m.duplicates = 0;
    }
    if (p.mergeNext.load(std::memory_order_relaxed) < p.mergeChunks) return false;
    for (GCMarker& m : p.markers) {
        m.lowWord = SIZE_MAX;
        m.highWord = 0;
    }
    p.merging = false;
    return true;
}

bool GCHeap::HelpersGrowingBits() const {
    if (!parallel_) return false;
    for (const GCMarker& m : parallel_->markers)
        if (m.grow.load(std::memory_order_acquire) == GCMarker::kGrowing) return true;
    return false;
}

void GCHeap::MergeOnWorker(int worker) {
    ParallelMark& p = *parallel_;
    const size_t mapped = markBitmap.size();
    int32_t duplicates = 0;
    // Threads take chunks in order and none after the deadline, so the chunks done are the first
    // ones; the main thread does one a step at least, so that every step gets on.
    for (bool first = worker == 0;; first = false) {
        if (!first && p.deadline != INT64_MAX && clock.ElapsedMicroseconds() >= p.deadline) break;
        const size_t chunk = p.mergeNext.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= p.mergeChunks) break;
        const size_t low = p.mergeLow + chunk * p.mergeWords, high = std::min(low + p.mergeWords, p.mergeHigh);
        // Each word is this thread's alone: plain loads and stores.
        for (size_t i = 1; i < p.markers.size(); i++) {
            GCMarker& m = p.markers[i];
            const size_t from = std::max(low, m.lowWord), to = std::min(high, m.highWord);
            if (from >= to) continue;
            uint32_t* bits = m.bits.get();
            const size_t end = std::min(to, mapped);
            for (size_t w = from; w < end; w++) {
                const uint32_t b = bits[w];
                if (!b) continue;
                // In the words cleared for this collection a bit already set is an object another
                // thread scanned too (see ScanOnWorker): each counted it.
                if (w >= freshLowWord_ && w < freshHighWord_) duplicates += std::popcount(markBitmap[w] & b);
                markBitmap[w] |= b;
                bits[w] = 0;
            }
            if (end < to) std::fill(bits + std::max(from, end), bits + to, 0u);
        }
    }
    p.markers[static_cast<size_t>(worker)].duplicates += duplicates;
}

GCHeap::DrainEnd GCHeap::DrainHere(uint64_t capacity, int64_t deadline, int64_t minimum, int64_t& work,
                                   size_t shareFrom) {
    // Work counts the entries scanned and the objects whose headers their scans read.
    uint32_t scanned = 0;
    auto outOfTime = [&] {
        if (deadline == INT64_MAX) return false;
        const int64_t now = clock.ElapsedMicroseconds();
        return now >= deadline && (work >= minimum || now >= floorDeadline_);
    };
    for (;;) {
        if (grayList.empty()) {
            if (seeding_ == kSeedNone) return kDrained;
            if (seeding_ == kSeedWalk && shareFrom != SIZE_MAX) return kWorthSharing;
            work += SeedRemembered(grayList);
            if (outOfTime()) return grayList.empty() && seeding_ == kSeedNone ? kDrained : kOutOfTime;
            continue;
        }
        if (grayList.size() >= shareFrom) return kWorthSharing;
        PrefetchGray(grayList, &markBitmap[0], capacity);
        GrayEntry entry = grayList.back();
        grayList.pop_back();
        const uint64_t visits = markVisits_;
        ScanObject(entry, capacity);
        work += 1 + static_cast<int64_t>(markVisits_ - visits);
        if ((++scanned & 63) == 0 && outOfTime()) return grayList.empty() && seeding_ == kSeedNone ? kDrained : kOutOfTime;
    }
}

bool GCHeap::MarkInParallel(uint64_t capacity, int64_t deadline, int64_t minimum, int64_t& work) {
    ParallelMark& p = *parallel_;
    p.deadline = deadline;
    p.minimum = minimum;
    p.floorDeadline = floorDeadline_;
    p.capacity = capacity;
    // While remembered holders are seeded, a removal from the set would move entries under the walk:
    // holders that hold nothing young are flagged for the drop walk instead.
    p.flagDrops = seeding_ != kSeedNone;
    p.work.store(work, std::memory_order_relaxed);
    p.joined.store(1, std::memory_order_relaxed);  // this thread
    p.idle.store(0, std::memory_order_relaxed);
    p.stop.store(false, std::memory_order_relaxed);
    GCMarker& main = p.markers[0];
    main.gray.swap(grayList);
    // Each helper marks into bits of its own, as many as the heap's bitmap has; one whose bits are
    // too few grows them out of the round (see MarkOnWorker), and they are taken in here once its
    // earlier ones hold nothing. The earlier ones are unmapped by the helper when it next grows.
    p.bitmapWords = markBitmap.size();
    p.freshLowWord = freshLowWord_;
    p.freshHighWord = std::min(freshHighWord_, markBitmap.size());
    if (p.merging) MergeHelperMarks(INT64_MAX);  // marking again before a merge was done
    for (size_t i = 1; i < p.markers.size(); i++) {
        GCMarker& m = p.markers[i];
        if (m.HasBits() || m.grow.load(std::memory_order_acquire) != GCMarker::kGrowReady) continue;
        m.bits.Swap(m.grown);
        std::swap(m.bitWords, m.grownWords);
        m.grow.store(GCMarker::kGrowNone, std::memory_order_relaxed);
    }
    // A helper the system is slow to wake would hold the step up: the round goes on without it.
    auto job = [this](int worker) { MarkOnWorker(worker); };
    p.workers.RunWithThoseAwake(job);
    main.gray.swap(grayList);
    work = p.work.load(std::memory_order_relaxed);

    // What the round left (all of it when the deadline stopped it) goes back to the gray list.
    for (GCMarker& m : p.markers) {
        if (&m != &main) helperMarks += m.marked;
        markedCount += m.marked;
        markVisits_ += m.visits;
        m.marked = 0;
        m.visits = 0;
        for (TracedGCBase* holder : m.drops) generations[collectingGeneration].remembered.Remove(PtrKey(holder));
        m.drops.clear();
        if (&m != &main) {
            grayList.insert(grayList.end(), m.gray.begin(), m.gray.end());
            m.gray.clear();
        }
    }
    for (std::vector<GrayEntry>& packet : p.pool) {
        grayList.insert(grayList.end(), packet.begin(), packet.end());
        packet.clear();
        p.spare.push_back(std::move(packet));
    }
    p.pool.clear();
    p.packets.store(0, std::memory_order_relaxed);
    // The kinds the helpers left to this thread; what they hold is marked by the next round.
    for (GCMarker& m : p.markers) {
        for (const GrayEntry& entry : m.handBack) {
            const uint64_t visits = markVisits_;
            ScanObject(entry, capacity);
            work += 1 + static_cast<int64_t>(markVisits_ - visits);
        }
        m.handBack.clear();
    }
    return !p.stop.load(std::memory_order_relaxed);
}

void GCHeap::MarkOnWorker(int worker) {
    ParallelMark& p = *parallel_;
    GCWorkers& pool = p.workers;
    void (*const steppedOut)(int) = helperSteppedOut;
    GCMarker& m = p.markers[static_cast<size_t>(worker)];
    std::vector<GrayEntry>& gray = m.gray;
    const auto threads = static_cast<int32_t>(p.markers.size());
    if (worker != 0) {
        if (m.bitWords < p.bitmapWords) {
            // Too few bits for this table: the helper steps out, so that the round goes on without
            // it, and grows them (with room for the table to grow) for a later round. Out, it
            // touches only what the growth owns (the marking state outlives the helpers).
            const size_t words = p.bitmapWords * 2;
            if (m.grow.load(std::memory_order_acquire) != GCMarker::kGrowNone) return;  // ready, not taken yet
            m.grow.store(GCMarker::kGrowing, std::memory_order_relaxed);
            pool.Leave(worker);
            FaultInBits(m.grown, words);
            m.grownWords = words;
            m.grow.store(GCMarker::kGrowReady, std::memory_order_release);
            return;
        }
        p.joined.fetch_add(1, std::memory_order_acq_rel);
    }
    tMarker = &m;
    const uint32_t* bits = m.bits ? m.bits.get() : &markBitmap[0];
    int64_t work = 0, sinceLook = 0;
    uint32_t scanned = 0;
    // Stops the round once the deadline has passed and the round's work is done. This thread adds
    // its work to the round's only then (and when it leaves): a counter every thread wrote to as it
    // marked would cost each of them a cache miss a write.
    auto outOfTime = [&] {
        if (p.stop.load(std::memory_order_relaxed)) return true;
        if (p.deadline == INT64_MAX) return false;
        const int64_t now = clock.ElapsedMicroseconds();
        if (now < p.deadline) return false;
        const int64_t total = p.work.fetch_add(work, std::memory_order_relaxed) + work;
        work = 0;
        if (total >= p.minimum || now >= p.floorDeadline) p.stop.store(true, std::memory_order_relaxed);
        return p.stop.load(std::memory_order_relaxed);
    };
    for (;;) {
        if (gray.empty()) {
            // The main thread seeds the remembered holders: the set is its own. The deadline is
            // looked at after some scans, so that every step gets on.
            if (worker == 0 && seeding_ == kSeedWalk) {
                work += SeedRemembered(gray, kSharedSeeds);
                continue;
            }
            if (p.stop.load(std::memory_order_relaxed)) break;
            if (p.Take(gray)) continue;
            // Idle until another thread shares work. Only a busy thread shares, one that runs dry
            // looks in the pool before it counts itself idle, and one that joins late has nothing:
            // when every thread in the round is idle, no work is left anywhere.
            p.idle.fetch_add(1, std::memory_order_acq_rel);
            // A helper holds nothing now: it steps out of the round while it waits, so that the
            // step does not wait for it should the system stop running it. Out, it reads only the
            // round's counters (the marking state outlives the helpers), and it must be back in
            // before it takes work.
            if (worker != 0) {
                p.work.fetch_add(work, std::memory_order_relaxed);
                work = 0;
                pool.Leave(worker);
                if (steppedOut) steppedOut(worker);
            }
            bool more = false;
            for (uint32_t spin = 0;; spin++) {
                if (p.packets.load(std::memory_order_acquire) > 0) {
                    if (worker != 0 && !pool.Enter(worker)) {
                        tMarker = nullptr;
                        return;  // the round is over: nothing of it may be touched
                    }
                    p.idle.fetch_sub(1, std::memory_order_acq_rel);
                    if (p.Take(gray)) {
                        more = true;
                        break;
                    }
                    p.idle.fetch_add(1, std::memory_order_acq_rel);
                    if (worker != 0) pool.Leave(worker);
                    continue;
                }
                const int32_t idle = p.idle.load(std::memory_order_acquire);
                if (idle == p.joined.load(std::memory_order_acquire) || p.stop.load(std::memory_order_relaxed)) break;
                if (spin < 256)
                    SpinPause();
                else
                    std::this_thread::yield();
            }
            if (!more) {
                if (worker != 0) {
                    tMarker = nullptr;
                    return;
                }
                break;
            }
            continue;
        }
        PrefetchGray(gray, bits, p.capacity);
        GrayEntry entry = gray.back();
        gray.pop_back();
        const uint64_t visits = m.visits;
        ScanOnWorker(m, entry);
        const auto done = 1 + static_cast<int64_t>(m.visits - visits);
        work += done;
        sinceLook += done;
        // Every few scans, and right after a big one (an object of many references).
        if ((++scanned & 15) == 0 || sinceLook >= kWorkPerLook) {
            sinceLook = 0;
            if (p.packets.load(std::memory_order_relaxed) < threads) {
                // Remembered holders go straight to the pool while it runs low, and other work
                // when none are left.
                if (worker == 0 && seeding_ == kSeedWalk) {
                    for (int32_t n = 0; n < threads && seeding_ == kSeedWalk &&
                                        p.packets.load(std::memory_order_relaxed) < threads;
                         n++) {
                        std::vector<GrayEntry> packet = p.NewPacket();
                        work += SeedRemembered(packet, kSharedSeeds);
                        if (!packet.empty()) p.Publish(std::move(packet));
                    }
                } else if (gray.size() >= kShareFrom) {
                    p.Share(gray);
                }
            }
            if (outOfTime()) break;
        }
    }
    p.work.fetch_add(work, std::memory_order_relaxed);
    tMarker = nullptr;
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
    constexpr int32_t kSlots = 256, kFetch = 16;
    const int32_t end = std::min(slots, seedCursor_ + kSlots);
    int32_t c = seedCursor_;
    while (c < end) {
        if (c + kFetch < slots) {
            const auto& ahead = set.SlotAt(c + kFetch);
            if (ahead.hash != 0) __builtin_prefetch(reinterpret_cast<const void*>(static_cast<uintptr_t>(ahead.key)));
        }
        const auto& slot = set.SlotAt(c);
        auto* holder = reinterpret_cast<TracedGCBase*>(static_cast<uintptr_t>(slot.key));
        if (slot.hash != 0 && (holder->flags & kFlagDropPending) && holder->markStamp == markEpoch) {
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
        if ((++examined & 1023) == 0 && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline) break;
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

// ---- collection ----

void GCHeap::FreeScriptObject(VXObjectBase* object) {
    // The search before the sweep kept every dead object whose "dispose" has to run: this one has
    // none, so its finalisation need not look again.
    if (runFinalizers) object->disposeCalled = 1;
    if (!threadModeActive) {
        // The destructor frees what a reset would: the object is not used again.
        object->Finalize();
        delete object;
        return;
    }
    object->Finalize();
    // The GC thread only resets and frees: a weak reference leaves its target's list here, on the
    // main thread, which owns that list.
    if (TypeIdIsA(object->typeId, CWeakRef::StaticTypeId())) static_cast<CWeakRef*>(object)->SetTarget(nullptr);
    ReleaseIndex(object);
    deferredFree.push_back(object);
}

void GCHeap::WaitForThread() {
    auto idle = [this] {
        return passesDone.load(std::memory_order_acquire) >= passesRequested.load(std::memory_order_acquire);
    };
    for (;;) {
        if (!idle()) {
            if (!thread) {
                // No thread will come for them (it was stopped with a pass outstanding).
                for (int32_t i = 0; i < deferredCount; i++) {
                    handedFree[i]->Reset();
                    delete handedFree[i];
                }
                passesDone.store(passesRequested.load(std::memory_order_relaxed), std::memory_order_release);
            } else {
                std::unique_lock<std::mutex> lock(threadLock_);
                passDone_.wait(lock, idle);
            }
        }
        handedFree.clear();
        if (deferredFree.empty()) return;
        HandDeferredToThread();
    }
}

void GCHeap::SignalThread() {
    std::lock_guard<std::mutex> lock(threadLock_);
    threadWake_.notify_one();
}

namespace {
// Where freeing a script object reads it: the header, the slot pointer and the weak-reference list.
// (Script objects have a vtable, so offsetof is only conditionally supported; GCC and Clang give
// the plain offset for a class without virtual bases.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kFreeReadsAt[3] = {0, offsetof(VXObjectBase, slots), offsetof(VXObjectBase, weakRefCount)};
#pragma GCC diagnostic pop

// The bits of bitmap word `word` for slots [from, to).
inline uint32_t WordBits(int32_t word, int32_t from, int32_t to) {
    const int32_t base = word * 32;
    uint32_t bits = ~0u;
    if (from > base) bits &= ~0u << (from - base);
    if (to < base + 32) bits &= (1u << (to - base)) - 1;
    return bits;
}

// Fetches what freeing reads of the objects of generation `generation` or younger in the `unmarked`
// slots of the word starting at `base`: a sweep asks for the next word's dead objects while it frees
// this word's. Forced inline: GCC takes a call that only prefetches for one without effect, and
// drops it, unless it was inlined first.
[[gnu::always_inline]] inline void PrefetchDead(TracedGCBase* const* table, const uint8_t* generations, int32_t generation, int32_t base,
                         uint32_t unmarked) {
    while (unmarked) {
        const int32_t bit = std::countr_zero(unmarked);
        unmarked &= unmarked - 1;
        if (generations[base + bit] > generation) continue;  // old, or no object
        const auto* dead = reinterpret_cast<const char*>(table[base + bit]);
        if (!dead) continue;
        __builtin_prefetch(dead, 1);
        __builtin_prefetch(dead + kFreeReadsAt[1], 1);
        __builtin_prefetch(dead + kFreeReadsAt[2], 1);
    }
}
}  // namespace

bool GCHeap::Sweep(int32_t generation, int64_t deadline) {
    const bool worthHelpers = generation >= 2 || sweepLive >= parallelYoungFromLive;
    if (worthHelpers && !threadModeActive && sweepHigh - sweepCursor >= parallelFromSlots)
        return SweepParallel(generation, deadline);
    GCGeneration& gen = generations[generation];
    int32_t words = 0;
    while (sweepCursor < sweepHigh) {
        const int32_t w = sweepCursor / 32;
        const int32_t base = w * 32;
        const uint32_t range = WordBits(w, sweepCursor, sweepHigh);
        const uint32_t word = markBitmap[w];
        sweepSeen += std::popcount(word & range);
        uint32_t unmarked = ~word & range;
        if (unmarked) {
            // The dead objects of the next word are fetched while this one's are freed: freeing reads
            // a script object's header, its slot pointer and its weak-reference list, three lines apart.
            const int32_t next = base + 32;
            if (next < sweepHigh)
                PrefetchDead(objects.data(), slotGenerations.data(), generation, next,
                             ~markBitmap[w + 1] & WordBits(w + 1, next, sweepHigh));
            while (unmarked) {
                const int32_t bit = std::countr_zero(unmarked);
                unmarked &= unmarked - 1;
                // Old objects are counted from the table's side: a young sweep whose range spans the
                // whole table would otherwise read every old object in it.
                const uint8_t slotGeneration = slotGenerations[base + bit];
                if (slotGeneration == kEmptySlot) continue;
                sweepSeen++;
                if (slotGeneration > generation) continue;
                TracedGCBase* object = objects[base + bit];
                if (object->kind == kTracedObject)
                    FreeScriptObject(static_cast<VXObjectBase*>(object));
                else
                    delete object;  // its destructor releases the slot
                gen.freedCount++;
            }
        }
        sweepCursor = base + 32;
        if (sweepSeen >= sweepLive) sweepCursor = sweepHigh;
        if ((++words & 1) == 0 && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline) break;
    }
    return sweepCursor >= sweepHigh;
}

GCWorkers& GCHeap::Workers() {
    if (!workers) workers = std::make_unique<GCWorkers>(GCDefaultHelperCount());
    return *workers;
}

void GCHeap::SetWorkerHelpers(int helpers) {
    // The helpers' marks so far are kept. The marking state refers to the pool it was made for,
    // whose helpers may read it until they are gone.
    MergeHelperMarks(INT64_MAX);
    workers = std::make_unique<GCWorkers>(helpers);
    parallel_.reset();
    parallelMark_ = false;
}

std::vector<GCWorkerTally>& GCHeap::ResetTallies(int count) {
    workerTallies_.resize(static_cast<size_t>(count));
    for (GCWorkerTally& tally : workerTallies_) tally.Reset();
    return workerTallies_;
}

bool GCHeap::SweepParallel(int32_t generation, int64_t deadline) {
    // The range is cut into chunks of whole bitmap words, taken in order by whichever thread is
    // free. A thread takes no new chunk once the deadline has passed, so the chunks taken are the
    // first ones and the sweep goes on after them at the next step.
    // A thread may sweep a chunk past the deadline: chunks are small, so that it is not by much.
    constexpr int32_t kChunkSlots = 1024;
    GCWorkers& pool = Workers();
    const int32_t from = sweepCursor, to = sweepHigh;
    const int32_t firstBase = from / kChunkSlots * kChunkSlots;
    const int32_t chunks = (to - firstBase + kChunkSlots - 1) / kChunkSlots;
    std::vector<GCWorkerTally>& tallies = ResetTallies(pool.Count());
    std::atomic<int32_t> nextChunk{0};
    const uint16_t plainObject = VXObjectBase::StaticTypeId();
    const uint16_t plainString = VXString::StaticTypeId();
    const uint32_t* bitmap = &markBitmap[0];
    TracedGCBase** table = objects.data();
    uint8_t* generationOf = slotGenerations.data();

    // Past a length, the list is left alone: new objects find the other slots by the search, and
    // a step does not grow the list (fresh pages) by the hundreds of thousands a big heap frees.
    const bool noteFreed = noteFreedIndices_;
    const bool listFreed = noteFreed && freeIndices.size() < kMaxSweepListed;

    // A dead object a helper may free: a plain script object or string in no remembered set, with
    // no root and no weak reference. Its destructor frees only memory of its own, and the slot it
    // empties is no other thread's.
    auto sweepChunk = [&](int32_t chunk, GCWorkerTally& tally) {
        const int32_t begin = std::max(from, firstBase + chunk * kChunkSlots);
        const int32_t end = std::min(to, firstBase + (chunk + 1) * kChunkSlots);
        if (listFreed) tally.chunkStarts.emplace_back(chunk, static_cast<int32_t>(tally.freedSlots.size()));
        for (int32_t w = begin / 32; w * 32 < end; w++) {
            const uint32_t range = WordBits(w, begin, end);
            const uint32_t word = bitmap[w];
            tally.seen += std::popcount(word & range);
            uint32_t unmarked = ~word & range;
            if (!unmarked) continue;
            if ((w + 1) * 32 < end)
                PrefetchDead(table, generationOf, generation, (w + 1) * 32,
                             ~bitmap[w + 1] & WordBits(w + 1, begin, end));
            while (unmarked) {
                const int32_t bit = std::countr_zero(unmarked);
                unmarked &= unmarked - 1;
                const int32_t index = w * 32 + bit;
                const uint8_t slotGeneration = generationOf[index];
                if (slotGeneration == kEmptySlot) continue;
                tally.seen++;
                if (slotGeneration > generation) continue;
                TracedGCBase* object = table[index];
                tally.freed++;
                if (listFreed) tally.freedSlots.push_back(index);
                const bool shared = (object->flags & (kFlagRemembered | kFlagRooted)) != 0;
                bool own = false;
                if (!shared && object->kind == kTracedObject && object->typeId == plainObject)
                    own = static_cast<VXObjectBase*>(object)->weakRefCount == 0;
                else if (!shared && object->kind == kTracedString && object->typeId == plainString)
                    own = true;
                if (!own) {
                    tally.mainThread.push_back(object);
                    continue;
                }
                // The slot is emptied here, so the destructor finds nothing to release. Without a
                // weak reference, finalising a plain object frees its weak list, as its destructor
                // does, and calls no "dispose": the search before the sweep kept every object that
                // has one to run.
                table[index] = nullptr;
                generationOf[index] = kEmptySlot;
                object->objectIndex = -1;
                object->generation = 0;
                delete object;
            }
        }
    };
    auto job = [&](int worker) {
        GCWorkerTally& tally = tallies[static_cast<size_t>(worker)];
        // The main thread sweeps at least one chunk, so that every step makes progress.
        bool mustTake = worker == 0;
        for (;;) {
            if (!mustTake && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline) break;
            const int32_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) break;
            mustTake = false;
            sweepChunk(chunk, tally);
        }
        // A helper never makes objects: its freed blocks go to the thread that does.
        if (worker != 0) DonateFreeCells();
    };
    pool.RunWithThoseAwake(job);

    GCGeneration& gen = generations[generation];
    const int32_t taken = std::min(nextChunk.load(std::memory_order_relaxed), chunks);
    // The slots the objects finished here empty are listed with the helpers' ones below, so that
    // the list is in slot order, as a sweep on this thread alone leaves it.
    noteFreedIndices_ = false;
    for (GCWorkerTally& tally : tallies) {
        sweepSeen += static_cast<int32_t>(tally.seen);
        gen.freedCount += static_cast<int32_t>(tally.freed);
        liveCount -= static_cast<int32_t>(tally.freed - static_cast<int64_t>(tally.mainThread.size()));
        for (TracedGCBase* object : tally.mainThread) {
            if (object->kind == kTracedObject)
                FreeScriptObject(static_cast<VXObjectBase*>(object));
            else
                delete object;  // its destructor releases the slot
        }
    }
    noteFreedIndices_ = noteFreed;
    if (listFreed) {
        // Chunk by chunk, in the order of the range.
        struct Run {
            const int32_t* first = nullptr;
            const int32_t* last = nullptr;
        };
        std::vector<Run> runs(static_cast<size_t>(taken));
        for (const GCWorkerTally& tally : tallies) {
            const auto count = tally.chunkStarts.size();
            for (size_t i = 0; i < count; i++) {
                const auto [chunk, start] = tally.chunkStarts[i];
                const auto stop = i + 1 < count ? static_cast<size_t>(tally.chunkStarts[i + 1].second)
                                                : tally.freedSlots.size();
                runs[static_cast<size_t>(chunk)] = Run{tally.freedSlots.data() + start, tally.freedSlots.data() + stop};
            }
        }
        for (const Run& run : runs) freeIndices.insert(freeIndices.end(), run.first, run.last);
    }
    sweepCursor = std::min(to, firstBase + taken * kChunkSlots);
    NoteEmptied(from, sweepCursor);
    if (sweepSeen >= sweepLive) sweepCursor = sweepHigh;
    return sweepCursor >= sweepHigh;
}

void GCHeap::BeginCompact(int32_t g) {
    // Every young generation but the last moves up whole: its holders stay older than what they
    // hold, so its set becomes the next one's. The last one's holders are sorted by the first
    // compaction steps (MoveDetachedHolders), as they may now be no older than what they hold.
    PtrHashMap young[kGenerationCount];
    for (int32_t i = g - 2; i >= 0; i--) young[i] = std::move(generations[i].remembered);
    for (int32_t i = 0; i < g - 2; i++) generations[i + 1].remembered = std::move(young[i]);
    detachedLevel_ = g - 2;
    detachedCursor_ = 0;
    if (g >= 2) detachedRemembered_[g - 2] = std::move(young[g - 2]);
    int32_t low2 = INT32_MAX, high2 = -1;
    for (int32_t i = 0; i <= g; i++) {
        low2 = std::min(low2, generations[i].lowestIndex);
        high2 = std::max(high2, generations[i].highestIndex);
        generations[i].ResetRange();
    }
    compactNext = low2 <= high2 ? low2 : 0;
    compactHigh = low2 <= high2 ? high2 : -1;
    compactCursor = compactNext - 1;
    compactGapFilled = -1;
}

void GCHeap::EndCompact() {
    freeIndices.clear();
    noteFreedIndices_ = true;
    // New objects take the slots the compaction emptied, not ones past them: the next collection's
    // range ends at the highest object it holds.
    searchHint = compactCursor + 1;
}

bool GCHeap::MoveDetachedHolders(int64_t deadline) {
    if (detachedLevel_ < 0) return true;
    const int32_t g = runningGeneration;
    const int32_t i = detachedLevel_;
    PtrHashMap& from = detachedRemembered_[i];
    const int32_t capacity = from.Capacity();
    constexpr int32_t kLookahead = 8;
    int32_t visited = 0;
    for (; detachedCursor_ < capacity; detachedCursor_++) {
        if (detachedCursor_ + kLookahead < capacity) {
            const auto& ahead = from.SlotAt(detachedCursor_ + kLookahead);
            if (ahead.hash != 0 && ahead.value) __builtin_prefetch(ahead.value);
        }
        // A holder freed meanwhile left a null value behind (see ReleaseIndex).
        const auto& slot = from.SlotAt(detachedCursor_);
        if (slot.hash == 0 || !slot.value) continue;
        auto* o = static_cast<TracedGCBase*>(slot.value);
        // A holder that is now no older than what it holds needs no entry any more.
        int32_t promoted = o->generation <= g - 2 ? o->generation + 1 : o->generation;
        if (promoted > i + 1) generations[i + 1].remembered.Insert(PtrKey(o), o);
        if ((++visited & 255) == 0 && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline) {
            detachedCursor_++;
            return false;
        }
    }
    from.FreeSlots();
    detachedLevel_ = -1;
    return true;
}

int32_t GCHeap::SlideTable(int32_t end, int32_t count) {
    // The table alone: the objects are neither read nor written here.
    int32_t* out = moved_.get();
    if (compactGapFilled <= compactCursor) {
        // Every slot between the cursor and the next one to move is empty, so each object moves to
        // the slot after the last one filled. Written without a branch on whether a slot holds an
        // object (holes follow no pattern): each slot is copied down, and the copies left behind
        // are cleared after.
        TracedGCBase** table = objects.data();
        uint8_t* generationOf = slotGenerations.data();
        int32_t next = compactCursor + 1;
        for (int32_t k = compactNext; k < end; k++) {
            TracedGCBase* object = table[k];
            const uint8_t generation = generationOf[k];
            table[next] = object;
            generationOf[next] = generation;
            out[count] = next;
            const int32_t held = object != nullptr;
            next += held;
            count += held;
        }
        for (int32_t k = std::max(next, compactNext); k < end; k++) {
            table[k] = nullptr;
            generationOf[k] = kEmptySlot;
        }
        compactCursor = next - 1;
        compactNext = end;
        return count;
    }
    for (int32_t k = compactNext; k < end; k++) {
        TracedGCBase* object = objects[k];
        if (!object) continue;
        int32_t slot = k;
        for (int32_t c = compactCursor + 1; c < k; c++) {
            if (objects[c] == nullptr) {
                slot = c;
                break;
            }
            compactCursor = c;
        }
        if (slot != k) {
            objects[slot] = object;
            objects[k] = nullptr;
            slotGenerations[slot] = slotGenerations[k];
            slotGenerations[k] = kEmptySlot;
        }
        compactCursor = slot;
        out[count++] = slot;
    }
    compactNext = end;
    return count;
}

bool GCHeap::CompactParallel(int32_t g, int64_t deadline) {
    // The main thread slides the table entries a window at a time and publishes the slots it filled;
    // every thread, the main one too once it is done sliding or far ahead, takes chunks of them and
    // updates their objects: promotion, index, and the generations' ranges, merged after.
    // Promoting a rooted object moves its root-count entry, which is the main thread's to do.
    constexpr int32_t kWindow = 4096;
    constexpr int32_t kMaxSlots = 1 << 20;  // slid in one step at most (and the list's size)
    constexpr int32_t kChunk = 1024;
    constexpr int32_t kBacklog = 8 * kChunk;  // published and not taken: the main thread helps
    GCWorkers& pool = Workers();
    const int32_t limit = compactNext + std::min(compactHigh + 1 - compactNext, kMaxSlots);
    // The list's memory is touched as the slides write it (fresh pages cost a fault each), and kept.
    const auto needed = static_cast<size_t>(limit - compactNext);
    if (movedCapacity_ < needed) {
        movedCapacity_ = std::min<size_t>(kMaxSlots, std::max(needed, movedCapacity_ * 2));
        moved_ = std::make_unique_for_overwrite<int32_t[]>(movedCapacity_);
    }
    const int32_t start = compactNext;
    std::vector<GCWorkerTally>& tallies = ResetTallies(pool.Count());
    std::atomic<int32_t> published{0};
    std::atomic<bool> slid{false};
    std::atomic<int32_t> nextChunk{0};
    TracedGCBase** table = objects.data();
    uint8_t* generationOf = slotGenerations.data();
    const int32_t* slots = moved_.get();

    // Takes the next chunk when it is published in full (or the slide is over): false when there
    // is none now, and `over` when there will be none.
    auto take = [&](int32_t& begin, int32_t& end, bool& over) {
        int32_t chunk = nextChunk.load(std::memory_order_relaxed);
        for (;;) {
            const bool done = slid.load(std::memory_order_acquire);
            const int32_t ready = published.load(std::memory_order_acquire);
            begin = chunk * kChunk;
            end = std::min(begin + kChunk, ready);
            over = done && begin >= ready;
            if (begin >= ready || (!done && end - begin < kChunk)) return false;
            if (nextChunk.compare_exchange_weak(chunk, chunk + 1, std::memory_order_relaxed)) return true;
        }
    };
    auto update = [&](int32_t begin, int32_t end, GCWorkerTally& tally) {
        constexpr int32_t kLookahead = 16;
        for (int32_t i = begin; i < end; i++) {
            if (i + kLookahead < end) __builtin_prefetch(table[slots[i + kLookahead]], 1);
            const int32_t slot = slots[i];
            TracedGCBase* object = table[slot];
            object->objectIndex = slot;
            if (object->generation < g - 1) {
                if (object->flags & kFlagRooted) {
                    tally.mainThread.push_back(object);
                    continue;
                }
                object->generation++;
                generationOf[slot] = object->generation;
            }
            const int32_t generation = object->generation;
            tally.low[generation] = std::min(tally.low[generation], slot);
            tally.high[generation] = std::max(tally.high[generation], slot);
        }
    };
    auto job = [&](int worker) {
        // A helper that steps out must not read the captures once back: the pool is kept here.
        GCWorkers& team = pool;
        void (*const steppedOut)(int) = helperSteppedOut;
        GCWorkerTally& tally = tallies[static_cast<size_t>(worker)];
        int32_t begin, end;
        bool over;
        if (worker == 0) {
            int32_t count = 0;
            bool first = true;
            while (compactNext < limit) {
                if (count - nextChunk.load(std::memory_order_relaxed) * kChunk > kBacklog) {
                    if (take(begin, end, over)) update(begin, end, tally);
                    continue;
                }
                if (!first && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline) break;
                first = false;
                count = SlideTable(std::min(limit, compactNext + kWindow), count);
                published.store(count, std::memory_order_release);
            }
            slid.store(true, std::memory_order_release);
        }
        for (int spins = 0;;) {
            if (take(begin, end, over)) {
                update(begin, end, tally);
                spins = 0;
                continue;
            }
            if (over) break;
            if (++spins <= 64) continue;
            if (worker == 0) {
                std::this_thread::yield();
                continue;
            }
            // As a marking helper does: nothing in hand, it steps out while it gives way.
            team.Leave(worker);
            if (steppedOut) steppedOut(worker);
            std::this_thread::yield();
            if (!team.Enter(worker)) return;  // the round is over: nothing of it may be touched
        }
    };
    pool.RunWithThoseAwake(job);
    NoteEmptied(start, compactNext);

    for (GCWorkerTally& tally : tallies) {
        for (int32_t i = 0; i < kGenerationCount; i++) {
            if (tally.low[i] > tally.high[i]) continue;
            generations[i].NoteIndex(tally.low[i]);
            generations[i].NoteIndex(tally.high[i]);
        }
        for (TracedGCBase* object : tally.mainThread) {
            SetGeneration(object, static_cast<uint8_t>(object->generation + 1));
            generations[object->generation].NoteIndex(object->objectIndex);
        }
    }
    if (compactNext <= compactHigh) return false;
    EndCompact();
    return true;
}

bool GCHeap::Compact(int32_t g, int64_t deadline) {
    if (!MoveDetachedHolders(deadline)) return false;
    if (compactHigh - compactNext >= parallelFromSlots) {
        // A step slides a bounded part of the table; an unbounded one goes on to the end.
        bool done;
        do {
            done = CompactParallel(g, deadline);
        } while (!done && deadline == INT64_MAX);
        return done;
    }
    const int32_t start = compactNext;
    int32_t moved = 0;
    // Slots whose objects are fetched ahead of their move: far enough that a few dozen misses
    // overlap, with the table's holes counted in.
    constexpr int32_t kLookahead = 64;
    while (compactNext <= compactHigh) {
        // Empty slots count too: a table with wide holes would otherwise be walked in one step.
        if ((++moved & 255) == 0 && deadline != INT64_MAX && clock.ElapsedMicroseconds() >= deadline) break;
        int32_t k = compactNext++;
        if (k + kLookahead <= compactHigh && objects[k + kLookahead]) __builtin_prefetch(objects[k + kLookahead], 1);
        TracedGCBase* object = objects[k];
        if (!object) continue;
        if (object->generation < g - 1) SetGeneration(object, static_cast<uint8_t>(object->generation + 1));
        int32_t slot = -1;
        for (int32_t c = compactCursor + 1; c < k; c++) {
            if (objects[c] == nullptr) {
                slot = c;
                break;
            }
            compactCursor = c;
        }
        if (slot >= 0) {
            objects[slot] = object;
            objects[k] = nullptr;
            slotGenerations[slot] = object->generation;
            slotGenerations[k] = kEmptySlot;
            object->objectIndex = slot;
            compactCursor = slot;
        } else {
            compactCursor = k;
        }
        generations[object->generation].NoteIndex(object->objectIndex);
    }
    NoteEmptied(start, compactNext);
    if (compactNext <= compactHigh) return false;
    EndCompact();
    return true;
}

void GCHeap::UpdateStatistics(int32_t g, int32_t step, int64_t startTime) {
    GCGeneration& G = generations[g];
    if (G.lastStep == -1) {
        G.referenceMarkedCount = markedCount;
        G.referenceFreedCount = G.freedCount;
    } else if (G.lastStep + 1 < step && g <= 3) {
        for (int32_t j = g + 1; j < kGenerationCount; j++) {
            if (generations[j].lastStep <= G.lastStep) continue;
            G.referenceMarkedCount = markedCount;
            G.freedRatio =
                markedCount == 0 ? 4096.0f : static_cast<float>(G.freedCount) / static_cast<float>(markedCount);
        }
    }
    if (g >= 2) liveAfterOldCollection = std::max<int64_t>(0, static_cast<int64_t>(sweepLive) - G.freedCount);
    G.lastStep = step;
    G.markedCount = markedCount;
    G.collectionTime += clock.ElapsedMicroseconds() - startTime;
    inProgress = 0;
    phase = kPhaseMark;
    sweepLow = sweepHigh = 0;
}

void GCHeap::BeginCollection(int32_t g) {
    runningGeneration = g;
    markEpoch++;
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

void GCHeap::HandDeferredToThread() {
    if (deferredFree.empty()) {
        if (threadModeActive) threadPassTime = 0;
        return;
    }
    // A pass still running keeps its list: these wait for the next step rather than stall this one.
    if (passesDone.load(std::memory_order_acquire) < passesRequested.load(std::memory_order_acquire)) return;
    handedFree.clear();
    handedFree.swap(deferredFree);
    deferredCount = static_cast<int32_t>(handedFree.size());
    passesRequested.fetch_add(1, std::memory_order_release);
    if (thread) {
        SignalThread();
    } else {
        WaitForThread();  // frees them here
    }
}

void GCHeap::Collect(int32_t g, int32_t step, int64_t budget) {
    if (!enabled) return;
    const int64_t made = allocatedSinceCollection;
    allocatedSinceCollection = 0;
    if (!inProgress && g > kGenerationCount - 1) return;
    if (inProgress) stepsTaken++;
    if (!inProgress) markBitmap.Begin(static_cast<size_t>((objects.size() + 31) / 32));
    // Slots past the bitmap belong to objects made since the collection began, which are never
    // scanned, or to old holders, whose bits no sweep reads.
    const uint64_t capacity = std::min<uint64_t>(objects.size(), markBitmap.size() * 32);
    if (!inProgress) {
        // Only the sweep range's bits are read: the new collection's range is cleared.
        int32_t low = INT32_MAX, high = -1;
        for (int32_t i = 0; i <= g; i++) {
            low = std::min(low, generations[i].lowestIndex);
            high = std::max(high, generations[i].highestIndex);
        }
        freshLowWord_ = freshHighWord_ = 0;
        if (low <= high) {
            markBitmap.Clear(static_cast<size_t>(low) / 32, static_cast<size_t>(high) / 32 + 1);
            freshLowWord_ = static_cast<size_t>(low) / 32;
            freshHighWord_ = std::min(static_cast<size_t>(high) / 32 + 1, markBitmap.size());
        }
    }
    int64_t startTime = clock.ElapsedMicroseconds();
    int64_t deadline = budget < 0 ? INT64_MAX : startTime + budget;
    floorDeadline_ = budget < 0 ? INT64_MAX : startTime + std::max(budget, kFloorStep);
    // Steps spread over frames get the bitmap ready for the table's size, a few pages a step, so
    // that the next collection need not fault it in.
    constexpr size_t kBitmapWordsPerStep = 1024;
    if (budget >= 0) markBitmap.Prepare((objects.size() + 31) / 32, kBitmapWordsPerStep);
    auto yield = [&] { generations[runningGeneration].collectionTime += clock.ElapsedMicroseconds() - startTime; };

    // Objects made before the collection began are not marking's debt: its first step only seeds
    // (a young collection's remembered holders take most of a step) and marks what time is left.
    const bool began = !inProgress;
    if (inProgress)
        g = runningGeneration;
    else
        BeginCollection(g);

    if (phase == kPhaseMark) {
        // Marking keeps up with the program: each step does at least a quarter as much work as the
        // program made objects since the last one. New objects add to the gray list only what the
        // barrier shades, so marking ends either way; the floor keeps it from trailing a busy game
        // for many frames, and a quarter keeps a step near its budget while it does so. It holds
        // only until kFloorStep: marking slowed by cold memory would otherwise stretch the step.
        if (!Drain(capacity, deadline, began ? 0 : made / 4)) return yield();
        Remark(capacity);
        pendingFinalize_.clear();
        sweepCursor = sweepLow;
        phase = kPhaseFinalizeScan;
    }

    if (phase == kPhaseFinalizeScan) {
        if (!MergeHelperMarks(deadline)) return yield();
        if (!FindObjectsToFinalize(deadline)) return yield();
        KeepObjectsToFinalize(capacity);

        // Leaving thread mode: what the thread still has is freed first.
        if (threadModeActive && !threadModeRequested) WaitForThread();
        threadModeActive = threadModeRequested;
        collectingGeneration = kGenerationCount;
        generations[g].freedCount = 0;
        sweepSeen = 0;
        sweepCursor = sweepLow;
        phase = kPhaseSweep;
        // The compaction that follows the sweep of an old collection empties the free-index list:
        // the slots this sweep empties are not worth listing (nor the list's growth, a page fault a
        // page, worth paying), and none of them may be taken before it ends anyway.
        noteFreedIndices_ = g < 2;
    }

    if (phase == kPhaseSweep) {
        bool swept = Sweep(g, deadline);
        HandDeferredToThread();
        if (!swept) return yield();
        if (g < 2) {
            UpdateStatistics(g, step, startTime);
            RunPendingFinalizers();
            return;
        }
        BeginCompact(g);
        phase = kPhaseCompact;
    }

    if (!Compact(g, deadline)) return yield();
    UpdateStatistics(g, step, startTime);
    RunPendingFinalizers();
}

void GCHeap::Maintain(int32_t n) {
    for (int32_t j = 0; j < n; j++) {
        PtrHashMap& set = generations[j].remembered;
        if (set.Capacity() > 16 && set.Capacity() > 16 * set.Count()) set.Shrink(kRemeberedMinimum);
    }
    for (int32_t j = 0; j <= n && j < kGenerationCount; j++) {
        GCGeneration& gen = generations[j];
        if (gen.rootCounts.Capacity() > 4 * gen.rootCounts.Count()) {
            if (gen.rootCountShrinkCounter++ >= 3) {
                gen.rootCounts.Shrink(kRootCountMinimum);
                gen.rootCountShrinkCounter = 0;
            }
        } else {
            gen.rootCountShrinkCounter = 0;
        }
    }
}

void GCHeap::ChooseNextGeneration(int32_t a) {
    GCGeneration& G = generations[a];
    auto advance = [&] {
        nextGeneration = a + 1;
        if (a >= 3) {
            nextGeneration = 3;
            generations[3].referenceMarkedCount = generations[3].markedCount;
        }
    };
    if (G.markedCount <= kMarkedLimit && G.collectionTime <= kTimeLimit) {
        nextGeneration = 0;
        return;
    }
    int32_t d = G.referenceMarkedCount - G.referenceFreedCount;
    float growth = d > 0 ? static_cast<float>(G.markedCount - G.freedCount) / static_cast<float>(d) : 0.0f;
    if (growth > kGrowthLimit) {
        advance();
        return;
    }
    if (a <= 2 && G.markedCount > 0) {
        float r = G.freedRatio;
        if (r == 0.0f) {
            nextGeneration = a + 1;
            return;
        }
        if (r > 0.0f) {
            float x = static_cast<float>(G.freedCount) / static_cast<float>(G.markedCount);
            G.freedRatio = r * kRatioGrowthFactor;
            if (x < kFreedRatioLimit && x / r < kRelativeRatioLimit) {
                advance();
                return;
            }
        }
    }
    if ((a == 1 || a == 2) && generations[a - 1].collectionTime >= 1 &&
        static_cast<float>(static_cast<double>(G.collectionTime) /
                           static_cast<double>(generations[a - 1].collectionTime)) > kTimeRatioLimit) {
        nextGeneration = a + 1;
        return;
    }
    nextGeneration = 0;
}

int64_t GCHeap::StepBudget() const {
    const int32_t g = inProgress ? runningGeneration : nextGeneration;
    if (frameStepBudget <= 0 || g < 2 || liveAfterOldCollection <= 0) return frameStepBudget;
    const double growth = static_cast<double>(liveCount) / static_cast<double>(liveAfterOldCollection);
    if (growth <= kPaceFrom) return frameStepBudget;
    const double t = std::min(1.0, (growth - kPaceFrom) / (kPaceTo - kPaceFrom));
    const int64_t budget =
        frameStepBudget + static_cast<int64_t>(t * static_cast<double>(kMaxFrameStepBudget - frameStepBudget));
    return std::max(budget, frameStepBudget);
}

void GCHeap::PolicyStep(int32_t n, int64_t budget) {
    if (!enabled) return;
    bool skipMaintenance = false;
    if (n >= 0) {
        FinishInProgress();
        nextGeneration = n;
    } else {
        n = nextGeneration;
        skipMaintenance = inProgress != 0;
        if (inProgress) n = runningGeneration;
    }
    if (!skipMaintenance) Maintain(n);
    Collect(n, policyStepCount, budget);
    if (inProgress) return;
    ChooseNextGeneration(n);
    if (stepsTaken > 1 && nextGeneration < 2 && liveAfterOldCollection > 0 &&
        static_cast<double>(liveCount) >= oldCollectionFrom * static_cast<double>(liveAfterOldCollection))
        nextGeneration = 2;
    policyStepCount++;
}

void GCHeap::FinishInProgress() {
    if (!inProgress) return;
    int32_t g = runningGeneration;
    Collect(g, policyStepCount);
    ChooseNextGeneration(g);
    policyStepCount++;
}

void GCHeap::CollectFull() {
    if (!enabled) return;
    PolicyStep(kGenerationCount - 1);
    WaitForThread();
}

void GCHeap::FinalCollect() {
    // A collection spread over frames ends first, so that nothing it holds back is lost; it runs
    // no "dispose" now.
    runFinalizers = false;
    if (enabled) FinishInProgress();
    WaitForThread();
    shuttingDown = true;
    StopThread();
    threadModeActive = false;
    threadModeRequested = false;
    for (GCGeneration& gen : generations) {
        gen.remembered.FreeSlots();
        gen.rootCounts.FreeSlots();
    }
    if (enabled) PolicyStep(kGenerationCount - 1);
    WaitForThread();
}


// ---- the GC thread ----

namespace {
int64_t GCThreadMain(void* record) {
    auto* thread = static_cast<OSThread*>(record);
    GCHeap* heap = static_cast<GCHeap*>(thread->argument);
    int64_t previous = -1, deadline = -1, pause = -1;
    constexpr int64_t kFramePeriod = 16666;
    while (!thread->StopRequested()) {
        int64_t now = heap->clock.ElapsedMicroseconds();
        bool work =
            heap->passesDone.load(std::memory_order_acquire) < heap->passesRequested.load(std::memory_order_acquire);
        if (previous != -1) deadline = now + (work ? std::min(now - previous, kFramePeriod) : kFramePeriod);
        if (work) heap->ThreadRunPass();
        if (deadline != -1) {
            int64_t t = heap->clock.ElapsedMicroseconds();
            heap->threadPassTime = static_cast<int32_t>(t - now);
            if (pause == -1) {
                pause = 0;
            } else {
                int64_t x = static_cast<int64_t>(static_cast<double>(deadline - t) * 0.7);
                if (pause > x)
                    pause = x;
                else
                    pause += static_cast<int64_t>(static_cast<double>(deadline - t - pause) * 0.02);
            }
            if (pause < 0) pause = 0;
            // A pass asked for ends the sleep at once: the sweep does not wait for a frame's nap.
            heap->ThreadSleep(pause);
        }
        previous = now;
    }
    return 0;
}
}  // namespace

void GCHeap::StartThread() {
    if (thread) return;
    thread = new OSThread;
    thread->passRecord = true;
    thread->lock.Create("TermMutex");
    thread->Start(GCThreadMain, this, "GC Thread", kThreadPriorityNormal);
}

bool GCHeap::ThreadRunPass() {
    if (passesDone.load(std::memory_order_acquire) >= passesRequested.load(std::memory_order_acquire)) return false;
    for (int32_t i = 0; i < deferredCount; i++) {
        VXObjectBase* o = handedFree[i];
        o->Reset();
        delete o;
    }
    // This thread never makes objects: the blocks go back to the thread that does.
    DonateFreeCells();
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        passesDone.fetch_add(1, std::memory_order_release);
    }
    passDone_.notify_all();
    return true;
}

void GCHeap::ThreadSleep(int64_t microseconds) {
    std::unique_lock<std::mutex> lock(threadLock_);
    threadWake_.wait_for(lock, std::chrono::microseconds(microseconds), [this] {
        return thread->StopRequested() ||
               passesDone.load(std::memory_order_acquire) < passesRequested.load(std::memory_order_acquire);
    });
}

void GCHeap::StopThread() {
    if (!thread) return;
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        thread->RequestStop();
        threadWake_.notify_all();
    }
    thread->Join();
    delete thread;
    thread = nullptr;
}

// ---- process-wide entry points ----

void GCCreate() {
    if (!gGCHeap) gGCHeap = new GCHeap;
}

void GCSetMode(uint8_t mode) {
    if (!gGCHeap) return;
    gGCHeap->enabled = mode != 2;
    gGCHeap->fullEveryFrame = mode != 0;
}

void GCDestroy(bool final) {
    if (!gGCHeap) return;
    if (final) {
        gGCHeap->FinalCollect();
    } else {
        // Objects alive at the end are not destroyed (no finaliser or destructor runs at exit); their
        // table is kept so that they stay reachable to the end of the process.
        static std::vector<TracedGCBase*>* kept = new std::vector<TracedGCBase*>;
        kept->insert(kept->end(), gGCHeap->objects.begin(), gGCHeap->objects.end());
    }
    delete gGCHeap;
    gGCHeap = nullptr;
}

void GCFinalCollect() {
    if (gGCHeap) gGCHeap->FinalCollect();
}

namespace {
// The callers of a frame step or an exact collection hold everything they use afterwards in roots
// or handles, as the collection itself needs: the "dispose" calls it ends with may collect too.
class FinalizersMayCollect {
public:
    explicit FinalizersMayCollect(GCHeap* heap) : heap_(heap), was_(heap->finalizersMayCollect) {
        heap->finalizersMayCollect = true;
    }
    ~FinalizersMayCollect() { heap_->finalizersMayCollect = was_; }
    FinalizersMayCollect(const FinalizersMayCollect&) = delete;
    FinalizersMayCollect& operator=(const FinalizersMayCollect&) = delete;

private:
    GCHeap* heap_;
    bool was_;
};
}  // namespace

void GCFrameStep() {
    if (!gGCHeap) return;
    FinalizersMayCollect mayCollect(gGCHeap);
    if (gGCHeap->fullEveryFrame)
        gGCHeap->CollectFull();
    else
        gGCHeap->PolicyStep(-1, gGCHeap->StepBudget());
}

void GCCollectFull() {
    if (!gGCHeap) return;
    FinalizersMayCollect mayCollect(gGCHeap);
    gGCHeap->CollectFull();
}

void GCPolicyStep(int32_t generation) {
    if (!gGCHeap) return;
    FinalizersMayCollect mayCollect(gGCHeap);
    gGCHeap->PolicyStep(generation);
    // Exact in what is freed, too: what it found dead is gone when it returns.
    gGCHeap->WaitForThread();
}

void GCSafePointCollect() {
    GCHeap* heap = gGCHeap;
    if (!heap) return;
    if (!heap->enabled) {
        heap->allocatedSinceCollection = 0;
        return;
    }
    // A collection spread over frames goes on by one more step; otherwise one exact policy step.
    const bool mayCollect = heap->finalizersMayCollect;
    heap->finalizersMayCollect = true;
    heap->PolicyStep(-1, heap->inProgress ? heap->StepBudget() : -1);
    heap->finalizersMayCollect = mayCollect;
    // Small steps keep the garbage in the caches; a heap that keeps much alive collects less often.
    heap->collectionDueAt = heap->collectAtEverySafePoint
                                ? 0
                                : std::max<int64_t>(GCHeap::kMinAllocationsPerSafePointCollection, heap->liveCount / 2);
}

void GCSetCollectAtEverySafePoint(bool on) {
    if (!gGCHeap) return;
    gGCHeap->collectAtEverySafePoint = on;
    gGCHeap->collectionDueAt = on ? 0 : GCHeap::kMinAllocationsPerSafePointCollection;
}


void GCMarkObject(TracedGCBase* object) {
    if (gGCHeap) gGCHeap->MarkObject(object, false);
}

void GCMarkValue(const twval& value) {
    if (gGCHeap) gGCHeap->MarkValue(value);
}

bool GCIsMarked(const TracedGCBase* object) { return gGCHeap && object && object->markStamp == gGCHeap->markEpoch; }

bool GCRunFinalizers() { return !gGCHeap || gGCHeap->runFinalizers; }

void GCBeginMark() {
    if (!gGCHeap) return;
    gGCHeap->markEpoch++;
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

namespace {
// A script object that is stored or rooted again after its "dispose" ran has been brought back:
// it finalises again when it next dies. (Being traced does not re-arm it: a stale remembered-set
// entry may trace an object that is long dead.)
inline void Rearm(TracedGCBase* object) {
    if (object->kind == kTracedObject) static_cast<VXObjectBase*>(object)->disposeCalled = 0;
}
}  // namespace

void GCAddRoot(TracedGCBase* object) {
    if (!object) return;
    Rearm(object);
    if (gGCHeap) gGCHeap->AddRoot(object);
}

void GCReleaseRoot(TracedGCBase* object) {
    if (gGCHeap && object) gGCHeap->ReleaseRoot(object);
}

void GCAddPermanentRoot(TracedGCBase* object) {
    if (gGCHeap && object) gGCHeap->AddPermanentRoot(object);
}

twval* RootValue(twval* holder, twval value) {
    *holder = value;
    if (IsTracedValue(value)) GCAddRoot(TracedOf(value));
    return holder;
}

twval ReleaseRootedValue(twval* holder) {
    if (IsTracedValue(*holder)) GCReleaseRoot(TracedOf(*holder));
    *holder = kUndefined;
    return kUndefined;
}

void GCWriteBarrierSlow(TracedGCBase* owner, TracedGCBase* target) {
    if (!target) return;
    // Only a script that defined "dispose" can have run one (the flag never clears again).
    if (gDisposeDefined) Rearm(target);
    if (!gGCHeap) return;
    gGCHeap->RememberOldToYoung(owner, target);
    // While marking is spread over frames, a stored object may land in a holder already scanned.
    if (gGCHeap->MarkingInProgress()) gGCHeap->MarkObject(target, false);
}

}  // namespace tw

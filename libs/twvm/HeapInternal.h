// What the collector's files share: the marking state of the threads of a parallel round, the
// tallies of a parallel sweep or compaction, and the small helpers of the scans and sweeps. Only
// the collector's own files include it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "twvm/Array.h"
#include "twvm/CellPool.h"
#include "twvm/Function.h"
#include "twvm/GCWorkers.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/WeakRef.h"

namespace tw {

// While set, the trace calls record references from this owner instead of marking (see
// GCHeap::AddPermanentRoot).
extern TracedGCBase* gBarrierOwner;

// This thread's processor time in microseconds.
int64_t ThreadCpuMicroseconds();

// Objects a step reads between looks at the clock. A read of cold memory can cost far more than a
// cache miss on a busy machine (under a loaded virtual machine single scans were seen to take tens
// of microseconds), so the looks come often: a step overruns its deadline by a few reads at most.
inline constexpr uint32_t kReadsPerLook = 8;

// When a step looks at the clock: every kReadsPerLook reads while reads are quick, after every read
// once a look finds them slow (a few reads of cold memory were seen to take milliseconds on a
// loaded machine), so that a step ends within one read of its deadline. The first kFloorReads reads
// are the step's floor: the program between steps shades a few objects and makes garbage, and a
// collection whose steps did less than that would never end. The floor holds until `floorEnd`
// only: on a loaded virtual machine single reads of cold memory took 30-70 microseconds, and a
// floor held however long it took made steps of several milliseconds.
class StepLooks {
public:
    // A steady one looks every kReadsPerLook reads however long they take.
    StepLooks(const HiResTimer& clock, int64_t deadline, int64_t floorEnd, bool steady = false)
        : clock_(clock), deadline_(deadline), floorEnd_(floorEnd), steady_(steady) {
        if (deadline != INT64_MAX) last_ = clock.ElapsedMicroseconds();
    }
    // Counts a read; true when it is time to look. `Now` then gives the time looked at.
    bool Due() {
        if (deadline_ == INT64_MAX || ++count_ < every_) return false;
        reads_ += count_;
        count_ = 0;
        now_ = clock_.ElapsedMicroseconds();
        // Quick: the reads since the last look took under kQuickLook for every kReadsPerLook.
        const bool quick = (now_ - last_) * kReadsPerLook < kQuickLook * static_cast<int64_t>(every_);
        every_ = quick || steady_ ? kReadsPerLook : 1;
        last_ = now_;
        return true;
    }
    int64_t Now() const { return now_; }
    // At the last look: whether the floor of reads is done, or has given way.
    bool FloorDone() const { return reads_ >= kFloorReads || now_ >= floorEnd_; }
    bool Passed() { return Due() && now_ >= deadline_ && FloorDone(); }

private:
    static constexpr int64_t kQuickLook = 20;  // microseconds between looks while reads are quick
    static constexpr uint32_t kFloorReads = 8 * kReadsPerLook;
    const HiResTimer& clock_;
    int64_t deadline_;
    int64_t floorEnd_;
    bool steady_;
    int64_t last_ = 0;
    int64_t now_ = 0;
    uint32_t every_ = kReadsPerLook;
    uint32_t count_ = 0;
    uint32_t reads_ = 0;
};

inline bool IsTracedValue(const twval& v) { return ValueIsObjectTag(v) || ValueIsLeafTag(v); }
inline TracedGCBase* TracedOf(const twval& v) { return static_cast<TracedGCBase*>(ValuePointer(v)); }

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

// The marking state of this thread while it is in a round of parallel marking, else null.
extern constinit thread_local GCMarker* tMarker;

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

// Where freeing a script object reads it: the header, the slot pointer and the weak-reference list.
// (Script objects have a vtable, so offsetof is only conditionally supported; GCC and Clang give
// the plain offset for a class without virtual bases.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline constexpr size_t kFreeReadsAt[3] = {0, offsetof(VXObjectBase, slots), offsetof(VXObjectBase, weakRefCount)};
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

}  // namespace tw

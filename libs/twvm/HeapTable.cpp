// The collector's object table, its mark bits, the roots native code holds and the write barrier.
#include "twvm/Heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstddef>
#include <new>
#include <thread>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "twvm/CellPool.h"
#include "twvm/HeapInternal.h"

namespace tw {

GCHeap* gGCHeap = nullptr;

void* ReserveSlotSpace(size_t bytes) {
    void* start = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
#if defined(__SANITIZE_ADDRESS__)
    // The table is what holds objects too big for the cell pool: the leak checker scans its usable
    // part as it scanned the table when it lived in the heap.
    __lsan_register_root_region(start, bytes);
#endif
    return start;
}

void CommitSlotSpace(void* start, size_t fromBytes, size_t toBytes) {
    if (mprotect(static_cast<char*>(start) + fromBytes, toBytes - fromBytes, PROT_READ | PROT_WRITE) != 0)
        throw std::bad_alloc();
}

void ReleaseSlotSpace(void* start, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(start, bytes);
#endif
    munmap(start, bytes);
}

namespace {
constexpr size_t kInitialTableSize = 128;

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

// While set, the trace calls record references from this owner instead of marking.
TracedGCBase* gBarrierOwner = nullptr;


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
    for (void* block : keptBlocks_) FreeCell(block, kLargestCell);
}

void* GCHeap::AllocateKeptCell(size_t size) {
    // Carved from the pool's largest cells, whose pages come in bulk (blocks of their own faulted
    // a page at a time, and a list of every cell took pages of its own).
    size = (size + kCellGranule - 1) & ~(kCellGranule - 1);
    if (size > keptLeft_) {
        keptCursor_ = static_cast<char*>(AllocateCell(kLargestCell));
        keptLeft_ = kLargestCell;
        keptBlocks_.push_back(keptCursor_);
    }
    void* cell = keptCursor_;
    keptCursor_ += size;
    keptLeft_ -= size;
    return cell;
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
        // Objects made one after another (start-up makes thousands) take the slots after the last
        // one in turn: the slot at the hint is tried before a search.
        if (!inProgress && static_cast<size_t>(searchHint) < objects.size() &&
            objects[static_cast<size_t>(searchHint)] == nullptr) {
            index = searchHint;
            slotsSearched++;
        } else {
            index = FindFreeSlot(inProgress ? sweepLow : 0, inProgress ? sweepHigh : 0);
        }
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
        // The arrays grow in place (see SlotArray): no slot is copied.
        objects.resize(static_cast<size_t>(needed * 3 / 2));
        slotGenerations.resize(objects.size());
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

void GCHeap::PromoteTo(TracedGCBase* object, uint8_t generation) {
    SetGeneration(object, generation);
    // Its new generation's range takes it in, as a promotion by a sweep does: collections of that
    // generation walk the range.
    if (object->objectIndex >= 0) generations[generation].NoteIndex(object->objectIndex);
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

void GCAgeWithHolder(TracedGCBase* holder, TracedGCBase* made) {
    // While a collection runs, the plain barrier keeps its marking and ranges right.
    if (!gGCHeap || gGCHeap->InProgress() || !holder || !made || made->generation >= holder->generation) return;
    gGCHeap->PromoteTo(made, holder->generation);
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

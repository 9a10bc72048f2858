#include "twvm/CellPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/MemoryManager.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define TW_POISON_CELL(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TW_UNPOISON_CELL(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TW_POISON_CELL(p, n) ((void)(p), (void)(n))
#define TW_UNPOISON_CELL(p, n) ((void)(p), (void)(n))
#endif

namespace tw {

namespace {

constexpr size_t kClassCount = kLargestCell / kCellGranule;
constexpr size_t kSlabBytes = 64 * 1024;

// Under the address sanitizer a freed block waits behind this many others of its size before it is
// used again, so that a use after free still finds poisoned memory instead of a new object.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kQuarantineCells = 4096;
#else
constexpr size_t kQuarantineCells = 0;
#endif

struct Cell {
    Cell* next;
};

constexpr size_t ClassOf(size_t size) { return (size + kCellGranule - 1) / kCellGranule - 1; }
constexpr size_t ClassBytes(size_t c) { return (c + 1) * kCellGranule; }

// Free blocks of each size in chains whose ends are known, so that joining two costs one store.
struct Chains {
    Cell* first[kClassCount];
    Cell* last[kClassCount];
    size_t count[kClassCount];

    void Append(size_t c, Cell* head, Cell* tail, size_t n) {
        if (!head) return;
        if (last[c]) {
            TW_UNPOISON_CELL(last[c], sizeof(Cell));
            last[c]->next = head;
            TW_POISON_CELL(last[c], sizeof(Cell));
        } else {
            first[c] = head;
        }
        last[c] = tail;
        count[c] += n;
    }
    void Take(Chains& from) {
        for (size_t c = 0; c < kClassCount; c++) {
            Append(c, from.first[c], from.last[c], from.count[c]);
            from.first[c] = from.last[c] = nullptr;
            from.count[c] = 0;
        }
    }
};

struct Region;

struct ThreadCells {
    Chains free;
    char* slabNext;
    char* slabEnd;
    Region* slabRegion;  // where the slab being carved lies
    size_t slabIndex;
    // Bytes of blocks this thread handed out less those it took back (a thread that only frees
    // goes below 0); folded into gFoldedBytes when it donates its lists.
    int64_t inUse;
};

constinit thread_local ThreadCells tCells{};

// Chains given up by threads that do not allocate, one per size, whole: the thread that takes one
// links it behind its own in one store however long it is (a chain a sweep or a trim gave back
// can hold a few hundred thousand blocks, too many to walk in a frame).
struct DonatedClass {
    std::mutex lock;
    std::atomic<bool> any{false};
    Cell* first = nullptr;
    Cell* last = nullptr;
    size_t count = 0;
};
constinit DonatedClass gDonated[kClassCount];

void Donate(size_t c, Cell* head, Cell* tail, size_t n) {
    if (!head) return;
    DonatedClass& d = gDonated[c];
    std::lock_guard<std::mutex> hold(d.lock);
    TW_UNPOISON_CELL(tail, sizeof(Cell));
    tail->next = d.first;
    TW_POISON_CELL(tail, sizeof(Cell));
    if (!d.first) d.last = tail;
    d.first = head;
    d.count += n;
    d.any.store(true, std::memory_order_relaxed);
}

void DonateAll(Chains& chains) {
    for (size_t c = 0; c < kClassCount; c++) {
        Donate(c, chains.first[c], chains.last[c], chains.count[c]);
        chains.first[c] = chains.last[c] = nullptr;
        chains.count[c] = 0;
    }
}

// Moves the donated chain of class c, if there is one, into `into`.
void TakeDonated(Chains& into, size_t c) {
    // A plain read first: a thread carving new blocks passes here on every allocation, and a
    // locked exchange each time would cost more than the carving.
    DonatedClass& d = gDonated[c];
    if (!d.any.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(d.lock);
    into.Append(c, d.first, d.last, d.count);
    d.first = d.last = nullptr;
    d.count = 0;
    d.any.store(false, std::memory_order_relaxed);
}

// What the threads that donated had counted in use (below 0: blocks they freed for others).
std::atomic<int64_t> gFoldedBytes{0};
// Blocks too large for a cell, and the most of them in use at once.
std::atomic<int64_t> gLargeBytes{0};
std::atomic<int64_t> gLargePeak{0};

void NoteLargeBytes(int64_t change) {
    const int64_t now = gLargeBytes.fetch_add(change, std::memory_order_relaxed) + change;
    int64_t peak = gLargePeak.load(std::memory_order_relaxed);
    while (now > peak && !gLargePeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Slabs are carved in order from large regions of address space aligned to the processor's large
// pages, which the system is asked to back with such pages. A collection reads objects all over the
// heap: with small pages nearly every object it reads at random misses the address-translation
// cache, with large ones a heap of a few hundred megabytes fits in it. Even the objects start-up
// makes (some 250 KB) come in faster as one large page than as small ones a fault each.
constexpr size_t kRegionBytes = size_t{32} << 20;  // reserved at a time; pages are used as touched
constexpr size_t kSlabsPerRegion = kRegionBytes / kSlabBytes;
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kRootStep = size_t{1} << 20;  // slab bytes shown to the leak checker at a time
#endif
constexpr size_t kMaxRegions = 16384;  // half a terabyte of slabs

// A slab's bytes carved, by slab: 0 for one not carved yet or given back, kSlabCarving while a
// thread carves from it (its end is not known yet), else where its thread stopped carving.
constexpr uint32_t kSlabCarving = UINT32_MAX;

struct Region {
    char* base;
    uint32_t carved[kSlabsPerRegion];
};

// Never destroyed: a trim may still run on its thread while the process exits.
struct SlabRegions {
    std::mutex lock;
    Region* regions[kMaxRegions]{};
    size_t regionCount = 0;
    char* next = nullptr;
    char* end = nullptr;
    size_t carved = 0;  // fresh slab bytes ever carved
#if defined(__SANITIZE_ADDRESS__)
    char* rootedTo = nullptr;  // the end of what the leak checker has been told of in the newest region
#endif
    std::atomic<size_t> held{0};  // bytes of the slabs carved and not given back
    // Slabs whose pages were given back, highest address first: carved again, lowest first, before
    // fresh ones.
    std::vector<char*>* spareSlabs = nullptr;
};
constinit SlabRegions gRegions;

Region* ReserveRegion() {
    if (gRegions.regionCount == kMaxRegions) throw std::bad_alloc();
    void* start = MapOnLargePage(kRegionBytes);
#if defined(__SANITIZE_ADDRESS__)
    gRegions.rootedTo = static_cast<char*>(start);
#endif
    auto* region = new Region{static_cast<char*>(start), {}};
    gRegions.regions[gRegions.regionCount++] = region;
    return region;
}

Region* RegionOf(const char* slab) {
    for (size_t i = gRegions.regionCount; i-- > 0;) {
        Region* r = gRegions.regions[i];
        if (slab >= r->base && slab < r->base + kRegionBytes) return r;
    }
    return nullptr;
}

// The thread leaves its slab, if it has one, for another.
void NewSlab(ThreadCells& t) {
    char* slab;
    {
        std::lock_guard<std::mutex> hold(gRegions.lock);
        if (t.slabRegion) t.slabRegion->carved[t.slabIndex] = static_cast<uint32_t>(t.slabNext - (t.slabEnd - kSlabBytes));
        if (gRegions.spareSlabs && !gRegions.spareSlabs->empty()) {
            slab = gRegions.spareSlabs->back();
            gRegions.spareSlabs->pop_back();
            t.slabRegion = RegionOf(slab);
        } else {
            if (gRegions.next == gRegions.end) {
                Region* region = ReserveRegion();
                gRegions.next = region->base;
                gRegions.end = region->base + kRegionBytes;
            }
            slab = gRegions.next;
            // Advice for a large page as its first slab is carved (a failure only costs speed).
            if (reinterpret_cast<uintptr_t>(slab) % kLargePage == 0) madvise(slab, kLargePage, MADV_HUGEPAGE);
            gRegions.next += kSlabBytes;
            gRegions.carved += kSlabBytes;
#if defined(__SANITIZE_ADDRESS__)
            // The leak checker scans only the heap and what it is told of: blocks that only objects
            // in cells point to are not leaks. It is told of the slabs as they are carved, a
            // megabyte at a time, since it reads all it is told of at exit, untouched pages too.
            if (gRegions.next > gRegions.rootedTo) {
                const size_t step = std::min<size_t>(kRootStep, static_cast<size_t>(gRegions.end - slab));
                __lsan_register_root_region(slab, step);
                gRegions.rootedTo = slab + step;
            }
#endif
            t.slabRegion = gRegions.regions[gRegions.regionCount - 1];
        }
        t.slabIndex = static_cast<size_t>(slab - t.slabRegion->base) / kSlabBytes;
        t.slabRegion->carved[t.slabIndex] = kSlabCarving;
        gRegions.held.fetch_add(kSlabBytes, std::memory_order_relaxed);
    }
    // The slab's pages in one call: faulting them in one by one as blocks are carved costs a trap
    // each, which on a virtual machine is many times the cost of the page itself.
    MemoryManager::PopulatePages(slab, kSlabBytes);
    TW_POISON_CELL(slab, kSlabBytes);
    t.slabNext = slab;
    t.slabEnd = slab + kSlabBytes;
}

void* Carve(ThreadCells& t, size_t bytes) {
    if (static_cast<size_t>(t.slabEnd - t.slabNext) < bytes) NewSlab(t);
    void* block = t.slabNext;
    t.slabNext += bytes;
    TW_UNPOISON_CELL(block, bytes);
    return block;
}

// Gives back the pages of slabs all of whose blocks are in `chains` (and so free), highest address
// first, until the pool holds at most `keepBytes`; their blocks leave the chains. Returns the bytes
// given back. A block freed on a thread that kept it keeps its slab.
size_t GiveBackEmptySlabs(Chains& chains, size_t keepBytes) {
    const size_t held = gRegions.held.load(std::memory_order_relaxed);
    if (held <= keepBytes) return 0;
    // What the slabs looked like. A slab whose blocks are all here cannot change meanwhile: no
    // thread carves from it, and every block of it is in hand.
    std::vector<Region*> regions;
    std::vector<uint32_t> carved;
    {
        std::lock_guard<std::mutex> hold(gRegions.lock);
        regions.assign(gRegions.regions, gRegions.regions + gRegions.regionCount);
        std::sort(regions.begin(), regions.end(), [](Region* a, Region* b) { return a->base < b->base; });
        carved.resize(regions.size() * kSlabsPerRegion);
        for (size_t r = 0; r < regions.size(); r++)
            std::copy(regions[r]->carved, regions[r]->carved + kSlabsPerRegion, carved.begin() + r * kSlabsPerRegion);
    }
    auto slabOf = [&](const Cell* cell) {
        const char* p = reinterpret_cast<const char*>(cell);
        auto it = std::upper_bound(regions.begin(), regions.end(), p, [](const char* a, Region* r) { return a < r->base; });
        const size_t r = static_cast<size_t>(it - regions.begin()) - 1;
        return r * kSlabsPerRegion + static_cast<size_t>(p - regions[r]->base) / kSlabBytes;
    };
    auto forEachCell = [](Cell* cell, auto visit) {
        while (cell) {
            TW_UNPOISON_CELL(cell, sizeof(Cell));
            Cell* next = cell->next;
            TW_POISON_CELL(cell, sizeof(Cell));
            visit(cell);
            cell = next;
        }
    };
    std::vector<uint32_t> freeBytes(carved.size());
    for (size_t c = 0; c < kClassCount; c++)
        forEachCell(chains.first[c], [&](Cell* cell) { freeBytes[slabOf(cell)] += static_cast<uint32_t>(ClassBytes(c)); });

    std::vector<uint8_t> giveBack(carved.size());
    size_t toGive = (held - keepBytes) / kSlabBytes;
    size_t given = 0;
    for (size_t i = carved.size(); i-- > 0 && given < toGive;) {
        if (carved[i] == 0 || carved[i] == kSlabCarving || freeBytes[i] != carved[i]) continue;
        giveBack[i] = 1;
        given++;
    }
    if (given == 0) return 0;

    for (size_t c = 0; c < kClassCount; c++) {
        Cell* head = chains.first[c];
        chains.first[c] = chains.last[c] = nullptr;
        chains.count[c] = 0;
        forEachCell(head, [&](Cell* cell) {
            if (!giveBack[slabOf(cell)]) chains.Append(c, cell, cell, 1);
        });
        if (chains.last[c]) {
            TW_UNPOISON_CELL(chains.last[c], sizeof(Cell));
            chains.last[c]->next = nullptr;
            TW_POISON_CELL(chains.last[c], sizeof(Cell));
        }
    }
    // Runs of neighbouring slabs go back in one call each.
    std::vector<char*> slabs;
    for (size_t i = 0; i < carved.size();) {
        if (!giveBack[i]) {
            i++;
            continue;
        }
        const size_t r = i / kSlabsPerRegion;
        size_t j = i;
        while (j < carved.size() && j / kSlabsPerRegion == r && giveBack[j]) j++;
        char* start = regions[r]->base + (i % kSlabsPerRegion) * kSlabBytes;
        madvise(start, (j - i) * kSlabBytes, MADV_DONTNEED);
        for (size_t k = i; k < j; k++) slabs.push_back(regions[r]->base + (k % kSlabsPerRegion) * kSlabBytes);
        i = j;
    }
    std::lock_guard<std::mutex> hold(gRegions.lock);
    if (!gRegions.spareSlabs) gRegions.spareSlabs = new std::vector<char*>;
    std::vector<char*>& spare = *gRegions.spareSlabs;
    for (char* slab : slabs) RegionOf(slab)->carved[static_cast<size_t>(slab - RegionOf(slab)->base) / kSlabBytes] = 0;
    spare.insert(spare.end(), slabs.begin(), slabs.end());
    std::sort(spare.begin(), spare.end(), [](char* a, char* b) { return a > b; });
    gRegions.held.fetch_sub(given * kSlabBytes, std::memory_order_relaxed);
    return given * kSlabBytes;
}

// The calling thread's free blocks and the donated ones.
Chains TakeFreeCells() {
    Chains taken{};
    taken.Take(tCells.free);
    for (size_t c = 0; c < kClassCount; c++) TakeDonated(taken, c);
    return taken;
}

// The trim that runs beside the program, if one does.
struct BackgroundTrim {
    std::mutex lock;
    std::thread* thread = nullptr;
    std::atomic<bool> running{false};
    CellTrimPolicy policy;
    int64_t (*clock)() = nullptr;
};
BackgroundTrim& Trim() {
    static auto* trim = new BackgroundTrim;  // never destroyed: its thread may outlive main
    return *trim;
}

}  // namespace

size_t CellTrimPolicy::KeepBytes(int64_t nowMs, size_t inUse, size_t held) {
    if (!started_) {
        started_ = true;
        windowStart_ = nowMs;
    } else if (nowMs - windowStart_ >= kWindowMs) {
        previousHigh_ = windowHigh_;
        windowHigh_ = 0;
        windowStart_ = nowMs;
    }
    windowHigh_ = std::max(windowHigh_, inUse);
    if (previousHigh_ == SIZE_MAX) return SIZE_MAX;  // not a whole window yet
    const size_t recent = std::max(previousHigh_, windowHigh_);
    const size_t keep = recent + recent / 4 + kSlackBytes;
    if (held < keep + kSlackBytes) return SIZE_MAX;
    if (lastTrimMs_ != INT64_MIN && nowMs - lastTrimMs_ < kWindowMs) return SIZE_MAX;
    lastTrimMs_ = nowMs;
    return keep;
}

void* AllocateCell(size_t size) {
    if (size == 0) size = 1;
    if (size > kLargestCell) {
        void* block = std::malloc(size);
        if (!block) throw std::bad_alloc();
        NoteLargeBytes(static_cast<int64_t>(size));
        return block;
    }
    const size_t c = ClassOf(size);
    ThreadCells& t = tCells;
    Chains& free = t.free;
    t.inUse += static_cast<int64_t>(ClassBytes(c));
    if (free.count[c] <= kQuarantineCells) {
        TakeDonated(free, c);
        if (free.count[c] <= kQuarantineCells) return Carve(t, ClassBytes(c));
    }
    Cell* cell = free.first[c];
    TW_UNPOISON_CELL(cell, ClassBytes(c));
    free.first[c] = cell->next;
    if (free.first[c]) {
        // The next block of this size is likely cold (freed by a sweep): fetch it now, so that the
        // next allocation does not wait for it.
        __builtin_prefetch(free.first[c], 1);
    } else {
        free.last[c] = nullptr;
    }
    free.count[c]--;
    return cell;
}

void FreeCell(void* block, size_t size) {
    if (!block) return;
    if (size == 0) size = 1;
    if (size > kLargestCell) {
        std::free(block);
        gLargeBytes.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
        return;
    }
    const size_t c = ClassOf(size);
    ThreadCells& t = tCells;
    Chains& free = t.free;
    t.inUse -= static_cast<int64_t>(ClassBytes(c));
    Cell* cell = static_cast<Cell*>(block);
    if constexpr (kQuarantineCells > 0) {
        // Oldest first: the block joins the end of the list.
        cell->next = nullptr;
        free.Append(c, cell, cell, 1);
    } else {
        cell->next = free.first[c];
        if (!free.first[c]) free.last[c] = cell;
        free.first[c] = cell;
        free.count[c]++;
    }
    TW_POISON_CELL(cell, ClassBytes(c));
}

void* ResizeLargeCell(void* block, size_t oldSize, size_t newSize) {
    // realloc moves a block of many pages by remapping them, not by copying its bytes.
    void* resized = std::realloc(block, newSize);
    if (!resized) throw std::bad_alloc();
    NoteLargeBytes(static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize));
    return resized;
}

void DonateFreeCells() {
    ThreadCells& t = tCells;
    gFoldedBytes.fetch_add(t.inUse, std::memory_order_relaxed);
    t.inUse = 0;
    DonateAll(t.free);
}

size_t FreeCellCount(size_t size) {
    if (size == 0 || size > kLargestCell) return 0;
    return tCells.free.count[ClassOf(size)];
}

size_t CellQuarantine() { return kQuarantineCells; }

size_t CellBytesHeld() { return gRegions.held.load(std::memory_order_relaxed); }

size_t TrimFreeCells(size_t keepBytes) {
    WaitForCellTrim();
    Chains taken = TakeFreeCells();
    const size_t given = GiveBackEmptySlabs(taken, keepBytes);
    tCells.free.Take(taken);
    return given;
}

void TrimCellsIfShrunk() {
    BackgroundTrim& trim = Trim();
    if (trim.running.load(std::memory_order_acquire)) return;
    const int64_t now = trim.clock ? trim.clock()
                                   : std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
    const int64_t inUse = tCells.inUse + gFoldedBytes.load(std::memory_order_relaxed);
    const size_t keep = trim.policy.KeepBytes(now, inUse > 0 ? static_cast<size_t>(inUse) : 0, CellBytesHeld());
    if (keep == SIZE_MAX) return;
    // The free blocks go to the trim's thread, which gives their empty slabs back and donates the
    // rest: walking a few million blocks of cold memory takes far longer than a frame.
    std::lock_guard<std::mutex> hold(trim.lock);
    if (trim.thread) {
        trim.thread->join();
        delete trim.thread;
    }
    auto* taken = new Chains(TakeFreeCells());
    trim.running.store(true, std::memory_order_relaxed);
    trim.thread = new std::thread([taken, keep, &trim] {
        GiveBackEmptySlabs(*taken, keep);
        DonateAll(*taken);
        delete taken;
        trim.running.store(false, std::memory_order_release);
    });
}

void SetCellTrimClock(int64_t (*nowMs)()) {
    WaitForCellTrim();
    Trim().clock = nowMs;
    Trim().policy = CellTrimPolicy{};
}

void WaitForCellTrim() {
    BackgroundTrim& trim = Trim();
    std::lock_guard<std::mutex> hold(trim.lock);
    if (!trim.thread) return;
    trim.thread->join();
    delete trim.thread;
    trim.thread = nullptr;
}

size_t CellBytesInUse() {
    const int64_t n = tCells.inUse + gFoldedBytes.load(std::memory_order_relaxed) +
                      gLargeBytes.load(std::memory_order_relaxed);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t CellBytesPeak() {
    size_t carved;
    {
        std::lock_guard<std::mutex> hold(gRegions.lock);
        carved = gRegions.carved;
    }
    return carved + static_cast<size_t>(gLargePeak.load(std::memory_order_relaxed));
}

void* MapOnLargePage(size_t bytes) {
    void* start = MemoryManager::MapOnLargePage(bytes);
    if (!start) throw std::bad_alloc();
    return start;
}

}  // namespace tw

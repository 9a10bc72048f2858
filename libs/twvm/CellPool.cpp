#include "twvm/CellPool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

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

struct ThreadCells {
    Cell* first[kClassCount];
    Cell* last[kClassCount];
    size_t count[kClassCount];
    char* slabNext;
    char* slabEnd;
    // Bytes of blocks this thread handed out less those it took back (a thread that only frees
    // goes below 0); folded into gFoldedBytes when it donates its lists.
    int64_t inUse;
};

constinit thread_local ThreadCells tCells{};

// Chains given up by threads that do not allocate, one per size.
std::atomic<Cell*> gDonated[kClassCount];

// What the threads that donated had counted in use (below 0: blocks they freed for others).
std::atomic<int64_t> gFoldedBytes{0};
// Blocks too large for a cell, and the most of them in use at once.
std::atomic<int64_t> gLargeBytes{0};
std::atomic<int64_t> gLargePeak{0};

// Slabs are carved in order from large regions of address space aligned to the processor's large
// pages, which the system is asked to back with such pages once the slabs add up to a few of them.
// A collection reads objects all over the heap: with small pages nearly every object it reads at
// random misses the address-translation cache, with large ones a heap of a few hundred megabytes
// fits in it. A small program keeps small pages and does not pay for the rest of a large one.
constexpr size_t kRegionBytes = size_t{32} << 20;  // reserved at a time; pages are used as touched
constexpr size_t kLargePagesFrom = size_t{4} << 20;  // slab bytes carved before large pages are asked for

struct SlabRegions {
    std::mutex lock;
    char* next = nullptr;
    char* end = nullptr;
    size_t carved = 0;
};
constinit SlabRegions gRegions;

char* ReserveRegion() {
    void* start = MapOnLargePage(kRegionBytes);
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker scans only the heap and what it is told of: blocks that only objects in
    // cells point to are not leaks.
    __lsan_register_root_region(start, kRegionBytes);
#endif
    return static_cast<char*>(start);
}

void* CarveSlab() {
    std::lock_guard<std::mutex> hold(gRegions.lock);
    if (gRegions.next == gRegions.end) {
        gRegions.next = ReserveRegion();
        gRegions.end = gRegions.next + kRegionBytes;
    }
    char* slab = gRegions.next;
    // Advice for a large page as its first slab is carved (a failure only costs speed).
    if (reinterpret_cast<uintptr_t>(slab) % kLargePage == 0 && gRegions.carved >= kLargePagesFrom)
        madvise(slab, kLargePage, MADV_HUGEPAGE);
    gRegions.next += kSlabBytes;
    gRegions.carved += kSlabBytes;
    return slab;
}

void NewSlab(ThreadCells& t) {
    void* slab = CarveSlab();
    TW_POISON_CELL(slab, kSlabBytes);
    t.slabNext = static_cast<char*>(slab);
    t.slabEnd = t.slabNext + kSlabBytes;
}

// Puts a donated chain of class c, if there is one, behind the thread's own blocks.
void TakeDonated(ThreadCells& t, size_t c) {
    // A plain read first: a thread carving new blocks passes here on every allocation, and a
    // locked exchange each time would cost more than the carving.
    if (!gDonated[c].load(std::memory_order_relaxed)) return;
    Cell* chain = gDonated[c].exchange(nullptr, std::memory_order_acquire);
    if (!chain) return;
    Cell* tail = chain;
    size_t n = 1;
    for (;;) {
        TW_UNPOISON_CELL(tail, sizeof(Cell));
        Cell* next = tail->next;
        TW_POISON_CELL(tail, sizeof(Cell));
        if (!next) break;
        tail = next;
        n++;
    }
    if (t.last[c]) {
        TW_UNPOISON_CELL(t.last[c], sizeof(Cell));
        t.last[c]->next = chain;
        TW_POISON_CELL(t.last[c], sizeof(Cell));
    } else {
        t.first[c] = chain;
    }
    t.last[c] = tail;
    t.count[c] += n;
}

void* Carve(ThreadCells& t, size_t bytes) {
    if (static_cast<size_t>(t.slabEnd - t.slabNext) < bytes) NewSlab(t);
    void* block = t.slabNext;
    t.slabNext += bytes;
    TW_UNPOISON_CELL(block, bytes);
    return block;
}

}  // namespace

void* AllocateCell(size_t size) {
    if (size == 0) size = 1;
    if (size > kLargestCell) {
        void* block = ::operator new(size);
        const int64_t now = gLargeBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                            static_cast<int64_t>(size);
        int64_t peak = gLargePeak.load(std::memory_order_relaxed);
        while (now > peak && !gLargePeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
        return block;
    }
    const size_t c = ClassOf(size);
    ThreadCells& t = tCells;
    t.inUse += static_cast<int64_t>(ClassBytes(c));
    if (t.count[c] <= kQuarantineCells) {
        TakeDonated(t, c);
        if (t.count[c] <= kQuarantineCells) return Carve(t, ClassBytes(c));
    }
    Cell* cell = t.first[c];
    TW_UNPOISON_CELL(cell, ClassBytes(c));
    t.first[c] = cell->next;
    if (t.first[c]) {
        // The next block of this size is likely cold (freed by a sweep): fetch it now, so that the
        // next allocation does not wait for it.
        __builtin_prefetch(t.first[c], 1);
    } else {
        t.last[c] = nullptr;
    }
    t.count[c]--;
    return cell;
}

void FreeCell(void* block, size_t size) {
    if (!block) return;
    if (size == 0) size = 1;
    if (size > kLargestCell) {
        ::operator delete(block, size);
        gLargeBytes.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
        return;
    }
    const size_t c = ClassOf(size);
    ThreadCells& t = tCells;
    t.inUse -= static_cast<int64_t>(ClassBytes(c));
    Cell* cell = static_cast<Cell*>(block);
    if constexpr (kQuarantineCells > 0) {
        // Oldest first: the block joins the end of the list.
        cell->next = nullptr;
        if (t.last[c]) {
            TW_UNPOISON_CELL(t.last[c], sizeof(Cell));
            t.last[c]->next = cell;
            TW_POISON_CELL(t.last[c], sizeof(Cell));
        } else {
            t.first[c] = cell;
        }
        t.last[c] = cell;
    } else {
        cell->next = t.first[c];
        if (!t.first[c]) t.last[c] = cell;
        t.first[c] = cell;
    }
    t.count[c]++;
    TW_POISON_CELL(cell, ClassBytes(c));
}

void DonateFreeCells() {
    ThreadCells& t = tCells;
    gFoldedBytes.fetch_add(t.inUse, std::memory_order_relaxed);
    t.inUse = 0;
    for (size_t c = 0; c < kClassCount; c++) {
        if (!t.first[c]) continue;
        Cell* head = gDonated[c].load(std::memory_order_relaxed);
        TW_UNPOISON_CELL(t.last[c], sizeof(Cell));
        do {
            t.last[c]->next = head;
        } while (
            !gDonated[c].compare_exchange_weak(head, t.first[c], std::memory_order_release, std::memory_order_relaxed));
        TW_POISON_CELL(t.last[c], sizeof(Cell));
        t.first[c] = t.last[c] = nullptr;
        t.count[c] = 0;
    }
}

size_t FreeCellCount(size_t size) {
    if (size == 0 || size > kLargestCell) return 0;
    return tCells.count[ClassOf(size)];
}

size_t CellQuarantine() { return kQuarantineCells; }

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
    // Over-mapped by a large page and trimmed, so that it starts on one.
    const size_t span = bytes + kLargePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto first = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (first + kLargePage - 1) & ~(kLargePage - 1);
    if (start > first) munmap(mapped, start - first);
    if (const uintptr_t tail = first + span - (start + bytes)) munmap(reinterpret_cast<void*>(start + bytes), tail);
    return reinterpret_cast<void*>(start);
}

}  // namespace tw

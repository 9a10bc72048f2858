/*
 * Checks the cell pool's bytes in use against one process-wide limit and raises a script range
 * error when a full collection, where allowed, does not bring them back within it. The limit stays
 * 0 until SetHeapLimit stores one; working out the default or reading the environment only returns
 * a number. The optional statistics use the same byte counts, and their first-frame figure stays 0
 * unless a frame end comes before the report.
 */
#include "twvm/HeapLimit.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "twvm/CellPool.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"

namespace tw {

namespace {

size_t gHeapLimit = 0;

struct HeapStats {
    bool measured = false;
    size_t afterFirstFrame = 0;
};
HeapStats gHeapStats;

}  // namespace

size_t DefaultHeapLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<size_t>(pages) * static_cast<size_t>(pageSize) / 2;
}

void SetHeapLimit(size_t bytes) { gHeapLimit = bytes; }

size_t HeapLimit() { return gHeapLimit; }

size_t HeapLimitFromEnvironment() {
    if (const char* text = std::getenv("KORVEL_HEAP_LIMIT"); text && *text) {
        char* end = nullptr;
        const unsigned long long mib = std::strtoull(text, &end, 10);
        // The whole text must parse as a decimal number: "512" gives 536870912 bytes, while "512M"
        // falls back to the default.
        if (end != text && *end == '\0') return static_cast<size_t>(mib) << 20;
    }
    return DefaultHeapLimit();
}

size_t HeapBytesInUse() { return CellBytesInUse(); }

size_t HeapBytesPeak() { return std::max(CellBytesPeak(), CellBytesInUse()); }

bool HeapStatsWanted() {
    const char* text = std::getenv("KORVEL_HEAP_STATS");
    return text && *text && *text != '0';
}

void HeapStatsFrameEnd() {
    if (gHeapStats.measured || !HeapStatsWanted()) return;
    // Later frames return at the check above, so the full collection is paid for once.
    gHeapStats.measured = true;
    GCCollectFull();
    gHeapStats.afterFirstFrame = HeapBytesInUse();
}

void ReportHeapStats() {
    if (!HeapStatsWanted()) return;
    GCCollectFull();
    std::fprintf(stderr, "heap: peak %zu bytes, in use %zu bytes after the first frame, %zu bytes at exit\n",
                 HeapBytesPeak(), gHeapStats.afterFirstFrame, HeapBytesInUse());
}

void CheckHeapLimit(bool mayCollect) {
    // Use exactly at the limit still passes.
    if (gHeapLimit == 0 || HeapBytesInUse() <= gHeapLimit) return;
    if (mayCollect) {
        GCCollectFull();
        if (HeapBytesInUse() <= gHeapLimit) return;
    }
    RaiseScriptError(kRangeError, "out of memory");
}

void GCSafePoint(bool safe) {
    GCHeap* heap = gGCHeap;
    if (!heap) return;
    if (safe) {
        GCSafePointCollect();
    } else if (!heap->collectAtEverySafePoint) {
        // Nothing may be collected here: the next check waits as long as a collection would make it.
        heap->collectionDueAt = heap->allocatedSinceCollection + heap->payloadDebt +
                                std::max<int64_t>(GCHeap::kMinAllocationsPerSafePointCollection, heap->liveCount / 2);
    }
    // Reached on both branches: when `safe` is false, a heap over the limit raises without a
    // collection first.
    CheckHeapLimit(safe);
}

}  // namespace tw

#include "base/MemoryManager.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace tw {
namespace {

[[noreturn]] void OutOfMemory(size_t size, const char* file, int line) {
    std::fprintf(stderr, "Out of memory: %zu bytes requested at %s:%d\n", size, file ? file : "?", line);
    std::abort();
}

// The region of AllocTable, on large pages: the tables start-up builds come in with one fault.
constexpr size_t kTableRegionBytes = size_t{4} << 20;
constexpr size_t kTableMin = 4096;
constexpr size_t kTableMax = 256 * 1024;
// Pages are populated this much at a time where the system gives small pages only.
constexpr size_t kPopulateStep = 64 * 1024;
// Before each block: its size, so that Realloc can copy it without being told. Sanitizer builds
// keep it poisoned, as a guard between blocks.
constexpr size_t kTableHeader = 16;

#if defined(__SANITIZE_ADDRESS__)
void Poison(const void* p, size_t n) { __asan_poison_memory_region(p, n); }
void Unpoison(const void* p, size_t n) { __asan_unpoison_memory_region(p, n); }
#else
void Poison(const void*, size_t) {}
void Unpoison(const void*, size_t) {}
#endif

struct TableRegion {
    std::mutex mutex;
    std::atomic<char*> base{nullptr};  // reserved on first use; null when the reservation failed
    bool tried = false;
    size_t used = 0;
    size_t populated = 0;
};

TableRegion& Tables() {
    static TableRegion* const region = new TableRegion;  // kept: blocks may be freed at exit
    return *region;
}

bool InTableRegion(const void* p) {
    const char* base = Tables().base.load(std::memory_order_acquire);
    return base && p >= base && p < base + kTableRegionBytes;
}

size_t TableBlockSize(const void* p) {
    const char* header = static_cast<const char*>(p) - kTableHeader;
    size_t size;
    Unpoison(header, sizeof size);
    std::memcpy(&size, header, sizeof size);
    Poison(header, sizeof size);
    return size;
}

// A block from the region, or null when it has no room left.
void* CarveTable(size_t size) {
    TableRegion& r = Tables();
    const size_t bytes = (kTableHeader + size + 15) & ~size_t{15};
    std::lock_guard<std::mutex> hold(r.mutex);
    if (!r.tried) {
        r.tried = true;
        if (void* mapped = MemoryManager::MapOnLargePage(kTableRegionBytes)) {
            madvise(mapped, kTableRegionBytes, MADV_HUGEPAGE);
            Poison(mapped, kTableRegionBytes);
            r.base.store(static_cast<char*>(mapped), std::memory_order_release);
        }
    }
    char* const base = r.base.load(std::memory_order_relaxed);
    if (!base || kTableRegionBytes - r.used < bytes) return nullptr;
    char* header = base + r.used;
    r.used += bytes;
    if (r.used > r.populated) {
        const size_t to = std::min(kTableRegionBytes, (r.used + kPopulateStep - 1) / kPopulateStep * kPopulateStep);
        // A kernel without the advice refuses it; the pages then come as touched.
        madvise(base + r.populated, to - r.populated, MADV_POPULATE_WRITE);
#if defined(__SANITIZE_ADDRESS__)
        // The leak checker scans what it is told of: blocks that only these tables point to are not leaks.
        __lsan_register_root_region(base + r.populated, to - r.populated);
#endif
        r.populated = to;
    }
    Unpoison(header, kTableHeader + size);
    std::memcpy(header, &size, sizeof size);
    Poison(header, kTableHeader);
    // Never handed out before, so still zero.
    return header + kTableHeader;
}

}  // namespace

namespace MemoryManager {

void* AllocTable(size_t size, const char* file, int line, bool zero) {
    if (size >= kTableMin && size <= kTableMax) {
        if (void* p = CarveTable(size)) return p;
    }
    return Alloc(size, file, line, zero);
}

void* Alloc(size_t size, const char* file, int line, bool zero) {
    if (size == 0) return nullptr;
    void* p = zero ? std::calloc(1, size) : std::malloc(size);
    if (!p) OutOfMemory(size, file, line);
    return p;
}

void* AllocArray(size_t count, size_t elementSize, size_t multiplier, const char* file, int line, bool zero) {
    size_t size = 0;
    if (__builtin_mul_overflow(count, elementSize, &size) || __builtin_mul_overflow(size, multiplier, &size))
        OutOfMemory(SIZE_MAX, file, line);
    return Alloc(size, file, line, zero);
}

void Free(void* p) {
    if (InTableRegion(p)) {
        // Its space is not handed out again; sanitizer builds catch a read after the free.
        Poison(p, TableBlockSize(p));
        return;
    }
    std::free(p);
}

void PopulatePages(void* p, size_t size) {
    // Below this the block most likely shares pages the heap already touched.
    constexpr size_t kPopulateFrom = 64 * 1024;
    if (!p || size < kPopulateFrom) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    // A kernel without the advice refuses it; the pages then come as touched.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

void* MapOnLargePage(size_t bytes) {
    // Over-mapped by a large page and trimmed, so that it starts on one.
    const size_t span = bytes + kLargePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (first + kLargePage - 1) & ~(kLargePage - 1);
    if (start > first) munmap(mapped, start - first);
    if (const uintptr_t tail = first + span - (start + bytes)) munmap(reinterpret_cast<void*>(start + bytes), tail);
    return reinterpret_cast<void*>(start);
}

void* Realloc(void* p, size_t oldSize, size_t newSize, const char* file) {
    if (newSize == 0) {
        Free(p);
        return nullptr;
    }
    if (!p) oldSize = 0;
    if (InTableRegion(p)) {
        void* q = Alloc(newSize, file, 0, false);
        const size_t kept = std::min({oldSize, TableBlockSize(p), newSize});
        std::memcpy(q, p, kept);
        std::memset(static_cast<unsigned char*>(q) + kept, 0, newSize - kept);
        Free(p);
        return q;
    }
    void* q = std::realloc(p, newSize);
    if (!q) OutOfMemory(newSize, file, 0);
    if (newSize > oldSize) std::memset(static_cast<unsigned char*>(q) + oldSize, 0, newSize - oldSize);
    return q;
}

void* ReallocUnset(void* p, size_t newSize, const char* file) {
    if (newSize == 0) {
        Free(p);
        return nullptr;
    }
    if (InTableRegion(p)) {
        void* q = Alloc(newSize, file, 0, false);
        std::memcpy(q, p, std::min(TableBlockSize(p), newSize));
        Free(p);
        return q;
    }
    void* q = std::realloc(p, newSize);
    if (!q) OutOfMemory(newSize, file, 0);
    return q;
}

}  // namespace MemoryManager

uint32_t NextPowerOfTwo(uint32_t v) {
    v -= 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

float CatmullRomKnotStep(float t, float x0, float y0, float x1, float y1, float alpha) {
    float dx = x1 - x0;
    float dy = y1 - y0;
    float d = dx * dx + dy * dy;
    if (d == 0.0f) d = 0.0001f;
    return static_cast<float>(t + std::pow(std::sqrt(static_cast<double>(d)), static_cast<double>(alpha)));
}

}  // namespace tw

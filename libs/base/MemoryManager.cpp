#include "base/MemoryManager.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tw {
namespace {

[[noreturn]] void OutOfMemory(size_t size, const char* file, int line) {
    std::fprintf(stderr, "Out of memory: %zu bytes requested at %s:%d\n", size, file ? file : "?", line);
    std::abort();
}

}  // namespace

namespace MemoryManager {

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

void Free(void* p) { std::free(p); }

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

void* Realloc(void* p, size_t oldSize, size_t newSize, const char* file) {
    if (newSize == 0) {
        std::free(p);
        return nullptr;
    }
    if (!p) oldSize = 0;
    void* q = std::realloc(p, newSize);
    if (!q) OutOfMemory(newSize, file, 0);
    if (newSize > oldSize) std::memset(static_cast<unsigned char*>(q) + oldSize, 0, newSize - oldSize);
    return q;
}

void* ReallocUnset(void* p, size_t newSize, const char* file) {
    if (newSize == 0) {
        std::free(p);
        return nullptr;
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

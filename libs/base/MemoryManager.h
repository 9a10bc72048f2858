#pragma once

#include <cstddef>
#include <cstdint>

// All native storage the runtime allocates for itself goes through here, so that
// every allocation names the source location that asked for it and zero-filling
// is a flag. The calls are thin wrappers over the process heap: no headers, no
// tracking. A non-zero request the heap cannot satisfy ends the process, because
// no caller is written to cope with a null result.
namespace tw::MemoryManager {

// Returns null for a size of 0; otherwise a block of `size` bytes, zeroed when `zero` is set.
void* Alloc(size_t size, const char* file, int line, bool zero);

// Allocates count * elementSize * multiplier bytes, as Alloc. A product that does not
// fit in size_t is treated like an exhausted heap.
void* AllocArray(size_t count, size_t elementSize, size_t multiplier, const char* file, int line, bool zero);

// A block for a table that is about to be written all over and kept for long (a name index, a
// dictionary's slots, a block of shapes), as Alloc otherwise. While a 4 MB region has room, blocks
// from 4 to 256 KB are carved from it, and it lies on large pages: start-up builds a few hundred
// kilobytes of such tables, which small pages bring in a fault each, and a fault on a virtual
// machine costs about as much as a large page's. Free, Realloc and ReallocUnset take these blocks
// too; the space of one freed is not handed out again (the heap serves once the region is full).
void* AllocTable(size_t size, const char* file, int line, bool zero);

// Null is ignored.
void Free(void* p);

// Maps in the whole pages of a block the caller is about to write all over (a hash table's slots) in
// one call, instead of one trap per page at first touch; small blocks are left alone.
void PopulatePages(void* p, size_t size);

// The processor's large page, and zeroed address space that starts on one: `bytes` (a multiple of
// kLargePage), pages used as touched, given back with munmap. Null when none is left.
constexpr size_t kLargePage = size_t{2} << 20;
void* MapOnLargePage(size_t bytes);

// Resizes `p` (null allocates). A new size of 0 frees the block and returns null.
// When the block grows, the bytes from oldSize up to newSize are zeroed; a null `p`
// has no old contents, so the whole block is zeroed.
void* Realloc(void* p, size_t oldSize, size_t newSize, const char* file);
void* ReallocUnset(void* p, size_t newSize, const char* file);

// For a standard container that is a table of the kind AllocTable is for.
template <typename T>
struct TableAllocator {
    using value_type = T;
    TableAllocator() = default;
    template <typename U>
    TableAllocator(const TableAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(AllocTable(n * sizeof(T), __FILE__, __LINE__, false)); }
    void deallocate(T* p, size_t) { Free(p); }
    friend bool operator==(const TableAllocator&, const TableAllocator&) { return true; }
};

// Realloc that stores the result back into the caller's pointer variable.
template <typename T>
void ReallocPtr(T** p, size_t oldSize, size_t newSize, const char* file) {
    *p = static_cast<T*>(Realloc(*p, oldSize, newSize, file));
}

}  // namespace tw::MemoryManager

#define TW_ALLOC(size, zero) ::tw::MemoryManager::Alloc((size), __FILE__, __LINE__, (zero))
#define TW_ALLOC_ARRAY(count, elementSize, multiplier, zero) \
    ::tw::MemoryManager::AllocArray((count), (elementSize), (multiplier), __FILE__, __LINE__, (zero))
#define TW_ALLOC_TABLE(size, zero) ::tw::MemoryManager::AllocTable((size), __FILE__, __LINE__, (zero))
#define TW_FREE(p) ::tw::MemoryManager::Free(p)
#define TW_REALLOC(p, oldSize, newSize) ::tw::MemoryManager::Realloc((p), (oldSize), (newSize), __FILE__)
// Grows or shrinks a block whose new bytes the caller writes at once: they are not zeroed.
#define TW_REALLOC_UNSET(p, newSize) ::tw::MemoryManager::ReallocUnset((p), (newSize), __FILE__)
#define TW_REALLOC_PTR(pp, oldSize, newSize) ::tw::MemoryManager::ReallocPtr((pp), (oldSize), (newSize), __FILE__)

namespace tw {

// Smallest power of two not below v; powers of two come back unchanged.
// 0 gives 0, and so does anything above 2^31 (the result would not fit).
uint32_t NextPowerOfTwo(uint32_t v);

// Next knot of a Catmull-Rom spline: t + |p1 - p0|^alpha. Coincident points still
// advance the knot a little, so the parameterisation never divides by zero.
float CatmullRomKnotStep(float t, float x0, float y0, float x1, float y1, float alpha);

}  // namespace tw

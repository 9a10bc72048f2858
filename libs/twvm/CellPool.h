// Memory for traced objects: blocks of a few sizes kept on per-thread free lists, so an object's
// death and the next object's birth cost a list push and a pop rather than a trip through malloc.
// A game makes and drops objects of a handful of sizes all the time, which is what this is for.
//
// Blocks up to kLargestCell bytes come from 64 KiB slabs that are never given back, carved from
// regions backed by large pages once a program has many; larger ones go to operator new. A block
// may be freed on another thread than the one that made it: it joins the freeing thread's lists. A thread that only frees (the collector's thread) hands its lists back
// with DonateFreeCells, and the next thread to run short takes them.
#pragma once

#include <cstddef>

namespace tw {

constexpr size_t kCellGranule = 16;
constexpr size_t kLargestCell = 512;

void* AllocateCell(size_t size);
void FreeCell(void* block, size_t size);
// Gives this thread's free blocks to whichever thread next runs short of a size.
void DonateFreeCells();
// Free blocks of this size on this thread's lists, for tests.
size_t FreeCellCount(size_t size);
// How many freed blocks of a size wait before one is used again (only the address-sanitizer build
// keeps them waiting, so that a use after free still finds poisoned memory).
size_t CellQuarantine();

// Bytes of blocks in use, as the thread that makes objects sees them: a block freed on another
// thread counts once that thread has donated its lists (the collector's threads do after each pass).
size_t CellBytesInUse();
// The most ever in use, from above: every slab carved (slabs are never given back) and the largest
// total of blocks too large for a cell.
size_t CellBytesPeak();

// The processor's large page, and zeroed memory that starts on one: `bytes` (a multiple of
// kLargePage) of address space, pages used as touched, given back with munmap.
constexpr size_t kLargePage = size_t{2} << 20;
void* MapOnLargePage(size_t bytes);

}  // namespace tw

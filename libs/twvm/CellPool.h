// Memory for traced objects: blocks of a few sizes kept on per-thread free lists, so an object's
// death and the next object's birth cost a list push and a pop rather than a trip through malloc.
// A game makes and drops objects of a handful of sizes all the time, which is what this is for.
//
// Blocks up to kLargestCell bytes come from 64 KiB slabs, carved from regions backed by large pages
// once a program has many; larger ones go to malloc, which can resize them (ResizeLargeCell). A
// block may be freed on another thread than the one that made it: it joins the freeing thread's
// lists. A thread that only frees (the collector's thread) hands its lists back with
// DonateFreeCells, and the next thread to run short takes them.
//
// A slab all of whose blocks are free can have its pages given back to the system (the slab is
// carved again, from fresh pages, before new address space is). The collector asks for that once
// the heap has stayed well below what the pool holds for a few seconds (TrimCellsIfShrunk), so
// that a game that dropped a large heap does not keep its memory, while one whose heap goes up
// and down does not have its pages faulted in and out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/MemoryManager.h"

namespace tw {

constexpr size_t kCellGranule = 16;
constexpr size_t kLargestCell = 512;

void* AllocateCell(size_t size);
void FreeCell(void* block, size_t size);
// A block larger than kLargestCell made `newSize` bytes (also larger than kLargestCell), moved when
// it must be, its bytes kept up to the smaller size: a text written in place grows in its block.
void* ResizeLargeCell(void* block, size_t oldSize, size_t newSize);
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

// Bytes of the slabs the pool holds pages for: carved and not given back.
size_t CellBytesHeld();

// Gives back, now and on this thread, the pages of slabs all of whose blocks are free on this
// thread's lists or donated, until the pool holds at most `keepBytes`. Returns the bytes given back.
size_t TrimFreeCells(size_t keepBytes);

// Called by the thread that makes objects, once per collector step: when the pool holds far more
// than the heap has needed lately, hands this thread's free blocks to a thread of its own that gives
// the empty slabs back and donates the rest.
void TrimCellsIfShrunk();
// Waits for a trim started by TrimCellsIfShrunk.
void WaitForCellTrim();
// Replaces the clock TrimCellsIfShrunk reads (milliseconds; null for the system's steady clock)
// and forgets what it saw of the heap: tests pass time without waiting for it.
void SetCellTrimClock(int64_t (*nowMs)());

// When a trim pays: the pool holds more than the most in use over the last two windows of
// kWindowMs (at least one whole window) by a quarter of that and twice kSlackBytes, and no trim ran
// within a window. A heap that shrinks for a moment and grows again within that time keeps its pages.
class CellTrimPolicy {
public:
    static constexpr int64_t kWindowMs = 2000;
    static constexpr size_t kSlackBytes = size_t{8} << 20;
    // The bytes to keep when a trim is due now, else SIZE_MAX; `inUse` is sampled every call.
    size_t KeepBytes(int64_t nowMs, size_t inUse, size_t held);

private:
    bool started_ = false;
    int64_t windowStart_ = 0;
    int64_t lastTrimMs_ = INT64_MIN;
    size_t windowHigh_ = 0;
    size_t previousHigh_ = SIZE_MAX;  // no whole window seen yet
};

// MemoryManager::MapOnLargePage, throwing std::bad_alloc when no address space is left.
using MemoryManager::kLargePage;
void* MapOnLargePage(size_t bytes);

}  // namespace tw

// Large blocks kept for reuse: texts of megabytes (a JSON document written, a file read) come in
// runs of like sizes, and malloc serves each from fresh pages once it is above its mapping
// threshold, at one page fault per page as the text is first written. The last few freed blocks of
// a megabyte or more are kept (64 MiB at most, four blocks) and handed to the next request they fit.
// Used by the cell pool's large-block path (twvm/CellPool.h) only.
#pragma once

#include <cstddef>

namespace tw {

// A kept block of at least `size` bytes (and not much more), or null.
void* TakeKeptLargeBlock(size_t size);
// Keeps a freed block instead of freeing it; false when it is not kept (the caller frees it).
bool KeepLargeBlock(void* block, size_t size);
// Frees every kept block (the pool gives memory back when the heap has shrunk).
void ReleaseKeptLargeBlocks();

}  // namespace tw

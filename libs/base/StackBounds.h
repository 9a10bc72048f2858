// The calling thread's native stack: where it ends, so deep recursion can stop before it overflows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

struct StackBounds {
    uintptr_t low;  // the lowest address the stack may grow down to; 0 when unknown
    size_t size;    // from `low` to the stack's top
};

// The main thread's stack is worked out from the stack size limit and the top of its mapping,
// without the listing of the process's mappings that the thread library reads for it (tens of
// microseconds at every start); other threads ask the thread library, which knows theirs.
StackBounds CurrentThreadStack();

// The same for the main thread, from its stack's top (the end of its mapping) and the stack size
// limit; {0, 0} when the limit is unlimited. Exposed for tests.
StackBounds MainStackFrom(uintptr_t top, uint64_t limit, size_t pageSize);

}  // namespace tw

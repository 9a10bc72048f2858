// The heap limit: how much memory traced objects may take before script code gets an error.
//
// A script that makes objects without end would otherwise grow the process until the system ends
// it. The limit is checked where the interpreter may collect (loop back-edges, function starts,
// handler entries, once enough objects were made since the last collection) and after every frame's
// collection: past it, the collector first collects everything it may; when the heap is still over
// the limit the running script gets the error "out of memory", which it can catch.
#pragma once

#include <cstddef>

namespace tw {

// Half of the machine's physical memory.
size_t DefaultHeapLimit();
// 0 turns the check off.
void SetHeapLimit(size_t bytes);
size_t HeapLimit();
// The limit from the environment: KORVEL_HEAP_LIMIT in MiB, else the default.
size_t HeapLimitFromEnvironment();

// Bytes of traced objects in use now, and the most in use so far (from above).
size_t HeapBytesInUse();
size_t HeapBytesPeak();

// A developer setting for the memory tests: with KORVEL_HEAP_STATS=1 in the environment, the
// heap in use is measured after a full collection at the end of the first frame and again at
// exit, where one line on the standard error stream reports both and the peak.
bool HeapStatsWanted();
void HeapStatsFrameEnd();
void ReportHeapStats();

// What the interpreter does where enough was made since the last collection: collects when its
// frame may (`safe`), then checks the limit; may raise "out of memory".
void GCSafePoint(bool safe);
// The check of the limit on its own: `mayCollect` when the caller's values are all roots.
void CheckHeapLimit(bool mayCollect);

}  // namespace tw

// The program's own image in memory.
#pragma once

namespace tw {

// Whether `p` points into the read-only part of the program's image (its code and constants, such
// as string literals), which never changes and lives as long as the process: names found there
// need no copy. False when the linker lays the constants out where this cannot tell.
bool InReadOnlyImage(const void* p);

}  // namespace tw

#include "base/ProgramImage.h"

#include <cstdint>

// Set by the linker: the image's first byte (its ELF header) and the end of its code. With the
// constants laid out before the code (as lld does), everything between the two is read-only.
extern "C" const char __ehdr_start;
extern "C" const char etext;

namespace tw {

bool InReadOnlyImage(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    return at >= reinterpret_cast<uintptr_t>(&__ehdr_start) && at < reinterpret_cast<uintptr_t>(&etext);
}

}  // namespace tw

/*
 * Passes allocation and release on to MemoryManager, with every request under the same label.
 */
#include "base/VXStd.h"

#include <cstring>

#include "base/MemoryManager.h"

namespace tw {

void* VXStd_Alloc(size_t size, bool zero) { return MemoryManager::Alloc(size, "VXStd", 0, zero); }

void VXStd_Free(void* block) { MemoryManager::Free(block); }

char* VXStd_StrDup(const char* text) {
    if (text == nullptr) return nullptr;
    // Includes the terminating zero, so even an empty text takes one byte.
    const size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(VXStd_Alloc(length, false));
    std::memcpy(copy, text, length);
    return copy;
}

}  // namespace tw

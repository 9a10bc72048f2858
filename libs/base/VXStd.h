#pragma once

#include <cstddef>

// Plain C-style blocks and texts from the memory manager.
namespace tw {

void* VXStd_Alloc(size_t size, bool zero);
// Null is ignored.
void VXStd_Free(void* block);
// A copy of the text with its terminating zero; null for null.
char* VXStd_StrDup(const char* text);

}  // namespace tw

#pragma once

#include <cstddef>

// Sample memory of the mixing core (bus blocks, the mix scratch, delay lines, reverb buffers)
// comes from one pair of functions that the host may replace before the engine starts, so that
// the library's memory is counted with the host's. Until replaced they are malloc and free.

namespace vxal {

struct AudioMemoryFunctions {
    void* (*allocate)(size_t bytes);
    void (*release)(void* block);
};

// Null restores malloc and free. Not to be called while anything allocated by the previous pair
// is still alive.
void SetAudioMemoryFunctions(const AudioMemoryFunctions* functions);

// A block of at least `bytes` bytes, not zeroed; null when the host's allocator fails.
void* AudioAllocate(size_t bytes);
void AudioRelease(void* block);

}  // namespace vxal

#include "twvm/KeptLargeBlocks.h"

#include <malloc.h>

#include <cstdlib>
#include <mutex>

namespace tw {

namespace {

// Under the address sanitizer every freed block is freed, so that a use after free is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif
constexpr size_t kKeepFromBytes = size_t{1} << 20;
constexpr size_t kKeepAtMostBytes = size_t{64} << 20;
constexpr size_t kKeptBlockCount = 4;

struct KeptBlock {
    void* block;
    size_t bytes;  // what malloc says the block holds
};

// Blocks are freed on whichever thread sweeps their string, so the list is shared.
struct KeptBlocks {
    std::mutex lock;
    KeptBlock blocks[kKeptBlockCount] = {};  // oldest first
    size_t count = 0;
    size_t bytes = 0;

    void RemoveAt(size_t i) {
        bytes -= blocks[i].bytes;
        for (size_t j = i + 1; j < count; j++) blocks[j - 1] = blocks[j];
        count--;
    }
};

KeptBlocks& Kept() {
    static auto* kept = new KeptBlocks;  // never destroyed: threads may free blocks at exit
    return *kept;
}

}  // namespace

void* TakeKeptLargeBlock(size_t size) {
    if (!kKeepBlocks || size < kKeepFromBytes) return nullptr;
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    // The smallest that fits, and only one at most half again as large: a much larger block stays
    // for a request of its own size.
    size_t best = kept.count;
    for (size_t i = 0; i < kept.count; i++) {
        const size_t bytes = kept.blocks[i].bytes;
        if (bytes >= size && bytes - size <= size / 2 && (best == kept.count || bytes < kept.blocks[best].bytes))
            best = i;
    }
    if (best == kept.count) return nullptr;
    void* block = kept.blocks[best].block;
    kept.RemoveAt(best);
    return block;
}

bool KeepLargeBlock(void* block, size_t size) {
    if (!kKeepBlocks || size < kKeepFromBytes) return false;
    const size_t bytes = malloc_usable_size(block);
    if (bytes > kKeepAtMostBytes) return false;
    void* evicted[kKeptBlockCount];
    size_t evictedCount = 0;
    {
        KeptBlocks& kept = Kept();
        std::lock_guard<std::mutex> hold(kept.lock);
        while (kept.count > 0 && (kept.count == kKeptBlockCount || kept.bytes + bytes > kKeepAtMostBytes)) {
            evicted[evictedCount++] = kept.blocks[0].block;
            kept.RemoveAt(0);
        }
        kept.blocks[kept.count++] = KeptBlock{block, bytes};
        kept.bytes += bytes;
    }
    for (size_t i = 0; i < evictedCount; i++) std::free(evicted[i]);
    return true;
}

void ReleaseKeptLargeBlocks() {
    if (!kKeepBlocks) return;
    void* released[kKeptBlockCount];
    size_t count = 0;
    {
        KeptBlocks& kept = Kept();
        std::lock_guard<std::mutex> hold(kept.lock);
        for (size_t i = 0; i < kept.count; i++) released[count++] = kept.blocks[i].block;
        kept.count = 0;
        kept.bytes = 0;
    }
    for (size_t i = 0; i < count; i++) std::free(released[i]);
}

}  // namespace tw

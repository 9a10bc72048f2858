/*
 * Checks the allocation macros by writing byte patterns and reading them back after a resize, a
 * page population or work in other threads. A zeroing resize is told the old size, which marks
 * where the cleared tail begins. Table blocks come from a macro of their own but are resized and
 * freed through the same ones as other blocks. Two numeric helpers, rounding up to a power of two
 * and the knot step of a spline, are checked at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "base/MemoryManager.h"

namespace {

using namespace tw;

TEST(MemoryManager, ZeroSizedRequestsReturnNullAndFreeOfNullIsHarmless) {
    EXPECT_EQ(TW_ALLOC(0, true), nullptr);
    EXPECT_EQ(TW_ALLOC_ARRAY(0, 16, 2, true), nullptr);
    EXPECT_EQ(TW_ALLOC_ARRAY(4, 0, 2, false), nullptr);
    TW_FREE(nullptr);
}

TEST(MemoryManager, ZeroFlagClearsTheBlock) {
    auto* p = static_cast<unsigned char*>(TW_ALLOC_ARRAY(3, 5, 2, true));  // 30 bytes
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(p[i], 0) << i;
    p[29] = 1;  // the whole product is usable
    TW_FREE(p);
}

TEST(MemoryManager, GrowingReallocKeepsContentsAndZeroesTheTail) {
    auto* p = static_cast<unsigned char*>(TW_ALLOC(8, false));
    // The values start at 0xA0, so a kept byte can't be mistaken for a cleared one.
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(0xA0 + i);
    p = static_cast<unsigned char*>(TW_REALLOC(p, 8, 24));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xA0 + i) << i;
    for (int i = 8; i < 24; ++i) EXPECT_EQ(p[i], 0) << i;

    // A shrink keeps what remains; growing again zeroes only from the smaller size.
    p[10] = 0x55;
    p = static_cast<unsigned char*>(TW_REALLOC(p, 24, 4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0xA0 + i) << i;
    p = static_cast<unsigned char*>(TW_REALLOC(p, 4, 16));
    // Index 10 held 0x55 before the shrink to 4 bytes, so a resize that merely left the old bytes
    // in place would fail here.
    for (int i = 4; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
    TW_FREE(p);
}

TEST(MemoryManager, ReallocOfNullAllocatesZeroedAndToZeroFrees) {
    // The old size is meaningless without a block: everything is zeroed.
    auto* p = static_cast<unsigned char*>(TW_REALLOC(nullptr, 8, 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
    // Resizing to zero releases the block, so no separate free follows.
    EXPECT_EQ(TW_REALLOC(p, 16, 0), nullptr);
}

TEST(MemoryManager, ReallocPtrStoresTheResult) {
    uint32_t* words = nullptr;
    // Sizes are in bytes while the pointer counts words: 4 words make index 3 the last one. The
    // result is written back through the address passed in.
    TW_REALLOC_PTR(&words, 0, 4 * sizeof(uint32_t));
    ASSERT_NE(words, nullptr);
    words[3] = 7;
    TW_REALLOC_PTR(&words, 4 * sizeof(uint32_t), 64 * sizeof(uint32_t));
    EXPECT_EQ(words[3], 7u);
    EXPECT_EQ(words[63], 0u);
    TW_REALLOC_PTR(&words, 64 * sizeof(uint32_t), 0);
    EXPECT_EQ(words, nullptr);
}

TEST(MemoryManager, PopulatingPagesKeepsWhatTheBlockHolds) {
    // Small and large blocks, starting on and off a page: every byte keeps its value, the bytes
    // of the partial pages at either end included.
    struct Case {
        size_t size;
        size_t offset;
    };
    for (const Case c : {Case{100, 0}, Case{64 * 1024, 0}, Case{300 * 1024, 0}, Case{300 * 1024 + 123, 17}}) {
        auto* block = static_cast<unsigned char*>(TW_ALLOC(c.size + c.offset, false));
        ASSERT_NE(block, nullptr);
        unsigned char* p = block + c.offset;
        // The factor 7 is odd, so the byte values repeat only after 256 steps; index 36 gives 253
        // and index 37 wraps to 4. Shifted or cleared bytes therefore show up.
        for (size_t i = 0; i < c.size; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        MemoryManager::PopulatePages(p, c.size);
        // Counting the mismatches gives one failure per case instead of one for each wrong byte.
        size_t wrong = 0;
        for (size_t i = 0; i < c.size; ++i) wrong += p[i] != static_cast<unsigned char>(i * 7 + 1);
        EXPECT_EQ(wrong, 0u) << c.size << " at " << c.offset;
        // The block itself is freed, not p, which may point 17 bytes into it.
        TW_FREE(block);
    }
    MemoryManager::PopulatePages(nullptr, 1 << 20);
}

// Fills a block with a pattern of its own and tells whether it still holds it.
void Fill(unsigned char* p, size_t size, unsigned seed) {
    // Two seeds that differ modulo 256 give different bytes at every index, so one block's pattern
    // can't pass for another's.
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(i * 31 + seed);
}
bool Holds(const unsigned char* p, size_t size, unsigned seed) {
    for (size_t i = 0; i < size; ++i)
        if (p[i] != static_cast<unsigned char>(i * 31 + seed)) return false;
    return true;
}

TEST(MemoryManager, TableBlocksResizeAndFreeLikeHeapBlocks) {
    // Sizes the table region takes and sizes the heap takes on either side of it.
    for (const size_t size : {size_t{100}, size_t{4096}, size_t{20000}, size_t{256 * 1024}, size_t{300 * 1024}}) {
        auto* p = static_cast<unsigned char*>(TW_ALLOC_TABLE(size, true));
        ASSERT_NE(p, nullptr);
        size_t nonzero = 0;
        for (size_t i = 0; i < size; ++i) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        Fill(p, size, 3);
        // Doubling takes the old size along, so the first half must survive and the second half
        // must read as zero.
        p = static_cast<unsigned char*>(TW_REALLOC(p, size, size * 2));
        EXPECT_TRUE(Holds(p, size, 3)) << size;
        nonzero = 0;
        for (size_t i = size; i < size * 2; ++i) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        TW_FREE(p);

        auto* q = static_cast<unsigned char*>(TW_ALLOC_TABLE(size, false));
        Fill(q, size, 5);
        // This variant takes only the new size; after halving, the remaining half must still hold
        // its pattern.
        q = static_cast<unsigned char*>(TW_REALLOC_UNSET(q, size / 2));
        EXPECT_TRUE(Holds(q, size / 2, 5)) << size;
        EXPECT_EQ(TW_REALLOC(q, size / 2, 0), nullptr);
    }
}

TEST(MemoryManager, TableBlocksNeverOverlapAcrossThreads) {
    // Threads carve at once, each block keeping its own pattern while the others are written.
    constexpr int kThreads = 4;
    constexpr int kBlocks = 24;
    constexpr size_t kSize = 6000;
    std::vector<unsigned char*> blocks(kThreads * kBlocks);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the thread may not have started
        // yet.
        threads.emplace_back([&blocks, t] {
            for (int b = 0; b < kBlocks; ++b) {
                auto* p = static_cast<unsigned char*>(TW_ALLOC_TABLE(kSize, false));
                // The seed equals the block's index in the vector: thread 2, block 5 uses 2 * 24 +
                // 5 = 53. All 96 seeds fit in a byte, so no two blocks share a pattern.
                Fill(p, kSize, static_cast<unsigned>(t * kBlocks + b));
                blocks[t * kBlocks + b] = p;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_TRUE(Holds(blocks[i], kSize, static_cast<unsigned>(i))) << i;
        // The blocks are freed here on the main thread, although other threads allocated them.
        TW_FREE(blocks[i]);
    }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MemoryManagerDeathTest, ReadingAFreedTableBlockIsReported) {
    // volatile keeps the compiler from dropping the read below, whose value is unused.
    auto* p = static_cast<volatile unsigned char*>(TW_ALLOC_TABLE(8192, true));
    TW_FREE(const_cast<unsigned char*>(p));
    // The statement runs in a child process, so the expected abort doesn't end the test run.
    EXPECT_DEATH(static_cast<void>(p[100]), "use-after-poison|use-after-free");
}
#endif

TEST(MemoryManagerDeathTest, ArraySizeOverflowTerminates) {
    EXPECT_DEATH(TW_ALLOC_ARRAY(SIZE_MAX / 2, 4, 1, false), "Out of memory");
    // Here the count times 4 still fits and only the last factor overflows, whereas the case above
    // already overflows at the first multiplication.
    EXPECT_DEATH(TW_ALLOC_ARRAY(SIZE_MAX / 8, 4, 4, true), "Out of memory");
}

TEST(NextPowerOfTwo, RoundsUp) {
    struct Case {
        uint32_t in, out;
    };
    // Zero stays zero and exact powers are unchanged. Above 0x80000000 no larger power fits in 32
    // bits, and the expected result is 0.
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 4},
        {5, 8},
        {64, 64},
        {65, 128},
        {0x7FFFFFFFu, 0x80000000u},
        {0x80000000u, 0x80000000u},
        {0x80000001u, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NextPowerOfTwo(c.in), c.out) << c.in;
}

TEST(CatmullRomKnotStep, AddsDistanceToThePowerAlpha) {
    // 3-4-5 triangle: d = 25, so the step is 5^alpha.
    EXPECT_NEAR(CatmullRomKnotStep(1.0f, 0, 0, 3, 4, 0.5f), 1.0 + 2.2360680, 1e-5);
    // From (1, 1) to (4, 5) the distance is again 5: alpha 1 adds all of it, while alpha 0 below
    // adds 5^0 = 1 to the start value 2.
    EXPECT_NEAR(CatmullRomKnotStep(0.0f, 1, 1, 4, 5, 1.0f), 5.0, 1e-5);
    EXPECT_NEAR(CatmullRomKnotStep(2.0f, 1, 1, 4, 5, 0.0f), 3.0, 1e-6);
}

TEST(CatmullRomKnotStep, CoincidentPointsStillAdvance) {
    // With no distance between the points the step is 0.01^alpha: the square root gives 0.1, hence
    // 2.1, and alpha 1 gives 0.01. Equal knots would lead to divisions by zero in the spline.
    EXPECT_NEAR(CatmullRomKnotStep(2.0f, 7, -3, 7, -3, 0.5f), 2.1, 1e-5);
    EXPECT_NEAR(CatmullRomKnotStep(0.0f, 0, 0, 0, 0, 1.0f), 0.01, 1e-6);
}

}  // namespace

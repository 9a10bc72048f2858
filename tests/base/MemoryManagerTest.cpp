#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(0xA0 + i);
    p = static_cast<unsigned char*>(TW_REALLOC(p, 8, 24));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xA0 + i) << i;
    for (int i = 8; i < 24; ++i) EXPECT_EQ(p[i], 0) << i;

    // A shrink keeps what remains; growing again zeroes only from the smaller size.
    p[10] = 0x55;
    p = static_cast<unsigned char*>(TW_REALLOC(p, 24, 4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0xA0 + i) << i;
    p = static_cast<unsigned char*>(TW_REALLOC(p, 4, 16));
    for (int i = 4; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
    TW_FREE(p);
}

TEST(MemoryManager, ReallocOfNullAllocatesZeroedAndToZeroFrees) {
    // The old size is meaningless without a block: everything is zeroed.
    auto* p = static_cast<unsigned char*>(TW_REALLOC(nullptr, 8, 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(TW_REALLOC(p, 16, 0), nullptr);
}

TEST(MemoryManager, ReallocPtrStoresTheResult) {
    uint32_t* words = nullptr;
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
        for (size_t i = 0; i < c.size; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        MemoryManager::PopulatePages(p, c.size);
        size_t wrong = 0;
        for (size_t i = 0; i < c.size; ++i) wrong += p[i] != static_cast<unsigned char>(i * 7 + 1);
        EXPECT_EQ(wrong, 0u) << c.size << " at " << c.offset;
        TW_FREE(block);
    }
    MemoryManager::PopulatePages(nullptr, 1 << 20);
}

TEST(MemoryManagerDeathTest, ArraySizeOverflowTerminates) {
    EXPECT_DEATH(TW_ALLOC_ARRAY(SIZE_MAX / 2, 4, 1, false), "Out of memory");
    EXPECT_DEATH(TW_ALLOC_ARRAY(SIZE_MAX / 8, 4, 4, true), "Out of memory");
}

TEST(NextPowerOfTwo, RoundsUp) {
    struct Case {
        uint32_t in, out;
    };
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
    EXPECT_NEAR(CatmullRomKnotStep(0.0f, 1, 1, 4, 5, 1.0f), 5.0, 1e-5);
    EXPECT_NEAR(CatmullRomKnotStep(2.0f, 1, 1, 4, 5, 0.0f), 3.0, 1e-6);
}

TEST(CatmullRomKnotStep, CoincidentPointsStillAdvance) {
    EXPECT_NEAR(CatmullRomKnotStep(2.0f, 7, -3, 7, -3, 0.5f), 2.1, 1e-5);
    EXPECT_NEAR(CatmullRomKnotStep(0.0f, 0, 0, 0, 0, 1.0f), 0.01, 1e-6);
}

}  // namespace

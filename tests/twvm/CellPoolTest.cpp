#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <unistd.h>

#include "StressScale.h"
#include "twvm/CellPool.h"
#include "twvm/Leaves.h"

using namespace tw;

namespace {

TEST(CellPool, FreedBlocksOfASizeComeBackForThatSize) {
    for (size_t size : {size_t{1}, size_t{16}, size_t{17}, size_t{232}, kLargestCell}) {
        SCOPED_TRACE(size);
        const size_t k = CellQuarantine() + 8;
        std::vector<void*> blocks;
        for (size_t i = 0; i < k; i++) {
            blocks.push_back(AllocateCell(size));
            std::memset(blocks.back(), 0xab, size);
        }
        const size_t drained = FreeCellCount(size);
        for (void* b : blocks) FreeCell(b, size);
        EXPECT_EQ(FreeCellCount(size), drained + k);
        // Blocks that were free before ours may be handed out first, those that other threads
        // donated and the allocations above took in included.
        std::set<void*> freed(blocks.begin(), blocks.end());
        std::vector<void*> again;
        bool reused = false;
        for (size_t i = 0; i <= drained && !reused; i++) {
            again.push_back(AllocateCell(size));
            reused = freed.count(again.back()) > 0;
        }
        EXPECT_TRUE(reused);
        EXPECT_EQ(FreeCellCount(size), drained + k - again.size());
        for (void* b : again) FreeCell(b, size);
    }
}

TEST(CellPool, LargeBlocksBypassTheLists) {
    const size_t size = kLargestCell + 1;
    void* block = AllocateCell(size);
    std::memset(block, 1, size);
    FreeCell(block, size);
    EXPECT_EQ(FreeCellCount(size), 0u);
}

TEST(CellPool, BlocksFreedByAThreadThatOnlyFreesReachTheNextAllocation) {
    // A size class that nothing else in this process uses (kLargestCell's, which the first test
    // frees blocks of, cannot be drained again: a list no longer than the quarantine stays put).
    const size_t size = 465;
    std::vector<void*> own;
    while (FreeCellCount(size) > 0) own.push_back(AllocateCell(size));
    const size_t k = CellQuarantine() + 8;
    std::vector<void*> blocks;
    for (size_t i = 0; i < k; i++) blocks.push_back(AllocateCell(size));
    std::thread freer([&] {
        for (void* b : blocks) FreeCell(b, size);
        DonateFreeCells();
        EXPECT_EQ(FreeCellCount(size), 0u);
    });
    freer.join();
    EXPECT_EQ(FreeCellCount(size), 0u);
    void* reused = AllocateCell(size);
    EXPECT_EQ(FreeCellCount(size), k - 1);
    EXPECT_TRUE(std::set<void*>(blocks.begin(), blocks.end()).count(reused));
    FreeCell(reused, size);
    for (void* b : own) FreeCell(b, size);
}

// Threads that carve new blocks at once, past the end of the memory reserved at a time (tens of
// megabytes), get blocks of their own: none overlaps another, and each keeps what its thread wrote.
TEST(CellPool, ThreadsCarvingAtOnceGetBlocksOfTheirOwn) {
    constexpr size_t kSize = kLargestCell;
    constexpr size_t kBlocksEach = (24u << 20) / kSize;
    constexpr int kThreads = 4;
    std::vector<std::vector<void*>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&blocks, t] {
            for (size_t i = 0; i < kBlocksEach; i++) {
                void* block = AllocateCell(kSize);
                std::memset(block, 'a' + t, kSize);
                blocks[static_cast<size_t>(t)].push_back(block);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<uintptr_t> starts;
    for (int t = 0; t < kThreads; t++) {
        for (void* block : blocks[static_cast<size_t>(t)]) {
            const auto* bytes = static_cast<const unsigned char*>(block);
            ASSERT_EQ(bytes[0], 'a' + t);
            ASSERT_EQ(bytes[kSize - 1], 'a' + t);
            starts.push_back(reinterpret_cast<uintptr_t>(block));
        }
    }
    std::sort(starts.begin(), starts.end());
    for (size_t i = 1; i < starts.size(); i++) ASSERT_GE(starts[i] - starts[i - 1], kSize);
    for (auto& own : blocks)
        for (void* block : own) FreeCell(block, kSize);
}

#if defined(__SANITIZE_ADDRESS__)
// Blocks only an object in a cell points to are reachable for the leak checker.
void* gCellHoldingABlock = nullptr;

[[gnu::noinline]] void HoldABlockInACellOnly() {
    void** cell = static_cast<void**>(AllocateCell(64));
    cell[0] = std::malloc(48);
    gCellHoldingABlock = cell;
}

TEST(CellPool, TheLeakCheckerSeesWhatCellsPointTo) {
    HoldABlockInACellOnly();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    auto** cell = static_cast<void**>(gCellHoldingABlock);
    std::free(cell[0]);
    FreeCell(cell, 64);
    gCellHoldingABlock = nullptr;
}
#endif

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Many slabs of blocks of mixed sizes, all freed but one block: the slabs go back to the system
// (resident memory falls with them) except the one that block keeps, which keeps what it holds; the
// next blocks come from the slabs given back before the pool carves new ones.
TEST(CellPool, EmptySlabsGoBackToTheSystemAndAreCarvedAgainFirst) {
    constexpr size_t kBytes = (size_t{48} << 20) / test::kStressDivisor;
    const size_t sizes[] = {24, 64, 100, 232, 512};
    auto fill = [&](std::vector<std::pair<void*, size_t>>& blocks) {
        size_t total = 0;
        for (size_t i = 0; total < kBytes; i++) {
            const size_t size = sizes[i % std::size(sizes)];
            void* block = AllocateCell(size);
            std::memset(block, 0x5a, size);
            blocks.emplace_back(block, size);
            total += size;
        }
    };
    std::vector<std::pair<void*, size_t>> blocks;
    blocks.reserve(kBytes / 64);
    fill(blocks);
    const auto [kept, keptSize] = blocks[blocks.size() / 2];
    std::memset(kept, 0x77, keptSize);
    for (auto [block, size] : blocks)
        if (block != kept) FreeCell(block, size);
    const size_t held = CellBytesHeld();
    const size_t resident = ResidentBytes();
    const size_t given = TrimFreeCells(0);
    EXPECT_GE(given, kBytes - (size_t{2} << 20));
    EXPECT_EQ(CellBytesHeld(), held - given);
    EXPECT_LE(ResidentBytes(), resident - given * 3 / 4);
    for (size_t i = 0; i < keptSize; i++) ASSERT_EQ(static_cast<unsigned char*>(kept)[i], 0x77);

    const size_t peak = CellBytesPeak();
    std::vector<std::pair<void*, size_t>> again;
    again.reserve(kBytes / 64);
    fill(again);
    EXPECT_LE(CellBytesPeak(), peak + (size_t{2} << 20));  // the spare slabs, not fresh ones
    for (auto [block, size] : again) {
        ASSERT_TRUE(static_cast<char*>(block) + size <= kept || static_cast<char*>(kept) + keptSize <= block);
        FreeCell(block, size);
    }
    FreeCell(kept, keptSize);
}

// A trim pays once the heap has stayed small for a whole window, and not again within one; a heap
// that comes back up within the windows it remembers, or that fills what the pool holds, keeps it.
TEST(CellPool, TrimPolicyWaitsOutAHeapThatGoesUpAndDown) {
    constexpr size_t MB = size_t{1} << 20;
    constexpr int64_t W = CellTrimPolicy::kWindowMs;
    struct Sample {
        int64_t at;
        size_t inUse, held;
        bool trims;
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        {"steady", {{0, 100 * MB, 130 * MB, false}, {W, 100 * MB, 130 * MB, false}, {3 * W, 100 * MB, 130 * MB, false}}},
        {"dropped",
         {{0, 500 * MB, 520 * MB, false},
          {W / 2, 10 * MB, 520 * MB, false},
          {W, 10 * MB, 520 * MB, false},  // the window before still saw 500 MB
          {2 * W, 10 * MB, 520 * MB, true},
          {2 * W + W / 2, 10 * MB, 400 * MB, false},  // not twice in a window
          {3 * W, 10 * MB, 400 * MB, true}}},
        {"first window", {{0, 1 * MB, 520 * MB, false}, {W - 1, 1 * MB, 520 * MB, false}}},
        {"oscillating",
         {{0, 500 * MB, 520 * MB, false},
          {W / 2, 20 * MB, 520 * MB, false},
          {W + W / 2, 500 * MB, 520 * MB, false},
          {2 * W + W / 4, 20 * MB, 520 * MB, false},
          {3 * W + W / 2, 500 * MB, 520 * MB, false},
          {4 * W + W / 4, 20 * MB, 520 * MB, false}}},
        {"little to gain", {{0, 40 * MB, 60 * MB, false}, {2 * W, 40 * MB, 60 * MB, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellTrimPolicy policy;
        for (const Sample& s : c.samples) {
            const size_t keep = policy.KeepBytes(s.at, s.inUse, s.held);
            EXPECT_EQ(keep != SIZE_MAX, s.trims) << s.at;
            if (keep != SIZE_MAX) {
                EXPECT_GE(keep, s.inUse + s.inUse / 4) << s.at;
            }
        }
    }
}

TEST(CellPool, StringsKeepTheirTextInTheirOwnBlock) {
    const std::string text(300, 'q');
    for (size_t length : {size_t{1}, size_t{15}, size_t{16}, size_t{300}}) {
        VXString* s = VXString::FromBytes(text.data(), length);
        EXPECT_EQ(s->View(), std::string_view(text.data(), length));
        EXPECT_EQ(s->Text()[length], '\0');
        EXPECT_EQ(s->Text(), reinterpret_cast<const char*>(s + 1));
        delete s;
    }
    VXString* joined = VXString::Concat("ab", std::string_view("c\0d", 3));
    EXPECT_EQ(joined->View(), std::string_view("abc\0d", 5));
    delete joined;
}

}  // namespace

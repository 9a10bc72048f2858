// Fixed-size block pools for component records. A pool keeps equal pages of blocks, a bitmap of
// 64-bit words (a set bit is a block in use), a hint (the first word that may have a free bit) and
// a count of blocks in use. Each block keeps its own slot number (page * blocks per page + block)
// as an i32 right after the user bytes, so freeing needs only the block: no per-allocation header.
//
// Blocks come out in ascending address order within a page; a freed block is reused when the
// search from the hint reaches it. When no word from the hint on has room, the search starts
// again from word 0 if more than a third of all blocks are free, otherwise a page is added.
// Blocks are aligned to 4 bytes (the 12- and 52-byte pools) or 8 (the others). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw {

class BlockPool {
public:
    BlockPool(uint32_t blockSize, uint32_t blocksPerPage);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A free block with its user bytes zeroed.
    void* Allocate();
    void Free(void* block);

    uint32_t BlockSize() const { return blockSize_; }
    uint32_t UserBytes() const { return blockSize_ - 4; }
    uint32_t InUse() const { return inUse_; }
    size_t PageCount() const { return pages_.size(); }
    uint32_t Hint() const { return hint_; }

private:
    bool TakeFrom(uint32_t firstWord, void** out);
    void AddPage();

    uint32_t blockSize_;
    uint32_t blocksPerPage_;
    uint32_t wordsPerPage_;
    std::vector<uint8_t*> pages_;
    std::vector<uint64_t> bitmap_;
    uint32_t hint_ = 0;
    uint32_t inUse_ = 0;
};

// The members of the family: 8-byte blocks (4 user bytes, object- and room-level components),
// 12 (8: object collision and sprite components), 24 (20: layer scripts), 32 (24: sequence and physics instance
// components), 52 (48: instance alarms) and 128 (120: instance collision components).
class BlockPool8 : public BlockPool {
public:
    BlockPool8() : BlockPool(8, 512) {}
};
class BlockPool12 : public BlockPool {
public:
    BlockPool12() : BlockPool(12, 384) {}
};
class BlockPool24 : public BlockPool {
public:
    BlockPool24() : BlockPool(24, 192) {}
};
class BlockPool32 : public BlockPool {
public:
    BlockPool32() : BlockPool(32, 128) {}
};
class BlockPool52 : public BlockPool {
public:
    BlockPool52() : BlockPool(52, 128) {}
};
class BlockPool128 : public BlockPool {
public:
    BlockPool128() : BlockPool(128, 64) {}
};

}  // namespace tw

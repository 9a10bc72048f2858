/*
 * Hands out zeroed fixed-size blocks and finds them again on release by the slot number stored in
 * each. Allocate searches the bitmap through TakeFrom and grows the pool with AddPage when that
 * fails; Free clears the bit and leaves the hint where it is. pages_ and bitmap_ grow together.
 */
#include "entities/BlockPool.h"

#include <bit>
#include <cstring>

namespace tw {

// blocksPerPage must be a multiple of 64, so that whole bitmap words cover a page.
BlockPool::BlockPool(uint32_t blockSize, uint32_t blocksPerPage)
    : blockSize_(blockSize), blocksPerPage_(blocksPerPage), wordsPerPage_(blocksPerPage / 64) {}

BlockPool::~BlockPool() {
    for (uint8_t* page : pages_) delete[] page;
}

void BlockPool::AddPage() {
    const auto pageIndex = static_cast<uint32_t>(pages_.size());
    auto* page = new uint8_t[size_t{blockSize_} * blocksPerPage_]();
    for (uint32_t b = 0; b < blocksPerPage_; ++b) {
        const auto slot = static_cast<int32_t>(pageIndex * blocksPerPage_ + b);
        std::memcpy(page + size_t{b} * blockSize_ + UserBytes(), &slot, 4);
    }
    pages_.push_back(page);
    bitmap_.resize(bitmap_.size() + wordsPerPage_, 0);
}

bool BlockPool::TakeFrom(uint32_t firstWord, void** out) {
    for (uint32_t i = firstWord; i < bitmap_.size(); ++i) {
        if (bitmap_[i] == ~uint64_t{0}) continue;
        const auto bit = static_cast<uint32_t>(std::countr_one(bitmap_[i]));
        bitmap_[i] |= uint64_t{1} << bit;
        hint_ = i;
        uint8_t* block = pages_[i / wordsPerPage_] + (size_t{i % wordsPerPage_} * 64 + bit) * blockSize_;
        // Stops short of the slot number, which Free still needs.
        std::memset(block, 0, UserBytes());
        *out = block;
        ++inUse_;
        return true;
    }
    return false;
}

void* BlockPool::Allocate() {
    void* block = nullptr;
    if (TakeFrom(hint_, &block)) return block;
    const uint64_t total = uint64_t{blocksPerPage_} * pages_.size();
    // With 512 blocks, 341 in use leaves 171 free and 513 > 512 searches again; 342 in use adds a
    // page.
    if ((total - inUse_) * 3 > total) {
        if (TakeFrom(0, &block)) return block;
    }
    AddPage();
    TakeFrom(hint_, &block);
    return block;
}

void BlockPool::Free(void* block) {
    if (!block) return;
    int32_t slot;
    std::memcpy(&slot, static_cast<uint8_t*>(block) + UserBytes(), 4);
    const auto s = static_cast<uint32_t>(slot);
    // With 384 blocks per page, slot 500 is block 116 of page 1: word 6 + 1 = 7, bit 52.
    const uint32_t word = (s / blocksPerPage_) * wordsPerPage_ + (s % blocksPerPage_) / 64;
    const uint64_t mask = uint64_t{1} << ((s % blocksPerPage_) % 64);
    if (word >= bitmap_.size() || !(bitmap_[word] & mask)) return;  // not ours, or freed already
    bitmap_[word] &= ~mask;
    --inUse_;
}

}  // namespace tw

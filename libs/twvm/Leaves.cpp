#include "twvm/Leaves.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/MemoryManager.h"
#include "twvm/CellPool.h"
#include "twvm/EsErrors.h"
#include "twvm/Heap.h"
#include "twvm/Value.h"

namespace tw {

VXString::VXString(size_t length) : TaggedInherit(kTracedString), length_(length) {
    flags |= kFlagNothingToTrace;
    MutableText()[length] = '\0';
}

void* VXString::operator new(size_t size, TextBytes text) {
    size_t total = sizeof(size_t) + size + text.count + 1;
    auto* block = static_cast<size_t*>(AllocateCell(total));
    block[0] = total;
    if (total > kLargestCell) GCAddPayload(total);
    return block + 1;
}

void VXString::operator delete(void* p, TextBytes) { operator delete(p); }

void VXString::operator delete(void* p) {
    if (!p) return;
    size_t* block = static_cast<size_t*>(p) - 1;
    FreeCell(block, block[0]);
}

VXString* VXString::Empty() {
    // Shared by every collector the process ever has, so it belongs to none: it lives outside the
    // object table and is never collected.
    static VXString* empty = [] {
        VXString* e = new (TextBytes{0}) VXString(0);
        GCUnregisterObject(e);
        return e;
    }();
    return empty;
}

VXString* VXString::FromCString(const char* s) {
    if (!s || !*s) return Empty();
    return FromBytes(s, std::strlen(s));
}

bool VXString::ScanPlainAscii() const {
    for (unsigned char c : View())
        if (c == 0 || c >= 0x80) return false;
    return true;
}

VXString* VXString::FromBytes(const char* p, size_t length) {
    if (length == 0) return Empty();
    VXString* s = new (TextBytes{length}) VXString(length);
    std::memcpy(s->MutableText(), p, length);
    return s;
}

VXString* VXString::Concat(std::string_view a, std::string_view b) {
    size_t length = a.size() + b.size();
    if (length == 0) return Empty();
    if (length > kMaxLength) JS_ThrowRangeError("Invalid string length");
    VXString* s = new (TextBytes{length}) VXString(length);
    if (!a.empty()) std::memcpy(s->MutableText(), a.data(), a.size());
    if (!b.empty()) std::memcpy(s->MutableText() + a.size(), b.data(), b.size());
    return s;
}

// ---- text written in place ----

namespace {

// The size word and the leaf before the text.
constexpr size_t kTextOffset = sizeof(size_t) + sizeof(VXString);
// The first block is too large for a cell, so that every block the buffer has is one malloc made.
constexpr size_t kFirstBlockBytes = 1024;
static_assert(kFirstBlockBytes > kLargestCell);

}  // namespace

VXStringBuffer::~VXStringBuffer() { FreeBlock(); }

void VXStringBuffer::FreeBlock() {
    if (block_) FreeCell(block_, blockBytes_);
    block_ = begin_ = end_ = limit_ = nullptr;
    blockBytes_ = 0;
}

void VXStringBuffer::Grow(size_t count) {
    const size_t size = Size();
    const size_t needed = kTextOffset + size + count + 1;
    if (size + count > VXString::kMaxLength) JS_ThrowRangeError("Invalid string length");
    size_t bytes = std::max(kFirstBlockBytes, blockBytes_ + blockBytes_ / 2);
    if (bytes < needed) bytes = needed;
    block_ = static_cast<char*>(block_ ? ResizeLargeCell(block_, blockBytes_, bytes) : AllocateCell(bytes));
    blockBytes_ = bytes;
    begin_ = block_ + kTextOffset;
    end_ = begin_ + size;
    limit_ = block_ + bytes - 1;
    // A large block is fresh memory that the text is about to fill page by page: its pages come
    // in one call rather than a fault each (a 10 MB text is some 2,500 faults).
    MemoryManager::PopulatePages(end_, static_cast<size_t>(limit_ - end_));
}

void VXStringBuffer::Append(const char* bytes, size_t count) {
    if (count == 0) return;
    std::memcpy(Reserve(count), bytes, count);
    end_ += count;
}

VXString* VXStringBuffer::TakeString() {
    const size_t length = Size();
    if (kTextOffset + length + 1 <= kLargestCell) {
        // Too short for a block of its own: the cell pool holds it better.
        VXString* s = VXString::FromBytes(begin_, length);
        Clear();
        return s;
    }
    // The unused end goes back: the string keeps its block for as long as it lives.
    const size_t used = kTextOffset + length + 1;
    if (blockBytes_ - used > std::max<size_t>(4096, used / 16)) {
        block_ = static_cast<char*>(ResizeLargeCell(block_, blockBytes_, used));
        blockBytes_ = used;
    }
    auto* sizeWord = reinterpret_cast<size_t*>(block_);
    *sizeWord = blockBytes_;
    GCAddPayload(blockBytes_);
    VXString* s = ::new (sizeWord + 1) VXString(length);
    block_ = begin_ = end_ = limit_ = nullptr;
    blockBytes_ = 0;
    return s;
}

VXInt64::VXInt64(int64_t v) : TaggedInherit(kTracedInt64), value(v) { flags |= kFlagNothingToTrace; }

VXSymbolBox::VXSymbolBox(uint32_t a, const char* desc)
    : TaggedInherit(kTracedSymbol), atom(a), description(desc ? desc : ""), noDescription(desc ? 0 : 1) {
    flags |= kFlagNothingToTrace;
}

VXBigIntBox::VXBigIntBox(const BigIntValue& v) : TaggedInherit(kTracedBigInt), value(v) {
    flags |= kFlagNothingToTrace;
}

VXSymbolBox* NewSymbolBox(uint32_t atom, const char* description) { return new VXSymbolBox(atom, description); }

twval BoxInt64(int64_t v) { return BoxLeaf(new VXInt64(v)); }

namespace {

constexpr int64_t kSharedInt64Low = -32768;
constexpr int64_t kSharedInt64High = 65535;

// The boxes are found through blocks of 512 made on first use: the values a run boxes (enum
// constants, mostly small) fall in a few blocks, where one table of the whole range (768 KiB) had
// them on as many fresh pages as they were spread over.
constexpr int64_t kSharedInt64BlockSize = 512;
constexpr int64_t kSharedInt64Blocks = (kSharedInt64High - kSharedInt64Low + 1) / kSharedInt64BlockSize;
static_assert((kSharedInt64High - kSharedInt64Low + 1) % kSharedInt64BlockSize == 0);
struct SharedInt64Block {
    std::atomic<VXInt64*> entries[kSharedInt64BlockSize] = {};
};

std::atomic<VXInt64*>& SharedInt64Entry(int64_t v) {
    static std::atomic<SharedInt64Block*> blocks[kSharedInt64Blocks];
    const int64_t offset = v - kSharedInt64Low;
    std::atomic<SharedInt64Block*>& slot = blocks[offset / kSharedInt64BlockSize];
    SharedInt64Block* block = slot.load(std::memory_order_acquire);
    if (!block) {
        auto* made = new (TW_ALLOC_TABLE(sizeof(SharedInt64Block), false)) SharedInt64Block;
        if (slot.compare_exchange_strong(block, made, std::memory_order_acq_rel))
            block = made;
        else
            TW_FREE(made);  // another thread made it first
    }
    return block->entries[offset % kSharedInt64BlockSize];
}

// Made on first use and kept for the life of the process, like the empty string: outside every
// collector's object table, in the oldest generation so that storing one remembers no holder.
VXInt64* MakeSharedInt64(int64_t v) {
    std::atomic<VXInt64*>& entry = SharedInt64Entry(v);
    VXInt64* leaf = entry.load(std::memory_order_acquire);
    if (leaf) return leaf;
    auto* made = new VXInt64(v);
    GCUnregisterObject(made);
    made->generation = kGenerationCount - 1;
    if (entry.compare_exchange_strong(leaf, made, std::memory_order_acq_rel)) return made;
    delete made;  // another thread made it first
    return leaf;
}

}  // namespace

twval BoxInt64Shared(int64_t v) {
    if (v < kSharedInt64Low || v > kSharedInt64High) return BoxInt64(v);
    return BoxLeaf(MakeSharedInt64(v));
}
twval BoxCString(const char* s) { return BoxLeaf(VXString::FromCString(s)); }
twval BoxStdString(std::string&& s) { return BoxLeaf(VXString::FromStdString(std::move(s))); }
twval BoxSymbol(uint32_t atom, const char* description) { return BoxLeaf(NewSymbolBox(atom, description)); }
twval BoxBigInt(const BigIntValue& v) { return BoxLeaf(new VXBigIntBox(v)); }

}  // namespace tw

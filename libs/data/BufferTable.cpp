/*
 * Keeps the table that maps the indices scripts use to the buffers it owns, and converts values
 * between script and buffer form. Slots live in pages that are added but never moved or freed, so
 * lookups need only atomic loads while other threads create buffers. Creation reserves a slot
 * under the lock, builds the buffer outside it and then publishes the pointer; removal swaps the
 * slot to null and deletes what was there. The lock covers only the choice of slots, the growth
 * and the free-slot hint.
 */
#include "data/BufferTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <string>

#include "base/MemoryManager.h"
#include "os/Lock.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"

namespace tw {

namespace {

using Slot = std::atomic<IBuffer*>;

constexpr int32_t kFirstPageSlots = 32;
// Page 0 holds indices 0 to 31 and page p (p >= 1) the 32 << (p - 1) indices from 32 << (p - 1):
// 27 pages reach every non-negative int32 index.
constexpr int32_t kPageCount = 27;

std::array<std::atomic<Slot*>, kPageCount> gPages{};
std::atomic<int32_t> gSlotCount{0};
int32_t gFirstFree = 0;  // no free slot below it; under the lock

// What a slot holds while its buffer is being built.
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(alignof(IBuffer));

// Created on first use, which C++ runs once even when threads race, and never deleted, so it
// outlasts static destruction.
CritSection& AllocLock() {
    static CritSection* const lock = [] {
        auto* made = new CritSection();
        made->Create("Buffer_Alloc");
        return made;
    }();
    return *lock;
}

// The index must already be known to lie in 0 to gSlotCount - 1. Index 100, for example, gives 100
// / 32 = 3, whose bit width is 2; page 2 starts at 64, so the slot is number 36 there.
Slot& SlotAt(int32_t index) {
    if (index < kFirstPageSlots) return gPages[0].load(std::memory_order_acquire)[index];
    const auto page = std::bit_width(static_cast<uint32_t>(index / kFirstPageSlots));
    const int32_t start = kFirstPageSlots << (page - 1);
    return gPages[static_cast<size_t>(page)].load(std::memory_order_acquire)[index - start];
}

// Adds the next page; the count is published after the page, so lookups never see a count whose
// slots are missing.
void Grow() {
    // Runs with the lock held, so a relaxed load is enough: nothing else changes the count.
    const int32_t count = gSlotCount.load(std::memory_order_relaxed);
    // The table doubles each time, and doubling 1073741824 would overflow int32.
    if (count == INT32_MAX / 2 + 1) RaiseError("buffer_create: too many buffers");
    const int32_t added = count == 0 ? kFirstPageSlots : count;
    const auto page = count == 0 ? 0 : std::bit_width(static_cast<uint32_t>(count / kFirstPageSlots));
    auto* slots = static_cast<Slot*>(TW_ALLOC(sizeof(Slot) * static_cast<size_t>(added), true));
    for (int32_t i = 0; i < added; ++i) new (&slots[i]) Slot(nullptr);
    gPages[static_cast<size_t>(page)].store(slots, std::memory_order_release);
    gSlotCount.store(count + added, std::memory_order_release);
}

int32_t ReserveSlot() {
    CritSectionGuard guard(AllocLock());
    const int32_t count = gSlotCount.load(std::memory_order_relaxed);
    // The search starts at the hint and takes the lowest free slot. Reserved slots are not null,
    // so they count as taken.
    int32_t index = gFirstFree;
    while (index < count && SlotAt(index).load(std::memory_order_relaxed) != nullptr) ++index;
    if (index >= count) {
        Grow();
        index = count;
    }
    // Marking the slot before the lock is released keeps another creation from choosing it, while
    // GetBuffer still reports no buffer there.
    SlotAt(index).store(kReserved, std::memory_order_relaxed);
    gFirstFree = index + 1;
    return index;
}

// The release store pairs with the acquire load in GetBuffer, so a thread that sees the pointer
// also sees the finished buffer.
void Fill(int32_t index, IBuffer* buffer) { SlotAt(index).store(buffer, std::memory_order_release); }

void Empty(int32_t index) {
    // The exchange lets only one of two racing calls receive the pointer; the other gets null,
    // which delete ignores.
    IBuffer* buffer = SlotAt(index).exchange(nullptr, std::memory_order_acq_rel);
    if (buffer != kReserved) delete buffer;
    CritSectionGuard guard(AllocLock());
    // Freed indices are reused: with the hint at 10, emptying slot 4 makes 4 the next index given
    // out, so a stale index may come to name a different buffer.
    gFirstFree = std::min(gFirstFree, index);
}

}  // namespace

void CreateBufferLock() { AllocLock(); }

IBuffer* GetBuffer(int32_t index) {
    if (index < 0 || index >= gSlotCount.load(std::memory_order_acquire)) return nullptr;
    // No reference is taken, so the pointer lasts only until the slot is emptied.
    IBuffer* buffer = SlotAt(index).load(std::memory_order_acquire);
    return buffer == kReserved ? nullptr : buffer;
}

int32_t BufferSlotCount() { return gSlotCount.load(std::memory_order_acquire); }

int32_t RegisterBuffer(IBuffer* buffer) {
    const int32_t index = ReserveSlot();
    Fill(index, buffer);
    return index;
}

int32_t CreateBuffer(int32_t size, int32_t type, int32_t alignment) {
    // Checked before ReserveSlot, so an unknown type leaves no slot reserved.
    if (type < 0 || type > static_cast<int32_t>(kBufferVBuffer))
        RaiseError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                   "buffer_vbuffer");
    const int32_t index = ReserveSlot();
    const auto kind = static_cast<uint32_t>(type);
    Fill(index, type == static_cast<int32_t>(kBufferFast) ? static_cast<IBuffer*>(new Buffer_Fast(size, kind, alignment))
                                    : new Buffer_Standard(size, kind, alignment));
    return index;
}

int32_t CreateBufferFromData(void* bytes, int32_t size, bool owns, int32_t type, int32_t alignment) {
    const int32_t index = ReserveSlot();
    IBuffer* buffer = nullptr;
    if (type == static_cast<int32_t>(kBufferFast)) {
        buffer = new Buffer_Fast(size, kBufferFast, alignment);
        buffer->WriteBytes(kBufferU8, bytes, size);
        if (owns) TW_FREE(bytes);
    } else {
        buffer = new Buffer_Standard(bytes, size, static_cast<uint32_t>(type), alignment, owns);
    }
    // The given bytes are all content, so the whole size counts as used.
    buffer->usedSize = buffer->size;
    Fill(index, buffer);
    return index;
}

void DeleteBuffer(int32_t index) {
    const IBuffer* buffer = GetBuffer(index);
    if (!buffer) return;
    if (buffer->refCount > 0) RaiseErrorF("Cannot delete buffer, it's in use by %d others", buffer->refCount);
    Empty(index);
}

void FreeBufferSlot(int32_t index) {
    // Unlike DeleteBuffer, this ignores the reference count and also clears a slot that is only
    // reserved.
    if (index >= 0 && index < BufferSlotCount()) Empty(index);
}

void ReleaseEventBuffer(int32_t index) {
    const IBuffer* buffer = GetBuffer(index);
    // A buffer still in use is kept silently, where DeleteBuffer would raise.
    if (buffer && buffer->refCount <= 0) Empty(index);
}

BufferValue ToBufferValue(uint32_t dataType, const twval& value) {
    switch (dataType) {
        case kBufferU8:
        case kBufferS8:
        case kBufferU16:
        case kBufferS16:
        case kBufferU32:
        case kBufferS32: return BufferValueOfInt64(dataType, ArgToInt32(value));
        case kBufferF16:
        case kBufferF32: return BufferValueOfNumber(dataType, ArgToFloat(value));
        case kBufferF64: return BufferValueOfNumber(dataType, ArgToReal(value));
        case kBufferBool: return BufferValueOfNumber(dataType, ArgToBool(value) ? 1.0 : 0.0);
        case kBufferU64: return BufferValueOfInt64(dataType, ArgToInt64(value));
        case kBufferString:
        case kBufferText: return BufferValueOfText(dataType, ArgToString(value)->Copy());
        // An unknown type yields a zero value that still carries the type.
        default: return BufferValue{dataType, 0, {}};
    }
}

twval BufferValueToScript(const BufferValue& value) {
    switch (value.type) {
        case kBufferU8:
        case kBufferS8:
        case kBufferU16:
        case kBufferS16:
        case kBufferS32:
        case kBufferBool: return BoxInt32(static_cast<int32_t>(BufferValueInteger(value)));
        // Values above 2147483647 do not fit int32, so this type goes back as a double.
        case kBufferU32: return BoxDouble(static_cast<double>(BufferValueInteger(value)));
        case kBufferF16:
        case kBufferF32:
        case kBufferF64: return BoxDouble(BufferValueReal(value));
        case kBufferU64: return BoxInt64(BufferValueInteger(value));
        case kBufferString:
        case kBufferText: return BoxStdString(std::string(value.text ? *value.text : std::string()));
        default: return kUndefined;
    }
}

int32_t BufferWrite(int32_t index, uint32_t dataType, const twval& value) {
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) RaiseErrorF("Illegal Buffer Index %d", index);
    return buffer->Write(ToBufferValue(dataType, value));
}

}  // namespace tw

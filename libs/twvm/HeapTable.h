// The collector's per-slot arrays (the object table and the generation beside each slot), laid
// over address space reserved once for the largest table an index can name. Growing one maps
// more of its reservation: nothing is copied, and the pages are used as they are touched. A table
// of a few million objects grown by copying moved tens of megabytes inside the one allocation
// that happened to need a slot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// Reserves and releases address space for the arrays below; growth makes more of it usable.
// Fatal (through the memory manager's out-of-memory path) when the system refuses.
void* ReserveSlotSpace(size_t bytes);
void CommitSlotSpace(void* start, size_t fromBytes, size_t toBytes);
void ReleaseSlotSpace(void* start, size_t bytes);

template <class T>
class SlotArray {
public:
    // Indices are 32-bit: the reservation covers every slot one can name.
    static constexpr size_t kMaxSlots = size_t{1} << 31;

    SlotArray(size_t size, T fill) : fill_(fill) {
        data_ = static_cast<T*>(ReserveSlotSpace(kMaxSlots * sizeof(T)));
        resize(size);
    }
    ~SlotArray() { ReleaseSlotSpace(data_, kMaxSlots * sizeof(T)); }
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;

    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    // Grows to `size` slots holding the fill value (a table never shrinks). Fresh pages read as
    // zero, so a zero fill writes nothing.
    void resize(size_t size) {
        if (size <= size_) return;
        const size_t committed = (size_ * sizeof(T) + kCommitBytes - 1) / kCommitBytes * kCommitBytes;
        const size_t needed = (size * sizeof(T) + kCommitBytes - 1) / kCommitBytes * kCommitBytes;
        if (needed > committed) CommitSlotSpace(data_, committed, needed);
        if (fill_ != T{})
            for (size_t i = size_; i < size; i++) data_[i] = fill_;
        size_ = size;
    }

private:
    static constexpr size_t kCommitBytes = size_t{64} << 10;
    T* data_ = nullptr;
    size_t size_ = 0;
    T fill_;
};

}  // namespace tw

/*
 * Manages a buffer's storage and moves raw bytes in and out of it at a shared cursor. Storage is
 * allocated with slack so that data can start on an aligned address, and Resize replaces the whole
 * block when a grow buffer runs out of room. The buffer type decides whether a block transfer
 * grows, wraps round or stops short at the end. Writes also raise the used size, which bounds what
 * Save puts in a file, while reads are bounded by the full size.
 */
#include "base/buffer/IBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"

namespace tw {

namespace {

// Storage of size + alignment zero-filled bytes and its first aligned address.
void AllocateAligned(int32_t size, int32_t alignment, void** storage, unsigned char** data) {
    // The extra alignment bytes leave room to move the data pointer forward by up to alignment -
    // 1.
    const size_t bytes = static_cast<size_t>(std::max(size, 0)) + static_cast<size_t>(alignment);
    *storage = TW_ALLOC(bytes, true);
    const auto address = reinterpret_cast<uintptr_t>(*storage);
    // The mask works only for a power of two, which BufferAlignment provides. With alignment 16,
    // an address ending in 0x09 moves 7 bytes on to 0x10.
    const auto mask = static_cast<uintptr_t>(alignment) - 1;
    *data = static_cast<unsigned char*>(*storage) + (((address + mask) & ~mask) - address);
}

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// 12 gives 16 and 300 gives 512, but 512 itself has no low nine bits set and gives 1.
int32_t BufferAlignment(int32_t requested) {
    const uint32_t low = static_cast<uint32_t>(requested) & 511u;
    return low <= 1 ? 1 : static_cast<int32_t>(NextPowerOfTwo(low));
}

IBuffer::IBuffer() = default;

IBuffer::IBuffer(int32_t initialSize, uint32_t bufferType, int32_t requestedAlignment)
    : size(std::max(initialSize, 0)), alignment(BufferAlignment(requestedAlignment)), type(bufferType) {
    AllocateAligned(size, alignment, &storage, &data);
    // Added as unsigned because a size near INT32_MAX plus the alignment would overflow an
    // int32_t.
    blockSize = static_cast<uint32_t>(size) + static_cast<uint32_t>(alignment);
}

// The used size starts at 0 even if the bytes already hold content, so Save writes an empty file
// until it is raised.
IBuffer::IBuffer(void* bytes, int32_t initialSize, uint32_t bufferType, int32_t requestedAlignment, bool owns)
    : storage(bytes),
      data(static_cast<unsigned char*>(bytes)),
      size(std::max(initialSize, 0)),
      alignment(BufferAlignment(requestedAlignment)),
      type(bufferType),
      ownsStorage(owns) {
    blockSize = static_cast<uint32_t>(size) + static_cast<uint32_t>(alignment);
}

IBuffer::~IBuffer() {
    // Frees storage rather than data, which may point past the start of the block. An adopted
    // block must therefore suit TW_FREE if the buffer owns it.
    if (ownsStorage) TW_FREE(storage);
    storage = nullptr;
    data = nullptr;
    size = 0;
    blockSize = 0;
    usedSize = 0;
}

// A smaller end does not lower the used size, but a smaller buffer does: 80 used bytes become 50
// once the size is 50.
void IBuffer::UpdateUsedSize(int64_t end) {
    usedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(usedSize, end), size));
}

int32_t IBuffer::Seek(int32_t kind, int32_t offset) {
    switch (kind) {
        case kBufferSeekStart:
            // The cursor may be set beyond the size; the block transfers deal with that when they
            // run.
            cursor = std::max(offset, 0);
            wrapPhase = 0;
            break;
        case kBufferSeekEnd:
            // The offset counts back from the end: 10 in a buffer of 100 gives 90. Negative
            // offsets stay at the end and oversized ones reach 0.
            cursor = size - std::min(std::max(offset, 0), size);
            wrapPhase = 0;
            break;
        case kBufferSeekRelative: {
            int64_t p = int64_t{cursor} + offset;
            if (type == kBufferWrap && size > 0) {
                // Each trip round the end carries the phase by the size, modulo the alignment.
                if (p < 0) {
                    // Rounds up to the number of trips needed to reach 0 or more: with size 10,
                    // position -13 needs 2 trips and lands on 7. Going backwards subtracts the
                    // size from the phase, done by adding its complement so that the phase stays
                    // non-negative.
                    const int64_t trips = (-p + size - 1) / size;
                    const int64_t step = alignment - size % alignment;
                    wrapPhase = static_cast<int32_t>((wrapPhase + (trips % alignment) * step) % alignment);
                    p += trips * size;
                }
                // With size 10 and alignment 4, position 13 becomes 3 with phase 2 added; 3 + 2
                // and 13 leave the same remainder modulo 4.
                if (p >= size) {
                    const int64_t trips = p / size;
                    wrapPhase = static_cast<int32_t>((wrapPhase + (trips % alignment) * (size % alignment)) % alignment);
                    p -= trips * size;
                }
            } else {
                p = std::max<int64_t>(p, 0);
            }
            cursor = ClampToInt32(p);
            break;
        }
        default:
            break;
    }
    return cursor;
}

bool IBuffer::Save(const char* path, int32_t offset, int32_t length) {
    // The used range: an empty buffer writes an empty file.
    int32_t start = 0;
    int32_t count = 0;
    if (usedSize > 0) {
        start = std::min(std::max(offset, 0), usedSize - 1);
        count = length < 0 ? usedSize : length;
        // Trims the range to the used bytes: with 100 used, offset 90 and length 50 write 10
        // bytes.
        if (int64_t{start} + count > usedSize) count = usedSize - start;
    }
    return LoadSave_WriteSaveFile(path, data + start, static_cast<size_t>(count));
}

int32_t IBuffer::Resize(int32_t newSize) {
    newSize = std::max(newSize, 0);
    void* newStorage = nullptr;
    unsigned char* newData = nullptr;
    AllocateAligned(newSize, alignment, &newStorage, &newData);
    // The old block must stay alive until this copy is done. Pointers into the previous data are
    // invalid after an owned block is freed below.
    if (data != nullptr) std::memcpy(newData, data, static_cast<size_t>(std::min(size, newSize)));
    // A borrowed block is left to its owner, and from here on the buffer owns its replacement.
    if (ownsStorage) TW_FREE(storage);
    storage = newStorage;
    data = newData;
    ownsStorage = true;
    blockSize = static_cast<uint32_t>(newSize) + static_cast<uint32_t>(alignment);
    size = newSize;
    if (cursor >= size) {
        cursor = 0;
        wrapPhase = 0;
    }
    // Needs the new size and cursor in place, since it also cuts the used size down after a
    // shrink.
    UpdateUsedSize(cursor);
    return size;
}

// The source must lie outside this buffer's data: growing can free the old block, and memcpy does
// not allow overlap.
int32_t IBuffer::WriteBlock(const void* source, int32_t elementSize, int32_t count) {
    // In 64 bits: the product of two i32 counts must not wrap.
    const int64_t total = int64_t{elementSize} * count;
    const int64_t n = std::min<int64_t>(total, INT32_MAX);
    const int64_t start = std::max(cursor, 0);
    if (source == nullptr) return 0;
    if (n <= 0) {
        // Even an empty write extends the used size to the cursor.
        UpdateUsedSize(cursor);
        return 0;
    }
    const auto* in = static_cast<const unsigned char*>(source);
    if (type == kBufferGrow) {
        // Tests the uncapped total, so an oversized write fails whole instead of storing a part.
        if (start + total > INT32_MAX) return 0;  // more than a buffer can hold
        // Grows to exactly the end of the write. If the cursor was past the old end, the gap reads
        // as zeros.
        if (start + n > size) Resize(static_cast<int32_t>(start + n));
        std::memcpy(data + start, in, static_cast<size_t>(n));
        cursor = static_cast<int32_t>(start + n);
        UpdateUsedSize(cursor);
        return static_cast<int32_t>(n);
    }
    if (type == kBufferWrap) {
        if (size <= 0) return 0;
        int64_t at = start % size;
        // With size 10 and cursor 8, 5 bytes go 2 at the end and 3 at the start, leaving the
        // cursor at 3. A write longer than the buffer overwrites its own earlier bytes.
        for (int64_t done = 0; done < n;) {
            const int64_t piece = std::min(n - done, size - at);
            std::memcpy(data + at, in + done, static_cast<size_t>(piece));
            done += piece;
            at += piece;
            // Must come before the position returns to 0, so that reaching the end marks the whole
            // buffer as used.
            UpdateUsedSize(at);
            if (at == size) at = 0;
        }
        cursor = static_cast<int32_t>(at);
        return static_cast<int32_t>(n);
    }
    if (size <= 0 || start >= size) return 0;
    // Other types store what fits and return the shorter count: 2 of 5 bytes at position 8 of 10.
    const int64_t piece = std::min<int64_t>(n, size - start);
    std::memcpy(data + start, in, static_cast<size_t>(piece));
    cursor = static_cast<int32_t>(start + piece);
    UpdateUsedSize(cursor);
    return static_cast<int32_t>(piece);
}

// The destination must have room for the full request, since a wrap buffer repeats its bytes until
// the count is met. Other types, grow included, stop at the size and return fewer bytes.
int32_t IBuffer::ReadBlock(void* destination, int32_t elementSize, int32_t count) {
    const int64_t n = std::min<int64_t>(int64_t{elementSize} * count, INT32_MAX);
    if (destination == nullptr || n <= 0 || size <= 0) return 0;
    auto* out = static_cast<unsigned char*>(destination);
    const int64_t start = std::max(cursor, 0);
    if (type == kBufferWrap) {
        int64_t at = start % size;
        for (int64_t done = 0; done < n;) {
            const int64_t piece = std::min(n - done, size - at);
            std::memcpy(out + done, data + at, static_cast<size_t>(piece));
            done += piece;
            at += piece;
            if (at == size) at = 0;
        }
        cursor = static_cast<int32_t>(at);
        return static_cast<int32_t>(n);
    }
    if (start >= size) return 0;
    const int64_t piece = std::min<int64_t>(n, size - start);
    std::memcpy(out, data + start, static_cast<size_t>(piece));
    cursor = static_cast<int32_t>(start + piece);
    return static_cast<int32_t>(piece);
}

}  // namespace tw

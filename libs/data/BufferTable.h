// The buffer table: scripts and the other subsystems name binary buffers by small integer
// indices. An index stays the buffer's for its life and freed indices are reused, lowest first.
//
// Slots are reserved under the "Buffer_Alloc" lock, so buffers may be made from any thread, while
// lookups take no lock: the table grows by adding pages (32 slots, then 32, 64, 128, ...) and a
// page never moves once made, so a lookup racing a growth reads either the old count or a page
// that is already in place. Everything else (deletion, the async jobs) runs on the main thread.
#pragma once

#include <cstdint>

#include "base/buffer/IBuffer.h"
#include "twvm/Value.h"

namespace tw {

// Creates the "Buffer_Alloc" lock (the buffer module's init does, before any game code runs); the
// table also makes it on first use, safely from any thread.
void CreateBufferLock();

// The buffer of an index, or null when the index is outside the table or its slot is empty or
// still being filled. Takes no lock.
IBuffer* GetBuffer(int32_t index);
// The number of slots: 0 before the first buffer, then 32, 64, 128, ...
int32_t BufferSlotCount();

// Takes an existing buffer into the first free slot; returns its index.
int32_t RegisterBuffer(IBuffer* buffer);
// A zero-filled buffer of the type (0 fixed, 1 grow, 2 wrap, 3 fast, 4 vbuffer). Any other type
// raises "Unknown buffer type, ..." and takes no slot.
int32_t CreateBuffer(int32_t size, int32_t type, int32_t alignment);
// A buffer over `bytes`, whose used size is `size`: a fast type copies them (the cursor then
// stands at the end, and owned bytes are freed at once), any other type takes them as its data,
// freeing them with itself when `owns` is set.
int32_t CreateBufferFromData(void* bytes, int32_t size, bool owns, int32_t type, int32_t alignment);
// Destroys the buffer of an index that names one; raises "Cannot delete buffer, it's in use by
// %d others" while others hold it.
void DeleteBuffer(int32_t index);
// Destroys the buffer in the slot whoever holds it; for the code that made the buffer itself.
void FreeBufferSlot(int32_t index);
// Deletes the buffer an async event was given, once delivered; a buffer that others still hold
// stays (raising is no option in a destructor).
void ReleaseEventBuffer(int32_t index);

// The typed value a script value stands for, by the data type's conversion.
BufferValue ToBufferValue(uint32_t dataType, const twval& value);
// The script value of a typed value read back; undefined for a type that reads nothing.
twval BufferValueToScript(const BufferValue& value);
// Writes a script value at the buffer's cursor; raises "Illegal Buffer Index %d" for an index
// that names no buffer. Returns the write's code.
int32_t BufferWrite(int32_t index, uint32_t dataType, const twval& value);

// Copies `count` blocks of `blockSize` bytes, block i from srcOffset + i x srcStride of `source` to
// dstOffset + i x dstStride of `destination` (the two must differ), in order, so later blocks win
// where they overlap. Negative offsets count back from the end of their buffer; a grow destination
// is first enlarged to hold every block (when that stays within INT32_MAX bytes, else nothing is
// copied); positions past the end continue at byte 0 on a wrap buffer and end the whole copy on any
// other. Each byte written raises the destination's used size past it.
void CopyBufferStride(IBuffer& source, int32_t srcOffset, int32_t blockSize, int32_t srcStride, int32_t count,
                      IBuffer& destination, int32_t dstOffset, int32_t dstStride);

}  // namespace tw

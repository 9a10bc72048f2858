// Buffers as scripts map them, and the mapped ranges they read and write through.
//
// A mapped range remembers the bytes it covers, its buffer and the buffer's map generation when it
// was taken: every access is checked against the range's size (and, for the binary-buffer copies,
// against the binary buffer's size) and refused once the buffer was unmapped, mapped again or
// destroyed. A refusal is an Error naming what was wrong; nothing is read or written.
#pragma once

#include <cstdint>
#include <optional>

#include "webgpu/webgpu.h"

namespace tw {

class BufferBox;
class CScriptRef;
class MappedRangeBox;
class VXArray;
class VXObjectBase;

// "unmapped", "pending" or "mapped".
const char* BufferMapStateName(WGPUBufferMapState state);

// Starts mapping `size` bytes (the rest of the buffer when absent) at `offset`; `callback` (may be
// null) is called with the status and `bufferObject` when the device answers. Offsets and sizes
// the device cannot take (negative ones included) reach it as ranges it refuses, so the refusal
// comes through the device's error report and the callback's status.
void MapBufferAsync(VXObjectBase* bufferObject, BufferBox* buffer, int32_t mode, int64_t offset,
                    std::optional<int64_t> size, CScriptRef* callback);

// A new mapped-range object over the mapping at `offset` for `size` bytes (the rest of the
// mapping when absent). Error "Buffer not mapped!" unless the buffer is mapped for reading or
// writing. A range the device refuses gives an object that refuses every access.
VXObjectBase* GetBufferMappedRange(BufferBox* buffer, int64_t offset, std::optional<int64_t> size);

// Error "Buffer not mapped!" while the buffer is not mapped (a pending map included).
void UnmapBuffer(BufferBox* buffer);

// The float at element `index` (bytes 4 x index to 4 x index + 3); the range must be mapped for
// reading.
double MappedRangeAt(MappedRangeBox* range, int64_t index);
// Stores the array's elements as floats from element `targetOffset` on; the range must be mapped
// for writing. The whole array must fit before anything is stored; an element whose conversion
// raises stops the store there.
void MappedRangeSet(MappedRangeBox* range, VXArray* values, int64_t targetOffset);
// Copies `size` bytes between the binary buffer `bufferIndex` at `bufferOffset` and the range at
// `offset`. fromBuffer needs a range mapped for writing, toBuffer one mapped for reading; toBuffer
// raises the binary buffer's used size to the copy's end.
void MappedRangeFromBuffer(MappedRangeBox* range, int32_t bufferIndex, int64_t bufferOffset, int64_t size,
                           int64_t offset);
void MappedRangeToBuffer(MappedRangeBox* range, int32_t bufferIndex, int64_t bufferOffset, int64_t size,
                         int64_t offset);

}  // namespace tw

// The queue's uploads from script data: a script array of numbers (four bytes per element) or a
// runtime buffer named by its index. Every range is checked against its source before a byte is
// read, and every element converts before anything is written.
#pragma once

#include <cstdint>
#include <optional>

#include "twvm/Value.h"
#include "webgpu/webgpu.h"

namespace tw {

// Writes `data` into `buffer` at `bufferOffset`: from an array, elements from `dataOffset` as
// 32-bit floats, `size` of them (all the rest when absent); from a runtime buffer, `size` bytes
// (the rest) from byte `dataOffset`.
void WriteBufferFromScript(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, const twval& data,
                           std::optional<int64_t> dataOffset, std::optional<int64_t> size);
// Writes `data` into the texture copy: an array's elements as 32-bit unsigned integers, or the
// whole of a runtime buffer.
void WriteTextureFromScript(WGPUQueue queue, const WGPUImageCopyTexture& destination, const twval& data,
                            const WGPUTextureDataLayout& layout, const WGPUExtent3D& size);

}  // namespace tw

/*
 * Copies vertex bytes into a GPU buffer that the returned object owns and releases in its
 * destructor.
 */
#include "render/VertexBuffer.h"

#include <cstring>
#include <vector>

#include "render/GpuBuffers.h"

namespace tw {

IVertexBuffer* IVertexBuffer::Create(const void* data, uint64_t byteCount) {
    // Buffer sizes and queue writes go in multiples of 4 bytes.
    uint64_t padded = (byteCount + 3) & ~uint64_t(3);
    WGPUBuffer buffer;
    if (padded != byteCount) {
        // A count of 10 is padded to 12; copying first keeps the upload from reading 2 bytes past
        // the caller's data.
        std::vector<uint8_t> copy(size_t(padded), 0);
        if (data) std::memcpy(copy.data(), data, size_t(byteCount));
        buffer = CreateGpuBufferWithData(copy.data(), padded, WGPUBufferUsage_Vertex);
    } else {
        buffer = CreateGpuBufferWithData(data, padded, WGPUBufferUsage_Vertex);
    }
    return new VertexBuffer(buffer);
}

VertexBuffer::~VertexBuffer() {
    if (buffer_) wgpuBufferRelease(buffer_);
}

}  // namespace tw

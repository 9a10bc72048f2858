// Frozen vertex buffers: vertices copied once into a GPU buffer of their own.
#pragma once

#include <cstdint>

#include "webgpu/webgpu.h"

namespace tw {

class IVertexBuffer {
public:
    virtual ~IVertexBuffer() = default;
    // Address of the GPU buffer handle.
    virtual WGPUBuffer* GetBuffer() = 0;

    // A GPU vertex buffer holding the bytes (rounded up to a multiple of 4).
    static IVertexBuffer* Create(const void* data, uint64_t byteCount);
};

class VertexBuffer final : public IVertexBuffer {
public:
    explicit VertexBuffer(WGPUBuffer buffer) : buffer_(buffer) {}
    // Releases the GPU buffer; draws already recorded keep it until they have run, so a buffer
    // deleted in the frame that drew it still draws.
    ~VertexBuffer() override;
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;
    WGPUBuffer* GetBuffer() override { return &buffer_; }

private:
    WGPUBuffer buffer_;
};

}  // namespace tw

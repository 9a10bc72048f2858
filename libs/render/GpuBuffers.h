// GPU buffers and the staging pools through which vertices, indices and uniform blocks stream to
// the GPU.
#pragma once

#include <cstdint>

#include "webgpu/webgpu.h"

namespace tw {

// A device buffer of the size; copy-destination is always added to the usage.
WGPUBuffer CreateGpuBuffer(uint64_t size, WGPUBufferUsageFlags usage);
// The same, filled with the bytes through the queue (followed by an empty submission).
WGPUBuffer CreateGpuBufferWithData(const void* data, uint64_t size, WGPUBufferUsageFlags usage);

// One upload buffer, mapped for writing (or shadowed in CPU memory) while it takes writes.
struct StagingBuffer {
    uint64_t poolIndex = 0;
    WGPUBuffer buffer = nullptr;  // one reference held
    uint64_t capacity = 0;
    uint64_t remaining = 0;
    uint8_t cpuShadow = 0;   // 1: writes go to a CPU block copied in with the queue at submission
    uint8_t available = 0;   // 1 while the buffer can take writes
    uint8_t* writePointer = nullptr;  // the mapped range or the CPU block
    uint64_t cursor = 0;     // bytes written since the last reset
};

// Bytes of every staging buffer (and of every GPU buffer chunk of the batcher).
constexpr uint64_t kStagingChunkSize = 0x10000000;

struct StagingPool {
    const char* name;
    uint64_t chunkSize;
    uint8_t cpuShadow;
    StagingBuffer** buffers;  // in creation order
    uint64_t count;
    uint64_t capacity;
};

enum class StagingKind { Vertex = 0, Index = 1, Uniform = 2 };
// The pools "vertex", "index" and "UBO".
StagingPool& GetStagingPool(StagingKind kind);

// Fills a staging buffer record: a map-write, copy-source buffer mapped at creation, or with the
// CPU-shadow flag a copy-source buffer written through a CPU block.
void CreateMappedBuffer(StagingBuffer* record, uint64_t poolIndex, uint64_t size, uint8_t cpuShadow);
// Appends a new buffer of the pool's chunk size to the pool and returns it.
StagingBuffer* AddStagingBuffer(StagingPool& pool);
// Sets the chunk size of a pool (tests use small chunks).
void SetStagingChunkSize(StagingKind kind, uint64_t size);
// Destroys and releases every buffer of every pool (process exit, tests).
void ReleaseStagingPools();

}  // namespace tw
